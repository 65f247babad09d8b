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

double sqliteCsv(const QString &target)
{
    QProcess sqlite;
    sqlite.setStandardOutputFile(target);
    QElapsedTimer t;
    t.start();
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-csv"), core::database_path(),
                  QStringLiteral("SELECT %1 FROM Bench").arg(kColumns.join(QLatin1Char(',')))});
    if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0) {
        std::printf("sqlite3 -csv failed: %s\n", qPrintable(sqlite.errorString()));
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e9;
}

QList<QByteArray> linesOf(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The fields of one line of sqlite3 -csv: quoted where it saw a blank, a comma or a quote.
QList<QByteArray> csvFields(const QByteArray &line)
{
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line.at(i + 1) == '"')
                field += line.at(++i);
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

// The two files hold the same rows in the same order. They differ by design: sqlite3
// quotes a value holding a blank, a comma or a quote, where ours writes a comma inside a
// value as a blank and quotes only a value that starts with a quote; and ours puts a '
// before a value that starts like a formula.
bool sameRows(const QString &ours, const QString &theirs)
{
    const QList<QByteArray> a = linesOf(ours);
    const QList<QByteArray> b = linesOf(theirs);
    if (a.size() != b.size()) {
        std::printf("  the files differ: %lld lines against %lld\n", static_cast<long long>(a.size()),
                    static_cast<long long>(b.size()));
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        QList<QByteArray> expected = csvFields(b.at(i).chopped(1)); // without the CR
        for (QByteArray &field : expected) {
            field.replace(',', ' ');
            if (!field.isEmpty() && QByteArray("=+-@\t").contains(field.at(0)))
                field.prepend('\'');
        }
        if (a.at(i).chopped(1).split(',') != expected) {
            std::printf("  line %lld differs:\n    ours    %s\n    sqlite3 %s\n", static_cast<long long>(i + 1),
                        a.at(i).constData(), b.at(i).constData());
            return false;
        }
    }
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
    RunFigures csv, tool;
    for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 2; ++k) {
            if ((r + k) % 2 == 0)
                csv.add(ourCsv(ours));
            else
                tool.add(sqliteCsv(theirs));
        }
        std::printf("  run %d: CSV export %.3f s, sqlite3 -csv %.3f s\n", r + 1, csv.times.back(), tool.times.back());
    }
    std::printf("  %-26s min %7.3f s  median %7.3f s  %6.1f MB\n", "CSV export", csv.min(), csv.median(),
                QFileInfo(ours).size() / 1e6);
    std::printf("  %-26s min %7.3f s  median %7.3f s  %6.1f MB\n", "sqlite3 -csv (same rows)", tool.min(),
                tool.median(), QFileInfo(theirs).size() / 1e6);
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
