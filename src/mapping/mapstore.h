#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace mapping {

// A stored mail map as its readers see it: the header row of table_list_tbl, its
// format_tbl rows (in row order) and each field's fcodes_tbl rows.
struct StoredCode {
    QString fielddesc;
    QString fieldCODE;
};

struct StoredField {
    int id = 0;
    QString fname;
    QString fposition;
    QString fignore;
    bool finclude = false;
    int table_id = 0;
    int fcodegen = 0;
    QList<StoredCode> codes;
};

struct StoredMap {
    int table_id = 0;
    QString table_name;
    QString date_created;
    int query_id = 0;
    bool lastformat = false;
    QString seperator;
    QString subject;
    QList<StoredField> fields;
};

// The map whose table_name equals name (trimmed, without regard to case).
std::optional<StoredMap> read_map(const QSqlDatabase &db, const QString &name);

// The names of every contact table, in the order the table returns them.
QStringList map_names(const QSqlDatabase &db);

// The columns every contact table starts with: those of the template model_tbl.
QStringList template_columns(const QSqlDatabase &db);

// The date written as date_created: today, no time.
QString date_created_today();

} // namespace mapping
