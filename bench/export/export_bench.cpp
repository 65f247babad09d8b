// Exports one generated contact table with each writer and reports rows per second,
// beside sqlite3 -csv reading the same table. Usage: bench_export [rows]
#include "core/database.h"
#include "dbmanager/exportjob.h"
#include "platform/programfolder.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    QTemporaryDir home;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::createDatabase(core::database_path());
    fillTable(rows);
    std::printf("Exporting %lld rows of %lld columns\n", static_cast<long long>(rows),
                static_cast<long long>(kColumns.size()));

    struct Run {
        QString name;
        ExportFileType type;
        QString file;
    };
    const Run runs[] = {
        {QStringLiteral("delimited text (tab)"), ExportFileType::Text, QStringLiteral("out.txt")},
        {QStringLiteral("CSV"), ExportFileType::Csv, QStringLiteral("out.csv")},
        {QStringLiteral("Excel .xlsx"), ExportFileType::Workbook, QStringLiteral("out.xlsx")},
        {QStringLiteral("database file (SQLite)"), ExportFileType::Database, QStringLiteral("out.mdb")},
    };
    for (const Run &run : runs) {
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

    const QString csv = QDir(home.path()).filePath(QStringLiteral("sqlite3.csv"));
    QProcess sqlite;
    sqlite.setStandardOutputFile(csv);
    QElapsedTimer t;
    t.start();
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-csv"), core::database_path(),
                  QStringLiteral("SELECT %1 FROM Bench").arg(kColumns.join(QLatin1Char(',')))});
    if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0) {
        std::printf("sqlite3 -csv failed: %s\n", qPrintable(sqlite.errorString()));
        return 1;
    }
    report(QStringLiteral("sqlite3 -csv (reference)"), rows, t.elapsed(), csv);
    return 0;
}
