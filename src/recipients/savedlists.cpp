/*
 * Stores and restores named mailing lists. Each mail_list_tbl row holds a list's texts, and each
 * recipient is a mlist_details_tbl row whose mtbl_id is that list's id. save_mailing writes both
 * kinds of row in one transaction, and load_saved_list brings a list's texts and unblocked rows
 * back into the CurrentMailing. list_unchanged and apply_reuse let a loaded list be sent again
 * with new prefixes and suffixes instead of being regenerated. Lookups, address edits and
 * deletions all go through the same id link.
 */
#include "recipients/savedlists.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace recipients {

namespace sql = platform::sql;

namespace {

SavedList read_list(const QSqlQuery &q)
{
    // Values are read by column name, so the column order of SELECT * does not matter; a missing
    // column reads as empty text.
    const QSqlRecord r = q.record();
    auto v = [&](const char *name) { return r.value(QString::fromLatin1(name)).toString(); };
    SavedList l;
    l.id = r.value(QStringLiteral("id")).toLongLong();
    l.mname = v("mname");
    l.mlistdate = v("mlistdate");
    l.mapaccount = v("mapaccount");
    l.betweendate = v("betweendate");
    l.filtersused = v("filtersused");
    l.sub_pre = v("sub_pre");
    l.sub_field = v("sub_field");
    l.sub_suf = v("sub_suf");
    l.email_pre = v("email_pre");
    l.email_field = v("email_field");
    l.email_suf = v("email_suf");
    return l;
}

QVector<SavedListName> names(QSqlQuery q)
{
    QVector<SavedListName> out;
    // Expects the id in column 0 and the name in column 1.
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString()});
    return out;
}

} // namespace

QVector<SavedListName> saved_list_names(const QSqlDatabase &db)
{
    return names(sql::exec(db, QStringLiteral("SELECT id, mname FROM mail_list_tbl ORDER BY id")));
}

QVector<SavedListName> saved_list_names_for(const QSqlDatabase &db, const QString &mapaccount)
{
    return names(sql::exec(db, QStringLiteral("SELECT id, mname FROM mail_list_tbl WHERE mapaccount = ? ORDER BY id"),
                           {core::sql_value(mapaccount)}));
}

std::optional<SavedList> saved_list_by_id(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT * FROM mail_list_tbl WHERE id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    return read_list(q);
}

std::optional<SavedList> saved_list_by_name(const QSqlDatabase &db, const QString &name)
{
    // The stored name is trimmed but the given one is not, and no case folding is applied; of
    // several equal names the lowest id is returned.
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT * FROM mail_list_tbl WHERE trim(mname) = ? ORDER BY id"),
                            {core::sql_value(name)});
    if (!q.next())
        return std::nullopt;
    return read_list(q);
}

QStringList saved_list_addresses(const QSqlDatabase &db, qint64 id)
{
    QStringList out;
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT mail FROM mlist_details_tbl WHERE mtbl_id = ? ORDER BY rowid"), {id});
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

bool saved_list_exists(const QSqlDatabase &db, const QString &name)
{
    // Unlike saved_list_by_name, this ignores case on both sides, so a name that differs only in
    // case counts as existing.
    return sql::count(db, QStringLiteral("SELECT count(*) FROM mail_list_tbl WHERE lower(trim(mname)) = lower(?)"),
                      {core::sql_value(name)}) > 0;
}

qint64 save_mailing(const QSqlDatabase &db, const CurrentMailing &m, const QString &name, const QDate &today)
{
    const MailingTexts &x = m.texts;
    sql::Transaction tx(db);
    QSqlQuery list = sql::exec(
        db,
        QStringLiteral("INSERT INTO mail_list_tbl (mname, mlistdate, mapaccount, betweendate, filtersused, sub_pre, "
                       "sub_field, sub_suf, email_pre, email_field, email_suf) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
        {core::sql_value(name), date_text(today), core::sql_value(x.mapaccount_t), core::sql_value(x.betweendate_t),
         core::sql_value(x.filtersused_t), core::sql_value(x.sub_pre_t), core::sql_value(x.sub_field_t),
         core::sql_value(x.sub_suf_t), core::sql_value(x.email_pre_t), core::sql_value(x.email_field_t),
         core::sql_value(x.email_suf_t)});
    // This id links every detail row written below through mtbl_id.
    const qint64 id = list.lastInsertId().toLongLong();
    QSqlQuery row(db);
    row.prepare(QStringLiteral("INSERT INTO mlist_details_tbl (datecreated, mail, sub_dyn, line_dyn, query, "
                               "message_id, mtbl_id) VALUES (?,?,?,?,?,?,?)"));
    // Rows are written in the mailing's row order; the row's own id field is not stored.
    for (const RecipientRow &r : m.rows) {
        const QVariantList values = {core::sql_value(r.datecreated),
                                     core::sql_value(r.mail),
                                     core::sql_value(r.sub_dyn),
                                     core::sql_value(r.line_dyn),
                                     core::sql_value(r.query),
                                     core::sql_value(r.message_id),
                                     id};
        for (int i = 0; i < values.size(); ++i)
            row.bindValue(i, values.at(i));
        // A failing row throws before commit, so the list row is not committed either.
        if (!row.exec())
            throw platform::LqError(platform::errnum::Database, row.lastError().text(), {}, {});
    }
    tx.commit();
    return id;
}

void amend_address(const QSqlDatabase &db, qint64 listId, const QString &oldAddress, const QString &newAddress)
{
    // Every row of this list holding exactly the old text changes; other lists keep theirs.
    sql::exec(db, QStringLiteral("UPDATE mlist_details_tbl SET mail = ? WHERE mail = ? AND mtbl_id = ?"),
              {core::sql_value(newAddress), core::sql_value(oldAddress), listId});
}

void delete_address(const QSqlDatabase &db, qint64 listId, const QString &address)
{
    // All rows of this list with exactly that address are removed.
    sql::exec(db, QStringLiteral("DELETE FROM mlist_details_tbl WHERE mail = ? AND mtbl_id = ?"),
              {core::sql_value(address), listId});
}

void delete_list(const QSqlDatabase &db, qint64 listId)
{
    sql::Transaction tx(db);
    // Detail rows go before their list row, both inside one transaction.
    sql::exec(db, QStringLiteral("DELETE FROM mlist_details_tbl WHERE mtbl_id = ?"), {listId});
    sql::exec(db, QStringLiteral("DELETE FROM mail_list_tbl WHERE id = ?"), {listId});
    tx.commit();
}

void load_saved_list(CurrentMailing &m, const QSqlDatabase &db, const SavedList &l)
{
    MailingTexts &x = m.texts;
    x.id_t = QString::number(l.id);
    x.mname_t = l.mname;
    x.mlistdate_t = l.mlistdate;
    x.mapaccount_t = l.mapaccount;
    x.betweendate_t = l.betweendate;
    x.filtersused_t = l.filtersused;
    x.sub_pre_t = l.sub_pre;
    x.sub_field_t = l.sub_field;
    x.sub_suf_t = l.sub_suf;
    x.email_pre_t = l.email_pre;
    x.email_field_t = l.email_field;
    x.email_suf_t = l.email_suf;

    // Addresses blocked since the list was saved are left out on load but remain stored in the
    // list.
    const core::BlockedAddresses blocked(db);
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT datecreated, mail, sub_dyn, line_dyn, query, message_id, mtbl_id "
                                           "FROM mlist_details_tbl d WHERE mtbl_id = ? ORDER BY d.rowid"),
                            {l.id});
    QVector<RecipientRow> read;
    while (q.next()) {
        if (blocked.contains(q.value(1).toString()))
            continue;
        RecipientRow r;
        // Loaded rows carry the list id in id, where rows from apply_new_list carry "0".
        r.id = QString::number(l.id);
        r.datecreated = q.value(0).toString();
        r.mail = q.value(1).toString();
        r.sub_dyn = q.value(2).toString();
        r.line_dyn = q.value(3).toString();
        r.query = q.value(4).toString();
        r.message_id = q.value(5).toString();
        r.mtbl_id = q.value(6).toString();
        read.append(r);
    }
    m.setRowsInsertedAtTop(read);
}

