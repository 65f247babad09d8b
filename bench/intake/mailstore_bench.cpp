// Reading the mail store: mails per second at growing store sizes. Not a test.
// Usage: bench_mailstore [N ...]   (default 10000 50000); each figure is the best of three reads.
#include "benchsizes.h"
#include "enquirymaildir.h"
#include "platform/mailstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Run {
    int n = 0;
    double seconds = 0;
};

Run measure(int n)
{
    QTemporaryDir dir;
    fillEnquiryMaildir(dir.path(), n);
    // Best of three: other work on the machine only ever adds time.
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QList<platform::MailItem> items = platform::MailStore(dir.path()).inbox();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (items.size() != n) {
            std::fprintf(stderr, "read %lld of %d mails\n", static_cast<long long>(items.size()), n);
            std::exit(1);
        }
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    return {n, best};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<int> sizes = benchSizes(argc, argv);

    measure(500); // warm-up: library set-up and first allocations
    QList<Run> runs;
    for (int n : sizes) {
        const Run run = measure(n);
        runs << run;
        std::printf("mail store read  N=%-7d %8.2f s  %9.0f mails/s  %7.1f us/mail\n", run.n, run.seconds,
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
