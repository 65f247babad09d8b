#include "platform/mailsender.h"

#include "platform/addressform.h"
#include "platform/clock.h"
#include "platform/gmimesupport.h"
#include "platform/lqerror.h"
#include "platform/mailstore.h"
#include "platform/secrets.h"
#include "platform/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtDebug>

#include <gmime/gmime.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <random>
#include <utility>

namespace platform {

namespace {

const QString group = QStringLiteral("mailclient");

struct Mailbox {
    QString name;
    QString address;
};

LqError unknownRecipient(const QString &text)
{
    return LqError(errnum::UnknownRecipient, QStringLiteral("Unknown recipient: \"%1\"").arg(headerSafe(text)),
                   QStringLiteral("MailSender"), QStringLiteral("resolveAddress"));
}

Mailbox parseRecipient(const QString &recipient)
{
    ensureGMime();
    const QString text = recipient.trimmed();
    if (text.isEmpty() || headerSafe(text) != text)
        throw unknownRecipient(text);
    const QByteArray bytes = text.toUtf8();
    InternetAddressList *list = internet_address_list_parse(nullptr, bytes.constData());
    if (!list)
        throw unknownRecipient(text);
    Mailbox box;
    bool ok = false;
    if (internet_address_list_length(list) == 1) {
        InternetAddress *address = internet_address_list_get_address(list, 0);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const char *name = internet_address_get_name(address);
            box.address = ascii_mailbox_address(INTERNET_ADDRESS_MAILBOX(address), bytes);
            box.name = headerSafe(QString::fromUtf8(name ? name : "")).trimmed();
            ok = is_mailbox_address(box.address);
        }
    }
    g_object_unref(list);
    if (!ok)
        throw unknownRecipient(text);
    return box;
}

QString normaliseLineEnds(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// A text part in UTF-8, transfer-encoded only as far as 7-bit transport needs.
GMimeObject *newTextPart(const QString &text, const char *subtype)
{
    GMimePart *part = g_mime_part_new_with_type("text", subtype);
    const QByteArray bytes = normaliseLineEnds(text).toUtf8();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeDataWrapper *content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, content);
    g_object_unref(content);
    g_object_unref(stream);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    g_mime_part_set_content_encoding(part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
    return GMIME_OBJECT(part);
}

GMimeObject *newAttachment(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LqError(errnum::File, QStringLiteral("Cannot read the attachment \"%1\".").arg(path),
                      QStringLiteral("MailSender"), QStringLiteral("composeMessage"));
    const QByteArray bytes = file.readAll();
    const QStringList type = QMimeDatabase().mimeTypeForFile(path).name().split(QLatin1Char('/'));
    GMimePart *part = g_mime_part_new_with_type(type.value(0, QStringLiteral("application")).toUtf8().constData(),
                                                type.value(1, QStringLiteral("octet-stream")).toUtf8().constData());
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeDataWrapper *content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, content);
    g_object_unref(content);
    g_object_unref(stream);
    g_mime_part_set_filename(part, headerSafe(QFileInfo(path).fileName()).toUtf8().constData());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return GMIME_OBJECT(part);
}

// Adds child to parent and drops our reference.
void adopt(GMimeMultipart *parent, GMimeObject *child)
{
    g_mime_multipart_add(parent, child);
    g_object_unref(child);
}

// Message-ID text for a header: printable ASCII only, in angle brackets.
QByteArray messageIdHeader(const QString &id)
{
    QByteArray out;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7f && u != '<' && u != '>')
            out += char(u);
    }
    return out.isEmpty() ? out : '<' + out + '>';
}

LogonHandler &logonHandler()
{
    static LogonHandler handler = nullptr;
    return handler;
}

struct SenderSlot {
    std::mutex mutex;
    std::shared_ptr<MailSender> sender;
    SenderRetirement retire;
};
// Never destroyed: the program's end retires the sender it holds, and one made after that is
// not said goodbye to from a static destructor after main (the system closes its socket).
SenderSlot &senderSlot()
{
    static SenderSlot *slot = new SenderSlot;
    return *slot;
}

