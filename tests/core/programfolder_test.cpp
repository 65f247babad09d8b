#include "core/backup.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ProgramFolder, EnvironmentThenOverrideThenXdgDefault)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qunsetenv("LUMENQUILL_HOME");
    platform::ProgramFolder::setOverride(QString());
    EXPECT_EQ(platform::ProgramFolder::path(), QDir(data.path()).filePath(QStringLiteral("lumenquill")));
    platform::ProgramFolder::setOverride(QStringLiteral("/tmp/lq-home"));
    EXPECT_EQ(platform::ProgramFolder::path(), QStringLiteral("/tmp/lq-home"));
    qputenv("LUMENQUILL_HOME", "/tmp/lq-env");
    EXPECT_EQ(platform::ProgramFolder::path(), QStringLiteral("/tmp/lq-env"));
    platform::ProgramFolder::setOverride(QString());
    qunsetenv("LUMENQUILL_HOME");
}

TEST(ProgramFolder, NewFolderIsLaidOutAndAnExistingOneLeftAlone)
{
    QTemporaryDir parent;
    const QString home = QDir(parent.path()).filePath(QStringLiteral("new/home"));
    qputenv("LUMENQUILL_HOME", home.toUtf8());
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    const QString mdb = QDir(home).filePath(QStringLiteral("mailapp.mdb"));
    ASSERT_TRUE(QFile::exists(mdb));
    EXPECT_TRUE(QFile::exists(QDir(home).filePath(QStringLiteral("help/index.html"))));
    {
        QSqlDatabase db = platform::sql::openSqlite(mdb, QStringLiteral("layout_check"));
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

TEST(ProgramFolder, ANewFolderHoldsTheFormsFolderThatTheExitBackupCopies)
{
    QTemporaryDir parent;
    const QString home = QDir(parent.path()).filePath(QStringLiteral("home"));
    qputenv("LUMENQUILL_HOME", home.toUtf8());
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    EXPECT_TRUE(QDir(home).exists(QStringLiteral("forms/forms")));

    const QString html = QDir(parent.path()).filePath(QStringLiteral("backup/html"));
    ASSERT_TRUE(QDir().mkpath(html));
    EXPECT_NO_THROW(core::copy_forms_to(html + QLatin1Char('/')));
    EXPECT_TRUE(QDir(html).exists(QStringLiteral("forms")));
    qunsetenv("LUMENQUILL_HOME");
}

} // namespace
