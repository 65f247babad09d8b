#include "platform/htmlreaders.h"

#include "platform/usablecores.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr char kProgramName[] = "lumenquill-htmlreader";

// A new reader says it is ready once it has loaded: within this processor time, and with this
// much headway while the program runs (loading the reader takes a fraction of a second).
constexpr nanoseconds kStartBound = seconds(5);
constexpr milliseconds kStartHangGuard{15000};

// A reader that made no headway while the program ran for this long is taken as hung (stopped
// from outside, waiting on something that never comes); far past what a reading held back by a
// busy machine leaves it without processor time. The program's own stops (a paused container,
// Ctrl-Z) are not counted.
constexpr milliseconds kHangGuard{120000};
// Of a guard: headway is a 1200th of it in processor time (100 ms in two minutes; an idle
// reader's look for its program costs a third of that). A waiting reading looks at its reader
// every 120th of it (a second); a look later than asked by more than that comes after a stop
// of the program, which counts as that much alone.
constexpr int kHeadwayPart = 1200;
constexpr int kLookPart = 120;

// After a reader failed to start, none is started again for this long: each mail would wait
// for it in vain.
constexpr seconds kStartAgainAfter{600};

// What tests set; the defaults otherwise.
std::atomic<qint64> g_hangGuardMs{kHangGuard.count()};
std::atomic<qint64> g_startGuardMs{kStartHangGuard.count()};
std::atomic<qint64> g_watchEveryUs{-1}; // < 0: the reader's own
std::mutex g_programMutex;
QString g_program;

// The readers of this process, known apart from the pool's lock so that the program's end
// can end them whatever holds it.
constexpr size_t kMostReaders = 64;
std::array<std::atomic<pid_t>, kMostReaders> g_started{};
std::atomic<pid_t> g_owner{0};

void endAllAtExit()
{
    if (g_owner.load() != ::getpid())
        return;
    for (auto &pid : g_started) {
        if (const pid_t p = pid.load(); p > 0)
            ::kill(p, SIGKILL);
    }
}

void remember(pid_t pid)
{
    for (auto &slot : g_started) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, pid))
            return;
    }
}

void forget(pid_t pid)
{
    for (auto &slot : g_started) {
        pid_t was = pid;
        if (slot.compare_exchange_strong(was, 0))
            return;
    }
}

