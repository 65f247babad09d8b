/*
 * Checks that the sample page, the wizard's help and Insert Table each open centred over the main
 * window. The checks run on the wizard screens fixture, with the main window already shown.
 */
#include "wizardfixture.h"

#include "core/ui/screens.h"
#include "support/mainwindowplace.h"
#include "templates/ui/demoform.h"
#include "templates/ui/inserttabledlg.h"
#include "templates/ui/templatehlp_frm.h"

#include <QTest>

using core::Screens;

namespace {

class TemplateWindowPlaces : public WizardScreensTest {
protected:
    void SetUp() override
    {
        WizardScreensTest::SetUp();
        // Centring is judged against the main window, so it has to be on screen before any form is
        // opened.
        show_main_window();
    }
};

TEST_F(TemplateWindowPlaces, TheTemplateWindowsOpenCentredOverTheMainWindow)
{
    // The sample page, the wizard's help and Insert Table.
    for (const QString &form : {templates::demoform::formName(), templates::templatehlp_frm::formName(),
                                templates::InsertTableDlg::formName()}) {
        // Names the form in a failure message, because all three checks run in one test.
        SCOPED_TRACE(form.toStdString());
        EXPECT_TRUE(opens_centred_over_main_window(form));
    }
}

} // namespace
