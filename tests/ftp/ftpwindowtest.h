#pragma once

#include "core/aside.h"
#include "ftp/ftpsession.h"
#include "ftp/ui/newtran.h"
#include "ftp/ui/profileform.h"
#include "support/peers.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

// What the FTP window's tests share: reading its lists, answering its profile
// dialog, and closing it before the session goes.
namespace ftpwindowtest {

// First-column texts of a file list, top to bottom.
inline QStringList texts(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// The lines of the status list, top to bottom.
inline QStringList lines(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Lets the main loop run until the screens' work off the screen thread has all come back
// and what followed it on the screen has run (a minute at most).
inline void settle(int boundMs = 60000)
{
    const QDeadlineTimer deadline(boundMs);
    while (core::aside_underway() > 0 && !deadline.hasExpired())
        QTest::qWait(5);
}

// A click, and the work it began run to its end.
inline void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
}

class FtpWindowTest : public TestHome {
protected:
    void TearDown() override
    {
        settle();
        window.reset();
        ftp::FtpSession::instance().disconnect();
        TestHome::TearDown();
    }

    // Runs f on the profile dialog once it is shown modally (waits for it: FTP work
    // before it turns the event loop too).
    static void onDialog(const std::function<void(ftp::profileform *)> &f, int tries = 200)
    {
        QTimer::singleShot(10, [f, tries] {
            auto *dialog = qobject_cast<ftp::profileform *>(QApplication::activeModalWidget());
            if (!dialog) {
                if (tries > 0)
                    onDialog(f, tries - 1);
                else
                    ADD_FAILURE() << "no profile dialog";
                return;
            }
            f(dialog);
            settle();
            if (dialog->isVisible())
                QTest::mouseClick(dialog->cancel, Qt::LeftButton);
        });
    }

    FtpPeer peer;
    std::unique_ptr<ftp::newtran> window;
};

} // namespace ftpwindowtest
