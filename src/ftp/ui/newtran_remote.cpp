// The remote pane's buttons and the name dialog.
#include "core/checks.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/chosenitem.h"
#include "ftp/ftpsession.h"
#include "ftp/ui/newtran.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace ftp {

namespace {

// A name made only of dots would address this folder or a parent.
bool onlyDots(const QString &name)
{
    // Catches names like ".", ".." or "...". The empty check matters: an empty name has a zero dot
    // count equal to its zero size and would otherwise match.
    return !name.isEmpty() && name.count(QLatin1Char('.')) == name.size();
}

// Only the shown text of top-level items is compared, exactly and case-sensitively, not the
// server's raw bytes.
bool listed(const QTreeWidget *list, const QString &name)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == name)
            return true;
    }
    return false;
}

} // namespace

QString newtran::getname(const QString &prompt, const QString &caption, const QString &proposed)
{
    // A cancelled dialog comes back empty, which maps to "***". The name check runs on the
    // untrimmed text and the dots check on the trimmed one, so "  ..  " yields "**". Any other
    // empty or blank input returns "" for the caller to handle.
    const std::optional<QString> text = core::inputbox(prompt, caption, proposed);
    if (!text)
        return QStringLiteral("***");
    const QString name = text->trimmed();
    if (!core::valid_ftp_name(*text) || onlyDots(name))
        return QStringLiteral("**");
    return name;
}

// This walks the top-level items in list order, which gives callers a predictable order regardless
// of the order the user selected in.
QList<QTreeWidgetItem *> newtran::selectedInOrder(QTreeWidget *list) const
{
    QList<QTreeWidgetItem *> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected())
            out << list->topLevelItem(i);
    }
    return out;
}

QByteArray newtran::rawNameOf(const QTreeWidgetItem *item) const
{
    // Items filled from a listing carry the server's bytes under Qt::UserRole, so commands send
    // back exactly what the server sent. Items without it fall back to the UTF-8 of their text.
    const QVariant raw = item->data(0, Qt::UserRole);
    return raw.isValid() ? raw.toByteArray() : item->text(0).toUtf8();
}

void newtran::namesOf(const QList<QTreeWidgetItem *> &items, QList<QByteArray> *raw, QStringList *names) const
{
    for (const QTreeWidgetItem *item : items) {
        *raw << rawNameOf(item);
        *names << item->text(0);
    }
}

bool newtran::confirmDelete(const QString &name, const QString &kind, const QString &title, core::MsgIcon icon)
{
    // An arrow is pushed over any wait cursor for the question and popped after it, leaving the
    // caller's cursor stack as it was.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const core::MsgAnswer a =
        core::msgbox(QStringLiteral("Do you want to delete ") + name + QLatin1Char(' ') + kind + QLatin1Char('?'),
                     core::MsgButtons::YesNo, title, icon);
    QApplication::restoreOverrideCursor();
    return a == core::MsgAnswer::Yes;
}

// Each beginRemote must be paired with exactly one endRemote on every path out, which is why the
// buttons call endRemote before each co_return. Otherwise the pane stays disabled and the wait
// cursor stays on the stack.
void newtran::beginRemote()
{
    setRemoteEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void newtran::endRemote()
{
    QApplication::restoreOverrideCursor();
    setRemoteEnabled(true);
    // A Disconnect, Exit or close asked for during the work is carried out only here, after the
    // pane is enabled again.
    runDeferredAction();
}

core::ScreenTask<bool> newtran::remoteReconnect(QString abortLine)
{
    // The reconnect runs as remote work, so Disconnect, Exit and close can stop it. On failure
    // remoteFailed logs the lines, or the stopped line when the user stopped it.
    const bool connected = co_await remoteWork([] { return FtpSession::instance().ensure_ftp_connected(); });
    if (connected)
        co_return true;
    remoteFailed({QStringLiteral("Connection failed"), abortLine});
    co_return false;
}

// The name loop shared by Mkdir and the Renames; *ended when the user gave up.
QString newtran::askRemoteName(const QString &prompt, const QString &proposed, bool *ended, bool mkdir)
{
    *ended = false;
    // This works like the local loop except for empty input. Yes asks again, and No gives up for
    // every caller, with mkdir also logging "Invalid name".
    for (;;) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const QString name = getname(prompt, QStringLiteral("Enter.."), proposed);
        QApplication::restoreOverrideCursor();
        if (name == QLatin1String("***")) {
            *ended = true;
            return {};
        }
        if (name == QLatin1String("**")) {
            core::msgbox(QStringLiteral("Do not enter any special characters."));
            continue;
        }
        if (name.isEmpty()) {
            if (core::msgbox(QStringLiteral("The name you have entered is not valid. Do you want to give a new name?"),
                             core::MsgButtons::YesNo, QStringLiteral("Permission denied"),
                             core::MsgIcon::Question) == core::MsgAnswer::Yes)
                continue;
            if (mkdir)
                listadd(QStringLiteral("Invalid name"));
            *ended = true;
            return {};
        }
        return name;
    }
}

