#include "core/database.h"
#include "dbmanager/exportjob.h"
#include "dbmanager/exporttext.h"
#include "exporttesthelpers.h"
#include "platform/lqerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace dbmanager;

namespace {

TEST(DelimitedField, SeparatorAndLineBreaksBecomeBlanksNullIsEmpty)
{
    struct Case {
        QVariant value;
        QChar separator;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("a:b"), QLatin1Char(':'), QStringLiteral("a b")},
        {QStringLiteral("a,b:c"), QLatin1Char(':'), QStringLiteral("a,b c")},
        {QStringLiteral("a\tb\t"), QLatin1Char('\t'), QStringLiteral("a b ")},
        {QStringLiteral("one\r\ntwo\nthree\r"), QLatin1Char(','), QStringLiteral("one  two three ")},
        {QVariant(), QLatin1Char(','), QString()},
        {QVariant(QMetaType::fromType<QString>()), QLatin1Char(','), QString()},
        {42, QLatin1Char(';'), QStringLiteral("42")},
        {QStringLiteral("  kept as is "), QLatin1Char(';'), QStringLiteral("  kept as is ")},
        // A leading quote in comma-separated text: the value quoted whole, inner quotes doubled.
        {QStringLiteral("\"Ann\" Lee"), QLatin1Char(','), QStringLiteral("\"\"\"Ann\"\" Lee\"")},
        {QStringLiteral("\""), QLatin1Char(','), QStringLiteral("\"\"\"\"")},
        {QStringLiteral("\"a,b"), QLatin1Char(','), QStringLiteral("\"\"\"a b\"")},
        {QStringLiteral("Ann \"Lee\""), QLatin1Char(','), QStringLiteral("Ann \"Lee\"")},
        {QStringLiteral("\"Ann\""), QLatin1Char(':'), QStringLiteral("\"Ann\"")},
        // What a spreadsheet would run as a formula starts with an apostrophe.
        {QStringLiteral("=HYPERLINK(\"x\")"), QLatin1Char(','), QStringLiteral("'=HYPERLINK(\"x\")")},
        {QStringLiteral("+1"), QLatin1Char(','), QStringLiteral("'+1")},
        {QStringLiteral("-2"), QLatin1Char(':'), QStringLiteral("'-2")},
        {QStringLiteral("@SUM(A1)"), QLatin1Char(','), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\tcmd"), QLatin1Char('\t'), QStringLiteral("' cmd")},
        {QStringLiteral("a=b"), QLatin1Char(','), QStringLiteral("a=b")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(delimited_field(c.value, c.separator), c.expected) << c.expected.toStdString();
}

TEST(CsvFallbackName, OnlyTheFinalNameChanges)
{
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
    j.fields = {QStringLiteral("City"), QStringLiteral("name"), QStringLiteral("Note")};
    QStringList texts;
    QList<qint64> last;
    j.status = [&](const QString &t) { texts.append(t); };
    j.progress = [&](qint64 done, qint64 total) { last = {done, total}; };
    EXPECT_EQ(run_export(ExportFileType::Text, j), ExportEnd::Completed);
    EXPECT_EQ(readBytes(j.target), QByteArray("Oslo:a b:x,y\r\ntwo  lines:Ann:\r\n"));
    EXPECT_EQ(texts, QStringList{QStringLiteral("Exporting to delimited text file. Please wait...")});
    EXPECT_EQ(last, (QList<qint64>{2, 2}));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(TextExportTest, CsvSeparatesWithCommasWhateverTheDelimiter)
{
    ExportJob j = job(file(QStringLiteral("out.csv")), false, QStringLiteral(";"));
    EXPECT_EQ(run_export(ExportFileType::Csv, j), ExportEnd::Completed);
    EXPECT_EQ(readBytes(j.target), QByteArray("a:b,x y,Oslo\r\nAnn,,two  lines\r\n"));
}

TEST_F(TextExportTest, EmptyTableCreateNewGivesAnEmptyFile)
{
    ExportJob j = job(file(QStringLiteral("empty.txt")), false);
    j.table = QStringLiteral("Empty");
    j.fields = {QStringLiteral("Name")};
    EXPECT_EQ(run_export(ExportFileType::Text, j), ExportEnd::Completed);
    EXPECT_TRUE(QFileInfo::exists(j.target));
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
    EXPECT_EQ(prompts.shown().back().buttons, core::MsgButtons::YesNo);
    EXPECT_EQ(readBytes(target), QByteArray("old text"));

    prompts.answer(core::MsgAnswer::Yes);
    EXPECT_EQ(run_export(ExportFileType::Text, job(target, false)), ExportEnd::Completed);
    EXPECT_EQ(readBytes(target), QByteArray("a b:x,y:Oslo\r\nAnn::two  lines\r\n"));
}

TEST_F(TextExportTest, AppendPutsOldTextCrLfThenRows)
{
    struct Case {
        QByteArray before;
        QByteArray after;
    };
    const QByteArray rows("a b:x,y:Oslo\r\nAnn::two  lines\r\n");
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
    EXPECT_EQ(readBytes(target), QByteArray("a b:x,y:Oslo\r\nAnn::two  lines\r\n"));
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(TextExportTest, TheProgramsOwnDatabaseIsNeverATarget)
{
    const QByteArray before = readBytes(core::database_path());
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
    EXPECT_EQ(readBytes(core::database_path()), before);
}

TEST_F(TextExportTest, AColumnTheTableLacksFailsBeforeAnyFileIsTouched)
{
    ExportJob j = job(file(QStringLiteral("out.txt")), false);
    j.fields = {QStringLiteral("Name"), QStringLiteral("Gone")};
    EXPECT_THROW(run_export(ExportFileType::Text, j), platform::LqError);
    EXPECT_FALSE(QFileInfo::exists(j.target));
}

// A writer that reports itself unavailable, as a missing spreadsheet application did.
class MissingWriter : public ExportWriter {
public:
    explicit MissingWriter(QString question) : m_question(std::move(question)) {}
    bool available() const override { return false; }
    QString unavailableQuestion() const override { return m_question; }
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
    EXPECT_EQ(make_export_writer(ExportFileType::Workbook)->unavailableQuestion(),
              QStringLiteral("This export to Excel format was unsuccessful, as the workbook writer is not available on "
                             "your machine. Would you like to export to *.csv format?"));
    EXPECT_EQ(make_export_writer(ExportFileType::Database)->unavailableQuestion(),
              QStringLiteral("This export to a database file was unsuccessful, as the SQLite database driver is not "
                             "installed on your machine. Would you like to export to *.csv format?"));
}

TEST_F(TextExportTest, UnavailableWriterOffersCsvYesWritesRenamedFileNoWritesNothing)
{
    set_export_writer_factory([](ExportFileType type) -> std::unique_ptr<ExportWriter> {
        if (type == ExportFileType::Workbook)
            return std::make_unique<MissingWriter>(QStringLiteral("no workbook writer?"));
        return nullptr;
    });
    const QString target = file(QStringLiteral("book.xls"));
    prompts.answer(core::MsgAnswer::Yes);
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, false)), ExportEnd::Completed);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("no workbook writer?")});
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(readBytes(file(QStringLiteral("book.csv"))), QByteArray("a:b,x y,Oslo\r\nAnn,,two  lines\r\n"));

