/*
 * Checks that each page of the setup sequence opens at the spot where the user left the previous
 * one. The fixture registers the core and accounts screens before each test and resets the screen
 * registry before the accounts fixture tears down. Its helpers find a visible page by form name,
 * fill a named line edit, and click a named button; after the click they run pending events so the
 * next page can appear. The test starts core::Main(), moves the first page, fills it in, and
 * compares each later page's top-left corner with the first page's.
 */
#include "accountsfixture.h"

#include "accounts/ui/register.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using core::Screens;

namespace {

class SetupPlacesTest : public AccountsTest {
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
    static QWidget *shown(const char *form)
    {
        QWidget *page = Screens::find(QString::fromLatin1(form));
        EXPECT_TRUE(page && page->isVisible()) << form;
        // Records a failure and returns null when the form is missing or hidden, so the caller's
        // ASSERT_TRUE stops the test before the page is used.
        return page && page->isVisible() ? page : nullptr;
    }
    static void type(QWidget *page, const char *box, const QString &text)
    {
        auto *edit = page->findChild<QLineEdit *>(QString::fromLatin1(box));
        ASSERT_NE(edit, nullptr) << box;
        edit->setText(text);
    }
    static void click(QWidget *page, const char *button)
    {
        auto *b = page->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
        // Runs the click's consequences, such as showing the next page, before the helper returns,
        // so that shown() can find that page at once.
        QCoreApplication::processEvents();
    }
};

TEST_F(SetupPlacesTest, EachPageOpensWhereTheUserLeftTheLastOne)
{
    ASSERT_TRUE(core::Main());
    QWidget *welcome = shown("Stage1");
    ASSERT_TRUE(welcome);
    // Waits until the window is exposed, so that the move and the geometry read act on a window
    // that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(welcome));
    // The user drags the first page to the screen's corner.
    const QPoint chosen(24, 40);
    welcome->move(chosen);
    QCoreApplication::processEvents();
    // Client areas: a window manager tells a new window's frame only some time after it is shown.
    const QPoint left = welcome->geometry().topLeft();
    type(welcome, "Admin_t", QStringLiteral("Ann"));
    type(welcome, "org_t", QStringLiteral("Acme"));
    click(welcome, "next_b");

    QWidget *accountsPage = shown("Stage3");
    ASSERT_TRUE(accountsPage);
    // Client-area origins are compared, not frame positions, so each later page must share the
    // corner read after the move settled.
    EXPECT_EQ(accountsPage->geometry().topLeft(), left);
    type(accountsPage, "query_t", QStringLiteral("Sales"));
    type(accountsPage, "email_t", QStringLiteral("sales"));
    type(accountsPage, "domain_t", QStringLiteral("acme"));
    type(accountsPage, "ext_t", QStringLiteral("com"));
    click(accountsPage, "add_b");
    click(accountsPage, "next_b");

    QWidget *backup = shown("backup_frm");
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->geometry().topLeft(), left);
}

} // namespace
