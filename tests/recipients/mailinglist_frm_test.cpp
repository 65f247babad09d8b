#include "screenfixture.h"

#include "core/appflags.h"
#include "platform/clock.h"
#include "recipients/currentmailing.h"
#include "recipients/savedlists.h"
#include "recipients/ui/mailinglist_frm.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace recipients;

namespace {

class MailingListFrmTest : public RecipientScreensTest {
protected:
    void SetUp() override
    {
        RecipientScreensTest::SetUp();
        GenerateRequest r = request();
        r.filters[0] = {QStringLiteral("City"), QStringLiteral("Lon")};
        const SelectOutcome out = select_recipients(db(), r);
        apply_new_list(current_mailing(), r, out.selection, QStringLiteral("Sales"));
        listA = save_mailing(db(), current_mailing(), QStringLiteral("List A"), QDate(2024, 3, 10));
        listB = save_mailing(db(), current_mailing(), QStringLiteral("List B"), QDate(2024, 3, 10));
        core::set_list_open_mode(false);
        core::Screens::show(QStringLiteral("mailinglist_frm"));
        d = form<mailinglist_frm>(QStringLiteral("mailinglist_frm"));
    }
    void pick(int list, int address = -1)
    {
        d->mailinglist_l->setCurrentRow(list);
        Q_EMIT d->mailinglist_l->itemClicked(d->mailinglist_l->item(list));
        if (address >= 0)
            d->mailinglistp_l->setCurrentRow(address);
    }
    qint64 listA = 0;
    qint64 listB = 0;
    mailinglist_frm *d = nullptr;
};

TEST_F(MailingListFrmTest, ListsAndAddresses)
{
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Mailing list"));
    ASSERT_EQ(d->mailinglist_l->count(), 2);
    EXPECT_TRUE(d->save_b->isVisibleTo(d));
    pick(1);
    EXPECT_EQ(core::saved_list_id(), QString::number(listB));
    EXPECT_EQ(d->mailinglistp_l->count(), 2);
    EXPECT_EQ(d->mailinglistp_l->item(0)->text(), QStringLiteral("bob@x.com"));
    writeScreenshot(d, QStringLiteral("mailinglist_frm.png"));
}

TEST_F(MailingListFrmTest, AmendRefusesBadAddressesAndChangesOnlyThatList)
{
    QTest::mouseClick(d->amend_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select a mailing list"));
    pick(0);
    QTest::mouseClick(d->amend_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select a mail id to be amended"));
    d->mailinglistp_l->setCurrentRow(0);
    prompts.answerInput(QStringLiteral("x@"));
    prompts.answerInput(QStringLiteral("robert@x.com"));
    QTest::mouseClick(d->amend_b, Qt::LeftButton);
    EXPECT_EQ(prompts.messages().last(), QStringLiteral("Please enter a valid mail id"));
    EXPECT_EQ(d->mailinglistp_l->item(0)->text(), QStringLiteral("robert@x.com"));
    EXPECT_EQ(saved_list_addresses(db(), listA), QStringList({"robert@x.com", "ann@x.com"}));
    EXPECT_EQ(saved_list_addresses(db(), listB), QStringList({"bob@x.com", "ann@x.com"}));
    // Cancel changes nothing.
    prompts.answerInput(std::nullopt);
    QTest::mouseClick(d->amend_b, Qt::LeftButton);
    EXPECT_EQ(saved_list_addresses(db(), listA).value(0), QStringLiteral("robert@x.com"));
}

TEST_F(MailingListFrmTest, DeleteAddressAndDeleteList)
{
    pick(0, 1);
    QTest::mouseClick(d->delete_b, Qt::LeftButton);
    EXPECT_EQ(d->mailinglistp_l->count(), 1);
    EXPECT_EQ(saved_list_addresses(db(), listA), QStringList({"bob@x.com"}));

    pick(0);
    prompts.answer(core::MsgAnswer::No);
    QTest::mouseClick(d->remove_b, Qt::LeftButton);
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_list_tbl").toInt(), 2);
    pick(0);
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(d->remove_b, Qt::LeftButton);
    EXPECT_EQ(prompts.shown().back().text, QStringLiteral("Are you sure you want to remove this mailing list"));
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_list_tbl").toInt(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM mlist_details_tbl WHERE mtbl_id = ?", {listA}).toInt(), 0);
    ASSERT_EQ(d->mailinglist_l->count(), 1);
    EXPECT_EQ(d->mailinglist_l->item(0)->text(), QStringLiteral("List B"));
    EXPECT_EQ(d->mailinglistp_l->count(), 0);
}

TEST_F(MailingListFrmTest, SaveRefusesEmptyNamesAndOpenModeNeedsAChoice)
{
    QTest::mouseClick(d->save_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please specify a name for the mailing list"));
    d->close();
    settle();
    core::set_list_open_mode(true);
    core::Screens::show(QStringLiteral("mailinglist_frm"));
    d = form<mailinglist_frm>(QStringLiteral("mailinglist_frm"));
    EXPECT_FALSE(d->mailinglistname_t->isVisibleTo(d));
    QTest::mouseClick(d->ok_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select a mailing list and click OK"));
    EXPECT_TRUE(d->isVisible());
}

} // namespace
