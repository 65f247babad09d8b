#include "smallmount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString run(const QString &program, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted())
        return program + QStringLiteral(" cannot be started");
    // Until it ends: a copy or an unmount still running is not done, however long a busy disk
    // takes. Ten minutes only guard against one that hangs.
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return program + QStringLiteral(" did not end within ten minutes (%1)").arg(args.join(' '));
    }
    const QString said = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return said + QStringLiteral(" (%1 %2)").arg(program, args.join(' '));
    if (out)
        *out = said;
    return {};
}

} // namespace

SmallMount::SmallMount(const QString &folder, qint64 bytes) : m_folder(folder)
{
    QDir().mkpath(folder);
    m_error = run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                            QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), folder});
}

SmallMount::~SmallMount()
{
    if (mounted())
        run(QStringLiteral("umount"), {m_folder});
}

bool SmallMount::makeReadOnly()
{
    return mounted() &&
           run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_folder}).isEmpty();
}

DisksInTurn::DisksInTurn(const QString &folder, const QString &images) : m_folder(folder)
{
    // One at a time on the machine: each keeps its loop device between disks, and another test
    // taking the device meanwhile (losetup -f) would leave it none.
    m_lock = ::open("/tmp/lumenquill-disks-in-turn.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0)
        m_error = QStringLiteral("the lock of the loop devices cannot be taken");
    QDir().mkpath(folder);
    QDir().mkpath(images);
    for (int disk = 0; disk < 2 && m_error.isEmpty(); ++disk) {
        m_images[disk] = QDir(images).filePath(QStringLiteral("disk%1.img").arg(disk));
        m_error = run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8M"), m_images[disk]});
        if (m_error.isEmpty())
            m_error = run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_images[disk]});
    }
}

DisksInTurn::~DisksInTurn()
{
    takeOut();
    if (m_lock >= 0)
        ::close(m_lock);
}

bool DisksInTurn::takeOut()
{
    if (m_in < 0)
        return true;
    if (const QString error = run(QStringLiteral("umount"), {m_folder}); !error.isEmpty()) {
        m_error = error;
        return false;
    }
    m_in = -1;
    if (const QString error = run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device}); !error.isEmpty()) {
        m_error = error;
        return false;
    }
    // While anything else holds the device open (the system's probe of a disk just unmounted),
    // the system only marks it to be let go once that is done, and the next disk finds it busy:
    // it is free once its backing file is gone. Ten minutes only guard against a holder that hangs.
    const QString backing = QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(m_device).fileName());
    const QDeadlineTimer guard(600000);
    while (QFileInfo::exists(backing)) {
        if (guard.hasExpired()) {
            m_error = m_device + QStringLiteral(" was still held ten minutes after it was let go");
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

bool DisksInTurn::use(int disk)
{
    if (!takeOut())
        return false;
    // The first time any free loop device; then the same one, so the device number stays.
    QString said;
    m_error = m_device.isEmpty() ? run(QStringLiteral("losetup"),
                                       {QStringLiteral("-f"), QStringLiteral("--show"), m_images[disk]}, &said)
                                 : run(QStringLiteral("losetup"), {m_device, m_images[disk]});
    if (!m_error.isEmpty())
        return false;
    if (m_device.isEmpty())
        m_device = said;
    m_error = run(QStringLiteral("mount"), {m_device, m_folder});
    if (!m_error.isEmpty()) {
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
        return false;
    }
    m_in = disk;
    return true;
}

bool DisksInTurn::copyDisk(int from, int to)
{
    if (!takeOut())
        return false;
    m_error = run(QStringLiteral("dd"), {QStringLiteral("if=") + m_images[from], QStringLiteral("of=") + m_images[to],
                                         QStringLiteral("bs=1M"), QStringLiteral("conv=fsync")});
    return m_error.isEmpty();
}
