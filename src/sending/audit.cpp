#include "sending/audit.h"

#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "recipients/mailingtexts.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <algorithm>

namespace sending {

using namespace platform;

QDateTime sent_time(const QString &text)
{
    return parseDateText(text);
}

QString sent_time_key(const QString &text)
{
    const QDateTime t = sent_time(text);
    return t.isValid() ? t.toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
}

bool AuditCriteria::mailingCondition() const
{
    if (subcopyIndex != 0)
        return true;
    return std::any_of(filters.begin(), filters.end(), [](const Filter &f) { return f.index > 0; });
}

QString SentMail::header() const
{
    return QStringLiteral("To:  ") + to + QLatin1Char('\r') + QStringLiteral("Sub:   ") + subject + QLatin1Char('\r') +
           QStringLiteral("Date:  ") + sentdate;
}

namespace {

// The mailing subquery: the account's mailings with the chosen subject field and filters.
QString matchConditions(const AuditCriteria &c, QVariantList &binds)
{
    QString where = QStringLiteral("ac_name = ?");
    binds << core::sql_value(c.account);
    if (c.subcopyIndex != 0) {
        where += QStringLiteral(" AND sub_contains = ?");
        binds << core::sql_value(c.subcopyText);
    }
    for (int i = 0; i < 4; ++i) {
        const AuditCriteria::Filter &f = c.filters[i];
        if (f.index <= 0)
            continue;
        where += QStringLiteral(" AND filter%1 = ? AND fval%1 = ?").arg(i + 1);
        binds << core::sql_value(f.field) << core::sql_value(f.value);
    }
    return where;
}

} // namespace

QVector<SentMail> audit_select(const QSqlDatabase &db, const AuditCriteria &c)
{
    QVariantList binds;
    QString sql = QStringLiteral("SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, lqx_body FROM sentitems_tbl "
                                 "WHERE lqx_sentaccount = ?");
    binds << core::sql_value(c.account);
    if (c.subcopyIndex > 0) {
        sql += QStringLiteral(" AND lqx_sentformat = ?");
        binds << core::sql_value(c.subcopyText);
    }
    if (c.mailingCondition())
        sql +=
            QStringLiteral(" AND matchid IN (SELECT matchid FROM match_tbl WHERE %1)").arg(matchConditions(c, binds));

    // The send time is text in more than one form: the period and the order are
    // decided on the time it reads as, not on the text.
    struct Keyed {
        QDateTime at;
        SentMail mail;
    };
    QVector<Keyed> rows;
    QSqlQuery q = sql::exec(db, sql, binds);
    while (q.next()) {
        const QString stored = q.value(3).toString();
        const QDateTime at = sent_time(stored);
        if (!at.isValid() || at.date() < c.from || at.date() > c.to)
            continue;
        const QString subject = q.value(2).toString();
        if (!c.subjectContains.isEmpty() && !subject.contains(c.subjectContains, Qt::CaseInsensitive))
            continue;
        rows.append({at, {q.value(0).toLongLong(), q.value(1).toString(), subject, stored, q.value(4).toString()}});
    }
    std::sort(rows.begin(), rows.end(), [](const Keyed &a, const Keyed &b) {
        if (a.at != b.at)
            return a.at > b.at;
        return a.mail.sentid > b.mail.sentid;
    });
    QVector<SentMail> out;
    out.reserve(rows.size());
    for (Keyed &k : rows)
        out.append(std::move(k.mail));
    return out;
}

QString build_filter_text(const AuditCriteria &c)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        const AuditCriteria::Filter &f = c.filters[i];
        if (f.index <= 0)
            continue;
        // Filters 3 and 4 go on the second line; filter 3 after filter 1 alone still
        // needs its comma.
        if (i != 2 || (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n"))))
            text += QLatin1Char(',');
        text += QStringLiteral("Filter%1:").arg(i + 1) + f.field + QLatin1Char('=') + f.value;
        if (i == 1)
            text += QStringLiteral("\r\n");
    }
    return text;
}

QString shorten_filter_text(const QString &text)
{
    return text.startsWith(QLatin1Char(',')) ? text.mid(1) : text;
}

QString filters_used_text(const QString &shownText)
{
    return QString(shownText).replace(QStringLiteral("\r\n"), QStringLiteral(","));
}

QString matching_text(const QSqlDatabase &db, const AuditCriteria &c)
{
    QVariantList binds;
    const QString where = matchConditions(c, binds);
    const qint64 n = sql::count(db, QStringLiteral("SELECT count(*) FROM match_tbl WHERE ") + where, binds);
    return n <= 0 ? QStringLiteral("None") : QString::number(n);
}

AuditSummary audit_summary(const QSqlDatabase &db, const AuditCriteria &c, const QString &shownFilterText,
                           qint64 listed)
{
    AuditSummary s;
    s.account = c.account;
    s.between = core::short_date_text(c.from) + QStringLiteral(" and ") + core::short_date_text(c.to);
    s.filters = shownFilterText;
    s.subjectField = c.subcopyText.toUpper() == QLatin1String("SELECT") ? QString() : c.subcopyText;
    s.subjectContains = c.subjectContains;
    s.mailgen = listed;
    s.matching = matching_text(db, c);
    return s;
}

void write_report_rows(const QSqlDatabase &db, const QVector<SentMail> &mails, bool perMail,
                       const AuditSummary &summary)
{
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO printreport_tbl (sentaccount, between1, filtersused, dynsubjectfield, "
                                  "subjectcontains, mailgen, matching, sentto, sentsubject, sentdate, gendate) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString today = toMdy(Clock::today());
    auto put = [&](const QString &to, const QString &subject, const QString &sent) {
        insert.bindValue(0, core::sql_value(summary.account));
        insert.bindValue(1, core::sql_value(summary.between));
        insert.bindValue(2, core::sql_value(filters_used_text(summary.filters)));
        insert.bindValue(3, core::sql_value(summary.subjectField));
        insert.bindValue(4, core::sql_value(summary.subjectContains));
        insert.bindValue(5, summary.mailgen);
        insert.bindValue(6, core::sql_value(summary.matching));
        insert.bindValue(7, core::sql_value(to));
        insert.bindValue(8, core::sql_value(subject));
        insert.bindValue(9, core::sql_value(sent));
        insert.bindValue(10, today);
        if (!insert.exec())
            throw LqError(errnum::Database, insert.lastError().text());
    };
    if (perMail) {
        for (const SentMail &m : mails)
            put(m.to, m.subject, m.sentdate);
    }
    put(QString(), QString(), QString());
    tx.commit();
}

void clear_report_rows(const QSqlDatabase &db)
{
    sql::exec(db, QStringLiteral("DELETE FROM printreport_tbl"));
}

void delete_sent_mails(const QSqlDatabase &db, const QVector<qint64> &sentids)
{
    sql::Transaction tx(db);
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM sentitems_tbl WHERE sentid = ?"));
    for (qint64 id : sentids) {
        del.bindValue(0, id);
        if (!del.exec())
            throw LqError(errnum::Database, del.lastError().text());
    }
    tx.commit();
}

void mark_report_date(const QSqlDatabase &db, const QDate &today)
{
    sql::exec(db, QStringLiteral("UPDATE lastdate SET gendate = ? WHERE id = 3"), {toMdy(today)});
}

QDate audit_default_from(const QSqlDatabase &db, const QString &installedSetting, const QDate &today)
{
    try {
        const QDate last =
            parseDateText(sql::scalar(db, QStringLiteral("SELECT gendate FROM lastdate WHERE id = 3")).toString())
                .date();
        if (last.isValid() && last != QDate(1976, 8, 13))
            return last;
    } catch (const std::exception &) {
        // No row 3 (or no table): the installation date decides.
    }
    return recipients::read_installed_date(installedSetting, today);
}

} // namespace sending
