/*
 * Checks and saves a finished map draft. check_save runs the map-name tests and then each field's
 * name tests. write_map then, in one transaction, adds the table_list_tbl header row and clones
 * model_tbl under the map name. For each field it also adds a format_tbl row, any fixed codes and
 * a text column. save_map looks up the account's mail table before anything is written, calls
 * write_map, records the result in the draft and passes the new map to the intake parser.
 */
#include "mapping/mapsave.h"

#include "core/checks.h"
#include "core/database.h"
#include "intake/parsingengine.h"
#include "mapping/mapdraft.h"
#include "mapping/mapstore.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSet>
#include <QSqlQuery>

namespace mapping {

using namespace platform;

QString invalid_map_name_text()
{
    return QStringLiteral("Invalid query name. Special characters, keywords not allowed");
}

QString map_exists_text()
{
    return QStringLiteral("This map already exists. Please provide another name. If you want to use the new map "
                          "for this format of \r\n"
                          "mail in the future, you need to delete the old map first from the database Manager. "
                          "To do this, import\r\n"
                          " the existing map's data into the new map before deleting, or you will lose all data "
                          "stored in that map. ");
}

QString no_fields_text()
{
    return QStringLiteral("No fields added yet.");
}

QString field_name_missing_text()
{
    return QStringLiteral("Please enter a field name and then click Add this field");
}

QString field_name_reserved_text()
{
    return QStringLiteral("This name has been reserved for the database. Kindly use another name.");
}

QString field_name_invalid_text()
{
    return QStringLiteral("Please define field names without the following characters -, +, %, !, (, ),*,/");
}

QString field_name_taken_text()
{
    return QStringLiteral("You have already added a field by this name");
}

namespace {

// A map-name refusal shown with the critical icon, used for every invalid-name case.
Refusal invalidName()
{
    return {invalid_map_name_text(), core::MsgIcon::Critical};
}

// Any schema object (table, index, view, trigger) by that name, without regard to case:
// a new table cannot take the name of any of them.
bool nameInSchema(const QSqlDatabase &db, const QString &name)
{
    // Both sides are lowered, so "Foo" collides with an existing index or view named "foo".
    return sql::count(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE lower(name) = lower(?)"), {name}) >
           0;
}

// A text value as stored: trimmed of spaces, and empty text rather than no value
// (the parser reads a missing ignore text as a broken field).
QString storedText(const QString &value)
{
    const QString v = core::sql_value(value);
    return v.isNull() ? QStringLiteral("") : v;
}

[[noreturn]] void noCurrentRecord()
{
    // account_mail_table raises this same error both for an account id that is not a number and
    // for an account that has no row or has a blank table name.
    throw LqError(3021, QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. "
                                       "Requested operation requires a current record."));
}

} // namespace

Refusal check_map_name(const QSqlDatabase &db, const QString &typedName)
{
    QString name = typedName;
    // The "sqlite_" prefix is reserved by SQLite for its own objects, so such a name is refused
    // before any lookup.
    if (!core::valid_name(name) || core::is_reserved_word(name) ||
        name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return invalidName();
    // Registered names are trimmed and compared without case. This test runs before the schema
    // test, so an existing map's own table yields the three-line message and not the invalid-name
    // one.
    for (const QString &existing : map_names(db))
        if (existing.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return {map_exists_text(), core::MsgIcon::None};
    if (nameInSchema(db, name))
        return invalidName();
    return {};
}

QString field_name_refusal(const QSqlDatabase &db, const QString &typedName)
{
    // The empty test runs before trimming, so a name of spaces only passes here and is judged by
    // the later tests once trimmed.
    if (typedName.isEmpty())
        return field_name_missing_text();
    QString name = core::trim_spaces(typedName);
    if (core::is_reserved_word(name))
        return field_name_reserved_text();
    // The field becomes a column of a model_tbl copy, so it may not repeat one of model_tbl's own
    // columns, whatever its case.
    for (const QString &column : template_columns(db))
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return field_name_reserved_text();
    if (!core::valid_name(name))
        return field_name_invalid_text();
    return {};
}

Refusal check_save(const QSqlDatabase &db, const MapDraft &draft, const QString &typedName)
{
    if (Refusal r = check_map_name(db, typedName); r.refused())
        return r;
    if (draft.fields().isEmpty())
        return {no_fields_text(), core::MsgIcon::None};
    // Duplicates are keyed by the trimmed, lower-case name, so " Name" and "name" collide. The
    // fields are walked from the newest one, and the first failure is the one reported.
    QSet<QString> seen;
    for (const MapField &field : draft.fields()) {
        if (const QString why = field_name_refusal(db, field.fieldname); !why.isEmpty())
            return {why, core::MsgIcon::None};
        const QString key = core::trim_spaces(field.fieldname).toLower();
        if (seen.contains(key))
            return {field_name_taken_text(), core::MsgIcon::None};
        seen.insert(key);
    }
    return {};
}

QString account_mail_table(const QSqlDatabase &db, const QString &accountId)
{
    bool ok = false;
    // Surrounding spaces are allowed, so " 12 " gives 12. Text that is not a number, such as
    // "abc", throws before the query runs.
    const int id = accountId.trimmed().toInt(&ok);
    if (!ok)
        noCurrentRecord();
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT table_name FROM email_tbl WHERE id = ?"), {id});
    if (!q.next() || q.value(0).toString().trimmed().isEmpty())
        noCurrentRecord();
    return q.value(0).toString();
}

int write_map(const QSqlDatabase &db, const MapDraft &draft, const QString &typedName, int accountId)
{
    const QString name = storedText(typedName);
    sql::Transaction transaction(db);

    QSqlQuery header = sql::exec(
        db,
        QStringLiteral("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator, "
                       "subject) VALUES (?, ?, ?, ?, ?, ?)"),
        {name, date_created_today(), accountId, sql::Yes, storedText(draft.map_save_separator),
         storedText(draft.map_mail_subject)});
    // This new header id becomes the table_id of every format_tbl row written below.
    const int tableId = header.lastInsertId().toInt();
    // No map held this name (checked above), so a response kept under it was left by one
    // deleted before: the new map starts with none.
    sql::exec(db, QStringLiteral("DELETE FROM autocontent WHERE Mapname = ?"), {name});

    // The contact table is a copy of model_tbl under the map name. Each field's column is then
    // added to it.
    sql::cloneTable(db, QStringLiteral("model_tbl"), name);

    for (const MapField &field : draft.fieldsInSaveOrder()) {
        bool isNumber = false;
        // The code kind must be a number. Otherwise the throw happens before the commit, so
        // nothing in the transaction is committed.
        const int codeKind = field.referenceCode.trimmed().toInt(&isNumber);
        if (!isNumber)
            throw LqError(13, QStringLiteral("Type mismatch"));
        QSqlQuery row = sql::exec(db,
                                  QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, "
                                                 "table_id, fcodegen) VALUES (?, ?, ?, ?, ?, ?)"),
                                  {storedText(field.fieldname), storedText(field.position),
                                   storedText(field.ignoreCharacter), sql::Yes, tableId, codeKind});
        // The id of the new field row links its fixed code rows in fcodes_tbl.
        const int fieldId = row.lastInsertId().toInt();
        if (codeKind == 1) {
            // The code rows carry the field's name exactly as the field row does.
            for (const MapCode &code : draft.codesOf(field.fieldname, Qt::CaseSensitive))
                sql::exec(db, QStringLiteral("INSERT INTO fcodes_tbl (fieldID, fielddesc, fieldCODE) VALUES (?, ?, ?)"),
                          {fieldId, storedText(code.referenceValue), storedText(code.referenceCode)});
        }
        // The column name is trimmed in the same way check_save keyed its uniqueness test, so no
        // two fields map to the same column.
        sql::addTextColumn(db, name, core::trim_spaces(field.fieldname));
    }
    // This is the only commit. An exception anywhere above leaves the transaction uncommitted.
    transaction.commit();
    return tableId;
}

int save_map(const QSqlDatabase &db, MapDraft &draft, const QString &typedName, const std::function<void()> &step)
{
    // The account is looked up before anything is written: a map for an account that
    // is gone would never be applied.
    const QString accountTable = account_mail_table(db, draft.map_account_id);
    // The id is known to be numeric here, because account_mail_table would have thrown on anything
    // else.
    const int tableId = write_map(db, draft, typedName, draft.map_account_id.trimmed().toInt());
    draft.map_account_table = accountTable;
    // The name is kept as typed, not trimmed, while the stored header uses storedText.
    draft.last_map_name = typedName;
    // The map is applied under the same processed name that write_map stored, and then the regular
    // parse of new mails runs. step is passed to both.
    intake::apply_mail_format(core::sql_value(typedName), accountTable, step);
    intake::process_new_mails(step);
    return tableId;
}

} // namespace mapping