// A reader process and its socket, ended when it goes unless it was ended before.
class Reader {
public:
    Reader() = default;
    Reader(pid_t pid, int fd) : m_pid(pid), m_fd(fd) { remember(pid); }
    Reader(Reader &&other) noexcept { *this = std::move(other); }
    Reader &operator=(Reader &&other) noexcept
    {
        if (this != &other) {
            end(false);
            m_pid = std::exchange(other.m_pid, -1);
            m_fd = std::exchange(other.m_fd, -1);
            m_reaped = std::exchange(other.m_reaped, false);
            cpuClock = other.cpuClock;
            cpuBefore = other.cpuBefore;
            sent = other.sent;
            answered = other.answered;
        }
        return *this;
    }
    ~Reader() { end(false); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    pid_t pid() const { return m_pid; }
    int fd() const { return m_fd; }
    bool running()
    {
        if (m_pid <= 0 || m_reaped)
            return false;
        const pid_t gone = waitFor(nullptr);
        m_reaped = gone == m_pid;
        return gone == 0;
    }

    // Ends it, killed unless it is gone; its wait status when it had ended by itself. One whose
    // socket closed is given a moment to be gone, so that how it ended can be told.
    std::optional<int> end(bool closed) noexcept
    {
        if (m_pid <= 0)
            return std::nullopt;
        int status = 0;
        std::optional<int> ended;
        // Once reaped, its pid may be another process's: it is not signalled again.
        pid_t gone = m_reaped ? -1 : waitFor(&status);
        for (int i = 0; closed && gone == 0 && i < 100; ++i) {
            ::usleep(5000);
            gone = waitFor(&status);
        }
        if (gone == m_pid) {
            ended = status;
        } else if (gone == 0) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        ::close(m_fd);
        forget(m_pid);
        m_pid = -1;
        m_fd = -1;
        m_reaped = false;
        return ended;
    }

    // A copy of the program made by fork lets go of its parent's reader, leaving it running.
    void abandon() noexcept
    {
        ::close(std::exchange(m_fd, -1));
        m_pid = -1;
    }

    clockid_t cpuClock{};
    qint64 cpuBefore = 0; // the CPU time it had used as its reading of the body under way began
    quint64 sent = 0;     // requests numbered; the greeting is 0
    quint64 answered = 0;

private:
    pid_t waitFor(int *status) const
    {
        pid_t gone = -1;
        do
            gone = ::waitpid(m_pid, status, WNOHANG);
        while (gone < 0 && errno == EINTR);
        return gone;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_reaped = false;
};

// The reader's CPU time so far, -1 when it cannot be told.
qint64 cpuOf(const Reader &reader)
{
    timespec t{};
    if (::clock_gettime(reader.cpuClock, &t) != 0)
        return -1;
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

enum class Exchange { Done, Late, Hung, Broken };

// Requests on their way to a reader, sent straight from the markup they carry.
class Outgoing {
public:
    void add(const void *data, size_t size)
    {
        if (size > 0)
            m_parts.push_back({const_cast<void *>(data), size});
    }
    bool pending() const { return m_at < m_parts.size(); }
    // As much as the socket takes now.
    ssize_t send(int fd)
    {
        msghdr message{};
        message.msg_iov = m_parts.data() + m_at;
        message.msg_iovlen = std::min<size_t>(m_parts.size() - m_at, 64);
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        for (size_t left = n > 0 ? size_t(n) : 0; left > 0;) {
            iovec &part = m_parts[m_at];
            const size_t taken = std::min(left, part.iov_len);
            part.iov_base = static_cast<char *>(part.iov_base) + taken;
            part.iov_len -= taken;
            left -= taken;
            if (part.iov_len == 0)
                ++m_at;
        }
        return n;
    }

private:
    std::vector<iovec> m_parts;
    size_t m_at = 0;
};

// What a reader may spend on an answer: processor time, and time of the program's running
// without headway.
struct Guard {
    nanoseconds cpu;
    nanoseconds hang;
};

// The next answer over the reader's socket (not blocking), the requests still outgoing sent
// meanwhile: the reader takes each as it ends the one before, and answers each with its number.
// A reading is late once the reader has used the guard's CPU time on it since it began, however
// long a busy machine kept it waiting for that time; it is hung when the reader made no headway
// while the program ran for the guard's hang time.
Exchange exchange(Reader &reader, Outgoing &out, const Guard &guard, qsizetype most, QString *text, bool *whole,
                  QString *why)
{
    quint64 head[4] = {};
    size_t headGot = 0;
    QString answer;
    size_t answerGot = 0;
    const nanoseconds lookEvery = guard.hang / kLookPart;
    const nanoseconds headway = guard.hang / kHeadwayPart;
    auto lookedAt = Clock::now();
    nanoseconds asked{0};    // the wait last asked of poll
    nanoseconds running{0};  // the program's running time through this answer's wait
    nanoseconds stillFor{0}; // of it, since the reader last made headway
    qint64 headwayFrom = reader.cpuBefore;
    for (;;) {
        bool moved = false;
        if (out.pending()) {
            const ssize_t n = out.send(reader.fd());
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                *why = QString::fromLocal8Bit(std::strerror(errno));
                return Exchange::Broken;
            }
            moved = n > 0;
        }
        ssize_t n = 0;
        if (headGot < sizeof head) {
            n = ::recv(reader.fd(), reinterpret_cast<char *>(head) + headGot, sizeof head - headGot, MSG_DONTWAIT);
            if (n > 0) {
                headGot += size_t(n);
                if (headGot == sizeof head) {
                    // Each answer carries the number of its request: a text never goes to another body.
                    const quint64 expected = reader.sent == 0 ? 0 : reader.answered + 1;
                    if (head[0] != expected || head[3] > quint64(most) || head[3] > head[2]) {
                        *why = QStringLiteral("it answered out of turn");
                        return Exchange::Broken;
                    }
                    answer = QString(qsizetype(head[3]), Qt::Uninitialized);
                }
            }
        } else {
            const size_t bytes = size_t(answer.size()) * sizeof(char16_t);
            if (answerGot < bytes)
                n = ::recv(reader.fd(), reinterpret_cast<char *>(answer.data()) + answerGot, bytes - answerGot,
                           MSG_DONTWAIT);
            if (n > 0)
                answerGot += size_t(n);
        }
        if (headGot == sizeof head && answerGot == size_t(answer.size()) * sizeof(char16_t)) {
            reader.answered = head[0];
            // The reader takes the next request as it answers this one.
            reader.cpuBefore = qint64(head[1]);
            *whole = head[2] == head[3];
            *text = std::move(answer);
            return Exchange::Done;
        }
        if (n > 0 || moved)
            continue;
        if (n == 0) {
            *why = QStringLiteral("it ended");
            return Exchange::Broken;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return Exchange::Broken;
        }
        // Only the time this program ran counts: a look far later than asked came after a stop.
        const auto now = Clock::now();
        const nanoseconds ran = std::min<nanoseconds>(now - lookedAt, asked + lookEvery);
        lookedAt = now;
        running += ran;
        stillFor += ran;
        const qint64 cpu = cpuOf(reader);
        // Where its time cannot be told, the time the program ran stands for it.
        const nanoseconds used = cpu < 0 ? running : nanoseconds(cpu - reader.cpuBefore);
        if (used >= guard.cpu)
            return Exchange::Late;
        if (cpu >= 0 && nanoseconds(cpu - headwayFrom) >= headway) {
            headwayFrom = cpu;
            stillFor = nanoseconds(0);
        }
        if (stillFor >= guard.hang)
            return Exchange::Hung;
        asked = std::min({guard.cpu - used, guard.hang - stillFor, lookEvery});
        pollfd p{reader.fd(), short(POLLIN | (out.pending() ? POLLOUT : 0)), 0};
        const auto ms = std::chrono::ceil<milliseconds>(std::max(asked, nanoseconds(milliseconds(1)))).count();
        ::poll(&p, 1, int(ms));
    }
}

std::optional<Reader> startReader(const QString &program, QString *why)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // Only its socket: no file the program holds (its database, its locks) stays open in it.
    ::posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray path = QFile::encodeName(program);
    const QByteArray watch = QByteArray::number(g_watchEveryUs.load());
    char *argv[] = {const_cast<char *>(path.constData()), const_cast<char *>("--watch-every-us"),
                    const_cast<char *>(watch.constData()), nullptr};
    if (g_watchEveryUs.load() < 0)
        argv[1] = nullptr;
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (failed != 0) {
        ::close(pair[0]);
        *why = QStringLiteral("\"%1\" could not be started: %2")
                   .arg(program, QString::fromLocal8Bit(std::strerror(failed)));
        return std::nullopt;
    }
    Reader reader(pid, pair[0]);
    ::fcntl(reader.fd(), F_SETFL, ::fcntl(reader.fd(), F_GETFL) | O_NONBLOCK);
    if (::clock_getcpuclockid(pid, &reader.cpuClock) == 0) {
        // Its greeting: an answer with no text once it is ready.
        QString nothing;
        bool whole = true;
        QString broken;
        Outgoing none;
        reader.cpuBefore = cpuOf(reader);
        const Exchange greeting = exchange(reader, none, Guard{kStartBound, milliseconds(g_startGuardMs.load())}, 0,
                                           &nothing, &whole, &broken);
        if (greeting == Exchange::Done)
            return reader;
        *why = QStringLiteral("\"%1\" did not start: %2")
                   .arg(program, greeting == Exchange::Broken ? broken : QStringLiteral("it was not ready in time"));
    } else {
        *why = QStringLiteral("\"%1\" did not start").arg(program);
    }
    return std::nullopt;
}

// How a reader that is gone ended.
QString endedHow(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("it was ended by signal %1").arg(WTERMSIG(status));
    if (WIFEXITED(status))
        return QStringLiteral("it exited with status %1").arg(WEXITSTATUS(status));
    return QStringLiteral("it ended");
}

class Pool;

// A reader taken from the pool: given back idle, or else ended, whatever way its holder leaves.
class Lease {
public:
    Lease(Pool &pool, Reader reader) : m_pool(&pool), m_reader(std::move(reader)) {}
    Lease(Lease &&other) noexcept : m_pool(std::exchange(other.m_pool, nullptr)), m_reader(std::move(other.m_reader)) {}
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    Lease &operator=(Lease &&) = delete;
    ~Lease();

