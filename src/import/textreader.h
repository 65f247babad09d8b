#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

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
// every line one field.
QList<TextRow> read_delimited(QString text, QChar delimiter);

// The file's rows through platform::readTextFile (UTF-8, else Windows-1252).
QList<TextRow> read_delimited_file(const QString &path, QChar delimiter);

} // namespace import
