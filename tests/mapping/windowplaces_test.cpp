#include "mappingfixture.h"

#include "core/ui/screens.h"
#include "support/mainwindowplace.h"

#include <QTest>

using core::Screens;

namespace {

class MappingWindowPlaces : public MappingTest {
protected:
    void SetUp() override
    {
        MappingTest::SetUp();
        makeEnquiryDraft();
        show_main_window();
    }
};

TEST_F(MappingWindowPlaces, TheWizardsDialogsOpenCentredOverTheMainWindow)
{
    // Saving the map, the mail preview, adding a field, the reference code and the text box.
    for (const char *name :
         {"mapwizardsave_frm", "MapWizardPView_frm", "MapWStep4_Add_frm", "MapWRefcode_frm", "textarea_frm"}) {
        SCOPED_TRACE(name);
        const QString form = QString::fromLatin1(name);
        EXPECT_TRUE(opens_centred_over_main_window(form));
    }
}

} // namespace
