#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Appending the records of one contact table to another through a field map.
namespace dbmanager {

inline const QString kSelectTarget = QStringLiteral("Select target field name");
inline const QString kIgnoreField = QStringLiteral("Ignore this field");
inline const QString kAddNewField = QStringLiteral("Add to new field");

enum class NameCheck { Ok, Invalid, Taken };

// A name for a new contact table: trimmed in place; Invalid unless it passes the
// name rules and is no reserved word; Taken when a listed entry or any table of
// the database already has it, letter case ignored.
NameCheck check_new_table_name(QString &name, const QStringList &listed);
// Clones model_tbl under the name and registers it in table_list_tbl, together.
void create_contact_table(const QString &name);

// A name for a new destination column: trimmed in place; Taken when one of the
// offered entries or any column of the destination (system columns included) has it.
NameCheck check_new_field_name(QString &name, const QStringList &offered, const QString &destination);

struct FieldMapRow {
    QString source;      // the source column
    QString destination; // a destination column, a new one, or one of the fixed entries
};

// True when the cell names a destination column rather than a fixed entry.
bool is_mapped(const QString &destinationCell);
bool has_unmapped(const QList<FieldMapRow> &map);

// Adds the new columns the map names and appends every source record ('new',
// dated now, empty subject, mapped values as stored), all in one transaction.
// The source is repaired with fill_null_fields first. Returns the records added.
qint64 merge_tables(const QString &source, const QString &destination, const QList<FieldMapRow> &map);

} // namespace dbmanager
