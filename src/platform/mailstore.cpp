#include "platform/mailstore.h"

#include "platform/addressform.h"
#include "platform/gmimesupport.h"
#include "platform/htmltext.h"
#include "platform/lqerror.h"
#include "platform/screenwait.h"
#include "platform/settings.h"
#include "platform/textfile.h"
#include "platform/usablecores.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QtDebug>

#include <gmime/gmime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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

// A mailbox's address in its ASCII form, as it can be answered, read from the fields
// named field: an address written in ASCII there is kept as written.
QString asciiAddress(InternetAddressMailbox *mailbox, GMimeObject *object, const char *field)
{
    QByteArray text;
    GMimeHeaderList *headers = g_mime_object_get_header_list(object);
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader *header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), field) == 0)
            text += QByteArray(g_mime_header_get_raw_value(header)) + '\n';
    }
    return ascii_mailbox_address(mailbox, text);
}

// RFC 5321 4.4: the date a server stamped is after the last ";" of its Received field.
// Every server on the way writes one on top: the first is the last delivery's. Invalid
// where a field has none.
QList<QDateTime> receivedTimes(GMimeObject *message)
{
    QList<QDateTime> times;
    GMimeHeaderList *headers = g_mime_object_get_header_list(message);
    const int n = g_mime_header_list_get_count(headers);
    for (int i = 0; i < n; ++i) {
        GMimeHeader *header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), "Received") != 0)
            continue;
        const QByteArray value = QByteArray(g_mime_header_get_raw_value(header)).simplified();
        const int semicolon = value.lastIndexOf(';');
        GDateTime *moment =
            semicolon < 0 ? nullptr : g_mime_utils_header_decode_date(value.mid(semicolon + 1).trimmed().constData());
        times << (moment && g_date_time_to_unix(moment) > 0 ? fromGDateTime(moment) : QDateTime());
        if (moment)
            g_date_time_unref(moment);
    }
    return times;
}

QDateTime firstReceivedTime(GMimeObject *message)
{
    const QList<QDateTime> times = receivedTimes(message);
    return times.isEmpty() ? QDateTime() : times.first();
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

// What the sender wrote of each leaf part, in order, entering enclosed messages: the
// text as it means (transfer encoding undone, charset converted, line ends as LF, the
// line ends after the last line dropped), another part by the digest of its bytes.
void senderParts(GMimeObject *object, QStringList &parts)
{
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < n; ++i)
            senderParts(g_mime_multipart_get_part(multipart, i), parts);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *enclosed = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (GMimeObject *top = enclosed ? g_mime_message_get_mime_part(enclosed) : nullptr)
            senderParts(top, parts);
        return;
    }
    if (!GMIME_IS_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    GMimeContentType *type = g_mime_object_get_content_type(object);
    if ((type && g_mime_content_type_is_type(type, "text", "*")) || incompleteContentType(object, nullptr)) {
        QString text = normaliseLineEnds(partText(part));
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        parts << text;
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (GMimeDataWrapper *content = g_mime_part_get_content(part)) {
        GRef<GMimeStream> decoded(g_mime_stream_mem_new());
        g_mime_data_wrapper_write_to_stream(content, decoded.get());
        GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded.get()));
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(array->data), qsizetype(array->len)));
    }
    parts << QLatin1Char('\x01') + QString::fromLatin1(hash.result().toHex());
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

// The markup of an HTML body read, and the text made of it, in UTF-16 units: a body past
// this is cut, so that no mail holds up the intake however it is built.
constexpr qsizetype kHtmlLimit = 8 * 1024 * 1024;

QString htmlText(const QString &html, bool *complete, QString *note)
{
    HtmlText read = htmlToText(html, kHtmlLimit);
    *complete = read.complete;
    *note = std::move(read.note);
    return std::move(read.text);
}

// The plain-text body, else an HTML-only body turned into text; complete is false when
// only the start of that body could be read, note says why the HTML reader failed on it.
// With html given, an HTML-only body's markup is left there for the caller to read, and the
// text is empty.
QString bodyText(GMimeMessage *message, bool *complete, QString *note, std::optional<QString> *html)
{
    *complete = true;
    GMimeObject *top = g_mime_message_get_mime_part(message);
    if (!top)
        return {};
    if (GMimePart *plain = findTextPart(top, "plain"))
        return normaliseLineEnds(partText(plain));
    if (GMimePart *part = findTextPart(top, "html")) {
        if (html) {
            *html = partText(part);
            return {};
        }
        return htmlText(partText(part), complete, note);
    }
    return {};
}