QString securityText(SmtpSecurity security)
{
    switch (security) {
    case SmtpSecurity::StartTls:
        return QStringLiteral("starttls");
    case SmtpSecurity::Tls:
        return QStringLiteral("tls");
    case SmtpSecurity::None:
        break;
    }
    return QStringLiteral("none");
}

SmtpSecurity securityFromText(const QString &text)
{
    if (text.compare(QLatin1String("starttls"), Qt::CaseInsensitive) == 0)
        return SmtpSecurity::StartTls;
    if (text.compare(QLatin1String("tls"), Qt::CaseInsensitive) == 0)
        return SmtpSecurity::Tls;
    return SmtpSecurity::None;
}

} // namespace

// ---- configuration

bool MailClientConfig::isComplete() const
{
    return !maildir.trimmed().isEmpty() && !smtpHost.trimmed().isEmpty() && !fromAddress.trimmed().isEmpty();
}

MailClientConfig MailClientConfig::load()
{
    MailClientConfig c;
    c.maildir = Settings::get(group, QStringLiteral("maildir"));
    c.smtpHost = Settings::get(group, QStringLiteral("smtp_host"));
    bool ok = false;
    const int port = Settings::get(group, QStringLiteral("smtp_port")).toInt(&ok);
    if (ok && port > 0 && port < 65536)
        c.smtpPort = port;
    c.security = securityFromText(Settings::get(group, QStringLiteral("smtp_security")));
    c.smtpUser = Settings::get(group, QStringLiteral("smtp_user"));
    try {
        c.smtpPassword = unprotectSecret(Settings::get(group, QStringLiteral("smtp_password")));
    } catch (const LqError &e) {
        // Sign-on asks for it again.
        qWarning("Mail client: %s", qPrintable(e.description()));
    }
    c.fromAddress = Settings::get(group, QStringLiteral("from_address"));
    c.fromName = Settings::get(group, QStringLiteral("from_name"));
    return c;
}

void MailClientConfig::save() const
{
    Settings::save(group, QStringLiteral("maildir"), maildir.trimmed());
    Settings::save(group, QStringLiteral("smtp_host"), smtpHost.trimmed());
    Settings::save(group, QStringLiteral("smtp_port"), QString::number(smtpPort));
    Settings::save(group, QStringLiteral("smtp_security"), securityText(security));
    Settings::save(group, QStringLiteral("smtp_user"), smtpUser.trimmed());
    if (smtpPassword.isEmpty())
        Settings::remove(group, QStringLiteral("smtp_password"));
    else
        Settings::save(group, QStringLiteral("smtp_password"), protectSecret(smtpPassword));
    Settings::save(group, QStringLiteral("from_address"), fromAddress.trimmed());
    Settings::save(group, QStringLiteral("from_name"), headerSafe(fromName).trimmed());
}

// ---- addresses and messages

SendOutcome MailSender::deliver(const OutgoingMail &mail)
{
    SendOutcome out;
    try {
        send(mail);
    } catch (const LqError &e) {
        out.kind = SendOutcome::Failed;
        out.text = e.description();
        out.number = e.number();
    }
    return out;
}

SendOutcome MailSender::deliver(const OutgoingMail &mail, std::stop_token stop)
{
    if (!stop.stop_requested())
        return deliver(mail);
    SendOutcome out;
    out.kind = SendOutcome::Failed;
    out.number = errnum::Mail;
    out.text = QStringLiteral("Sending was stopped before the mail went.");
    return out;
}

QString resolveAddress(const QString &recipient)
{
    return parseRecipient(recipient).address;
}

OutgoingMail replyTo(const MailItem &original)
{
    OutgoingMail mail;
    mail.to = QStringList{original.senderAddress};
    mail.inReplyTo = original.messageId;
    return mail;
}

