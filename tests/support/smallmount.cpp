#include "smallmount.h"

#include <QDir>
#include <QProcess>

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted())
        return program + QStringLiteral(" cannot be started");
    p.waitForFinished(30000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAll()).trimmed() + QStringLiteral(" (%1 %2)").arg(program, args.join(' '));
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
