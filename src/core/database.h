#pragma once

#include <QSqlDatabase>
#include <QString>

namespace core {

// The program's one connection to mailapp.mdb in the program folder.
QString database_path();
// Opens db_conn. A missing file shows "Required Database file missing..." and
// returns false; the caller ends the program. A damaged file is told and a restore
// from a backup offered; false when it stays damaged. Engine errors throw LqError.
bool open_database();
// What SQLite tells when another program holds mailapp.mdb past the usual wait (a writer's
// lock), read only, nothing written; "" when none does or there is no file.
QString database_held_elsewhere();
// What is wrong with db_conn's file; "" when it is sound. See file_damage.
QString database_damage();
// What is wrong with the database file db has open: what SQLite's quick check finds, or
// a length that is not its page count times its page size (a file cut short reads as
// zeros where it ends). "" when it is sound. Throws LqError on an error that is no
// damage (a database held elsewhere).
QString file_damage(const QSqlDatabase &db);
// A table of the shipped schema that db's file lacks (a file cut to nothing reads as an
// empty database); "" when it has them all.
QString missing_program_table(const QSqlDatabase &db);
// db_conn, opened first when it is closed (throws LqError when the file is missing).
QSqlDatabase db_conn();
void close_database();

// The SQL text literal of value: trims spaces, doubles apostrophes, and leaves the
// variable trimmed and doubled. Values entering SQL are bound instead (sql_value).
QString sql_quote(QString &value);
// What sql_quote would carry into the database: the value trimmed of spaces only.
QString sql_value(const QString &value);
QString trim_spaces(const QString &value);
bool is_blank(const QString &value);

// Own: in a transaction of its own. JoinCaller: the caller's transaction on db_conn is
// open and commits (or rolls back) these updates with its own writes.
enum class FillTransaction { Own, JoinCaller };
void fill_null_fields(const QString &table, FillTransaction transaction = FillTransaction::Own);
void update_lastdate();
void refresh_domain_tbl();

} // namespace core
