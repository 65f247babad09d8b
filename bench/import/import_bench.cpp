// Reads a generated 8-column CSV file as the preview does and writes it as Finish does into
// a new contact table, beside `sqlite3 .import --csv` of the same file into a new table of
// its columns (the tool a user would pick instead; its exit status and errors checked, its
// rows compared with ours value for value). The two alternate, each first in turn, five
// times each; min and median are reported. Usage: bench_import [rows] [runs]
#include "common/runfigures.h"
#include "common/sqlitepeer.h"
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

using Rows = QList<QList<QByteArray>>;

// A table's values, row by row in the order written.
Rows tableRows(sqlite3 *db, const QByteArray &table, const QByteArray &order)
{
    Rows out;
    QByteArray columns;
    for (const QString &c : kColumns)
        columns += (columns.isEmpty() ? "" : ", ") + c.toUtf8();
    SqliteStatement q(db, "SELECT " + columns + " FROM " + table + " ORDER BY " + order);
    while (q.step()) {
        QList<QByteArray> row;
        for (int i = 0; i < kColumns.size(); ++i)
            row.append(QByteArray::fromStdString(q.text(i)));
        out.append(row);
    }
    return out;
}

// The tool's values as our import reads the same fields, which differs by design: a line
// break inside a quoted value becomes a blank, and the ' a spreadsheet (and our export)
// puts before a value that starts like a formula is dropped.
Rows asOurImportReads(Rows rows)
{
    for (QList<QByteArray> &row : rows)
        for (QByteArray &field : row) {
            field.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
            if (field.size() > 1 && field.at(0) == '\'' && QByteArray("=+-@\t").contains(field.at(1)))
                field.remove(0, 1);
        }
    return rows;
}

// The preview's reading, then Finish, into a contact table made as the program makes one;
// the rows written are kept in written for the comparison with the tool's.
Timing importFile(const QString &path, int run, Rows *written)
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
    {
        SqliteConnection check(core::database_path());
        *written = tableRows(check.handle(), sql::quoteIdent(table).toUtf8(), "message_id");
    }
    sql::dropTable(db, table);
    return t;
}

// sqlite3 with the script on standard input, into a new database file; the seconds, or
// -1 when the tool failed.
double runSqlite(const QString &dbPath, const QString &script)
{
    QFile::remove(dbPath);
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), dbPath});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(600000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QByteArray errors = p.readAllStandardError().trimmed();
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !errors.isEmpty()) {
        std::printf("  sqlite3 failed (exit %d): %s\n", p.exitCode(), errors.constData());
        return -1;
    }
    return seconds;
}

QString createTable()
{
    return QStringLiteral("CREATE TABLE t(%1);\n").arg(kColumns.join(QLatin1Char(',')));
}

void line(const char *what, const RunFigures &seconds, qint64 rows)
{
    std::printf("  %-36s min %6.3f s  median %6.3f s  %9.0f rows/s (median)\n", what, seconds.min(), seconds.median(),
                rows / seconds.median());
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
    std::printf("%lld rows of %lld columns, %d runs each side, each first in turn; load average before: %s\n",
                static_cast<long long>(rows), static_cast<long long>(kColumns.size()), runs, loadAverage().constData());
    const QString toolDb = home.filePath(QStringLiteral("tool.db"));
    for (const auto &[name, path] :
         {std::pair{"our CSV export", ours}, std::pair{"RFC 4180 file (python3 csv)", rfc}}) {
        RunFigures read, total, tool, toolStart;
        bool sameRows = true;
        for (int run = 0; run < runs; ++run) {
            Rows written, imported;
            for (int k = 0; k < 2; ++k) {
                if ((run + k) % 2 == 0) {
                    const Timing t = importFile(path, run, &written);
                    read.add(t.read);
                    total.add(t.total);
                } else {
                    const double seconds =
                        runSqlite(toolDb, createTable() + QStringLiteral(".import --csv %1 t\n").arg(path));
                    if (seconds < 0)
                        return 1;
                    tool.add(seconds);
                    SqliteConnection check(toolDb);
                    imported = asOurImportReads(tableRows(check.handle(), "t", "rowid"));
                }
            }
            // What the tool's time holds besides the import: its start, the new file, the table.
            toolStart.add(runSqlite(toolDb, createTable()));
            if (sameRows && (written.size() != rows || imported != written)) {
                sameRows = false;
                std::printf("  %lld rows imported, %lld by sqlite3, %lld in the file\n",
                            static_cast<long long>(written.size()), static_cast<long long>(imported.size()),
                            static_cast<long long>(rows));
                for (qsizetype i = 0; i < std::min(written.size(), imported.size()); ++i)
                    if (written.at(i) != imported.at(i)) {
                        std::printf("    row %lld: ours %s\n             sqlite3 %s\n", static_cast<long long>(i + 1),
                                    written.at(i).join('|').constData(), imported.at(i).join('|').constData());
                        break;
                    }
            }
        }
        std::printf("%s\n", name);
        line("import: read (preview)", read, rows);
        line("import: read + Finish", total, rows);
        line("sqlite3 .import --csv", tool, rows);
        std::printf("  %-36s min %6.3f s  median %6.3f s\n", "of it: start, new file, CREATE TABLE", toolStart.min(),
                    toolStart.median());
        std::printf("  ratio read + Finish / sqlite3:  min %.2f  median %.2f\n", total.min() / tool.min(),
                    total.median() / tool.median());
        std::printf("  sqlite3 imported the same rows, value for value (but for line breaks and the ' guard): %s\n",
                    sameRows ? "yes" : "NO");
    }
    std::printf("load average after: %s\n", loadAverage().constData());
    return 0;
}