    Reader &reader() { return m_reader; }
    // It has answered every request: idle again.
    void giveBack();
    // Ended; how it had ended when it had.
    std::optional<int> end(bool closed);

private:
    Pool *m_pool;
    Reader m_reader;
};

class Pool {
public:
    static Pool &instance()
    {
        // Never destroyed: threads may still hand readers back as the program ends.
        static Pool *pool = new Pool;
        return *pool;
    }

    std::optional<Lease> take(QString *why)
    {
        std::unique_lock lock(m_mutex);
        if (g_owner.load() != ::getpid()) {
            // A copy of the program made by fork: the readers are its parent's.
            for (Reader &r : m_idle)
                r.abandon();
            m_idle.clear();
            m_busy = 0;
            m_startFailed = false;
            for (auto &pid : g_started)
                pid.store(0);
            g_owner.store(::getpid());
        }
        for (;;) {
            while (!m_idle.empty()) {
                Reader reader = std::move(m_idle.back());
                m_idle.pop_back();
                // One that ended while idle (killed from outside) costs no mail.
                if (reader.running()) {
                    ++m_busy;
                    return Lease(*this, std::move(reader));
                }
            }
            const bool mayStart = !m_startFailed || Clock::now() - m_startFailedAt >= kStartAgainAfter;
            // As many as the cores the program may use: more would only share them, each
            // reading then taking longer for the same work.
            if (mayStart && m_busy < std::clamp(usableCores(), 1, int(kMostReaders)))
                break;
            if (!mayStart && m_busy == 0) {
                *why = m_startWhy;
                return std::nullopt;
            }
            m_free.wait(lock);
        }
        ++m_busy;
        lock.unlock();
        std::optional<Reader> reader;
        try {
            const QString program = htmlReaderProgram();
            if (program.isEmpty())
                *why = QStringLiteral("the reader program \"%1\" was not found beside the program").arg(kProgramName);
            else
                reader = startReader(program, why);
        } catch (...) {
            release();
            throw;
        }
        if (reader)
            return Lease(*this, std::move(*reader));
        lock.lock();
        m_startFailed = true;
        m_startFailedAt = Clock::now();
        try {
            m_startWhy = *why;
        } catch (...) {
        }
        lock.unlock();
        release();
        return std::nullopt;
    }

