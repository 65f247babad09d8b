/*
 * Starts Python test servers for SMTP, FTP, an HTTP proxy and CGI as child processes, and reads
 * back what they recorded. PeerProcess::start runs a script from the tests' peers folder and waits
 * until it prints a line "PORT n". Everything printed up to then is kept as a banner that banner()
 * searches by key. Each peer turns its settings into command-line flags and reads log files the
 * script writes into a folder the peer holds, polling those that grow over time. httpRequest sends
 * one request with libcurl.
 */
#include "peers.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>

#include <curl/curl.h>

PeerProcess::~PeerProcess()
{
    // Closing the script's input first lets it end on its own; it is killed only if it is still
    // running after 3 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool PeerProcess::start(const QString &script, const QStringList &args)
{
    const QString path = QDir(QStringLiteral(LQ_TESTS_DIR)).filePath(QStringLiteral("peers/") + script);
    // The script's error output goes to the test's own, while its standard output stays readable
    // for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{path} + args);
    if (!m_process.waitForStarted(30000)) {
        qWarning().noquote() << script << "did not start within 30 s:" << m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(60000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        // No output within 200 ms while the script still runs just means nothing yet, so the loop
        // tries again until the 60 s deadline.
        if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning) {
            qWarning().noquote() << script << "ended before it named its port";
            return false;
        }
        out += m_process.readAllStandardOutput();
        // The banner holds all output so far, including lines printed before PORT.
        m_banner = out;
        const int at = out.indexOf("PORT ");
        // The at >= 0 test covers output with no PORT yet. For "PORT 2525\n", at is 0, end is 9
        // and mid(5, 4) gives 2525.
        const int end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            m_port = out.mid(at + 5, end - at - 5).trimmed().toInt();
            if (m_port <= 0)
                qWarning().noquote() << script << "named no port it listens on:" << out.mid(at, end - at);
            // A zero or unreadable port ends start with false instead of waiting on.
            return m_port > 0;
        }
    }
    qWarning().noquote() << script << "named no port within 60 s";
    return false;
}

QString PeerProcess::banner(const QString &key) const
{
    for (const QByteArray &line : m_banner.split('\n')) {
        // The key must be followed by a space, so "PORT" does not match a line starting "PORTS".
        // For example, banner("PORT") on "PORT 2525" gives "2525"; with no match the result is
        // empty.
        if (line.startsWith(key.toUtf8() + ' '))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    }
    return {};
}

namespace {
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable file gives an empty list, and SkipEmptyParts drops the empty piece
    // after a final newline.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The file's lines once it has n, or what it has when timeoutMs runs out.
QStringList waitForLines(const QString &path, int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QStringList lines = readLines(path);
    // Polls every 20 ms; when time runs out it returns fewer than n lines, so callers check the
    // count.
    while (lines.size() < n && !deadline.hasExpired()) {
        QThread::msleep(20);
        lines = readLines(path);
    }
    return lines;
}
} // namespace

bool SmtpPeer::start(const QString &user, const QString &password, const QString &rejectRcpt, const QStringList &extra)
{
    QStringList args{QStringLiteral("--dir"), m_dir.path()};
    args << extra;
    // Authentication is only asked for when a user is given; the password is then passed even if
    // it is empty.
    if (!user.isEmpty())
        args << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
    if (!rejectRcpt.isEmpty())
        args << QStringLiteral("--reject-rcpt") << rejectRcpt;
    return PeerProcess::start(QStringLiteral("smtp_server.py"), args);
}

QStringList SmtpPeer::recipientsAccepted() const
{
    return readLines(QDir(m_dir.path()).filePath(QStringLiteral("rcpt.log")));
}

QStringList SmtpPeer::silences() const
{
    return readLines(QDir(m_dir.path()).filePath(QStringLiteral("silent.log")));
}

QStringList SmtpPeer::holds(int n, int timeoutMs) const
{
    return waitForLines(QDir(m_dir.path()).filePath(QStringLiteral("held.log")), n, timeoutMs);
}

QStringList SmtpPeer::idleEnds(int n, int timeoutMs) const
{
    return waitForLines(QDir(m_dir.path()).filePath(QStringLiteral("idle.log")), n, timeoutMs);
}

