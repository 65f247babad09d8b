#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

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

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file written whole takes its name over the one there only where the caller replaces its
// own; else the file there stays as it was. Either way nothing is left under another name.
TEST(WholeFile, TakesItsNameOverAFileOnlyWhereReplacingIsThePoint)
{
    struct Case {
        platform::TakeName take;
        bool there;
        int result;
        QByteArray after;
    };
    const Case cases[] = {
        {platform::TakeName::NoReplace, false, 0, "new"},
        {platform::TakeName::NoReplace, true, EEXIST, "another's"},
        {platform::TakeName::Replace, false, 0, "new"},
        {platform::TakeName::Replace, true, 0, "new"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.take) << " " << c.there);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record"));
        if (c.there) {
            QFile other(path);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("another's");
        }
        platform::WholeFile how;
        how.take = c.take;
        EXPECT_EQ(platform::writeWholeFile(path, QByteArray("new"), how), c.result);
        EXPECT_EQ(contentOf(path), c.after);
        EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("record")});
    }
}

// The content may name the file it is written into: the status given is the file's that takes
// the name.
TEST(WholeFile, TheContentIsGivenTheStatusOfTheFileThatTakesTheName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mark"));
    quint64 inode = 0;
    platform::WholeFile how;
    how.take = platform::TakeName::Replace;
    ASSERT_EQ(platform::writeWholeFile(
                  path,
                  [&](const struct stat &st) {
                      inode = quint64(st.st_ino);
                      return QByteArray::number(inode);
                  },
                  how),
              0);
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
    EXPECT_EQ(quint64(now.st_ino), inode);
    EXPECT_EQ(contentOf(path), QByteArray::number(inode));
}

// A write the system stops part way (a file size limit, as a full disk or a quota would): the
// error is told, the file before stays whole, and no part file is left.
TEST(WholeFile, AWriteStoppedPartWayLeavesTheFileBeforeAndNoPart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record"));
    {
        QFile before(path);
        ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        before.write("before");
    }
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto signalWas = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    platform::WholeFile how;
    how.take = platform::TakeName::Replace;
    const int result = platform::writeWholeFile(path, QByteArray(64 * 1024, 'x'), how);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, signalWas);
    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(contentOf(path), QByteArray("before"));
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("record")});
}

// What a killed write left is removed by name, and nothing else that merely looks like it.
TEST(WholeFile, OnlyPartFilesOfThatFileAndTagAreRemoved)
{
    QTemporaryDir dir;
    const QStringList names{QStringLiteral(".record.new-0123456789abcdef"),
                            QStringLiteral(".record.new-0123"),
                            QStringLiteral(".record.new"),
                            QStringLiteral(".record.old-0123456789abcdef"),
                            QStringLiteral("record"),
                            QStringLiteral(".other.new-0123456789abcdef")};
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    platform::removePartFiles(dir.filePath(QStringLiteral("record")), QStringLiteral(".new"));
    QStringList kept = names.mid(1);
    kept.sort();
    EXPECT_EQ(namesIn(dir.path()), kept);

    // A hidden file's parts keep its one dot.
    QFile hiddenPart(dir.filePath(QStringLiteral(".mark.new-00000000deadbeef")));
    ASSERT_TRUE(hiddenPart.open(QIODevice::WriteOnly));
    hiddenPart.close();
    platform::removePartFiles(dir.filePath(QStringLiteral(".mark")), QStringLiteral(".new"));
    EXPECT_EQ(namesIn(dir.path()), kept);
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
