// The transfers between the panes; downloads arrive through the staging folder.
#include "core/prompts.h"
#include "core/ui/screens.h"
#include "ftp/ftpsession.h"
#include "ftp/ui/newtran.h"
#include "platform/ftpclient.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace ftp {

namespace {

// Under "Ascii" only these go as text: the line-end conversion would damage anything else.
bool isTextFile(const QString &name)
{
    static const QStringList text = {QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("txt"),
                                     QStringLiteral("pl"),  QStringLiteral("cgi"),  QStringLiteral("asp"),
                                     QStringLiteral("css"), QStringLiteral("js"),   QStringLiteral("xml"),
                                     QStringLiteral("csv")};
    return text.contains(QFileInfo(name).suffix().toLower());
}

// Scripts the web server runs: FTP carries no file modes, so they are made executable
// on the server after their upload.
bool isProcessingScript(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QLatin1String("pl") || suffix == QLatin1String("cgi");
}

bool hasControlChar(const QString &name)
{
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0) ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// A name shown in a status line with its control characters written out.
QString escaped(const QString &name)
{
    QString out;
    for (QChar c : name) {
        if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (hasControlChar(QString(c)))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A received name that stays one plain entry of a local folder.
bool isSafeLocalName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && !hasControlChar(name);
}

// Copies beside the target and renames over it, so an interrupted copy never truncates it.
bool copyOver(const QString &from, const QString &to)
{
    const QString temp =
        QFileInfo(to).absolutePath() + QStringLiteral("/.") + QFileInfo(to).fileName() + QStringLiteral(".lqpart");
    QFile::remove(temp);
    if (!QFile::copy(from, temp))
        return false;
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace

QString newtran::staging_folder()
{
    return platform::ProgramFolder::file(QStringLiteral("ftptemp"));
}

void newtran::beginTransfer(int files)
{
    m_transferring = true;
    m_exitAfter = false;
    m_disconnectAfter = false;
    m_closeAfter = false;
    m_filesDone = 0;
    m_filesTotal = files;
    m_currentFile.clear();
    setRemoteEnabled(false);
    // The local pane and the options wait too; Disconnect and Exit stay usable.
    Frame1->setEnabled(false);
    Command18->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FtpSession::instance().clearStop();
    // A folder left by a run that ended abnormally holds nothing of this transfer.
    QDir(staging_folder()).removeRecursively();
    QDir().mkpath(staging_folder());
    updateProgress();
}

void newtran::endTransfer()
{
    flushStatus();
    FtpSession::instance().clearStop();
    QDir(staging_folder()).removeRecursively();
    m_transferring = false;
    progress_l->clear();
    Frame1->setEnabled(true);
    Command18->setEnabled(true);
    setRemoteEnabled(true);
    QApplication::restoreOverrideCursor();
    // Disconnect or Exit pressed meanwhile: their own work now.
    runDeferredAction();
}

void newtran::updateProgress()
{
    if (!m_transferring)
        return;
    const QLocale locale;
    QString text = QStringLiteral("Files done: %1 of %2").arg(m_filesDone).arg(m_filesTotal);
    if (!m_currentFile.isEmpty()) {
        const QString done = locale.toString(FtpSession::instance().transferredBytes());
        text += m_currentSize >= 0
                    ? QStringLiteral("   %1: %2 of %3 bytes").arg(m_currentFile, done, locale.toString(m_currentSize))
                    : QStringLiteral("   %1: %2 bytes").arg(m_currentFile, done);
    }
    progress_l->setText(text);
}

// The reconnect rule, counted once for the whole click.
core::ScreenTask<bool> newtran::transferReconnect(int *attempts)
{
    FtpSession &session = FtpSession::instance();
    if (!session.ftp_connected()) {
        co_await remote([&] {
            while (!session.ftp_connected() && *attempts < 2 && !session.stopRequested()) {
                ++*attempts;
                session.ftp_connect();
            }
        });
    }
    if (session.ftp_connected() && !session.stopRequested())
        co_return true;
    transferFailed(QString(), session.stopRequested());
    co_return false;
}

QStringList newtran::failedLines(const QString &reason, bool stopped)
{
    if (stopped)
        return {QStringLiteral("Transfer stopped by the user"), QStringLiteral("transfer of files aborted")};
    QStringList lines{QStringLiteral("Connection failed"), QStringLiteral("transfer of files aborted")};
    if (!reason.isEmpty())
        lines << QStringLiteral("Reason: ") + reason;
    return lines;
}

void newtran::transferFailed(const QString &reason, bool stopped)
{
    for (const QString &line : failedLines(reason, stopped))
        listadd(line);
}

core::ScreenTask<> newtran::upload_b_Click()
{
    const QList<QTreeWidgetItem *> sel = selectedInOrder(ListView4);
    if (sel.isEmpty() || m_transferring)
        co_return;
    // The files land in the folder the path box names.
    if (m_remotePathTyped) {
        beginRemote();
        const bool there = co_await goToTypedRemotePath(QStringLiteral("transfer of files aborted"));
        endRemote();
        if (!there)
            co_return;
    }
    QStringList names;
    for (const QTreeWidgetItem *item : sel)
        names << item->text(0);
    const QString local = Text2->text();
    QStringList remoteListed;
    for (QTreeWidget *list : {ListView1, ListView2}) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            remoteListed << list->topLevelItem(i)->text(0);
    }
    // Sent straight from the user's files: the upload only reads them.
    QStringList sendable;
    for (const QString &name : names) {
        // Such a name cannot be put into a command without changing it.
        if (hasControlChar(name) || name.contains(QLatin1Char('/'))) {
            listadd(QStringLiteral("Cannot send ") + escaped(name) +
                    QStringLiteral(": unsupported characters in the name"));
            continue;
        }
        const QFileInfo file(local + name);
        if (!file.isFile() || !file.isReadable()) {
            listadd(QStringLiteral("Cannot read ") + local + name);
            continue;
        }
        sendable << name;
    }
    beginTransfer(int(sendable.size()));
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, &newtran::updateProgress);
    ticker.start(100);

    FtpSession &session = FtpSession::instance();
    // What the uploads could not clear from the server is told once they are over.
    FtpSession::UploadRound round(session);
    int attempts = 0;
    bool aborted = false;
    bool replacedMoved = false;
    const bool binary = transfer_type == 2;
    QStringList notExecutable;
    for (int i = 0; i < sendable.size(); ++i) {
        const QString &name = sendable.at(i);
        const bool connected = co_await transferReconnect(&attempts);
        if (!connected) {
            aborted = true;
            break;
        }
        const QString path = local + name;
        m_currentFile = name;
        m_currentSize = QFileInfo(path).size();
        const TransferType type = binary || !isTextFile(name) ? TransferType::Binary : TransferType::Ascii;
        const bool script = isProcessingScript(name);
        const bool listedBefore = remoteListed.contains(name);
        bool arrived = false;
        bool stopped = false;
        bool toldLater = false;
        QString modeRefusal;
        QString reason;
        co_await remote([&] {
            arrived = session.upload(path, name.toUtf8(), type, script ? QByteArrayLiteral("755") : QByteArray(),
                                     listedBefore);
            modeRefusal = session.modeRefusal();
            reason = arrived ? QString() : session.lastError();
            stopped = !arrived && session.lastFailure() == platform::FtpFailure::Stopped;
            toldLater = !arrived && session.uploadToldLater();
            replacedMoved = replacedMoved || session.uploadMovedReplaced();
        });
        listadd(QStringLiteral("Transferring file ") + path);
        if (toldLater) {
            // Stopped while the server renamed the file: it is told once the server was asked
            // what it holds, and the stop ends the transfer either way.
            QStringList ifArrived{QStringLiteral("Files transfer - Completed")};
            if (i + 1 < sendable.size())
                ifArrived += failedLines(QString(), true);
            round.tellOnceAsked(ifArrived, failedLines(reason, stopped));
            aborted = true;
            break;
        }
        // What the server has decides: a stop after it took the file does not undo it, nor
        // does one after the upload had failed make that failure the user's.
        if (!arrived) {
            transferFailed(reason, stopped);
            aborted = true;
            break;
        }
        ++m_filesDone;
        m_currentFile.clear();
        if (script && !modeRefusal.isEmpty()) {
            // Stored but not runnable: every post to it would fail.
            listadd(name + QStringLiteral(" is on the server but could not be made executable (SITE CHMOD 755: ") +
                    modeRefusal + QLatin1Char(')'));
            notExecutable << name;
        } else {
            listadd(QStringLiteral("Files transfer - Completed"));
        }
    }
    ticker.stop();
    if (!notExecutable.isEmpty()) {
        const QString names = notExecutable.join(QStringLiteral(", "));
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        core::msgbox((notExecutable.size() == 1
                          ? QStringLiteral("%1 was uploaded, but the server would not make it executable, "
                                           "so the form cannot send its mails. Set its permissions to 755 "
                                           "(rwxr-xr-x) in your host's control panel.")
                          : QStringLiteral("%1 were uploaded, but the server would not make them "
                                           "executable, so the form cannot send its mails. Set their "
                                           "permissions to 755 (rwxr-xr-x) in your host's control panel."))
                         .arg(names),
                     core::MsgButtons::Ok, {}, core::MsgIcon::Warning);
        QApplication::restoreOverrideCursor();
    }
    // A file moved aside for the one replacing it may leave the pane's list stale, also after an abort.
    if ((!aborted || replacedMoved) && !stopAsked()) {
        QDir(staging_folder()).removeRecursively();
        co_await refreshRemote();
    }
    endTransfer();
}

core::ScreenTask<> newtran::download_b_Click()
{
    const QList<QTreeWidgetItem *> sel = selectedInOrder(ListView2);
    if (sel.isEmpty() || m_transferring)
        co_return;
    QList<QByteArray> raw;
    QStringList names;
    namesOf(sel, &raw, &names);
    const QString local = Text2->text();
    beginTransfer(int(names.size()));
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, &newtran::updateProgress);
    ticker.start(100);

