/*
 * Moves a mailing-list report through two scratch tables. write_list_report_tables replaces the
 * contents of both inside one transaction. build_list_report later reads the first header row and
 * every body row back into a TableReport for printing.
 */
#include "recipients/listreport.h"

#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlError>

#include <QSqlQuery>

namespace recipients {

namespace sql = platform::sql;

std::shared_ptr<platform::TableReport> build_list_report(const QSqlDatabase &db)
{
    auto report = std::make_shared<platform::TableReport>();
    report->setTitle(QStringLiteral("Mailing list report"));
    QSqlQuery head = sql::exec(db, QStringLiteral("SELECT maillistname, sentaccount, between1, filters_used, "
                                                  "subjectfield, mailfline, mailgen FROM mlistprintreport_tbl "
                                                  "ORDER BY rowid LIMIT 1"));
    const bool hasHead = head.next();
    const QStringList labels = {QStringLiteral("Mailing list:"),   QStringLiteral("Contact table:"),
                                QStringLiteral("Period:"),         QStringLiteral("Filters used:"),
                                QStringLiteral("Subject:"),        QStringLiteral("First line:"),
                                QStringLiteral("Mails generated:")};
    // Labels follow the SELECT's column order, index for index; with no header row every field is
    // shown empty.
    for (int i = 0; i < labels.size(); ++i)
        report->addField(labels.at(i), hasHead ? head.value(i).toString() : QString());
    report->setColumns({{QStringLiteral("Sent to"), 3}, {QStringLiteral("Subject"), 4}, {QStringLiteral("Date"), 2}});
    // The count only sizes the reservation; the rows come from the next query.
    const qint64 n = sql::count(db, QStringLiteral("SELECT count(*) FROM mlistreportbody_tbl"));
    report->reserveRows(n);
    QSqlQuery body =
        sql::exec(db, QStringLiteral("SELECT sentto, subject, sentd FROM mlistreportbody_tbl ORDER BY rowid"));
    while (body.next())
        report->addRow({body.value(0).toString(), body.value(1).toString(), body.value(2).toString()});
    return report;
}

void write_list_report_tables(const QSqlDatabase &db, const CurrentMailing &m, const QVector<ReportLine> &lines)
{
    const MailingTexts &x = m.texts;
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("DELETE FROM mlistreportbody_tbl"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO mlistreportbody_tbl (sentto, subject, sentd) VALUES (?, ?, ?)"));
    // Each line is written at most once, from the first recipient row matching both its address
    // and its message_id; a line with no such row writes nothing.
    for (const ReportLine &line : lines) {
        for (const RecipientRow &r : m.rows) {
            if (r.mail != line.mail || r.message_id != line.message_id)
                continue;
            insert.bindValue(0, core::sql_value(r.mail));
            // Prefix, blank, the row's sub_dyn, blank, suffix: empty parts still leave their
            // separating blanks.
            insert.bindValue(
                1, core::sql_value(x.sub_pre_t + QLatin1Char(' ') + r.sub_dyn + QLatin1Char(' ') + x.sub_suf_t));
            insert.bindValue(2, core::sql_value(r.datecreated));
            // A failed insert throws before tx.commit is reached, so nothing written here is
            // committed.
            if (!insert.exec())
                throw platform::LqError(platform::errnum::Database, insert.lastError().text());
            break;
        }
    }
    sql::exec(db, QStringLiteral("DELETE FROM mlistprintreport_tbl"));
    // mailgen stores the number of lines passed in, counting lines that found no recipient row.
    sql::exec(db,
              QStringLiteral("INSERT INTO mlistprintreport_tbl (sentaccount, between1, filters_used, subjectfield, "
                             "mailfline, mailgen, maillistname) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {core::sql_value(x.mapaccount_t), core::sql_value(x.betweendate_t), core::sql_value(x.filtersused_t),
               core::sql_value(x.sub_pre_t + QLatin1Char(' ') + x.sub_field_t + QLatin1Char(' ') + x.sub_suf_t),
               core::sql_value(x.email_pre_t + QLatin1Char(' ') + x.email_field_t + QLatin1Char(' ') + x.email_suf_t),
               qint64(lines.size()), core::sql_value(x.mname_t)});
    tx.commit();
}

} // namespace recipients
