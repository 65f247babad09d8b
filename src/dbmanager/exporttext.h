#pragma once

#include "dbmanager/exportjob.h"

#include <QByteArray>
#include <QChar>
#include <QVariant>

namespace dbmanager {

// One value as a field of a delimited line, the one rule of the delimited-text and the
// CSV writer: NULL gives an empty field; a value a spreadsheet would run as a formula
// (=, +, -, @, tab first) gets a leading '; a value holding the separator, a double
// quote, CR or LF is enclosed in quotes with its quotes doubled (RFC 4180), so that it
// reads back as it was whatever the separator; any other value stands as it is.
QString delimited_field(const QVariant &value, QChar separator);

// Writes the rows to target as delimited text (append or replace, as the job says):
// every row one line, fields joined by the separator, each line ending in CR LF, in
// UTF-8. The lines go to a temporary file beside target as they are read; target is
// touched only after every row was read.
ExportEnd write_delimited_file(ExportRows &rows, QChar separator, const QString &target, const ExportJob &job);

QString replace_question(); // "The file already exists, would you like to replace it?"

// The delimited-text writer (file type 1) and the CSV writer (file type 3).
class TextExportWriter : public ExportWriter {
public:
    // A null separator takes the job's delimiter (tab when it has none).
    TextExportWriter(QChar separator, QString waitText);
    ExportEnd write(ExportRows &rows, const ExportJob &job) override;

private:
    QChar m_separator;
    QString m_waitText;
};

} // namespace dbmanager
