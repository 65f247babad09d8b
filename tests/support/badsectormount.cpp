/*
 * Runs the Python FUSE filesystem peers/bad_sector_fs.py over a folder so that reads of one file
 * fail with EIO over the given from/to range, optionally also failing folder syncs and refusing
 * locks. The constructor starts python3, waits up to 60 s for the script to print MOUNTED, then
 * confirms the mount in /proc/self/mountinfo, recording any problem in m_error. The script's
 * standard output accumulates in m_out, and failedReads and failedFolderSyncs count its EIO lines.
 * unmount retries fusermount3 while the mount is busy, and the destructor falls back to a lazy
 * unmount and finally to killing the process.
 */
#include "badsectormount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// Whether /proc/self/mountinfo lists a FUSE filesystem mounted at folder.
bool fuseMountedAt(const QString &folder)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : info.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // In mountinfo, field 4 is the mount point and the filesystem type follows the "-"
        // separator, after any optional fields. So "36 35 0:50 / /mnt/x rw - fuse.x ..." gives
        // "/mnt/x" and "fuse.x".
        const int dash = fields.indexOf("-");
        if (fields.size() > 4 && dash > 4 && dash + 1 < fields.size() && fields[4] == QFile::encodeName(folder) &&
            fields[dash + 1].startsWith("fuse"))
            return true;
    }
    return false;
}

bool fusermount(const QStringList &args, QString *said)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("fusermount3"), args);
    // Success needs the process to finish within 30 s with a normal exit and code 0. A timeout or
    // crash counts as failure.
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (said)
        *said = p.errorString() + QLatin1Char(' ') + QString::fromUtf8(p.readAll()).trimmed();
    return ok;
}

} // namespace

BadSectorMount::BadSectorMount(const QString &folder, const QString &file, qint64 from, qint64 to, bool failFolderSync,
                               bool refuseLocks)
    : m_folder(QFileInfo(folder).canonicalFilePath())
{
    const QString script = QDir(QStringLiteral(LQ_TESTS_DIR)).filePath(QStringLiteral("peers/bad_sector_fs.py"));
    // Standard output carries the MOUNTED and EIO lines. Standard error is kept apart for the
    // failure message.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args = {script,
                        QStringLiteral("--root"),
                        m_folder,
                        QStringLiteral("--file"),
                        file,
                        QStringLiteral("--from"),
                        QString::number(from),
                        QStringLiteral("--to"),
                        QString::number(to)};
    if (failFolderSync)
        args << QStringLiteral("--fail-folder-sync");
    if (refuseLocks)
        args << QStringLiteral("--refuse-locks");
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(30000)) {
        m_error = QStringLiteral("cannot start /usr/bin/python3: ") + m_process.errorString();
        return;
    }
    // The filesystem says MOUNTED when the kernel first asks it (FUSE's init).
    QDeadlineTimer deadline(60000);
    while (!m_out.contains("MOUNTED\n") && !deadline.hasExpired()) {
        // Each wait lasts at most 1 s. The loop stops early only if the script has exited,
        // otherwise it runs until MOUNTED arrives or 60 s pass.
        if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
            break;
        m_out += m_process.readAllStandardOutput();
    }
    if (!m_out.contains("MOUNTED\n")) {
        m_error = QStringLiteral("the FUSE filesystem over %1 did not come up (it needs /dev/fuse, python3-fusepy and "
                                 "the right to mount): %2")
                      .arg(m_folder, QString::fromUtf8(m_process.readAllStandardError()).trimmed());
        return;
    }
    // MOUNTED alone is not taken as proof, so the kernel's mount table is checked as well.
    if (!fuseMountedAt(m_folder))
        m_error = QStringLiteral("no FUSE filesystem is mounted at %1").arg(m_folder);
}

BadSectorMount::~BadSectorMount()
{
    // A script that never started or has already exited leaves nothing to unmount.
    if (m_process.state() == QProcess::NotRunning)
        return;
    if (!unmount()) {
        // Something still holds a file in it: detach it now, it goes when that closes.
        fusermount({QStringLiteral("-u"), QStringLiteral("-z"), m_folder}, nullptr);
        m_process.waitForFinished(2000);
    }
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

int BadSectorMount::failedReads()
{
    // Each line is written before the read it tells of fails, so it is in the pipe by now.
    while (m_process.waitForReadyRead(0))
        m_out += m_process.readAllStandardOutput();
    m_out += m_process.readAllStandardOutput();
    // "EIO folder" lines also contain "EIO ", so they are subtracted. For example, three "EIO "
    // lines of which one is "EIO folder" give 2.
    return int(m_out.count("EIO ") - m_out.count("EIO folder"));
}

int BadSectorMount::failedFolderSyncs()
{
    // Called only to pull fresh output into m_out.
    failedReads();
    return int(m_out.count("EIO folder"));
}

bool BadSectorMount::unmount()
{
    if (!fuseMountedAt(m_folder))
        return true;
    QString said;
    // A file just closed may still be let go of on a busy machine: busy is waited out, 30 s at most.
    QDeadlineTimer bound(30000);
    while (!fusermount({QStringLiteral("-u"), m_folder}, &said)) {
        // A failure other than busy, or still busy after 30 s, is recorded in m_error and ends the
        // attempt.
        if (!said.contains(QLatin1String("busy")) || bound.hasExpired()) {
            m_error = QStringLiteral("cannot unmount %1: %2").arg(m_folder, said);
            return false;
        }
        QThread::msleep(50);
    }
    // Remaining output is read into m_out before waiting for the script to exit after the unmount.
    failedReads();
    m_process.waitForFinished(30000);
    return true;
}
