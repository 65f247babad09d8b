// Composes the labels of a generated contact table and reports labels per second,
// beside the floor of sqlite3 filling formula_tbl with one INSERT ... SELECT of
// plain string joins. Usage: bench_labels [contacts ...]   (default 10000 50000)
#include "benchhome.h"
#include "core/database.h"
#include "labels/labelrun.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace sql = platform::sql;

namespace {

// Resets the label tables, then rebuilds Bench from model_tbl plus five text columns. It registers
// Bench, adds a coded Product field with three codes and a saved format named Bench, and then
// inserts the rows inside one transaction.
void fillTable(qint64 rows)
{
    const QSqlDatabase db = core::db_conn();
    // These tables are emptied on every call because the lookups at 664 and 667 have no WHERE
    // clause. They rely on holding only the single row just inserted, and rows left from an
    // earlier size could return an older id.
    sql::exec(db, QStringLiteral("DELETE FROM lbl_save"));
    sql::exec(db, QStringLiteral("DELETE FROM table_list_tbl"));
    sql::exec(db, QStringLiteral("DELETE FROM format_tbl"));
    sql::exec(db, QStringLiteral("DELETE FROM fcodes_tbl"));
    if (sql::tableExists(db, QStringLiteral("Bench")))
        sql::dropTable(db, QStringLiteral("Bench"));
    sql::cloneTable(db, QStringLiteral("model_tbl"), QStringLiteral("Bench"));
    for (const char *c : {"Name", "Street", "City", "Zip", "Product"})
        sql::addTextColumn(db, QStringLiteral("Bench"), QString::fromLatin1(c));
    sql::exec(db, QStringLiteral("INSERT INTO table_list_tbl (table_name, query_id, lastformat, seperator) "
                                 "VALUES ('Bench', 0, 0, '')"));
    const QVariant tableId = sql::scalar(db, QStringLiteral("SELECT table_id FROM table_list_tbl"));
    sql::exec(db, QStringLiteral("INSERT INTO format_tbl (fname, table_id, fcodegen) VALUES ('Product', ?, 1)"),
              {tableId});
    const QVariant fieldId = sql::scalar(db, QStringLiteral("SELECT id FROM format_tbl"));
    // Each code is stored upper-cased: description apple, code APPLE.
    for (const char *code : {"apple", "pear", "plum"})
        sql::exec(db, QStringLiteral("INSERT INTO fcodes_tbl (fieldID, fielddesc, fieldCODE) VALUES (?, ?, ?)"),
                  {fieldId, QString::fromLatin1(code), QString::fromLatin1(code).toUpper()});
    // field1 to field3 name the columns of the first three label lines: Product, then Name and
    // Street, then City, Zip and Name. The sqlite3 floor joins the same columns.
    sql::exec(db, QStringLiteral("INSERT INTO lbl_save (recdesc, table_name, ltype, lsize, lastsaved, field1, field2, "
                                 "field3, field4, field5, field6, field7, field8) VALUES ('Bench', 'Bench', 'Avery "
                                 "5160', '', -1, 'Product', 'Name,Street', 'City,Zip,Name', '', '', '', '', '')"));
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Bench (lqx_status, lqx_RecDate, Name, Street, City, Zip, Product) "
                                  "VALUES ('new', '2024-01-01 10:00:00', ?, ?, ?, ?, ?)"));
    for (qint64 i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        for (const QString &v :
             {QStringLiteral("Anna Smith ") + n, n + QStringLiteral(" High Street"), QStringLiteral("Leeds, UK"),
              QStringLiteral("LS") + n, QStringLiteral("apple and pear")})
            insert.addBindValue(v);
        // The result of each insert is not checked.
        insert.exec();
    }
    insert.finish();
    tx.commit();
}

// Closes the program's connection first, then times the sqlite3 command from start to exit,
// including its process start. If the command fails, the error is printed and the time is still
// returned.
double sqliteFloor(const QString &database)
{
    core::close_database();
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"),
            {database, QStringLiteral("BEGIN; DELETE FROM formula_tbl; INSERT INTO formula_tbl SELECT Product, "
                                      "trim(Name || ' ' || Street), trim(City || ' ' || Zip || ' ' || Name), '', '', "
                                      "'', '', '' FROM Bench; COMMIT;")});
    p.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    if (p.exitCode() != 0)
        std::printf("sqlite3 failed: %s\n", p.readAllStandardError().constData());
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<qint64> sizes = benchSizes(argc, argv);
    QTemporaryDir home;
    useProgramFolderIn(home);
    std::printf("%10s %14s %14s %16s\n", "contacts", "compose s", "labels/s", "sqlite3 floor s");
    // Every size reuses the same folder; fillTable clears what the previous size left.
    for (qint64 n : sizes) {
        fillTable(n);
        labels::LabelRunRequest r;
        r.formatName = QStringLiteral("Bench");
        r.table = QStringLiteral("Bench");
        r.completeList = true;
        QElapsedTimer t;
        t.start();
        const labels::ComposeResult composed = labels::compose_labels(r);
        const double s = t.nsecsElapsed() / 1e9;
        const double floor = sqliteFloor(core::database_path());
        // Labels per second is the composed label count divided by the compose time alone; the
        // floor is not included.
        std::printf("%10lld %14.3f %14.0f %16.3f\n", static_cast<long long>(composed.labels), s, composed.labels / s,
                    floor);
    }
    return 0;
}
