#include "labelsfixture.h"

#include "core/ui/screens.h"
#include "labels/ui/details_frm.h"
#include "labels/ui/labelaudit.h"
#include "labels/ui/labels.h"
#include "labels/ui/preview.h"
#include "support/mainwindowplace.h"

#include <QCoreApplication>
#include <QTest>

using core::Screens;
using namespace labels;

namespace {

class LabelWindowPlaces : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        startPostRun();
        show_main_window();
    }
};

TEST_F(LabelWindowPlaces, TheLabelWindowsOpenCentredOverTheMainWindow)
{
    // Labels > Print, its details, the wait while labels are made and the dialog adding a label.
    for (const QString &form :
         {Labels::formName(), Details_frm::formName(), genrepwait_frm::formName(), addlabel_frm::formName()}) {
        SCOPED_TRACE(form.toStdString());
        EXPECT_TRUE(opens_centred_over_main_window(form));
        settle();
    }
}

} // namespace
