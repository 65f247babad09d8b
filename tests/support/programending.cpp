#include "programending.h"

#include "platform/programendbound.h"

#include <QCoreApplication>
#include <QTimer>

#include <ctime>

namespace programending {

void runInApplicationLoop(const std::function<void()> &handler)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [&handler] {
        handler();
        // Ends the loop when the handler did not end the program itself.
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    // What follows is another run of the program, with an end of its own.
    platform::forgetProgramEnd();
}

void runUntilTheEnd(const std::function<void()> &start, int boundMs)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [&start] { start(); });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    bound.start(boundMs);
    QCoreApplication::exec();
    platform::forgetProgramEnd();
}

qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace programending
