// The program's own reader of HTML mail bodies: the rich-text reader of earlier releases,
// in a process the program can end when a body takes it too long. It reads requests from
// its standard input (a socket the program holds) and answers each on the same socket:
//   request: quint64 its number, quint64 UTF-16 units of markup, quint64 most units of text
//            wanted, the markup
//   answer:  quint64 the request's number, quint64 CPU nanoseconds used so far, quint64 units
//            of the whole text, quint64 units sent (at most the units wanted), the text
// An answer numbered 0 with no text, sent once at the start, says the reader is ready. Requests
// may come ahead of their turn: each is answered in the order it came.
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace {

// Resources a body names (style sheets, background pictures) are never fetched: a mail's text
// is its own, and a path it names on this machine could be a device that never ends.
class NoResources : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

bool readAll(int fd, void *data, size_t size)
{
    auto *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void *data, size_t size)
{
    const auto *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

quint64 cpuNanoseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return quint64(t.tv_sec) * 1000000000u + quint64(t.tv_nsec);
}

// Head and text in one send where the socket takes them: the program waits for the whole answer,
// and is woken once for it.
bool answer(int fd, quint64 number, const QString &text, quint64 most)
{
    quint64 sent = std::min<quint64>(quint64(text.size()), most);
    if (sent > 0 && sent < quint64(text.size()) && text.at(qsizetype(sent) - 1).isHighSurrogate())
        --sent;
    quint64 head[4] = {number, cpuNanoseconds(), quint64(text.size()), sent};
    iovec parts[2] = {{head, sizeof head}, {const_cast<QChar *>(text.constData()), size_t(sent) * sizeof(char16_t)}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    const size_t size = parts[0].iov_len + parts[1].iov_len;
    ssize_t n = 0;
    do
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    if (size_t(n) == size)
        return true;
    // The rest as the socket takes it.
    if (size_t(n) < sizeof head)
        return writeAll(fd, reinterpret_cast<const char *>(head) + n, sizeof head - size_t(n)) &&
               writeAll(fd, text.constData(), size_t(sent) * sizeof(char16_t));
    return writeAll(fd, reinterpret_cast<const char *>(text.constData()) + (size_t(n) - sizeof head), size - size_t(n));
}

// The markup the program sends is bounded by its own limit; anything larger is no request of its.
constexpr quint64 kMostUnits = quint64(64) * 1024 * 1024;

} // namespace

int main(int argc, char **argv)
{
    // The requests come on standard input; standard output goes where errors go, so that
    // nothing a library prints mixes with the answers.
    const int channel = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (channel < 0)
        return 2;
    ::dup2(2, 1);
    if (const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC); none >= 0)
        ::dup2(none, 0);

    // Ends with the program, even while a body holds it. Tests may ask for another interval.
    std::chrono::microseconds every = std::chrono::milliseconds(100);
    if (argc > 2 && std::strcmp(argv[1], "--watch-every-us") == 0)
        every = std::chrono::microseconds(std::max(std::atoll(argv[2]), 0LL));
    const pid_t program = ::getppid();
    std::thread([program, every] {
        for (;;) {
            std::this_thread::sleep_for(every);
            if (::getppid() != program)
                ::_exit(0);
        }
    }).detach();

#if !defined(__SANITIZE_ADDRESS__)
    // A body that would take more memory than this ends the reader; the program then reads
    // it the other way.
    const rlimit memory{rlim_t(3) << 30, rlim_t(3) << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif

    // What the reader says of a body's markup (a font size of 0 and the like) is of no use to
    // anyone: the program tells what matters of a reading.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Each reading frees what it took; kept for the next instead of given back each time.
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    ::mallopt(M_TOP_PAD, 16 << 20);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    NoResources provider;
    if (!answer(channel, 0, QString(), 0))
        return 0;
    for (;;) {
        quint64 head[3] = {};
        if (!readAll(channel, head, sizeof head) || head[1] > kMostUnits)
            return 0;
        QString html(qsizetype(head[1]), Qt::Uninitialized);
        if (!readAll(channel, html.data(), size_t(head[1]) * sizeof(char16_t)))
            return 0;
        const QString text = QTextDocumentFragment::fromHtml(html, &provider).toPlainText();
        if (!answer(channel, head[0], text, head[2]))
            return 0;
    }
}
