#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <optional>

namespace import {

// One row of a delimited file and the line of the file it starts on (1-based).
struct TextRow {
    QStringList fields;
    int line = 0;
};

// The reader of delimited text and CSV files, shared by the preview and Finish.
// Lines end at CR LF, CR or LF; empty lines are skipped. A field that opens with a
// double quote and is closed by one (followed by the delimiter or a line end) may hold
// the delimiter and line breaks, and "" in it is one quote; any other quote is a plain
// character. A line break inside a value becomes a blank. A line-feed delimiter makes
// every line one field. A leading apostrophe before =, +, -, @ or a tab is dropped, and
// so is a byte-order mark where a row starts (files joined into one).
// A tool's output (mdb-export) is read by the same quoting rules, but there every line
// is a row: an empty line is a row of one empty field (a NULL); values stay as given.
enum class TextSource { File, ToolOutput };
QList<TextRow> read_delimited(QString text, QChar delimiter, TextSource source = TextSource::File);

// UTF-16 (LE or BE) when the bytes start with its byte-order mark, or, without one, when
// every other byte is NUL as in text of Latin script (text in an 8-bit encoding holds none).
std::optional<QStringConverter::Encoding> utf16_encoding(const QByteArray &bytes);

// The text of a file's bytes: UTF-16 as utf16_encoding tells; otherwise UTF-8 (with or
// without its byte-order mark) line by line, a line that is not valid UTF-8 being read as
// Windows-1252.
QString decode_text_bytes(const QByteArray &bytes);

// The file's rows through decode_text_bytes.
QList<TextRow> read_delimited_file(const QString &path, QChar delimiter);

} // namespace import