namespace {
// A subject often carries values from outside (a mail's own subject, a field of its
// body). An encoded word among them would reach the reader decoded, control characters
// and all: so they are decoded here, cleaned, and what still reads as one ("=?") is
// encoded by us as a whole.
QByteArray subjectHeader(const QString &subject)
{
    char *decoded = g_mime_utils_header_decode_text(nullptr, subject.toUtf8().constData());
    const QString text = headerSafe(QString::fromUtf8(decoded ? decoded : ""));
    g_free(decoded);
    const QByteArray utf8 = text.toUtf8();
    if (!text.contains(QLatin1String("=?")))
        return utf8;
    // Encoded words of at most 45 bytes each (75 characters on the wire), cut between characters.
    QByteArrayList words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + 45, utf8.size());
        while (end < utf8.size() && end > start + 1 && (uchar(utf8.at(end)) & 0xc0) == 0x80)
            --end;
        words.append("=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=");
        start = end;
    }
    return words.join(' ');
}
} // namespace

namespace {

// What one mail's Date and Message-Id need that stays the same from mail to mail: a
// random source seeded once, and the local time zone's offset, read again when the
// minute changes (zones change their offset only at whole minutes). GMime would open
// /dev/urandom for every Message-Id, and GLib reload the zone file for every Date.
class MailStamps {
public:
    explicit MailStamps(QByteArray domain) : m_domain(std::move(domain))
    {
        std::array<std::uint32_t, 8> seed{};
        auto *bytes = reinterpret_cast<char *>(seed.data());
        size_t got = 0;
        while (got < sizeof(seed)) {
            const ssize_t n = getrandom(bytes + got, sizeof(seed) - got, 0);
            if (n > 0)
                got += size_t(n);
            else if (errno != EINTR)
                break;
        }
        if (got < sizeof(seed)) { // no getrandom: the C++ library's own source
            std::random_device device;
            for (std::uint32_t &word : seed)
                word = device();
        }
        std::seed_seq sequence(seed.begin(), seed.end());
        m_random.seed(sequence);
    }
    ~MailStamps()
    {
        if (m_zone)
            g_time_zone_unref(m_zone);
    }
    MailStamps(const MailStamps &) = delete;
    MailStamps &operator=(const MailStamps &) = delete;

    struct Stamp {
        std::unique_ptr<GDateTime, void (*)(GDateTime *)> date{nullptr, g_date_time_unref};
        QByteArray messageId;
    };
    // The Date and Message-Id of a mail, made now.
    Stamp next()
    {
        Stamp stamp;
        stamp.date.reset(localTime(Clock::secsSinceEpoch()));
        stamp.messageId = messageId();
        return stamp;
    }

    // A multipart boundary as GMime makes one: "=-" and 15 random bytes in base64.
    QByteArray boundary()
    {
        std::array<quint64, 2> random{m_random(), m_random()};
        return "=-" + QByteArray(reinterpret_cast<const char *>(random.data()), 15).toBase64();
    }

private:
    // As GMime makes them: the time and 64 random bits, each in base 36 with the
    // lowest digit first, then "@" and the domain.
    QByteArray messageId()
    {
        QByteArray id;
        id.reserve(32 + m_domain.size());
        appendBase36(id, quint64(std::time(nullptr)));
        id.append('.');
        appendBase36(id, m_random());
        id.append('@');
        id.append(m_domain);
        return id;
    }

    // The moment in the local time zone (a new reference).
    GDateTime *localTime(qint64 secs)
    {
        const qint64 minute = secs >= 0 ? secs / 60 : (secs - 59) / 60;
        if (!m_zone || minute != m_minute) {
            GTimeZone *local = g_time_zone_new_local();
            const gint32 offset =
                g_time_zone_get_offset(local, g_time_zone_find_interval(local, G_TIME_TYPE_UNIVERSAL, secs));
            g_time_zone_unref(local);
            if (m_zone)
                g_time_zone_unref(m_zone);
            m_zone = g_time_zone_new_offset(offset);
            m_minute = minute;
        }
        GDateTime *utc = g_date_time_new_from_unix_utc(secs);
        GDateTime *local = g_date_time_to_timezone(utc, m_zone);
        g_date_time_unref(utc);
        return local;
    }

