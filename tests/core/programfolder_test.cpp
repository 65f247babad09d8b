/*
 * Checks where the program folder is found and what ensureLaidOut does with it. path takes
 * LUMENQUILL_HOME first, then an override, then the XDG data folder. Each lay-out test points
 * LUMENQUILL_HOME at a fresh temporary path and calls ensureLaidOut once to build the folder. It
 * then changes files there and calls ensureLaidOut again, unsetting the variable at the end. That
 * second call returns false in every case here: an existing folder is repaired in place, replacing
 * scripts that match an earlier release, restoring missing ones and keeping edited ones.
 */
#include "core/restoring/backup.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ProgramFolder, EnvironmentThenOverrideThenXdgDefault)
{
    QTemporaryDir data;
    // Points the default at a temporary data folder and clears both higher sources, so the default
    // alone decides: the data folder's lumenquill.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qunsetenv("LUMENQUILL_HOME");
    platform::ProgramFolder::setOverride(QString());
    EXPECT_EQ(platform::ProgramFolder::path(), QDir(data.path()).filePath(QStringLiteral("lumenquill")));
    // An override beats the XDG default.
    platform::ProgramFolder::setOverride(QStringLiteral("/tmp/lq-home"));
    EXPECT_EQ(platform::ProgramFolder::path(), QStringLiteral("/tmp/lq-home"));
    // The environment beats the override, even while the override is still set.
    qputenv("LUMENQUILL_HOME", "/tmp/lq-env");
    EXPECT_EQ(platform::ProgramFolder::path(), QStringLiteral("/tmp/lq-env"));
    // Clears both sources so later tests resolve the path as if nothing had been set.
    platform::ProgramFolder::setOverride(QString());
    qunsetenv("LUMENQUILL_HOME");
}

TEST(ProgramFolder, NewFolderIsLaidOutAndAnExistingOneLeftAlone)
{
    QTemporaryDir parent;
    // A path two levels below an existing folder, so the lay-out must create the missing parent as
    // well.
    const QString home = QDir(parent.path()).filePath(QStringLiteral("new/home"));
    qputenv("LUMENQUILL_HOME", home.toUtf8());
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    const QString mdb = QDir(home).filePath(QStringLiteral("mailapp.mdb"));
    ASSERT_TRUE(QFile::exists(mdb));
    EXPECT_TRUE(QFile::exists(QDir(home).filePath(QStringLiteral("help/index.html"))));
    {
        // A connection name of its own; the enclosing block ends this handle before
        // removeDatabase, which Qt expects once no QSqlDatabase for that name is still in use.
        QSqlDatabase db = platform::sql::openSqlite(mdb, QStringLiteral("layout_check"));
        // A freshly laid-out database holds exactly one install_tbl row with install 0.
        EXPECT_EQ(platform::sql::count(db, QStringLiteral("SELECT count(*) FROM install_tbl WHERE install = 0")), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("layout_check"));

    // An existing folder without the database stays without it: start-up reports it.
    QFile::remove(mdb);
    EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut());
    EXPECT_FALSE(QFile::exists(mdb));
    qunsetenv("LUMENQUILL_HOME");
}

TEST(ProgramFolder, AnExistingFolderGetsTheNewScriptUnlessTheUserEditedIt)
{
    QTemporaryDir parent;
    const QString home = QDir(parent.path()).filePath(QStringLiteral("home"));
    qputenv("LUMENQUILL_HOME", home.toUtf8());
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    const QString script = QDir(home).filePath(QStringLiteral("scripts/cvprocess.pl"));
    // Reads a whole file, or gives an empty array when it cannot be opened, so a missing file
    // reads as empty.
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray shipped = read(script);
    const QByteArray earlier = read(QStringLiteral(LQ_FIXTURES_DIR "/scripts-earlier/cvprocess.pl"));
    // The earlier script must exist and differ from the shipped one, or the checks below could
    // pass with no replacement made.
    ASSERT_FALSE(earlier.isEmpty());
    ASSERT_NE(shipped, earlier);
    // Removes the file before writing it anew; an ASSERT failing inside this lambda returns from
    // the lambda only, and the test goes on.
    auto put = [&](const QByteArray &bytes) {
        QFile::remove(script);
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };

    // As the earlier release laid it out: every form published from now on gets the new script.
    put(earlier);
    // Exactly the earlier release's bytes: replaced by the shipped script.
    EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut());
    EXPECT_EQ(read(script), shipped);

    // One the user changed is theirs; a missing one comes back.
    put(earlier + "# our host needs this\n");
    EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut());
    EXPECT_EQ(read(script), earlier + "# our host needs this\n");
    // A missing script is written again.
    QFile::remove(script);
    EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut());
    EXPECT_EQ(read(script), shipped);
    qunsetenv("LUMENQUILL_HOME");
}

