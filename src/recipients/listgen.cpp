/*
 * Turns the generator screen's request into a mailing. check_request refuses incomplete input.
 * select_recipients resolves the table and columns against the database and reads matching,
 * unblocked contact records in message_id order. apply_new_list, or apply_single_mail when no list
 * is built, then writes the result and the texts a saved list keeps into the CurrentMailing.
 * needs_repair and repair_address let malformed addresses be corrected in the contact table
 * itself, row by row, and record_run_date stamps the day of the run.
 */
#include "recipients/listgen.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace recipients {

namespace sql = platform::sql;

QString account_for_table(const QSqlDatabase &db, const QString &table)
{
    if (table.isEmpty())
        return {};
    // When several table_list_tbl rows share the name, the one with the lowest table_id decides;
    // no registered row, or no matching email_tbl row, gives an empty string below.
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT query FROM email_tbl WHERE id = (SELECT query_id FROM "
                                           "table_list_tbl WHERE table_name = ? ORDER BY table_id LIMIT 1)"),
                            {core::sql_value(table)});
    return q.next() ? q.value(0).toString() : QString();
}

void drop_placeholders(GenerateRequest &r)
{
    // Only the exact placeholder wording counts, in any case; the same words with extra blanks are
    // kept as real text.
    if (r.sub_pre.compare(QStringLiteral("subject prefix"), Qt::CaseInsensitive) == 0)
        r.sub_pre.clear();
    if (r.sub_suf.compare(QStringLiteral("subject suffix"), Qt::CaseInsensitive) == 0)
        r.sub_suf.clear();
}

std::optional<Refusal> check_request(const GenerateRequest &r)
{
    if (r.table.isEmpty())
        return Refusal{QStringLiteral("Please select table name"), Refusal::Focus::Table};
    // Equal dates are taken as no period chosen; with the complete-list box ticked they are not
    // compared here.
    if (!r.completeList && r.from == r.to)
        return Refusal{QStringLiteral("Please specify the mail-receipt period. If you want to include the complete "
                                      "list,\r\n check the relevant box in the Direct Mailer to include the complete "
                                      "mailing list.")};
    // This check ignores completeList, so a reversed period is refused even when the whole list
    // was asked for.
    if (r.from > r.to)
        return Refusal{QStringLiteral("Improper from date")};
    // A chosen column with a blank value is refused, and slot i gets the focus; a value without a
    // column is ignored.
    for (int i = 0; i < 4; ++i) {
        if (!r.filters[i].column.isEmpty() && core::is_blank(r.filters[i].value))
            return Refusal{QStringLiteral("Please enter value"), Refusal::Focus::Value, i};
    }
    return std::nullopt;
}

QString address_column(const QSqlDatabase &db, const QString &table)
{
    const QString email = sql::findColumn(db, table, QStringLiteral("email"));
    if (!email.isEmpty())
        return email;
    const QString lqx = sql::findColumn(db, table, QStringLiteral("lqx_email"));
    // When neither column is found, the literal name lqx_email is returned without checking that
    // the table has it.
    return lqx.isEmpty() ? QStringLiteral("lqx_email") : lqx;
}

namespace {

// A starts-with pattern: the value's own wildcards and the escape character are
// matched literally. Leading blanks go, trailing ones stay.
QString starts_with_pattern(const QString &value)
{
    QString v = value;
    qsizetype lead = 0;
    while (lead < v.size() && v.at(lead) == QLatin1Char(' '))
        ++lead;
    v = v.mid(lead);
    QString out;
    // Example: "  50%_off " loses its two leading blanks and becomes 50\%\_off % with the trailing
    // blank kept before the final wildcard.
    for (const QChar c : v) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('%');
}

Refusal no_column(const QString &column, const QString &table)
{
    return Refusal{QStringLiteral("The field \"%1\" is not a column of %2.").arg(column, table)};
}

} // namespace

