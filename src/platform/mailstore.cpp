#include "platform/mailstore.h"

#include "platform/gmimesupport.h"
#include "platform/lqerror.h"
#include "platform/settings.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QtDebug>

#include <gmime/gmime.h>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Owns one GObject reference for the length of a scope.
template <typename T> struct GRef {
    T *p = nullptr;
    explicit GRef(T *ptr) : p(ptr) {}
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    GRef(const GRef &) = delete;
    GRef &operator=(const GRef &) = delete;
    T *get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

QString utf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString normaliseLineEnds(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QDateTime fromGDateTime(GDateTime *moment)
{
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(moment));
}

// The first mailbox of an address list, looking inside groups.
InternetAddressMailbox *firstMailbox(InternetAddressList *list)
{
    if (!list)
        return nullptr;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            return INTERNET_ADDRESS_MAILBOX(address);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            if (InternetAddressMailbox *m =
                    firstMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address))))
                return m;
        }
    }
    return nullptr;
}

// RFC 5321 4.4: the date a server stamped is after the last ";" of its Received field.
QDateTime firstReceivedTime(GMimeObject *message)
{
    GMimeHeaderList *headers = g_mime_object_get_header_list(message);
    const int n = g_mime_header_list_get_count(headers);
    for (int i = 0; i < n; ++i) {
        GMimeHeader *header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), "Received") != 0)
            continue;
        const QByteArray value = QByteArray(g_mime_header_get_raw_value(header)).simplified();
        const int semicolon = value.lastIndexOf(';');
        if (semicolon < 0)
            return {};
        GDateTime *moment = g_mime_utils_header_decode_date(value.mid(semicolon + 1).trimmed().constData());
        if (!moment)
            return {};
        const QDateTime result = g_date_time_to_unix(moment) > 0 ? fromGDateTime(moment) : QDateTime();
        g_date_time_unref(moment);
        return result;
    }
    return {};
}

bool isAttachment(GMimeObject *part)
{
    const char *disposition = g_mime_object_get_disposition(part);
    return disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

// RFC 2045 5.2: a Content-Type that is invalid or incomplete ("text; charset=us-ascii",
// as some mailers write) means text/plain. GMime reads it as application/octet-stream and
// drops its parameters, so the header is read here; charset receives its charset, if any.
bool incompleteContentType(GMimeObject *part, QByteArray *charset)
{
    const char *raw = g_mime_object_get_header(part, "Content-Type");
    if (!raw)
        return false;
    const QByteArray value(raw);
    const int semicolon = value.indexOf(';');
    const QByteArray media = (semicolon < 0 ? value : value.left(semicolon)).trimmed();
    const int slash = media.indexOf('/');
    const bool valid = slash > 0 && slash < media.size() - 1 && !media.contains(' ') && !media.contains('\t');
    if (valid)
        return false;
    if (charset && semicolon >= 0) {
        static const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(value.mid(semicolon)));
        if (m.hasMatch())
            *charset = m.captured(1).toLatin1();
    }
    return true;
}

// The first text/<subtype> leaf that is not an attachment; embedded messages are not entered.
GMimePart *findTextPart(GMimeObject *object, const char *subtype)
{
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < n; ++i) {
            if (GMimePart *found = findTextPart(g_mime_multipart_get_part(multipart, i), subtype))
                return found;
        }
        return nullptr;
    }
    if (!GMIME_IS_PART(object) || isAttachment(object))
        return nullptr;
    GMimeContentType *type = g_mime_object_get_content_type(object);
    if (type && g_mime_content_type_is_type(type, "text", subtype))
        return GMIME_PART(object);
    if (g_ascii_strcasecmp(subtype, "plain") == 0 && incompleteContentType(object, nullptr))
        return GMIME_PART(object);
    return nullptr;
}

QString toUnicode(const QByteArray &bytes, const char *charset)
{
    if (charset && *charset && g_ascii_strcasecmp(charset, "utf-8") != 0 &&
        g_ascii_strcasecmp(charset, "us-ascii") != 0) {
        gsize written = 0;
        GError *error = nullptr;
        char *converted = g_convert(bytes.constData(), bytes.size(), "UTF-8", g_mime_charset_iconv_name(charset),
                                    nullptr, &written, &error);
        if (converted) {
            const QString text = QString::fromUtf8(converted, qsizetype(written));
            g_free(converted);
            return text;
        }
        g_clear_error(&error);
    }
    // Unknown or wrong charset labels are common: UTF-8, else Windows-1252.
    return decodeText(bytes);
}

