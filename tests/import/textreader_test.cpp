/*
 * Checks the delimited-text reader: read_delimited splits a string into TextRow values, each
 * holding its fields and the line it starts on, while read_delimited_file and utf16_encoding first
 * turn a file's bytes into text. A table of cases covers line endings, quoting, delimiters, blanks
 * and the dropped text mark before a formula start. Further tests cover the ToolOutput source, row
 * line numbers, round trips through dbmanager::delimited_field, per-line encoding choice, UTF-16
 * detection and files written by python3's csv module. fieldsOf and show reduce rows to bare
 * fields and render them for failure messages.
 */
#include "dbmanager/exporttext.h"
#include "import/textreader.h"
#include "platform/textfile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace import;

namespace {

// Drops each row's line number, keeping row order, so results compare directly against plain
// nested string lists.
QList<QStringList> fieldsOf(const QList<TextRow> &rows)
{
    QList<QStringList> out;
    for (const TextRow &r : rows)
        out.append(r.fields);
    return out;
}

// Renders rows as [a|b] [c] in failure output; an empty field shows as nothing between bars, so
// [a||b] means three fields.
QString show(const QList<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &r : rows)
        lines.append(QLatin1Char('[') + r.join(QLatin1String("|")) + QLatin1Char(']'));
    return lines.join(QLatin1Char(' '));
}

TEST(TextReader, Cases)
{
    // One reader case: the input text, the delimiter passed to read_delimited, the expected fields
    // per row, and a name that identifies the case when it fails.
    struct Case {
        const char *name;
        QString text;
        QChar delimiter;
        QList<QStringList> expected;
    };
    const QChar comma(QLatin1Char(','));
    // As these cases assert, LF, CRLF and a lone CR each end a line, and a trailing break adds no
    // row. A quote opens quoting only at a field's start, and a quote after a closed quoted part
    // keeps the whole value literal. A break inside quotes becomes one blank. Lines with no
    // content are skipped, but empty fields are kept. A newline delimiter makes each line one
    // field. A leading apostrophe is dropped only as the value's first character directly before
    // =, +, -, @ or a tab, also inside quotes.
    const Case cases[] = {
        {"lf only, three lines", QStringLiteral("a,b\nc,d\ne,f"), comma, {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        {"ending crlf, one field", QStringLiteral("a\r\nb\r\nc\r\n"), comma, {{"a"}, {"b"}, {"c"}}},
        {"cr only", QStringLiteral("a\rb"), comma, {{"a"}, {"b"}}},
        {"quoted comma and doubled quotes",
         QStringLiteral("\"Smith, John\",\"He said \"\"hi\"\"\",x\r\n"),
         comma,
         {{"Smith, John", "He said \"hi\"", "x"}}},
        {"lone quote, empty quoted, unclosed", QStringLiteral("\",\"\",\"abc"), comma, {{"\"", "", "\"abc"}}},
        {"line break inside quotes is a blank",
         QStringLiteral("\"one\r\ntwo\",x\n\"a\nb\",y"),
         comma,
         {{"one two", "x"}, {"a b", "y"}}},
        {"quote inside an unquoted value stays", QStringLiteral("say \"x\" now,b"), comma, {{"say \"x\" now", "b"}}},
        {"stray quote: opening quote is plain", QStringLiteral("\"hi\" there,b"), comma, {{"\"hi\" there", "b"}}},
        {"empty lines skipped, empty fields kept",
         QStringLiteral("a,,b\r\n\r\n\n,\r\n"),
         comma,
         {{"a", "", "b"}, {"", ""}}},
        {"colon", QStringLiteral("a b:c\r\n"), QLatin1Char(':'), {{"a b", "c"}}},
        {"tab", QStringLiteral("a\tb,c\r\n"), QLatin1Char('\t'), {{"a", "b,c"}}},
        {"newline: each line one field",
         QStringLiteral("a,b\r\nc:d\n\"q\"\n"),
         QLatin1Char('\n'),
         {{"a,b"}, {"c:d"}, {"q"}}},
        {"bom dropped", QStringLiteral("\uFEFFa,b"), comma, {{"a", "b"}}},
        {"blanks kept by the reader", QStringLiteral(" a , b "), comma, {{" a ", " b "}}},
        {"text mark before a formula start dropped",
         QStringLiteral("'=1+1,'+44 20,'-5,'@acme,'\tx\r\n"),
         comma,
         {{"=1+1", "+44 20", "-5", "@acme", "\tx"}}},
        {"other apostrophes kept",
         QStringLiteral("'quoted,',''=x,O'Brien, '=y,\"'=z\"\r\n"),
         comma,
         {{"'quoted", "'", "''=x", "O'Brien", " '=y", "=z"}}},
    };
    // EXPECT_EQ does not stop the loop, so every case runs; the name and the rendered result show
    // which case failed and how.
    for (const Case &c : cases) {
        const QList<QStringList> got = fieldsOf(read_delimited(c.text, c.delimiter));
        EXPECT_EQ(got, c.expected) << c.name << ": " << show(got).toStdString();
    }
}

// A tool's output: every line is a row, values as given; a text file: empty lines are skipped.
TEST(TextReader, EveryLineOfToolOutputIsARow)
{
    EXPECT_EQ(fieldsOf(read_delimited(QStringLiteral("'=x,'-1\n"), QLatin1Char(','), TextSource::ToolOutput)),
              (QList<QStringList>{{"'=x", "'-1"}}));
    // The same text read both ways: as ToolOutput the two empty lines become rows with one empty
    // field each, giving five rows; read as a file they are skipped, giving three.
    const QString text = QStringLiteral("\"a\"\n\n\"b, c\"\r\n\r\n\"d\"");
    EXPECT_EQ(fieldsOf(read_delimited(text, QLatin1Char(','), TextSource::ToolOutput)),
              (QList<QStringList>{{"a"}, {""}, {"b, c"}, {""}, {"d"}}));
    EXPECT_EQ(fieldsOf(read_delimited(text, QLatin1Char(','))), (QList<QStringList>{{"a"}, {"b, c"}, {"d"}}));
}

TEST(TextReader, RowsKnowTheirLine)
{
    const QList<TextRow> rows = read_delimited(QStringLiteral("a\r\n\r\n\"b\r\nc\",d\r\ne"), QLatin1Char(','));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].line, 1);
    EXPECT_EQ(rows[1].line, 3);
    EXPECT_EQ(rows[2].line, 5);
}

