// The whole fetch: walk the store, test for duplicates, store, parse into contact
// rows; then a second fetch that finds every mail stored already. Mails per second
// at growing numbers of mails. Not a test.
// Usage: bench_fetch [N ...]   (default 10000 50000)
#include "benchsizes.h"
#include "core/database.h"
#include "enquirymaildir.h"
#include "enquirymap.h"
#include "intake/fetch.h"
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

struct Run {
    int n = 0;
    double first = 0;  // store and parse everything
    double second = 0; // every mail a duplicate
};

double fetchOnce(const QString &maildir, int n, int expectStored)
{
    QElapsedTimer timer;
    timer.start();
    // The Simple MAPI path reads without moving, so the second fetch meets every mail again.
    intake::MailIntake intake;
    intake.openOn(intake::Transport::Mapi, maildir);
    intake.fetch_mail();
    intake::process_new_mails();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (intake.total() != n || intake.stored() != expectStored) {
        std::fprintf(stderr, "%s\n", qPrintable(intake.status_text()));
        std::exit(1);
    }
    return seconds;
}

Run measure(int n)
{
    QTemporaryDir home;
    QTemporaryDir maildir;
    ProgramFolder::setOverride(home.path());
    createDatabase(QDir(home.path()).filePath(QStringLiteral("mailapp.mdb")));
    addEnquiryAccountAndMap(core::db_conn());
    fillEnquiryMaildir(maildir.path(), n);

    Run run{n, 0, 0};
    run.first = fetchOnce(maildir.path(), n, n);
    const qint64 rows = sql::count(core::db_conn(), QStringLiteral("SELECT count(*) FROM Enquiries"));
    if (rows != n) {
        std::fprintf(stderr, "parsed %lld of %d mails\n", static_cast<long long>(rows), n);
        std::exit(1);
    }
    run.second = fetchOnce(maildir.path(), n, 0);
    core::close_database();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings of our own, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("LUMENQUILL_HOME");
    QCoreApplication app(argc, argv);
    const QList<int> sizes = benchSizes(argc, argv);

    measure(500); // warm-up
    QList<Run> runs;
    for (int n : sizes) {
        const Run run = measure(n);
        runs << run;
        std::printf("whole fetch      N=%-7d %8.2f s  %9.0f mails/s  %7.1f us/mail\n", run.n, run.first,
                    run.n / run.first, run.first * 1e6 / run.n);
        std::printf("fetch again      N=%-7d %8.2f s  %9.0f mails/s  %7.1f us/mail  (all duplicates)\n", run.n,
                    run.second, run.n / run.second, run.second * 1e6 / run.n);
        std::fflush(stdout);
    }
    if (runs.size() >= 2) {
        const Run &a = runs.first();
        const Run &b = runs.last();
        std::printf("growth: N x%.2f, time x%.2f (whole fetch), x%.2f (fetch again); linear when these are close\n",
                    double(b.n) / a.n, b.first / a.first, b.second / a.second);
    }
    return 0;
}