QList<ReceivedMail> SmtpPeer::received(int n, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QList<ReceivedMail> mails;
    do {
        mails.clear();
        const QDir dir(m_dir.path());
        // Sorted by name, so mails come back in name order. Each .eml pairs with the .env of the
        // same stem, whose first line is the sender and whose other lines are the recipients.
        const QStringList files = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            ReceivedMail m;
            QFile data(dir.filePath(name));
            if (data.open(QIODevice::ReadOnly))
                m.data = data.readAll();
            QFile env(dir.filePath(name.chopped(4) + QStringLiteral(".env")));
            if (env.open(QIODevice::ReadOnly)) {
                const QStringList lines = QString::fromUtf8(env.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (!lines.isEmpty()) {
                    m.mailFrom = lines.first();
                    m.rcptTo = lines.mid(1);
                }
            }
            mails.append(m);
        }
        // With n above 0 it returns as soon as n mails are there. With n at 0 it waits at least
        // 300 ms, so a mail that should not have come has time to show. With timeoutMs 5000, it
        // stops once less than 4700 ms remain.
        if (mails.size() >= n && (n > 0 || deadline.remainingTime() < timeoutMs - 300))
            break;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return mails;
}

bool FtpPeer::start(const QString &user, const QString &password)
{
    FtpPeerOptions options;
    options.user = user;
    options.password = password;
    return start(options);
}

// Each option that is set adds its flag; options left at their defaults leave the script's own
// behaviour.
bool FtpPeer::start(const FtpPeerOptions &o)
{
    QStringList args{QStringLiteral("--root"),     m_root.path(),
                     QStringLiteral("--user"),     o.user,
                     QStringLiteral("--password"), o.password,
                     QStringLiteral("--log"),      m_state.filePath(QStringLiteral("events.log"))};
    if (o.tls)
        args << QStringLiteral("--tls") << m_state.filePath(QStringLiteral("tls"));
    if (o.certByCa)
        args << QStringLiteral("--cert-by-ca");
    if (o.certExpired)
        args << QStringLiteral("--cert-expired");
    if (!o.certName.isEmpty())
        args << QStringLiteral("--cert-name") << o.certName;
    if (o.tlsOld)
        args << QStringLiteral("--tls-old");
    if (o.noProtP)
        args << QStringLiteral("--no-prot-p");
    if (o.greetingDelay > 0)
        args << QStringLiteral("--greeting-delay") << QString::number(o.greetingDelay);
    if (o.replyDelay > 0)
        args << QStringLiteral("--reply-delay") << QString::number(o.replyDelay);
    if (o.noMlsd)
        args << QStringLiteral("--no-mlsd");
    if (o.hideDotFiles)
        args << QStringLiteral("--hide-dot-files");
    if (o.dotsWithA)
        args << QStringLiteral("--dot-files-with-a");
    for (const QString &e : o.extraEntries)
        args << QStringLiteral("--extra-entry=") + e;
    // dropAfter 0 is passed on; only a negative value leaves the flag out.
    if (o.dropAfter >= 0)
        args << QStringLiteral("--drop-after") << QString::number(o.dropAfter)
             << QStringLiteral("--drop-file=") + o.dropFile;
    for (const QString &st : o.stalls)
        args << QStringLiteral("--stall") << st;
    for (const QString &line : o.rawLines)
        args << QStringLiteral("--raw-line=") + line;
    if (o.endlessListing > 0)
        args << QStringLiteral("--endless-listing") << QString::number(o.endlessListing);
    if (!o.trickleListing.isEmpty())
        args << QStringLiteral("--trickle-listing=") + o.trickleListing;
    if (o.noChmod)
        args << QStringLiteral("--no-chmod");
    for (const QString &cmd : o.noFinalReply)
        args << QStringLiteral("--no-final-reply") << cmd;
    for (const QString &cmd : o.refuse)
        args << QStringLiteral("--refuse") << cmd;
    for (const QString &cmd : o.holds)
        args << QStringLiteral("--hold") << cmd;
    // The let-go path is passed only when some command is held; letGo() makes that file to free
    // them.
    if (!o.holds.isEmpty())
        args << QStringLiteral("--let-go") << m_state.filePath(QStringLiteral("let-go"));
    if (o.noRenameOver)
        args << QStringLiteral("--no-rename-over");
    if (o.silentAuth)
        args << QStringLiteral("--silent-auth");
    if (!o.takenByAnother.isEmpty())
        args << QStringLiteral("--taken-by-another") << o.takenByAnother;
    for (const QString &cmd : o.makeAndHold)
        args << QStringLiteral("--make-and-hold") << cmd;
    for (const QString &cmd : o.madeRefused)
        args << QStringLiteral("--made-then-refused") << cmd;
    if (o.idleTime > 0)
        args << QStringLiteral("--idle-time") << QString::number(o.idleTime);
    if (o.idleEndOpen)
        args << QStringLiteral("--idle-end-open");
    return PeerProcess::start(QStringLiteral("ftp_server.py"), args);
}

bool FtpPeer::letGo() const
{
    QFile file(m_state.filePath(QStringLiteral("let-go")));
    // Opening for writing creates the empty file that serves as the signal; false if it could not
    // be made.
    return file.open(QIODevice::WriteOnly);
}

QStringList FtpPeer::events() const
{
    return readLines(m_state.filePath(QStringLiteral("events.log")));
}

QStringList FtpPeer::eventsEndingWith(const QString &last) const
{
    const QDeadlineTimer deadline(20000);
    QStringList now = events();
    // Polls every 10 ms, for up to 20 s, until the last event equals last; at the deadline it
    // returns whatever is there.
    while ((now.isEmpty() || now.last() != last) && !deadline.hasExpired()) {
        QThread::msleep(10);
        now = events();
    }
    return now;
}

bool ProxyPeer::start()
{
    return PeerProcess::start(QStringLiteral("http_proxy.py"),
                              {QStringLiteral("--log"), m_state.filePath(QStringLiteral("tunnels.log"))});
}

QStringList ProxyPeer::tunnels() const
{
    QStringList out;
    for (const QString &line : readLines(m_state.filePath(QStringLiteral("tunnels.log"))))
        out << line.mid(7);
    return out;
}

bool CgiPeer::start(const QString &dir, int cpuSeconds)
{
    QStringList args = {QStringLiteral("--dir"), dir};
    // A cpuSeconds of 0 or less leaves out the flag.
    if (cpuSeconds > 0)
        args << QStringLiteral("--cpu-seconds") << QString::number(cpuSeconds);
    return PeerProcess::start(QStringLiteral("cgi_server.py"), args);
}

QByteArray HttpReply::header(const QByteArray &name) const
{
    for (const QByteArray &line : headers.split('\n')) {
        const int colon = line.indexOf(':');
        // Names compare without regard to case, and the first matching line wins; lines with no
        // colon before their text, such as the status line, are skipped.
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

namespace {
size_t collect(char *data, size_t size, size_t n, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * n));
    // Returning the full count tells curl every byte was taken; any other count makes it stop the
    // transfer.
    return size * n;
}
} // namespace

HttpReply httpRequest(const QString &method, const QString &url, const QByteArray &body,
                      const QList<QByteArray> &headers)
{
    HttpReply reply;
    CURL *curl = curl_easy_init();
    if (!curl) {
        reply.error = QStringLiteral("no curl");
        return reply;
    }
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    // The whole transfer is capped at 30 s, and redirects are not followed, so a test sees a 3xx
    // reply itself.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (method == QLatin1String("POST")) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        // The size is given explicitly, so the body is sent whole even if it holds zero bytes;
        // curl reads it from body, which outlives the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    curl_slist *list = nullptr;
    for (const QByteArray &h : headers)
        list = curl_slist_append(list, h.constData());
    // An empty Expect header keeps curl from asking for 100-continue, so a POST body goes at once
    // instead of waiting for a 100 reply.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    // The status stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    reply.status = int(code);
    // ok only says the transfer finished; a 404 reply still has ok true, so callers check status
    // too.
    reply.ok = rc == CURLE_OK;
    if (!reply.ok)
        reply.error = QString::fromUtf8(curl_easy_strerror(rc));
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

platform::MailClientConfig smtpConfig(int port, const QString &fromAddress, const QString &maildir)
{
    // Only the mail folder, the local host, the port and the sender are set; every other field
    // keeps its default.
    platform::MailClientConfig c;
    c.maildir = maildir;
    c.smtpHost = QStringLiteral("127.0.0.1");
    c.smtpPort = port;
    c.fromAddress = fromAddress;
    return c;
}

void sendThroughPort(int port)
{
    // Loads the saved settings, changes only the port and saves them back, then clears the default
    // sender.
    platform::MailClientConfig c = platform::MailClientConfig::load();
    c.smtpPort = port;
    c.save();
    platform::setDefaultSender(nullptr);
}

int countEvents(const QStringList &events, const QString &prefix)
{
    // Counts the events that start with prefix; an empty list gives 0.
    int n = 0;
    for (const QString &e : events)
        n += e.startsWith(prefix) ? 1 : 0;
    return n;
}