// A connection lost since the last action (a time-out, a drop) is made again
// before the pane reads the server.
static bool reconnectQuietly()
{
    // The short-circuit means ensure_ftp_connected runs only when the session reports no
    // connection.
    FtpSession &session = FtpSession::instance();
    return session.ftp_connected() || session.ensure_ftp_connected();
}

core::ScreenTask<> newtran::refreshRemote()
{
    // A command stopped by the user: nothing more goes to the server.
    if (FtpSession::instance().stopRequested())
        co_return;
    // The result of the reconnect is not checked, so the listing is tried either way.
    co_await remoteWork(reconnectQuietly);
    listadd(QStringLiteral("Listing files in remote directory"));
    // "/" goes to list_remote_dir as an empty path. The path box and the lists change only when
    // the listing succeeded, while "Done" is logged in both cases.
    const QString path = Text4->text() == QLatin1String("/") ? QString() : Text4->text();
    const bool listed = co_await list_remote_dir(path);
    if (listed) {
        Text4->setText(getremotepath());
        fillremote();
    }
    listadd(QStringLiteral("Done"));
}

core::ScreenTask<> newtran::Command6_Click()
{
    beginRemote();
    co_await refreshRemote();
    endRemote();
}

core::ScreenTask<bool> newtran::goToRemotePath(QString path)
{
    listadd(QStringLiteral("Changing to ") + path + QStringLiteral(" directory"));
    co_await remoteWork(reconnectQuietly);
    const bool listed = co_await list_remote_dir(path);
    if (listed) {
        Text4->setText(getremotepath());
        fillremote();
    }
    listadd(QStringLiteral("Done"));
    // True only when the server accepted the folder, the listing was not stopped, and no
    // Disconnect, Exit or close is pending. Callers use this to decide whether to go on.
    co_return !m_changeRefused && !m_listingStopped && !stopAsked();
}

core::ScreenTask<bool> newtran::goToTypedRemotePath(QString abortLine)
{
    const QString typed = Text4->text().trimmed();
    // With nothing typed since the last move, this succeeds without any server work.
    if (!m_remotePathTyped || typed.isEmpty())
        co_return true;
    const bool there = co_await goToRemotePath(typed);
    if (there)
        co_return true;
    listadd(abortLine);
    co_return false;
}

core::ScreenTask<> newtran::Text4_Enter()
{
    const QString typed = Text4->text().trimmed();
    // Nothing happens for a blank box or while the remote frame is disabled.
    if (typed.isEmpty() || !Frame2->isEnabled())
        co_return;
    beginRemote();
    co_await goToRemotePath(typed);
    endRemote();
}

core::ScreenTask<> newtran::Command11_Click()
{
    beginRemote();
    const QTreeWidgetItem *chosen = core::chosen_item(ListView1);
    // The path is the shown path plus the entry's raw name decoded as UTF-8. At "/" with "pub"
    // chosen this gives "/pub". With no entry chosen it goes to "..", or does nothing at the root.
    const QString base = Text4->text().isEmpty() ? QStringLiteral("/") : Text4->text();
    QString path;
    if (chosen) {
        path = base + QString::fromUtf8(rawNameOf(chosen));
    } else {
        if (Text4->text() == QLatin1String("/")) {
            endRemote();
            co_return;
        }
        path = base + QStringLiteral("..");
    }
    co_await goToRemotePath(path);
    endRemote();
}

