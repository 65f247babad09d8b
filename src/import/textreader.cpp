#include "import/textreader.h"

#include "platform/lqerror.h"
#include "platform/textfile.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace import {

namespace {

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool isFormulaStart(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t');
}

// Where the quoted field opening at `open` ends (the index of its closing quote),
// or -1 when it is not a well-formed quoted field.
qsizetype closingQuote(const QString &text, qsizetype open, QChar delimiter, bool multiLine)
{
    const qsizetype n = text.size();
    for (qsizetype j = open + 1; j < n; ++j) {
        const QChar c = text.at(j);
        if (c == QLatin1Char('"')) {
            if (j + 1 < n && text.at(j + 1) == QLatin1Char('"')) {
                ++j;
                continue;
            }
            if (j + 1 == n || isLineEnd(text.at(j + 1)) || (!delimiter.isNull() && text.at(j + 1) == delimiter))
                return j;
            return -1; // a stray quote: the opening one was a plain character
        }
        if (!multiLine && isLineEnd(c))
            return -1;
    }
    return -1;
}

// The inside of a quoted field: "" made one quote, each line break one blank.
QString unquote(const QString &text, qsizetype from, qsizetype to)
{
    QString out;
    out.reserve(to - from);
    const QChar *at = text.constData();
    qsizetype run = from; // start of the characters not yet copied
    for (qsizetype j = from; j < to; ++j) {
        const QChar c = at[j];
        if (c != QLatin1Char('"') && c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        out.append(at + run, j - run);
        if (c == QLatin1Char('"')) {
            out.append(c);
            ++j; // the second quote of the pair
        } else {
            out.append(QLatin1Char(' '));
            if (c == QLatin1Char('\r') && j + 1 < to && at[j + 1] == QLatin1Char('\n'))
                ++j;
        }
        run = j + 1;
    }
    out.append(at + run, to - run);
    return out;
}

} // namespace

QList<TextRow> read_delimited(QString text, QChar delimiter, TextSource source)
{
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const bool perLine = delimiter == QLatin1Char('\n') || delimiter == QLatin1Char('\r');
    const QChar delim = perLine ? QChar() : delimiter;

    QList<TextRow> rows;
    const qsizetype n = text.size();
    rows.reserve(std::count(text.cbegin(), text.cend(), QLatin1Char('\n')) + 1);
    qsizetype width = 1; // fields of the row before
    qsizetype i = 0;
    int line = 1;
    while (i < n) {
        // Files joined into one: each part's byte-order mark starts a line.
        if (source == TextSource::File && text.at(i) == QChar(0xFEFF)) {
            ++i;
            continue;
        }
        // A line end where a row would start: an empty line.
        if (isLineEnd(text.at(i))) {
            if (source == TextSource::ToolOutput)
                rows.append({{QString()}, line});
            if (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++i;
            ++line;
            continue;
        }
        TextRow row;
        row.line = line;
        row.fields.reserve(width);
        for (;;) {
            QString field;
            bool quoted = false;
            if (i < n && text.at(i) == QLatin1Char('"')) {
                const qsizetype close = closingQuote(text, i, delim, !perLine);
                if (close >= 0) {
                    for (qsizetype j = i + 1; j < close; ++j)
                        if (text.at(j) == QLatin1Char('\n') ||
                            (text.at(j) == QLatin1Char('\r') &&
                             !(j + 1 < close && text.at(j + 1) == QLatin1Char('\n'))))
                            ++line;
                    field = unquote(text, i + 1, close);
                    quoted = true;
                    i = close + 1;
                }
            }
            // Plain characters up to the delimiter or the line end.
            const qsizetype start = i;
            const QChar *at = text.constData();
            while (i < n && !isLineEnd(at[i]) && (delim.isNull() || at[i] != delim))
                ++i;
            if (!quoted)
                field = QString(at + start, i - start);
            else if (i > start)
                field.append(QStringView(text).mid(start, i - start));
            // The text mark a spreadsheet (and our export) puts before a value it must not
            // run as a formula: a spreadsheet drops it on reading, and so do we.
            if (source == TextSource::File && field.size() > 1 && field.at(0) == QLatin1Char('\'') &&
                isFormulaStart(field.at(1)))
                field.remove(0, 1);
            row.fields.append(field);
            if (i < n && !delim.isNull() && text.at(i) == delim) {
                ++i;
                continue;
            }
            break;
        }
        width = row.fields.size();
        rows.append(std::move(row));
        if (i < n) { // the line end
            if (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++i;
            ++line;
        }
    }
    return rows;
}

std::optional<QStringConverter::Encoding> utf16_encoding(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringConverter::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return QStringConverter::Utf16BE;
    // Without a mark (some tools write none): the NULs of the high bytes tell the order.
    const qsizetype pairs = qMin<qsizetype>(bytes.size(), 4096) / 2;
    qsizetype nulFirst = 0, nulSecond = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        nulFirst += bytes.at(2 * i) == '\0';
        nulSecond += bytes.at(2 * i + 1) == '\0';
    }
    if (nulSecond * 4 > pairs && nulFirst * 8 <= nulSecond)
        return QStringConverter::Utf16LE;
    if (nulFirst * 4 > pairs && nulSecond * 8 <= nulFirst)
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

QString decode_text_bytes(const QByteArray &bytes)
{
    if (const auto utf16 = utf16_encoding(bytes)) {
        const qsizetype mark = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ? 2 : 0;
        QStringDecoder decoder(*utf16, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(bytes).sliced(mark));
    }
    // A UTF-8 mark does not vouch for every line: a file may have been added to by another tool.
    const QByteArrayView body = QByteArrayView(bytes).sliced(bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    // Files put together from several sources: each line decides for itself. CR and LF
    // never occur inside a UTF-8 sequence, so cutting there is safe.
    text.clear();
    text.reserve(body.size());
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = start;
        while (end < body.size() && body.at(end) != '\n' && body.at(end) != '\r')
            ++end;
        if (end < body.size())
            ++end; // the line end goes with its line
        text.append(platform::decodeText(body.sliced(start, end - start).toByteArray()));
        start = end;
    }
    return text;
}

QList<TextRow> read_delimited_file(const QString &path, QChar delimiter)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw platform::LqError(53, QStringLiteral("File not found: %1").arg(path));
    return read_delimited(decode_text_bytes(f.readAll()), delimiter);
}

} // namespace import
