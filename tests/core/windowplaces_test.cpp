#include "core/ui/screens.h"
#include "corescreens.h"
#include "support/mainwindowplace.h"

#include <QCoreApplication>
#include <QTest>

using core::Screens;

namespace {

class CoreWindowPlaces : public CoreScreens {
protected:
    void SetUp() override
    {
        CoreScreens::SetUp();
        show_main_window();
    }
};

TEST_F(CoreWindowPlaces, TheProgramsOwnWindowsOpenCentredOverTheMainWindow)
{
    // The splash (tips), the backup page (set-up, also reached with the main window open)
    // and the window shown while the program ends.
    for (const char *name : {"frmSplash", "backup_frm", "Exit_frm"}) {
        SCOPED_TRACE(name);
        const QString form = QString::fromLatin1(name);
        Screens::show(form);
        QWidget *w = Screens::find(form);
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(centred_over_main_window(w));
        Screens::unload(form);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
