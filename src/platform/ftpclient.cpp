#include "platform/ftpclient.h"

#include "platform/idlesocket.h"
#include "platform/textfile.h"

#include <QByteArrayList>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

void ensureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool hasControl(const QByteArray &bytes)
{
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

QByteArray joinPath(const QByteArray &folder, const QByteArray &name)
{
    if (name.startsWith('/') || folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// 257 "<path>" text; a quote inside the path is doubled (RFC 959 appendix II).
QByteArray parsePwdReply(const QByteArray &reply)
{
    const int open = reply.indexOf('"');
    if (open < 0)
        return {};
    QByteArray path;
    for (int i = open + 1; i < reply.size(); ++i) {
        if (reply.at(i) == '"') {
            if (i + 1 < reply.size() && reply.at(i + 1) == '"') {
                path += '"';
                ++i;
                continue;
            }
            return path;
        }
        path += reply.at(i);
    }
    return {};
}

QString fingerprintOf(X509 *cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || !X509_digest(cert, EVP_sha256(), md, &len))
        return {};
    QStringList parts;
    for (unsigned int i = 0; i < len; ++i)
        parts << QStringLiteral("%1").arg(md[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}

bool isIpv6(const QString &text)
{
    in6_addr a;
    return inet_pton(AF_INET6, text.toLatin1().constData(), &a) == 1;
}

bool isIpAddress(const QString &text)
{
    in_addr a;
    return isIpv6(text) || inet_pton(AF_INET, text.toLatin1().constData(), &a) == 1;
}

bool certificateNamesHost(X509 *cert, const QString &host)
{
    const QByteArray h = host.toUtf8();
    if (isIpAddress(host))
        return X509_check_ip_asc(cert, h.constData(), 0) == 1;
    return X509_check_host(cert, h.constData(), size_t(h.size()), 0, nullptr) == 1;
}

// The names a certificate is issued for: its DNS and IP alternative names, else its common name.
QString certificateNames(X509 *cert)
{
    QStringList names;
    auto *alt = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME *n = sk_GENERAL_NAME_value(alt, i);
        if (n->type == GEN_DNS) {
            names << QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(n->d.dNSName)),
                                         ASN1_STRING_length(n->d.dNSName));
        } else if (n->type == GEN_IPADD) {
            const int len = ASN1_STRING_length(n->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = {};
            if ((len == 4 || len == 16) &&
                inet_ntop(len == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(n->d.iPAddress), text, sizeof text))
                names << QString::fromLatin1(text);
        }
    }
    GENERAL_NAMES_free(alt);
    if (names.isEmpty()) {
        char cn[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0)
            names << QString::fromUtf8(cn);
    }
    for (QString &n : names) { // a server's text, shown in a question
        n.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
        if (n.size() > 80)
            n = n.left(80) + QStringLiteral("...");
    }
    if (names.size() > 4)
        names = names.mid(0, 4) << QStringLiteral("...");
    return names.isEmpty() ? QStringLiteral("no name") : names.join(QStringLiteral(", "));
}

QString certificateDate(const ASN1_TIME *time)
{
    tm t = {};
    if (!time || ASN1_TIME_to_tm(time, &t) != 1)
        return QStringLiteral("an unknown date");
    return QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday).toString(Qt::ISODate);
}

// What is wrong with a server's certificate, from the check that failed (error at depth) and
// from the certificate itself: the check stops at its first fault, and an expired or misnamed
// certificate is often also self-signed.
QString certificateFaults(X509 *leaf, const QString &host, int error, int depth)
{
    QStringList faults;
    bool told = false; // the failed check is among the faults named
    if (X509_cmp_current_time(X509_get0_notAfter(leaf)) < 0) {
        faults << QStringLiteral("it expired on %1").arg(certificateDate(X509_get0_notAfter(leaf)));
        told = depth == 0 && error == X509_V_ERR_CERT_HAS_EXPIRED;
    } else if (X509_cmp_current_time(X509_get0_notBefore(leaf)) > 0) {
        faults << QStringLiteral("it is valid only from %1").arg(certificateDate(X509_get0_notBefore(leaf)));
        told = depth == 0 && error == X509_V_ERR_CERT_NOT_YET_VALID;
    }
    if (!certificateNamesHost(leaf, host)) {
        faults << QStringLiteral("it was issued for %1, not for %2").arg(certificateNames(leaf), host);
        told = told || error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH ||
               error == X509_V_OK;
    }
    const bool issuerUnknown =
        error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
        error == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE || error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
    if (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
        (issuerUnknown && X509_check_issued(leaf, leaf) == X509_V_OK)) {
        faults << QStringLiteral("it is self-signed");
        told = true;
    } else if (issuerUnknown) {
        faults << QStringLiteral("its issuer is unknown: no trusted authority vouches for it");
        told = true;
    }
    if (!told && error != X509_V_OK)
        faults << QString::fromUtf8(X509_verify_cert_error_string(error));
    return faults.join(QStringLiteral("; "));
}

} // namespace

bool parseFtpHost(const QString &text, QString *host, int *port)
{
    const QString t = text.trimmed();
    static const QRegularExpression bracketed(QStringLiteral("^\\[([0-9A-Fa-f:.]+)\\](?::(\\d{1,5}))?$"));
    static const QRegularExpression named(QStringLiteral("^([A-Za-z0-9_.-]+)(?::(\\d{1,5}))?$"));
    QString h;
    QString p;
    if (auto m = bracketed.match(t); m.hasMatch()) {
        h = m.captured(1);
        p = m.captured(2);
        if (!isIpv6(h))
            return false;
    } else if (auto n = named.match(t); n.hasMatch()) {
        h = n.captured(1);
        p = n.captured(2);
    } else {
        if (!isIpv6(t)) // a bare IPv6 address, default port
            return false;
        h = t;
    }
    int number = 21;
    if (!p.isEmpty()) {
        number = p.toInt();
        if (number < 1 || number > 65535)
            return false;
    }
    if (host)
        *host = h;
    if (port)
        *port = number;
    return true;
}