QString partText(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GRef<GMimeStream> decoded(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, decoded.get()); // undoes quoted-printable and base64
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded.get()));
    const QByteArray bytes(reinterpret_cast<const char *>(array->data), qsizetype(array->len));
    const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    QByteArray incompleteCharset;
    if (!charset && incompleteContentType(GMIME_OBJECT(part), &incompleteCharset) && !incompleteCharset.isEmpty())
        charset = incompleteCharset.constData();
    return toUnicode(bytes, charset);
}

// A multipart left without parts: the parser stops at its nesting limit and drops what lies deeper.
bool hasEmptyMultipart(GMimeObject *object)
{
    if (!GMIME_IS_MULTIPART(object))
        return false;
    GMimeMultipart *multipart = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(multipart);
    if (n == 0)
        return true;
    for (int i = 0; i < n; ++i) {
        if (hasEmptyMultipart(g_mime_multipart_get_part(multipart, i)))
            return true;
    }
    return false;
}

QString bodyText(GMimeMessage *message)
{
    GMimeObject *top = g_mime_message_get_mime_part(message);
    if (!top)
        return {};
    if (GMimePart *plain = findTextPart(top, "plain"))
        return normaliseLineEnds(partText(plain));
    if (GMimePart *html = findTextPart(top, "html")) {
        // Collapsed markup white space leaves blanks at line ends; a typed text has none.
        QStringList lines =
            normaliseLineEnds(QTextDocumentFragment::fromHtml(partText(html)).toPlainText()).split(QLatin1Char('\n'));
        for (QString &line : lines) {
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
        }
        return lines.join(QLatin1Char('\n'));
    }
    return {};
}

bool validFolderName(const QString &name)
{
    if (name.trimmed().isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString fileText(const QByteArray &nativePath)
{
    return QFile::decodeName(nativePath);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The message files of a Maildir folder's new/ and cur/, by the bytes of their names: a
// name that is not valid text is still a mail. Hidden files are left out (Maildir
// message names never start with a dot), and so is anything that is not a regular file.
std::vector<QByteArray> messageFiles(const QString &dir)
{
    std::vector<QByteArray> files;
    for (const char *sub : {"new", "cur"}) {
        const QByteArray folder = QFile::encodeName(QDir(dir).filePath(QLatin1String(sub)));
        DIR *d = ::opendir(folder.constData());
        if (!d)
            continue;
        std::vector<QByteArray> names;
        while (const dirent *entry = ::readdir(d)) {
            if (entry->d_name[0] == '.')
                continue;
            const QByteArray path = folder + '/' + QByteArray(entry->d_name);
            struct stat st {};
            if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(path);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        files.insert(files.end(), names.begin(), names.end());
    }
    return files;
}

// Reads a regular file whole (or its header block only); false with the reason when it cannot.
bool readNative(const QByteArray &path, bool headOnly, QByteArray *data, QDateTime *modified, QString *error)
{
    // Not blocking: a FIFO put in place of a mail must not stop the walk.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errnoText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("not a regular file");
        return false;
    }
    if (modified)
        *modified = QDateTime::fromSecsSinceEpoch(st.st_mtime);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!headOnly) {
        *data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            if (error)
                *error = file.errorString();
            return false;
        }
        return true;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            break;
        data->append(line);
        if (line == "\n" || line == "\r\n")
            break;
    }
    return true;
}

QList<MailItem> readFolder(const QString &dir)
{
    QList<MailItem> items;
    for (const QByteArray &path : messageFiles(dir)) {
        if (std::optional<MailItem> item = MailStore::readMessageFile(path))
            items.append(std::move(*item));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const MailItem &a, const MailItem &b) { return a.received < b.received; });
    return items;
}

GMimeMessage *parseMessage(const QByteArray &bytes)
{
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return g_mime_parser_construct_message(parser.get(), nullptr);
}

// The server's stamp, else the Date header, else the file's own time.
QDateTime receivedTime(GMimeMessage *message, const QDateTime &modified)
{
    QDateTime received = firstReceivedTime(GMIME_OBJECT(message));
    if (!received.isValid()) {
        if (GDateTime *date = g_mime_message_get_date(message); date && g_date_time_to_unix(date) > 0)
            received = fromGDateTime(date);
    }
    if (!received.isValid())
        received = QDateTime::fromSecsSinceEpoch(modified.toSecsSinceEpoch());
    return received;
}

