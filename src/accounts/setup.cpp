#include "accounts/setup.h"

#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/sqldb.h"

namespace accounts {

using namespace platform;

void clear_form_tables()
{
    QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("DELETE FROM form_links_tbl"));
    sql::exec(db, QStringLiteral("DELETE FROM form_sup_tbl"));
    sql::exec(db, QStringLiteral("DELETE FROM form_tbl"));
    sql::exec(db, QStringLiteral("DELETE FROM htmlform_tbl"));
    sql::exec(db, QStringLiteral("UPDATE meta_tbl SET meta_desc = ''"));
    tx.commit();
}

void save_names(const QString &admin, const QString &org)
{
    core::save_setting(QStringLiteral("admin"), admin);
    core::save_setting(QStringLiteral("org"), org);
}

void mark_accounts_configured()
{
    core::save_setting(QStringLiteral("installed"), QStringLiteral("YES"));
    if (core::setting(QStringLiteral("installeddate")).isEmpty())
        core::save_setting(QStringLiteral("installeddate"), core::short_date_text(Clock::today()));
}

} // namespace accounts
