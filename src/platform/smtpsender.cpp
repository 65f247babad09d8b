#include "platform/mailsender.h"

#include "platform/gmimesupport.h"
#include "platform/idlesocket.h"
#include "platform/lqerror.h"

#include <QByteArrayList>
#include <QRegularExpression>
#include <QScopeGuard>

#include <curl/curl.h>
#include <linux/sockios.h>
#include <sodium.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

void ensureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

LqError smtpError(int number, const QString &text)
{
    return LqError(number, text, QStringLiteral("SmtpSender"), QStringLiteral("send"));
}

// QUIT is polite, not needed: a server that does not answer it is left this long.
constexpr auto kQuitWait = std::chrono::seconds(2);
// How long the server may take to connect and greet, and to answer each command.
constexpr long kReplyWaitSecs = 30;
// The message's last bytes, held back until the look before its end.
constexpr qsizetype kLastPiece = 8;

} // namespace

struct SmtpSender::Impl {
    // Where in the SMTP dialogue a reply came: it tells whom a refusal is about.
    enum class Stage { Greeting, Hello, Auth, StartTls, MailFrom, Rcpt, Data, DataEnd, Other };
    struct Reply {
        Stage stage;
        QByteArray text;
    };

    MailClientConfig config;
    std::unique_ptr<MessageComposer> composer; // made on first use: a bad From fails that mail
    CURL *curl = nullptr;
    std::string url;
    std::string user;
    std::string password;
    const QByteArray *payload = nullptr;
    qsizetype offset = 0;
    const std::function<bool()> *handingOver = nullptr;
    bool heldBack = false;
    Stage stage = Stage::Greeting;
    QList<Reply> replies; // what the server answered during the current mail
    int connections = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The connection's sockets (a name with several addresses may have more than one
    // being tried), so that another thread can break a transfer off: a shut socket
    // wakes libcurl at once, wherever it waits for the server.
    std::mutex socketMutex;
    std::vector<curl_socket_t> sockets;
    bool dropped = false;    // the connection was ended without a word; under socketMutex
    std::stop_token stop;    // the current mail's own; set on the thread that delivers, before the transfer
    bool performing = false; // inside curl_easy_perform, on the thread that delivers

    bool stopped() const { return stop.stop_requested(); }

