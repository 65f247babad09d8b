// Reads a generated 8-column CSV file as the preview does and writes it as Finish does into
// a new contact table, beside `sqlite3 .import --csv` of the same file into a new table of
// its columns (the tool a user would pick instead). The two run alternately, five times
// each; min and median are reported. Usage: bench_import [rows] [runs]
#include "core/database.h"
#include "dbmanager/exporttext.h"
#include "import/importstate.h"
#include "import/textreader.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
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

struct Timing {
    double read = 0;  // the preview's reading of the file
    double total = 0; // reading plus Finish
};

// The preview's reading, then Finish, into a contact table made as the program makes one.
Timing importFile(const QString &path, int run, qint64 expected)
{
    const QSqlDatabase db = core::db_conn();
    const QString table = QStringLiteral("Bench_%1").arg(run);
    sql::cloneTable(db, QStringLiteral("model_tbl"), table);
    for (const QString &c : kColumns)
        sql::addTextColumn(db, table, c);
    QElapsedTimer timer;
    timer.start();
    const QList<import::TextRow> rows = import::read_delimited_file(path, QLatin1Char(','));
    Timing t;
    t.read = timer.nsecsElapsed() / 1e9;
    import::write_rows(table, import::text_rows(rows, {1, 2, 3, 4, 5, 6, 7, 8}, kColumns));
    t.total = timer.nsecsElapsed() / 1e9;
    const qint64 written = sql::count(db, QStringLiteral("SELECT count(*) FROM %1").arg(sql::quoteIdent(table)));
    if (written != expected)
        std::fprintf(stderr, "%s: %lld rows written, %lld expected\n", qPrintable(table),
                     static_cast<long long>(written), static_cast<long long>(expected));
    sql::dropTable(db, table);
    return t;
}

double sqliteImport(const QString &path, const QString &dbPath)
{
    QFile::remove(dbPath);
    const QString script =
        QStringLiteral("CREATE TABLE t(%1);\n.import --csv %2 t\n").arg(kColumns.join(QLatin1Char(',')), path);
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {dbPath});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(600000);
    return timer.nsecsElapsed() / 1e9;
}

double minOf(QList<double> v)
{
    return *std::min_element(v.begin(), v.end());
}

double medianOf(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

void line(const char *what, const QList<double> &seconds, qint64 rows)
{
    std::printf("  %-36s min %6.3f s  median %6.3f s  %9.0f rows/s (median)\n", what, minOf(seconds), medianOf(seconds),
                rows / medianOf(seconds));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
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
    std::printf("%lld rows of %lld columns, %d alternating runs each\n", static_cast<long long>(rows),
                static_cast<long long>(kColumns.size()), runs);
    const QString toolDb = home.filePath(QStringLiteral("tool.db"));
    for (const auto &[name, path] :
         {std::pair{"our CSV export", ours}, std::pair{"RFC 4180 file (python3 csv)", rfc}}) {
        QList<double> read, total, tool;
        for (int run = 0; run < runs; ++run) {
            const Timing t = importFile(path, run, rows);
            read.append(t.read);
            total.append(t.total);
            tool.append(sqliteImport(path, toolDb));
        }
        std::printf("%s\n", name);
        line("import: read (preview)", read, rows);
        line("import: read + Finish", total, rows);
        line("sqlite3 .import --csv", tool, rows);
        std::printf("  ratio read + Finish / sqlite3:  min %.2f  median %.2f\n", minOf(total) / minOf(tool),
                    medianOf(total) / medianOf(tool));
    }
    return 0;
}
