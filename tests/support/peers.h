#pragma once

#include "platform/mailsender.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Real servers on 127.0.0.1 for the tests, started from tests/peers/ with
// /usr/bin/python3 and stopped when the object goes.
class PeerProcess {
public:
    ~PeerProcess();
    int port() const { return m_port; }
    bool running() const { return m_port > 0; }

protected:
    bool start(const QString &script, const QStringList &args);
    // What the peer printed before its port line ("KEY value" lines).
    QString banner(const QString &key) const;

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_banner;
};

struct ReceivedMail {
    QString mailFrom;
    QStringList rcptTo;
    QByteArray data; // the message as it crossed the wire
};

class SmtpPeer : public PeerProcess {
public:
    // With a user, the server demands AUTH. Recipients starting with rejectRcpt get 550.
    // extra: more options of smtp_server.py ("--fail-after N": 421 and hang up at
    // the mail after N, once; "--drop-at N": keep mail N and hang up unanswered, once;
    // "--hang-at N": keep mail N and never answer it (nor QUIT), once; "--close-at-dot N":
    // answer the final "." of the Nth mail with 421 and hang up, keeping nothing, once; "--silent-quit":
    // never answer QUIT; "--slow-mail S": keep each mail and answer it S seconds later
    // ("--slow-mails N": only the first N mails);
    // "--discard": count only; "--refuse-greeting": 554 greeting; "--reject-sender": 550
    // to MAIL FROM; "--defer-rcpt PREFIX" [--defer-times N]: 452 to those recipients;
    // "--silent-at PHASE": once, say nothing more from that phase on: greeting, ehlo,
    // mail, rcpt, data, dot (after the final ".", the mail kept) or quit); "--idle-time S"
    // [--idle-end close|open]: a connection left idle S seconds after a mail is ended with
    // "421 4.4.2 ... timeout exceeded", then hung up (close, the default) or left open with
    // nothing more answered; "--idle-end-at-mail N": that idle time runs out as the MAIL FROM
    // of mail N comes on a connection that carried mail, and the 421 answers it, once;
    // "--refuse-dot N": 500 to the final "." of the Nth mail, its transaction left open as a
    // loose server leaves it (a MAIL FROM with no RSET gets 503), once. After a "--fail-after"
    // 421 on a connection that carried mail, the next connection is greeted with 421 too.
    // "--hold-until FILE": keep the first mail and answer it only once FILE exists; with
    // "--hold-at PHASE" (greeting, rcpt or data) that reply is held instead, once.
    bool start(const QString &user = {}, const QString &password = {}, const QString &rejectRcpt = {},
               const QStringList &extra = {});
    // Waits up to timeoutMs for at least n messages; returns what arrived.
    QList<ReceivedMail> received(int n = 0, int timeoutMs = 30000) const;
    // Every recipient the server accepted, in order, mails it never got whole included.
    QStringList recipientsAccepted() const;
    // The phases at which the server fell silent so far (--silent-at).
    QStringList silences() const;
    // Waits up to timeoutMs until the server has ended n connections for their idle time
    // (--idle-time, --idle-end-at-mail); one line each, "421 close" or "421 open", and
    // "MAIL after 421" for each MAIL FROM that came on a connection so ended.
    QStringList idleEnds(int n, int timeoutMs = 30000) const;
    // Waits up to timeoutMs until the server holds n replies (--hold-at); the phase of each.
    QStringList holds(int n, int timeoutMs = 30000) const;

private:
    QTemporaryDir m_dir;
};

// Mail settings that send through the SMTP server on 127.0.0.1:port as fromAddress,
// reading mail from maildir.
platform::MailClientConfig smtpConfig(int port, const QString &fromAddress, const QString &maildir = {});
// From now on the saved mail settings send through port, and the default sender is
// made anew from them.
void sendThroughPort(int port);

