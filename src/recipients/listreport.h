#pragma once

#include "platform/report.h"
#include "recipients/currentmailing.h"

#include <QSqlDatabase>
#include <memory>

namespace recipients {

// The mailing-list report from its two scratch tables: the header row of
// mlistprintreport_tbl and every mlistreportbody_tbl row in the order written.
// Throws LqError when the tables cannot be read.
std::shared_ptr<platform::TableReport> build_list_report(const QSqlDatabase &db);

// What the list manager's Print List writes, in one transaction: one body row per
// line (address, message_id) that has a recipient row, then the header row.
struct ReportLine {
    QString mail;
    QString message_id;
};
void write_list_report_tables(const QSqlDatabase &db, const CurrentMailing &mailing, const QVector<ReportLine> &lines);

} // namespace recipients
