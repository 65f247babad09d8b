#include "platform/mailsender.h"

#include "platform/gmimesupport.h"
#include "platform/lqerror.h"

#include <QByteArrayList>
#include <QRegularExpression>

#include <curl/curl.h>
#include <sodium.h>

#include <cstring>
#include <mutex>
#include <string>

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

} // namespace

struct SmtpSender::Impl {
    MailClientConfig config;
    CURL *curl = nullptr;
    std::string url;
    std::string user;
    std::string password;
    QByteArray payload;
    qsizetype offset = 0;
    QByteArrayList replies; // what the server answered during the current mail
    int connections = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    static size_t read(char *buffer, size_t size, size_t count, void *self)
    {
        auto *d = static_cast<Impl *>(self);
        const size_t n = std::min(size * count, size_t(d->payload.size() - d->offset));
        std::memcpy(buffer, d->payload.constData() + d->offset, n);
        d->offset += qsizetype(n);
        return n;
    }

    // Only the server's replies are kept: what we send carries the AUTH exchange.
    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        if (type == CURLINFO_HEADER_IN) {
            auto *d = static_cast<Impl *>(self);
            d->replies.append(QByteArray(data, qsizetype(size)).trimmed());
            if (d->replies.size() > 32)
                d->replies.removeFirst();
        }
        return 0;
    }

    QString serverRefusal() const
    {
        for (auto it = replies.crbegin(); it != replies.crend(); ++it) {
            if (!it->isEmpty() && (it->at(0) == '4' || it->at(0) == '5'))
                return headerSafe(QString::fromUtf8(*it));
        }
        return {};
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
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Impl::debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, d.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Impl::read);
    curl_easy_setopt(c, CURLOPT_READDATA, d.get());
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
    if (d->curl)
        curl_easy_cleanup(d->curl); // says QUIT on the open connection
    if (!d->password.empty())
        sodium_memzero(d->password.data(), d->password.size());
}

int SmtpSender::connectionsOpened() const
{
    return d->connections;
}

SendOutcome SmtpSender::deliver(const OutgoingMail &mail)
{
    SendOutcome out;
    // Every address is checked before the server hears from us.
    QList<QByteArray> envelope;
    std::string from;
    try {
        for (const QStringList *list : {&mail.to, &mail.cc, &mail.bcc}) {
            for (const QString &recipient : *list)
                envelope.append(resolveAddress(recipient).toUtf8());
        }
        if (envelope.isEmpty())
            throw LqError(errnum::UnknownRecipient, QStringLiteral("The mail has no recipient."),
                          QStringLiteral("SmtpSender"), QStringLiteral("send"));
        d->payload = composeMessage(mail, d->config);
        from = '<' + resolveAddress(d->config.fromAddress).toStdString() + '>';
    } catch (const LqError &e) {
        out.kind = SendOutcome::Failed;
        out.text = e.description();
        out.number = e.number();
        return out;
    }
    d->offset = 0;

    curl_slist *rcpt = nullptr;
    for (const QByteArray &address : envelope)
        rcpt = curl_slist_append(rcpt, ('<' + address + '>').constData());
    CURL *c = d->curl;
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(d->payload.size()));
    d->replies.clear();
    d->errorBuffer[0] = 0;
    const CURLcode rc = curl_easy_perform(c);
    long opened = 0;
    if (curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
        d->connections += int(opened);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_slist_free_all(rcpt);
    const bool wholeMessageOut = !d->payload.isEmpty() && d->offset >= d->payload.size();
    d->payload.clear();
    if (rc == CURLE_OK)
        return out;

    const QString refusal = d->serverRefusal();
    if (!refusal.isEmpty()) {
        out.code = refusal.left(3).toInt();
        out.kind = refusal.startsWith(QLatin1Char('5')) ? SendOutcome::Refused : SendOutcome::Failed;
        out.number = errnum::Mail;
        out.text = QStringLiteral("The mail server refused the mail: %1").arg(refusal);
        return out;
    }
    const QString detail = QString::fromUtf8(d->errorBuffer[0] ? d->errorBuffer : curl_easy_strerror(rc));
    const bool network = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                         rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_SSL_CONNECT_ERROR ||
                         rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
                         rc == CURLE_GOT_NOTHING;
    // The message went out whole and no answer came: the server may have it.
    out.kind = wholeMessageOut ? SendOutcome::Unknown : SendOutcome::Failed;
    out.number = network ? errnum::Network : errnum::Mail;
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
