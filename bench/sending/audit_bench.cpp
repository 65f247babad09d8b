// The sent-mail audit at size: Generate report's work (query, list, report rows) over
// 50,000 and 100,000 logged mails of one account beside the sqlite3 tool selecting
// the same rows, then the audit report rendered to PDF. The longest stretch between two
// progress calls of the rendering shows how long the window would go without events.
// Usage: bench_audit [mails...] (default 50000 100000)
#include "core/database.h"
#include "platform/programfolder.h"
#include "platform/report.h"
#include "platform/sqldb.h"
#include "sending/audit.h"
#include "sending/auditreport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

using namespace sending;
namespace sql = platform::sql;

namespace {

void line(const char *what, double seconds, qint64 count, const char *unit)
{
    std::printf("  %-38s %8.3f s  %10.0f %s/s\n", what, seconds, seconds > 0 ? count / seconds : 0.0, unit);
}

void fill(qint64 mails)
{
    const QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                                  "lqx_sentaccount, lqx_sentmailid, lqx_sentformat, matchid) "
                                  "VALUES (?, ?, ?, ?, ?, 'sales@acme.com', '', NULL)"));
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
    for (qint64 i = 0; i < mails; ++i) {
        insert.bindValue(0, QStringLiteral("user%1@example.com").arg(i));
        insert.bindValue(1, QStringLiteral("Offer %1").arg(i % 97));
        insert.bindValue(2, QLocale::c().toString(start.addSecs(i * 600), QStringLiteral("M/d/yyyy h:mm:ss AP")));
        insert.bindValue(3, QStringLiteral("Dear customer,\r\nour offer number %1.\r\n").arg(i));
        insert.bindValue(4, QStringLiteral("Sales"));
        insert.exec();
    }
    tx.commit();
}

void run(qint64 mails)
{
    QTemporaryDir home;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    fill(mails);
    std::printf("%lld logged mails of account Sales, the whole period\n", static_cast<long long>(mails));
    const QSqlDatabase db = core::db_conn();

    AuditCriteria c;
    c.account = QStringLiteral("Sales");
    c.from = QDate(2000, 1, 1);
    c.to = QDate(2030, 12, 31);
    QElapsedTimer t;
    t.start();
    const QVector<SentMail> found = audit_select(db, c);
    const double query = t.nsecsElapsed() / 1e9;
    line("query (read, period, newest first)", query, found.size(), "mails");
    t.restart();
    QTreeWidget list;
    QList<QTreeWidgetItem *> items;
    items.reserve(found.size());
    for (const SentMail &m : found)
        items.append(new QTreeWidgetItem(QStringList{m.to, m.subject, m.sentdate}));
    list.addTopLevelItems(items);
    const double listing = t.nsecsElapsed() / 1e9;
    line("list filled", listing, found.size(), "mails");
    t.restart();
    clear_report_rows(db);
    write_report_rows(db, found, true, audit_summary(db, c, QString(), found.size()));
    const double rows = t.nsecsElapsed() / 1e9;
    line("report rows written", rows, found.size(), "rows");
    line("Generate report in all", query + listing + rows, found.size(), "mails");

    const QString statement = QStringLiteral("SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, lqx_body FROM "
                                             "sentitems_tbl WHERE lqx_sentaccount = 'Sales';");
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    t.restart();
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), core::database_path(), statement});
    tool.waitForFinished(-1);
    line("sqlite3 -csv, same rows", t.nsecsElapsed() / 1e9, found.size(), "rows");

    t.restart();
    auto report = build_audit_report(db);
    const double build = t.nsecsElapsed() / 1e9;
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    t.restart();
    const int pages = platform::write_report_pdf(*report, home.filePath(QStringLiteral("audit.pdf")),
                                                 platform::default_page_layout(), [&](int, int) {
                                                     longest = std::max(longest, gap.nsecsElapsed());
                                                     gap.restart();
                                                     return true;
                                                 });
    line("report read back", build, report->rowCount(), "rows");
    line("report to PDF", t.nsecsElapsed() / 1e9, pages, "pages");
    std::printf("  %-38s %8.3f s\n", "longest stretch between progress calls", longest / 1e9);
    core::close_database();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toLongLong());
    if (sizes.isEmpty())
        sizes = {50000, 100000};
    for (qint64 n : sizes)
        run(n);
    return 0;
}