struct FtpPeerOptions {
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("secret");
    bool tls = false;          // self-signed certificate, TLS required before login
    bool certByCa = false;     // ...issued by a made-up authority (authorityFile()) instead
    bool certExpired = false;  // ...expired a day ago
    QString certName;          // ...naming this only (not localhost, 127.0.0.1)
    bool tlsOld = false;       // ...TLS 1.0 the only version spoken
    bool noProtP = false;      // ...PROT P answered 534, listings and files moved in the clear
    double greetingDelay = 0;  // seconds
    double replyDelay = 0;     // seconds, every reply
    QStringList extraEntries;  // made-up names added to the login folder's listing
    bool noMlsd = false;       // MLSD refused: clients fall back to LIST
    bool hideDotFiles = false; // LIST and NLST leave out names beginning with a dot
    bool dotsWithA = false;    // ...but "LIST -a" shows them, "." and ".." included
    int dropAfter = -1;        // bytes of a transfer after which the connection is closed
    QString dropFile;          // ...only for files whose name holds this ("TEXT@N": from the Nth such file on)
    QStringList stalls;        // "CMD[ TEXT]=SECONDS[@N]": that command answered late (from its Nth time on)
    QStringList rawLines;      // lines added to the login folder's listing
    int endlessListing = 0;    // >0: the login folder's listing never ends (names this many bytes)
    QString trickleListing;    // "FOLDER=SECONDS[,NAMES]": that folder's listing sends one name each SECONDS,
                               // for ever or NAMES in all
    bool noChmod = false;      // SITE CHMOD refused
    QStringList noFinalReply;  // "CMD[ TEXT][@N]" (STOR, MLSD...): after its data no 226; another command (RNTO...)
                               // carried out without its reply; the connection left silent. @N: from the Nth such
                               // command on
    QStringList refuse;        // "CMD[ TEXT]": that command (its argument holding TEXT) answered 550
    QStringList holds;         // "CMD[ TEXT][@N]": that command (only its Nth time) neither carried out nor
                               // answered until letGo(),
                               // then carried out also when the client has left (DELE, MKD, RMD; a STOR makes
                               // its file, empty)
    bool noRenameOver = false; // RNTO onto an existing entry answered 550 (held back by nothing)
    QStringList makeAndHold;   // "STOR[ TEXT]": that store makes its file (empty), logged "MADE <name>", and is
                               // never answered, as a server that made the file before its 150 reached the client
    QStringList madeRefused;   // "STOR[ TEXT]": that store makes its file (empty), logged "MADE <name>", and is
                               // then answered 425, as vsftpd answers a data connection from another address
    bool silentAuth = false;   // AUTH answered 234, then nothing more on that connection
    QString takenByAnother;    // NAME: at the first RNFR of a ".lqpart-" file ending in NAME, another upload has
                               // written that file and renamed it onto NAME first (logged "TAKEN <file>")
    double idleTime = 0;       // >0: a connection idle this long is ended with 421 (logged "IDLE END")
    bool idleEndOpen = false;  // ...and left open instead of closed
};

class FtpPeer : public PeerProcess {
public:
    bool start(const QString &user = QStringLiteral("user"), const QString &password = QStringLiteral("secret"));
    bool start(const FtpPeerOptions &options);
    QString root() const { return m_root.path(); }
    // TLS: the certificate file (PEM) and its SHA-256 fingerprint ("AB:CD:...").
    QString certificateFile() const { return m_state.filePath(QStringLiteral("tls/cert.pem")); }
    QString fingerprint() const { return banner(QStringLiteral("FINGERPRINT")); }
    // With certByCa: the authority's certificate (PEM).
    QString authorityFile() const { return m_state.filePath(QStringLiteral("tls/ca.pem")); }
    // The commands held (FtpPeerOptions::holds) are carried out from now on; false when that
    // could not be said to the server.
    bool letGo() const;
    // What the server saw, one event a line (LOGIN, CMD, STOR ... TYPE x, HOLDING and
    // CARRIED OUT of a held command).
    QStringList events() const;
    // The events once the last one is `last` (20 s at most): a goodbye is not waited for.
    QStringList eventsEndingWith(const QString &last) const;

private:
    QTemporaryDir m_root;
    QTemporaryDir m_state;
};

// How many of the events begin with prefix ("LOGIN", "CMD DELE").
int countEvents(const QStringList &events, const QString &prefix);

// An HTTP CONNECT proxy; tunnels() lists "host:port" of each tunnel opened.
class ProxyPeer : public PeerProcess {
public:
    bool start();
    QStringList tunnels() const;

private:
    QTemporaryDir m_state;
};

// The standard library's CGI web server over a folder (scripts in cgi-bin/);
// the scripts see this process's environment.
class CgiPeer : public PeerProcess {
public:
    // cpuSeconds > 0: the processor time each script may use, as web hosts limit it.
    bool start(const QString &dir, int cpuSeconds = 0);
};

struct HttpReply {
    bool ok = false;    // the exchange completed
    QString error;      // what failed when it did not
    int status = 0;     // the status line's code
    QByteArray headers; // as received, the script's own lines among them
    QByteArray body;
    QByteArray header(const QByteArray &name) const; // first value, "" when absent
};

// A plain HTTP client for the tests (libcurl), with the headers given as lines.
HttpReply httpRequest(const QString &method, const QString &url, const QByteArray &body = {},
                      const QList<QByteArray> &headers = {});