    prompts.clear();
    QFile::remove(file(QStringLiteral("book.csv")));
    prompts.answer(core::MsgAnswer::No);
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, false)), ExportEnd::Declined);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("book.csv"))));
    EXPECT_FALSE(QFileInfo::exists(target));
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
    const QJsonDocument read = runPython(
        QStringLiteral("import csv, json, sys\n"
                       "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))\n"),
        {j.target});
    EXPECT_EQ(read.array(),
              (QJsonArray{QJsonArray{"\"Ann\" Lee", "first"}, QJsonArray{"Bob", "\""}, QJsonArray{"Cy", "third"}}));
}

TEST_F(TextExportTest, TheNextExportRemovesStaleTemporaryFilesButNotOnesInUse)
{
    // Left by a killed export, and one another running export holds.
    const QString stale = file(QStringLiteral(".out.txt.lqexport.Ab12Cd"));
    const QString inUse = file(QStringLiteral(".big.csv.lqexport.Zz99Yy"));
    const QString notOurs = file(QStringLiteral("out.txt.Ab12Cd"));
    for (const QString &path : {stale, inUse, notOurs})
        writeBytes(path, QByteArray(4096, 'x'));
    const int holder = ::open(QFile::encodeName(inUse).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(run_export(ExportFileType::Text, job(file(QStringLiteral("other.txt")), false)), ExportEnd::Completed);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(inUse));
    EXPECT_TRUE(QFile::exists(notOurs));
    ::close(holder);
    // Nothing of the finished export stays beside its file.
    const QStringList left = QDir(home()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : left)
        EXPECT_FALSE(name.startsWith(QLatin1String(".other.txt"))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("other.txt"))));
}

} // namespace