bool isSafeFtpName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !hasControl(name);
}

bool isSafeFtpPath(const QByteArray &path)
{
    return !path.isEmpty() && !hasControl(path);
}

QString ftpDisplayName(const QByteArray &raw)
{
    return decodeText(raw);
}

struct FtpClient::Impl {
    std::atomic<qint64> *watchBytes = nullptr;
    std::stop_token stopToken;

    static int onProgress(void *self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
    {
        (void)dltotal;
        (void)ultotal;
        auto *d = static_cast<Impl *>(self);
        if (d->watchBytes)
            d->watchBytes->store(qint64(dlnow > ulnow ? dlnow : ulnow));
        if (d->stopToken.stop_requested())
            return 1;
        if (d->listing && std::chrono::steady_clock::now() > d->listingDeadline) {
            d->listingOverTime = true;
            return 1;
        }
        return 0;
    }

    // Transfers report their bytes and can be stopped by the user.
    void watchTransfer()
    {
        if (watchBytes)
            watchBytes->store(0);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    }

    CURL *curl = nullptr;
    // Drives every transfer; its connection cache keeps the control connection
    // from one call to the next (one login per batch).
    CURLM *multi = nullptr;
    FtpOptions options;
    QString host;
    int port = 21;
    std::string user;
    std::string password;
    std::string proxy;
    std::string caFile;
    QByteArray cwd;
    bool open = false;
    int logins = 0;

    // per operation
    QByteArrayList replies;
    QByteArray body;
    QByteArray upload;
    qsizetype uploadOffset = 0;
    QFile *uploadFile = nullptr;
    QSaveFile *downloadFile = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    FtpFailure failure = FtpFailure::None;
    CURLcode code = CURLE_OK; // of the last transfer
    QString error;
    QString modeRefusal;
    bool storeBegan = false;
    bool storeSent = false;     // the store command went to the server, answered or not
    QByteArray storeFirstReply; // the server's first reply after it

    // Commands as they go out, while a store runs.
    static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        if (type == CURLINFO_HEADER_OUT && size >= 5 &&
            (std::memcmp(data, "STOR ", 5) == 0 || std::memcmp(data, "APPE ", 5) == 0))
            static_cast<Impl *>(self)->storeSent = true;
        return 0;
    }
    bool renameTargetRefused = false;
    QString seenFingerprint;
    QString certReason;
    bool oldTls = false;      // the handshake ended on the TLS version
    bool tlsSeen = false;     // the server took up AUTH TLS on a connection of this login
    bool dataTlsAnew = false; // a data connection of this call did not take up an earlier TLS session
    // Sessions of TLS 1.3 may each be taken up once only (a server's stateful tickets), and a data
    // connection that sends nothing back may end before its ticket arrives: a server that wants
    // the control connection's session taken up (522 otherwise) is spoken to in TLS 1.2 from then
    // on, whose session every data connection of the login takes up.
    bool tlsCapped = false;

    static thread_local Impl *current;

    static size_t onReply(char *data, size_t size, size_t count, void *self)
    {
        auto *d = static_cast<Impl *>(self);
        d->replies.append(QByteArray(data, qsizetype(size * count)).trimmed());
        if (d->replies.last().startsWith("234 "))
            d->tlsSeen = true;
        if (d->storeSent && d->storeFirstReply.isEmpty())
            d->storeFirstReply = d->replies.last();
        if (d->replies.size() > 64)
            d->replies.removeFirst();
        return size * count;
    }

    static size_t onData(char *data, size_t size, size_t count, void *self)
    {
        auto *d = static_cast<Impl *>(self);
        const qsizetype n = qsizetype(size * count);
        if (d->downloadFile)
            return d->downloadFile->write(data, n) == n ? size_t(n) : 0;
        if (d->listing)
            return d->takeListing(data, n) ? size_t(n) : 0;
        d->body.append(data, n);
        return size_t(n);
    }

    // Listing lines up to the caps; false (the transfer ends) once one is reached,
    // with the body holding whole lines only.
    bool listing = false;
    int listingLines = 0;
    bool listingCut = false;
    bool listingOverTime = false;
    bool listingStopped = false;
    // Of the last listing read whole or in part: MLSD (else LIST), and whether it held a name
    // beginning with a dot ("." and ".." included). Many servers leave such names out of LIST.
    bool listingMachine = false;
    bool listingDotNames = false;
    bool listAll = false; // the next listing is "LIST -a", which many servers answer with such names
    std::chrono::steady_clock::time_point listingDeadline;
    bool takeListing(const char *data, qsizetype n)
    {
        qsizetype taken = 0;
        while (taken < n) {
            const void *nl = std::memchr(data + taken, '\n', size_t(n - taken));
            const qsizetype end = nl ? qsizetype(static_cast<const char *>(nl) - data) + 1 : n;
            if (body.size() + end - taken > kMaxListingBytes || (nl && listingLines >= kMaxListingEntries)) {
                listingCut = true;
                break;
            }
            if (nl)
                ++listingLines;
            taken = end;
        }
        body.append(data, taken);
        if (!listingCut)
            return true;
        body.truncate(body.lastIndexOf('\n') + 1);
        return false;
    }

