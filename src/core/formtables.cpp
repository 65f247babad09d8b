/*
 * Empties the web form design tables and blanks every meta description inside one transaction, so
 * a new design starts from nothing.
 */
#include "core/formtables.h"

#include "core/database.h"
#include "platform/sqldb.h"

namespace core {

void clear_form_tables()
{
    QSqlDatabase db = db_conn();
    platform::sql::Transaction tx(db);
    for (const char *statement : {"DELETE FROM form_links_tbl", "DELETE FROM form_sup_tbl", "DELETE FROM form_tbl",
                                  "DELETE FROM htmlform_tbl", "UPDATE meta_tbl SET meta_desc = ''"})
        platform::sql::exec(db, QString::fromLatin1(statement));
    // Reached only when all five statements have run.
    tx.commit();
}

} // namespace core