    static curl_socket_t openSocket(void *self, curlsocktype, curl_sockaddr *address)
    {
        auto *d = static_cast<Impl *>(self);
        std::lock_guard lock(d->socketMutex);
        if (d->stopped())
            return CURL_SOCKET_BAD;
        const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s != CURL_SOCKET_BAD) {
            d->sockets.push_back(s);
            d->dropped = false;
        }
        return s;
    }

    static int closeSocket(void *self, curl_socket_t item)
    {
        auto *d = static_cast<Impl *>(self);
        std::lock_guard lock(d->socketMutex);
        d->sockets.erase(std::remove(d->sockets.begin(), d->sockets.end(), item), d->sockets.end());
        return ::close(item);
    }

    // Ends the connection without a word to the server.
    void dropConnection()
    {
        std::lock_guard lock(socketMutex);
        for (const curl_socket_t s : sockets)
            ::shutdown(s, SHUT_RDWR);
        dropped = true;
    }

    // A kept connection is used for the next mail only while the server has said nothing
    // since its last answer.
    void dropIfServerSpoke()
    {
        std::lock_guard lock(socketMutex);
        for (const curl_socket_t s : sockets)
            dropped = shutIfServerSpoke(s) || dropped;
    }

    // A connection still open that a QUIT may end politely.
    bool connected()
    {
        std::lock_guard lock(socketMutex);
        return !sockets.empty() && !dropped;
    }

    // Also stops the phases that have no socket yet (the name lookup).
    static int progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Impl *>(self)->stopped() ? 1 : 0;
    }

    // Waits until the connection has put on the wire what it was handed: on a slow line it
    // sits in the socket's queue, and a look made then would come before those bytes went.
    // Waiting ends at a stop, or after a server's reply time with nothing taken.
    void waitTillSent()
    {
        std::vector<curl_socket_t> open;
        {
            std::lock_guard lock(socketMutex);
            open = sockets;
        }
        auto pause = std::chrono::microseconds(50);
        auto lastTaken = std::chrono::steady_clock::now();
        long before = -1;
        while (!stopped()) {
            long queued = 0;
            for (const curl_socket_t s : open) {
                int n = 0;
                if (::ioctl(s, SIOCOUTQNSD, &n) == 0)
                    queued += n;
            }
            if (queued <= 0)
                return;
            const auto now = std::chrono::steady_clock::now();
            if (queued != before) {
                before = queued;
                lastTaken = now;
            } else if (now - lastTaken > std::chrono::seconds(kReplyWaitSecs)) {
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
        }
    }

    static size_t read(char *buffer, size_t size, size_t count, void *self)
    {
        auto *d = static_cast<Impl *>(self);
        if (!d->payload)
            return 0;
        const qsizetype left = d->payload->size() - d->offset;
        size_t n = std::min(size * count, size_t(left));
        if (left > kLastPiece) {
            // The last few bytes go as a piece of their own: libcurl asks for a piece only
            // once the one before went to the connection.
            n = std::min(n, size_t(left - kLastPiece));
        } else if (d->stage != Stage::DataEnd) {
            // The last bytes: the end of the message follows them.
            d->waitTillSent();
            if (d->stopped())
                return CURL_READFUNC_ABORT;
            if (d->handingOver && *d->handingOver && !(*d->handingOver)()) {
                d->heldBack = true;
                return CURL_READFUNC_ABORT;
            }
            d->stage = Stage::DataEnd;
        }
        std::memcpy(buffer, d->payload->constData() + d->offset, n);
        d->offset += qsizetype(n);
        return n;
    }

    // Only the server's replies are kept, and the verb of each command we send:
    // what follows AUTH carries the credentials.
    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        auto *d = static_cast<Impl *>(self);
        if (type == CURLINFO_HEADER_OUT) {
            const QByteArray verb = QByteArray(data, qsizetype(std::min<size_t>(size, 8))).toUpper();
            if (verb.startsWith("EHLO") || verb.startsWith("HELO"))
                d->stage = Stage::Hello;
            else if (verb.startsWith("AUTH"))
                d->stage = Stage::Auth;
            else if (verb.startsWith("STARTTLS"))
                d->stage = Stage::StartTls;
            else if (verb.startsWith("MAIL"))
                d->stage = Stage::MailFrom;
            else if (verb.startsWith("RCPT"))
                d->stage = Stage::Rcpt;
            else if (verb.startsWith("DATA"))
                d->stage = Stage::Data;
            else if (verb.startsWith("QUIT") || verb.startsWith("RSET") || verb.startsWith("NOOP"))
                d->stage = Stage::Other;
            // Said within a transfer, QUIT ends a connection that failed (a server that
            // stopped answering among them): its goodbye is not waited for.
            if (verb.startsWith("QUIT") && d->performing)
                d->dropConnection();
        } else if (type == CURLINFO_HEADER_IN) {
            d->replies.append({d->stage, QByteArray(data, qsizetype(size)).trimmed()});
            if (d->replies.size() > 32)
                d->replies.removeFirst();
        }
        return 0;
    }

    // The last refusal (4xx or 5xx) of the current mail; none when the server refused nothing.
    const Reply *refusal() const
    {
        for (auto it = replies.crbegin(); it != replies.crend(); ++it) {
            if (!it->text.isEmpty() && (it->text.at(0) == '4' || it->text.at(0) == '5'))
                return &*it;
        }
        return nullptr;
    }
};

SmtpSender::SmtpSender(const MailClientConfig &config) : d(std::make_unique<Impl>())
{
    ensureCurl();
    d->config = config;
    QString host = config.smtpHost.trimmed();
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    static const QRegularExpression ipv6(QStringLiteral("^\\[?[0-9A-Fa-f:.]+\\]?$"));
    if (host.contains(QLatin1Char(':')) && ipv6.match(host).hasMatch()) {
        if (!host.startsWith(QLatin1Char('[')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
    } else if (!hostName.match(host).hasMatch()) {
        throw LqError(errnum::LoginFailure, QStringLiteral("\"%1\" is not a mail server name.").arg(headerSafe(host)),
                      QStringLiteral("SmtpSender"), QStringLiteral("SmtpSender"));
    }
    if (config.smtpPort <= 0 || config.smtpPort > 65535)
        throw LqError(errnum::LoginFailure, QStringLiteral("%1 is not a port number.").arg(config.smtpPort),
                      QStringLiteral("SmtpSender"), QStringLiteral("SmtpSender"));
    const char *scheme = config.security == SmtpSecurity::Tls ? "smtps://" : "smtp://";
    d->url = scheme + host.toStdString() + ':' + std::to_string(config.smtpPort);
    d->user = config.smtpUser.trimmed().toStdString();
    d->password = config.smtpPassword.toStdString();

    d->curl = curl_easy_init();
    if (!d->curl)
        throw LqError(errnum::Network, QStringLiteral("The mail transport could not start."),
                      QStringLiteral("SmtpSender"), QStringLiteral("SmtpSender"));
    CURL *c = d->curl;
    curl_easy_setopt(c, CURLOPT_URL, d->url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kReplyWaitSecs);
    // The library's own bound is two minutes per command.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplyWaitSecs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Impl::debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, d.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Impl::read);
    curl_easy_setopt(c, CURLOPT_READDATA, d.get());
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Impl::openSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, d.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Impl::closeSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, d.get());
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, d.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // A mail broken off during its name lookup returns at once: the lookup's thread is
    // left to end by itself, where libcurl would wait for it as long as the name server takes.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     long(config.security == SmtpSecurity::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    if (!d->user.empty()) {
        // Credentials go through their own options, never into the URL.
        curl_easy_setopt(c, CURLOPT_USERNAME, d->user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, d->password.c_str());
    }
}