SelectOutcome select_recipients(const QSqlDatabase &db, const GenerateRequest &r,
                                const std::function<void(qint64)> &progress)
{
    SelectOutcome out;
    const QString tableText = r.table.trimmed();
    // From here on the stored spelling of the table is used, not the typed text.
    const QString table = sql::findTable(db, tableText);
    if (table.isEmpty()) {
        out.refusal = Refusal{QStringLiteral("The table \"%1\" does not exist.").arg(tableText)};
        return out;
    }
    out.selection.table = table;
    out.selection.addressColumn = address_column(db, table);
    // On a missing column this records the refusal and returns false; each caller then returns at
    // once, so the outcome holds the refusal, the table and address column, and no records.
    auto resolve = [&](const QString &column, QString &stored) {
        stored = sql::findColumn(db, table, column);
        if (stored.isEmpty())
            out.refusal = no_column(column, table);
        return !stored.isEmpty();
    };

    QString subField;
    QString lineField;
    if (!r.sub_field.isEmpty() && !resolve(r.sub_field, subField))
        return out;
    if (!r.email_field.isEmpty() && !resolve(r.email_field, lineField))
        return out;

    const QString t = sql::quoteIdent(table);
    const QString addr = QStringLiteral("t.") + sql::quoteIdent(out.selection.addressColumn);
    // Result columns 0 to 4 are message_id, date, address, subject field and first-line field;
    // NULL keeps the place of an unchosen field so the indexes read below stay fixed. WHERE 1=1
    // lets every later condition start with AND.
    QString statement =
        QStringLiteral("SELECT t.message_id, t.lqx_recdate, %1, %2, %3 FROM %4 t WHERE 1=1")
            .arg(addr, subField.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("t.") + sql::quoteIdent(subField),
                 lineField.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("t.") + sql::quoteIdent(lineField), t);
    QVariantList binds;
    for (const FilterSlot &f : r.filters) {
        if (f.column.isEmpty())
            continue;
        QString column;
        if (!resolve(f.column, column))
            return out;
        // The ESCAPE clause pairs with starts_with_pattern's backslashes, and binds are appended
        // in the same order as their conditions.
        statement += QStringLiteral(" AND t.%1 LIKE ? ESCAPE '\\'").arg(sql::quoteIdent(column));
        binds.append(starts_with_pattern(f.value));
    }
    if (!r.completeList) {
        // Whole days at both ends; a date that cannot be read is outside every period.
        statement += QStringLiteral(" AND date(t.lqx_recdate) >= ? AND date(t.lqx_recdate) <= ?");
        binds.append(r.from.toString(Qt::ISODate));
        binds.append(r.to.toString(Qt::ISODate));
    }
    statement += QStringLiteral(" AND %1 IS NOT NULL AND %1 <> '' ORDER BY t.message_id").arg(addr);
    // Blocked addresses are compared as everywhere else: a contact written "Ann Lee
    // <ann@x.com>" is left out once ann@x.com is blocked.
    const core::BlockedAddresses blocked(db);
    QSqlQuery q = sql::exec(db, statement, binds);
    qint64 n = 0;
    while (q.next()) {
        // n counts every row read, blocked or not: with 4500 rows, progress gets 2000 and 4000 and
        // is not called with the final total.
        if (progress && (++n % 2000) == 0)
            progress(n);
        // Blocked rows are skipped before anything is stored, so the records hold only addresses
        // the block list allows.
        if (blocked.contains(q.value(2).toString()))
            continue;
        SelectedRecord rec;
        rec.message_id = q.value(0).toString();
        rec.recdate = q.value(1).toString();
        rec.mail = q.value(2).toString();
        rec.subjectValue = q.value(3);
        rec.firstLineValue = q.value(4);
        out.selection.records.append(rec);
    }
    return out;
}

