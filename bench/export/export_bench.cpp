// Exports one generated contact table to CSV, alternating with sqlite3 -csv writing the
// same rows (runs each, min and median, the two files compared), then once with each
// other writer. Usage: bench_export [rows] [runs] (default 100000 and 5)
#include "common/runfigures.h"
#include "core/database.h"
#include "dbmanager/exportjob.h"
#include "platform/programfolder.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace dbmanager;
namespace sql = platform::sql;

namespace {

const QStringList kColumns = {"FirstName", "LastName", "Email", "Company", "City", "Phone", "Comment"};

void fillTable(qint64 rows)
{
    const QSqlDatabase db = core::db_conn();
    sql::cloneTable(db, QStringLiteral("model_tbl"), QStringLiteral("Bench"));
    for (const QString &c : kColumns)
        sql::addTextColumn(db, QStringLiteral("Bench"), c);
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Bench (lqx_status, lqx_RecDate, lqx_subject, lqx_email, FirstName, "
                                  "LastName, Email, Company, City, Phone, Comment) VALUES ('new', ?, ?, ?, ?, ?, ?, ?, "
                                  "?, ?, ?)"));
    for (qint64 i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        const QVariantList values = {QStringLiteral("2024-01-01 10:00:00"),
                                     QStringLiteral("Enquiry ") + n,
                                     QStringLiteral("user%1@example.com").arg(n),
                                     QStringLiteral("Anna") + n,
                                     QStringLiteral("Smith-") + n,
                                     QStringLiteral("anna%1@example.org").arg(n),
                                     QStringLiteral("Company, Ltd ") + n,
                                     QStringLiteral("Oslo"),
                                     QStringLiteral("+47 555 %1").arg(n),
                                     QStringLiteral("Please call me back about order %1; thanks.").arg(n)};
        for (int v = 0; v < values.size(); ++v)
            insert.bindValue(v, values.at(v));
        insert.exec();
    }
    insert.finish();
    tx.commit();
}

void report(const QString &what, qint64 rows, qint64 ms, const QString &file)
{
    const double seconds = qMax<qint64>(ms, 1) / 1000.0;
    std::printf("%-28s %9lld rows %8.2f s %12.0f rows/s %10.1f MB\n", qPrintable(what), static_cast<long long>(rows),
                seconds, rows / seconds, QFileInfo(file).size() / 1e6);
}

// Our export to a new file, as Export with "Create new file" and no file of that name.
double ourCsv(const QString &target)
{
    QFile::remove(target);
    ExportJob job;
    job.table = QStringLiteral("Bench");
    job.fields = kColumns;
    job.target = target;
    job.append = false;
    QElapsedTimer t;
    t.start();
    run_export(ExportFileType::Csv, job);
    return t.nsecsElapsed() / 1e9;
}

double sqliteCsv(const QString &target, const QString &statement)
{
    QProcess sqlite;
    sqlite.setStandardOutputFile(target);
    QElapsedTimer t;
    t.start();
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), core::database_path(), statement});
    if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0) {
        std::printf("sqlite3 -csv failed: %s\n", qPrintable(sqlite.errorString()));
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e9;
}

// The records of a CSV file as RFC 4180 reads them: a field that starts with a quote runs
// to its closing quote (row ends and commas inside it, "" for a quote), and a record ends
// at LF or CR LF outside one. sqlite3 -csv ends its rows with LF, ours with CR LF.
QList<QList<QByteArray>> csvRecords(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    QList<QList<QByteArray>> records;
    QList<QByteArray> record;
    QByteArray field;
    bool quoted = false, fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"')
                field += text.at(++i);
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"' && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (c == ',') {
            record.append(field);
            field.clear();
            fieldStarted = false;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')) {
            if (c == '\r')
                ++i;
            record.append(field);
            records.append(record);
            record.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !record.isEmpty()) {
        record.append(field);
        records.append(record);
    }
    return records;
}