TEST(TextReader, ReadsOurExportBack)
{
    // The values put the delimiter inside a value, quotes at a value's start and end, a null
    // QVariant, a CRLF inside a value and an apostrophe.
    const QList<QVariantList> values = {
        {QStringLiteral("Ann"), QStringLiteral("a:b"), QStringLiteral("He said \"hi\"")},
        {QStringLiteral("\"quoted\" start"), QVariant(), QStringLiteral("two\r\nlines")},
        {QStringLiteral("x,y"), QStringLiteral("end\""), QStringLiteral("O'Brien")},
    };
    // For each separator the text is built as the exporter writes it: each value passed through
    // delimited_field, values joined by that separator, CRLF after each row. The null QVariant is
    // expected back as an empty field.
    for (const QChar sep : {QLatin1Char(','), QLatin1Char(':'), QLatin1Char(';'), QLatin1Char('\t')}) {
        QString text;
        for (const QVariantList &row : values) {
            QStringList fields;
            for (const QVariant &v : row)
                fields.append(dbmanager::delimited_field(v, sep));
            text += fields.join(sep) + QLatin1String("\r\n");
        }
        // Every value comes back as it was; a line break, as in any file, as one blank.
        const QList<QStringList> expected = {
            {"Ann", "a:b", "He said \"hi\""},
            {"\"quoted\" start", "", "two lines"},
            {"x,y", "end\"", "O'Brien"},
        };
        EXPECT_EQ(fieldsOf(read_delimited(text, sep)), expected) << QString(sep).toStdString();
    }
    // The delimiter inside a value.
    EXPECT_EQ(
        fieldsOf(read_delimited(dbmanager::delimited_field(QStringLiteral("a:b"), QLatin1Char(':')), QLatin1Char(':'))),
        (QList<QStringList>{{"a:b"}}));
}

