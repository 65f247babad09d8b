// Lists one generated contact table the way the database manager does and reports
// the time of each step. Usage: bench_recordlist [rows]
#include "core/database.h"
#include "dbmanager/recordmodel.h"
#include "dbmanager/records.h"
#include "dbmanager/ui/data1_frm.h"
#include "platform/programfolder.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <functional>

using namespace dbmanager;
namespace sql = platform::sql;

namespace {

const QStringList kColumns = {"FirstName", "LastName", "Company", "City", "Phone"};

// Builds Bench from model_tbl's layout plus one text column per kColumns entry, adds a
// table_list_tbl row for Bench, then inserts every generated row inside a single transaction.
void fillTable(qint64 rows)
{
    const QSqlDatabase db = core::db_conn();
    sql::cloneTable(db, QStringLiteral("model_tbl"), QStringLiteral("Bench"));
    for (const QString &c : kColumns)
        sql::addTextColumn(db, QStringLiteral("Bench"), c);
    sql::exec(db, QStringLiteral("INSERT INTO table_list_tbl (table_name, query_id, lastformat, seperator) "
                                 "VALUES ('Bench', 0, 0, '')"));
    // One transaction around all the inserts, committed after the loop, so the rows are not each
    // written on their own.
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    // lqx_status is fixed as 'new' in the statement, so the eight placeholders take the eight
    // values below, bound by position.
    insert.prepare(QStringLiteral("INSERT INTO Bench (lqx_status, lqx_RecDate, lqx_subject, lqx_email, FirstName, "
                                  "LastName, Company, City, Phone) VALUES ('new', ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (qint64 i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        const QVariantList values = {QStringLiteral("2024-01-01 10:00:00"),
                                     QStringLiteral("Enquiry ") + n,
                                     QStringLiteral("user%1@example.com").arg(n),
                                     QStringLiteral(" Anna") + n,
                                     QStringLiteral("Smith-") + n,
                                     QStringLiteral("Company ") + n,
                                     QStringLiteral("Oslo"),
                                     QStringLiteral("+47 555 %1").arg(n)};
        for (int v = 0; v < values.size(); ++v)
            insert.bindValue(v, values.at(v));
        insert.exec();
    }
    // Releases the prepared query's state before the commit.
    insert.finish();
    tx.commit();
}

// Prints the label left-aligned in 40 columns and the step's wall time in seconds to three
// decimals; 1 234 567 890 ns prints as 1.235 s.
void timed(const char *what, const std::function<void()> &step)
{
    QElapsedTimer t;
    t.start();
    step();
    std::printf("%-40s %8.3f s\n", what, t.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the widgets below can be made and painted with no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Defaults to 100000 rows; an argument that is not a number reads as 0.
    const qint64 rows = argc > 1 ? QString::fromLatin1(argv[1]).toLongLong() : 100000;
    QTemporaryDir home;
    // The program folder is laid out under this temporary home, so everything the bench writes
    // goes when home is destroyed.
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    // The shown count is the five text columns plus one, so 6.
    std::printf("contact table of %lld records, %lld columns shown\n", static_cast<long long>(rows),
                static_cast<long long>(kColumns.size() + 1));
    timed("generate", [&] { fillTable(rows); });

    RecordModel model;
    timed("fill_null_fields", [] { core::fill_null_fields(QStringLiteral("Bench")); });
    // Loads the record ids before any cell is read; the later steps read through this model.
    timed("load (ids, newest first)", [&] { model.load(QStringLiteral("Bench"), true); });
    // A cell of the first row and then of the last row, so both ends of the list are timed.
    timed("first page of values", [&] { model.cellText(0, 1); });
    timed("last page of values", [&] { model.cellText(model.rowCount() - 1, 1); });
    // Sorts on column 2 ascending and then descending, with the second sort starting from the
    // first one's order.
    timed("sort by a text column", [&] { model.sortByText(2, Qt::AscendingOrder); });
    timed("sort reversed", [&] { model.sortByText(2, Qt::DescendingOrder); });
    CellEdits edits;
    // One edit under key 1 that sets City to a value with blanks around it.
    edits[1][QStringLiteral("City")] = QStringLiteral(" Bergen ");
    timed("save changes (every record)", [&] { save_changes(QStringLiteral("Bench"), model.shownColumns(), edits); });
    timed("purge of empty records", [] { delete_nullrecs(QStringLiteral("Bench")); });

    DAta1_frm *form = nullptr;
    // The form is built inside the lambda so that its construction is timed, and it is kept for
    // the steps after.
    timed("window open", [&] { form = new DAta1_frm; });
    form->show();
    auto *box = form->findChild<QComboBox *>(QStringLiteral("map_c"));
    timed("window: choose the table and paint", [&] {
        box->setCurrentIndex(box->findText(QStringLiteral("Bench")));
        // setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's
        // choice would emit it. grab() renders the form so that painting falls inside the time.
        Q_EMIT box->activated(box->currentIndex());
        form->grab();
    });
    timed("window: sort by a column and paint", [&] {
        form->LV_ColumnSort(3);
        form->grab();
    });
    // Counts the rows that the list view's model holds after the window steps.
    std::printf("rows listed: %d\n", form->findChild<QTreeView *>(QStringLiteral("mainpanel_lv"))->model()->rowCount());
    // The form is deleted before the database is closed.
    delete form;
    core::close_database();
    return 0;
}
