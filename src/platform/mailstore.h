#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// One message of the mail program's store, as the intake reads it.
struct MailItem {
    QString path;          // file of the message (its key in the store), as text
    QByteArray file;       // the same path as the file system has it (names are bytes)
    QString subject;       // decoded
    QString to;            // the whole To text, decoded
    QString toAddress;     // the first recipient's bare address
    QString senderAddress; // the sender's bare address
    QString senderName;    // display name, "" when none
    QDateTime received;    // local time, to the second
    QDateTime sent;        // the sender's Date as an instant; invalid when it has none
    // The stamps of the servers before the last (its Received fields below the first):
    // where an earlier release took the mail, before it was delivered again.
    QList<QDateTime> receivedEarlier;
    QString body;      // plain text (an HTML-only body turned into text)
    QString messageId; // Message-ID header
    QByteArray digest; // SHA-256 of the file's bytes, taken only where it has no Message-ID
    // What makes the mail, whatever its mail program or a filter does to its file:
    // content_key of its bytes.
    QByteArray contentKey;
    bool bodyRead = true; // false: a mail of known_mails, its body left unread
    // What its sender wrote of each part, in order (an enclosed message's parts in its
    // place): a text part's decoded text, line ends as LF, without the line ends after its
    // last line; another part as "\x01" and the digest of its decoded bytes. Empty where
    // the body was left unread.
    QStringList parts;
    QString returnPath;  // the envelope sender final delivery wrote (Return-Path), bare; "" when none
    QString senderField; // the Sender header's address, "" when none
    // Where replies go (RFC 5322 3.6.2): the first mailbox of Reply-To, bare, when it is an
    // address mail can be sent to; "" when the mail names none or none usable.
    QString replyTo;
    bool formMail = false; // stamped by one of our web forms' processing scripts (kFormMailHeader)
    // Sent by a program, not a person (RFC 3834 2): Auto-Submitted other than "no", or
    // Precedence bulk, junk or list. Never answered automatically.
    bool automatic = false;
    QString problem; // what was lost reading it ("" when nothing): the mail is still taken
};

// What makes a mail, as a mail program leaves it: the header fields its sender wrote and
// its body's bytes (line ends aside). Status and flag fields a mail program changes in
// place, and fields a filter adds, are no part of it. A digest.
QByteArray content_key(const QByteArray &bytes);

// The header the forms' processing scripts put on every mail they send: its From
// address is whatever the visitor typed.
inline constexpr char kFormMailHeader[] = "X-Lumenquill-Form";

// A file of the store that is not taken as a mail, and why.
using SkipReport = std::function<void(const QString &path, const QString &reason)>;

// The mail program's store: a Maildir++ tree. The inbox is the root's new/ and
// cur/; subfolders are ".Name" folders, found without regard to case.
class MailStore {
public:
    explicit MailStore(const QString &root);
    // The store configured for the mail client (settings group "mailclient").
    static MailStore configured();

    QString root() const { return m_root; }
    bool exists() const; // the root holds cur/ new/ tmp/

    // Every readable message, oldest received first; malformed ones are skipped and logged.
    QList<MailItem> inbox() const;
    QList<MailItem> folder(const QString &name) const;
    // Streams the inbox in received order; return false from visit to stop. Each file is
    // read once: keep sees every mail as it is read (in file order) and says whether it
    // goes on to visit, so only the mails wanted stay in memory (all when keep is empty).
    // A mail taken away meanwhile is not visited. Files that are not read as mails go to
    // skipped.
    void forEachInbox(const std::function<bool(const MailItem &)> &visit, const SkipReport &skipped = {},
                      const std::function<bool(const MailItem &)> &keep = {}) const;
    // The same over a subfolder (found without regard to case); nothing when it is missing.
    void forEachInFolder(const QString &name, const std::function<bool(const MailItem &)> &visit,
                         const SkipReport &skipped = {}, const std::function<bool(const MailItem &)> &keep = {}) const;

    // Mails whose content_key is in keys are known already: their bodies are not read.
    void setKnownMails(std::shared_ptr<const QSet<QByteArray>> keys) { m_known = std::move(keys); }

    // The message files waiting in the inbox, counted without reading them.
    int inboxFileCount() const;

    QString findFolder(const QString &name) const; // stored spelling, "" when missing
    QString ensureFolder(const QString &name);     // creates when missing; returns stored spelling
    // Moves a message into a subfolder (created when missing); returns the new path.
    QString move(const MailItem &item, const QString &folderName);

    // Reads one message file; nullopt (and why in whyNot) when it is not a mail message.
    static std::optional<MailItem> readMessage(const QString &path, QString *whyNot = nullptr);
    static std::optional<MailItem> readMessageFile(const QByteArray &nativePath, QString *whyNot = nullptr);

private:
    bool insideStore(const QByteArray &path);

    QString m_root;
    std::shared_ptr<const QSet<QByteArray>> m_known;
    // Looked up once for a run of moves.
    QByteArray m_resolvedRoot;
    QByteArray m_resolvedNew;
    QByteArray m_resolvedCur;
    QString m_movedInto;
    QString m_movedIntoStored;
};

} // namespace platform
