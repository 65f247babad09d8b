/*
 * Runs the database-file export of a contact table into SQLite files and reads each result back
 * through a connection of its own. The fixture's Leads table has three rows, one of them with a
 * NULL in C. job() builds an ExportJob that chooses C and then A. Each test queues the answer to
 * the table-name prompt, and any replace answer, in the prompts stub before it calls run_export.
 * The tests cover the columns and rows written, refused table names, the replace question on an
 * existing file, appending further tables, and appending to a file that is empty or not SQLite.
 */
#include "core/database.h"
#include "dbmanager/exportdbfile.h"
#include "dbmanager/exportjob.h"
#include "exporttesthelpers.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QFileInfo>
#include <QSqlQuery>

using namespace dbmanager;
namespace sql = platform::sql;

namespace {

class DatabaseExportTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        // The middle row's C is NULL, so the read-back can show that NULL arrives as NULL rather
        // than as empty text.
        makeContactTable(QStringLiteral("Leads"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                         {{QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1")},
                          {QStringLiteral("a2"), QStringLiteral("b2"), QVariant()},
                          {QStringLiteral("a3"), QStringLiteral("b3"), QStringLiteral("c3")}});
    }
    ExportJob job(const QString &target, bool append) const
    {
        ExportJob j;
        j.table = QStringLiteral("Leads");
        // The columns are chosen as C then A on purpose. The first test expects them written in
        // table order, A then C.
        j.fields = {QStringLiteral("C"), QStringLiteral("A")};
        j.target = target;
        j.append = append;
        return j;
    }
    struct Target {
        QStringList tables;
        QStringList columns;
        QList<QStringList> rows; // values as text, NULL as "<null>"
    };
    // Reads a table of another database file through a connection of its own.
    static Target readTarget(const QString &path, const QString &table)
    {
        Target t;
        {
            // A separate connection name keeps this read from replacing the program's own
            // connection.
            QSqlDatabase db = sql::openSqlite(path, QStringLiteral("test_export_read"));
            t.tables = sql::tableNames(db);
            // SQLite adds sqlite_sequence when a table uses AUTOINCREMENT. Removing it leaves only
            // the tables the export made.
            t.tables.removeAll(QStringLiteral("sqlite_sequence"));
            t.columns = sql::columnNames(db, table);
            // ORDER BY 1 sorts on the first column, message_id in these exports, so the row order
            // is stable.
            QSqlQuery q = sql::exec(db, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(sql::quoteIdent(table)));
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < t.columns.size(); ++i)
                    row.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                t.rows.append(row);
            }
            // The connection is closed and its QSqlDatabase handle goes out of scope before
            // removeDatabase, so Qt does not remove a connection that is still in use.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test_export_read"));
        return t;
    }
};

