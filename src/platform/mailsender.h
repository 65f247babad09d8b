#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stop_token>

namespace platform {

struct MailItem;

// Error numbers of the mail client, as the messaging controls numbered them.
namespace errnum {
constexpr int UserAbort = 32001;        // the user cancelled the sign-on
constexpr int LoginFailure = 32003;     // no usable mail client configuration
constexpr int UnknownRecipient = 32014; // a recipient text that is not an address
} // namespace errnum

// A message to send. Recipient texts are resolved to addresses before the SMTP dialogue.
struct OutgoingMail {
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString textBody;        // plain text part
    QString htmlBody;        // optional HTML part (multipart/alternative with textBody)
    QStringList attachments; // file paths
    QString inReplyTo;       // Message-ID of the message answered, "" when none
    bool autoReply = false;  // adds "Auto-Submitted: auto-replied"
    QString listUnsubscribe; // "<mailto:...>" (RFC 2369), "" when none
};

// What became of one mail handed to the server.
struct SendOutcome {
    enum Kind {
        Accepted, // the server took the mail
        Refused,  // the server refused this mail's recipient for good (5xx to its RCPT TO, or
                  // to the DATA of a mail with one recipient): the next mail may go
        Deferred, // the server refused this mail's recipient for now (4xx to its RCPT TO)
        Failed,   // not delivered and nothing more can go now (login, sender, greeting,
                  // connection, configuration)
        Unknown,  // the whole message went out but the reply never came: it may have arrived
    };
    Kind kind = Accepted;
    int code = 0;   // the server's reply code, 0 when none
    QString text;   // the server's reply or the error
    int number = 0; // the error number for the error trap
    // The server could not be reached or stopped answering: a next mail would wait as long.
    bool unanswered = false;
};

enum class SmtpSecurity { None, StartTls, Tls };

// The mail client's configuration (settings group "mailclient"); the password is
// kept protected (secrets), never in the clear.
struct MailClientConfig {
    QString maildir;
    QString smtpHost;
    int smtpPort = 25;
    SmtpSecurity security = SmtpSecurity::None;
    QString smtpUser;
    QString smtpPassword; // in memory only
    QString fromAddress;
    QString fromName;

    bool isComplete() const; // maildir, host and From address set
    static MailClientConfig load();
    void save() const;
};

// A message ready for the wire with its envelope (addresses in angle brackets).
struct PreparedMail {
    QByteArray from;
    QList<QByteArray> recipients;
    QByteArray data;
};

// Composes messages for one sender configuration: the From address is read once.
class MessageComposer {
public:
    // Throws LqError when the From address is not an address.
    explicit MessageComposer(const MailClientConfig &config);
    ~MessageComposer();
    MessageComposer(const MessageComposer &) = delete;
    MessageComposer &operator=(const MessageComposer &) = delete;
    // Throws LqError for a recipient that is not an address, or a mail without one.
    PreparedMail prepare(const OutgoingMail &mail) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Sends mail without a dialog. Errors throw LqError carrying the server's reply.
class MailSender {
public:
    virtual ~MailSender() = default;
    virtual void send(const OutgoingMail &mail) = 0;
    // The same, reporting instead of throwing. By default any error is a failure.
    virtual SendOutcome deliver(const OutgoingMail &mail);
    // The same, broken off once stop is requested (Unknown when its last bytes went,
    // else Failed); by default a mail stopped before it goes is not handed over.
    virtual SendOutcome deliver(const OutgoingMail &mail, std::stop_token stop);
};

// SMTP through libcurl; one connection is reused for the mails sent through one object, as
// long as it is sound: one the server ended or spoke on unasked, or whose last mail failed,
// carries no further mail.
class SmtpSender : public MailSender {
public:
    explicit SmtpSender(const MailClientConfig &config);
    ~SmtpSender() override;
    void send(const OutgoingMail &mail) override;
    SendOutcome deliver(const OutgoingMail &mail) override;
    // A stop of this mail's own, from any thread: it breaks off this mail alone (before it
    // goes, or on its way); the next one goes over a new connection.
    SendOutcome deliver(const OutgoingMail &mail, std::stop_token stop) override;
    // A mail composed beforehand. handingOver runs just before the last bytes of the
    // message go out: from then on the server may have taken it. When it answers
    // false the transfer is broken off before the end, and the server keeps nothing.
    // stop, from any thread, breaks the mail off: the connection is closed without
    // waiting for the server (a mail whose last bytes went is then Unknown, any other
    // Failed); a mail handed over with a stop already requested does not go.
    SendOutcome deliverPrepared(const PreparedMail &mail, const std::function<bool()> &handingOver = {},
                                std::stop_token stop = {});
    const MailClientConfig &config() const;
    // Connections opened so far (a batch over one connection keeps this at 1).
    int connectionsOpened() const;

private:
    SendOutcome prepareAndDeliver(const OutgoingMail &mail, std::stop_token stop);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The bare address of a recipient text ("Ann <ann@x.com>" or "ann@x.com");
// throws LqError when it is not an address.
QString resolveAddress(const QString &recipient);

// The message as it goes on the wire (headers stripped of control characters,
// subject RFC 2047-encoded). Public so that tests and the sent-items log can see it.
QByteArray composeMessage(const OutgoingMail &mail, const MailClientConfig &config);

// A new outgoing mail addressed to the sender of a stored message (subject and text
// are the caller's).
OutgoingMail replyTo(const MailItem &original);

// Sign-on: the configuration, asking the user through the logon handler when it is
// incomplete. Throws LqError when the user cancels.
MailClientConfig signOn();
using LogonHandler = bool (*)(MailClientConfig &config); // true when the user confirmed
void setLogonHandler(LogonHandler handler);

// The sender the program uses; tests and screens may install another. Shared: a mail on
// its way keeps the sender it began with until it has ended, whatever is installed meanwhile.
std::shared_ptr<MailSender> defaultSender();
void setDefaultSender(std::shared_ptr<MailSender> sender); // nullptr: SMTP from signOn()
// Where a sender that setDefaultSender replaced goes to end: its goodbye may wait on the
// server, so the program hands it to work off the screen thread that its end waits for.
// Without one (nullptr) it ends in place, unless a mail on its way still holds it.
using SenderRetirement = std::function<void(std::shared_ptr<MailSender> replaced)>;
void setSenderRetirement(SenderRetirement retire);

} // namespace platform