    static void appendBase36(QByteArray &out, quint64 value)
    {
        static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        do {
            out.append(digits[value % 36]);
            value /= 36;
        } while (value);
    }

    const QByteArray m_domain;
    std::mt19937_64 m_random;
    GTimeZone *m_zone = nullptr;
    qint64 m_minute = 0;
};

QByteArray domainOf(const Mailbox &from)
{
    return from.address.section(QLatin1Char('@'), 1).toUtf8();
}

Mailbox fromMailbox(const MailClientConfig &config)
{
    try {
        return parseRecipient(config.fromAddress);
    } catch (const LqError &) {
        throw LqError(errnum::LoginFailure,
                      QStringLiteral("The From address \"%1\" of the mail client is not an address.")
                          .arg(headerSafe(config.fromAddress)),
                      QStringLiteral("MailSender"), QStringLiteral("composeMessage"));
    }
}

// The headers a message carries beyond those every message has.
struct MessageShape {
    bool to = false;
    bool cc = false;
    bool inReplyTo = false;
    bool listUnsubscribe = false;
    bool autoReply = false;
    bool operator==(const MessageShape &) const = default;
};

// A message object kept from one mail to the next of the same shape, whose header
// values are then only changed: GMime's message costs more to make and free than the
// changes, and a message of the same headers in the same places gives the same bytes.
struct KeptMessage {
    GMimeMessage *message = nullptr;
    MessageShape shape;
    KeptMessage() = default;
    KeptMessage(const KeptMessage &) = delete;
    KeptMessage &operator=(const KeptMessage &) = delete;
    ~KeptMessage() { drop(); }
    void drop()
    {
        if (message)
            g_object_unref(message);
        message = nullptr;
    }
};

QList<Mailbox> parseAll(const QStringList &recipients)
{
    QList<Mailbox> boxes;
    boxes.reserve(recipients.size());
    for (const QString &r : recipients)
        boxes.append(parseRecipient(r));
    return boxes;
}

// GMime decodes an "xn--" label of an address it is given and encodes it again only where
// IDNA 2008 allows: the field then names each address exactly as given.
void keepAddressesAsGiven(GMimeMessage *message, GMimeAddressType type, const char *field, const QList<Mailbox> &boxes)
{
    InternetAddressList *list = g_mime_message_get_addresses(message, type);
    const int n = list ? internet_address_list_length(list) : 0;
    if (n != boxes.size())
        return;
    bool changed = false;
    QStringList parts;
    for (int i = 0; i < n; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(address))
            return;
        char *text = internet_address_to_string(address, nullptr, TRUE);
        QString written = QString::fromUtf8(text ? text : "");
        g_free(text);
        const char *idn = internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(address));
        if (QString::fromUtf8(idn ? idn : "") != boxes[i].address) {
            changed = true;
            // GMime writes a named mailbox as "name <address>", an unnamed one as its address.
            const qsizetype open = written.lastIndexOf(QLatin1String(" <"));
            written = open < 0 || !written.endsWith(QLatin1Char('>'))
                          ? boxes[i].address
                          : written.left(open) + QStringLiteral(" <") + boxes[i].address + QLatin1Char('>');
        }
        parts << written;
    }
    GMimeHeader *header =
        changed ? g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(message)), field) : nullptr;
    if (header)
        g_mime_header_set_raw_value(
            header, (QLatin1Char(' ') + parts.join(QLatin1String(",\n ")) + QLatin1Char('\n')).toUtf8().constData());
}

void addMailboxes(GMimeMessage *message, const QList<Mailbox> &boxes, GMimeAddressType type, const char *field)
{
    for (const Mailbox &box : boxes)
        g_mime_message_add_mailbox(message, type, box.name.isEmpty() ? nullptr : box.name.toUtf8().constData(),
                                   box.address.toUtf8().constData());
    keepAddressesAsGiven(message, type, field, boxes);
}

