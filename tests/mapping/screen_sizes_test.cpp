/*
 * Checks that two mapping screens stretch their inbox list and body text with the window, and that
 * the wizard's step 4 opens at the geometry the user gave step 3. Each test first fills an account
 * with mails and shows screens by name through core::Screens. It then resizes or moves them and
 * runs settle() so layouts and deferred deletes finish before any geometry is read. When
 * LQ_SCREENSHOT_DIR is set, each checked state is also saved there as a PNG.
 */
#include "mappingfixture.h"

#include "core/ui/screens.h"
#include "mapping/ui/format_mail_frm.h"
#include "mapping/ui/mapwizardstep3_frm.h"
#include "mapping/ui/mapwizardstep4_frm.h"
#include "platform/sqldb.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

using core::Screens;
using namespace mapping;

namespace {

class MappingSizesTest : public MappingTest {
protected:
    void mails()
    {
        makeAccount();
        // Twelve mails with numbered subjects and the same body give the list rows to lay out.
        for (int i = 0; i < 12; ++i)
            addMail(QStringLiteral("Enquiry number %1 about the price list").arg(i),
                    QStringLiteral("Name: Chloé Lee\r\nEmail: chloe@client.example\r\nCity: York\r\n"));
    }
    static void settle()
    {
        // Three passes let events posted during an earlier pass run as well. DeferredDelete is
        // sent explicitly because processEvents alone does not delete objects queued with
        // deleteLater.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

TEST_F(MappingSizesTest, TheMailListsGrowWithTheirWindow)
{
    mails();
    for (const QString &name : {QStringLiteral("mapWizardStep3_frm"), QStringLiteral("Format_mail_frm")}) {
        SCOPED_TRACE(name.toStdString());
        Screens::show(name);
        QWidget *w = Screens::find(name);
        ASSERT_NE(w, nullptr);
        // Only Format_mail_frm is given a query choice and account 1 before measuring; the step 3
        // page is measured as shown.
        if (auto *page = qobject_cast<Format_mail_frm *>(w)) {
            page->query_c->setCurrentIndex(1);
            page->accountChosen(1);
        }
        auto *list = w->findChild<QTreeWidget *>(QStringLiteral("inbox_lv"));
        auto *body = w->findChild<QPlainTextEdit *>(QStringLiteral("body_t"));
        ASSERT_TRUE(list && body);
        int lastListHeight = 0;
        // The sizes go from small to large and lastListHeight starts at 0, so the first size only
        // needs a non-zero list height and the second must be strictly taller.
        for (const QSize size : {QSize(800, 600), QSize(1600, 1000)}) {
            w->resize(size);
            settle();
            EXPECT_EQ(w->size(), size);
            // The list's right edge, mapped into window coordinates, must come within 150 px of
            // the window's right edge; at 1600 wide it must pass x = 1450. The body's bottom must
            // come within 80 px, so at 1000 high it must pass y = 920.
            EXPECT_GT(list->mapTo(w, QPoint(list->width(), 0)).x(), w->width() - 150);
            EXPECT_GT(body->mapTo(w, QPoint(0, body->height())).y(), w->height() - 80);
            EXPECT_GT(list->height(), lastListHeight);
            lastListHeight = list->height();
            if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
                EXPECT_TRUE(w->grab().save(
                    out + QStringLiteral("/%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
            }
        }
        // Each screen is unloaded before the next one is shown, so only one is measured at a time;
        // settle lets its deletion finish.
        Screens::unload(name);
        settle();
    }
}

TEST_F(MappingSizesTest, EachStepOpensWhereTheLastOneWas)
{
    mails();
    Screens::show(QStringLiteral("mapWizardStep3_frm"));
    QWidget *step3 = Screens::find(QStringLiteral("mapWizardStep3_frm"));
    ASSERT_NE(step3, nullptr);
    const QRect moved(40, 60, 600, 500); // where the user put it, inside the smallest test screen
    step3->setGeometry(moved);
    // A real display answers a move later than the call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return step3->geometry() == moved; }, 30000));
    settle();
    // The draft gets a table, message and account before step 4 opens, so step 4 starts from a
    // filled-in draft.
    draft().map_mail_table = QStringLiteral("Shop");
    draft().map_message_id = QStringLiteral("1");
    draft().map_account_id = QStringLiteral("3");
    // Step 3 is gone before step 4 is shown, so the position step 4 takes has to outlast step 3's
    // unload.
    Screens::unload(QStringLiteral("mapWizardStep3_frm"));
    Screens::show(QStringLiteral("MapWizardStep4_frm"));
    QWidget *step4 = Screens::find(QStringLiteral("MapWizardStep4_frm"));
    ASSERT_NE(step4, nullptr);
    // The wait's own result is not checked; the EXPECT_EQ below reports the actual geometry if it
    // never matched.
    [[maybe_unused]] const bool placed = QTest::qWaitFor([&] { return step4->geometry() == moved; }, 30000);
    EXPECT_EQ(step4->geometry(), moved);
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(step4->grab().save(out + QStringLiteral("/MapWizardStep4_frm.png")));
    }
}

} // namespace
