/*
 * Loads the inbox window over twelve stored mails, resizes it to 800x600 and then 1600x1000, and
 * after each resize checks that the mail list and the body box reach near the window's right edge,
 * that the body reaches near its bottom, and that the list grows taller. When LQ_SCREENSHOT_DIR is
 * set, each size is also saved as an image.
 */
#include "intakefixture.h"

#include "core/ui/screens.h"
#include "intake/ui/mailfrm.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTreeWidget>

using core::Screens;
using intake::mailfrm;

namespace {

const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));

class InboxSizesTest : public IntakeFixture {};

// The list and the mail take the room the window is given, at a small and a large size.
TEST_F(InboxSizesTest, TheListAndTheMailFillTheWindow)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.example"));
    // Twelve mails a minute apart give the list rows to lay out.
    for (int i = 0; i < 12; ++i)
        writeMail(QStringLiteral("Customer %1 <c%1@client.example>").arg(i), QStringLiteral("sales@acme.example"),
                  QStringLiteral("Enquiry number %1 about the price list").arg(i),
                  QStringLiteral("Name: Chloé Lee\nEmail: chloe@client.example\nCity: York"), kWhen.addSecs(i * 60));
    auto *w = Screens::load<mailfrm>(QStringLiteral("mailfrm"));
    w->show();
    w->Form_Activate();
    auto *list = w->findChild<QTreeWidget *>(QStringLiteral("LV_sub"));
    auto *body = w->findChild<QPlainTextEdit *>(QStringLiteral("txt_body"));
    ASSERT_TRUE(list && body);
    int lastListHeight = 0;
    // Sizes go from small to large: lastListHeight starts at 0, so the second size must beat the
    // first one's list height.
    for (const QSize size : {QSize(800, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        w->resize(size);
        // Lets the resize's layout run before any geometry is read.
        QCoreApplication::processEvents();
        // Maps to window coordinates so right() and bottom() compare directly with the window's
        // width and height.
        const QRect listAt(list->mapTo(w, QPoint()), list->size());
        const QRect bodyAt(body->mapTo(w, QPoint()), body->size());
        // 40 px at the right and 60 px at the bottom leave room for margins.
        EXPECT_GT(listAt.right(), w->width() - 40);
        EXPECT_GT(bodyAt.right(), w->width() - 40);
        EXPECT_GT(bodyAt.bottom(), w->height() - 60);
        EXPECT_GT(list->height(), lastListHeight);
        lastListHeight = list->height();
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
            EXPECT_TRUE(w->grab().save(out + QStringLiteral("/inbox_%1x%2.png").arg(size.width()).arg(size.height())));
        }
    }
}

} // namespace
