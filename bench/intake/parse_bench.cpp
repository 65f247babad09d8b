// Parsing stored enquiry mails into contact rows: mails per second at growing
// numbers of mails. Not a test.
// Usage: bench_parse [N ...]   (default 10000 50000)
#include "benchsizes.h"
#include "core/database.h"
#include "enquirymap.h"
#include "intake/parsingengine.h"
#include "platform/programfolder.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace platform;

namespace {

// Holds one size and the seconds spent in process_new_mails alone; filling the table is not timed.
struct Run {
    int n = 0;
    double seconds = 0;
};

// An account with n unprocessed enquiry mails ("Field: value" lines, as web forms send
// them), one map of five fields over them, and one unfitting mail in ten.
void fill(const QSqlDatabase &db, int n)
{
    addEnquiryAccountAndMap(db);
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    // Mails go in with lqx_processed 0, so process_new_mails takes every one of them.
    insert.prepare(QStringLiteral("INSERT INTO Sales (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, "
                                  "lqx_processed) VALUES (?, ?, ?, 'new', ?, 0)"));
    for (int i = 0; i < n; ++i) {
        const QString body =
            QStringLiteral("Name: Visitor %1\r\nEmail: visitor%1@example.com\r\nCity: Leeds\r\n"
                           "Phone: 0113 496 %2\r\nComment: Please send the price list for item %1.\r\n")
                .arg(i)
                .arg(i % 10000, 4, 10, QLatin1Char('0'));
        // Rows where i % 10 is 9 get the subject Newsletter; these are the unfitting tenth. For n
        // = 15 only row 9 is one, which matches 15 / 10 = 1.
        insert.bindValue(0, i % 10 == 9 ? QStringLiteral("Newsletter") : QStringLiteral("Price request"));
        insert.bindValue(1, QStringLiteral("2024-01-01 00:00:00"));
        insert.bindValue(2, QStringLiteral("visitor%1@example.com").arg(i));
        insert.bindValue(3, body);
        if (!insert.exec()) {
            std::fprintf(stderr, "cannot fill the mail table\n");
            std::exit(1);
        }
    }
    tx.commit();
}

// Each size runs on a new folder and database, so no rows are left over from an earlier size.
Run measure(int n)
{
    QTemporaryDir home;
    ProgramFolder::setOverride(home.path());
    createDatabase(QDir(home.path()).filePath(QStringLiteral("mailapp.mdb")));
    fill(core::db_conn(), n);
    QElapsedTimer timer;
    timer.start();
    intake::process_new_mails();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Every mail but the Newsletter ones should become a row: n = 10000 expects 9000.
    const qint64 expected = n - n / 10;
    const qint64 rows = sql::count(core::db_conn(), QStringLiteral("SELECT count(*) FROM Enquiries"));
    if (rows != expected) {
        std::fprintf(stderr, "stored %lld of %lld contacts\n", static_cast<long long>(rows),
                     static_cast<long long>(expected));
        std::exit(1);
    }
    // Closing here lets the next measure create its own database.
    core::close_database();
    return {n, seconds};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<int> sizes = benchSizes(argc, argv);

    // The warm-up's result is discarded.
    measure(500); // warm-up
    QList<Run> runs;
    for (int n : sizes) {
        const Run run = measure(n);
        runs << run;
        std::printf("parse into rows  N=%-7d %8.2f s  %9.0f mails/s  %7.1f us/mail\n", run.n, run.seconds,
                    run.n / run.seconds, run.seconds * 1e6 / run.n);
        std::fflush(stdout);
    }
    if (runs.size() >= 2) {
        const Run &a = runs.first();
        const Run &b = runs.last();
        std::printf("growth: N x%.2f, time x%.2f (linear when these are close)\n", double(b.n) / a.n,
                    b.seconds / a.seconds);
    }
    return 0;
}
