#include "screenfixture.h"

#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "recipients/ui/filtermails.h"
#include "support/windowsystem.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace recipients;

// Run by ctest on Xvfb with openbox (tests/support/under_window_manager.sh).
namespace {

class UnderWindowManagerGenerator : public RecipientScreensTest {
protected:
    FilterMails *open()
    {
        core::register_screens(); // as the program does at start
        core::Screens::show(QStringLiteral("FilterMails"));
        auto *f = form<FilterMails>(QStringLiteral("FilterMails"));
        f->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f)) << "the generator did not become the active window within 5 s";
        return f;
    }
};

TEST_F(UnderWindowManagerGenerator, EnterInTheOpenSubjectFieldListOnlyChoosesTheField)
{
    FilterMails *f = open();
    ASSERT_TRUE(f);
    choose(f->Tablelist_c, QStringLiteral("Leads"));
    f->DTP1->setDate(QDate(2024, 3, 1));
    f->DTP3->setDate(QDate(2024, 3, 5));
    const int before = f->sub_field_c->currentIndex();
    // Keys go to the list only once it holds the keyboard: sent while the click's release is
    // still on its way, they reach the generator (Return its OK) when that release closes it.
    ASSERT_TRUE(windowsystem::open_list_by_click(f->sub_field_c));
    windowsystem::keys({QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 30000))
        << "the subject field's list did not close within 30 s";
    EXPECT_EQ(f->sub_field_c->currentIndex(), before + 1);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(composerAsked());
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(" | ").toStdString();

    // Enter in a box still presses OK, which makes the list and opens the composer.
    f->sub_pre_t->setFocus();
    windowsystem::keys({QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return composerAsked(); }, 30000))
        << "the composer was not asked for within 30 s; messages: " << prompts.messages().join(" | ").toStdString();
}

} // namespace
