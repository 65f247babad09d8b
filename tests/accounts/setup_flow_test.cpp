/*
 * Runs the first-run setup end to end: core::Main must open Stage1 without the main menu, then two
 * accounts are filled in with a temporary backup folder. The test expects no prompts, the main
 * menu shown, each account's mail table with model_for_first's columns, and install_tbl marked
 * yes. Both core and accounts screens are registered because the flow crosses between them.
 */
#include "accountsfixture.h"

#include "accounts/ui/register.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "platform/sqldb.h"
#include "support/formfill.h"

#include <QTemporaryDir>

using core::Screens;

namespace {

class SetupFlowTest : public AccountsTest {
protected:
    void SetUp() override
    {
        AccountsTest::SetUp();
        core::register_screens();
        accounts::register_screens();
    }
    void TearDown() override
    {
        Screens::reset();
        AccountsTest::TearDown();
    }
};

TEST_F(SetupFlowTest, FirstRunEndsInTheMainWindowWithOneMailTablePerAccount)
{
    ASSERT_TRUE(core::Main());
    ASSERT_TRUE(Screens::isVisible(QStringLiteral("Stage1")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));

    QTemporaryDir backup;
    complete_first_run_setup({{"Sales", "sales", "acme", "com"}, {"Support", "help", "acme", "com"}}, backup.path());
    // A fatal failure inside the helper returns only from the helper, so this check ends the test
    // there.
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(" | ").toStdString();
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("menuFrm")));
    const QStringList model = platform::sql::columnNames(db(), QStringLiteral("model_for_first"));
    for (const char *table : {"Sales", "Support"})
        EXPECT_EQ(platform::sql::columnNames(db(), QString::fromLatin1(table)), model) << table;
    EXPECT_TRUE(platform::sql::isYes(scalar("SELECT install FROM install_tbl")));
}

} // namespace
