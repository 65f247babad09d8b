/*
 * Tests the Excel workbook export end to end: each test builds a Leads contact table, runs
 * run_export with an ExportJob, and reads the file back through openpyxl with readWorkbook or
 * runPython. The job's field order differs from the table's, so the header and cell order show
 * that the field list drives the columns. Append mode is run against a missing file, a workbook
 * whose old parts must stay byte for byte, an empty file, and files that are no workbook, which
 * are refused and left as found.
 */
#include "dbmanager/exportjob.h"
#include "dbmanager/exportxlsx.h"
#include "exporttesthelpers.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace dbmanager;

namespace {

// Builds the [data type, value] pair readWorkbook gives for one cell: "s" for text, "n" for
// numbers and empty cells, "f" for formulas.
QJsonArray cell(const QString &type, const QJsonValue &value)
{
    return QJsonArray{type, value};
}

class XlsxExportTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        // The formula-like "=1+2" and the zero-padded "0042" test that values go in as text, and
        // Ann's null Note tests an empty cell.
        makeContactTable(QStringLiteral("Leads"),
                         {QStringLiteral("Name"), QStringLiteral("Amount"), QStringLiteral("Note")},
                         {{QStringLiteral("=1+2"), QStringLiteral("0042"), QStringLiteral("plain")},
                          {QStringLiteral("Ann"), QStringLiteral("7"), QVariant()}});
    }
    ExportJob job(const QString &target, bool append) const
    {
        ExportJob j;
        j.table = QStringLiteral("Leads");
        // Note, Name, Amount is not the table's column order, so exportedRows can show that the
        // columns follow this list.
        j.fields = {QStringLiteral("Note"), QStringLiteral("Name"), QStringLiteral("Amount")};
        j.target = target;
        j.append = append;
        return j;
    }
    // The rows the export writes, as openpyxl reads them back.
    static QJsonArray exportedRows()
    {
        // Header row, then data rows in insertion order. "=1+2" stays type "s" rather than "f" and
        // "0042" keeps its zeros, while the null Note reads back as an empty cell of type "n".
        return QJsonArray{
            QJsonArray{cell("s", "Note"), cell("s", "Name"), cell("s", "Amount")},
            QJsonArray{cell("s", "plain"), cell("s", "=1+2"), cell("s", "0042")},
            QJsonArray{cell("n", QJsonValue()), cell("s", "Ann"), cell("s", "7")},
        };
    }
};

TEST_F(XlsxExportTest, NewWorkbookHoldsHeaderThenRowsAllAsText)
{
    const QString target = homeFile(QStringLiteral("out.xlsx"));
    // The file already holds other bytes; without append it is overwritten, and the empty prompt
    // list shows no question was asked.
    writeBytes(target, "replaced without a question");
    QStringList texts;
    ExportJob j = job(target, false);
    j.status = [&](const QString &t) { texts.append(t); };
    EXPECT_EQ(run_export(ExportFileType::Workbook, j), ExportEnd::Completed);
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(texts, QStringList{QStringLiteral("Exporting to Excel file. Please wait...")});

    const QJsonObject book = readWorkbook(target).object();
    EXPECT_EQ(book.value("sheets").toArray(), QJsonArray{"Sheet1"});
    EXPECT_EQ(book.value("cells").toObject().value("Sheet1").toArray(), exportedRows());
}

