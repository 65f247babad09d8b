// Recipient selection at size: list generation (logic) alternating with the sqlite3
// tool running the same selection (min and median, the rows compared), then save and
// reopen, the picker's load, the list report to PDF.
// Usage: bench_recipients [runs=N] [contacts...] (default 5 runs; 10000 100000)
#include "common/runfigures.h"
#include "core/database.h"
#include "platform/programfolder.h"
#include "platform/report.h"
#include "platform/sqldb.h"
#include "recipients/addressbook.h"
#include "recipients/currentmailing.h"
#include "recipients/listgen.h"
#include "recipients/listreport.h"
#include "recipients/savedlists.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace recipients;
namespace sql = platform::sql;

namespace {

void line(const char *what, double seconds, qint64 count, const char *unit)
{
    std::printf("  %-34s %8.3f s  %10.0f %s/s\n", what, seconds, seconds > 0 ? count / seconds : 0.0, unit);
}

void figures(const char *what, const RunFigures &f, qint64 count)
{
    std::printf("  %-34s min %8.3f s  median %8.3f s  %10.0f rows/s at the median\n", what, f.min(), f.median(),
                f.median() > 0 ? count / f.median() : 0.0);
}

void fill(qint64 contacts)
{
    const QSqlDatabase db = core::db_conn();
    sql::cloneTable(db, QStringLiteral("model_tbl"), QStringLiteral("Leads"));
    sql::addTextColumn(db, QStringLiteral("Leads"), QStringLiteral("City"));
    sql::addTextColumn(db, QStringLiteral("Leads"), QStringLiteral("Product"));
    sql::exec(db, QStringLiteral("INSERT INTO table_list_tbl (table_name, query_id) VALUES ('Leads', 0)"));
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Leads (lqx_RecDate, lqx_email, City, Product) VALUES (?, ?, ?, ?)"));
    const QStringList cities = {"London", "Paris", "Oslo", "Rome", "Madrid"};
    const QDate start(2023, 1, 1);
    for (qint64 i = 0; i < contacts; ++i) {
        insert.bindValue(0, start.addDays(i % 730).toString(Qt::ISODate) + QStringLiteral(" 10:00:00"));
        insert.bindValue(1, QStringLiteral("user%1@example.com").arg(i));
        insert.bindValue(2, cities.at(i % 5));
        insert.bindValue(3, QStringLiteral("P%1").arg(i % 97));
        insert.exec();
    }
    QSqlQuery unsub(db);
    unsub.prepare(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"));
    for (qint64 i = 0; i < 10000; ++i) {
        unsub.bindValue(0, i % 2 ? QStringLiteral("USER%1@Example.com").arg(i * 7)
                                 : QStringLiteral("user%1@example.com ").arg(i * 7));
        unsub.exec();
    }
    sql::exec(db, QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (NULL)"));
    tx.commit();
}

void run(qint64 contacts, int runs)
{
    QTemporaryDir home;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    fill(contacts);
    std::printf("%lld contacts, 10,000 unsubscribed, City starts with \"Lon\", six months; load average: %s\n",
                static_cast<long long>(contacts), loadAverage().constData());
    const QSqlDatabase db = core::db_conn();

    GenerateRequest r;
    r.table = QStringLiteral("Leads");
    r.from = QDate(2023, 3, 1);
    r.to = QDate(2023, 8, 31);
    r.filters[0] = {QStringLiteral("City"), QStringLiteral("Lon")};
    r.sub_pre = QStringLiteral("Offer");
    r.sub_field = QStringLiteral("Product");
    // The same selection by the command-line tool.
    const QString statement = QStringLiteral(
        "SELECT t.message_id, t.lqx_recdate, t.lqx_email, t.Product FROM Leads t WHERE t.City LIKE 'Lon%' "
        "ESCAPE '\\' AND date(t.lqx_recdate) >= '2023-03-01' AND date(t.lqx_recdate) <= '2023-08-31' AND "
        "t.lqx_email IS NOT NULL AND t.lqx_email <> '' AND NOT EXISTS (SELECT 1 FROM unsubscribe_tbl u WHERE "
        "lower(trim(u.email)) = lower(trim(t.lqx_email))) ORDER BY t.message_id;");
    const QString toolOutput = home.filePath(QStringLiteral("tool.txt"));

    // Alternating, each in the other's place every second run.
    RunFigures ours, tool;
    SelectOutcome out;
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer t;
            if ((run + k) % 2 == 0) {
                current_mailing() = CurrentMailing();
                t.start();
                out = select_recipients(db, r);
                apply_new_list(current_mailing(), r, out.selection, QString());
                ours.add(t.nsecsElapsed() / 1e9);
            } else {
                QProcess process;
                process.setStandardOutputFile(toolOutput);
                t.start();
                process.start(QStringLiteral("sqlite3"), {core::database_path(), statement});
                process.waitForFinished(-1);
                tool.add(t.nsecsElapsed() / 1e9);
            }
        }
    }
    const qint64 n = out.selection.records.size();
    std::printf("  recipients selected: %lld; %d alternating runs\n", static_cast<long long>(n), runs);
    figures("generation (logic, list made)", ours, n);
    figures("sqlite3 tool, same selection", tool, n);
    std::printf("  generation / sqlite3: %.2fx at the median, %.2fx at the min\n", ours.median() / tool.median(),
                ours.min() / tool.min());
    // The tool's rows are the rows selected, in the same order.
    QStringList expected;
    for (const SelectedRecord &rec : out.selection.records)
        expected.append(
            QStringList{rec.message_id, rec.recdate, rec.mail, rec.subjectValue.toString()}.join(QLatin1Char('|')));
    QFile listed(toolOutput);
    listed.open(QIODevice::ReadOnly);
    const QStringList got = QString::fromUtf8(listed.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::printf("  the tool's rows are the rows selected, in the same order: %s\n", got == expected ? "yes" : "NO");
    QProcess plan;
    plan.start(QStringLiteral("sqlite3"), {core::database_path(), QStringLiteral("EXPLAIN QUERY PLAN ") + statement});
    plan.waitForFinished(-1);
    const QString planText = QString::fromUtf8(plan.readAllStandardOutput());
    std::printf("  exclusion uses the index: %s\n",
                planText.contains(QStringLiteral("unsubscribe_tbl_email_key")) ? "yes" : "NO");

    const QSqlDatabase db2 = core::db_conn();
    QElapsedTimer t;
    t.start();
    t.restart();
    const qint64 id = save_mailing(db2, current_mailing(), QStringLiteral("Bench list"), QDate(2024, 1, 1));
    line("save", t.nsecsElapsed() / 1e9, n, "rows");
    t.restart();
    CurrentMailing reopened;
    load_saved_list(reopened, db2, *saved_list_by_id(db2, id));
    line("reopen", t.nsecsElapsed() / 1e9, reopened.rows.size(), "rows");

    t.restart();
    const QStringList known = known_addresses(db2);
    line("picker load (all tables)", t.nsecsElapsed() / 1e9, contacts, "rows");
    std::printf("  addresses offered: %lld\n", static_cast<long long>(known.size()));

    QVector<ReportLine> lines;
    for (const RecipientRow &row : current_mailing().rows)
        lines.append({row.mail, row.message_id});
    write_list_report_tables(db2, current_mailing(), lines);
    t.restart();
    auto report = build_list_report(db2);
    const int pages = platform::write_report_pdf(*report, home.filePath(QStringLiteral("report.pdf")));
    line("report to PDF", t.nsecsElapsed() / 1e9, pages, "pages");
    std::printf("  report pages: %d\n", pages);
    core::close_database();
    current_mailing() = CurrentMailing();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A first argument "runs=N" sets the number of alternating runs (default 5).
    int runs = 5;
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("runs="))
            runs = std::max(1, QByteArray(argv[i]).mid(5).toInt());
        else
            sizes.append(QString::fromLocal8Bit(argv[i]).toLongLong());
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    for (qint64 s : sizes)
        run(s, runs);
    return 0;
}
