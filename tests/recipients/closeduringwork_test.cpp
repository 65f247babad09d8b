#include "screenfixture.h"

#include "recipients/currentmailing.h"
#include "recipients/ui/filtermails.h"
#include "support/userduring.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace recipients;

namespace {

class CloseDuringWorkTest : public RecipientScreensTest {};

// The close box clicked while the generator selects the recipients: the selection runs to its
// end in the window still there, which goes once that is done; the list it made is kept.
TEST_F(CloseDuringWorkTest, TheGeneratorClosedWhileItSelectsGoesOnlyOnceTheSelectionIsDone)
{
    constexpr int kMore = 9000;
    sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO Leads (lqx_email, City, lqx_RecDate, Product) "
                       "SELECT 'p' || i || '@x.com', 'London', '2024-03-03 09:00:00', 'Pens' FROM n")
            .arg(kMore));
    core::Screens::show(QStringLiteral("FilterMails"));
    QPointer<FilterMails> f = form<FilterMails>(QStringLiteral("FilterMails"));
    ASSERT_TRUE(f);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    choose(f->Tablelist_c, QStringLiteral("Leads"));
    f->DTP1->setDate(QDate(2024, 3, 1));
    f->DTP3->setDate(QDate(2024, 3, 5));

    ASSERT_TRUE(closeBoxDuringWork(
        f, [&] { f->Command1->click(); },
        [&] { return f->status_l->text().startsWith(QStringLiteral("Selecting recipients... ")); }));
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("FilterMails")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.isNull(); }, 30000));
    // Ann, Bob, Dee and the rows added: the dates and the unsubscribed leave the others out.
    EXPECT_EQ(current_mailing().rows.size(), kMore + 3);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
}

} // namespace