// Generator texts compare without case. The period must be complete on both sides or have equal
// dates on both. Filters are compared as rebuilt text, so only the same filters in the same slots
// match.
bool list_unchanged(const MailingTexts &x, const GeneratorFields &f, bool completeList, const QDate &from,
                    const QDate &to, const FilterSlots &filters)
{
    auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    if (!same(x.sub_pre_t, f.sub_pre) || !same(x.sub_suf_t, f.sub_suf) || !same(x.sub_field_t, f.sub_field) ||
        !same(x.email_pre_t, f.email_pre) || !same(x.email_suf_t, f.email_suf) || !same(x.email_field_t, f.email_field))
        return false;
    const Period saved = read_period_text(x.betweendate_t);
    if (completeList) {
        if (!saved.complete)
            return false;
    } else if (saved.complete || !saved.valid || saved.from != from || saved.to != to) {
        return false;
    }
    return same(build_filters_text(filters), x.filtersused_t);
}

// Prefixes and suffixes come from the screen, while the fields, period and filters stay those of
// the loaded list. The value arrays are rebuilt from each row's stored sub_dyn and line_dyn, with
// one entry more than there are rows.
void apply_reuse(CurrentMailing &m, const GeneratorFields &f)
{
    MailingTexts &x = m.texts;
    x.sub_pre_t = f.sub_pre;
    x.sub_suf_t = f.sub_suf;
    x.email_pre_t = f.email_pre;
    x.email_suf_t = f.email_suf;
    m.mail_list_mode = QStringLiteral("FILTEROROPEN");

    const Period p = read_period_text(x.betweendate_t);
    const QString from = p.valid && !p.complete ? date_text(p.from) : QString();
    const QString to = p.valid && !p.complete ? date_text(p.to) : QString();
    const FilterSlots slots = parse_filters_text(x.filtersused_t);
    // Same eleven-entry layout as apply_new_list; an unreadable or complete period gives empty
    // dates.
    m.match_values = {from, to, x.sub_field_t};
    for (const FilterSlot &s : slots)
        m.match_values.append(s.column);
    for (const FilterSlot &s : slots)
        m.match_values.append(s.value);

    m.subject_prefix = x.sub_pre_t;
    m.subject_suffix = x.sub_suf_t;
    m.first_line_prefix = x.email_pre_t;
    m.first_line_suffix = x.email_suf_t;

    const qsizetype n = m.rows.size();
    m.subject_values = QVector<ValueEntry>(n + 1);
    m.first_line_values = QVector<ValueEntry>(n + 1);
    for (qsizetype k = 0; k < n; ++k) {
        const RecipientRow &r = m.rows.at(k);
        m.subject_values[k] = {r.sub_dyn, r.message_id};
        m.first_line_values[k] = {r.line_dyn, r.message_id};
    }
    m.subject_generator_on = true;
    m.first_line_generator_on = true;
}

} // namespace recipients