    FtpSession &session = FtpSession::instance();
    int attempts = 0;
    bool aborted = false;
    QStringList received;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        listadd(QStringLiteral("File transferring ") + name);
        if (!isSafeLocalName(name)) {
            listadd(QStringLiteral("Cannot receive ") + escaped(name) +
                    QStringLiteral(": unsupported characters in the name"));
            continue;
        }
        const bool connected = co_await transferReconnect(&attempts);
        if (!connected) {
            aborted = true;
            break;
        }
        const QString path = staging_folder() + QLatin1Char('/') + name;
        m_currentFile = name;
        m_currentSize = -1;
        bool ok = false;
        QString reason;
        co_await remote([&] {
            ok = session.get(raw.at(i), path);
            reason = ok ? QString() : session.lastError();
        });
        listadd(QStringLiteral("Transferring file ") + local + name);
        if (!ok || session.stopRequested()) {
            transferFailed(reason, session.stopRequested());
            aborted = true;
            break;
        }
        received << name;
        ++m_filesDone;
        m_currentFile.clear();
    }
    ticker.stop();
    if (!aborted)
        listadd(QStringLiteral("Files transferred"));
    // What arrived whole goes into the local folder, also after an abort.
    for (const QString &name : received) {
        if (!copyOver(staging_folder() + QLatin1Char('/') + name, local + name))
            listadd(QStringLiteral("Cannot copy ") + name + QStringLiteral(" into ") + local);
    }
    QDir(staging_folder()).removeRecursively();
    if (!received.isEmpty() && !m_exitAfter && !m_closeAfter)
        getlocal(local);
    endTransfer();
}

} // namespace ftp
