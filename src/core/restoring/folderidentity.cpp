#include "core/restoring/folderidentity.h"

#include "core/database.h"
#include "core/restoring/backupfiles.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>

namespace core {

using namespace platform;

namespace {

const QString kTable = QStringLiteral("lq_folder");

FolderIdentity read(const QSqlDatabase &db)
{
    FolderIdentity identity;
    if (sql::findTable(db, kTable).isEmpty())
        return identity;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT id, folder FROM lq_folder WHERE id IS NOT NULL LIMIT 1"));
    if (q.next()) {
        identity.id = q.value(0).toString();
        identity.folder = q.value(1).toString();
    }
    return identity;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

QString FolderIdentity::backupName() const
{
    return QStringLiteral("LumenquillWizard-%1.mdb").arg(id.left(8));
}

void remember_folder_identity()
{
    const QString here = ProgramFolder::path();
    try {
        const QSqlDatabase db = db_conn();
        FolderIdentity identity = read(db);
        if (identity.known() && identity.folder == here)
            return;
        if (identity.known() && !identity.folder.isEmpty()) {
            // Moved, or copied: a copy's original still lies where the id was noted, a file of
            // its own with the same id.
            const QString original = QDir(identity.folder).filePath(QStringLiteral("mailapp.mdb"));
            if (QFileInfo::exists(original) && !restoring::sameFile(original, database_path()) &&
                folder_identity_in(original).id == identity.id)
                identity.id.clear();
        }
        if (!identity.known())
            identity.id = newId();
        identity.folder = here;
        write_folder_identity(db, identity);
    } catch (const LqError &) {
        // A database that cannot be written (a read-only copy) goes on without: its backups
        // keep the name earlier releases gave them.
    }
}

FolderIdentity open_folder_identity()
{
    const QString connection = QStringLiteral("db_conn");
    if (!QSqlDatabase::contains(connection))
        return {};
    const QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        return {};
    try {
        return read(db);
    } catch (const LqError &) {
        return {};
    }
}

FolderIdentity folder_identity_in(const QString &file)
{
    try {
        restoring::OwnConnection own(QStringLiteral("folder_identity"));
        return read(own.openReadOnly(file));
    } catch (const LqError &) {
        return {};
    }
}

void write_folder_identity(const QSqlDatabase &db, const FolderIdentity &identity)
{
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS lq_folder (id TEXT NOT NULL, folder TEXT)"));
    sql::exec(db, QStringLiteral("DELETE FROM lq_folder"));
    sql::exec(db, QStringLiteral("INSERT INTO lq_folder (id, folder) VALUES (?, ?)"), {identity.id, identity.folder});
    tx.commit();
}

} // namespace core
