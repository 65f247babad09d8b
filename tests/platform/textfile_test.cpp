#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(TextFile, Utf8IsReadAsUtf8AndOtherBytesAsWindows1252)
{
    EXPECT_EQ(platform::decodeText(QByteArray("Caf\xc3\xa9 \xe2\x82\xac")), QString::fromUtf8("Café €"));
    // Files written by older Windows tools: 0xE9 is é, 0x80 the euro sign, 0x93/0x94 curly quotes.
    EXPECT_EQ(platform::decodeText(QByteArray("Caf\xe9 \x80 \x93x\x94")), QString::fromUtf8("Café € \u201cx\u201d"));
}

TEST(TextFile, WriteThenReadKeepsTheText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    platform::writeTextFile(path, QString::fromUtf8("line 1\r\nÆble"));
    platform::appendTextFile(path, QStringLiteral("\r\nmore"));
    EXPECT_EQ(platform::readTextFile(path), QString::fromUtf8("line 1\r\nÆble\r\nmore"));
    EXPECT_THROW(platform::readTextFile(dir.filePath(QStringLiteral("missing.txt"))), platform::LqError);
}

TEST(SqlScript, SplitsAtSemicolonsOutsideQuotesAndComments)
{
    const QString script =
        QStringLiteral("CREATE TABLE a (x TEXT); -- a comment; with a semicolon\n"
                       "INSERT INTO a VALUES ('one; two'); INSERT INTO \"b;c\" VALUES ('it''s');\n\n");
    EXPECT_EQ(
        platform::sql::splitScript(script),
        (QStringList{QStringLiteral("CREATE TABLE a (x TEXT)"), QStringLiteral("INSERT INTO a VALUES ('one; two')"),
                     QStringLiteral("INSERT INTO \"b;c\" VALUES ('it''s')")}));
}

TEST(SqlScript, QuotedIdentifiersDoubleTheirQuotes)
{
    EXPECT_EQ(platform::sql::quoteIdent(QStringLiteral("Orders")), QStringLiteral("\"Orders\""));
    EXPECT_EQ(platform::sql::quoteIdent(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

} // namespace