    void giveBack(Reader reader) noexcept
    {
        const std::lock_guard lock(m_mutex);
        --m_busy;
        m_idle.push_back(std::move(reader)); // room kept for every reader
        m_free.notify_one();
    }

    // Tests: the idle readers ended and a failed start forgotten, so that the next reading
    // starts a reader as they set it.
    void reset()
    {
        std::vector<Reader> idle;
        idle.reserve(kMostReaders);
        {
            const std::lock_guard lock(m_mutex);
            idle.swap(m_idle);
            m_startFailed = false;
        }
    }

    // A reader taken is gone.
    void release() noexcept
    {
        const std::lock_guard lock(m_mutex);
        --m_busy;
        m_free.notify_one();
    }

private:
    Pool()
    {
        m_idle.reserve(kMostReaders);
        g_owner.store(::getpid());
        std::atexit(endAllAtExit);
    }

    std::mutex m_mutex;
    std::condition_variable m_free;
    std::vector<Reader> m_idle;
    int m_busy = 0; // readers taken or starting
    bool m_startFailed = false;
    Clock::time_point m_startFailedAt;
    QString m_startWhy;
};

Lease::~Lease()
{
    if (m_pool) {
        m_reader.end(false);
        m_pool->release();
    }
}

void Lease::giveBack()
{
    std::exchange(m_pool, nullptr)->giveBack(std::move(m_reader));
}

std::optional<int> Lease::end(bool closed)
{
    const std::optional<int> how = m_reader.end(closed);
    std::exchange(m_pool, nullptr)->release();
    return how;
}

} // namespace

