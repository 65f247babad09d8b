/*
 * Runs a local vsftpd for tests, plus a loopback relay that hides the server's close of a
 * connection from the client. VsftpdPeer builds a private tree under m_dir: a read-only anonymous
 * root, a writable "up" folder that may sit on a SmallMount of limited size, an empty
 * secure_chroot_dir and an optional self-signed certificate. It then writes vsftpd.conf and
 * launches the server through ftpserverprocess. LateCloseRelay accepts on an ephemeral loopback
 * port and pairs each accepted socket with a new connection to the target port. A single poll
 * thread copies bytes both ways, and a pipe is the only signal that stops it.
 */
#include "vsftpdpeer.h"

#include "ftpserverprocess.h"
#include "support/smallmount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

VsftpdPeer::~VsftpdPeer()
{
    // Its processes of each login too: they hold the disk while they live.
    ftpserverprocess::killAll(m_process);
    m_disk.reset();
}

QString VsftpdPeer::folder() const
{
    return m_dir.filePath(QStringLiteral("root/up"));
}

QString VsftpdPeer::certificateFile() const
{
    return m_dir.filePath(QStringLiteral("cert.pem"));
}

QByteArray VsftpdPeer::protocolLog() const
{
    // The file exists only when start ran with options.protocolLog, so an empty array means
    // logging was off, nothing was logged yet, or the read failed.
    QFile log(m_dir.filePath(QStringLiteral("protocol.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool VsftpdPeer::start(const Options &options)
{
    const QString program = QStringLiteral("/usr/sbin/vsftpd");
    const passwd *ftpUser = ftpserverprocess::ftpUser(program, &m_why);
    if (!ftpUser)
        return false;
    const QString base = m_dir.path();
    const QString root = base + QStringLiteral("/root");
    const QString empty = base + QStringLiteral("/empty");
    QDir().mkpath(folder());
    QDir().mkpath(empty);
    // With diskBytes zero or below, the upload folder stays an ordinary directory on the test's
    // own filesystem.
    if (options.diskBytes > 0) {
        m_disk = std::make_unique<SmallMount>(folder(), options.diskBytes);
        if (!m_disk->mounted()) {
            m_why = m_disk->error();
            return false;
        }
    }
    // The anonymous root must not be writable by the anonymous user; its /up is.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                      QFile::ReadGroup | QFile::ExeGroup;
    // These bits give mode 0755, so only the owner can write to base, root and empty.
    for (const QString &dir : {base, root, empty})
        QFile::setPermissions(dir, open);
    // Only the upload folder is handed to the ftp account, so anonymous uploads and mkdir succeed
    // there and nowhere above it.
    if (::chown(QFile::encodeName(folder()).constData(), ftpUser->pw_uid, ftpUser->pw_gid) != 0) {
        m_why = QStringLiteral("cannot hand the upload folder to the user ftp");
        return false;
    }
    QString tls = QStringLiteral("ssl_enable=NO\n");
    if (options.tls) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                       base + QStringLiteral("/key.pem"), QStringLiteral("-out"), certificateFile(),
                       QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-days"),
                       QStringLiteral("2")});
        // Without a zero exit within 60 seconds, TLS startup fails rather than continuing with no
        // key or certificate.
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            m_why = QStringLiteral("openssl could not make a certificate");
            return false;
        }
        // Debian's own TLS lines, require_ssl_reuse left at its default (YES).
        tls = QStringLiteral("ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                             "force_anon_data_ssl=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n")
                  .arg(certificateFile(), base + QStringLiteral("/key.pem"));
    }
    const QString configFile = base + QStringLiteral("/vsftpd.conf");
    // The text depends on the port, so startListening can produce the config for whichever port it
    // settles on and report it in m_port. The caller's options.config comes after the built-in
    // lines and the TLS lines, and protocol logging comes last.
    const auto config = [&](int port) {
        return QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                              "background=NO\nanonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                              "anon_root=%2\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                              "anon_other_write_enable=YES\nanon_umask=022\npasv_enable=YES\n"
                              "pasv_address=127.0.0.1\nseccomp_sandbox=NO\nisolate_network=NO\nxferlog_enable=NO\n"
                              "secure_chroot_dir=%3\nmax_per_ip=0\nmax_clients=0\n")
                   .arg(port)
                   .arg(root, empty)
                   .toUtf8() +
               tls.toUtf8() + options.config.toUtf8() +
               (options.protocolLog ? QStringLiteral("xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
                                                     "vsftpd_log_file=%1\n")
                                          .arg(m_dir.filePath(QStringLiteral("protocol.log")))
                                          .toUtf8()
                                    : QByteArray());
    };
    return ftpserverprocess::startListening(m_process, program, {configFile}, configFile, config, &m_port, &m_why);
}

