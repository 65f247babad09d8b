/*
 * Tests the text and CSV export: delimited_field's quoting of single values, csv_fallback_name,
 * and run_export writing tables to files whose bytes are compared exactly. TextExportTest builds
 * Leads, with a value holding the default ':' delimiter, one holding a comma, a NULL and one
 * holding a CR LF, and an empty table. Further tests cover the replace and append questions,
 * refusal of the program's own database, and an unavailable writer offering CSV through
 * set_export_writer_factory. They also cover reading back with a standard CSV reader, byte
 * agreement with the driver's own values, a damaged database page, and removal of stale
 * ".lqexport." temporary files beside the target.
 */
#include "core/database.h"
#include "dbmanager/exportjob.h"
#include "dbmanager/exporttext.h"
#include "exporttesthelpers.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSqlQuery>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace dbmanager;
namespace sql = platform::sql;

namespace {

// The cases show the rules. A value holding the separator, a double quote, a CR or an LF is quoted
// whole, with inner quotes doubled: "\"Ann\" Lee" with ',' gives three quotes at the start. A
// first character of = + - @ or tab gets an apostrophe, placed inside the quotes when the value is
// also quoted. NULL, a null QString and an empty one all give empty text.
TEST(DelimitedField, QuotedWhenHoldingTheSeparatorAQuoteOrALineBreakNullIsEmpty)
{
    struct Case {
        QVariant value;
        QChar separator;
        QString expected;
    };
    // "\tcmd" shows both placements: with a tab separator it is quoted and the apostrophe goes
    // inside, while with ',' it only gets the apostrophe. "a=b" stays plain, since only the first
    // character counts.
    const Case cases[] = {
        // Quoted whole, inner quotes doubled, whatever the separator.
        {QStringLiteral("a:b"), QLatin1Char(':'), QStringLiteral("\"a:b\"")},
        {QStringLiteral("a,b:c"), QLatin1Char(':'), QStringLiteral("\"a,b:c\"")},
        {QStringLiteral("a\tb\t"), QLatin1Char('\t'), QStringLiteral("\"a\tb\t\"")},
        {QStringLiteral("one\r\ntwo\nthree\r"), QLatin1Char(','), QStringLiteral("\"one\r\ntwo\nthree\r\"")},
        {QStringLiteral("\"Ann\" Lee"), QLatin1Char(','), QStringLiteral("\"\"\"Ann\"\" Lee\"")},
        {QStringLiteral("\"Ann\" Lee"), QLatin1Char(';'), QStringLiteral("\"\"\"Ann\"\" Lee\"")},
        {QStringLiteral("\""), QLatin1Char(','), QStringLiteral("\"\"\"\"")},
        {QStringLiteral("\"\""), QLatin1Char('\t'), QStringLiteral("\"\"\"\"\"\"")},
        {QStringLiteral("\"a,b"), QLatin1Char(','), QStringLiteral("\"\"\"a,b\"")},
        {QStringLiteral("Ann \"Lee\""), QLatin1Char(','), QStringLiteral("\"Ann \"\"Lee\"\"\"")},
        {QStringLiteral("\"Ann\""), QLatin1Char(':'), QStringLiteral("\"\"\"Ann\"\"\"")},
        // Plain values, other separators among them, stand as they are.
        {QStringLiteral("a;b,c"), QLatin1Char(':'), QStringLiteral("a;b,c")},
        {QStringLiteral("O'Brien"), QLatin1Char(','), QStringLiteral("O'Brien")},
        {QVariant(), QLatin1Char(','), QString()},
        {QVariant(QMetaType::fromType<QString>()), QLatin1Char(','), QString()},
        {QString(QLatin1String("")), QLatin1Char(','), QString()},
        {42, QLatin1Char(';'), QStringLiteral("42")},
        {QStringLiteral("  kept as is "), QLatin1Char(';'), QStringLiteral("  kept as is ")},
        // What a spreadsheet would run as a formula starts with an apostrophe, inside the quotes.
        {QStringLiteral("=HYPERLINK(\"x\")"), QLatin1Char(','), QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"")},
        {QStringLiteral("+1"), QLatin1Char(','), QStringLiteral("'+1")},
        {QStringLiteral("-2"), QLatin1Char(':'), QStringLiteral("'-2")},
        {QStringLiteral("@SUM(A1)"), QLatin1Char(','), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\tcmd"), QLatin1Char('\t'), QStringLiteral("\"'\tcmd\"")},
        {QStringLiteral("\tcmd"), QLatin1Char(','), QStringLiteral("'\tcmd")},
        {QStringLiteral("a=b"), QLatin1Char(','), QStringLiteral("a=b")},
    };
    // The expected text is printed on failure, so the failing case can be identified.
    for (const Case &c : cases)
        EXPECT_EQ(delimited_field(c.value, c.separator), c.expected) << c.expected.toStdString();
}

