#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>

namespace platform {

// One entry of a remote folder. rawName is what the server sent (used for later
// commands); name is it shown as UTF-8, else Windows-1252.
struct FtpEntry {
    QByteArray rawName;
    QString name;
    bool isFolder = false;
    quint32 attributes = 0; // 16 for a folder, 128 for a file
    qint64 size = -1;       // of a file, where the listing tells it
};

struct FtpListing {
    QList<FtpEntry> entries;
    int leftOut = 0;         // names that could not be addressed safely
    bool cut = false;        // the server sent more than one listing may hold; the rest was not read
    int cutAfterSeconds = 0; // >0: the listing ran longer than this and the rest was not read
    bool stopped = false;    // stopped through the transfer watch; the entries read before it are here
};

// What one listing may hold, so that a server cannot grow the program without
// bound; reading stops at whichever comes first.
inline constexpr int kMaxListingEntries = 100000;
inline constexpr qsizetype kMaxListingBytes = qsizetype(64) * 1024 * 1024;
// A server that sends its names slowly never trips the stall time-out: one listing
// is also cut after this many times the time-out.
inline constexpr int kListingTimeoutFactor = 5;
// A server that does not answer QUIT holds whoever disconnects no longer than this.
inline constexpr int kQuitWaitSeconds = 2;

struct FtpOptions {
    QString host; // "host", "host:port", "[v6]" or "[v6]:port"
    QString user;
    QString password;
    QString proxy; // "host:port" of an HTTP proxy (CONNECT tunnel); empty for a direct connection
    int timeoutSeconds = 60;
    // Either of these two makes TLS required: a server met over TLS once is never given the
    // password or the files in the clear.
    QString caFile;             // extra trusted certificates (PEM); empty: the system's
    QString trustedFingerprint; // SHA-256 of a certificate the user chose to trust ("AB:CD:...")
};

// Tls: the server would not give the encryption required (no TLS, no encrypted data connection,
// or only a TLS version older than 1.2); nothing went to it in the clear.
enum class FtpFailure { None, Input, Login, Timeout, Network, Certificate, Refused, Local, Stopped, Tls };

// Splits "host[:port]" (IPv6 in brackets); false when the text cannot be a host.
bool parseFtpHost(const QString &text, QString *host, int *port);
// A name that can be sent as one entry of the current folder.
bool isSafeFtpName(const QByteArray &name);
// A path that can be sent in a command: no NUL, CR, LF or other control characters.
bool isSafeFtpPath(const QByteArray &path);
// Server bytes shown as text: UTF-8 when valid, else Windows-1252.
QString ftpDisplayName(const QByteArray &raw);

// An FTP client over libcurl holding one control connection from open() to
// close(). Not thread-safe: one thread owns it. TLS is used whenever the server
// offers it, with the certificate and host name verified; with a trusted certificate
// or a CA file it is required, for the login and every listing and file. The password goes to
// libcurl only as a credential; it never appears in a URL, an error text or a log.
class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    bool open(const FtpOptions &options);
    void close(); // QUIT
    bool isOpen() const;

    // Changes the server's folder, then reads back what the server reports.
    bool setCurrentDirectory(const QByteArray &path);
    // The folder the server reported last; empty when it did not report one.
    QByteArray currentDirectory() const;

    // MLSD, else LIST where the server refuses MLSD (500-504, or 550 as some do).
    bool list(FtpListing *out);
    bool makeDirectory(const QByteArray &name);
    bool removeDirectory(const QByteArray &name);
    // True also when a stop broke the connection once the server had answered the rename:
    // the file has its new name then.
    bool rename(const QByteArray &from, const QByteArray &to);
    // After a rename that failed: the server took up RNFR (350) and refused RNTO, so the file to
    // rename was there. One such refusal cannot tell a server that will not rename onto a file
    // from one that will not rename at all.
    bool renameTargetRefused() const;
    bool deleteFile(const QByteArray &name);
    // Deletes name in folder (an absolute path) without leaving the current folder.
    bool deleteFileIn(const QByteArray &folder, const QByteArray &name);
    // The size of a file of the current folder as the server tells it in binary type (SIZE,
    // RFC 3659 4), else as its listing of the folder does: -1 when that listing, read whole, does
    // not hold the name; nothing when it cannot be told. A 550 to SIZE alone proves nothing: it
    // answers a file that is not there and one the server will not size alike. Nor does a LIST
    // without the name prove a name beginning with a dot absent, unless it (or "LIST -a" after it)
    // shows such names.
    std::optional<qint64> fileSize(const QByteArray &name);
    // ascii: the file's line ends go out as CR LF whatever they are locally.
    // mode (octal digits, e.g. "755"): once the file is stored, SITE CHMOD on the same
    // connection. The put still succeeds when the server refuses that; modeRefusal()
    // then says why.
    bool put(const QString &localPath, const QByteArray &remoteName, bool ascii, const QByteArray &mode = {});
    QString modeRefusal() const; // after a put with a mode: empty when the mode was set
    // After a put: the server took up the store command, so it may hold part of the file.
    bool storeBegan() const;
    // After a put: the store command went to the server and was not refused outright, so it may
    // have made the file, also where no answer came.
    bool storeSent() const;
    // After a put: the store command went to the server and no reply to it came, so the server
    // may still carry it out, also after any look or deletion.
    bool storeUnanswered() const;
    bool get(const QByteArray &remoteName, const QString &localPath);
    // Bytes of the current put/get/listing are stored in *bytes as they move (may be null).
    void setTransferWatch(std::atomic<qint64> *bytes);
    // A stop on token ends the call running at once, wherever it waits on the server
    // (it fails as Stopped; a listing keeps what was read, marked stopped), and every
    // later call fails the same way until another token is set. A call it breaks off
    // leaves the connection closed. It reaches only this client's connections.
    void setStopToken(std::stop_token token);

    FtpFailure failure() const;
    QString errorText() const; // server reply or library error; never the password
    // After a Certificate failure: the server certificate's SHA-256 and why it was refused.
    QString certificateFingerprint() const;
    QString certificateReason() const;
    int logins() const; // control connections made since construction

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