    static size_t onRead(char *buffer, size_t size, size_t count, void *self)
    {
        auto *d = static_cast<Impl *>(self);
        if (d->uploadFile) {
            const qint64 n = d->uploadFile->read(buffer, qint64(size * count));
            return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
        }
        const size_t n = std::min(size * count, size_t(d->upload.size() - d->uploadOffset));
        std::memcpy(buffer, d->upload.constData() + d->uploadOffset, n);
        d->uploadOffset += qsizetype(n);
        return n;
    }

    // A certificate that fails the normal checks passes only when it is exactly the
    // one the user chose to trust for this profile.
    static int onVerify(int preverified, X509_STORE_CTX *ctx)
    {
        Impl *d = current;
        if (!d)
            return preverified;
        X509 *leaf = X509_STORE_CTX_get0_cert(ctx);
        const QString fp = fingerprintOf(leaf);
        d->seenFingerprint = fp;
        const QString pin = d->options.trustedFingerprint.trimmed().toUpper();
        if (!pin.isEmpty()) {
            if (fp == pin) {
                X509_STORE_CTX_set_error(ctx, X509_V_OK);
                return 1;
            }
            const bool named = X509_STORE_CTX_get_error_depth(ctx) != 0 || certificateNamesHost(leaf, d->host);
            if (preverified && named)
                return 1;
            d->certReason = QStringLiteral("the certificate has changed since it was trusted for this profile");
            return 0;
        }
        const int depth = X509_STORE_CTX_get_error_depth(ctx);
        if (!preverified) {
            if (d->certReason.isEmpty())
                d->certReason = certificateFaults(leaf, d->host, X509_STORE_CTX_get_error(ctx), depth);
            return 0;
        }
        // The library checks the name only after the handshake, and says nothing of the rest.
        if (depth == 0 && !certificateNamesHost(leaf, d->host)) {
            d->certReason = certificateFaults(leaf, d->host, X509_V_OK, depth);
            return 0;
        }
        return 1;
    }

    // An alert naming the TLS version, sent or received: the server speaks none the client takes.
    static void onTlsInfo(const SSL *ssl, int where, int value)
    {
        Impl *d = current;
        if (!d)
            return;
        if ((where & SSL_CB_ALERT) && (value & 0xff) == SSL_AD_PROTOCOL_VERSION)
            d->oldTls = true;
        if (where & SSL_CB_HANDSHAKE_START) {
            // The control connection is the only one open while its TLS begins.
            const std::lock_guard lock(d->socketsMutex);
            d->dataTlsAnew = d->sockets.size() > 1;
        }
        if ((where & SSL_CB_HANDSHAKE_DONE) && SSL_session_reused(ssl))
            d->dataTlsAnew = false;
    }

    static CURLcode onSslContext(CURL *, void *sslctx, void *)
    {
        SSL_CTX_set_verify(static_cast<SSL_CTX *>(sslctx), SSL_VERIFY_PEER, &Impl::onVerify);
        SSL_CTX_set_info_callback(static_cast<SSL_CTX *>(sslctx), &Impl::onTlsInfo);
        return CURLE_OK;
    }

    // A server met over TLS before (its certificate trusted, or a CA named for it) gets nothing
    // in the clear: a server that no longer offers TLS may be another answering in its place.
    bool tlsRequired() const { return !options.trustedFingerprint.isEmpty() || !caFile.empty(); }

    QString whyTlsRequired() const
    {
        return options.trustedFingerprint.isEmpty()
                   ? QStringLiteral("while a CA file is set for FTP, logins and transfers go over TLS only")
                   : QStringLiteral("this profile's certificate was trusted, so it logs in and transfers over TLS "
                                    "only");
    }

    QByteArray hostForUrl() const
    {
        return host.contains(QLatin1Char(':')) ? "[" + host.toLatin1() + "]" : host.toLatin1();
    }

    QByteArray baseUrl() const { return "ftp://" + hostForUrl() + ":" + QByteArray::number(port) + "/"; }

    // Absolute paths go out whole ("%2F" keeps the leading slash); libcurl then sends
    // no CWD of its own, so the server's folder stays the one we set.
    QByteArray urlFor(const QByteArray &path, bool folder) const
    {
        QByteArray url = baseUrl();
        QByteArray p = path;
        if (p.startsWith('/')) {
            url += "%2F";
            p = p.mid(1);
        }
        url += p.toPercentEncoding("/");
        if (folder && !url.endsWith('/'))
            url += '/';
        return url;
    }

