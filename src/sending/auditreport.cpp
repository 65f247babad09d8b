/*
 * Builds the printable audit report from printreport_tbl, where summary rows and mail rows share
 * one table and are told apart only by kSummary. The newest row with no recipient, subject or send
 * date fills the eight header fields. Every other row becomes a To / Subject / Sent line, in id
 * order.
 */
#include "sending/auditreport.h"

#include "platform/sqldb.h"

#include <QSqlQuery>

namespace sending {

using namespace platform;

namespace {
// A summary row carries no mail.
const QString kSummary = QStringLiteral("coalesce(sentto, '') = '' AND coalesce(sentsubject, '') = '' AND "
                                        "coalesce(sentdate, '') = ''");
} // namespace

std::shared_ptr<TableReport> build_audit_report(const QSqlDatabase &db)
{
    auto report = std::make_shared<TableReport>();
    report->setTitle(QStringLiteral("Sent Mail Audit Report"));
    QSqlQuery head = sql::exec(db, QStringLiteral("SELECT sentaccount, between1, filtersused, dynsubjectfield, "
                                                  "subjectcontains, mailgen, matching, gendate FROM printreport_tbl "
                                                  "WHERE ") +
                                       kSummary + QStringLiteral(" ORDER BY id DESC LIMIT 1"));
    // With no summary row, every field is still added, each with an empty value.
    const bool hasHead = head.next();
    const QStringList labels = {
        QStringLiteral("E-mails sent from Account:"),
        QStringLiteral("Between:"),
        QStringLiteral("Filters used:"),
        QStringLiteral("Dynamic subject fields:"),
        QStringLiteral("Subject contains words:"),
        QStringLiteral("Mails generated:"),
        QStringLiteral("Matching kinds:"),
        QStringLiteral("Report date:"),
    };
    // Labels pair with the SELECT columns by position, so a change to the order of one list needs
    // the same change to the other.
    for (int i = 0; i < labels.size(); ++i)
        report->addField(labels.at(i), hasHead ? head.value(i).toString() : QString());
    // The send time is read whole: its column is as wide as the longest one.
    report->setColumns({{QStringLiteral("To"), 3}, {QStringLiteral("Subject"), 4}, {QStringLiteral("Sent"), 2, true}});
    // The count uses the same NOT (kSummary) condition as the row query, so it matches the rows
    // added below.
    report->reserveRows(
        sql::count(db, QStringLiteral("SELECT count(*) FROM printreport_tbl WHERE NOT (") + kSummary + ')'));
    QSqlQuery rows =
        sql::exec(db, QStringLiteral("SELECT sentto, sentsubject, sentdate FROM printreport_tbl WHERE NOT (") +
                          kSummary + QStringLiteral(") ORDER BY id"));
    while (rows.next())
        report->addRow({rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString()});
    return report;
}

} // namespace sending