// The two files hold the same rows in the same order, value for value. They differ by
// design: sqlite3 also quotes a value holding a blank, where ours quotes only one holding
// a comma, a quote or a line break; and ours puts a ' before a value that starts like a
// formula.
bool sameRows(const QString &ours, const QString &theirs)
{
    const QList<QList<QByteArray>> a = csvRecords(ours);
    const QList<QList<QByteArray>> b = csvRecords(theirs);
    if (a.size() != b.size()) {
        std::printf("  the files differ: %lld records against %lld\n", static_cast<long long>(a.size()),
                    static_cast<long long>(b.size()));
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        QList<QByteArray> expected = b.at(i);
        for (QByteArray &field : expected) {
            if (!field.isEmpty() && QByteArray("=+-@\t").contains(field.at(0)))
                field.prepend('\'');
        }
        if (a.at(i) != expected) {
            std::printf("  record %lld differs:\n    ours    %s\n    sqlite3 %s\n", static_cast<long long>(i + 1),
                        a.at(i).join('|').constData(), b.at(i).join('|').constData());
            return false;
        }
    }
    std::printf("  %lld records of %lld fields compared\n", static_cast<long long>(a.size()),
                static_cast<long long>(a.isEmpty() ? 0 : a.first().size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir home;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::createDatabase(core::database_path());
    fillTable(rows);
    std::printf("Exporting %lld rows of %lld columns; load average before: %s\n", static_cast<long long>(rows),
                static_cast<long long>(kColumns.size()), loadAverage().constData());

    // CSV beside sqlite3 -csv: alternating, each in the other's place every second run.
    const QString ours = QDir(home.path()).filePath(QStringLiteral("out.csv"));
    const QString theirs = QDir(home.path()).filePath(QStringLiteral("sqlite3.csv"));
    const QString select = QStringLiteral("SELECT %1 FROM Bench").arg(kColumns.join(QLatin1Char(',')));
    RunFigures csv, tool, toolStart;
    for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 2; ++k) {
            if ((r + k) % 2 == 0)
                csv.add(ourCsv(ours));
            else
                tool.add(sqliteCsv(theirs, select));
        }
        // What the tool's time holds besides the rows: its start and the open.
        toolStart.add(sqliteCsv(QDir(home.path()).filePath(QStringLiteral("start.csv")), QStringLiteral("SELECT 1")));
        std::printf("  run %d: CSV export %.3f s, sqlite3 -csv %.3f s\n", r + 1, csv.times.back(), tool.times.back());
    }
    std::printf("  %-26s min %7.3f s  median %7.3f s  %6.1f MB\n", "CSV export", csv.min(), csv.median(),
                QFileInfo(ours).size() / 1e6);
    std::printf("  %-26s min %7.3f s  median %7.3f s  %6.1f MB\n", "sqlite3 -csv (same rows)", tool.min(),
                tool.median(), QFileInfo(theirs).size() / 1e6);
    std::printf("  %-26s min %7.3f s  median %7.3f s\n", "of it: start and open", toolStart.min(), toolStart.median());
    std::printf("  %-26s min %6.2fx   median %6.2fx\n", "CSV export / sqlite3", csv.min() / tool.min(),
                csv.median() / tool.median());
    std::printf("  same rows in the same order (but for quoting and the ' guard): %s\n",
                sameRows(ours, theirs) ? "yes" : "NO");

    // The other writers once each.
    struct Run {
        QString name;
        ExportFileType type;
        QString file;
    };
    const Run others[] = {
        {QStringLiteral("delimited text (tab)"), ExportFileType::Text, QStringLiteral("out.txt")},
        {QStringLiteral("Excel .xlsx"), ExportFileType::Workbook, QStringLiteral("out.xlsx")},
        {QStringLiteral("database file (SQLite)"), ExportFileType::Database, QStringLiteral("out.mdb")},
    };
    for (const Run &run : others) {
        ExportJob job;
        job.table = QStringLiteral("Bench");
        job.fields = kColumns;
        job.delimiter = QStringLiteral("\t");
        job.target = QDir(home.path()).filePath(run.file);
        job.append = false; // the default prompts answer the name question with the table's name
        QElapsedTimer t;
        t.start();
        run_export(run.type, job);
        report(run.name, rows, t.elapsed(), job.target);
    }
    std::printf("load average after: %s\n", loadAverage().constData());
    return 0;
}
