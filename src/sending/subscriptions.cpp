#include "sending/subscriptions.h"

#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSet>
#include <QSqlQuery>

namespace sending {

using namespace platform;

const QStringList &unsub_font_names()
{
    static const QStringList names = {
        QStringLiteral("Arial"),           QStringLiteral("Courier"),   QStringLiteral("Courier New"),
        QStringLiteral("Georgia"),         QStringLiteral("Helvetica"), QStringLiteral("Mono"),
        QStringLiteral("Sans-serif"),      QStringLiteral("Serif"),     QStringLiteral("Times"),
        QStringLiteral("Times New Roman"), QStringLiteral("Verdana")};
    return names;
}

const QStringList &unsub_font_sizes()
{
    static const QStringList sizes = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                      QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                      QStringLiteral("7")};
    return sizes;
}

const QStringList &numbering_format_texts()
{
    static const QStringList texts = {QStringLiteral("10X"), QStringLiteral("00X"), QStringLiteral("0X01"),
                                      QStringLiteral("000X01")};
    return texts;
}

QStringList blocked_addresses(const QSqlDatabase &db)
{
    QStringList out;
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
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT unsubmsg FROM unsub_msg WHERE msg_name = ?"), {core::sql_value(name)});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

QStringList subscribed_addresses(const QSqlDatabase &db, const QStringList &blocked)
{
    QStringList tables;
    QSqlQuery t = sql::exec(db, QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY table_id"));
    while (t.next())
        tables << t.value(0).toString();

    QSet<QString> seen;
    for (const QString &b : blocked)
        seen.insert(b.toLower());
    QStringList out;
    for (const QString &table : tables) {
        if (!sql::tableExists(db, table))
            throw LqError(errnum::Database, QStringLiteral("The contact table \"%1\" does not exist.").arg(table),
                          QStringLiteral("unsub_frm"), QStringLiteral("form_load"));
        QString column = sql::findColumn(db, table, QStringLiteral("email"));
        if (column.isEmpty())
            column = QStringLiteral("lqx_email");
        QSqlQuery q = sql::exec(
            db,
            QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(sql::quoteIdent(column), sql::quoteIdent(table)));
        while (q.next()) {
            if (q.value(0).isNull())
                continue;
            const QString value = q.value(0).toString();
            if (value.isEmpty() || seen.contains(value.toLower()))
                continue;
            seen.insert(value.toLower());
            out << value;
        }
    }
    return out;
}

QString unsub_preview(const QString &templ, const QString &keyword, const QString &formatText)
{
    QString text = templ;
    text.replace(QStringLiteral("keyword"), keyword, Qt::CaseInsensitive);
    text.replace(QStringLiteral("Entry no"), formatText, Qt::CaseInsensitive);
    return text;
}

void save_subscriptions(const QSqlDatabase &db, const SubscriptionSave &s, const QDate &today)
{
    ensure_sending_schema(db);
    auto lowered = [](const QStringList &list) {
        QSet<QString> set;
        for (const QString &a : list)
            set.insert(core::sql_value(a).toLower());
        return set;
    };
    const QSet<QString> atOpen = lowered(s.blockedAtOpen);
    const QSet<QString> now = lowered(s.blockedNow);

    sql::Transaction tx(db);
    for (const QString &address : s.blockedAtOpen) {
        if (!now.contains(core::sql_value(address).toLower()))
            sql::exec(db, QStringLiteral("DELETE FROM unsubscribe_tbl WHERE lower(trim(email)) = lower(?)"),
                      {core::sql_value(address)});
    }
    for (const QString &address : s.blockedNow) {
        const QString value = core::sql_value(address);
        if (atOpen.contains(value.toLower()))
            continue;
        if (sql::count(db, QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE lower(trim(email)) = lower(?)"),
                       {value}) == 0)
            sql::exec(db, QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"), {value});
    }

    const std::optional<UnsubDetail> stored = read_unsub_detail(db);
    UnsubDetail d;
    d.unsub_text = s.chosenTemplate ? *s.chosenTemplate : (stored ? stored->unsub_text : QString());
    d.unsub_keyword = s.keyword;
    d.unsub_fontname = QStringLiteral("Arial");
    for (const QString &name : unsub_font_names()) {
        if (name.compare(s.fontName.trimmed(), Qt::CaseInsensitive) == 0)
            d.unsub_fontname = name;
    }
    d.unsub_fontsize = unsub_font_sizes().contains(s.fontSize.trimmed()) ? s.fontSize.trimmed() : QStringLiteral("1");
    d.enable_unsub = s.enable;
    d.noformat = s.noformat;
    d.msgname = s.msgname;
    d.lasttoken = std::max(s.carriedCounter, stored ? stored->lasttoken : qint64(0));
    write_unsub_detail(db, d);
    tx.commit();

    if (s.enable)
        core::note_unsubscribe_start(today);
}

std::optional<ConfirmMail> read_confirm_mail(const QSqlDatabase &db)
{
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT mailsubject, mailcontent, addquery, signature "
                                               "FROM unsubconfirm_tbl"));
    if (!q.next())
        return std::nullopt;
    ConfirmMail m;
    m.subject = q.value(0).toString();
    m.content = q.value(1).toString();
    m.addquery = q.value(2).toDouble() != 0;
    m.signature = q.value(3).toString();
    return m;
}

void write_confirm_mail(const QSqlDatabase &db, const ConfirmMail &m)
{
    const QVariantList values = {core::sql_value(m.subject), core::sql_value(m.content),
                                 m.addquery ? QStringLiteral("1") : QStringLiteral("0"), core::sql_value(m.signature)};
    sql::Transaction tx(db);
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
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT signtitle FROM sign ORDER BY rowid"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace sending