TEST(CsvFallbackName, OnlyTheFinalNameChanges)
{
    // .xls and .xlsx, in any case, are replaced by .csv. Any other ending, such as .mdb or
    // .backup, keeps its name with .csv added. .CSV stays as it is. A directory named like a
    // workbook is left alone.
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("/out/contacts.mdb"), QStringLiteral("/out/contacts.mdb.csv")},
        {QStringLiteral("/out/book.xls"), QStringLiteral("/out/book.csv")},
        {QStringLiteral("/out/book.XLSX"), QStringLiteral("/out/book.csv")},
        {QStringLiteral("/x.xls/a.xls"), QStringLiteral("/x.xls/a.csv")},
        {QStringLiteral("/x.xls/a"), QStringLiteral("/x.xls/a.csv")},
        {QStringLiteral("/out/list.CSV"), QStringLiteral("/out/list.CSV")},
        {QStringLiteral("/out/my.xls.backup"), QStringLiteral("/out/my.xls.backup.csv")},
        {QStringLiteral("contacts"), QStringLiteral("contacts.csv")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(csv_fallback_name(c.first), c.second) << c.first.toStdString();
}

class TextExportTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        // The rows are chosen to test quoting: "a:b" holds the default ':' delimiter, "x,y" holds
        // a comma only, Note is NULL in the second row, and "two\r\nlines" holds a line break.
        makeContactTable(QStringLiteral("Leads"),
                         {QStringLiteral("Name"), QStringLiteral("Note"), QStringLiteral("City")},
                         {{QStringLiteral("a:b"), QStringLiteral("x,y"), QStringLiteral("Oslo")},
                          {QStringLiteral("Ann"), QVariant(), QStringLiteral("two\r\nlines")}});
        makeContactTable(QStringLiteral("Empty"), {QStringLiteral("Name")});
    }
    QString file(const QString &name) const { return homeFile(name); }
    ExportJob job(const QString &target, bool append, const QString &delimiter = QStringLiteral(":")) const
    {
        ExportJob j;
        j.table = QStringLiteral("Leads");
        j.fields = {QStringLiteral("Name"), QStringLiteral("Note"), QStringLiteral("City")};
        j.delimiter = delimiter;
        j.target = target;
        j.append = append;
        return j;
    }
};

