/*
 * Writes one table of awkward values through each text export writer and separator, then reads
 * each file back twice: through Python's csv module in a child process, and through the import's
 * own delimited reader and row writer. Each case's value sits between two plain columns, 'x' and
 * 'y', so a quote or separator that escaped its field would shift or merge its neighbours and show
 * up in the row comparison. The expected rows are built once, before any export runs. Each export
 * gets its own numbered file and its own read-back table, so no pass sees another pass's output.
 */
#include "dbmanager/exportjob.h"
#include "import/importstate.h"
#include "import/textreader.h"
#include "importtesthelpers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

using namespace import;

namespace {

// The rows of a delimited file as Python's csv module reads them with that delimiter.
QList<QStringList> pythonCsvRows(const QString &path, QChar delimiter)
{
    QProcess py;
    // Runs python3 with the script given by -c, the file path as sys.argv[1] and the one-character
    // delimiter as sys.argv[2]. The script prints every row as one JSON array of string arrays.
    // Opening with newline='' lets csv keep a CR or LF inside a quoted field as part of that
    // field's value.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n"),
              path, QString(delimiter)});
    // These are EXPECTs because an ASSERT cannot return from a function with a value. On a
    // time-out or an error exit, the output does not parse as an array, so the list comes back
    // empty and the caller's size check reports it.
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields.append(field.toString());
        rows.append(fields);
    }
    return rows;
}

class ExportReadBackTest : public ImportTest {};

// Whatever the separator, what the text export writes reads back as it was stored: by a
// standard CSV reader, and by our own import (which makes a line break one blank, as it
// does in any file).
TEST_F(ExportReadBackTest, EveryValueReadsBackAsStoredWhateverTheSeparator)
{
    // imported stays a null QString unless a case sets it. Only the line-break cases set it,
    // because the import turns each CR LF, CR or LF into one blank while Python's csv keeps them.
    const struct {
        const char *name;
        QString stored;
        QString imported = {}; // null: as stored
    } cases[] = {
        {"plain", QStringLiteral("Ann Lee")},
        {"leading quoted word", QStringLiteral("\"Ann\" Lee")},
        {"quoted values and a comma", QStringLiteral("\"a\",\"b\"")},
        {"two quotes", QStringLiteral("\"\"")},
        {"a lone quote", QStringLiteral("\"")},
        {"quotes inside", QStringLiteral("Ann \"Lee\"")},
        {"quote at the end", QStringLiteral("end\"")},
        {"semicolon", QStringLiteral("a;b")},
        {"tab", QStringLiteral("a\tb")},
        {"colon", QStringLiteral("a:b")},
        {"comma", QStringLiteral("a,b")},
        {"every separator", QStringLiteral(";\t:,")},
        {"quoted separators", QStringLiteral("\"x;y\":\"z\t,\"")},
        {"CR LF", QStringLiteral("two\r\nlines"), QStringLiteral("two lines")},
        {"CR", QStringLiteral("cr\ronly"), QStringLiteral("cr only")},
        {"LF", QStringLiteral("lf\nonly"), QStringLiteral("lf only")},
        {"quote, line break, quote", QStringLiteral("\"\r\n\""), QStringLiteral("\" \"")},
        {"empty", QString(QLatin1String(""))},
    };
    const QStringList fields = {QStringLiteral("Before"), QStringLiteral("Value"), QStringLiteral("After")};
    makeTable(QStringLiteral("Visitors"), fields);
    QList<QStringList> stored, imported;
    // Each case becomes one row, in the order of cases, so index i in stored, imported and the
    // rows read back always names cases[i].
    for (const auto &c : cases) {
        sql(QStringLiteral("INSERT INTO Visitors (lqx_status, Before, Value, After) VALUES ('new', 'x', ?, 'y')"),
            {c.stored});
        stored.append({QStringLiteral("x"), c.stored, QStringLiteral("y")});
        imported.append({QStringLiteral("x"), c.imported.isNull() ? c.stored : c.imported, QStringLiteral("y")});
    }

    // The four text writers cover each separator that the cases contain, and the CSV writer runs
    // with a comma; run numbers the passes 1 to 5.
    const struct {
        dbmanager::ExportFileType type;
        QChar separator;
    } writers[] = {
        {dbmanager::ExportFileType::Text, QLatin1Char(';')}, {dbmanager::ExportFileType::Text, QLatin1Char('\t')},
        {dbmanager::ExportFileType::Text, QLatin1Char(':')}, {dbmanager::ExportFileType::Text, QLatin1Char(',')},
        {dbmanager::ExportFileType::Csv, QLatin1Char(',')},
    };
    int run = 0;
    for (const auto &w : writers) {
        ++run;
        // The separator shows as its code point, so a tab reads as 9 in the trace.
        const std::string trace = (w.type == dbmanager::ExportFileType::Csv ? "CSV writer, separator " : "separator ") +
                                  std::to_string(w.separator.unicode());
        SCOPED_TRACE(trace);
        dbmanager::ExportJob job;
        job.table = QStringLiteral("Visitors");
        job.fields = fields;
        job.delimiter = w.separator;
        job.target = homeFile(QStringLiteral("visitors%1.txt").arg(run));
        job.append = false;
        ASSERT_EQ(dbmanager::run_export(w.type, job), dbmanager::ExportEnd::Completed);

        // Plain values are written as they always were: unquoted.
        QFile file(job.target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray sep = QString(w.separator).toUtf8();
        // The file must start with the first case's row, unquoted and ended by CR LF, followed by
        // the start of the next row; with ';' that is x;Ann Lee;y\r\nx;.
        EXPECT_TRUE(file.readAll().startsWith("x" + sep + "Ann Lee" + sep + "y\r\nx" + sep));

        const QList<QStringList> python = pythonCsvRows(job.target, w.separator);
        EXPECT_EQ(python.size(), stored.size()) << "Python's csv";
        for (qsizetype i = 0; i < stored.size(); ++i)
            EXPECT_EQ(python.value(i), stored.at(i)) << "Python's csv: " << cases[i].name;

        const QString back = QStringLiteral("Back%1").arg(run);
        makeTable(back, fields, false);
        // Reads the file with the same separator, maps fields 1 to 3 onto Before, Value and After,
        // and writes the rows into this pass's own Back table for comparison with imported.
        write_rows(back, text_rows(read_delimited_file(job.target, w.separator), {1, 2, 3}, fields));
        const QList<QStringList> ours = tableRows(back, fields);
        EXPECT_EQ(ours.size(), imported.size()) << "our import";
        for (qsizetype i = 0; i < imported.size(); ++i)
            EXPECT_EQ(ours.value(i), imported.at(i)) << "our import: " << cases[i].name;
    }
}

} // namespace
