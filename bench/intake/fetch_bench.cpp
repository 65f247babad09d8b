// The whole fetch (walk the store, test for duplicates, store, parse into contact rows)
// beside `notmuch new` indexing the same Maildir, in alternating runs. Two modes of the
// fetch: reading the store in place (Simple MAPI path) and the default, which moves each
// taken mail into the program's subfolder. Each run starts from a new database; the
// moving mode from a new copy of the Maildir. Then a fetch that finds every mail stored
// already. Reports every run, then min and median, and our time over notmuch's (below 1:
// the fetch is faster). The mails are text enquiries, or HTML-only ones in the shapes such
// enquiries come in (form mailers, webmail, word processors, a quoted newsletter). Not a test.
// Usage: bench_fetch [--runs R] [--kind text|html|both] [N ...]
//        (default 5 runs of 10000 and 50000 mails, text then HTML-only)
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
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace platform;

namespace {

struct Samples {
    std::vector<double> seconds;
    double min() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double median() const
    {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// A fetch as the inbox window's load runs it, on a new database; seconds.
double fetchOnce(const QString &maildir, intake::Transport transport, int n, int expectStored)
{
    QElapsedTimer timer;
    timer.start();
    intake::MailIntake intake;
    intake.openOn(transport, maildir);
    intake.fetch_mail();
    intake::process_new_mails();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (intake.total() != n || intake.stored() != expectStored) {
        std::fprintf(stderr, "%s\n", qPrintable(intake.status_text()));
        die("the fetch did not store what it should");
    }
    return seconds;
}

QList<int> g_firstLines{1}; // of the maps: where each kind of mail's fields begin

void newDatabase(const QString &home)
{
    core::close_database();
    QFile::remove(QDir(home).filePath(QStringLiteral("mailapp.mdb")));
    ProgramFolder::setOverride(home);
    createDatabase(QDir(home).filePath(QStringLiteral("mailapp.mdb")));
    addEnquiryAccountAndMap(core::db_conn(), g_firstLines);
}

void checkParsed(int n)
{
    int rows = 0;
    for (int m = 0; m < g_firstLines.size(); ++m)
        rows += sql::count(core::db_conn(),
                           QStringLiteral("SELECT count(*) FROM %1")
                               .arg(m == 0 ? QStringLiteral("Enquiries") : QStringLiteral("Enquiries%1").arg(m + 1)));
    if (rows != n)
        die("not every mail became a contact row");
}

// Reading in place; the second fetch (every mail a duplicate) is measured on the first run.
double readInPlace(const QString &home, const QString &maildir, int n, Samples *again)
{
    newDatabase(home);
    const double seconds = fetchOnce(maildir, intake::Transport::Mapi, n, n);
    checkParsed(n);
    if (again)
        again->seconds.push_back(fetchOnce(maildir, intake::Transport::Mapi, n, 0));
    return seconds;
}

double moving(const QString &home, int n, bool html)
{
    QTemporaryDir maildir;
    fillEnquiryMaildir(maildir.path(), n, html); // not timed
    ::sync();                                    // on disk, as the mail system left it long before the fetch
    newDatabase(home);
    const double seconds = fetchOnce(maildir.path(), intake::Transport::Automation, n, n);
    checkParsed(n);
    if (QDir(QDir(maildir.path()).filePath(QStringLiteral("new"))).count() > 2)
        die("the moving fetch left mails in the inbox");
    return seconds;
}

// `notmuch new` indexing the Maildir into a new database of its own; seconds, -1 when
// notmuch is not there.
double notmuchNew(const QString &notmuch, const QString &maildir, int n)
{
    if (notmuch.isEmpty())
        return -1;
    QDir(QDir(maildir).filePath(QStringLiteral(".notmuch"))).removeRecursively();
    const QString config = QDir(maildir).filePath(QStringLiteral("../notmuch-config"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        die("cannot write the notmuch config");
    f.write("[database]\npath=" + QFile::encodeName(maildir) +
            "\n[new]\ntags=new\n[maildir]\nsynchronize_flags=false\n");
    f.close();
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(notmuch, {QStringLiteral("--config=") + config, QStringLiteral("new"), QStringLiteral("--quiet")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        die(qPrintable(QStringLiteral("notmuch new failed: ") + QString::fromLocal8Bit(p.readAllStandardError())));
    const double seconds = timer.nsecsElapsed() / 1e9;
    QProcess count;
    count.start(notmuch, {QStringLiteral("--config=") + config, QStringLiteral("count"), QStringLiteral("*")});
    count.waitForFinished(-1);
    if (count.readAllStandardOutput().trimmed().toInt() != n)
        die("notmuch did not index every mail");
    return seconds;
}

void report(const char *what, int n, const Samples &s)
{
    std::printf("%-22s N=%-7d min %7.2f s  median %7.2f s  %7.1f us/mail (median)\n", what, n, s.min(), s.median(),
                s.median() * 1e6 / n);
}

} // namespace

int main(int argc, char **argv)
{
    // Settings of our own, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("LUMENQUILL_HOME");
    QCoreApplication app(argc, argv);
    int runs = 5;
    QList<int> sizes;
    QList<bool> kinds{false, true}; // HTML-only or not
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs" && i + 1 < argc) {
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (QByteArray(argv[i]) == "--kind" && i + 1 < argc) {
            const QByteArray kind = argv[++i];
            kinds = kind == "text" ? QList<bool>{false} : kind == "html" ? QList<bool>{true} : QList<bool>{false, true};
        } else {
            sizes << QByteArray(argv[i]).toInt();
        }
    }
    if (sizes.isEmpty())
        sizes = {10000, 50000};
    const QString notmuch = QStandardPaths::findExecutable(QStringLiteral("notmuch"));
    if (notmuch.isEmpty())
        std::printf("notmuch not found (scripts/install-deps.sh --bench): the fetch is measured alone\n");

    QTemporaryDir home;
    for (const bool html : kinds) {
        g_firstLines = html ? htmlEnquiryFirstLines() : QList<int>{1};
        QTemporaryDir warm;
        fillEnquiryMaildir(warm.path(), 500, html);
        readInPlace(home.path(), warm.path(), 500, nullptr); // library set-up and first allocations
    }
    for (const bool html : kinds) {
        std::printf("%s mails\n", html ? "HTML-only" : "text");
        for (int n : sizes) {
            QTemporaryDir work;
            const QString maildir = QDir(work.path()).filePath(QStringLiteral("Maildir"));
            fillEnquiryMaildir(maildir, n, html);
            ::sync();
            Samples read, move, again, indexed;
            for (int r = 0; r < runs; ++r) {
                // The order turns with each run, so that no side always comes first.
                for (int k = 0; k < 3; ++k) {
                    switch ((r + k) % 3) {
                    case 0: {
                        const double s = notmuchNew(notmuch, maildir, n);
                        if (s >= 0) {
                            indexed.seconds.push_back(s);
                            std::printf("  run %d notmuch new    %7.2f s\n", r + 1, s);
                        }
                        break;
                    }
                    case 1:
                        read.seconds.push_back(readInPlace(home.path(), maildir, n, r == 0 ? &again : nullptr));
                        std::printf("  run %d fetch, read    %7.2f s\n", r + 1, read.seconds.back());
                        break;
                    default:
                        move.seconds.push_back(moving(home.path(), n, html));
                        std::printf("  run %d fetch, moving  %7.2f s\n", r + 1, move.seconds.back());
                        break;
                    }
                    std::fflush(stdout);
                }
            }
            report("fetch, read in place", n, read);
            report("fetch, moving (default)", n, move);
            report("fetch again (all dup.)", n, again);
            if (!indexed.seconds.empty()) {
                report("notmuch new", n, indexed);
                std::printf("ours / notmuch new     N=%-7d read in place: min %.2fx median %.2fx; moving: min %.2fx "
                            "median %.2fx\n",
                            n, read.min() / indexed.min(), read.median() / indexed.median(), move.min() / indexed.min(),
                            move.median() / indexed.median());
            }
            std::fflush(stdout);
        }
    }
    core::close_database();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of the fetch process: %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