LateCloseRelay::~LateCloseRelay()
{
    // The thread is joinable only once start got as far as launching loop(). A byte on the pipe
    // wakes poll; if that write fails, shutting down the listening socket is meant to wake poll
    // instead.
    if (m_thread.joinable()) {
        const char stop = 1;
        if (::write(m_wake[1], &stop, 1) != 1)
            ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
    }
    for (const int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

bool LateCloseRelay::start(int targetPort)
{
    m_target = targetPort;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // The address is built with port 0, so bind picks a free port and getsockname reads it back
    // into a for m_port. Any failed step returns false before the thread starts.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &size) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { loop(); });
    return true;
}

void LateCloseRelay::loop()
{
    struct Pair {
        int program;
        int server;
        bool closeHeld = false;
    };
    std::vector<Pair> pairs;
    // Setting program to -1 marks the pair for the erase_if at the end of the round.
    const auto end = [](Pair &p) {
        ::close(p.program);
        ::close(p.server);
        p.program = -1;
    };
    for (;;) {
        // fds layout: index 0 is the wake pipe, 1 the listener, then pair i uses 2+2i for its
        // program socket and 3+2i for its server socket. Pair 1, for example, uses fds[4] and
        // fds[5].
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Pair &p : pairs) {
            fds.push_back({p.program, POLLIN, 0});
            // Once the server's close is held, its socket is polled for no events. It can still
            // report POLLHUP, and the closeHeld check below ignores that.
            fds.push_back({p.server, short(p.closeHeld ? 0 : POLLIN), 0});
        }
        // A failed poll, such as an EINTR, just rebuilds the set and polls again.
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        // Only the first watched pairs have entries in fds, so a pair appended below waits for the
        // next round.
        const size_t watched = pairs.size(); // a pair accepted now is watched from the next round
        if (fds[1].revents & POLLIN) {
            const int program = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(m_target));
            // If accept or connect fails, both descriptors are closed and no pair is kept.
            if (program >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                pairs.push_back({program, server});
            } else {
                ::close(program);
                ::close(server);
            }
        }
        char buffer[16384];
        for (size_t i = 0; i < watched; ++i) {
            Pair &p = pairs[i];
            const short fromProgram = fds[2 + 2 * i].revents;
            const short fromServer = fds[3 + 2 * i].revents;
            // A server EOF or error is not passed on: the program's socket stays open and only
            // closeHeld is set.
            if (fromServer && !p.closeHeld) {
                const ssize_t n = ::recv(p.server, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    p.closeHeld = true;
                } else if (::send(p.program, buffer, size_t(n), MSG_NOSIGNAL) != n) {
                    end(p);
                    // Skips the program branch, which would otherwise recv on a socket end() has
                    // just closed.
                    continue;
                }
            }
            if (fromProgram) {
                const ssize_t n = ::recv(p.program, buffer, sizeof buffer, 0);
                // The program closing, or sending anything after the server has gone, ends both
                // sides.
                if (n <= 0) {
                    end(p);
                } else if (p.closeHeld) {
                    // What the program sent after the server's close finds the login ended.
                    end(p);
                } else if (::send(p.server, buffer, size_t(n), MSG_NOSIGNAL) != n) {
                    end(p);
                }
            }
        }
        std::erase_if(pairs, [](const Pair &p) { return p.program < 0; });
    }
    // After a stop request, every remaining pair is closed before the thread returns.
    for (Pair &p : pairs)
        end(p);
}
