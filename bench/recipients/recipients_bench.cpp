// Recipient selection at size: list generation (logic) alternating with the SQLite C
// library running the same selection in this process on a connection of its own (min
// and median, the rows compared), then save and reopen, the picker's load, the list
// report to PDF.
// Usage: bench_recipients [runs=N] [contacts...] (default 5 runs; 10000 100000)
#include "common/runfigures.h"
#include "common/sqlitepeer.h"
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
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

using namespace recipients;
namespace sql = platform::sql;

namespace {

// Rate is count / seconds; a zero time prints 0 instead of dividing.
void line(const char *what, double seconds, qint64 count, const char *unit)
{
    std::printf("  %-34s %8.3f s  %10.0f %s/s\n", what, seconds, seconds > 0 ? count / seconds : 0.0, unit);
}

// Reports the fastest and median run, with the rate taken at the median.
void figures(const char *what, const RunFigures &f, qint64 count)
{
    std::printf("  %-34s min %8.3f s  median %8.3f s  %10.0f rows/s at the median\n", what, f.min(), f.median(),
                f.median() > 0 ? count / f.median() : 0.0);
}

void fill(qint64 contacts)
{
    const QSqlDatabase db = core::db_conn();
    // Leads copies model_tbl and gains City and Product; the table_list_tbl row registers it as a
    // table.
    sql::cloneTable(db, QStringLiteral("model_tbl"), QStringLiteral("Leads"));
    sql::addTextColumn(db, QStringLiteral("Leads"), QStringLiteral("City"));
    sql::addTextColumn(db, QStringLiteral("Leads"), QStringLiteral("Product"));
    sql::exec(db, QStringLiteral("INSERT INTO table_list_tbl (table_name, query_id) VALUES ('Leads', 0)"));
    // All inserts, including the unsubscribes, run in one transaction that commits at the end of
    // the function.
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Leads (lqx_RecDate, lqx_email, City, Product) VALUES (?, ?, ?, ?)"));
    const QStringList cities = {"London", "Paris", "Oslo", "Rome", "Madrid"};
    const QDate start(2023, 1, 1);
    for (qint64 i = 0; i < contacts; ++i) {
        // Dates cycle through 730 days from 1 January 2023, e.g. i = 59 gives 2023-03-01 10:00:00,
        // the first day of the requested period.
        insert.bindValue(0, start.addDays(i % 730).toString(Qt::ISODate) + QStringLiteral(" 10:00:00"));
        insert.bindValue(1, QStringLiteral("user%1@example.com").arg(i));
        // One contact in five is London, the only city starting with "Lon".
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
    // A NULL address compares as NULL, so it excludes no one but must not break the exclusion.
    sql::exec(db, QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (NULL)"));
    tx.commit();
}

void run(qint64 contacts, int runs)
{
    QTemporaryDir home;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    // Fill runs after the folder is laid out, on the fresh database under this run's temporary
    // home.
    fill(contacts);
    std::printf("%lld contacts, 10,000 unsubscribed, City starts with \"Lon\", six months; load average: %s\n",
                static_cast<long long>(contacts), loadAverage().constData());
    const QSqlDatabase db = core::db_conn();

    GenerateRequest r;
    r.table = QStringLiteral("Leads");
    r.from = QDate(2023, 3, 1);
    r.to = QDate(2023, 8, 31);
    // Filter slot 0 is the City prefix; the peer binds the same prefix as 'Lon%'.
    r.filters[0] = {QStringLiteral("City"), QStringLiteral("Lon")};
    r.sub_pre = QStringLiteral("Offer");
    r.sub_field = QStringLiteral("Product");
    // The same selection through the SQLite C library on a connection of its own, in
    // this process as the generation is: the statement the generation makes, prepared,
    // bound and stepped, each row's four values copied out.
    const QByteArray statement =
        "SELECT t.message_id, t.lqx_recdate, t.\"lqx_email\", t.\"Product\", NULL FROM \"Leads\" t WHERE 1=1 AND "
        "t.\"City\" LIKE ? ESCAPE '\\' AND date(t.lqx_recdate) >= ? AND date(t.lqx_recdate) <= ? AND t.\"lqx_email\" "
        "IS NOT NULL AND t.\"lqx_email\" <> '' AND NOT EXISTS (SELECT 1 FROM unsubscribe_tbl u WHERE "
        "lower(trim(u.email)) = lower(trim(t.\"lqx_email\"))) ORDER BY t.message_id";
    SqliteConnection peer(core::database_path());
    std::vector<std::array<std::string, 4>> peerRows;
    // Clears the rows on each call, so only the last peer run's rows remain for the comparison.
    auto peerSelect = [&] {
        peerRows.clear();
        SqliteStatement q(peer.handle(), statement);
        q.bind(1, QByteArray("Lon%"));
        q.bind(2, QByteArray("2023-03-01"));
        q.bind(3, QByteArray("2023-08-31"));
        while (q.step())
            peerRows.push_back({q.text(0), q.text(1), q.text(2), q.text(3)});
    };

    // Alternating, each in the other's place every second run.
    RunFigures ours, tool;
    // Holds the outcome of the last generation run; n and the comparison use it.
    SelectOutcome out;
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer t;
            // Run 0 does generation first and run 1 does the peer first, so neither always goes
            // first.
            if ((run + k) % 2 == 0) {
                // Resets the current mailing before each generation so apply_new_list starts from
                // an empty list.
                current_mailing() = CurrentMailing();
                t.start();
                out = select_recipients(db, r);
                apply_new_list(current_mailing(), r, out.selection, QString());
                ours.add(t.nsecsElapsed() / 1e9);
            } else {
                t.start();
                peerSelect();
                tool.add(t.nsecsElapsed() / 1e9);
            }
        }
    }
    const qint64 n = out.selection.records.size();
    std::printf("  recipients selected: %lld; %d alternating runs\n", static_cast<long long>(n), runs);
    figures("generation (logic, list made)", ours, n);
    figures("SQLite C library, same selection", tool, n);
    // A ratio above 1 means the generation is slower than the peer.
    std::printf("  generation / SQLite peer: %.2fx at the median, %.2fx at the min\n", ours.median() / tool.median(),
                ours.min() / tool.min());
    // The peer's rows are the rows selected, in the same order.
    bool same = qsizetype(peerRows.size()) == n;
    for (qsizetype i = 0; same && i < n; ++i) {
        const SelectedRecord &rec = out.selection.records.at(i);
        // Same four fields the peer copies out: message id, date, address, subject value.
        const QStringList expected{rec.message_id, rec.recdate, rec.mail, rec.subjectValue.toString()};
        for (int c = 0; c < 4; ++c)
            same = same && expected.at(c) == QString::fromStdString(peerRows[size_t(i)][size_t(c)]);
        // Only the first differing row is printed; the false flag ends the loop.
        if (!same)
            std::printf("  row %lld differs: ours %s, peer %s|%s|%s|%s\n", static_cast<long long>(i + 1),
                        qPrintable(expected.join(QLatin1Char('|'))), peerRows[size_t(i)][0].c_str(),
                        peerRows[size_t(i)][1].c_str(), peerRows[size_t(i)][2].c_str(), peerRows[size_t(i)][3].c_str());
    }
    std::printf("  the peer's rows are the rows selected, in the same order: %s (%lld rows)\n", same ? "yes" : "NO",
                static_cast<long long>(peerRows.size()));
    QString planText;
    {
        SqliteStatement plan(peer.handle(), "EXPLAIN QUERY PLAN " + statement);
        while (plan.step())
            planText += QString::fromStdString(plan.text(3)) + QLatin1Char('\n');
    }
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
    // Reopens the list just saved by its id into a separate, empty mailing.
    load_saved_list(reopened, db2, *saved_list_by_id(db2, id));
    line("reopen", t.nsecsElapsed() / 1e9, reopened.rows.size(), "rows");

    t.restart();
    const QStringList known = known_addresses(db2);
    // The rate is per contact, since the picker reads all tables.
    line("picker load (all tables)", t.nsecsElapsed() / 1e9, contacts, "rows");
    std::printf("  addresses offered: %lld\n", static_cast<long long>(known.size()));

    QVector<ReportLine> lines;
    for (const RecipientRow &row : current_mailing().rows)
        lines.append({row.mail, row.message_id});
    // The report tables are written before the timer starts, so only building and rendering are
    // timed.
    write_list_report_tables(db2, current_mailing(), lines);
    t.restart();
    auto report = build_list_report(db2);
    const int pages = platform::write_report_pdf(*report, home.filePath(QStringLiteral("report.pdf")));
    line("report to PDF", t.nsecsElapsed() / 1e9, pages, "pages");
    std::printf("  report pages: %d\n", pages);
    // Closes the database and empties the current mailing so the next size starts with no state
    // from this one.
    core::close_database();
    current_mailing() = CurrentMailing();
}

} // namespace

int main(int argc, char **argv)
{
    // Uses the offscreen platform when none is set, so the widgets-based application starts
    // without a display.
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
