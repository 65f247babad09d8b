#include "screenfixture.h"

#include "core/appflags.h"
#include "core/ui/reportdialogs.h"
#include "core/ui/screens.h"
#include "recipients/ui/mlistreport_frm.h"
#include "support/mainwindowplace.h"

#include <QTest>

using core::Screens;

namespace {

class RecipientWindowPlaces : public RecipientScreensTest {
protected:
    void SetUp() override
    {
        RecipientScreensTest::SetUp();
        core::install_report_dialogs();
        show_main_window();
    }
};

TEST_F(RecipientWindowPlaces, TheMailingListGeneratorOpensCentredOverTheMainWindow)
{
    core::set_list_open_mode(false);
    QWidget *generator = Screens::load(QStringLiteral("FilterMails"));
    ASSERT_TRUE(generator);
    generator->resize(600, 380);
    Screens::show(QStringLiteral("FilterMails"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(generator));
    EXPECT_TRUE(centred_over_main_window(generator));
}

TEST_F(RecipientWindowPlaces, TheListReportOpensCentredOverTheMainWindow)
{
    auto *report = new recipients::mlistreport_frm;
    report->resize(520, 400);
    report->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(report));
    EXPECT_TRUE(centred_over_main_window(report));
    report->close();
}

} // namespace
