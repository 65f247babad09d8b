#include "silentnameserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Set for the child that runs the test in its namespaces.
constexpr char kChildMark[] = "LQ_SILENT_NAME_SERVER";

QString systemError(const QString &what)
{
    // Reads errno as the failing system call just before left it, so it is called right after that
    // call.
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray namespaceOf(const char *process, const char *kind)
{
    // These links read as kind:[inode], so two processes share a namespace exactly when the
    // targets are equal.
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/%2").arg(QLatin1String(process), QLatin1String(kind)))
        .toUtf8();
}

} // namespace

SilentNameServer::SilentNameServer()
{
    // Only the environment runChild gives its child holds the mark, so the child's own object goes
    // to setUp instead of starting another child.
    if (qEnvironmentVariableIsSet(kChildMark))
        setUp();
    else
        runChild();
}

SilentNameServer::~SilentNameServer()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

QString SilentNameServer::hostName(const QString &label)
{
    return label + QStringLiteral(".silent-name-server.test");
}

void SilentNameServer::runChild()
{
    // Tried on its own first: a failure there is the machine's, not the test's.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    // A run of true under unshare separates a machine without root or unshare, which gives
    // Unavailable with the reason, from a failing test.
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("true")});
    const bool probed = probe.waitForFinished(30000);
    if (!probed || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        m_why = QStringLiteral("no network namespace can be made here (root and unshare are needed): ") +
                (probed ? QString::fromLocal8Bit(probe.readAll()).trimmed() : probe.errorString());
        return;
    }
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name =
        QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildMark), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // "--propagation private" keeps mounts made in the child from reaching this process, and the
    // filter reruns only "Suite.Name" of the current test.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                 QStringLiteral("private"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=") + name});
    // After four minutes the child is killed and given five seconds to be reaped before its output
    // is read.
    const bool ended = child.waitForFinished(240000);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QString out = QString::fromLocal8Bit(child.readAll());
    // Set before the outcome is checked, so a caller returns without doing the test's work even
    // when the child failed.
    m_where = Elsewhere;
    if (!ended) {
        ADD_FAILURE() << "the test did not end in its namespaces:\n" << out.toStdString();
        return;
    }
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    // A skipped child prints its reason between "Skipped\n" (8 characters) and "[  SKIPPED ]". For
    // example, "Skipped\nnot in namespaces of its own\n[  SKIPPED ]" makes why() "not in
    // namespaces of its own" and where() Unavailable.
    const qsizetype skipped = out.indexOf(QLatin1String("Skipped\n"));
    if (passed && skipped >= 0) {
        m_where = Unavailable;
        m_why = out.mid(skipped + 8, out.indexOf(QLatin1String("[  SKIPPED ]"), skipped) - skipped - 8).trimmed();
        return;
    }
    // A zero exit without "[  PASSED  ] 1 test" also fails, as when the filter matched no test.
    if (!passed || !out.contains(QLatin1String("[  PASSED  ] 1 test")))
        ADD_FAILURE() << "in its namespaces:\n" << out.toStdString();
}

void SilentNameServer::setUp()
{
    // Only where the namespaces are this process's own: what follows would change the
    // machine's name service otherwise.
    if (namespaceOf("self", "mnt") == namespaceOf("1", "mnt") ||
        namespaceOf("self", "net") == namespaceOf("1", "net")) {
        m_why = QStringLiteral("not in namespaces of its own");
        return;
    }
    // Making every mount under / private keeps the later bind over /etc/resolv.conf from spreading
    // to other mount namespaces, even when / was mounted shared.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_why = systemError(QStringLiteral("mount private /"));
        return;
    }
    // The namespace's loopback interface starts down.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The flags are read first so that setting IFF_UP keeps the others. The zeroed last byte of
    // ifr_name stays the terminator.
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0;
    if (up) {
        lo.ifr_flags |= IFF_UP;
        up = ::ioctl(s, SIOCSIFFLAGS, &lo) == 0;
    }
    if (!up)
        m_why = systemError(QStringLiteral("lo up"));
    // The socket serves only the two ioctls and is closed whether they worked or not.
    if (s >= 0)
        ::close(s);
    if (!up)
        return;
    const QString conf = m_dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(conf);
    // One server, asked once, waited for long: a lookup left alone ends after 30 s.
    if (!file.open(QIODevice::WriteOnly) || file.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n") < 0) {
        m_why = QStringLiteral("cannot write ") + conf;
        return;
    }
    file.close();
    // The file lives in m_dir, which lasts as long as this object, so the bound file stays for the
    // whole test.
    if (::mount(QFile::encodeName(conf).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        m_why = systemError(QStringLiteral("mount --bind over /etc/resolv.conf"));
        return;
    }
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        m_why = systemError(QStringLiteral("name server socket"));
        return;
    }
    // Reached only when every step worked; any earlier return leaves Unavailable with m_why set.
    m_where = Here;
}

bool SilentNameServer::waitForQuery(const QString &label, int timeoutMs)
{
    // Outside the child, or after a failed setUp, there is no socket and the answer is false at
    // once.
    if (m_socket < 0)
        return false;
    // The label is found as bytes anywhere in the datagram, with both sides lowercased. A query
    // carries a name's parts length-prefixed, without dots, so a label with a dot is not found as
    // written.
    const QByteArray wanted = label.toLatin1().toLower();
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd p{m_socket, POLLIN, 0};
        // At least 1 ms, so a nearly spent deadline does not make a poll that returns at once; a
        // timeout or error just rechecks the deadline.
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        // A datagram longer than 1500 bytes is cut to the buffer by recv.
        char query[1500];
        const ssize_t n = ::recv(m_socket, query, sizeof query, 0);
        if (n > 0 && QByteArray(query, n).toLower().contains(wanted))
            return true;
    }
    return false;
}
