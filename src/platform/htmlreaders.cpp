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
#include <thread>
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
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr char kProgramName[] = "lumenquill-htmlreader";

// The processor time a new reader may take to say it is ready.
constexpr milliseconds kStartBound{10000};

// The wall clock ends a reader only as a guard against one that makes no headway at all (a
// process stopped from outside): far past what a reading held back by a busy machine takes.
constexpr milliseconds kHangGuard{120000};

struct Reader {
    pid_t pid = -1;
    int fd = -1;
    clockid_t cpuClock{};
    qint64 cpuBefore = 0; // the CPU time it had used as its last answer went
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

// The next answer over the reader's socket (not blocking), the requests still outgoing sent
// meanwhile: the reader takes each as it ends the one before. A reading is late once the
// reader has used the bound's CPU time on it, however long a busy machine kept it waiting for
// that time; it is taken as hung when the guard has passed in all.
Exchange exchange(Reader &reader, Outgoing &out, nanoseconds bound, qsizetype most, QString *text, bool *whole,
                  QString *why)
{
    quint64 head[3] = {};
    size_t headGot = 0;
    QString answer;
    size_t answerGot = 0;
    const auto started = Clock::now();
    for (;;) {
        bool moved = false;
        if (out.pending()) {
            const ssize_t n = out.send(reader.fd);
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                *why = QString::fromLocal8Bit(std::strerror(errno));
                return Exchange::Broken;
            }
            moved = n > 0;
        }
        ssize_t n = 0;
        if (headGot < sizeof head) {
            n = ::recv(reader.fd, reinterpret_cast<char *>(head) + headGot, sizeof head - headGot, MSG_DONTWAIT);
            if (n > 0) {
                headGot += size_t(n);
                if (headGot == sizeof head) {
                    if (head[2] > quint64(most) || head[2] > head[1]) {
                        *why = QStringLiteral("it answered out of turn");
                        return Exchange::Broken;
                    }
                    answer = QString(qsizetype(head[2]), Qt::Uninitialized);
                }
            }
        } else {
            const size_t bytes = size_t(answer.size()) * sizeof(char16_t);
            if (answerGot < bytes)
                n = ::recv(reader.fd, reinterpret_cast<char *>(answer.data()) + answerGot, bytes - answerGot,
                           MSG_DONTWAIT);
            if (n > 0)
                answerGot += size_t(n);
        }
        if (headGot == sizeof head && answerGot == size_t(answer.size()) * sizeof(char16_t)) {
            reader.cpuBefore = qint64(head[0]);
            *whole = head[1] == head[2];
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
        const nanoseconds wall = Clock::now() - started;
        nanoseconds wait = bound - wall;
        if (wall >= bound) {
            // Where its time cannot be told, the time passed stands for it.
            const qint64 cpu = cpuOf(reader);
            const nanoseconds used = cpu < 0 ? wall : nanoseconds(cpu - reader.cpuBefore);
            if (used >= bound)
                return Exchange::Late;
            wait = bound - used;
        }
        if (wall >= kHangGuard)
            return Exchange::Hung;
        wait = std::min<nanoseconds>(wait, kHangGuard - wall);
        pollfd p{reader.fd, short(POLLIN | (out.pending() ? POLLOUT : 0)), 0};
        const auto ms = std::chrono::ceil<milliseconds>(std::max(wait, nanoseconds(milliseconds(1)))).count();
        ::poll(&p, 1, int(std::min<qint64>(ms, 60000)));
    }
}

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
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};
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
    remember(pid);
    Reader reader;
    reader.pid = pid;
    reader.fd = pair[0];
    ::fcntl(reader.fd, F_SETFL, ::fcntl(reader.fd, F_GETFL) | O_NONBLOCK);
    if (::clock_getcpuclockid(pid, &reader.cpuClock) == 0) {
        // Its greeting: an answer with no text once it is ready.
        QString nothing;
        bool whole = true;
        QString broken;
        Outgoing none;
        const Exchange greeting = exchange(reader, none, kStartBound, 0, &nothing, &whole, &broken);
        if (greeting == Exchange::Done)
            return reader;
        *why = QStringLiteral("\"%1\" did not start: %2")
                   .arg(program, greeting == Exchange::Broken ? broken : QStringLiteral("it was not ready in time"));
    } else {
        *why = QStringLiteral("\"%1\" did not start").arg(program);
    }
    ::kill(pid, SIGKILL);
    ::close(reader.fd);
    ::waitpid(pid, nullptr, 0);
    forget(pid);
    return std::nullopt;
}

// How a reader that is gone ended; empty while it runs.
QString endedHow(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("it was ended by signal %1").arg(WTERMSIG(status));
    if (WIFEXITED(status))
        return QStringLiteral("it exited with status %1").arg(WEXITSTATUS(status));
    return QStringLiteral("it ended");
}

