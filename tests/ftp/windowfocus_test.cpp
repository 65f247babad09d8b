// The FTP window holds the keyboard once its profile dialog has gone, as the window system
// delivers keys.
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "ftp/ftpsession.h"
#include "ftp/ui/newtran.h"
#include "ftp/ui/profileform.h"
#include "ftp/ui/register.h"
#include "ftpwindowtest.h"
#include "support/windowsystem.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

using namespace ftp;

namespace {

using ftpwindowtest::FtpWindowTest;

// Counts the key presses that reach a widget and its children, and those that reach any other.
class KeysTo : public QObject {
public:
    explicit KeysTo(QWidget *widget) : m_widget(widget) { qApp->installEventFilter(this); }
    ~KeysTo() override { qApp->removeEventFilter(this); }
    int in = 0;
    int elsewhere = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::KeyPress && w)
            ++(w == m_widget || m_widget->isAncestorOf(w) ? in : elsewhere);
        return false;
    }

private:
    QWidget *m_widget;
};

class UnderWindowManagerFtpFocus : public FtpWindowTest {};

} // namespace

// The main window holds the keyboard; Web Form > FTP Wizard opens the FTP window in it, whose
// profile dialog logs in or is cancelled: then the FTP window has the keyboard, and keys typed go
// to it, not to the main window or the form behind it.
TEST_F(UnderWindowManagerFtpFocus, AfterItsProfileDialogTheFtpWindowTakesTheKeys)
{
    ASSERT_TRUE(peer.start());
    core::Screens::reset();
    core::register_screens();
    ftp::register_screens();
    // A form of the main window's area that holds the keyboard before the FTP window opens.
    core::Screens::registerForm(
        QStringLiteral("behindForm"),
        [] {
            auto *form = new QWidget;
            form->resize(300, 200);
            new QLineEdit(form);
            return form;
        },
        core::Screens::Kind::Child);
    auto *menu = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(menu);
    menu->show();
    menu->refreshItems();
    ASSERT_TRUE(windowsystem::framed(menu));
    for (const bool logIn : {true, false}) {
        SCOPED_TRACE(logIn ? "logged in" : "cancelled");
        menu->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(menu));
        core::Screens::show(QStringLiteral("behindForm"));
        auto *typed = core::Screens::find(QStringLiteral("behindForm"))->findChild<QLineEdit *>();
        typed->clear();
        typed->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return typed->hasFocus(); }, 10000));
        bool answered = false;
        onDialog([&](profileform *d) {
            if (logIn) {
                d->hostname_t->setText(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
                d->userid_t->setText(QStringLiteral("user"));
                d->password_t->setText(QStringLiteral("secret"));
                windowsystem::click(d->connect_b);
            } else {
                windowsystem::click(d->cancel);
            }
            answered = true;
        });
        menu->item(QStringLiteral("ftp"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
        ftpwindowtest::settle();
        auto *w = core::Screens::find<newtran>(QStringLiteral("newtran"));
        ASSERT_TRUE(w);
        ASSERT_EQ(w->flag, logIn ? QStringLiteral("C") : QString());
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 30000));
        windowsystem::window_manager_settled();
        KeysTo keys(w);
        windowsystem::keys({QStringLiteral("a"), QStringLiteral("b")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return keys.in + keys.elsewhere >= 2; }, 10000));
        EXPECT_EQ(keys.in, 2);
        EXPECT_EQ(keys.elsewhere, 0);
        EXPECT_TRUE(w->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(typed->text(), QString());
        QTest::mouseClick(w->Command17, Qt::LeftButton); // Exit
        ftpwindowtest::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    core::Screens::reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