TEST_F(XlsxExportTest, AppendAddsASheetAndLeavesTheOthersAsTheyWere)
{
    const QString target = homeFile(QStringLiteral("book.xlsx"));
    const QString before = homeFile(QStringLiteral("before.xlsx"));
    // Builds a two-sheet workbook and keeps an untouched copy in before.xlsx for the byte
    // comparison below; the script prints an empty JSON object for runPython to parse.
    runPython(QStringLiteral(R"(
import sys, shutil, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws["A1"] = 42
ws["A2"] = "=A1*2"
ws["B1"] = "text"
wb.create_sheet("Sheet2")["C3"] = 1.5
wb.save(sys.argv[1])
shutil.copy(sys.argv[1], sys.argv[2])
print("{}")
)"),
              {target, before});
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, true)), ExportEnd::Completed);

    const QJsonObject book = readWorkbook(target).object();
    // The new sheet is named Sheet3, not Sheet1, though no sheet has that name, and Data and
    // Sheet2 keep their order.
    EXPECT_EQ(book.value("sheets").toArray(), (QJsonArray{"Data", "Sheet2", "Sheet3"}));
    const QJsonObject cells = book.value("cells").toObject();
    // B2 has no value yet is listed because iter_rows spans the used range; A2 stays a formula.
    EXPECT_EQ(cells.value("Data").toArray(), (QJsonArray{QJsonArray{cell("n", 42), cell("s", "text")},
                                                         QJsonArray{cell("f", "=A1*2"), cell("n", QJsonValue())}}));
    EXPECT_EQ(cells.value("Sheet3").toArray(), exportedRows());

    // Every part of the old package but the three lists of parts is unchanged, byte for byte.
    const QJsonObject diff = runPython(QStringLiteral(R"(
import json, sys, zipfile
old, new = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
changed = sorted(n for n in old.namelist() if n not in new.namelist() or old.read(n) != new.read(n))
added = sorted(set(new.namelist()) - set(old.namelist()))
print(json.dumps({"changed": changed, "added": added}))
)"),
                                       {before, target})
                                 .object();
    // Only the content-type list, the workbook's relationships and the workbook's sheet list
    // change; the new sheet is the one added part.
    EXPECT_EQ(diff.value("changed").toArray(),
              (QJsonArray{"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "xl/workbook.xml"}));
    EXPECT_EQ(diff.value("added").toArray(), QJsonArray{"xl/worksheets/sheet3.xml"});
}

TEST_F(XlsxExportTest, AppendTwiceGivesTwoNewSheets)
{
    const QString target = homeFile(QStringLiteral("twice.xlsx"));
    // The target does not exist yet, so the first append creates Sheet1 and the second adds
    // Sheet2.
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, true)), ExportEnd::Completed);
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, true)), ExportEnd::Completed);
    EXPECT_EQ(xlsx_sheet_names(target), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("Sheet2")}));
    const QJsonObject cells = readWorkbook(target).object().value("cells").toObject();
    EXPECT_EQ(cells.value("Sheet2").toArray(), exportedRows());
}

TEST_F(XlsxExportTest, AppendToAFileThatIsNoWorkbookIsRefusedAndLeavesIt)
{
    const QByteArray cases[] = {QByteArray("name,city\r\n"), QByteArray("PK\x03\x04 not really a zip"),
                                QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 old binary workbook")};
    for (const QByteArray &content : cases) {
        // Cleared on each pass so the message count covers this case only; writeBytes truncates
        // the same path each time.
        prompts.clear();
        const QString target = homeFile(QStringLiteral("old.xls"));
        writeBytes(target, content);
        EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, true)), ExportEnd::Refused);
        EXPECT_EQ(readBytes(target), content);
        ASSERT_EQ(prompts.messages().size(), 1);
        EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("is not an Excel workbook (.xlsx)")));
        EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("left unchanged")));
    }
}

TEST_F(XlsxExportTest, AppendToAnEmptyFileWritesANewWorkbook)
{
    const QString target = homeFile(QStringLiteral("empty.xlsx"));
    writeBytes(target, QByteArray());
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, true)), ExportEnd::Completed);
    EXPECT_EQ(readWorkbook(target).object().value("cells").toObject().value("Sheet1").toArray(), exportedRows());
}

TEST_F(XlsxExportTest, AValueWithANulIsWrittenWholeWithABlankForIt)
{
    // Puts a NUL inside Ann's Note; the export keeps the text on both sides and writes a blank in
    // its place.
    sql(QStringLiteral("UPDATE Leads SET Note = ? WHERE Name = 'Ann'"), {QStringLiteral("before\u0000after")});
    const QString target = homeFile(QStringLiteral("nul.xlsx"));
    EXPECT_EQ(run_export(ExportFileType::Workbook, job(target, false)), ExportEnd::Completed);
    const QJsonArray rows = readWorkbook(target).object().value("cells").toObject().value("Sheet1").toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(2).toArray().at(0), cell("s", "before after"));
}

} // namespace