// The message on the wire; envelope, when given, gets every recipient's address. A kept
// message of the same shape is used and kept again; otherwise a new one is made (and
// kept, when kept is given).
QByteArray compose(const OutgoingMail &mail, const Mailbox &from, const QString &fromName, MailStamps &stamps,
                   KeptMessage *kept, QList<QByteArray> *envelope)
{
    // Every recipient is checked before the message changes.
    const QList<Mailbox> to = parseAll(mail.to);
    const QList<Mailbox> cc = parseAll(mail.cc);
    const QList<Mailbox> bcc = parseAll(mail.bcc); // Bcc goes in the envelope only
    if (envelope)
        for (const QList<Mailbox> *boxes : {&to, &cc, &bcc})
            for (const Mailbox &box : *boxes)
                envelope->append('<' + box.address.toUtf8() + '>');
    const QByteArray inReplyTo = messageIdHeader(mail.inReplyTo);
    const QString listUnsubscribe = headerSafe(mail.listUnsubscribe).trimmed();
    const MessageShape shape{!to.isEmpty(), !cc.isEmpty(), !inReplyTo.isEmpty(), !listUnsubscribe.isEmpty(),
                             mail.autoReply};

    GMimeMessage *message = nullptr;
    const bool reused = kept && kept->message && kept->shape == shape;
    if (reused) {
        std::swap(message, kept->message);
    } else {
        if (kept)
            kept->drop();
        message = g_mime_message_new(TRUE);
        addMailboxes(message, {Mailbox{fromName, from.address}}, GMIME_ADDRESS_TYPE_FROM, "From");
    }
    GMimeObject *object = GMIME_OBJECT(message);
    struct Unref {
        GMimeMessage *m;
        ~Unref()
        {
            if (m)
                g_object_unref(m);
        }
    } guard{message};

    if (reused) {
        if (shape.to)
            internet_address_list_clear(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO));
        if (shape.cc)
            internet_address_list_clear(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC));
    }
    addMailboxes(message, to, GMIME_ADDRESS_TYPE_TO, "To");
    addMailboxes(message, cc, GMIME_ADDRESS_TYPE_CC, "Cc");

    // RFC 2047: GMime encodes the subject when it holds anything but ASCII.
    g_mime_message_set_subject(message, subjectHeader(mail.subject).constData(), "utf-8");

    const MailStamps::Stamp stamp = stamps.next();
    g_mime_message_set_date(message, stamp.date.get());
    g_mime_message_set_message_id(message, stamp.messageId.constData());

    if (shape.inReplyTo) {
        g_mime_object_set_header(object, "In-Reply-To", inReplyTo.constData(), nullptr);
        g_mime_object_set_header(object, "References", inReplyTo.constData(), nullptr);
    }
    if (shape.listUnsubscribe)
        g_mime_object_set_header(object, "List-Unsubscribe", listUnsubscribe.toUtf8().constData(), nullptr);
    // RFC 3834 5: answers made by the program, not by a person.
    if (shape.autoReply)
        g_mime_object_set_header(object, "Auto-Submitted", "auto-replied", nullptr);

    GMimeObject *body = newTextPart(mail.textBody, "plain");
    if (!mail.htmlBody.isEmpty()) {
        GMimeMultipart *alternative = g_mime_multipart_new_with_subtype("alternative");
        g_mime_multipart_set_boundary(alternative, stamps.boundary().constData());
        adopt(alternative, body);
        adopt(alternative, newTextPart(mail.htmlBody, "html"));
        body = GMIME_OBJECT(alternative);
    }
    if (!mail.attachments.isEmpty()) {
        GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_set_boundary(mixed, stamps.boundary().constData());
        adopt(mixed, body);
        body = GMIME_OBJECT(mixed);
        for (const QString &path : mail.attachments)
            adopt(mixed, newAttachment(path));
    }
    g_mime_message_set_mime_part(message, body);
    g_object_unref(body);

    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS); // RFC 5321: CRLF on the wire
    char *text = g_mime_object_to_string(object, options);
    g_mime_format_options_free(options);
    QByteArray wire(text);
    g_free(text);
    if (kept) {
        kept->message = message;
        kept->shape = shape;
        guard.m = nullptr;
    }
    return wire;
}

} // namespace

