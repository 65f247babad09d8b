#include "core/singleinstance.h"

#include <QDir>
#include <QTemporaryFile>

namespace core {

SingleInstance::SingleInstance(const QString &folder)
    : m_lock(std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral(".lumenquill.lock")))), m_folder(folder)
{
    // Never stale by age: only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
}

bool SingleInstance::acquire()
{
    if (!m_held)
        m_held = m_lock->tryLock(0);
    return m_held;
}

QString SingleInstance::refusal() const
{
    if (m_held || m_lock->error() == QLockFile::LockFailedError)
        return message();
    // The lock could not even be made: say why, as the system tells it.
    QTemporaryFile probe(QDir(m_folder).filePath(QStringLiteral(".lumenquill.XXXXXX")));
    const QString reason = probe.open() ? QStringLiteral("the lock file cannot be made") : probe.errorString();
    return QStringLiteral("The program folder \"%1\" cannot be written (%2). The program ends.")
        .arg(QDir::toNativeSeparators(m_folder), reason);
}

QString SingleInstance::message()
{
    return QStringLiteral("Another instance of this program is already running");
}

} // namespace core
