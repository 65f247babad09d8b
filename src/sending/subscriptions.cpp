/*
 * Reads and writes the unsubscribe data: the blocked list in unsubscribe_tbl, the message
 * templates in unsub_msg, the contact addresses of the tables listed in table_list_tbl, the
 * request rows in lq_unsub_request, the stored unsubscribe detail, the confirmation mail and the
 * signature titles. Addresses are compared by core::address_key throughout, so two spellings with
 * the same key count as one address. save_subscriptions needs the list as it was loaded and as it
 * is at Save, plus the request mark from unsub_request_mark taken when the user looked. It applies
 * only the difference between them, in one transaction.
 */
#include "sending/subscriptions.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSet>
#include <QSqlQuery>

namespace sending {

using namespace platform;

// A function-local static, built once on first call and returned by reference. save_subscriptions
// matches a typed name against these spellings, ignoring case, and falls back to Arial.
const QStringList &unsub_font_names()
{
    static const QStringList names = {
        QStringLiteral("Arial"),           QStringLiteral("Courier"),   QStringLiteral("Courier New"),
        QStringLiteral("Georgia"),         QStringLiteral("Helvetica"), QStringLiteral("Mono"),
        QStringLiteral("Sans-serif"),      QStringLiteral("Serif"),     QStringLiteral("Times"),
        QStringLiteral("Times New Roman"), QStringLiteral("Verdana")};
    return names;
}

// A size is kept only on an exact match after trimming. For example " 3 " saves as "3", while "8"
// saves as "1".
const QStringList &unsub_font_sizes()
{
    static const QStringList sizes = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                      QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                      QStringLiteral("7")};
    return sizes;
}

// The header ties each entry's position to the noformat value, so reordering this list changes
// what stored values refer to.
const QStringList &numbering_format_texts()
{
    static const QStringList texts = {QStringLiteral("10X"), QStringLiteral("00X"), QStringLiteral("0X01"),
                                      QStringLiteral("000X01")};
    return texts;
}