    void reset()
    {
        curl_easy_reset(curl);
        replies.clear();
        body.clear();
        upload.clear();
        uploadOffset = 0;
        errorBuffer[0] = 0;
        failure = FtpFailure::None;
        error.clear();
        certReason.clear();
        seenFingerprint.clear();
        oldTls = false;
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // A call stopped during its name lookup returns at once: the lookup's thread is
        // left to end by itself, where libcurl would wait for it as long as the name server takes.
        curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(tlsRequired() ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        // Named, so that an older version is refused as such, not by a failing cipher later on.
        curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                         tlsCapped ? long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2)
                                   : long(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        // With a trusted certificate the exact match is the check; the name check is ours then.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.trustedFingerprint.isEmpty() ? 2L : 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslContext);
        if (!caFile.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::onReply);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::onData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Impl::onRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &Impl::onOpenSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
        const long t = options.timeoutSeconds > 0 ? options.timeoutSeconds : 60;
        // Each wait is bounded, never a whole transfer: a slow but moving upload goes on.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, t);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, t);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, t);
        if (!proxy.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
            curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
        }
    }

    QString scrub(QString text) const
    {
        if (!options.password.isEmpty())
            text.replace(options.password, QStringLiteral("********"));
        return text;
    }

    QByteArray lastRefusal() const
    {
        for (auto it = replies.crbegin(); it != replies.crend(); ++it) {
            if (!it->isEmpty() && (it->at(0) == '4' || it->at(0) == '5'))
                return *it;
        }
        return {};
    }

    // libcurl's own perform loop of this version sometimes waits its whole second with
    // nothing to watch (after the passive reply, before the data connection opens):
    // we run the loop ourselves and never wait long without calling libcurl again.
    CURLcode run()
    {
        brokenOff = false;
        if (stopToken.stop_requested()) {
            listingStopped = listing;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        {
            std::lock_guard lock(socketsMutex);
            socketsShut = false;
            // A kept connection the server ended is not used: libcurl logs in anew (every
            // command names its folder whole).
            for (const curl_socket_t fd : sockets)
                shutIfServerSpoke(fd);
        }
        if (curl_multi_add_handle(multi, curl) != CURLM_OK)
            return CURLE_FAILED_INIT;
        CURLcode rc = CURLE_OK;
        {
            // libcurl waits inside some of its steps (a final reply, a TLS handshake):
            // a stop shuts the sockets, which ends any such wait at once.
            const std::stop_callback onStop(stopToken, [this] { shutSockets(); });
            rc = drive();
        }
        int left = 0;
        while (CURLMsg *m = curl_multi_info_read(multi, &left)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == curl)
                rc = m->data.result;
        }
        curl_multi_remove_handle(multi, curl);
        if (stopToken.stop_requested())
            listingStopped = listing;
        std::lock_guard lock(socketsMutex);
        brokenOff = socketsShut;
        return rc;
    }

    CURLcode drive()
    {
        CURLcode rc = CURLE_OK;
        int running = 1;
        for (;;) {
            // Looked at between every two steps too, so that nothing starts after a stop.
            if (stopToken.stop_requested()) {
                rc = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
            if (!running)
                break;
            // Sockets to watch: wait for them, a few ms at most. None: libcurl is only
            // between two steps, so go round again almost at once.
            fd_set r, w, e;
            FD_ZERO(&r);
            FD_ZERO(&w);
            FD_ZERO(&e);
            int maxFd = -1;
            curl_multi_fdset(multi, &r, &w, &e, &maxFd);
            mc = curl_multi_poll(multi, nullptr, 0, maxFd >= 0 ? kPollMs : 1, nullptr);
            if (mc != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
        }
        return rc;
    }

    // The sockets of this client's connections, so that a stop asked on another
    // thread can shut them; only this client's are touched.
    std::mutex socketsMutex;
    std::vector<curl_socket_t> sockets;
    bool socketsShut = false; // a stop shut them during this run: no new one is opened
    bool brokenOff = false;   // the last run was broken off so: its connection is gone

    static curl_socket_t onOpenSocket(void *self, curlsocktype, curl_sockaddr *address)
    {
        auto *d = static_cast<Impl *>(self);
        std::lock_guard lock(d->socketsMutex);
        if (d->socketsShut)
            return CURL_SOCKET_BAD;
        const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd != CURL_SOCKET_BAD)
            d->sockets.push_back(fd);
        return fd;
    }

    static int onCloseSocket(void *self, curl_socket_t fd)
    {
        auto *d = static_cast<Impl *>(self);
        // Under the lock: a stop never shuts a number the system has given out again.
        std::lock_guard lock(d->socketsMutex);
        std::erase(d->sockets, fd);
        return ::close(fd);
    }

    // From the thread that asks the stop.
    void shutSockets()
    {
        {
            std::lock_guard lock(socketsMutex);
            socketsShut = true;
            for (const curl_socket_t fd : sockets)
                ::shutdown(fd, SHUT_RDWR);
        }
        curl_multi_wakeup(multi);
    }

    static constexpr int kPollMs = 5;

    // A call that failed once a data connection began a TLS session of its own: the server may
    // want the control connection's taken up (vsftpd's 522, or the data connection cut before it
    // says so). Nothing was received.
    bool sessionNotTakenUp(CURLcode rc) const
    {
        if (!tlsSeen || tlsCapped || !dataTlsAnew || !body.isEmpty() || (downloadFile && downloadFile->size() > 0))
            return false;
        return rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR ||
               std::any_of(replies.cbegin(), replies.cend(), [](const QByteArray &r) { return r.startsWith("522 "); });
    }

    bool perform(const QByteArray &url)
    {
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        current = this;
        dataTlsAnew = false;
        CURLcode rc = run();
        for (const QByteArray &r : replies)
            logins += r.startsWith("230 ") ? 1 : 0;
        if (rc != CURLE_OK && !stopToken.stop_requested() && sessionNotTakenUp(rc)) {
            // Once more over a new login in TLS 1.2, from the first byte. The library would keep
            // the control connection, which the server may be ending with its refusal (vsftpd
            // exits after its 522): its close can come after the next command went out.
            tlsCapped = true;
            {
                const std::lock_guard lock(socketsMutex);
                for (const curl_socket_t fd : sockets)
                    ::shutdown(fd, SHUT_RDWR);
            }
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                             long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
            replies.clear();
            body.clear();
            uploadOffset = 0;
            listingLines = 0;
            listingCut = false;
            errorBuffer[0] = 0;
            dataTlsAnew = false;
            if (!uploadFile || uploadFile->seek(0)) {
                rc = run();
                for (const QByteArray &r : replies)
                    logins += r.startsWith("230 ") ? 1 : 0;
            }
        }
        code = rc;
        current = nullptr;
        // A connection whose sockets a stop shut is gone, even under a call that got its answer.
        if (brokenOff)
            open = false;
        if (rc == CURLE_OK)
            return true;
        if (stopToken.stop_requested())
            return refuse(FtpFailure::Stopped, QStringLiteral("Stopped by the user"));
        const QString library = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        const QByteArray refusal = lastRefusal();
        switch (rc) {
        case CURLE_LOGIN_DENIED:
            failure = FtpFailure::Login;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            failure = FtpFailure::Timeout;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            failure = FtpFailure::Certificate;
            if (certReason.isEmpty())
                certReason = library;
            break;
        case CURLE_USE_SSL_FAILED:
            failure = FtpFailure::Tls;
            break;
        case CURLE_SSL_CONNECT_ERROR:
            failure = oldTls ? FtpFailure::Tls : FtpFailure::Network;
            break;
        case CURLE_QUOTE_ERROR:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_UPLOAD_FAILED:
        case CURLE_REMOTE_DISK_FULL:
        case CURLE_REMOTE_FILE_EXISTS:
            failure = FtpFailure::Refused;
            break;
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
        case CURLE_ABORTED_BY_CALLBACK:
            failure = FtpFailure::Local;
            break;
        default:
            failure = FtpFailure::Network;
            break;
        }
        if (failure == FtpFailure::Timeout)
            error = QStringLiteral("No answer within %1 seconds (%2)").arg(options.timeoutSeconds).arg(library);
        else if (failure == FtpFailure::Certificate)
            error = QStringLiteral("Certificate not trusted: %1").arg(certReason);
        else if (failure == FtpFailure::Tls)
            error = tlsRefusal(refusal);
        else if (!refusal.isEmpty() && (failure == FtpFailure::Login || failure == FtpFailure::Refused))
            error = QString::fromUtf8(refusal);
        else
            error = library;
        error = scrub(error);
        // A control connection that broke is gone; the next call logs in afresh.
        if (failure == FtpFailure::Network || failure == FtpFailure::Timeout || failure == FtpFailure::Certificate ||
            failure == FtpFailure::Tls)
            open = false;
        return false;
    }

    // Why the encryption asked for was not had, and what that kept from the server.
    QString tlsRefusal(const QByteArray &refusal) const
    {
        if (oldTls)
            return QStringLiteral("The server offers only an old TLS version (older than TLS 1.2), which is refused "
                                  "as unsafe: the password was not sent");
        const QString answer = refusal.isEmpty() ? QStringLiteral("no answer") : QString::fromUtf8(refusal);
        const bool authTaken =
            std::any_of(replies.cbegin(), replies.cend(), [](const QByteArray &r) { return r.startsWith("234"); });
        if (authTaken)
            return QStringLiteral("The server logs in over TLS but refused to encrypt listings and files (its "
                                  "answer to PROT P: %1): nothing was listed or transferred; %2")
                .arg(answer, whyTlsRequired());
        return QStringLiteral("The server %1 an encrypted connection (its answer to AUTH TLS: %2): the password was "
                              "not sent; %3")
            .arg(options.trustedFingerprint.isEmpty() ? QStringLiteral("does not offer")
                                                      : QStringLiteral("no longer offers"),
                 answer, whyTlsRequired());
    }

    bool refuse(FtpFailure kind, const QString &text)
    {
        failure = kind;
        error = text;
        return false;
    }

    // A call may go to the server: not stopped, and connected.
    bool ready()
    {
        if (stopToken.stop_requested())
            return refuse(FtpFailure::Stopped, QStringLiteral("Stopped by the user"));
        if (!curl)
            return refuse(FtpFailure::Network, QStringLiteral("Not connected"));
        return true;
    }

    bool quote(const QByteArrayList &commands)
    {
        if (!ready())
            return false;
        reset();
        // "*": libcurl goes on after a refusal instead of dropping the control
        // connection; the replies tell us what the server said.
        curl_slist *list = nullptr;
        for (const QByteArray &c : commands)
            list = curl_slist_append(list, ("*" + c).constData());
        curl_easy_setopt(curl, CURLOPT_QUOTE, list);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        const bool ok = perform(baseUrl());
        curl_slist_free_all(list);
        if (!ok)
            return false;
        QByteArrayList finals;
        for (const QByteArray &r : replies) {
            if (r.size() >= 4 && r.at(3) == ' ' && std::isdigit(static_cast<unsigned char>(r.at(0))))
                finals.append(r);
        }
        if (finals.size() < commands.size())
            return refuse(FtpFailure::Refused, QStringLiteral("The server did not answer the command"));
        for (const QByteArray &r : finals.mid(finals.size() - commands.size())) {
            if (r.at(0) != '2' && r.at(0) != '3')
                return refuse(FtpFailure::Refused, scrub(QString::fromUtf8(r)));
        }
        return true;
    }

    QByteArray lastPwd() const
    {
        for (auto it = replies.crbegin(); it != replies.crend(); ++it) {
            if (it->startsWith("257"))
                return parsePwdReply(*it);
        }
        return {};
    }

    bool checkName(const QByteArray &name)
    {
        if (isSafeFtpName(name))
            return true;
        return refuse(FtpFailure::Input, QStringLiteral("The name cannot be sent to the server"));
    }
};

thread_local FtpClient::Impl *FtpClient::Impl::current = nullptr;

FtpClient::FtpClient() : d(std::make_unique<Impl>())
{
    ensureCurl();
}

FtpClient::~FtpClient()
{
    close();
}

bool FtpClient::open(const FtpOptions &options)
{
    close();
    d->options = options;
    d->cwd.clear();
    d->tlsSeen = false;
    d->tlsCapped = false;
    if (!parseFtpHost(options.host, &d->host, &d->port))
        return d->refuse(FtpFailure::Input, QStringLiteral("The host is not a valid host name or address"));
    d->user = options.user.toStdString();
    d->password = options.password.toStdString();
    d->caFile = options.caFile.toStdString();
    d->proxy.clear();
    if (!options.proxy.trimmed().isEmpty()) {
        QString proxyHost;
        int proxyPort = 0;
        if (!parseFtpHost(options.proxy, &proxyHost, &proxyPort))
            return d->refuse(FtpFailure::Input, QStringLiteral("The proxy is not a valid host and port"));
        d->proxy =
            "http://" +
            (proxyHost.contains(QLatin1Char(':')) ? "[" + proxyHost.toStdString() + "]" : proxyHost.toStdString()) +
            ":" + std::to_string(proxyPort);
    }
    d->curl = curl_easy_init();
    d->multi = curl_multi_init();
    if (!d->curl || !d->multi) {
        close();
        return d->refuse(FtpFailure::Local, QStringLiteral("The FTP library could not start"));
    }
    d->reset();
    curl_slist *list = curl_slist_append(nullptr, "PWD");
    curl_easy_setopt(d->curl, CURLOPT_QUOTE, list);
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
    const bool ok = d->perform(d->baseUrl());
    curl_slist_free_all(list);
    if (!ok) {
        const FtpFailure failure = d->failure;
        const QString error = d->error;
        close();
        d->failure = failure;
        d->error = error;
        return false;
    }
    d->cwd = d->lastPwd();
    d->open = true;
    return true;
}

void FtpClient::close()
{
    if (d->curl && d->multi) {
        // QUIT goes as the multi handle lets go of the connection, and its answer is
        // awaited with the reply time-out of the handle added last: a short one.
        curl_easy_reset(d->curl);
        curl_easy_setopt(d->curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(d->curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(kQuitWaitSeconds));
        curl_multi_add_handle(d->multi, d->curl);
        curl_multi_remove_handle(d->multi, d->curl);
    }
    if (d->curl) {
        curl_easy_cleanup(d->curl);
        d->curl = nullptr;
    }
    if (d->multi) {
        // The control connection lives in the multi handle's cache: QUIT goes as it lets go of it.
        curl_multi_cleanup(d->multi);
        d->multi = nullptr;
    }
    {
        // Every connection is closed now: no number here may be shut by a later stop.
        std::lock_guard lock(d->socketsMutex);
        d->sockets.clear();
    }
    d->open = false;
    d->cwd.clear();
}

bool FtpClient::isOpen() const
{
    return d->curl && d->open;
}

bool FtpClient::setCurrentDirectory(const QByteArray &path)
{
    if (!isSafeFtpPath(path))
        return d->refuse(FtpFailure::Input, QStringLiteral("The folder name cannot be sent to the server"));
    if (!d->quote({"CWD " + joinPath(d->cwd, path), "PWD"}))
        return false;
    d->cwd = d->lastPwd();
    return true;
}

QByteArray FtpClient::currentDirectory() const
{
    return d->cwd;
}

bool FtpClient::list(FtpListing *out)
{
    *out = {};
    if (d->stopToken.stop_requested()) {
        out->stopped = true;
        return true;
    }
    if (!d->ready())
        return false;
    const QByteArray url = d->cwd.isEmpty() ? d->baseUrl() : d->urlFor(d->cwd, true);
    const int limit = kListingTimeoutFactor * (d->options.timeoutSeconds > 0 ? d->options.timeoutSeconds : 60);
    d->listingDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    d->listingOverTime = false;
    d->listingStopped = false;
    // Reads one listing within the caps; a cut or stopped one counts as read, up
    // to its last whole line.
    auto read = [&] {
        d->watchTransfer();
        d->listing = true;
        d->listingLines = 0;
        d->listingCut = false;
        bool ok = d->perform(url);
        d->listing = false;
        if (!ok && (d->listingCut || d->listingOverTime || d->listingStopped)) {
            d->body.truncate(d->body.lastIndexOf('\n') + 1);
            d->failure = FtpFailure::None;
            d->error.clear();
            ok = true;
        }
        return ok;
    };
    d->listingMachine = false;
    d->listingDotNames = false;
    d->reset();
    bool machine = false;
    if (d->listAll) {
        curl_easy_setopt(d->curl, CURLOPT_CUSTOMREQUEST, "LIST -a");
        if (!read())
            return false;
    } else {
        curl_easy_setopt(d->curl, CURLOPT_CUSTOMREQUEST, "MLSD");
        machine = read();
    }
    if (!machine && !d->listAll) {
        // 500-504: no MLSD; 550: some servers refuse it where they would give a LIST.
        const QByteArray refusal = d->lastRefusal();
        if (!refusal.startsWith("50") && !refusal.startsWith("550"))
            return false;
        d->reset(); // read its LIST
        if (!read())
            return false;
    }
    d->listingMachine = machine;
    out->cut = d->listingCut;
    out->cutAfterSeconds = d->listingOverTime ? limit : 0;
    out->stopped = d->listingStopped;
    static const QRegularExpression unixLine(QStringLiteral(
        "^([-dlbcps])[-rwxsStTl+.@]{9}\\S*\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+\\S+\\s"));
    static const QRegularExpression dosLine(
        QStringLiteral("^\\d\\d-\\d\\d-\\d\\d+\\s+\\d\\d:\\d\\d[AP]M\\s+(<DIR>|\\d+)\\s+"));
    for (QByteArray line : d->body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        FtpEntry e;
        if (machine) {
            const int space = line.indexOf(' ');
            if (space < 0)
                continue;
            const QByteArray facts = line.left(space).toLower();
            e.rawName = line.mid(space + 1);
            if (facts.contains("type=cdir") || facts.contains("type=pdir"))
                continue;
            e.isFolder = facts.startsWith("type=dir;") || facts.contains(";type=dir;");
            for (const QByteArray &fact : facts.split(';')) {
                if (fact.startsWith("size=")) {
                    bool ok = false;
                    const qint64 size = fact.mid(5).toLongLong(&ok);
                    if (ok)
                        e.size = size;
                }
            }
        } else {
            const QString text = QString::fromLatin1(line);
            if (auto m = unixLine.match(text); m.hasMatch()) {
                e.rawName = line.mid(m.capturedLength());
                e.isFolder = m.captured(1) == QLatin1String("d");
                if (m.captured(1) == QLatin1String("-"))
                    e.size = m.captured(2).toLongLong();
                if (m.captured(1) == QLatin1String("l")) {
                    const int arrow = e.rawName.indexOf(" -> ");
                    if (arrow > 0)
                        e.rawName = e.rawName.left(arrow);
                }
            } else if (auto n = dosLine.match(text); n.hasMatch()) {
                e.rawName = line.mid(n.capturedLength());
                e.isFolder = n.captured(1) == QLatin1String("<DIR>");
                if (!e.isFolder)
                    e.size = n.captured(1).toLongLong();
            } else {
                continue;
            }
        }
        if (e.rawName.startsWith('.'))
            d->listingDotNames = true;
        if (e.rawName == "." || e.rawName == "..")
            continue;
        if (!isSafeFtpName(e.rawName)) {
            ++out->leftOut;
            continue;
        }
        e.name = ftpDisplayName(e.rawName);
        e.attributes = e.isFolder ? 16 : 128;
        out->entries.append(e);
    }
    return true;
}

bool FtpClient::makeDirectory(const QByteArray &name)
{
    return d->checkName(name) && d->quote({"MKD " + joinPath(d->cwd, name)});
}

bool FtpClient::removeDirectory(const QByteArray &name)
{
    return d->checkName(name) && d->quote({"RMD " + joinPath(d->cwd, name)});
}

bool FtpClient::rename(const QByteArray &from, const QByteArray &to)
{
    d->renameTargetRefused = false;
    if (!d->checkName(from) || !d->checkName(to))
        return false;
    if (d->quote({"RNFR " + joinPath(d->cwd, from), "RNTO " + joinPath(d->cwd, to)}))
        return true;
    QByteArrayList finals;
    for (const QByteArray &r : d->replies) {
        if (r.size() >= 4 && r.at(3) == ' ' && std::isdigit(static_cast<unsigned char>(r.at(0))))
            finals.append(r);
    }
    const bool fromAccepted = finals.size() >= 2 && finals.at(finals.size() - 2).startsWith("350");
    if (d->failure != FtpFailure::Stopped) {
        d->renameTargetRefused = d->failure == FtpFailure::Refused && fromAccepted &&
                                 (finals.last().startsWith('4') || finals.last().startsWith('5'));
        return false;
    }
    // Stopped after the server's last answers: 350 to RNFR, then success to RNTO.
    if (!fromAccepted || !finals.last().startsWith('2'))
        return false;
    d->failure = FtpFailure::None;
    d->error.clear();
    return true;
}

bool FtpClient::renameTargetRefused() const
{
    return d->renameTargetRefused;
}

bool FtpClient::deleteFile(const QByteArray &name)
{
    return d->checkName(name) && d->quote({"DELE " + joinPath(d->cwd, name)});
}

bool FtpClient::deleteFileIn(const QByteArray &folder, const QByteArray &name)
{
    if (!d->checkName(name))
        return false;
    if (!folder.startsWith('/') || !isSafeFtpPath(folder))
        return d->refuse(FtpFailure::Input, QStringLiteral("The folder name cannot be sent to the server"));
    return d->quote({"DELE " + joinPath(folder, name)});
}

std::optional<qint64> FtpClient::fileSize(const QByteArray &name)
{
    if (!d->checkName(name) || !d->ready())
        return std::nullopt;
    d->reset();
    // The file's facts only: libcurl sends SIZE after a TYPE I it keeps track of (a server may
    // refuse SIZE in text type).
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
    if (d->perform(d->urlFor(joinPath(d->cwd, name), false))) {
        curl_off_t size = -1;
        if (curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) == CURLE_OK && size >= 0)
            return qint64(size);
    } else if (d->code != CURLE_REMOTE_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    // 550 to SIZE says "no such file" as well as "not allowed", and some servers give no size at
    // all: the folder's listing tells whether the file is there. A LIST that shows no name beginning
    // with a dot may be one that leaves such names out; "LIST -a" shows them on many servers.
    for (const bool all : {false, true}) {
        FtpListing listing;
        d->listAll = all;
        const bool listed = list(&listing);
        d->listAll = false;
        if (!listed) {
            if (all && d->failure == FtpFailure::Refused)
                break;
            return std::nullopt;
        }
        if (listing.cut || listing.stopped || listing.cutAfterSeconds > 0) {
            d->refuse(listing.stopped ? FtpFailure::Stopped : FtpFailure::Refused,
                      listing.stopped ? QStringLiteral("Stopped by the user")
                                      : QStringLiteral("The server's listing of the folder was not read whole"));
            return std::nullopt;
        }
        for (const FtpEntry &e : std::as_const(listing.entries)) {
            if (e.rawName != name)
                continue;
            if (!e.isFolder && e.size >= 0)
                return e.size;
            d->refuse(FtpFailure::Refused,
                      QStringLiteral("The server does not tell the size of %1").arg(ftpDisplayName(name)));
            return std::nullopt;
        }
        if (!name.startsWith('.') || d->listingMachine || d->listingDotNames) {
            d->failure = FtpFailure::None;
            d->error.clear();
            return -1;
        }
    }
    d->refuse(FtpFailure::Refused, QStringLiteral("The server's listing does not show names beginning with a dot"));
    return std::nullopt;
}

bool FtpClient::put(const QString &localPath, const QByteArray &remoteName, bool ascii, const QByteArray &mode)
{
    d->modeRefusal.clear();
    d->storeBegan = false;
    d->storeSent = false;
    d->storeFirstReply.clear();
    if (!d->checkName(remoteName))
        return false;
    static const QRegularExpression octal(QStringLiteral("^[0-7]{3,4}$"));
    if (!mode.isEmpty() && !octal.match(QString::fromLatin1(mode)).hasMatch())
        return d->refuse(FtpFailure::Input, QStringLiteral("Not a file mode: ") + QString::fromLatin1(mode));
    if (!d->ready())
        return false;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return d->refuse(FtpFailure::Local, file.errorString());
    d->reset();
    curl_easy_setopt(d->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d->curl, CURLOPT_DEBUGFUNCTION, &Impl::onDebug);
    curl_easy_setopt(d->curl, CURLOPT_DEBUGDATA, d.get());
    curl_easy_setopt(d->curl, CURLOPT_VERBOSE, 1L);
    d->watchTransfer();
    if (ascii) {
        // libcurl's text mode puts a CR before every LF itself: hand it LF ends only.
        d->upload = file.readAll();
        d->upload.replace("\r\n", "\n");
        curl_easy_setopt(d->curl, CURLOPT_TRANSFERTEXT, 1L);
    } else {
        d->uploadFile = &file;
        curl_easy_setopt(d->curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    }
    // "*": a refused SITE CHMOD does not make the stored file count as failed.
    curl_slist *after = nullptr;
    if (!mode.isEmpty()) {
        after = curl_slist_append(nullptr, ("*SITE CHMOD " + mode + " " + joinPath(d->cwd, remoteName)).constData());
        curl_easy_setopt(d->curl, CURLOPT_POSTQUOTE, after);
    }
    const bool ok = d->perform(d->urlFor(joinPath(d->cwd, remoteName), false));
    curl_easy_setopt(d->curl, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(after);
    d->uploadFile = nullptr;
    d->upload.clear();
    if (!ok && d->failure != FtpFailure::Stopped) {
        // Said in plain words: 452 and 552 are the server's "no room" (RFC 959), 451 what servers
        // such as vsftpd answer when the write of the file failed.
        const QByteArray refusal = d->lastRefusal();
        if (refusal.startsWith("452") || refusal.startsWith("552"))
            d->error =
                QStringLiteral("The server has no room for the file (%1)").arg(d->scrub(QString::fromUtf8(refusal)));
        else if (refusal.startsWith("451"))
            d->error = QStringLiteral("The server has no room for the file, or could not write it (%1)")
                           .arg(d->scrub(QString::fromUtf8(refusal)));
    }
    // A preliminary reply (125, 150) is the server's answer to STOR: it has opened the file.
    d->storeBegan = ok || std::any_of(d->replies.cbegin(), d->replies.cend(),
                                      [](const QByteArray &r) { return r.startsWith('1'); });
    if (ok && after) {
        // The last complete reply answers the SITE command.
        QByteArray answer;
        for (auto it = d->replies.crbegin(); it != d->replies.crend() && answer.isEmpty(); ++it) {
            if (it->size() >= 4 && it->at(3) == ' ' && std::isdigit(static_cast<unsigned char>(it->at(0))))
                answer = *it;
        }
        if (!answer.startsWith('2'))
            d->modeRefusal =
                answer.isEmpty() ? QStringLiteral("no answer from the server") : d->scrub(QString::fromUtf8(answer));
    }
    return ok;
}

QString FtpClient::modeRefusal() const
{
    return d->modeRefusal;
}

bool FtpClient::storeBegan() const
{
    return d->storeBegan;
}

bool FtpClient::storeSent() const
{
    // Only a refusal of the store itself (5xx before any 1xx, not one about the connections)
    // says the server made nothing. A 4xx, or a refusal of the data connection, may come once
    // the server made the file: vsftpd makes it, then answers 425 to a data connection from
    // another address, or 522 to one that did not take up its TLS session.
    const QByteArray &first = d->storeFirstReply;
    const bool refused = first.size() >= 3 && first.at(0) == '5' && first.at(1) != '2';
    return d->storeBegan || (d->storeSent && !refused);
}

bool FtpClient::storeUnanswered() const
{
    return d->storeSent && !d->storeBegan && d->storeFirstReply.isEmpty();
}

bool FtpClient::get(const QByteArray &remoteName, const QString &localPath)
{
    if (!d->checkName(remoteName))
        return false;
    if (!d->ready())
        return false;
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        return d->refuse(FtpFailure::Local, file.errorString());
    d->reset();
    d->downloadFile = &file;
    d->watchTransfer();
    const bool ok = d->perform(d->urlFor(joinPath(d->cwd, remoteName), false));
    d->downloadFile = nullptr;
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return d->refuse(FtpFailure::Local, file.errorString());
    return true;
}

void FtpClient::setTransferWatch(std::atomic<qint64> *bytes)
{
    d->watchBytes = bytes;
}

void FtpClient::setStopToken(std::stop_token token)
{
    d->stopToken = std::move(token);
}

FtpFailure FtpClient::failure() const
{
    return d->failure;
}

QString FtpClient::errorText() const
{
    return d->error;
}

QString FtpClient::certificateFingerprint() const
{
    return d->seenFingerprint;
}

QString FtpClient::certificateReason() const
{
    return d->certReason;
}

int FtpClient::logins() const
{
    return d->logins;
}

} // namespace platform
