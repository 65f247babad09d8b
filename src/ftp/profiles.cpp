/*
 * Keeps FTP connection profiles in the host_details table and the name of the last one used in the
 * settings. Every query goes through run, which throws LqError naming the calling procedure on any
 * failure. Passwords are written through protectSecret and read back through read_stored_password,
 * which returns values lacking the protected prefix unchanged. A save replaces any row of the same
 * name within one transaction.
 */
#include "ftp/profiles.h"

#include "core/database.h"
#include "core/settings.h"
#include "platform/lqerror.h"
#include "platform/secrets.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ftp {

namespace {

// Prefix that marks a stored password as protected; any other stored value is taken as the
// password itself.
const QString protectedMark = QStringLiteral("sb1:");

// Values are bound positionally in the order of binds, so each list must match the statement's
// placeholders; a query that is returned has always been prepared and run.
QSqlQuery run(const QString &statement, const QVariantList &binds, const QString &procedure)
{
    QSqlQuery q(core::db_conn());
    if (!q.prepare(statement))
        throw platform::LqError(platform::errnum::Database, q.lastError().text(), QStringLiteral("Profileform"),
                                procedure);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw platform::LqError(platform::errnum::Database, q.lastError().text(), QStringLiteral("Profileform"),
                                procedure);
    return q;
}

} // namespace

QStringList profile_names()
{
    QSqlQuery q = run(QStringLiteral("select hostname from host_details"), {}, QStringLiteral("Form_Load"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// A protected value that cannot be unprotected gives nullopt instead of throwing, so a profile
// still loads.
std::optional<QString> read_stored_password(const QString &stored)
{
    if (!stored.startsWith(protectedMark))
        return stored;
    try {
        return platform::unprotectSecret(stored);
    } catch (const platform::LqError &) {
        return std::nullopt;
    }
}

std::optional<Profile> load_profile(const QString &name)
{
    QSqlQuery q =
        run(QStringLiteral("select hostname, hostip, hostusername, hostpassword, hostcomment from host_details "
                           "where hostname = ?"),
            {core::sql_value(name)}, QStringLiteral("profile_C_Click"));
    if (!q.next())
        return std::nullopt;
    Profile p;
    p.name = q.value(0).toString();
    p.host = q.value(1).toString();
    p.user = q.value(2).toString();
    // An unreadable password becomes an empty string with passwordUnreadable set, so callers check
    // the flag to tell it from a profile saved with an empty password.
    const std::optional<QString> password = read_stored_password(q.value(3).toString());
    p.password = password.value_or(QString());
    p.passwordUnreadable = !password.has_value();
    p.comment = q.value(4).toString();
    return p;
}

std::optional<QString> existing_profile_name(const QString &name)
{
    QSqlQuery q = run(QStringLiteral("select hostname from host_details where hostname = ?"), {core::sql_value(name)},
                      QStringLiteral("Save_b"));
    if (q.next())
        return q.value(0).toString();
    return std::nullopt;
}

void save_profile(const Profile &p)
{
    QSqlDatabase db = core::db_conn();
    if (!db.transaction())
        throw platform::LqError(platform::errnum::Database, db.lastError().text(), QStringLiteral("Profileform"),
                                QStringLiteral("Save_b"));
    // Delete then insert makes the save a replace; a throw from either step rolls back, leaving
    // any earlier row as it was.
    try {
        run(QStringLiteral("delete from host_details where hostname = ?"), {core::sql_value(p.name)},
            QStringLiteral("Save_b"));
        run(QStringLiteral("insert into host_details (hostname,hostip,hostusername,hostpassword,hostcomment) "
                           "values(?,?,?,?,?)"),
            {core::sql_value(p.name), core::sql_value(p.host), core::sql_value(p.user),
             platform::protectSecret(p.password), core::sql_value(p.comment)},
            QStringLiteral("Save_b"));
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // The commit's error text is taken before the rollback, which could otherwise change what
        // lastError reports.
        const QString text = db.lastError().text();
        db.rollback();
        throw platform::LqError(platform::errnum::Database, text, QStringLiteral("Profileform"),
                                QStringLiteral("Save_b"));
    }
}

void delete_profile(const QString &name)
{
    // A name with no row deletes nothing and is not an error.
    run(QStringLiteral("delete from host_details where hostname = ?"), {core::sql_value(name)},
        QStringLiteral("delete_Click"));
}

QString last_used_profile()
{
    return core::setting(QStringLiteral("ftp_profile"));
}

void remember_used_profile(const QString &name)
{
    core::save_setting(QStringLiteral("ftp_profile"), name);
}

} // namespace ftp