TEST_F(DatabaseExportTest, KeepsMessageIdAndChosenColumnsInTableOrderWithEveryRow)
{
    const QString target = homeFile(QStringLiteral("contacts.mdb"));
    // The name answer is queued before the run, because the export asks "Enter table name" while
    // it runs.
    prompts.answerInput(QStringLiteral("Copy1"));
    EXPECT_EQ(run_export(ExportFileType::Database, job(target, false)), ExportEnd::Completed);
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown().front().kind, QStringLiteral("input"));
    EXPECT_EQ(prompts.shown().front().text, QStringLiteral("Enter table name"));
    EXPECT_EQ(prompts.shown().front().title, QStringLiteral("Lumenquill Wizard"));

    const Target t = readTarget(target, QStringLiteral("Copy1"));
    EXPECT_EQ(t.tables, QStringList{QStringLiteral("Copy1")});
    // message_id comes first although it was not chosen. A and C follow in the table's order, not
    // the job's C, A.
    EXPECT_EQ(t.columns, (QStringList{QStringLiteral("message_id"), QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(t.rows, (QList<QStringList>{{"1", "a1", "c1"}, {"2", "a2", "<null>"}, {"3", "a3", "c3"}}));
}

TEST_F(DatabaseExportTest, ImproperTableNamesAreRefusedBeforeAnyFileIsMade)
{
    const QString target = homeFile(QStringLiteral("new.mdb"));
    // A name starting with a digit, one with a space, one with quotes and a second statement, and
    // two reserved words in different letter case.
    const QString names[] = {QStringLiteral("1abc"), QStringLiteral("a b"), QStringLiteral("x\"; DROP TABLE y; --"),
                             QStringLiteral("select"), QStringLiteral("Table")};
    for (const QString &name : names) {
        prompts.clear();
        prompts.answerInput(name);
        EXPECT_EQ(run_export(ExportFileType::Database, job(target, false)), ExportEnd::Refused) << name.toStdString();
        EXPECT_EQ(prompts.messages(), QStringList{improper_table_name_message()});
        // Every refusal comes before the target file is created, so the path never exists.
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

TEST_F(DatabaseExportTest, CancelledOrEmptyNameLeavesTheOldFileIntact)
{
    const QString target = homeFile(QStringLiteral("old.mdb"));
    // An empty file opened by SQLite becomes a new database, and the block fills it with one table
    // before the bytes are kept.
    writeBytes(target, QByteArray());
    {
        QSqlDatabase db = sql::openSqlite(target, QStringLiteral("test_export_old"));
        sql::exec(db, QStringLiteral("CREATE TABLE Keep (x TEXT)"));
        sql::exec(db, QStringLiteral("INSERT INTO Keep VALUES ('kept')"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test_export_old"));
    const QByteArray before = readBytes(target);

    // The first answer is a cancelled prompt (no value) and the second is only blanks. Both must
    // be refused after the replace question.
    for (const std::optional<QString> &answer :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        prompts.clear();
        // The replace question comes before the name prompt, so Yes is queued first.
        prompts.answer(core::MsgAnswer::Yes); // replace it?
        prompts.answerInput(answer);
        EXPECT_EQ(run_export(ExportFileType::Database, job(target, false)), ExportEnd::Refused);
        EXPECT_EQ(prompts.messages(),
                  QStringList{QStringLiteral("The file already exists, would you like to replace it?")});
        // The old file is still byte for byte the same, so it is not replaced before a valid name
        // is given.
        EXPECT_EQ(readBytes(target), before);
    }
    // Answering No to the replace question asks nothing more.
    prompts.clear();
    prompts.answer(core::MsgAnswer::No);
    EXPECT_EQ(run_export(ExportFileType::Database, job(target, false)), ExportEnd::Refused);
    // After No, only the replace question was shown; the name prompt never came.
    EXPECT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(readBytes(target), before);
}

TEST_F(DatabaseExportTest, AppendAddsATableAndKeepsTheOthers)
{
    const QString target = homeFile(QStringLiteral("old.mdb"));
    // The file does not exist yet, so this first append creates it.
    prompts.answerInput(QStringLiteral("First"));
    EXPECT_EQ(run_export(ExportFileType::Database, job(target, true)), ExportEnd::Completed);
    prompts.answerInput(QStringLiteral("Second"));
    EXPECT_EQ(run_export(ExportFileType::Database, job(target, true)), ExportEnd::Completed);
    const Target t = readTarget(target, QStringLiteral("First"));
    EXPECT_EQ(t.tables, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(t.rows.size(), 3);

    // The same name again fails without changing the file.
    const QByteArray before = readBytes(target);
    // "first" differs from "First" only in case, and SQLite table names ignore case, so this
    // clashes with the existing table.
    prompts.answerInput(QStringLiteral("first"));
    // The clash surfaces as a thrown LqError rather than a Refused result, and the file is left as
    // it was.
    EXPECT_THROW(run_export(ExportFileType::Database, job(target, true)), platform::LqError);
    EXPECT_EQ(readBytes(target), before);
}

TEST_F(DatabaseExportTest, AppendToAFileThatIsNoSqliteDatabaseIsRefused)
{
    const QString target = homeFile(QStringLiteral("access.mdb"));
    // The length 19 is given so the QByteArray keeps the leading zero bytes instead of stopping at
    // the first one. The content is not an SQLite file.
    const QByteArray content("\x00\x01\x00\x00Standard Jet DB", 19);
    writeBytes(target, content);
    EXPECT_EQ(run_export(ExportFileType::Database, job(target, true)), ExportEnd::Refused);
    ASSERT_EQ(prompts.messages().size(), 1);
    // The one message tells the user the file was left unchanged, and the bytes below prove it.
    EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("left unchanged")));
    EXPECT_EQ(readBytes(target), content);
}

TEST_F(DatabaseExportTest, AppendToAnExistingEmptyFileWorks)
{
    const QString target = homeFile(QStringLiteral("empty.mdb"));
    // An empty file counts as an empty database for appending, unlike the non-SQLite bytes above.
    writeBytes(target, QByteArray());
    prompts.answerInput(QStringLiteral("Leads"));
    EXPECT_EQ(run_export(ExportFileType::Database, job(target, true)), ExportEnd::Completed);
    EXPECT_EQ(readTarget(target, QStringLiteral("Leads")).rows.size(), 3);
}

} // namespace