QString htmlReaderProgram()
{
    {
        const std::lock_guard lock(g_programMutex);
        if (!g_program.isEmpty())
            return g_program;
    }
    QStringList places;
    if (QCoreApplication::instance())
        places << QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kProgramName));
#ifdef LQ_HTMLREADER_BUILT
    places << QStringLiteral(LQ_HTMLREADER_BUILT);
#endif
    for (const QString &place : places) {
        const QFileInfo file(place);
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return {};
}

QList<RichTextReading> readWithRichTextReader(const QStringList &htmls, qsizetype mostUnits, nanoseconds bound)
{
    QList<RichTextReading> readings(htmls.size());
    Pool &pool = Pool::instance();
    const quint64 most = quint64(std::max<qsizetype>(mostUnits, 0));
    const Guard guard{bound, milliseconds(g_hangGuardMs.load())};
    std::vector<std::array<quint64, 3>> heads(size_t(htmls.size()));
    qsizetype next = 0;
    while (next < htmls.size()) {
        QString why;
        std::optional<Lease> lease = pool.take(&why);
        if (!lease) {
            for (; next < htmls.size(); ++next) {
                readings[next].outcome = RichTextReading::Missing;
                readings[next].why = why;
            }
            break;
        }
        Reader &reader = lease->reader();
        // The reading of the first body begins now: what the reader used while idle is not its.
        reader.cpuBefore = cpuOf(reader);
        // Every body left goes out at once: the reader reads the next as it answers one, and
        // this thread is woken once an answer is whole.
        Outgoing out;
        for (qsizetype i = next; i < htmls.size(); ++i) {
            heads[size_t(i)] = {++reader.sent, quint64(htmls.at(i).size()), most};
            out.add(heads[size_t(i)].data(), sizeof heads[size_t(i)]);
            out.add(htmls.at(i).constData(), size_t(htmls.at(i).size()) * sizeof(char16_t));
        }
        for (bool reading = true; reading;) {
            RichTextReading &to = readings[next];
            QString broken;
            switch (exchange(reader, out, guard, mostUnits, &to.text, &to.whole, &broken)) {
            case Exchange::Done:
                to.outcome = RichTextReading::Read;
                if (++next == htmls.size()) {
                    lease->giveBack();
                    reading = false;
                }
                continue;
            case Exchange::Late:
                lease->end(false);
                to.outcome = RichTextReading::PastBound;
                to.why = QStringLiteral("it had used %1 s of processor time on it")
                             .arg(std::chrono::duration<double>(bound).count());
                break;
            case Exchange::Hung:
                lease->end(false);
                to.outcome = RichTextReading::PastBound;
                to.why = QStringLiteral("it had made no headway while the program ran for %1 s")
                             .arg(std::chrono::duration<double>(guard.hang).count());
                break;
            case Exchange::Broken: {
                const std::optional<int> status = lease->end(true);
                to.outcome = RichTextReading::Ended;
                to.why = status ? endedHow(*status) : broken;
                break;
            }
            }
            // That reader is gone: this body costs its reading alone, the ones after it go to
            // another reader.
            ++next;
            reading = false;
        }
    }
    return readings;
}

RichTextReading readWithRichTextReader(const QString &html, qsizetype mostUnits, nanoseconds bound)
{
    return readWithRichTextReader(QStringList{html}, mostUnits, bound).constFirst();
}

void setReaderGuardsForTests(const ReaderGuardsForTests &guards)
{
    g_hangGuardMs = guards.hangGuard.count() > 0 ? guards.hangGuard.count() : kHangGuard.count();
    g_startGuardMs = guards.startGuard.count() > 0 ? guards.startGuard.count() : kStartHangGuard.count();
    g_watchEveryUs = guards.watchEvery ? std::max<qint64>(guards.watchEvery->count(), 0) : -1;
    {
        const std::lock_guard lock(g_programMutex);
        g_program = guards.program;
    }
    Pool::instance().reset();
}

} // namespace platform
