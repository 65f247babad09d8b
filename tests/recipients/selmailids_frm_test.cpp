/*
 * Tests the mail-id picker: it offers addresses from the leads and listed tables in sub_li, moves
 * chosen ones to unsub_li with add_b and remove_b, and on OK passes them, joined, to the handler
 * given through setToHandler. Each test loads the form through the registry, drives it with mouse
 * clicks, and reads the lists, the fixture's prompts and the text the handler recorded.
 */
#include "screenfixture.h"

#include "core/ui/screens.h"
#include "recipients/addressbook.h"
#include "recipients/ui/selmailids_frm.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace recipients;

namespace {

class PickerTest : public RecipientScreensTest {
protected:
    void SetUp() override
    {
        RecipientScreensTest::SetUp();
        // Mixed case and surrounding blanks are kept in the data so the first test can show that
        // case folds duplicates together while blanks make an address distinct.
        addContact(QStringLiteral("Ann@x.com"), QStringLiteral("Oslo"), QStringLiteral("2024-03-02"));
        addContact(QStringLiteral(" bob@x.com "), QStringLiteral("Oslo"), QStringLiteral("2024-03-02"));
        // A Leads row with a NULL address, which the picker must leave out.
        addRow(QStringLiteral("Leads"), {{QStringLiteral("lqx_email"), QVariant()}});
        makeTable(QStringLiteral("People"), {QStringLiteral("Email")});
        addRow(QStringLiteral("People"), {{QStringLiteral("Email"), QStringLiteral("ann@X.com")},
                                          {QStringLiteral("lqx_email"), QStringLiteral("hidden@x.com")}});
        addRow(QStringLiteral("People"), {{QStringLiteral("Email"), QStringLiteral("zed@x.com")}});
    }
    selmailids_frm *open()
    {
        // The handler stores what OK hands over in toText, so tests read the result without a
        // composer.
        auto *f = core::Screens::load<selmailids_frm>(QStringLiteral("selmailids_frm"));
        f->setToHandler([this](const QString &to) { toText = to; });
        f->show();
        return f;
    }
    static QStringList texts(QListWidget *l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out.append(l->item(i)->text());
        return out;
    }
    static void select(QListWidget *l, const QStringList &which)
    {
        // Clearing first makes the selection exactly the given texts, whatever was selected
        // before.
        l->clearSelection();
        for (int i = 0; i < l->count(); ++i)
            l->item(i)->setSelected(which.contains(l->item(i)->text()));
    }
    // A value the picker never sends, so a test can tell no call from a call with empty text.
    QString toText = QStringLiteral("untouched");
};

TEST_F(PickerTest, OffersEveryAddressOnceAsFirstWritten)
{
    selmailids_frm *f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Select mail-ids"));
    // Leads: ann, bob, ann, carl (unsubscribed, still offered), "", dee, Ann, " bob ", NULL; then People.
    EXPECT_EQ(texts(f->sub_li),
              QStringList({"ann@x.com", "bob@x.com", "carl@x.com", "dee@x.com", " bob@x.com ", "zed@x.com"}));
    writeScreenshot(f, QStringLiteral("selmailids_frm.png"));
}

TEST_F(PickerTest, AddRemoveAndOk)
{
    selmailids_frm *f = open();
    select(f->sub_li, {"ann@x.com", "dee@x.com"});
    QTest::mouseClick(f->add_b, Qt::LeftButton);
    EXPECT_EQ(texts(f->unsub_li), QStringList({"ann@x.com", "dee@x.com"}));
    // Items go in list order: bob is added, dee is already chosen so the prompt shows, and zed
    // after it is not added.
    select(f->sub_li, {"bob@x.com", "dee@x.com", "zed@x.com"});
    QTest::mouseClick(f->add_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("You have already selected the field"));
    EXPECT_EQ(texts(f->unsub_li), QStringList({"ann@x.com", "dee@x.com", "bob@x.com"}));
    select(f->unsub_li, {"dee@x.com"});
    QTest::mouseClick(f->remove_b, Qt::LeftButton);
    EXPECT_EQ(texts(f->unsub_li), QStringList({"ann@x.com", "bob@x.com"}));
    // After removing, the first remaining row becomes current.
    EXPECT_EQ(f->unsub_li->currentRow(), 0);
    select(f->sub_li, {"carl@x.com"});
    QTest::mouseClick(f->add_b, Qt::LeftButton);
    // OK deletes the form later; the QPointer turns null then, where f would dangle.
    QPointer<QWidget> guard(f);
    QTest::mouseClick(f->ok_b, Qt::LeftButton);
    // Chosen addresses are joined with semicolons in the order of unsub_li.
    EXPECT_EQ(toText, QStringLiteral("ann@x.com;bob@x.com;carl@x.com"));
    settle();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(PickerTest, OkWithNoneHandsNothingOverAndStays)
{
    selmailids_frm *f = open();
    // Remove with nothing chosen only prompts.
    QTest::mouseClick(f->remove_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("No email-ids to be removed"));
    // OK with an empty chosen list neither calls the handler nor closes the form.
    QTest::mouseClick(f->ok_b, Qt::LeftButton);
    settle();
    EXPECT_EQ(toText, QStringLiteral("untouched"));
    EXPECT_TRUE(f->isVisible());
    QTest::mouseClick(f->cancel_b, Qt::LeftButton);
    settle();
    // Cancel unloads the form from the registry, not just hides it.
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("selmailids_frm")));
}

TEST_F(PickerTest, MissingTableIsReportedAndSkipped)
{
    // Gone is listed in table_list_tbl but has no table behind it.
    sql("INSERT INTO table_list_tbl (table_name, query_id) VALUES ('Gone', 0)");
    makeTable(QStringLiteral("Later"), {});
    addRow(QStringLiteral("Later"), {{QStringLiteral("lqx_email"), QStringLiteral("late@x.com")}});
    selmailids_frm *f = open();
    // Two prompts appear; the first names the missing table.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().at(0).contains(QStringLiteral("Gone")));
    // Loading goes on past the missing table, so tables read after it still supply addresses.
    EXPECT_TRUE(texts(f->sub_li).contains(QStringLiteral("late@x.com")));
    EXPECT_TRUE(texts(f->sub_li).contains(QStringLiteral("zed@x.com")));
}

} // namespace