core::ScreenTask<> newtran::Command3_Click()
{
    beginRemote();
    const bool there = co_await goToTypedRemotePath(QStringLiteral("transfer of files aborted"));
    if (!there) {
        endRemote();
        co_return;
    }
    // The loop runs once: each branch ends in break, so break serves as the single exit to
    // endRemote. The lambda takes name by reference, which holds because the coroutine frame keeps
    // it alive across the await.
    for (;;) {
        bool ended = false;
        const QString name = askRemoteName(QStringLiteral("Enter the name of directory"), {}, &ended, true);
        if (ended)
            break;
        const bool connected = co_await remoteReconnect(QStringLiteral("transfer of files aborted"));
        if (!connected)
            break;
        listadd(QStringLiteral("Making directory ") + name);
        const bool ok = co_await remoteWork([&] { return FtpSession::instance().makeDir(name.toUtf8()); });
        listadd(ok ? QStringLiteral("Directory created: ") + name : QStringLiteral("Directory not created: ") + name);
        if (!ok) {
            remoteFailed({QStringLiteral("Connection failed"), QStringLiteral("transfer of files aborted")});
            break;
        }
        co_await refreshRemote();
        break;
    }
    endRemote();
}

core::ScreenTask<> newtran::Command4_Click()
{
    beginRemote();
    const QTreeWidgetItem *chosen = core::chosen_item(ListView1);
    if (!chosen) {
        core::error_trap(91, QStringLiteral("Select the folder to rename first"), QStringLiteral("newtran"),
                         QStringLiteral("comman4 click"));
        endRemote();
        co_return;
    }
    if (chosen->text(0) == QLatin1String("..")) {
        core::msgbox(QStringLiteral("Please select a folder other than . or .."));
        endRemote();
        co_return;
    }
    // The folder the box names is the one renamed. Read here: the work runs off the
    // screen thread, and the list may be refilled meanwhile.
    const QString shown = chosen->text(0);
    const QByteArray from = rawNameOf(chosen);
    bool ended = false;
    const QString name = askRemoteName(QStringLiteral("Enter new name for Folder"), shown, &ended, false);
    if (!ended) {
        // The new name is checked against both the folder list and the file list, since one name
        // can't be both on the server.
        if (listed(ListView1, name) || listed(ListView2, name)) {
            // The server may replace what it holds under that name.
            core::msgbox(QStringLiteral("Folder already exists. No two folders can have the same name"));
            listadd(QStringLiteral("Folder already exists. No two folders can have the same name"));
        } else {
            const bool connected = co_await remoteReconnect(QStringLiteral("Rename of files aborted"));
            if (connected) {
                const bool ok = co_await remoteWork([&] { return FtpSession::instance().rename(from, name.toUtf8()); });
                listadd(QStringLiteral("Renaming folder") + shown);
                if (!ok) {
                    remoteFailed({QStringLiteral("Access denied"), QStringLiteral("Renaming of folder aborted")});
                } else {
                    listadd(QStringLiteral("Changed"));
                    co_await refreshRemote();
                }
            }
        }
    }
    endRemote();
}