// The received time of a message file from its header block alone; invalid when unreadable.
QDateTime headerReceivedTime(const QByteArray &path)
{
    QByteArray head;
    QDateTime modified;
    if (!readNative(path, true, &head, &modified, nullptr))
        return {};
    GRef<GMimeMessage> message(parseMessage(head));
    return message ? receivedTime(message.get(), modified) : QDateTime();
}

} // namespace

MailStore::MailStore(const QString &root) : m_root(QDir::cleanPath(root)) {}

MailStore MailStore::configured()
{
    return MailStore(Settings::get(QStringLiteral("mailclient"), QStringLiteral("maildir")));
}

bool MailStore::exists() const
{
    if (m_root.isEmpty())
        return false;
    const QDir root(m_root);
    return root.exists(QStringLiteral("cur")) && root.exists(QStringLiteral("new")) &&
           root.exists(QStringLiteral("tmp"));
}

QList<MailItem> MailStore::inbox() const
{
    if (!exists())
        throw LqError(errnum::File, QStringLiteral("The mail folder \"%1\" is not a Maildir folder.").arg(m_root),
                      QStringLiteral("MailStore"), QStringLiteral("inbox"));
    return readFolder(m_root);
}

QList<MailItem> MailStore::folder(const QString &name) const
{
    const QString stored = findFolder(name);
    if (stored.isEmpty())
        return {};
    return readFolder(QDir(m_root).filePath(QLatin1Char('.') + stored));
}

void MailStore::forEachInbox(const std::function<bool(const MailItem &)> &visit, const SkipReport &skipped) const
{
    if (!exists())
        throw LqError(errnum::File, QStringLiteral("The mail folder \"%1\" is not a Maildir folder.").arg(m_root),
                      QStringLiteral("MailStore"), QStringLiteral("inbox"));
    ensureGMime();
    // The order comes from the headers; each message is read whole only when its turn
    // comes, so an inbox of any size never sits in memory at once.
    struct Entry {
        QDateTime received;
        QByteArray path;
    };
    std::vector<Entry> entries;
    for (QByteArray &path : messageFiles(m_root))
        entries.push_back({headerReceivedTime(path), std::move(path)});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.received < b.received; });
    for (const Entry &entry : entries) {
        QString why;
        const std::optional<MailItem> item = readMessageFile(entry.path, &why);
        if (!item) {
            // Gone meanwhile (the mail program moved it) is no fault; anything else is told.
            struct stat st {};
            if (skipped && ::lstat(entry.path.constData(), &st) == 0)
                skipped(fileText(entry.path), why);
            continue;
        }
        if (!visit(*item))
            break;
    }
}

QString MailStore::findFolder(const QString &name) const
{
    if (m_root.isEmpty() || !validFolderName(name))
        return {};
    const QStringList entries = QDir(m_root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.startsWith(QLatin1Char('.')) && entry.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return entry.mid(1);
    }
    return {};
}

QString MailStore::ensureFolder(const QString &name)
{
    if (!validFolderName(name))
        throw LqError(errnum::Invalid, QStringLiteral("\"%1\" is not a valid mail folder name.").arg(headerSafe(name)),
                      QStringLiteral("MailStore"), QStringLiteral("ensureFolder"));
    if (!exists())
        throw LqError(errnum::File, QStringLiteral("The mail folder \"%1\" is not a Maildir folder.").arg(m_root),
                      QStringLiteral("MailStore"), QStringLiteral("ensureFolder"));
    QString stored = findFolder(name);
    if (stored.isEmpty())
        stored = name;
    const QDir folder(QDir(m_root).filePath(QLatin1Char('.') + stored));
    for (const char *sub : {"cur", "new", "tmp"}) {
        if (!folder.mkpath(QLatin1String(sub)))
            throw LqError(errnum::File, QStringLiteral("Cannot create the mail folder \"%1\".").arg(folder.path()),
                          QStringLiteral("MailStore"), QStringLiteral("ensureFolder"));
    }
    // Maildir++ marks a subfolder with an empty "maildirfolder" file.
    QFile marker(folder.filePath(QStringLiteral("maildirfolder")));
    if (!marker.exists() && marker.open(QIODevice::WriteOnly))
        marker.close();
    return stored;
}