TEST(TextReader, FileBytes)
{
    // The temporary directory and the file in it are removed when dir goes out of scope at the
    // test's end.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("latin.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each line decides its encoding: the second is valid UTF-8, a byte-order mark (of a
    // file joined on), which is dropped.
    f.write("M\xFC"
            "ller,x\r\n\xEF\xBB\xBF");
    f.close();
    // The first line is not valid UTF-8, so it is decoded byte by byte and gives the expected ü.
    // The mark left alone at the end forms no row.
    EXPECT_EQ(fieldsOf(read_delimited_file(path, QLatin1Char(','))),
              (QList<QStringList>{{QStringLiteral("M\u00FCller"), "x"}}));

    // Truncate makes the second content replace the first instead of following it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A leading UTF-8 mark followed by a valid UTF-8 field: the mark is dropped and the two-byte
    // sequence reads as one character.
    f.write("\xEF\xBB\xBF"
            "a,\xC3\xBC\r\n");
    f.close();
    EXPECT_EQ(fieldsOf(read_delimited_file(path, QLatin1Char(','))),
              (QList<QStringList>{{"a", QStringLiteral("\u00FC")}}));
}

// Builds UTF-16 bytes by hand: a byte-order mark, then each QChar's 16-bit code unit as two bytes
// in the chosen order. Callers use sliced(2) to get the same bytes without the mark.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        // lo and hi split the code unit; for 'A' (0x0041), lo is 0x41 and hi is 0x00, so
        // little-endian writes 41 00 and big-endian writes 00 41.
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

// How the bytes of a file are turned into text: byte-order marks, and UTF-8 decided line by line.
TEST(TextReader, FileEncodings)
{
    // The text mixes Latin-1 letters with characters outside Latin-1, so only a decoding in the
    // right byte order, or as UTF-8, yields peopleRows.
    const QString people = QStringLiteral("Jos\u00E9;M\u00FCller\r\n\u0141\u00F3d\u017A;\u20AC 5\r\n");
    const QList<QStringList> peopleRows = {{QStringLiteral("Jos\u00E9"), QStringLiteral("M\u00FCller")},
                                           {QStringLiteral("\u0141\u00F3d\u017A"), QStringLiteral("\u20AC 5")}};
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<QStringList> expected;
    };
    // In the mixed cases each physical line is decoded on its own: valid UTF-8 lines as UTF-8 and
    // the rest as windows-1252, as the expected characters show. The quoted-field case shows this
    // also holds within one field spanning three lines, whose breaks become blanks.
    const Case cases[] = {
        {"utf-16 le with byte-order mark", utf16(people, true), peopleRows},
        {"utf-16 be with byte-order mark", utf16(people, false), peopleRows},
        {"utf-8 with byte-order mark", "\xEF\xBB\xBF" + people.toUtf8(), peopleRows},
        {"utf-8 with one windows-1252 line",
         "Jos\xC3\xA9;M\xC3\xBCller\r\n"
         "Ren\xE9;\x80 7\r\n"
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA;\xE2\x82\xAC 5\r\n",
         {{QStringLiteral("Jos\u00E9"), QStringLiteral("M\u00FCller")},
          {QStringLiteral("Ren\u00E9"), QStringLiteral("\u20AC 7")},
          {QStringLiteral("\u0141\u00F3d\u017A"), QStringLiteral("\u20AC 5")}}},
        {"utf-8 with byte-order mark and one windows-1252 line",
         "\xEF\xBB\xBFJos\xE9;M\xFCller\r\n\xC5\x81\xC3\xB3"
         "d\xC5\xBA;\xE2\x82\xAC 5\r\n",
         peopleRows},
        // Each physical line decides, also inside a quoted field: the field stays whole.
        {"quoted field over three lines, the middle one windows-1252",
         "\"Jos\xC3\xA9\r\nRen\xE9\r\nM\xC3\xBCller\";\xE2\x82\xAC 5\r\n",
         {{QStringLiteral("Jos\u00E9 Ren\u00E9 M\u00FCller"), QStringLiteral("\u20AC 5")}}},
        // Some tools write UTF-16 without a mark.
        {"utf-16 le without byte-order mark", utf16(people, true).sliced(2), peopleRows},
        {"utf-16 be without byte-order mark", utf16(people, false).sliced(2), peopleRows},
        // Files joined into one (cat a.csv b.csv): each part starts with its own mark.
        {"utf-8 files joined, each with its byte-order mark",
         "\xEF\xBB\xBFJos\xC3\xA9;M\xC3\xBCller\r\n\xEF\xBB\xBF\xC5\x81\xC3\xB3"
         "d\xC5\xBA;\xE2\x82\xAC 5\r\n",
         peopleRows},
        {"utf-16 le files joined, each with its byte-order mark",
         utf16(people.section(QLatin1String("\r\n"), 0, 0) + QLatin1String("\r\n"), true) +
             utf16(people.section(QLatin1String("\r\n"), 1), true),
         peopleRows},
        {"windows-1252 line ending in LF only, then utf-8",
         "Ren\xE9;a\nJos\xC3\xA9;b\n",
         {{QStringLiteral("Ren\u00E9"), "a"}, {QStringLiteral("Jos\u00E9"), "b"}}},
    };
    // One path serves every case; opening it with Truncate each time keeps one case's bytes from
    // reaching the next.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.txt"));
    for (const Case &c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // The delimiter is ';' to match the separators in the people text.
        const QList<QStringList> got = fieldsOf(read_delimited_file(path, QLatin1Char(';')));
        EXPECT_EQ(got, c.expected) << c.name << ": " << show(got).toStdString();
    }
}

