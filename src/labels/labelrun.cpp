/*
 * Checks and runs one label-generation request: selects the contacts of a registered contact
 * table, composes each contact's eight label lines from the chosen format and stores them in
 * formula_tbl. check_request applies the window's checks in order. compose_labels builds a bound
 * WHERE clause and resolves each format column once into a ColumnRule with its codes; it then
 * writes one formula_tbl row per contact through compose_line. LabelRunState keeps the format
 * name, format row and print marker for the preview and Labels > Print. formula_tbl is emptied and
 * refilled in one transaction, and the generation date is stamped only when labels were composed.
 */
#include "labels/labelrun.h"

#include "core/database.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QHash>
#include <QSqlError>
#include <QSqlRecord>

namespace labels {

namespace sql = platform::sql;
using platform::LqError;

LabelRunState &LabelRunState::instance()
{
    // A function-local static, so the whole program shares one state, created on first use.
    static LabelRunState state;
    return state;
}

std::optional<RunRefusal> check_request(const LabelRunRequest &request)
{
    // The order decides which refusal the user sees first: format, date order, filter values, then
    // the period.
    if (request.formatName.isEmpty())
        return RunRefusal{QStringLiteral("Please select table name"), RunRefusal::Focus::FormatList};
    if (request.from > request.to)
        return RunRefusal{QStringLiteral("Improper from date")};
    for (int k = 0; k < kFilters; ++k) {
        // A chosen filter needs a value that is more than spaces; value carries the 0-based k, so
        // focus goes to that filter's box.
        if (!request.filterColumn[k].isEmpty() && core::trim_spaces(request.filterValue[k]).isEmpty())
            return RunRefusal{QStringLiteral("Please enter value"), RunRefusal::Focus::Value, k};
    }
    // Unless the complete list is chosen, from equal to to is refused.
    if (!request.completeList && request.from == request.to)
        return RunRefusal{QStringLiteral("Please specify the mail-receipt period. If you want to include the complete "
                                         "list,\r\n check the relevant box in the Direct Mailer to include the "
                                         "complete mailing list.")};
    return std::nullopt;
}

QString compose_line(int k, const QStringList &pieces)
{
    const QString separator = k <= 3 ? QStringLiteral(" ") : QStringLiteral(", ");
    QString text;
    for (const QString &piece : pieces)
        text += piece + separator;
    if (k <= 3) {
        text.replace(QLatin1Char(','), QLatin1Char(' '));
    } else {
        // Strips the trailing spaces, then the comma before them; e.g. pieces Rome and IT give
        // Rome, IT, with a trailing comma and space, and then Rome, IT.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        text.chop(1);
        if ((k == 6 || k == 7) && text.trimmed() == QLatin1String(","))
            text.clear();
    }
    return core::trim_spaces(text);
}

namespace {

// How one column of a line turns a contact's value into its piece.
struct ColumnRule {
    int index = -1; // in the contact query's record; -1: the table lacks the column
    // 0 leaves the value as it is, 2 prefixes lqx_, and any other nonzero value replaces
    // descriptions by their codes.
    int codegen = 0;
    QList<QPair<QString, QString>> codes; // description -> code, in table order
};

QString piece(const ColumnRule &rule, const QVariant &value)
{
    // A NULL value becomes a null string, so codegen 2 still yields lqx_.
    QString v = value.isNull() ? QString() : value.toString();
    if (rule.codegen == 2)
        return QStringLiteral("lqx_") + v;
    if (rule.codegen != 0) {
        // Replacements run in table order, each on the previous result, ignoring case; empty
        // descriptions are skipped.
        for (const auto &[description, code] : rule.codes) {
            if (!description.isEmpty())
                v.replace(description, code, Qt::CaseInsensitive);
        }
    }
    return v;
}

// "starts with" typed text: its own % and _ are plain characters.
QString likePrefix(const QString &typed)
{
    QString v = core::trim_spaces(typed);
    // The backslash is doubled first, so the escapes added next are not doubled again; e.g. 50%_a
    // becomes 50\%\_a% for LIKE with ESCAPE backslash.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    v.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return v + QLatin1Char('%');
}

QString text(const QString &value)
{
    // A null string is bound as an empty string, so formula_tbl gets no NULL lines from this code.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

} // namespace

ComposeResult compose_labels(const LabelRunRequest &request)
{
    LabelRunState &state = LabelRunState::instance();
    QSqlDatabase db = core::db_conn();

    // The request's table is resolved to its stored spelling; an unregistered table stops the run
    // before anything changes.
    const QString table = registered_contact_table(request.table);
    if (table.isEmpty())
        throw LqError(platform::errnum::Database,
                      QStringLiteral("'%1' is not a contact table of this database.").arg(request.table.trimmed()));
    core::fill_null_fields(table);

    // The contact query: values bound, names quoted.
    QString where = QStringLiteral(" WHERE 1=1");
    QVariantList binds;
    if (!request.completeList) {
        // Column names are looked up in the table and quoted, so only the dates are bound. The
        // first ten characters of the receipt date are compared with from and to in ISO form,
        // inclusive at both ends.
        const QString status = sql::findColumn(db, table, QStringLiteral("lqx_status"));
        const QString received = sql::findColumn(db, table, QStringLiteral("lqx_recdate"));
        if (status.isEmpty() || received.isEmpty())
            throw LqError(platform::errnum::Database,
                          QStringLiteral("The table '%1' has no status or receipt date.").arg(table));
        where += QStringLiteral(" AND %1 = 'new' AND substr(%2, 1, 10) >= ? AND substr(%2, 1, 10) <= ?")
                     .arg(sql::quoteIdent(status), sql::quoteIdent(received));
        binds << request.from.toString(Qt::ISODate) << request.to.toString(Qt::ISODate);
    }
    for (int k = 0; k < kFilters; ++k) {
        if (request.filterColumn[k].isEmpty())
            continue;
        // A filter column missing from the table stops the run before anything changes.
        const QString column = sql::findColumn(db, table, request.filterColumn[k]);
        if (column.isEmpty())
            throw LqError(platform::errnum::Database,
                          QStringLiteral("The table '%1' has no column '%2'.").arg(table, request.filterColumn[k]));
        where += QStringLiteral(" AND %1 LIKE ? ESCAPE '\\'").arg(sql::quoteIdent(column));
        binds << likePrefix(request.filterValue[k]);
    }

    // The name is recorded even when no format is found; format is then reset so no earlier run's
    // row remains.
    state.label_format_name = request.formatName;
    // Looked up by name alone across every table, because table defaults to null.
    const auto format = find_format(request.formatName);
    if (!format) {
        state.format.reset();
        return {ComposeResult::Outcome::NoFormat, 0};
    }
    state.format = format;
    state.label_print_marker = QStringLiteral("strselectionl");

    // From the DELETE to the date stamp this is one transaction; per the header, a throw before
    // commit leaves formula_tbl unchanged.
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("DELETE FROM formula_tbl"));
    QSqlQuery contacts = sql::exec(db, QStringLiteral("SELECT * FROM %1").arg(sql::quoteIdent(table)) + where, binds);
    const QSqlRecord record = contacts.record();