QString MailStore::move(const MailItem &item, const QString &folderName)
{
    const QByteArray path = item.file.isEmpty() ? QFile::encodeName(item.path) : item.file;
    const QByteArray root = QFile::encodeName(m_root);
    char resolvedRoot[PATH_MAX];
    char resolvedSource[PATH_MAX];
    struct stat st {};
    const bool inside = ::realpath(root.constData(), resolvedRoot) && ::realpath(path.constData(), resolvedSource) &&
                        QByteArray(resolvedSource).startsWith(QByteArray(resolvedRoot) + '/') &&
                        ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
    if (!inside)
        throw LqError(errnum::File, QStringLiteral("The message \"%1\" is not in the mail folder.").arg(item.path),
                      QStringLiteral("MailStore"), QStringLiteral("move"));
    const QString stored = ensureFolder(folderName);
    // An unread message stays unread: new/ goes to new/, anything else to cur/.
    const int slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    const QByteArray parent = path.left(std::max(slash, 0));
    const QByteArray sub = parent.endsWith("/new") || parent == "new" ? QByteArray("new") : QByteArray("cur");
    const QByteArray target = root + "/." + QFile::encodeName(stored) + '/' + sub + '/' + name;
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0 || ::rename(path.constData(), target.constData()) != 0)
        throw LqError(errnum::File,
                      QStringLiteral("Cannot move the message \"%1\" into \"%2\".").arg(item.path, stored),
                      QStringLiteral("MailStore"), QStringLiteral("move"));
    return fileText(target);
}

std::optional<MailItem> MailStore::readMessage(const QString &path, QString *whyNot)
{
    return readMessageFile(QFile::encodeName(path), whyNot);
}

std::optional<MailItem> MailStore::readMessageFile(const QByteArray &nativePath, QString *whyNot)
{
    ensureGMime();
    const QString path = fileText(nativePath);
    // One read per file: a memory stream spares the parser its seeks on the file.
    QByteArray bytes;
    QDateTime modified;
    QString error;
    if (!readNative(nativePath, false, &bytes, &modified, &error)) {
        if (whyNot)
            *whyNot = QStringLiteral("Cannot read the mail file \"%1\": %2").arg(path, error);
        return std::nullopt;
    }
    GRef<GMimeMessage> message(parseMessage(bytes));
    GMimeObject *object = message ? GMIME_OBJECT(message.get()) : nullptr;
    // RFC 5322 3.6: a message has at least an origin date or an originator.
    if (!object || (!g_mime_object_get_header(object, "From") && !g_mime_object_get_header(object, "Date"))) {
        if (whyNot)
            *whyNot = QStringLiteral("The file \"%1\" is not a mail message.").arg(path);
        return std::nullopt;
    }

    MailItem item;
    item.path = path;
    item.file = nativePath;
    item.subject = utf8(g_mime_message_get_subject(message.get()));
    InternetAddressList *to = g_mime_message_get_to(message.get());
    if (to && internet_address_list_length(to) > 0) {
        char *text = internet_address_list_to_string(to, nullptr, FALSE);
        item.to = utf8(text);
        g_free(text);
    }
    if (InternetAddressMailbox *first = firstMailbox(to))
        item.toAddress = utf8(internet_address_mailbox_get_addr(first));
    InternetAddressMailbox *from = firstMailbox(g_mime_message_get_from(message.get()));
    if (!from)
        from = firstMailbox(g_mime_message_get_sender(message.get()));
    if (from) {
        item.senderAddress = utf8(internet_address_mailbox_get_addr(from));
        item.senderName = utf8(internet_address_get_name(INTERNET_ADDRESS(from)));
    }
    item.messageId = utf8(g_mime_message_get_message_id(message.get()));
    if (InternetAddressMailbox *sender = firstMailbox(g_mime_message_get_sender(message.get())))
        item.senderField = utf8(internet_address_mailbox_get_addr(sender));
    if (const char *returnPath = g_mime_object_get_header(object, "Return-Path")) {
        GRef<InternetAddressList> parsed(internet_address_list_parse(nullptr, returnPath));
        if (InternetAddressMailbox *envelope = firstMailbox(parsed.get()))
            item.returnPath = utf8(internet_address_mailbox_get_addr(envelope));
    }
    item.formMail = g_mime_object_get_header(object, kFormMailHeader) != nullptr;

    item.received = receivedTime(message.get(), modified);

    item.body = bodyText(message.get());
    if (item.body.isEmpty()) {
        GMimeObject *top = g_mime_message_get_mime_part(message.get());
        if (top && hasEmptyMultipart(top))
            item.problem =
                QStringLiteral("The body of the mail \"%1\" could not be read: its parts are nested too deeply.")
                    .arg(path);
    }
    return item;
}

} // namespace platform
