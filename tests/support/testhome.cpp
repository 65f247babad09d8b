/*
 * Gives each test a home of its own. TestHome points LUMENQUILL_HOME and XDG_CONFIG_HOME at its
 * own temporary folders, copies the shipped tree there with a fresh copy of the database, and
 * installs the scripted prompts. TearDown closes the database, removes the prompts and clears the
 * fixed clock. shippedDatabaseCopy makes the database once per test program, and sql and scalar
 * turn exceptions into test failures.
 */
#include "testhome.h"

#include "core/database.h"
#include "core/prompts.h"
#include "platform/clock.h"
#include "platform/programfolder.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>

QString shippedDatabaseCopy(const QString &targetPath)
{
    // Function-local statics are built on the first call and kept until the program ends. The
    // folder is declared first so it exists before the lambda uses it.
    static QTemporaryDir cache;
    static const QString templatePath = [] {
        const QString path = QDir(cache.path()).filePath(QStringLiteral("shipped.mdb"));
        platform::createDatabase(path);
        return path;
    }();
    // QFile::copy does not overwrite an existing file, so the old one is removed first.
    QFile::remove(targetPath);
    if (!QFile::copy(templatePath, targetPath))
        throw std::runtime_error("cannot copy the shipped database");
    // Owner read and write only, so the copy is writable whatever permissions the template had.
    QFile::setPermissions(targetPath, QFile::ReadOwner | QFile::WriteOwner);
    return targetPath;
}

void TestHome::SetUp()
{
    // A fatal failure in SetUp keeps gtest from running the test body.
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_config.isValid());
    qputenv("LUMENQUILL_HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    qputenv("LQ_MAILTO_HANDLER", "");
    platform::ProgramFolder::copyShippedTree(m_home.path());
    shippedDatabaseCopy(homeFile(QStringLiteral("mailapp.mdb")));
    // The address of the member is installed, and it is cleared in TearDown before the fixture is
    // destroyed.
    core::Prompts::install(&prompts);
}

void TestHome::TearDown()
{
    core::close_database();
    core::Prompts::install(nullptr);
    platform::Clock::setFixed({});
}

QString TestHome::homeFile(const QString &relative) const
{
    return QDir(m_home.path()).filePath(relative);
}

QSqlDatabase TestHome::db() const
{
    return core::db_conn();
}

void TestHome::sql(const QString &statement, const QVariantList &binds) const
{
    try {
        platform::sql::exec(db(), statement, binds);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "SQL failed: " << statement.toStdString() << ": " << e.what();
    }
}

QVariant TestHome::scalar(const QString &statement, const QVariantList &binds) const
{
    try {
        // On an exception the failure is recorded and an empty QVariant is returned.
        return platform::sql::scalar(db(), statement, binds);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "SQL failed: " << statement.toStdString() << ": " << e.what();
        return {};
    }
}