    // The map and the codes are read once per column, not once per contact.
    const QVariant tableId =
        sql::scalar(db, QStringLiteral("SELECT table_id FROM table_list_tbl WHERE table_name = ?"), {table});
    // Keyed by lower-case name, so a column named on several lines or in another letter case is
    // resolved once.
    QHash<QString, ColumnRule> rules;
    std::array<QList<ColumnRule>, kLines> lineRules;
    for (int k = 0; k < kLines; ++k) {
        // A blank line keeps no rules and composes from no pieces.
        if (format->lines[k].trimmed().isEmpty())
            continue;
        for (const QString &raw : format->lines[k].split(QLatin1Char(','))) {
            const QString name = raw.trimmed();
            const QString key = name.toLower();
            if (!rules.contains(key)) {
                ColumnRule rule;
                // An empty name, e.g. from a,,b, and a column the query lacks both get index -1,
                // and their pieces are skipped.
                rule.index = name.isEmpty() ? -1 : record.indexOf(name);
                // Codes are read only for a registered table id and a found column; the first
                // matching format_tbl row by id gives the codegen.
                if (!tableId.isNull() && rule.index >= 0) {
                    QSqlQuery f = sql::exec(db,
                                            QStringLiteral("SELECT id, fcodegen FROM format_tbl WHERE table_id = ? "
                                                           "AND fcodegen <> 0 AND fname = ? ORDER BY id"),
                                            {tableId, name});
                    if (f.next()) {
                        rule.codegen = f.value(1).toInt();
                        QSqlQuery c = sql::exec(
                            db,
                            QStringLiteral("SELECT fielddesc, fieldCODE FROM fcodes_tbl WHERE fieldID = ? ORDER BY "
                                           "rowid"),
                            {f.value(0)});
                        while (c.next())
                            rule.codes.append({c.value(0).toString(), c.value(1).toString()});
                    }
                }
                rules.insert(key, rule);
            }
            // Copies the rule into this line's list, in the line's column order.
            lineRules[k].append(rules.value(key));
        }
    }

    QSqlQuery insert(db);
    // Prepared once and rebound for each contact. The INSERT names no columns, so its eight values
    // fill formula_tbl's columns in order.
    insert.prepare(QStringLiteral("INSERT INTO formula_tbl VALUES (?,?,?,?,?,?,?,?)"));
    int labels = 0;
    while (contacts.next()) {
        for (int k = 0; k < kLines; ++k) {
            QStringList pieces;
            for (const ColumnRule &rule : lineRules[k]) {
                if (rule.index >= 0)
                    pieces << piece(rule, contacts.value(rule.index));
            }
            // bindValue takes the 0-based k, while compose_line takes k + 1, from 1 to 8.
            insert.bindValue(k, text(compose_line(k + 1, pieces)));
        }
        if (!insert.exec())
            throw LqError(platform::errnum::Database, insert.lastError().text());
        ++labels;
    }
    // A query error while stepping ends the loop like the last row, so it is checked here, before
    // commit.
    if (contacts.lastError().isValid())
        throw LqError(platform::errnum::Database, contacts.lastError().text());
    // With no contacts, the emptied formula_tbl is still committed and the date is not stamped.
    if (labels == 0) {
        tx.commit();
        return {ComposeResult::Outcome::NoRecords, 0};
    }
    sql::exec(db, QStringLiteral("UPDATE lastdate SET gendate = ? WHERE id = 1"),
              {platform::toMdy(platform::Clock::today())});
    tx.commit();
    return {ComposeResult::Outcome::Composed, labels};
}

} // namespace labels