QStringList blocked_addresses(const QSqlDatabase &db)
{
    QStringList out;
    // ORDER BY rowid gives insertion order; rows are returned as stored, with no merging of
    // spellings.
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT email FROM unsubscribe_tbl ORDER BY rowid"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList message_types(const QSqlDatabase &db)
{
    QStringList out;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT msg_name FROM unsub_msg ORDER BY rowid"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

std::optional<QString> message_template(const QSqlDatabase &db, const QString &name)
{
    // If several rows share the name, only the first row returned is used; no row gives
    // std::nullopt.
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT unsubmsg FROM unsub_msg WHERE msg_name = ?"), {core::sql_value(name)});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// Tables are taken in table_id order, and `seen` starts with the blocked keys. Blocked addresses
// and repeats across tables are therefore dropped, and the first spelling met is kept.
QStringList subscribed_addresses(const QSqlDatabase &db, const QStringList &blocked)
{
    QStringList tables;
    QSqlQuery t = sql::exec(db, QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY table_id"));
    while (t.next())
        tables << t.value(0).toString();

    QSet<QString> seen;
    for (const QString &b : blocked)
        seen.insert(core::address_key(b));
    QStringList out;
    for (const QString &table : tables) {
        // A listed table that is absent aborts the whole list instead of being skipped.
        if (!sql::tableExists(db, table))
            throw LqError(errnum::Database, QStringLiteral("The contact table \"%1\" does not exist.").arg(table),
                          QStringLiteral("unsub_frm"), QStringLiteral("form_load"));
        QString column = sql::findColumn(db, table, QStringLiteral("email"));
        if (column.isEmpty())
            column = QStringLiteral("lqx_email");
        // Identifiers cannot be bound as parameters, so the column and table names, which come
        // from data, are quoted with quoteIdent.
        QSqlQuery q = sql::exec(
            db,
            QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(sql::quoteIdent(column), sql::quoteIdent(table)));
        while (q.next()) {
            // NULL and empty values are skipped, so they neither appear in the list nor take a
            // key.
            if (q.value(0).isNull())
                continue;
            const QString value = q.value(0).toString();
            if (value.isEmpty() || seen.contains(core::address_key(value)))
                continue;
            seen.insert(core::address_key(value));
            out << value;
        }
    }
    return out;
}

qint64 unsub_request_mark(const QSqlDatabase &db)
{
    if (!sql::tableExists(db, QStringLiteral("lq_unsub_request")))
        return 0;
    // coalesce makes an empty table give 0, the same as an absent one. requested_since then treats
    // every row with rowid > 0 as new.
    return sql::scalar(db, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM lq_unsub_request")).toLongLong();
}

QSet<QString> requested_since(const QSqlDatabase &db, qint64 mark)
{
    QSet<QString> out;
    if (!sql::tableExists(db, QStringLiteral("lq_unsub_request")))
        return out;
    // Only rows whose rowid is above the mark are taken. Keys are returned rather than spellings,
    // so the caller can subtract them from key sets.
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT email FROM lq_unsub_request WHERE rowid > ?"), {mark});
    while (q.next())
        out.insert(core::address_key(q.value(0).toString()));
    return out;
}

QString unsub_preview(const QString &templ, const QString &keyword, const QString &formatText)
{
    QString text = templ;
    // Keyword is replaced first, and every occurrence in any case. A keyword that itself contains
    // "Entry no" is therefore replaced again by the next step. For example, "Send KEYWORD" with
    // keyword "STOP" gives "Send STOP".
    text.replace(QStringLiteral("keyword"), keyword, Qt::CaseInsensitive);
    text.replace(QStringLiteral("Entry no"), formatText, Qt::CaseInsensitive);
    return text;
}

void save_subscriptions(const QSqlDatabase &db, const SubscriptionSave &s, const QDate &today)
{
    // Called before the transaction opens, so the tables it needs exist for the statements below.
    ensure_sending_schema(db);
    auto keys = [](const QStringList &list) {
        QSet<QString> set;
        for (const QString &a : list)
            set.insert(core::address_key(a));
        return set;
    };
    // Example: atOpen {a, b} and now {b, c} give unblocked {a}. Then a's rows are deleted and c is
    // inserted, while b and anything the intake added meanwhile are left alone.
    const QSet<QString> atOpen = keys(s.blockedAtOpen);
    const QSet<QString> now = keys(s.blockedNow);

    // Every statement up to tx.commit() belongs to this one transaction.
    sql::Transaction tx(db);
    // Unblocked: every row of that address goes, however it was written.
    QSet<QString> unblocked = atOpen;
    unblocked.subtract(now);
    // A request that came after the user looked is honoured over an unblock not yet saved.
    if (s.requestsSeen)
        unblocked.subtract(requested_since(db, *s.requestsSeen));
    // Keys of the rows that remain. The insert loop reads it so that no address gets a second row.
    QSet<QString> stillBlocked;
    {
        QVector<qint64> gone;
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT rowid, email FROM unsubscribe_tbl"));
        while (q.next()) {
            const QString key = core::address_key(q.value(1).toString());
            if (unblocked.contains(key))
                gone << q.value(0).toLongLong();
            else
                stillBlocked.insert(key);
        }
        // The reading query is finished before the deletes run, so the table is not changed while
        // it is still being stepped.
        q.finish();
        for (qint64 rowid : gone)
            sql::exec(db, QStringLiteral("DELETE FROM unsubscribe_tbl WHERE rowid = ?"), {rowid});
    }
    // Blocked: the address itself, as the intake blocks it.
    for (const QString &address : s.blockedNow) {
        const QString key = core::address_key(address);
        // Skipped when the user already had it blocked at open, or when a row for it still exists,
        // for instance one the intake added meanwhile.
        if (atOpen.contains(key) || stillBlocked.contains(key))
            continue;
        sql::exec(db, QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"),
                  {core::bare_address(core::sql_value(address))});
        // Recording the key stops a second spelling in blockedNow from adding another row.
        stillBlocked.insert(key);
    }

    // Read inside the transaction, so values the dialog does not set come from the current stored
    // record.
    const std::optional<UnsubDetail> stored = read_unsub_detail(db);
    UnsubDetail d;
    // The paragraph text is the chosen template, else the stored text, else empty when nothing is
    // stored.
    d.unsub_text = s.chosenTemplate ? *s.chosenTemplate : (stored ? stored->unsub_text : QString());
    d.unsub_keyword = s.keyword;
    d.unsub_fontname = QStringLiteral("Arial");
    // Trimmed, case-insensitive match keeps the list's spelling: "  times new roman" saves as
    // "Times New Roman", and an unknown name saves as "Arial".
    for (const QString &name : unsub_font_names()) {
        if (name.compare(s.fontName.trimmed(), Qt::CaseInsensitive) == 0)
            d.unsub_fontname = name;
    }
    d.unsub_fontsize = unsub_font_sizes().contains(s.fontSize.trimmed()) ? s.fontSize.trimmed() : QStringLiteral("1");
    d.enable_unsub = s.enable;
    d.noformat = s.noformat;
    d.msgname = s.msgname;
    // The counter never goes back. For example, carried 300 against stored 412 saves 412.
    d.lasttoken = std::max(s.carriedCounter, stored ? stored->lasttoken : qint64(0));
    write_unsub_detail(db, d);
    tx.commit();

    // Runs after the commit, so only an enable that was saved reaches it.
    if (s.enable)
        core::note_unsubscribe_start(today);
}

std::optional<ConfirmMail> read_confirm_mail(const QSqlDatabase &db)
{
    // Only the first row is read; an empty table gives std::nullopt.
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT mailsubject, mailcontent, addquery, signature "
                                               "FROM unsubconfirm_tbl"));
    if (!q.next())
        return std::nullopt;
    ConfirmMail m;
    m.subject = q.value(0).toString();
    m.content = q.value(1).toString();
    // write_confirm_mail stores addquery as "1" or "0"; any value that reads as non-zero counts as
    // true.
    m.addquery = q.value(2).toDouble() != 0;
    m.signature = q.value(3).toString();
    return m;
}

void write_confirm_mail(const QSqlDatabase &db, const ConfirmMail &m)
{
    // One value list serves both statements, in their shared column order.
    const QVariantList values = {core::sql_value(m.subject), core::sql_value(m.content),
                                 m.addquery ? QStringLiteral("1") : QStringLiteral("0"), core::sql_value(m.signature)};
    sql::Transaction tx(db);
    // The count is checked inside the transaction. The UPDATE has no WHERE clause, so it rewrites
    // every row.
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM unsubconfirm_tbl")) == 0)
        sql::exec(db,
                  QStringLiteral("INSERT INTO unsubconfirm_tbl (mailsubject, mailcontent, addquery, signature) "
                                 "VALUES (?, ?, ?, ?)"),
                  values);
    else
        sql::exec(db,
                  QStringLiteral("UPDATE unsubconfirm_tbl SET mailsubject = ?, mailcontent = ?, addquery = ?, "
                                 "signature = ?"),
                  values);
    tx.commit();
}

QStringList signature_titles(const QSqlDatabase &db)
{
    QStringList out;
    // Titles in insertion order, as stored.
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT signtitle FROM sign ORDER BY rowid"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace sending