TEST_F(TextExportTest, DelimitedLinesInChosenOrderNoHeaderCrLf)
{
    ExportJob j = job(file(QStringLiteral("out.txt")), false);
    // The chosen order differs from the table's, and "name" is in lower case. The file follows the
    // job's order, and the column is still found.
    j.fields = {QStringLiteral("City"), QStringLiteral("name"), QStringLiteral("Note")};
    QStringList texts;
    QList<qint64> last;
    j.status = [&](const QString &t) { texts.append(t); };
    j.progress = [&](qint64 done, qint64 total) { last = {done, total}; };
    EXPECT_EQ(run_export(ExportFileType::Text, j), ExportEnd::Completed);
    // There is no header line. Each record ends in CR LF, even one whose quoted value has its own
    // CR LF, and the NULL Note is empty at the end of "Ann:".
    EXPECT_EQ(readBytes(j.target), QByteArray("Oslo:\"a:b\":x,y\r\n\"two\r\nlines\":Ann:\r\n"));
    EXPECT_EQ(texts, QStringList{QStringLiteral("Exporting to delimited text file. Please wait...")});
    // The last progress report gives 2 done out of 2, one for each row.
    EXPECT_EQ(last, (QList<qint64>{2, 2}));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(TextExportTest, CsvSeparatesWithCommasWhateverTheDelimiter)
{
    ExportJob j = job(file(QStringLiteral("out.csv")), false, QStringLiteral(";"));
    EXPECT_EQ(run_export(ExportFileType::Csv, j), ExportEnd::Completed);
    // The ';' delimiter is ignored for CSV. "a:b" is now plain, because ':' is not the separator,
    // while "x,y" is quoted.
    EXPECT_EQ(readBytes(j.target), QByteArray("a:b,\"x,y\",Oslo\r\nAnn,,\"two\r\nlines\"\r\n"));
}

TEST_F(TextExportTest, EmptyTableCreateNewGivesAnEmptyFile)
{
    ExportJob j = job(file(QStringLiteral("empty.txt")), false);
    j.table = QStringLiteral("Empty");
    j.fields = {QStringLiteral("Name")};
    EXPECT_EQ(run_export(ExportFileType::Text, j), ExportEnd::Completed);
    EXPECT_TRUE(QFileInfo::exists(j.target));
    // An empty table still creates the file, with zero bytes.
    EXPECT_EQ(readBytes(j.target), QByteArray());
}

TEST_F(TextExportTest, ReplaceAnsweredNoLeavesTheFileAndYesReplacesIt)
{
    const QString target = file(QStringLiteral("out.txt"));
    writeBytes(target, "old text");
    prompts.answer(core::MsgAnswer::No);
    EXPECT_EQ(run_export(ExportFileType::Text, job(target, false)), ExportEnd::Refused);
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("The file already exists, would you like to replace it?")});
    // The question offers Yes and No. No gives Refused and leaves "old text" in place.
    EXPECT_EQ(prompts.shown().back().buttons, core::MsgButtons::YesNo);
    EXPECT_EQ(readBytes(target), QByteArray("old text"));

    prompts.answer(core::MsgAnswer::Yes);
    EXPECT_EQ(run_export(ExportFileType::Text, job(target, false)), ExportEnd::Completed);
    // Yes replaces the whole file, and nothing of "old text" is left.
    EXPECT_EQ(readBytes(target), QByteArray("\"a:b\":x,y:Oslo\r\nAnn::\"two\r\nlines\"\r\n"));
}