void apply_new_list(CurrentMailing &m, const GenerateRequest &r, const Selection &s, const QString &account)
{
    const qsizetype n = s.records.size();
    m.mail_list_mode = QStringLiteral("FILTEROROPEN");
    m.single_mail = false;
    m.mail_account_query = account;
    // Both value arrays get one entry more than there are records; the last entry stays
    // default-built.
    m.subject_values = QVector<ValueEntry>(n + 1);
    m.first_line_values = QVector<ValueEntry>(n + 1);
    // The subject generator depends on the prefix alone: with a prefix but no field, each entry is
    // an empty value with 0; without a prefix the entries stay default and sub_dyn keeps its
    // single blank.
    const bool subjectOn = !r.sub_pre.isEmpty();
    const bool lineOn = !r.email_pre.isEmpty() && !r.email_field.isEmpty();
    QVector<RecipientRow> rows;
    rows.reserve(n);
    for (qsizetype k = 0; k < n; ++k) {
        const SelectedRecord &rec = s.records.at(k);
        RecipientRow row;
        row.id = QStringLiteral("0");
        row.datecreated = rec.recdate;
        row.mail = rec.mail;
        row.sub_dyn = QStringLiteral(" ");
        if (subjectOn) {
            if (!r.sub_field.isEmpty()) {
                m.subject_values[k] = {rec.subjectValue.toString(), rec.message_id};
                row.sub_dyn = rec.subjectValue.toString();
            } else {
                m.subject_values[k] = {QString(), 0};
            }
        }
        // The first line needs both a prefix and a field; otherwise the entry holds an empty value
        // and line_dyn a single blank.
        m.first_line_values[k] = {lineOn ? rec.firstLineValue.toString() : QString(), rec.message_id};
        row.line_dyn = lineOn ? rec.firstLineValue.toString() : QStringLiteral(" ");
        row.query = account;
        row.message_id = rec.message_id;
        row.mtbl_id = QStringLiteral(" ");
        rows.append(row);
    }
    m.setRowsInsertedAtTop(rows);

    m.subject_prefix = r.sub_pre;
    m.subject_suffix = r.sub_suf;
    m.subject_generator_on = true;
    m.subject_field = r.sub_field;
    m.first_line_prefix = r.email_pre;
    m.first_line_suffix = r.email_suf;
    m.first_line_generator_on = true;

    const QString from = r.completeList ? QString() : date_text(r.from);
    const QString to = r.completeList ? QString() : date_text(r.to);
    // The layout is from, to, subject field, then the four filter columns, then the four values:
    // 11 entries, with the dates empty for a complete list.
    m.match_values = {from, to, r.sub_field};
    for (const FilterSlot &f : r.filters)
        m.match_values.append(f.column);
    for (const FilterSlot &f : r.filters)
        m.match_values.append(f.value);

    MailingTexts &x = m.texts;
    // With id_t cleared and the unsaved name, this mailing is tied to no saved list.
    x.mname_t = QStringLiteral("Not yet saved");
    x.id_t.clear();
    x.mapaccount_t = r.table;
    x.betweendate_t = period_text(r.completeList, r.from, r.to);
    x.filtersused_t = build_filters_text(r.filters);
    x.sub_pre_t = r.sub_pre;
    x.sub_suf_t = r.sub_suf;
    x.email_pre_t = r.email_pre;
    x.email_suf_t = r.email_suf;
    x.sub_field_t = r.sub_field;
    x.email_field_t = r.email_field;
}

// Only the account, mode, generator flags and texts change, and rows are left as they are. Without
// the complete list, the period text keeps only the separator. The subject field text is cleared
// while the first-line field text is kept.
void apply_single_mail(CurrentMailing &m, const GenerateRequest &r, const QString &account)
{
    m.mail_account_query = account;
    m.mail_list_mode = QStringLiteral("SINGLE");
    m.subject_generator_on = false;
    m.first_line_generator_on = false;
    m.single_mail = true;
    MailingTexts &x = m.texts;
    x.mname_t = QStringLiteral("Not yet saved");
    x.mapaccount_t = r.table;
    x.betweendate_t = r.completeList ? kCompleteList : QStringLiteral(" and ");
    x.filtersused_t.clear();
    x.sub_pre_t = r.sub_pre;
    x.sub_suf_t = r.sub_suf;
    x.email_pre_t = r.email_pre;
    x.email_suf_t = r.email_suf;
    x.sub_field_t.clear();
    x.email_field_t = r.email_field;
}

bool needs_repair(const QString &address)
{
    const QString a = core::trim_spaces(address);
    // Only presence is tested, not order: "ann@x" needs repair, while "ann.x@y" and "@." do not.
    return !a.contains(QLatin1Char('@')) || !a.contains(QLatin1Char('.'));
}

bool acceptable_repair(const QString &address)
{
    return !needs_repair(address);
}

// Table and column come from the Selection, so they are the stored spellings found by
// select_recipients, quoted as identifiers; the address and message_id are bound.
void repair_address(const QSqlDatabase &db, const Selection &s, const QString &messageId, const QString &newAddress)
{
    // By the record's key: others holding the same malformed text are other people, each
    // asked on a row of their own.
    sql::exec(db,
              QStringLiteral("UPDATE %1 SET %2 = ? WHERE message_id = ?")
                  .arg(sql::quoteIdent(s.table), sql::quoteIdent(s.addressColumn)),
              {core::sql_value(newAddress), messageId});
}

void record_run_date(const QSqlDatabase &db, const QDate &today)
{
    // Only the lastdate row with id 2 changes; when it is absent nothing is updated and no row is
    // added.
    sql::exec(db, QStringLiteral("UPDATE lastdate SET gendate = ? WHERE id = 2"), {date_text(today)});
}

} // namespace recipients
