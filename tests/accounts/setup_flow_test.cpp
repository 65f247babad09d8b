#include "accountsfixture.h"

#include "accounts/ui/register.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "platform/sqldb.h"

#include <QLineEdit>
#include <QPushButton>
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
    static void type(const QString &form, const QString &box, const QString &text)
    {
        QWidget *page = Screens::find(form);
        ASSERT_NE(page, nullptr) << form.toStdString();
        auto *edit = page->findChild<QLineEdit *>(box);
        ASSERT_NE(edit, nullptr) << box.toStdString();
        edit->setText(text);
    }
    static void click(const QString &form, const QString &button)
    {
        QWidget *page = Screens::find(form);
        ASSERT_NE(page, nullptr) << form.toStdString();
        auto *b = page->findChild<QPushButton *>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        b->click();
    }
};

TEST_F(SetupFlowTest, FirstRunEndsInTheMainWindowWithOneMailTablePerAccount)
{
    ASSERT_TRUE(core::Main());
    ASSERT_TRUE(Screens::isVisible(QStringLiteral("Stage1")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));

    type(QStringLiteral("Stage1"), QStringLiteral("Admin_t"), QStringLiteral("Ann"));
    type(QStringLiteral("Stage1"), QStringLiteral("org_t"), QStringLiteral("Acme"));
    click(QStringLiteral("Stage1"), QStringLiteral("next_b"));
    ASSERT_TRUE(Screens::isVisible(QStringLiteral("Stage3")));

    const QStringList accounts[] = {{"Sales", "sales", "acme", "com"}, {"Support", "help", "acme", "com"}};
    for (const QStringList &a : accounts) {
        type(QStringLiteral("Stage3"), QStringLiteral("query_t"), a.at(0));
        type(QStringLiteral("Stage3"), QStringLiteral("email_t"), a.at(1));
        type(QStringLiteral("Stage3"), QStringLiteral("domain_t"), a.at(2));
        type(QStringLiteral("Stage3"), QStringLiteral("ext_t"), a.at(3));
        click(QStringLiteral("Stage3"), QStringLiteral("add_b"));
    }
    click(QStringLiteral("Stage3"), QStringLiteral("next_b"));
    ASSERT_TRUE(Screens::isVisible(QStringLiteral("backup_frm")));

    QTemporaryDir backup;
    type(QStringLiteral("backup_frm"), QStringLiteral("Folder_t"), backup.path());
    click(QStringLiteral("backup_frm"), QStringLiteral("next_b"));

    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(" | ").toStdString();
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("menuFrm")));
    const QStringList model = platform::sql::columnNames(db(), QStringLiteral("model_for_first"));
    for (const char *table : {"Sales", "Support"})
        EXPECT_EQ(platform::sql::columnNames(db(), QString::fromLatin1(table)), model) << table;
    EXPECT_TRUE(platform::sql::isYes(scalar("SELECT install FROM install_tbl")));
}

} // namespace
