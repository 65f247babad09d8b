// Imports a generated 8-column file into a contact table (the reader of the preview, then
// the writing of Finish) and reports rows per second, beside sqlite3 .import --csv of the
// same file into a table of its columns. Usage: bench_import [rows]
#include "core/database.h"
#include "dbmanager/exporttext.h"
#include "import/importstate.h"
#include "import/textreader.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace sql = platform::sql;

namespace {

const QStringList kColumns = {"FirstName", "LastName", "Email", "Company", "City", "Phone", "Comment", "Notes"};

QStringList rowValues(qint64 i)
{
    const QString n = QString::number(i);
    return {QStringLiteral("Anna") + n,
            QStringLiteral("Smith-") + n,
            QStringLiteral("anna%1@example.org").arg(n),
            QStringLiteral("Company, Ltd ") + n,
            QStringLiteral("Oslo"),
            QStringLiteral("+47 555 %1").arg(n),
            QStringLiteral("She said \"call me\" about order %1").arg(n),
            QStringLiteral("first line\nsecond line %1").arg(n)};
}

void writeOurExport(const QString &path, qint64 rows)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (qint64 i = 0; i < rows; ++i) {
        QStringList fields;
        for (const QString &v : rowValues(i))
            fields.append(dbmanager::delimited_field(v, QLatin1Char(',')));
        f.write((fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8());
    }
}

bool writePythonCsv(const QString &path, qint64 rows)
{
    const QString script = QStringLiteral(
        "import csv,sys\n"
        "n=int(sys.argv[2])\n"
        "with open(sys.argv[1],'w',newline='') as f:\n"
        "    w=csv.writer(f)\n"
        "    for i in range(n):\n"
        "        s=str(i)\n"
        "        w.writerow(['Anna'+s,'Smith-'+s,'anna%s@example.org'%s,'Company, Ltd '+s,'Oslo','+47 555 '+s,"
        "'She said \"call me\" about order '+s,'first line\\nsecond line '+s])\n");
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path, QString::number(rows)});
    return py.waitForFinished(600000) && py.exitCode() == 0;
}

void report(const QString &what, qint64 rows, qint64 ms)
{
    const double seconds = qMax<qint64>(ms, 1) / 1000.0;
    std::printf("%-34s %9lld rows %8.2f s %12.0f rows/s\n", qPrintable(what), static_cast<long long>(rows), seconds,
                rows / seconds);
}

void importFile(const QString &name, const QString &path)
{
    const QSqlDatabase db = core::db_conn();
    const QString table = QStringLiteral("Bench_") + name;
    sql::cloneTable(db, QStringLiteral("model_tbl"), table);
    for (const QString &c : kColumns)
        sql::addTextColumn(db, table, c);
    QElapsedTimer timer;
    timer.start();
    const QList<import::TextRow> rows = import::read_delimited_file(path, QLatin1Char(','));
    const qint64 previewMs = timer.elapsed();
    const import::RowsToWrite toWrite = import::text_rows(rows, {1, 2, 3, 4, 5, 6, 7, 8}, kColumns);
    import::write_rows(table, toWrite);
    const qint64 ms = timer.elapsed();
    report(name + QStringLiteral(" (preview only)"), rows.size(), previewMs);
    report(name + QStringLiteral(" (preview + Finish)"), toWrite.rows.size(), ms);
}

void sqliteImport(const QString &name, const QString &path, qint64 rows, const QString &dbPath)
{
    QTemporaryDir dir;
    const QString script =
        QStringLiteral("CREATE TABLE t(%1);\n.import --csv %2 t\n").arg(kColumns.join(QLatin1Char(',')), path);
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {dbPath});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(600000);
    report(QStringLiteral("sqlite3 .import --csv ") + name, rows, timer.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    QTemporaryDir home;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::createDatabase(core::database_path());
    const QString ours = home.filePath(QStringLiteral("ours.csv"));
    const QString rfc = home.filePath(QStringLiteral("rfc.csv"));
    writeOurExport(ours, rows);
    if (!writePythonCsv(rfc, rows)) {
        std::fprintf(stderr, "python3 could not write the RFC 4180 file\n");
        return 1;
    }
    std::printf("Importing %lld rows of %lld columns\n", static_cast<long long>(rows),
                static_cast<long long>(kColumns.size()));
    importFile(QStringLiteral("export"), ours);
    importFile(QStringLiteral("rfc4180"), rfc);
    sqliteImport(QStringLiteral("export"), ours, rows, home.filePath(QStringLiteral("s1.db")));
    sqliteImport(QStringLiteral("rfc4180"), rfc, rows, home.filePath(QStringLiteral("s2.db")));
    return 0;
}
