/*
 * Checks that each setup and accounts screen opens its own help section, whether the user presses
 * F1 in a text box or clicks the Help button. Each case shows the screen, makes it active, focuses
 * its first line edit and triggers help. It then compares the file name and fragment of the
 * visible help window's browser source. SetUp registers the screens and installs the help window;
 * TearDown deletes any visible help window, clears the viewer and resets the screens.
 */
#include "accountsfixture.h"

#include "accounts/ui/accounts.h"
#include "accounts/ui/register.h"
#include "accounts/ui/stage1.h"
#include "accounts/ui/stage3.h"
#include "core/help.h"
#include "core/ui/helpwindow.h"
#include "core/ui/screens.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using core::Screens;

namespace {

// Only a visible window counts, so a help window closed in an earlier case is not taken for the
// new one.
core::HelpWindow *helpWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *h = qobject_cast<core::HelpWindow *>(w); h && h->isVisible())
            return h;
    }
    return nullptr;
}

class AccountsHelpTest : public AccountsTest {
protected:
    void SetUp() override
    {
        AccountsTest::SetUp();
        accounts::register_screens();
        core::HelpWindow::install();
    }
    void TearDown() override
    {
        delete helpWindow();
        core::set_help_viewer(nullptr);
        Screens::reset();
        AccountsTest::TearDown();
    }
};

// F1 and the Help button of each screen, pressed as a user does, open that
// screen's page at its own section.
TEST_F(AccountsHelpTest, F1AndHelpOpenTheScreensSection)
{
    struct Case {
        const char *form;
        bool f1; // else a click on the Help button
        const char *page;
    };
    // On Accounts, F1 and the Help button lead to different pages, and the cases hold that
    // difference.
    const Case cases[] = {
        {"Stage1", true, "4.html#Stage1"},      {"Stage1", false, "4.html#Stage1"},
        {"Stage3", true, "4.html#Stage3"},      {"Stage3", false, "4.html#Stage3"},
        {"Accounts", false, "4.html#Accounts"}, {"Accounts", true, "26.html#Accounts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.form) + (c.f1 ? " F1" : " Help"));
        const QString form = QString::fromLatin1(c.form);
        Screens::show(form);
        QWidget *screen = Screens::find(form);
        ASSERT_NE(screen, nullptr);
        // Key events go to the focus of the active window, so the screen is activated before the
        // box takes focus.
        QApplication::setActiveWindow(screen);
        auto *box = screen->findChildren<QLineEdit *>().value(0);
        ASSERT_NE(box, nullptr);
        box->setFocus();
        if (c.f1) {
            QTest::keyClick(box, Qt::Key_F1);
        } else {
            auto *help = screen->findChild<QPushButton *>(QStringLiteral("help_b"));
            ASSERT_NE(help, nullptr);
            QTest::mouseClick(help, Qt::LeftButton);
        }
        core::HelpWindow *window = helpWindow();
        ASSERT_NE(window, nullptr);
        const QUrl source = window->browser()->source();
        EXPECT_EQ(source.fileName() + QLatin1Char('#') + source.fragment(), QString::fromLatin1(c.page));
        window->close();
        // Lets the close take effect before the next case looks for a visible help window.
        QApplication::processEvents();
        Screens::unload(form);
    }
}

} // namespace