// One message file read and parsed.
struct ParsedFile {
    std::optional<MailItem> item;
    QString whyNot;
    bool emptyMultipart = false; // parts dropped below the parser's nesting limit
    std::optional<QString> html; // an HTML-only body's markup, left to be read
};

// known: content keys of mails whose bodies need no reading; nullptr for none. With htmlLater,
// an HTML-only body is left in html for the caller, who gives its text to setBody.
ParsedFile parseFile(const QByteArray &nativePath, const QSet<QByteArray> *known = nullptr, bool htmlLater = false);

// The body's text, and what the mail says of a reading that fell short.
void setBody(MailItem &item, QString body, bool complete, const QString &note)
{
    item.body = std::move(body);
    if (!complete)
        item.problem = QStringLiteral("The body of the mail \"%1\" is too long to be read whole: what could be read "
                                      "of it was stored.")
                           .arg(item.path);
    else if (!note.isEmpty())
        item.problem = QStringLiteral("The HTML body of the mail \"%1\" could not be read as earlier releases read "
                                      "it: %2.")
                           .arg(item.path, note);
}

// Turns what parseFile left into the mail as readMessageFile gives it.
std::optional<MailItem> finished(ParsedFile &&parsed, QString *whyNot)
{
    if (!parsed.item) {
        if (whyNot)
            *whyNot = parsed.whyNot;
        return std::nullopt;
    }
    MailItem &item = *parsed.item;
    if (item.body.isEmpty() && parsed.emptyMultipart)
        item.problem = QStringLiteral("The body of the mail \"%1\" could not be read: its parts are nested too deeply.")
                           .arg(item.path);
    return std::move(parsed.item);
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
            // The listing tells most types itself; links and unknown types are looked up.
            bool regular = entry->d_type == DT_REG;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                regular = ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
            }
            if (regular)
                names.push_back(path);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        files.insert(files.end(), names.begin(), names.end());
    }
    return files;
}