SmtpSender::~SmtpSender()
{
    if (d->curl) {
        d->dropIfServerSpoke();
        if (!d->connected()) {
            d->dropConnection();
            curl_easy_cleanup(d->curl);
        } else {
            // Says QUIT on the open connection, and hangs up when no answer comes soon.
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            std::thread watch([&] {
                std::unique_lock lock(m);
                if (!cv.wait_for(lock, kQuitWait, [&] { return done; }))
                    d->dropConnection();
            });
            curl_easy_cleanup(d->curl);
            {
                std::lock_guard lock(m);
                done = true;
            }
            cv.notify_one();
            watch.join();
        }
    }
    if (!d->password.empty())
        sodium_memzero(d->password.data(), d->password.size());
}

int SmtpSender::connectionsOpened() const
{
    return d->connections;
}

const MailClientConfig &SmtpSender::config() const
{
    return d->config;
}

SendOutcome SmtpSender::deliver(const OutgoingMail &mail)
{
    return prepareAndDeliver(mail, {});
}

SendOutcome SmtpSender::deliver(const OutgoingMail &mail, std::stop_token stop)
{
    return prepareAndDeliver(mail, std::move(stop));
}

SendOutcome SmtpSender::prepareAndDeliver(const OutgoingMail &mail, std::stop_token stop)
{
    // Every address is checked before the server hears from us.
    PreparedMail prepared;
    try {
        if (!d->composer)
            d->composer = std::make_unique<MessageComposer>(d->config);
        prepared = d->composer->prepare(mail);
    } catch (const LqError &e) {
        SendOutcome out;
        out.kind = SendOutcome::Failed;
        out.text = e.description();
        out.number = e.number();
        return out;
    }
    return deliverPrepared(prepared, {}, stop);
}