TEST_F(TextExportTest, AppendPutsOldTextCrLfThenRows)
{
    struct Case {
        QByteArray before;
        QByteArray after;
    };
    const QByteArray rows("\"a:b\":x,y:Oslo\r\nAnn::\"two\r\nlines\"\r\n");
    // The old content is followed by a CR LF before the rows, even when it already ends in one,
    // which leaves a blank line. An empty file gets no CR LF.
    const Case cases[] = {
        {"old", "old\r\n" + rows}, {"old\r\n", "old\r\n\r\n" + rows}, {"", rows}, // an existing empty file
    };
    for (const Case &c : cases) {
        const QString target = file(QStringLiteral("append.txt"));
        writeBytes(target, c.before);
        EXPECT_EQ(run_export(ExportFileType::Text, job(target, true)), ExportEnd::Completed);
        EXPECT_EQ(readBytes(target), c.after) << c.before.toStdString();
    }
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(TextExportTest, AppendToAMissingFileCreatesItWithoutAsking)
{
    const QString target = file(QStringLiteral("new.txt"));
    EXPECT_EQ(run_export(ExportFileType::Text, job(target, true)), ExportEnd::Completed);
    EXPECT_EQ(readBytes(target), QByteArray("\"a:b\":x,y:Oslo\r\nAnn::\"two\r\nlines\"\r\n"));
    // Appending never asks the replace question, even when it has to create the file.
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(TextExportTest, TheProgramsOwnDatabaseIsNeverATarget)
{
    const QByteArray before = readBytes(core::database_path());
    // The database is refused as a target in both append and replace mode, before any write.
    for (bool append : {true, false}) {
        prompts.clear();
        EXPECT_EQ(run_export(ExportFileType::Csv, job(core::database_path(), append)), ExportEnd::Refused);
        EXPECT_EQ(prompts.messages(),
                  QStringList{QStringLiteral(
                      "The program's own database cannot be an export file. Please choose another file.")});
    }
    // Also under another spelling of the same path.
    const QString other = QDir(home()).filePath(QStringLiteral("./help/../mailapp.mdb"));
    EXPECT_EQ(run_export(ExportFileType::Database, job(other, false)), ExportEnd::Refused);
    // The database is byte for byte unchanged after all three refusals.
    EXPECT_EQ(readBytes(core::database_path()), before);
}

TEST_F(TextExportTest, AColumnTheTableLacksFailsBeforeAnyFileIsTouched)
{
    ExportJob j = job(file(QStringLiteral("out.txt")), false);
    j.fields = {QStringLiteral("Name"), QStringLiteral("Gone")};
    // The unknown column "Gone" makes run_export throw before the target is created.
    EXPECT_THROW(run_export(ExportFileType::Text, j), platform::LqError);
    EXPECT_FALSE(QFileInfo::exists(j.target));
}

// A writer that reports itself unavailable, as a missing spreadsheet application did.
class MissingWriter : public ExportWriter {
public:
    explicit MissingWriter(QString question) : m_question(std::move(question)) {}
    // run_export checks available() first and shows unavailableQuestion() instead of writing.
    bool available() const override { return false; }
    QString unavailableQuestion() const override { return m_question; }
    // Reaching write() fails the test, because an unavailable writer must only lead to the
    // question.
    ExportEnd write(ExportRows &, const ExportJob &) override
    {
        ADD_FAILURE() << "an unavailable writer must not write";
        return ExportEnd::Refused;
    }

private:
    QString m_question;
};

TEST(UnavailableQuestion, NamesTheApplicationAndOffersCsv)
{
    // The default factory's writers carry these questions. Each one names the missing part and
    // offers CSV instead.
    EXPECT_EQ(make_export_writer(ExportFileType::Workbook)->unavailableQuestion(),
              QStringLiteral("This export to Excel format was unsuccessful, as the workbook writer is not available on "
                             "your machine. Would you like to export to *.csv format?"));
    EXPECT_EQ(make_export_writer(ExportFileType::Database)->unavailableQuestion(),
              QStringLiteral("This export to a database file was unsuccessful, as the SQLite database driver is not "
                             "installed on your machine. Would you like to export to *.csv format?"));
}

TEST_F(TextExportTest, UnavailableWriterOffersCsvYesWritesRenamedFileNoWritesNothing)
{
    // Only Workbook gets the missing writer. Every other type returns nullptr, and the CSV written
    // below shows the fallback still gets a working writer.
    set_export_writer_factory([](ExportFileType type) -> std::unique_ptr<ExportWriter> {
        if (type == ExportFileType::Workbook)
            return std::make_unique<MissingWriter>(QStringLiteral("no workbook writer?"));
        return nullptr;
    });
    const QString target = file(QStringLiteral("book.xls"));
    prompts.answer(core::MsgAnswer::Yes);
    // Yes gives Completed. The rows go to csv_fallback_name's "book.csv", separated by commas
    // whatever the delimiter, and "book.xls" is never created.
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, false)), ExportEnd::Completed);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("no workbook writer?")});
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(readBytes(file(QStringLiteral("book.csv"))), QByteArray("a:b,\"x,y\",Oslo\r\nAnn,,\"two\r\nlines\"\r\n"));

    prompts.clear();
    QFile::remove(file(QStringLiteral("book.csv")));
    prompts.answer(core::MsgAnswer::No);
    // No gives Declined, not Refused, and no file of either name is written.
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, false)), ExportEnd::Declined);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("book.csv"))));
    EXPECT_FALSE(QFileInfo::exists(target));
    // The default factory is restored, so later tests use the real writers.
    set_export_writer_factory({});
}

// Values from outside read back by a standard CSV reader (Python's csv module).
TEST_F(TextExportTest, AStandardCsvReaderGetsEveryRecordWhole)
{
    makeContactTable(QStringLiteral("Visitors"), {QStringLiteral("Name"), QStringLiteral("Note")},
                     {{QStringLiteral("\"Ann\" Lee"), QStringLiteral("first")},
                      {QStringLiteral("Bob"), QStringLiteral("\"")},
                      {QStringLiteral("Cy"), QStringLiteral("third")}});
    ExportJob j;
    j.table = QStringLiteral("Visitors");
    j.fields = {QStringLiteral("Name"), QStringLiteral("Note")};
    j.target = file(QStringLiteral("visitors.csv"));
    EXPECT_EQ(run_export(ExportFileType::Csv, j), ExportEnd::Completed);
    // The script prints, as JSON, the records the standard csv module reads from the file given as
    // its argument. newline='' lets csv itself handle line breaks inside quoted fields.
    const QJsonDocument read = runPython(
        QStringLiteral("import csv, json, sys\n"
                       "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))\n"),
        {j.target});
    // Each record comes back whole, with doubled quotes undone. The lone quote of the second row
    // is read back as one field.
    EXPECT_EQ(read.array(),
              (QJsonArray{QJsonArray{"\"Ann\" Lee", "first"}, QJsonArray{"Bob", "\""}, QJsonArray{"Cy", "third"}}));
}

