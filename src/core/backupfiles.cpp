#include "core/backupfiles.h"

#include "core/appflags.h"
#include "core/damagedfile.h"
#include "core/damagedread.h"
#include "core/database.h"
#include "core/install.h"
#include "core/prompts.h"
#include "core/restoremark.h"
#include "core/settings.h"
#include "core/unsubsettings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace core::restoring {

using namespace platform;

[[noreturn]] void fileError(const QString &text)
{
    throw LqError(errnum::File, text);
}

// A sibling of target that nothing else uses.
QString tempBeside(const QString &target)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(fi.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
}

// Flushes a finished copy (or its folder entry) to the disk, so that a power cut
// after the rename cannot leave a half-written database in place of the old one.
void syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The file system's rename replaces the target in one step: there is never a
// moment without a complete file under the target's name.
void moveOver(const QString &from, const QString &to)
{
    syncPath(from, false);
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdString()), std::filesystem::path(to.toStdString()), ec);
    if (ec) {
        QFile::remove(from);
        fileError(QStringLiteral("Cannot replace %1: %2").arg(to, QString::fromStdString(ec.message())));
    }
    syncPath(QFileInfo(to).absolutePath(), true);
}

void vacuumInto(const QSqlDatabase &db, const QString &target)
{
    sql::exec(db, QStringLiteral("VACUUM INTO ?"), {target});
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists())
        return false;
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (ca == cb)
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(ca.toStdString(), cb.toStdString(), ec);
}

OwnConnection::OwnConnection(const QString &purpose)
    : m_name(purpose + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128))
{
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
}

OwnConnection::~OwnConnection()
{
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase OwnConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

QSqlDatabase OwnConnection::openReadOnly(const QString &path)
{
    QSqlDatabase d = db();
    d.setDatabaseName(path);
    d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(sql::kBusyTimeoutMs));
    if (!d.open())
        throw sql::engineError(d.lastError());
    return d;
}

} // namespace core::restoring
