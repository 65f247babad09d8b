#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Work on one contact table for the database manager: which columns it shows,
// saving edits, adding, deleting and purging records, deleting a table with its
// registration. Each operation that writes several statements is one transaction.
namespace dbmanager {

// message_id, lqx_subject, lqx_recdate and lqx_status, in any letter case.
bool is_system_column(const QString &name);
// The table's columns in stored order without the four system columns.
// Throws LqError when the table does not exist.
QStringList shown_columns(const QString &table);
// table_name of every registered contact table, in registration order.
QStringList registered_tables();

// What a list shows of a value: all of it, or its first ShownLength characters and "…".
// A value of megabytes laid out whole would hold the screen for seconds at every paint;
// what is edited, saved, merged and exported is always the whole value.
QString shown_text(const QString &value);
constexpr qsizetype ShownLength = 1000;

// Typed cell values by record id, then by column name (as the list heads it).
using CellEdits = QHash<qint64, QHash<QString, QString>>;

// Save Changes: every record's shown columns are written back trimmed of spaces
// (NULL becomes empty text), the typed cells bound as values, then the purge.
// Returns the number of records the purge removed.
qint64 save_changes(const QString &table, const QStringList &columns, const CellEdits &edits);

// A blank record: 'new', dated now, every other column empty text. Returns its id.
qint64 add_record(const QString &table);

qint64 delete_records(const QString &table, const QList<qint64> &ids);

// Deletes every record whose columns, the system columns aside, are all NULL or
// spaces. Returns how many went.
qint64 delete_nullrecs(const QString &table);

// Unregisters the table, drops it and deletes its automatic response, in one transaction.
// A registered table that is already gone from the database is only unregistered.
void delete_map(const QString &table);

} // namespace dbmanager