QByteArray composeMessage(const OutgoingMail &mail, const MailClientConfig &config)
{
    ensureGMime();
    const Mailbox from = fromMailbox(config);
    MailStamps stamps(domainOf(from));
    return compose(mail, from, headerSafe(config.fromName).trimmed(), stamps, nullptr, nullptr);
}

struct MessageComposer::Impl {
    explicit Impl(const MailClientConfig &config)
        : from(fromMailbox(config)), fromName(headerSafe(config.fromName).trimmed()),
          envelopeFrom('<' + from.address.toUtf8() + '>'), stamps(domainOf(from))
    {
    }
    const Mailbox from;
    const QString fromName;
    const QByteArray envelopeFrom;
    std::mutex mutex; // one mail at a time: the stamps and the kept message are shared
    MailStamps stamps;
    KeptMessage kept;
};

MessageComposer::MessageComposer(const MailClientConfig &config)
{
    ensureGMime();
    d = std::make_unique<Impl>(config);
}

MessageComposer::~MessageComposer() = default;

PreparedMail MessageComposer::prepare(const OutgoingMail &mail) const
{
    PreparedMail out;
    out.from = d->envelopeFrom;
    {
        const std::lock_guard lock(d->mutex);
        out.data = compose(mail, d->from, d->fromName, d->stamps, &d->kept, &out.recipients);
    }
    if (out.recipients.isEmpty())
        throw LqError(errnum::UnknownRecipient, QStringLiteral("The mail has no recipient."),
                      QStringLiteral("SmtpSender"), QStringLiteral("send"));
    return out;
}

// ---- sign-on and the default sender

MailClientConfig signOn()
{
    MailClientConfig config = MailClientConfig::load();
    const bool needsLogon = !config.isComplete() || (!config.smtpUser.isEmpty() && config.smtpPassword.isEmpty());
    if (!needsLogon)
        return config;
    LogonHandler handler = logonHandler();
    if (!handler)
        throw LqError(
            errnum::LoginFailure,
            QStringLiteral(
                "The mail client is not set up: enter the mail folder, the SMTP server and the From address."),
            QStringLiteral("MailSender"), QStringLiteral("signOn"));
    if (!handler(config))
        throw LqError(errnum::UserAbort, QStringLiteral("Sign-on to the mail client was cancelled by the user."),
                      QStringLiteral("MailSender"), QStringLiteral("signOn"));
    if (!config.isComplete())
        throw LqError(
            errnum::LoginFailure,
            QStringLiteral(
                "The mail client is not set up: enter the mail folder, the SMTP server and the From address."),
            QStringLiteral("MailSender"), QStringLiteral("signOn"));
    config.save();
    return config;
}

void setLogonHandler(LogonHandler handler)
{
    logonHandler() = handler;
}

std::shared_ptr<MailSender> defaultSender()
{
    SenderSlot &slot = senderSlot();
    {
        const std::lock_guard lock(slot.mutex);
        if (slot.sender)
            return slot.sender;
    }
    // Not under the lock: the sign-on may ask the user.
    auto made = std::make_shared<SmtpSender>(signOn());
    const std::lock_guard lock(slot.mutex);
    if (!slot.sender)
        slot.sender = std::move(made);
    return slot.sender;
}

void setDefaultSender(std::shared_ptr<MailSender> sender)
{
    SenderSlot &slot = senderSlot();
    std::shared_ptr<MailSender> old;
    SenderRetirement retire;
    {
        const std::lock_guard lock(slot.mutex);
        old = std::exchange(slot.sender, std::move(sender));
        retire = slot.retire;
    }
    // A mail on its way still holds it, and it ends with that mail; else where retire
    // takes it, or here.
    if (old && retire)
        retire(std::move(old));
}

void setSenderRetirement(SenderRetirement retire)
{
    SenderSlot &slot = senderSlot();
    const std::lock_guard lock(slot.mutex);
    slot.retire = std::move(retire);
}

} // namespace platform