// UTF-16 told by its mark, or without one by the NULs of every other byte; nothing else is.
TEST(TextReader, Utf16Told)
{
    const QString text = QStringLiteral("Name;City\r\nJos\u00E9;\u0141\u00F3d\u017A\r\n");
    // none is an empty optional, the result utf16_encoding gives when the bytes are not taken as
    // UTF-16.
    const std::optional<QStringConverter::Encoding> le = QStringConverter::Utf16LE, be = QStringConverter::Utf16BE,
                                                    none;
    // Without a mark, UTF-16 is recognised only by NULs in alternating positions; a long run of
    // NULs after UTF-8 text and empty input must still give no encoding.
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<QStringConverter::Encoding> expected;
    } cases[] = {
        {"le with mark", utf16(text, true), le},
        {"be with mark", utf16(text, false), be},
        {"le without mark", utf16(text, true).sliced(2), le},
        {"be without mark", utf16(text, false).sliced(2), be},
        {"utf-8", text.toUtf8(), none},
        {"windows-1252", "Jos\xE9;\xA3 5\r\n", none},
        {"utf-8 padded with NULs", text.toUtf8() + QByteArray(64, '\0'), none},
        {"empty", QByteArray(), none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf16_encoding(c.bytes), c.expected) << c.name;
}

// Files written by python3's csv module (RFC 4180) read back equal.
TEST(TextReader, Rfc4180FromPython)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rfc.csv"));
    // The script writes four rows with csv.writer. newline='' keeps Python from translating the
    // writer's line endings, and the doubled backslash reaches Python as \n, a newline inside a
    // quoted field.
    const QString script =
        QStringLiteral("import csv,sys\n"
                       "rows=[['Smith, John','He said \"hi\"','x'],['multi\\nline','',' pad '],['\"','\"\"',',,'],"
                       "['a\"b','ends\"',';']]\n"
                       "with open(sys.argv[1],'w',newline='') as f:\n"
                       "    csv.writer(f).writerows(rows)\n");
    QProcess py;
    // The arguments after -c and the script become sys.argv, so sys.argv[1] is the output path;
    // the test needs python3 on the PATH.
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    // The quoted newline comes back as one blank, as elsewhere, and the blanks around pad are
    // kept.
    const QList<QStringList> expected = {{"Smith, John", "He said \"hi\"", "x"},
                                         {"multi line", "", " pad "},
                                         {"\"", "\"\"", ",,"},
                                         {"a\"b", "ends\"", ";"}};
    EXPECT_EQ(fieldsOf(read_delimited_file(path, QLatin1Char(','))), expected);
}

} // namespace
