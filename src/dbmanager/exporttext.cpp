#include "dbmanager/exporttext.h"

#include "core/prompts.h"
#include "dbmanager/exportfiles.h"
#include "platform/lqerror.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <string>

namespace dbmanager {

using platform::LqError;

QString replace_question()
{
    return QStringLiteral("The file already exists, would you like to replace it?");
}

namespace {

// One value as a field, appended to out: the rule of delimited_field, on a QString
// (Unit QChar) or on the stored UTF-8 bytes (Unit char, an ASCII separator), which
// then go to the file without copies through UTF-16.
template <class Out, class Unit> void appendField(Out &out, const Unit *text, qsizetype size, Unit separator)
{
    if (size == 0)
        return;
    const Unit quote(u'"');
    const Unit first = text[0];
    // Values from web visitors: a spreadsheet opening the file must not take one for a formula.
    const bool formula = first == Unit(u'=') || first == Unit(u'+') || first == Unit(u'-') || first == Unit(u'@') ||
                         first == Unit(u'\t');
    const Unit *end = text + size;
    const bool quoted = std::any_of(
        text, end, [&](Unit c) { return c == separator || c == quote || c == Unit(u'\r') || c == Unit(u'\n'); });
    if (quoted)
        out.push_back(quote);
    if (formula)
        out.push_back(Unit(u'\''));
    if (!quoted) {
        out.append(text, size);
        return;
    }
    // Quoted whole, its quotes doubled: every reader of delimited text reads it back as it was.
    for (const Unit *run = text;;) {
        const Unit *inner = std::find(run, end, quote);
        if (inner == end) {
            out.append(run, end - run);
            break;
        }
        out.append(run, inner + 1 - run);
        out.push_back(quote);
        run = inner + 1;
    }
    out.push_back(quote);
}

// Text that reaches the driver unchanged through SQLite's UTF-16: well-formed UTF-8
// without surrogates and without U+FFFE and U+FFFF, which SQLite turns into U+FFFD.
// Anything else takes the driver's way, so that the file keeps its bytes.
bool keepsItsBytes(QByteArrayView text)
{
    const auto *p = reinterpret_cast<const uchar *>(text.data());
    const uchar *end = p + text.size();
    while (p < end) {
        // Eight plain ASCII bytes at a time.
        quint64 word;
        if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) {
            p += 8;
            continue;
        }
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2, code = c & 0x1f, least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3, code = c & 0x0f, least = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[k] & 0x3f);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe || code == 0xffff)
            return false;
        p += length;
    }
    return true;
}

// Lines go to the file in pieces of this size.
constexpr qsizetype kWriteChunk = 1 << 20;

[[noreturn]] void writeFailed(const QString &target, const QFile &file)
{
    throw LqError(platform::errnum::File, QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()));
}

void writeAll(QFile &file, QByteArrayView bytes, const QString &target)
{
    if (file.write(bytes.data(), bytes.size()) != bytes.size())
        writeFailed(target, file);
}

// Every row as one line, fields joined by the separator, each line ending in CR LF.
void writeLines(ExportRows &rows, QChar separator, const ExportJob &job, QFile &file, const QString &target)
{
    const int columns = int(rows.columns().size());
    const qint64 total = rows.total();
    const bool ascii = separator.unicode() < 0x80;
    const char sep = ascii ? char(separator.unicode()) : '\0';
    const std::string separatorBytes = QString(separator).toStdString();
    std::string out;
    out.reserve(size_t(kWriteChunk + kWriteChunk / 4));
    qint64 done = 0;
    job.showProgress(0, total);
    while (rows.next()) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                out.append(separatorBytes);
            if (ascii && rows.isText(i)) {
                const QByteArrayView text = rows.text(i);
                if (keepsItsBytes(text)) {
                    appendField(out, text.data(), text.size(), sep);
                    continue;
                }
            }
            const QByteArray field = delimited_field(rows.value(i), separator).toUtf8();
            out.append(field.constData(), size_t(field.size()));
        }
        out.append("\r\n", 2);
        if (out.size() >= size_t(kWriteChunk)) {
            writeAll(file, out, target);
            out.clear();
        }
        if (++done % 512 == 0)
            job.showProgress(done, total);
    }
    writeAll(file, out, target);
    if (!file.flush())
        writeFailed(target, file);
    job.showProgress(done, total);
}

// Appends the whole content of the file at path to to.
void copyInto(QFile &to, const QString &path, const QString &target)
{
    QFile from(path);
    if (!from.open(QIODevice::ReadOnly))
        throw LqError(platform::errnum::File, QStringLiteral("Cannot write %1: %2").arg(target, from.errorString()));
    for (;;) {
        const QByteArray piece = from.read(kWriteChunk);
        if (piece.isEmpty())
            break;
        writeAll(to, piece, target);
    }
}

} // namespace

QString delimited_field(const QVariant &value, QChar separator)
{
    if (value.isNull())
        return {};
    const QString text = value.toString();
    QString field;
    field.reserve(text.size() + 3);
    appendField(field, text.constData(), text.size(), separator);
    return field;
}

ExportEnd write_delimited_file(ExportRows &rows, QChar separator, const QString &target, const ExportJob &job)
{
    // Written beside the target and renamed over it: a failed write leaves the old file.
    ExportTempFile lines{export_temp_path(target)};
    {
        QFile file(lines.path);
        if (!file.open(QIODevice::WriteOnly))
            writeFailed(target, file);
        writeLines(rows, separator, job, file, target);
    }

    const QFileInfo info(target);
    if (info.exists() && !info.isFile())
        throw LqError(platform::errnum::File, QStringLiteral("Path/File access error: %1").arg(target));
    if (job.append && info.exists()) {
        QFile old(target);
        if (!old.open(QIODevice::ReadOnly))
            throw LqError(platform::errnum::File, QStringLiteral("Permission denied: %1").arg(target));
        // An empty file has no old text to keep apart from the new rows.
        QByteArray piece = old.read(kWriteChunk);
        if (!piece.isEmpty()) {
            ExportTempFile joined{export_temp_path(target)};
            QFile file(joined.path);
            if (!file.open(QIODevice::WriteOnly))
                writeFailed(target, file);
            for (; !piece.isEmpty(); piece = old.read(kWriteChunk))
                writeAll(file, piece, target);
            writeAll(file, QByteArrayLiteral("\r\n"), target);
            copyInto(file, lines.path, target);
            if (!file.flush())
                writeFailed(target, file);
            file.close();
            replace_export_file(joined.path, target);
            joined.path.clear();
            return ExportEnd::Completed;
        }
    } else if (!job.append && info.exists()) {
        if (core::msgbox(replace_question(), core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
            return ExportEnd::Refused;
    }

    replace_export_file(lines.path, target);
    lines.path.clear();
    return ExportEnd::Completed;
}

TextExportWriter::TextExportWriter(QChar separator, QString waitText)
    : m_separator(separator), m_waitText(std::move(waitText))
{
}

ExportEnd TextExportWriter::write(ExportRows &rows, const ExportJob &job)
{
    QChar separator = m_separator;
    if (separator.isNull())
        separator = job.delimiter.isEmpty() ? QLatin1Char('\t') : job.delimiter.at(0);
    job.showStatus(m_waitText);
    return write_delimited_file(rows, separator, job.target, job);
}

} // namespace dbmanager