// The file as the Qt driver's rows made it: every value through delimited_field, each
// line in UTF-8 and ending in CR LF.
QByteArray linesThroughTheDriver(const QString &table, const QStringList &fields, QChar separator)
{
    QStringList quoted;
    for (const QString &f : fields)
        quoted.append(sql::quoteIdent(f));
    QSqlQuery q(core::db_conn());
    // The query reads forward only and takes the driver's values one row at a time.
    q.setForwardOnly(true);
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT %1 FROM %2").arg(quoted.join(QLatin1Char(',')), sql::quoteIdent(table))));
    QByteArray out;
    while (q.next()) {
        QString line;
        for (int i = 0; i < fields.size(); ++i) {
            if (i > 0)
                line += separator;
            // The same delimited_field serves as the reference. This checks that run_export adds
            // or loses nothing between the driver's values and the file, not the quoting rules
            // themselves.
            line += delimited_field(q.value(i), separator);
        }
        // Each line is encoded to UTF-8 on its own, CR LF included.
        out += (line + QStringLiteral("\r\n")).toUtf8();
    }
    return out;
}

TEST_F(TextExportTest, TheFileHasTheBytesOfTheDriversValuesWhateverTheyHold)
{
    // Text as the program stores it, text another program wrote (bytes that are not
    // UTF-8 among them), numbers and blobs in a column without a type.
    makeContactTable(QStringLiteral("Tricky"), {QStringLiteral("Value"), QStringLiteral("Long")});
    // Raw gets no declared type, so SQLite keeps integers, reals, blobs and text as they are
    // inserted, without converting them.
    sql(QStringLiteral("ALTER TABLE Tricky ADD COLUMN Raw"));
    // One transaction holds all 848 inserts: 27 texts, one NULL, 9 byte strings, 11 raw values and
    // 800 long rows.
    sql::Transaction tx(db());
    const QStringList texts = {
        QStringLiteral("plain"),
        QString(""),
        QStringLiteral("  spaced  "),
        QStringLiteral("a,b"),
        QStringLiteral("a:b"),
        QStringLiteral("a;b"),
        QStringLiteral("a\tb"),
        QStringLiteral("a'b"),
        QStringLiteral("line\r\nbreak"),
        QStringLiteral("\n"),
        QStringLiteral("\r"),
        QStringLiteral("=SUM(A1)"),
        QStringLiteral("+47 555"),
        QStringLiteral("-2"),
        QStringLiteral("@x"),
        QStringLiteral("\tcmd"),
        QStringLiteral("\"Ann\" Lee"),
        QStringLiteral("\""),
        QStringLiteral("\"a,b\"c"),
        QStringLiteral("mid \"q\""),
        QStringLiteral("'kept"),
        QStringLiteral("Zoë Ærøskøbing"),
        QStringLiteral("日本語"),
        QStringLiteral("smile 😀"),
        QStringLiteral("§ and ¶"),
        QStringLiteral("a\u2028b\u00a0c"),
        QStringLiteral("=\"x\",1"),
    };
    for (const QString &t : texts)
        sql(QStringLiteral("INSERT INTO Tricky (lqx_status, Value) VALUES ('new', ?)"), {t});
    sql(QStringLiteral("INSERT INTO Tricky (lqx_status, Value) VALUES ('new', NULL)"));
    // Each entry is hex written into X'...' and cast to TEXT, so SQLite stores the bytes as text
    // without checking their encoding.
    const QStringList bytes = {
        QStringLiteral("66FF6F"),   // a byte that is no UTF-8
        QStringLiteral("61E282"),   // a character cut short
        QStringLiteral("C080"),     // an overlong form
        QStringLiteral("EDA080"),   // a surrogate
        QStringLiteral("EFBFBE"),   // U+FFFE
        QStringLiteral("80"),       // a lone continuation byte
        QStringLiteral("F4908080"), // past U+10FFFF
        QStringLiteral("610062"),   // a NUL inside
        QStringLiteral("2B80"),     // a formula start, then no UTF-8
    };
    for (const QString &b : bytes)
        sql(QStringLiteral("INSERT INTO Tricky (lqx_status, Value) VALUES ('new', CAST(X'%1' AS TEXT))").arg(b));
    // Each literal is put into the SQL unquoted. These include the largest 64-bit integer, reals,
    // two blobs, a quoted string and NULL.
    for (const QString &raw :
         {QStringLiteral("42"), QStringLiteral("-7"), QStringLiteral("9223372036854775807"), QStringLiteral("1.5"),
          QStringLiteral("-0.25"), QStringLiteral("1e20"), QStringLiteral("100000.0"), QStringLiteral("X'00FF41'"),
          QStringLiteral("X'3D616263'"), QStringLiteral("'text'"), QStringLiteral("NULL")})
        sql(QStringLiteral("INSERT INTO Tricky (lqx_status, Raw) VALUES ('new', %1)").arg(raw));
    // Enough long lines that the file is written in more than one piece.
    for (int i = 0; i < 800; ++i)
        sql(QStringLiteral("INSERT INTO Tricky (lqx_status, Long) VALUES ('new', ?)"),
            {QStringLiteral("row %1 ").arg(i) + QString(2000, QLatin1Char(i % 2 ? 'x' : ',')) + QStringLiteral("é")});
    // Each long row has "row i ", 2000 commas (even i) or 2000 x's (odd i), and "é". The comma
    // rows must be quoted under ','.
    tx.commit();

    // message_id is exported between the chosen columns, so its integer values are compared too.
    const QStringList fields = {QStringLiteral("Value"), QStringLiteral("message_id"), QStringLiteral("Raw"),
                                QStringLiteral("Long")};
    ExportJob j;
    j.table = QStringLiteral("Tricky");
    j.fields = fields;
    j.append = false;
    // The separators include a double quote, an apostrophe and the non-ASCII "§", so quoting is
    // checked against unusual separators too.
    for (const QChar separator :
         {QChar(u'\t'), QChar(u':'), QChar(u';'), QChar(u','), QChar(u'\''), QChar(u'"'), QChar(u'§')}) {
        j.delimiter = separator;
        // Each separator gets its own file, named by its code point: for ':' that is
        // "tricky58.txt".
        j.target = file(QStringLiteral("tricky%1.txt").arg(separator.unicode()));
        EXPECT_EQ(run_export(ExportFileType::Text, j), ExportEnd::Completed);
        const QByteArray expected = linesThroughTheDriver(QStringLiteral("Tricky"), fields, separator);
        // The 800 long rows of about 2008 characters each pass 1 MiB, which confirms the file
        // really was written in pieces.
        EXPECT_GT(expected.size(), 1 << 20);
        EXPECT_EQ(readBytes(j.target), expected) << "separator " << int(separator.unicode());
    }
    j.target = file(QStringLiteral("tricky.csv"));
    EXPECT_EQ(run_export(ExportFileType::Csv, j), ExportEnd::Completed);
    // The CSV run is compared with commas as the separator, whatever j.delimiter holds.
    EXPECT_EQ(readBytes(j.target), linesThroughTheDriver(QStringLiteral("Tricky"), fields, QLatin1Char(',')));
}