SendOutcome SmtpSender::deliverPrepared(const PreparedMail &mail, const std::function<bool()> &handingOver,
                                        std::stop_token stop)
{
    // Set before the stop is first looked at; while this mail is on its way its stop
    // shuts the connection's sockets, which wakes libcurl wherever it waits.
    d->stop = stop;
    const auto ended = qScopeGuard([this] { d->stop = {}; });
    const std::stop_callback breakOff(stop, [this] { d->dropConnection(); });
    SendOutcome out;
    if (d->stopped()) {
        out.kind = SendOutcome::Failed;
        out.number = errnum::Mail;
        out.text = QStringLiteral("Sending was stopped.");
        return out;
    }
    curl_slist *rcpt = nullptr;
    for (const QByteArray &address : mail.recipients)
        rcpt = curl_slist_append(rcpt, address.constData());
    CURL *c = d->curl;
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail.from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(mail.data.size()));
    d->payload = &mail.data;
    d->handingOver = &handingOver;
    CURLcode rc = CURLE_OK;
    bool closed = false;
    // One try, over the kept connection or a new one; true when it opened a new one.
    const auto attempt = [&] {
        d->dropIfServerSpoke();
        d->offset = 0;
        d->heldBack = false;
        d->stage = Impl::Stage::Greeting; // on a reused connection the first command says otherwise
        d->replies.clear();
        d->errorBuffer[0] = 0;
        d->performing = true;
        rc = curl_easy_perform(c);
        d->performing = false;
        // The library words an end of the connection after its own inner workings.
        closed = rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_GOT_NOTHING;
        // A connection goes on to the next mail only after a mail it took. libcurl says no
        // RSET between mails, and keeps the connection after a refused final "." (which a
        // loose server leaves open as a transaction), a silence at it or a 421 to it.
        if (rc != CURLE_OK)
            d->dropConnection();
        long opened = 0;
        if (curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
            d->connections += int(opened);
        return opened > 0;
    };
    // The server ended the kept connection as the mail began on it: its 421 for the idle
    // connection, or its hang-up, crossed our MAIL FROM. Nothing of the mail was taken.
    const auto endedAtMailFrom = [&] {
        using Stage = Impl::Stage;
        if (rc == CURLE_OK || d->stopped() || d->heldBack || d->offset > 0)
            return false;
        if (closed && (d->stage == Stage::Greeting || d->stage == Stage::MailFrom))
            return true;
        const Impl::Reply *refusal = d->refusal();
        return refusal && refusal->stage == Stage::MailFrom && refusal->text.startsWith("421");
    };
    // Such a mail goes once more, over a new connection.
    if (!attempt() && endedAtMailFrom())
        attempt();
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_slist_free_all(rcpt);
    const bool wholeMessageOut = !mail.data.isEmpty() && d->offset >= mail.data.size();
    d->payload = nullptr;
    d->handingOver = nullptr;
    if (rc == CURLE_OK)
        return out;
    if (d->heldBack) {
        out.kind = SendOutcome::Failed;
        out.number = errnum::Mail;
        out.text = QStringLiteral("The mail was held back before its end.");
        return out;
    }
    if (d->stopped()) {
        out.kind = wholeMessageOut ? SendOutcome::Unknown : SendOutcome::Failed;
        out.number = errnum::Mail;
        out.text = wholeMessageOut ? QStringLiteral("Sending was stopped while the mail server was taking the mail: "
                                                    "it may have arrived.")
                                   : QStringLiteral("Sending was stopped before the mail went.");
        return out;
    }

    if (const Impl::Reply *refusal = d->refusal()) {
        using Stage = Impl::Stage;
        const QString reply = headerSafe(QString::fromUtf8(refusal->text));
        const bool permanent = refusal->text.startsWith('5');
        out.code = reply.left(3).toInt();
        out.number = errnum::Mail;
        // Only a refusal of the recipient is charged to the recipient; any other
        // refusal (login, sender, the server itself) stops the mailing.
        switch (refusal->stage) {
        case Stage::Rcpt:
            out.kind = permanent ? SendOutcome::Refused : SendOutcome::Deferred;
            // A 4xx refuses the recipient for now only: it is told as what it is.
            out.text = (permanent ? QStringLiteral("The mail server refused the recipient: %1")
                                  : QStringLiteral("The mail server deferred the recipient: %1"))
                           .arg(reply);
            return out;
        case Stage::Data:
        case Stage::DataEnd:
            out.kind = permanent && mail.recipients.size() == 1 ? SendOutcome::Refused : SendOutcome::Failed;
            out.text = QStringLiteral("The mail server refused the mail: %1").arg(reply);
            return out;
        case Stage::Greeting:
        case Stage::Hello:
        case Stage::StartTls:
            out.kind = SendOutcome::Failed;
            out.text = QStringLiteral("The mail server %1 refused the connection: %2")
                           .arg(headerSafe(d->config.smtpHost), reply);
            return out;
        case Stage::Auth:
            out.kind = SendOutcome::Failed;
            out.text = QStringLiteral("The mail server refused the login: %1").arg(reply);
            return out;
        case Stage::MailFrom:
            out.kind = SendOutcome::Failed;
            out.text =
                QStringLiteral("The mail server refused the sender %1: %2").arg(QString::fromUtf8(mail.from), reply);
            return out;
        case Stage::Other:
            break;
        }
        out.kind = SendOutcome::Failed;
        out.text = QStringLiteral("The mail server refused the mail: %1").arg(reply);
        return out;
    }
    const QString detail = closed ? QStringLiteral("the server closed the connection")
                                  : QString::fromUtf8(d->errorBuffer[0] ? d->errorBuffer : curl_easy_strerror(rc));
    const bool network = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                         rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_SSL_CONNECT_ERROR ||
                         rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
                         rc == CURLE_GOT_NOTHING;
    // The message went out whole and no answer came: the server may have it.
    out.kind = wholeMessageOut ? SendOutcome::Unknown : SendOutcome::Failed;
    out.number = network ? errnum::Network : errnum::Mail;
    out.unanswered = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_OPERATION_TIMEDOUT;
    if (wholeMessageOut && rc == CURLE_OPERATION_TIMEDOUT)
        out.text = QStringLiteral("The mail server %1 took the whole mail but did not answer within %2 seconds: it "
                                  "may have arrived.")
                       .arg(headerSafe(d->config.smtpHost))
                       .arg(kReplyWaitSecs);
    else if (wholeMessageOut)
        out.text =
            QStringLiteral("The mail server %1 took the whole mail but gave no answer (%2): it may have arrived.")
                .arg(headerSafe(d->config.smtpHost), headerSafe(detail));
    else
        out.text = QStringLiteral("The mail could not be sent through %1: %2")
                       .arg(headerSafe(d->config.smtpHost), headerSafe(detail));
    return out;
}

void SmtpSender::send(const OutgoingMail &mail)
{
    const SendOutcome out = deliver(mail);
    if (out.kind != SendOutcome::Accepted)
        throw smtpError(out.number, out.text);
}

} // namespace platform