// Reads a regular file whole; false with the reason when it cannot.
bool readNative(const QByteArray &path, QByteArray *data, qint64 *modified, QString *error)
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
        *modified = st.st_mtime;
    // Sized by the file; a file that grows meanwhile is read to its end all the same.
    data->resize(qsizetype(st.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == data->size())
            data->resize(data->size() * 2);
        const ssize_t n = ::read(fd, data->data() + used, size_t(data->size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            if (error)
                *error = errnoText(saved);
            return false;
        }
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    data->resize(used);
    return true;
}

// How often the screen thread's windows are drawn while it waits for the reading threads.
constexpr std::chrono::milliseconds kDrawEvery{40};

// The most files a reading thread takes at a time, and the most markup (in UTF-16 units) it
// holds for the reader before it hands that over.
constexpr size_t kMostInABatch = 16;
constexpr qsizetype kMostUnitsHeld = 1024 * 1024;

// Reads the files [begin, end) into out (one entry each), on several threads: reading
// and parsing one file needs nothing of another. The screen thread reads none itself: an
// HTML body may hold its reader up to that reader's bound, so it waits for the threads and
// its windows are drawn meanwhile.
void parseFiles(const std::vector<QByteArray> &files, size_t begin, size_t end, std::vector<ParsedFile> &out,
                const QSet<QByteArray> *known)
{
    out.clear();
    out.resize(end - begin);
    const QCoreApplication *app = QCoreApplication::instance();
    const bool onScreen = app && QThread::currentThread() == app->thread();
    const size_t cores = size_t(usableCores());
    // Twice as many as the cores the program may use: a body that holds its reader up to the
    // bound holds up no other mail, and while some threads wait on their readers others parse
    // the next mails.
    const size_t helpers = onScreen ? std::min(2 * cores, end - begin) : std::min(2 * cores - 1, end - begin - 1);
    // A thread takes a few files at a time and hands their HTML bodies to one reader together,
    // so that a reader is taken and woken once for them; few enough that every thread has some.
    const size_t batch = std::clamp<size_t>((end - begin) / (4 * (helpers + 1)), 1, kMostInABatch);
    std::atomic<size_t> next{begin};
    const auto failed = [&](size_t i, const std::exception &e) {
        out[i - begin] = ParsedFile();
        out[i - begin].whyNot = QStringLiteral("Cannot read the mail file \"%1\": %2")
                                    .arg(fileText(files[i]), QString::fromLocal8Bit(e.what()));
    };
    const auto work = [&](bool helper) {
        // Each body waiting is kept with its mail's place, so that no text can go to another mail.
        std::vector<std::pair<size_t, QString>> waiting;
        qsizetype units = 0;
        const auto readWaiting = [&] {
            try {
                QStringList markup;
                markup.reserve(qsizetype(waiting.size()));
                for (const auto &w : waiting)
                    markup << w.second;
                std::vector<HtmlText> read =
                    helper ? htmlToTextsOffScreen(markup, kHtmlLimit) : htmlToTexts(markup, kHtmlLimit);
                for (size_t k = 0; k < waiting.size(); ++k) {
                    if (std::optional<MailItem> &item = out[waiting[k].first - begin].item)
                        setBody(*item, std::move(read[k].text), read[k].complete, read[k].note);
                }
            } catch (const std::exception &e) {
                for (const auto &w : waiting)
                    failed(w.first, e);
            }
            waiting.clear();
            units = 0;
        };
        for (size_t first = next.fetch_add(batch); first < end; first = next.fetch_add(batch)) {
            const size_t last = std::min(end, first + batch);
            for (size_t i = first; i < last; ++i) {
                try {
                    ParsedFile &parsed = out[i - begin];
                    parsed = parseFile(files[i], known, true);
                    if (parsed.html) {
                        units += parsed.html->size();
                        waiting.emplace_back(i, *std::exchange(parsed.html, std::nullopt));
                    }
                } catch (const std::exception &e) {
                    failed(i, e);
                }
                // Large bodies are read as they come rather than held for the rest.
                if (units >= kMostUnitsHeld)
                    readWaiting();
            }
            if (!waiting.empty())
                readWaiting();
        }
    };
    std::mutex mutex;
    std::condition_variable ended;
    size_t working = 0;
    // What the work threw beyond a mail's own failure (memory): thrown here once every thread
    // has ended, never out of a thread.
    std::exception_ptr failure;
    const auto guarded = [&](bool helper) {
        try {
            work(helper);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t) {
        {
            std::lock_guard lock(mutex);
            ++working;
        }
        try {
            threads.emplace_back([&] {
                guarded(true);
                std::lock_guard lock(mutex);
                --working;
                ended.notify_one();
            });
        } catch (...) {
            std::lock_guard lock(mutex);
            --working;
            break; // no thread to be had: fewer do the work
        }
    }
    if (onScreen && !threads.empty()) {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (ended.wait_for(lock, kDrawEvery, [&] { return working == 0; }))
                    break;
            }
            ScreenWait::handlePending();
        }
    } else {
        guarded(false);
    }
    for (std::thread &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Reads each message file of a folder once. keep sees every readable mail as it is read
// (in file order); the kept ones go to visit oldest received first, each only while its
// file is still there (the mail program may take a mail away meanwhile).
void walkFolder(const QString &dir, const std::function<bool(const MailItem &)> &visit, const SkipReport &skipped,
                const std::function<bool(const MailItem &)> &keep, const QSet<QByteArray> *known = nullptr)
{
    ensureGMime();
    const std::vector<QByteArray> files = messageFiles(dir);
    std::vector<MailItem> kept;
    std::vector<ParsedFile> parsed;
    // A slice at a time, so that only the mails kept stay in memory and keep is asked
    // (and can tell the progress) as the reading goes on.
    constexpr size_t kSlice = 512;
    for (size_t begin = 0; begin < files.size(); begin += kSlice) {
        const size_t end = std::min(files.size(), begin + kSlice);
        parseFiles(files, begin, end, parsed, known);
        for (size_t i = begin; i < end; ++i) {
            QString why;
            std::optional<MailItem> item = finished(std::move(parsed[i - begin]), &why);
            if (!item) {
                // Gone meanwhile (the mail program moved it) is no fault; anything else is told.
                struct stat st {};
                if (skipped && ::lstat(files[i].constData(), &st) == 0)
                    skipped(fileText(files[i]), why);
                continue;
            }
            if (!keep || keep(*item))
                kept.push_back(std::move(*item));
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MailItem &a, const MailItem &b) { return a.received < b.received; });
    for (const MailItem &item : kept) {
        struct stat st {};
        if (::lstat(item.file.constData(), &st) != 0)
            continue;
        if (!visit(item))
            break;
    }
}

QList<MailItem> readFolder(const QString &dir)
{
    QList<MailItem> items;
    walkFolder(dir,
               [&items](const MailItem &item) {
                   items.append(item);
                   return true;
               },
               {}, {});
    return items;
}

GMimeMessage *parseMessage(const QByteArray &bytes)
{
    // One parser per thread serves every message, rather than one made for each.
    struct Parser {
        GMimeParser *p = g_mime_parser_new();
        ~Parser() { g_object_unref(p); }
    };
    thread_local Parser parser;
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    g_mime_parser_init_with_stream(parser.p, stream.get());
    g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
    return g_mime_parser_construct_message(parser.p, nullptr);
}

// The server's stamp, else the Date header, else the file's own time (seconds since the epoch).
QDateTime receivedTime(GMimeMessage *message, qint64 modified)
{
    QDateTime received = firstReceivedTime(GMIME_OBJECT(message));
    if (!received.isValid()) {
        if (GDateTime *date = g_mime_message_get_date(message); date && g_date_time_to_unix(date) > 0)
            received = fromGDateTime(date);
    }
    if (!received.isValid())
        received = QDateTime::fromSecsSinceEpoch(modified);
    return received;
}

} // namespace

QByteArray content_key(const QByteArray &bytes)
{
    // The fields its sender's program wrote; a mail program or a filter adds or changes others.
    static const QList<QByteArray> kMaking{"cc",           "content-transfer-encoding",
                                           "content-type", "date",
                                           "from",         "in-reply-to",
                                           "message-id",   "mime-version",
                                           "references",   "reply-to",
                                           "sender",       "subject",
                                           "to",           QByteArray(kFormMailHeader).toLower()};
    QList<QPair<QByteArray, QByteArray>> fields;
    bool continuing = false; // the field above is kept
    qsizetype at = 0;
    const qsizetype size = bytes.size();
    while (at < size) {
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            end = size;
        QByteArray line = bytes.mid(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = end + 1;
        if (line.isEmpty())
            break; // the body begins
        // A folded line continues the field above it, kept or not.
        if ((line.at(0) == ' ' || line.at(0) == '\t')) {
            if (continuing)
                fields.last().second += ' ' + line;
            continue;
        }
        continuing = false;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (kMaking.contains(name)) {
            fields.append({name, line.mid(colon + 1)});
            continuing = true;
        }
    }
    // Each field by its name, in the order written; its value with its folding undone.
    std::stable_sort(fields.begin(), fields.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto &[name, value] : fields) {
        hash.addData(name);
        hash.addData(":");
        hash.addData(value.simplified());
        hash.addData("\n");
    }
    hash.addData("\n");
    // The body's bytes, every line end as one LF, without the blank lines at its end.
    qsizetype bodyEnd = size;
    while (bodyEnd > at && (bytes.at(bodyEnd - 1) == '\n' || bytes.at(bodyEnd - 1) == '\r'))
        --bodyEnd;
    if (bodyEnd > at) {
        const QByteArrayView body(bytes.constData() + at, bodyEnd - at);
        if (!body.contains('\r')) {
            hash.addData(body);
        } else {
            QByteArray lf = body.toByteArray();
            lf.replace("\r\n", "\n");
            hash.addData(lf);
        }
    }
    return hash.result();
}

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

void MailStore::forEachInbox(const std::function<bool(const MailItem &)> &visit, const SkipReport &skipped,
                             const std::function<bool(const MailItem &)> &keep) const
{
    if (!exists())
        throw LqError(errnum::File, QStringLiteral("The mail folder \"%1\" is not a Maildir folder.").arg(m_root),
                      QStringLiteral("MailStore"), QStringLiteral("inbox"));
    walkFolder(m_root, visit, skipped, keep, m_known.get());
}

void MailStore::forEachInFolder(const QString &name, const std::function<bool(const MailItem &)> &visit,
                                const SkipReport &skipped, const std::function<bool(const MailItem &)> &keep) const
{
    const QString stored = findFolder(name);
    if (!stored.isEmpty())
        walkFolder(QDir(m_root).filePath(QLatin1Char('.') + stored), visit, skipped, keep);
}

int MailStore::inboxFileCount() const
{
    return int(messageFiles(m_root).size());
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

namespace {
QByteArray resolved(const QByteArray &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.constData(), buffer) ? QByteArray(buffer) : QByteArray();
}

} // namespace

bool MailStore::insideStore(const QByteArray &path)
{
    if (m_resolvedRoot.isEmpty())
        m_resolvedRoot = resolved(QFile::encodeName(m_root));
    if (m_resolvedRoot.isEmpty())
        return false;
    // A plain file listed in the inbox's new/ or cur/ is inside when that folder is: one
    // look at the file instead of resolving its whole path for every mail.
    const int slash = path.lastIndexOf('/');
    const QByteArray parent = path.left(std::max(slash, 0));
    const QByteArray root = QFile::encodeName(m_root);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode) && (parent == root + "/new" || parent == root + "/cur")) {
        QByteArray &dir = parent.endsWith("/new") ? m_resolvedNew : m_resolvedCur;
        if (dir.isEmpty())
            dir = resolved(parent);
        if (!dir.isEmpty() && dir == m_resolvedRoot + (parent.endsWith("/new") ? "/new" : "/cur"))
            return true;
    }
    const QByteArray source = resolved(path);
    return !source.isEmpty() && source.startsWith(m_resolvedRoot + '/') && ::stat(path.constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

QString MailStore::move(const MailItem &item, const QString &folderName)
{
    const QByteArray path = item.file.isEmpty() ? QFile::encodeName(item.path) : item.file;
    if (!insideStore(path))
        throw LqError(errnum::File, QStringLiteral("The message \"%1\" is not in the mail folder.").arg(item.path),
                      QStringLiteral("MailStore"), QStringLiteral("move"));
    // The folder is made once for a run of moves; made again if it went away meanwhile.
    if (m_movedInto.isEmpty() || m_movedInto != folderName) {
        m_movedIntoStored = ensureFolder(folderName);
        m_movedInto = folderName;
    }
    // An unread message stays unread: new/ goes to new/, anything else to cur/.
    const int slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    const QByteArray parent = path.left(std::max(slash, 0));
    const QByteArray sub = parent.endsWith("/new") || parent == "new" ? QByteArray("new") : QByteArray("cur");
    const QByteArray root = QFile::encodeName(m_root);
    QByteArray target = root + "/." + QFile::encodeName(m_movedIntoStored) + '/' + sub + '/' + name;
    int error = renameNoReplace(path, target);
    if (error == ENOENT) {
        m_movedIntoStored = ensureFolder(folderName);
        target = root + "/." + QFile::encodeName(m_movedIntoStored) + '/' + sub + '/' + name;
        error = renameNoReplace(path, target);
    }
    if (error != 0)
        throw LqError(errnum::File,
                      QStringLiteral("Cannot move the message \"%1\" into \"%2\".").arg(item.path, m_movedIntoStored),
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
    return finished(parseFile(nativePath), whyNot);
}

namespace {
// RFC 3834 2 and 5: Auto-Submitted other than "no" (its value up to any parameter or
// comment), or Precedence bulk, junk or list, in any of the fields.
bool sentByAProgram(GMimeObject *object)
{
    GMimeHeaderList *headers = g_mime_object_get_header_list(object);
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader *header = g_mime_header_list_get_header_at(headers, i);
        const QByteArray name = QByteArray(g_mime_header_get_name(header)).trimmed().toLower();
        if (name != "auto-submitted" && name != "precedence")
            continue;
        QByteArray value = QByteArray(g_mime_header_get_value(header));
        for (const char end : {';', '('}) {
            if (const qsizetype at = value.indexOf(end); at >= 0)
                value.truncate(at);
        }
        value = value.trimmed().toLower();
        if (name == "auto-submitted" ? value != "no" : value == "bulk" || value == "junk" || value == "list")
            return true;
    }
    return false;
}

ParsedFile parseFile(const QByteArray &nativePath, const QSet<QByteArray> *known, bool htmlLater)
{
    ParsedFile parsed;
    const QString path = fileText(nativePath);
    // One read per file: a memory stream spares the parser its seeks on the file.
    QByteArray bytes;
    qint64 modified = 0;
    QString error;
    if (!readNative(nativePath, &bytes, &modified, &error)) {
        parsed.whyNot = QStringLiteral("Cannot read the mail file \"%1\": %2").arg(path, error);
        return parsed;
    }
    GRef<GMimeMessage> message(parseMessage(bytes));
    GMimeObject *object = message ? GMIME_OBJECT(message.get()) : nullptr;
    // RFC 5322 3.6: a message has at least an origin date or an originator.
    if (!object || (!g_mime_object_get_header(object, "From") && !g_mime_object_get_header(object, "Date"))) {
        parsed.whyNot = QStringLiteral("The file \"%1\" is not a mail message.").arg(path);
        return parsed;
    }

    MailItem &item = parsed.item.emplace();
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
        item.toAddress = asciiAddress(first, object, "To");
    InternetAddressMailbox *from = firstMailbox(g_mime_message_get_from(message.get()));
    const char *fromField = "From";
    if (!from) {
        from = firstMailbox(g_mime_message_get_sender(message.get()));
        fromField = "Sender";
    }
    if (from) {
        item.senderAddress = asciiAddress(from, object, fromField);
        item.senderName = utf8(internet_address_get_name(INTERNET_ADDRESS(from)));
    }
    item.messageId = utf8(g_mime_message_get_message_id(message.get()));
    if (item.messageId.isEmpty())
        item.digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    item.contentKey = content_key(bytes);
    if (InternetAddressMailbox *sender = firstMailbox(g_mime_message_get_sender(message.get())))
        item.senderField = asciiAddress(sender, object, "Sender");
    if (const char *returnPath = g_mime_object_get_header(object, "Return-Path")) {
        GRef<InternetAddressList> parsed(internet_address_list_parse(nullptr, returnPath));
        if (InternetAddressMailbox *envelope = firstMailbox(parsed.get()))
            item.returnPath = asciiAddress(envelope, object, "Return-Path");
    }
    if (InternetAddressMailbox *replyTo = firstMailbox(g_mime_message_get_reply_to(message.get()))) {
        const QString address = asciiAddress(replyTo, object, "Reply-To");
        if (is_mailbox_address(address))
            item.replyTo = address;
    }
    item.formMail = g_mime_object_get_header(object, kFormMailHeader) != nullptr;
    item.automatic = sentByAProgram(object);

    item.received = receivedTime(message.get(), modified);
    for (const QDateTime &earlier : receivedTimes(object).mid(1)) {
        if (earlier.isValid() && earlier != item.received && !item.receivedEarlier.contains(earlier))
            item.receivedEarlier << earlier;
    }
    if (GDateTime *date = g_mime_message_get_date(message.get()); date && g_date_time_to_unix(date) > 0)
        item.sent = fromGDateTime(date);

    // A mail taken already is known by what makes it: its body is not needed.
    if (known && known->contains(item.contentKey)) {
        item.bodyRead = false;
        return parsed;
    }

    if (GMimeObject *top = g_mime_message_get_mime_part(message.get()))
        senderParts(top, item.parts);
    bool complete = true;
    QString note;
    QString body = bodyText(message.get(), &complete, &note, htmlLater ? &parsed.html : nullptr);
    setBody(item, std::move(body), complete, note);
    // Told by the text, which a body left for later does not have yet.
    if (item.body.isEmpty()) {
        GMimeObject *top = g_mime_message_get_mime_part(message.get());
        parsed.emptyMultipart = top && hasEmptyMultipart(top);
    }
    return parsed;
}
} // namespace

} // namespace platform