// The page of a long value's overflow chain that links to the next one, pointed past the
// end of the file: as a crash or a failing disk leaves a page. The table's own pages
// (which count(*) reads) stay sound, so the damage shows only when the value is read.
void breakOverflowChain(const QString &path, const QByteArray &filler)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray data = f.readAll();
    // Bytes 16 and 17 of the SQLite header hold the page size, big-endian.
    const int pageSize = (uchar(data.at(16)) << 8) | uchar(data.at(17));
    // Pages are walked whole from offset 0. A partial page at the end is not examined.
    for (qsizetype page = 0; page + pageSize <= data.size(); page += pageSize) {
        const QByteArray next = data.mid(page, 4);
        // An overflow page starts with the four-byte number of the next page, and its content
        // follows. A non-zero number means this is not the last page of the chain.
        if (data.mid(page + 4, filler.size()) == filler && next != QByteArray(4, '\0')) {
            data.replace(page, 4, QByteArray::fromHex("7FFFFFF0"));
            // replace keeps the length at four bytes, so rewriting the whole file from the start
            // changes only that pointer.
            f.seek(0);
            f.write(data);
            return;
        }
    }
    FAIL() << "no overflow page found";
}

TEST_F(TextExportTest, ADamagedPageFailsTheExportAndLeavesTheFileAsItWas)
{
    // The filler is the first 64 bytes of the 20000 'Q' Note, which needs several overflow pages,
    // so the chain has links to break.
    const QByteArray filler(64, 'Q');
    // Fifty sound rows are placed before and after the long one, so the export has already written
    // lines when it reaches the damage.
    makeContactTable(QStringLiteral("Long"), {QStringLiteral("Name"), QStringLiteral("Note")});
    sql::Transaction tx(db());
    for (int i = 0; i < 50; ++i)
        sql(QStringLiteral("INSERT INTO Long (lqx_status, Name, Note) VALUES ('new', ?, ?)"),
            {QStringLiteral("before %1").arg(i), QStringLiteral("short")});
    sql(QStringLiteral("INSERT INTO Long (lqx_status, Name, Note) VALUES ('new', 'long', ?)"),
        {QString::fromLatin1(QByteArray(20000, 'Q'))});
    for (int i = 0; i < 50; ++i)
        sql(QStringLiteral("INSERT INTO Long (lqx_status, Name, Note) VALUES ('new', ?, ?)"),
            {QStringLiteral("after %1").arg(i), QStringLiteral("short")});
    tx.commit();
    // The database is closed before the file is edited, so no open connection holds pages from
    // before the change.
    core::close_database();
    breakOverflowChain(core::database_path(), filler);

    for (const ExportFileType type : {ExportFileType::Text, ExportFileType::Csv}) {
        const QString target = file(QStringLiteral("long.txt"));
        writeBytes(target, "old text");
        ExportJob j;
        j.table = QStringLiteral("Long");
        j.fields = {QStringLiteral("Name"), QStringLiteral("Note")};
        j.delimiter = QStringLiteral(":");
        j.target = target;
        // The append run comes first and asks nothing, so this one Yes answers the replace
        // question of the second run.
        prompts.answer(core::MsgAnswer::Yes);
        for (const bool append : {true, false}) {
            j.append = append;
            try {
                // The export must throw. An LqError whose description mentions "malformed" is the
                // expected outcome.
                run_export(type, j);
                ADD_FAILURE() << "the export of a damaged table completed";
            } catch (const platform::LqError &e) {
                EXPECT_TRUE(e.description().contains(QStringLiteral("malformed"))) << e.description().toStdString();
            }
            // In both modes the target keeps its old bytes. The rows written before the damage
            // never reach it.
            EXPECT_EQ(readBytes(target), QByteArray("old text"));
        }
    }
    // Nothing of the failed exports stays beside the file.
    for (const QString &name : QDir(home()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.contains(QLatin1String("lqexport"))) << name.toStdString();
}

TEST_F(TextExportTest, TheNextExportRemovesStaleTemporaryFilesButNotOnesInUse)
{
    // Left by a killed export, and one another running export holds.
    const QString stale = file(QStringLiteral(".out.txt.lqexport.Ab12Cd"));
    const QString inUse = file(QStringLiteral(".big.csv.lqexport.Zz99Yy"));
    const QString notOurs = file(QStringLiteral("out.txt.Ab12Cd"));
    for (const QString &path : {stale, inUse, notOurs})
        writeBytes(path, QByteArray(4096, 'x'));
    // An exclusive, non-blocking flock on its own descriptor stands for another export holding
    // this file.
    const int holder = ::open(QFile::encodeName(inUse).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    // Exporting to another target in the same directory is what runs the cleanup of stale
    // temporary files.
    EXPECT_EQ(run_export(ExportFileType::Text, job(file(QStringLiteral("other.txt")), false)), ExportEnd::Completed);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(inUse));
    EXPECT_TRUE(QFile::exists(notOurs));
    ::close(holder);
    // Nothing of the finished export stays beside its file.
    const QStringList left = QDir(home()).entryList(QDir::Files | QDir::Hidden);
    // The finished export's own ".other.txt..." temporary file is gone, and its target exists.
    for (const QString &name : left)
        EXPECT_FALSE(name.startsWith(QLatin1String(".other.txt"))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("other.txt"))));
}

} // namespace