// A missing shipped file written again where a killed lay-out left its part, and where another
// program put a link at the name the part had (to a file of the user's): the link is never
// written through, the user's file stays, and the shipped file is whole in its place with no
// part beside it.
TEST(ProgramFolder, AShippedFileIsWrittenUnderANameOfItsOwnNeverThroughOneFoundThere)
{
    QTemporaryDir parent;
    const QString home = QDir(parent.path()).filePath(QStringLiteral("home"));
    qputenv("LUMENQUILL_HOME", home.toUtf8());
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    const QString scripts = QDir(home).filePath(QStringLiteral("scripts"));
    const QString script = QDir(scripts).filePath(QStringLiteral("cvprocess.pl"));
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray shipped = read(script);
    ASSERT_FALSE(shipped.isEmpty());
    // A file of the user's outside the program folder, which the link below points at.
    const QString users = QDir(parent.path()).filePath(QStringLiteral("letter.txt"));
    {
        QFile letter(users);
        ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
        letter.write("the user's own letter");
    }
    // The script is removed so that the lay-out must write it again.
    ASSERT_TRUE(QFile::remove(script));
    // A link at the name a part file takes, pointing at the user's file, so any write through it
    // would change the letter.
    ASSERT_TRUE(QFile::link(users, QDir(scripts).filePath(QStringLiteral(".cvprocess.pl.lq-new"))));
    {
        // A leftover part with a longer suffix, as a lay-out stopped midway would leave.
        QFile killed(QDir(scripts).filePath(QStringLiteral(".cvprocess.pl.lq-new-00000000deadbeef")));
        ASSERT_TRUE(killed.open(QIODevice::WriteOnly));
        killed.write("half");
    }
    // The repair must leave the letter untouched, a plain file holding the shipped bytes at the
    // script's name, and neither the link nor the leftover part.
    EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut());
    EXPECT_EQ(read(users), QByteArray("the user's own letter"));
    EXPECT_EQ(read(script), shipped);
    EXPECT_FALSE(QFileInfo(script).isSymLink());
    // Hidden makes the dot-named entries show up and System adds special entries such as broken
    // links; after the repair, none of them may be left.
    EXPECT_EQ(
        QDir(scripts).entryList({QStringLiteral(".cvprocess.pl*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
        QStringList());
    qunsetenv("LUMENQUILL_HOME");
}

// The scripts of the release before: their mails carried no form mark, and the Perl
// one wrote a long subject of wide letters on one line too long to send.
TEST(ProgramFolder, AnExistingFolderGetsEveryNewScriptInPlaceOfTheUnmarkedOnes)
{
    QTemporaryDir parent;
    const QString home = QDir(parent.path()).filePath(QStringLiteral("home"));
    qputenv("LUMENQUILL_HOME", home.toUtf8());
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Each of the four scripts in turn is set back to its unmarked earlier copy; only the shipped
    // copy carries the X-Lumenquill-Form mark, so the replacement shows.
    for (const char *name : {"cvprocess.pl", "cvprocess.asp", "cvprocess_aspemail.asp", "cvprocess_smtpemail.asp"}) {
        const QString script = QDir(home).filePath(QStringLiteral("scripts/") + QLatin1String(name));
        const QByteArray shipped = read(script);
        const QByteArray earlier =
            read(QStringLiteral(LQ_FIXTURES_DIR "/scripts-earlier/unmarked/") + QLatin1String(name));
        ASSERT_FALSE(earlier.isEmpty()) << name;
        ASSERT_NE(shipped, earlier) << name;
        EXPECT_TRUE(shipped.contains("X-Lumenquill-Form")) << name;
        QFile::remove(script);
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
        f.close();
        // False as for any existing folder, and the unmarked copy must now hold the shipped bytes.
        EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut());
        EXPECT_EQ(read(script), shipped) << name;
    }
    qunsetenv("LUMENQUILL_HOME");
}

// The scripts and the page's check of the releases before refused "'" and "`" in a
// visitor's address, or trimmed fewer blanks around it than the page: an existing folder
// gets the ones that take it.
TEST(ProgramFolder, AnExistingFolderGetsTheScriptsThatTakeEveryAddressForm)
{
    QTemporaryDir parent;
    const QString home = QDir(parent.path()).filePath(QStringLiteral("home"));
    qputenv("LUMENQUILL_HOME", home.toUtf8());
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Two earlier releases, each with four scripts and validatecode.txt, make ten replacements,
    // each reported under its own trace.
    for (const char *release : {"addressform", "blanks"}) {
        for (const char *name : {"cvprocess.pl", "cvprocess.asp", "cvprocess_aspemail.asp", "cvprocess_smtpemail.asp",
                                 "validatecode.txt"}) {
            SCOPED_TRACE(std::string(release) + "/" + name);
            const QString script = QDir(home).filePath(QStringLiteral("scripts/") + QLatin1String(name));
            // Read from the folder each time, so each case relies on the one before it having
            // restored the shipped copy.
            const QByteArray shipped = read(script);
            const QByteArray earlier = read(QStringLiteral(LQ_FIXTURES_DIR "/scripts-earlier/") +
                                            QLatin1String(release) + QLatin1Char('/') + QLatin1String(name));
            ASSERT_FALSE(earlier.isEmpty());
            ASSERT_NE(shipped, earlier);
            QFile::remove(script);
            QFile f(script);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
            f.close();
            EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut());
            EXPECT_EQ(read(script), shipped);
        }
    }
    qunsetenv("LUMENQUILL_HOME");
}

TEST(ProgramFolder, ANewFolderHoldsTheFormsFolderThatTheExitBackupCopies)
{
    QTemporaryDir parent;
    const QString home = QDir(parent.path()).filePath(QStringLiteral("home"));
    qputenv("LUMENQUILL_HOME", home.toUtf8());
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    // A new folder already holds the nested forms folder.
    EXPECT_TRUE(QDir(home).exists(QStringLiteral("forms/forms")));

    const QString html = QDir(parent.path()).filePath(QStringLiteral("backup/html"));
    ASSERT_TRUE(QDir().mkpath(html));
    // The target is passed with a trailing slash; the copy must not throw and must leave a forms
    // folder there.
    EXPECT_NO_THROW(core::copy_forms_to(html + QLatin1Char('/')));
    EXPECT_TRUE(QDir(html).exists(QStringLiteral("forms")));
    qunsetenv("LUMENQUILL_HOME");
}

} // namespace