core::ScreenTask<> newtran::Command21_Click()
{
    beginRemote();
    // Renaming needs exactly one selected file. No selection is only logged, while a multiple
    // selection is also shown in a box.
    const QList<QTreeWidgetItem *> sel = selectedInOrder(ListView2);
    if (sel.size() > 1) {
        core::msgbox(QStringLiteral("You can not rename for more than one file"));
        listadd(QStringLiteral("You can not rename for more than one file"));
        endRemote();
        co_return;
    }
    if (sel.isEmpty()) {
        listadd(QStringLiteral("You have not selected any file name"));
        endRemote();
        co_return;
    }
    const QString shown = sel.first()->text(0);
    const QByteArray from = rawNameOf(sel.first());
    bool ended = false;
    const QString name = askRemoteName(QStringLiteral("Enter new name for file with extension"), shown, &ended, false);
    if (!ended) {
        if (listed(ListView1, name) || listed(ListView2, name)) {
            core::msgbox(QStringLiteral("File already exists. No two files can have the same name"));
            listadd(QStringLiteral("File already exists. No two files can have the same name"));
        } else {
            const bool connected = co_await remoteReconnect(QStringLiteral("Rename of files aborted"));
            if (connected) {
                listadd(QStringLiteral("renaming file ") + shown);
                const bool ok = co_await remoteWork([&] { return FtpSession::instance().rename(from, name.toUtf8()); });
                listadd(QStringLiteral("renaming file ") + name);
                if (!ok) {
                    remoteFailed({QStringLiteral("Access denied"), QStringLiteral("Rename of files aborted")});
                } else {
                    listadd(QStringLiteral("Changed"));
                    co_await refreshRemote();
                }
            }
        }
    }
    endRemote();
}

core::ScreenTask<> newtran::Command5_Click()
{
    const QList<QTreeWidgetItem *> sel = selectedInOrder(ListView2);
    if (sel.isEmpty())
        co_return;
    beginRemote();
    QList<QByteArray> raw;
    QStringList names;
    namesOf(sel, &raw, &names);
    bool connected = false;
    bool failed = false;
    // Each file is confirmed on its own. The connection is checked once, lazily, before the first
    // confirmed delete. The first failure stops the loop and skips the refresh. When nothing was
    // confirmed, the list is still refreshed.
    for (int i = 0; i < names.size(); ++i) {
        if (!confirmDelete(names.at(i), QStringLiteral("file"), QStringLiteral("Confirm.."), core::MsgIcon::Question))
            continue;
        if (!connected) {
            connected = co_await remoteReconnect(QStringLiteral("Deletion of files aborted"));
            if (!connected) {
                failed = true;
                break;
            }
            connected = true;
        }
        listadd(QStringLiteral("Deleting file ") + names.at(i));
        const bool ok = co_await remoteWork([&] { return FtpSession::instance().deleteFile(raw.at(i)); });
        listadd(QStringLiteral("Deleting file ") + names.at(i));
        if (!ok) {
            remoteFailed({QStringLiteral("Access denied"), QStringLiteral("Deletion of files aborted")});
            failed = true;
            break;
        }
    }
    if (!failed)
        co_await refreshRemote();
    endRemote();
}

core::ScreenTask<> newtran::Command7_Click()
{
    QTreeWidgetItem *chosen = core::chosen_item(ListView1);
    if (!chosen)
        co_return;
    // The single chosen folder is wrapped in a list so it goes through the same name loop as the
    // file deletes. "." and ".." are refused.
    const QList<QTreeWidgetItem *> sel{chosen};
    beginRemote();
    QList<QByteArray> raw;
    QStringList names;
    namesOf(sel, &raw, &names);
    bool connected = false;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i) == QLatin1String("..") || names.at(i) == QLatin1String(".")) {
            core::msgbox(QStringLiteral("Please select a folder other than . or .."));
            continue;
        }
        if (!confirmDelete(names.at(i), QStringLiteral("folder"), QStringLiteral("Confirm.."), core::MsgIcon::None))
            continue;
        if (!connected) {
            connected = co_await remoteReconnect(QStringLiteral("transfer of files aborted"));
            if (!connected)
                break;
            connected = true;
        }
        const bool ok = co_await remoteWork([&] { return FtpSession::instance().removeDir(raw.at(i)); });
        listadd(QStringLiteral("Deleting folder ") + names.at(i));
        if (!ok) {
            remoteFailed({QStringLiteral("Check whether directory is empty"), QStringLiteral("Access denied"),
                          QStringLiteral("transfer of files aborted")});
            break;
        }
    }
    // Unlike the file delete, the refresh runs even after a failure. refreshRemote itself returns
    // early when the user stopped the command.
    co_await refreshRemote();
    endRemote();
}

} // namespace ftp
