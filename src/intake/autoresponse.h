#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace intake {

// The automatic response of one contact table: its autocontent row.
struct AutoResponse {
    QString Mapname;
    int SubjectType = 1; // 1 fixed subject, 2 a field of the new contact, 3 a running number
    QString Subject;
    QString SubjectPrefix;
    QString SubjectDynamic; // kind 2: a column; kind 3: the number last entered
    QString SubjectSuffix;
    QString GreetText;
    QString GreetField;
    QVariant LastToken; // kind 3: the next running number; otherwise no value
    QString autocontent;
    bool enable = false;
};

// The contact tables the page offers, in table_list_tbl's order.
QStringList response_tables();
// The columns of a listed contact table that a response can name (its own columns, not the
// system ones); empty when the name is not a listed table that exists.
QStringList response_columns(const QString &table);
// The stored row of a contact table, found without regard to case.
std::optional<AutoResponse> load_autoresponse(const QString &mapname);
// Replaces the table's row: every row of that name (without regard to case) goes and the
// new one comes, in one transaction. Values are stored trimmed of spaces.
void save_autoresponse(const AutoResponse &response);

} // namespace intake