class Pool {
public:
    static Pool &instance()
    {
        // Never destroyed: threads may still hand readers back as the program ends.
        static Pool *pool = new Pool;
        return *pool;
    }

    std::optional<Reader> take(QString *why)
    {
        std::unique_lock lock(m_mutex);
        if (g_owner.load() != ::getpid()) {
            // A copy of the program made by fork: the readers are its parent's.
            for (const Reader &r : m_idle)
                ::close(r.fd);
            m_idle.clear();
            m_busy = 0;
            for (auto &pid : g_started)
                pid.store(0);
            g_owner.store(::getpid());
        }
        for (;;) {
            while (!m_idle.empty()) {
                const Reader reader = m_idle.back();
                m_idle.pop_back();
                // One that ended while idle (killed from outside) costs no mail.
                if (::waitpid(reader.pid, nullptr, WNOHANG) == 0) {
                    ++m_busy;
                    return reader;
                }
                ::close(reader.fd);
                forget(reader.pid);
            }
            // As many as the cores the program may use: more would only share them, each
            // reading then taking longer for the same work.
            if (m_busy < std::clamp(usableCores(), 1, int(kMostReaders)))
                break;
            m_free.wait(lock);
        }
        ++m_busy;
        lock.unlock();
        const QString program = htmlReaderProgram();
        std::optional<Reader> reader;
        if (program.isEmpty())
            *why = QStringLiteral("the reader program \"%1\" was not found beside the program").arg(kProgramName);
        else
            reader = startReader(program, why);
        if (!reader) {
            lock.lock();
            --m_busy;
            m_free.notify_one();
        }
        return reader;
    }

    void giveBack(const Reader &reader)
    {
        std::lock_guard lock(m_mutex);
        --m_busy;
        m_idle.push_back(reader);
        m_free.notify_one();
    }

    // Ends a reader and says how it had ended when it had. One whose socket closed is given a
    // moment to be gone, so that how it ended can be told.
    QString end(const Reader &reader, bool closed)
    {
        int status = 0;
        QString how;
        pid_t gone = ::waitpid(reader.pid, &status, WNOHANG);
        for (int i = 0; closed && gone == 0 && i < 100; ++i) {
            std::this_thread::sleep_for(milliseconds(5));
            gone = ::waitpid(reader.pid, &status, WNOHANG);
        }
        if (gone == reader.pid) {
            how = endedHow(status);
        } else {
            ::kill(reader.pid, SIGKILL);
            ::waitpid(reader.pid, &status, 0);
        }
        ::close(reader.fd);
        forget(reader.pid);
        std::lock_guard lock(m_mutex);
        --m_busy;
        m_free.notify_one();
        return how;
    }

private:
    Pool()
    {
        g_owner.store(::getpid());
        std::atexit(endAllAtExit);
    }

    std::mutex m_mutex;
    std::condition_variable m_free;
    std::vector<Reader> m_idle;
    int m_busy = 0;
};

} // namespace

QString htmlReaderProgram()
{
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
    std::vector<std::array<quint64, 2>> heads;
    heads.reserve(size_t(htmls.size()));
    for (const QString &html : htmls)
        heads.push_back({quint64(html.size()), most});
    qsizetype next = 0;
    while (next < htmls.size()) {
        QString why;
        std::optional<Reader> reader = pool.take(&why);
        if (!reader) {
            for (; next < htmls.size(); ++next) {
                readings[next].outcome = RichTextReading::Missing;
                readings[next].why = why;
            }
            break;
        }
        // Every body left goes out at once: the reader reads the next as it answers one, and
        // this thread is woken once an answer is whole.
        Outgoing out;
        for (qsizetype i = next; i < htmls.size(); ++i) {
            out.add(heads[size_t(i)].data(), sizeof heads[size_t(i)]);
            out.add(htmls.at(i).constData(), size_t(htmls.at(i).size()) * sizeof(char16_t));
        }
        for (bool reading = true; reading;) {
            RichTextReading &to = readings[next];
            QString broken;
            switch (exchange(*reader, out, bound, mostUnits, &to.text, &to.whole, &broken)) {
            case Exchange::Done:
                to.outcome = RichTextReading::Read;
                if (++next == htmls.size()) {
                    pool.giveBack(*reader);
                    reading = false;
                }
                continue;
            case Exchange::Late:
                to.outcome = RichTextReading::PastBound;
                to.why = QStringLiteral("it had used %1 s of processor time on it")
                             .arg(std::chrono::duration<double>(bound).count());
                pool.end(*reader, false);
                break;
            case Exchange::Hung:
                to.outcome = RichTextReading::PastBound;
                to.why = QStringLiteral("it had not answered after %1 s")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(kHangGuard).count());
                pool.end(*reader, false);
                break;
            case Exchange::Broken: {
                to.outcome = RichTextReading::Ended;
                const QString how = pool.end(*reader, true);
                to.why = how.isEmpty() ? broken : how;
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

} // namespace platform
