/*
 * Reads and records installation state kept in install_tbl, the settings and table_list_tbl.
 */
#include "core/install.h"

#include "core/database.h"
#include "core/settings.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <QStringList>

namespace core {

using namespace platform;

bool setup_finished()
{
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT install FROM install_tbl"));
    // An empty install_tbl cannot be judged, so it throws instead of guessing.
    if (!q.next())
        throw LqError(errnum::Database, QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                                       "deleted. Requested operation requires a current record."));
    const QVariant v = q.value(0);
    // A NULL value counts as finished; any other value goes through sql::isYes.
    return v.isNull() || sql::isYes(v);
}

void mark_setup_finished()
{
    sql::exec(db_conn(), QStringLiteral("UPDATE install_tbl SET install = ?"), {sql::Yes});
}

QString seed_domains()
{
    QString url = setting(QStringLiteral("url"));
    if (!url.isEmpty())
        return url;
    QStringList domains;
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT email FROM email_tbl ORDER BY id"));
    while (q.next()) {
        const QString email = q.value(0).toString();
        const int at = email.indexOf(QLatin1Char('@'));
        domains.append(at < 0 ? email : email.mid(at + 1));
    }
    url = domains.join(QLatin1Char(','));
    save_setting(QStringLiteral("url"), url);
    return url;
}

bool record_install_location()
{
    const QString folder = ProgramFolder::path();
    // Upper-casing both sides makes the match ignore case, so no write happens for a folder
    // differing only in case.
    if (setting(QStringLiteral("install_location")).toUpper() == folder.toUpper())
        return false;
    save_setting(QStringLiteral("install_location"), folder);
    return true;
}

int contact_table_count()
{
    return int(sql::count(db_conn(), QStringLiteral("SELECT COUNT(*) FROM table_list_tbl")));
}

} // namespace core
