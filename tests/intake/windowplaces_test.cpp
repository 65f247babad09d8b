/*
 * Checks where intake windows open and how they are laid out. The inbox, the fetch animation and
 * the autoresponder open centred over the main window. The inbox gives its auditor list most of
 * its height. The Direct Reply window opens centred, grows with a resize and wraps a long line of
 * the mail. showAt loads a form through Screens, gives it a size, shows it and waits until the
 * window system has exposed it, so that the geometry checks run on the window as placed.
 */
#include "intakefixture.h"

#include "core/ui/screens.h"
#include "intake/intakestate.h"
#include "intake/ui/mailfrm.h"
#include "support/mainwindowplace.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

using core::Screens;

namespace {

class WindowPlacesTest : public IntakeFixture {
protected:
    // Loads the form, gives it a size that fits over the main window and shows it.
    QWidget *showAt(const QString &name, const QSize &size)
    {
        QWidget *w = Screens::load(name);
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        // The size is set before Screens::show, so the window is placed for the size it opens
        // with.
        w->resize(size);
        Screens::show(name);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
};

TEST_F(WindowPlacesTest, TheInboxOpensCentredOverTheMainWindow)
{
    show_main_window();
    QWidget *inbox = showAt(QStringLiteral("mailfrm"), QSize(560, 400));
    ASSERT_TRUE(inbox);
    EXPECT_TRUE(centred_over_main_window(inbox));
}

TEST_F(WindowPlacesTest, TheFetchAndAutoresponderWindowsOpenCentredOverTheMainWindow)
{
    show_main_window();
    // The animation shown while mail is fetched, and Mail > Autoresponder.
    for (const char *name : {"mfetchinprogress_frm", "autoresponder"}) {
        SCOPED_TRACE(name);
        const QString form = QString::fromLatin1(name);
        EXPECT_TRUE(opens_centred_over_main_window(form));
    }
}

TEST_F(WindowPlacesTest, TheInboxStartsWithRoomForTheAuditorList)
{
    // No main window is shown here: only the list's own height and position within the inbox are
    // checked.
    auto *inbox = Screens::load<intake::mailfrm>(QStringLiteral("mailfrm"));
    inbox->sitm_click();
    inbox->show();
    inbox->Form_Activate();
    auto *list = inbox->findChild<QWidget *>(QStringLiteral("LV_sub_si"));
    ASSERT_TRUE(list);
    // Room for a dozen sent mails, not three.
    EXPECT_GE(list->height(), 200);
    // The list's bottom edge lies within 60 pixels of the inbox's bottom, so the list runs down
    // near the window's foot rather than leaving empty space below it.
    EXPECT_GT(list->geometry().bottom(), inbox->height() - 60);
}

TEST_F(WindowPlacesTest, TheDirectReplyOpensCentredGrowsAndWrapsTheMail)
{
    show_main_window();
    const QString line = QStringLiteral("Thank you for your enquiry about the price list, which we send with this "
                                        "reply together with the order form and the terms of delivery.");
    // Set before the window opens, so the Direct Reply window shows the reply to ann with the long
    // line as its text.
    intake::reply_handover() =
        intake::ReplyHandover{QStringLiteral("ann@client.example"), QStringLiteral("Offer"), line};
    QWidget *reply = showAt(QStringLiteral("Showdetails"), QSize(480, 420));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(centred_over_main_window(reply));

    auto *text = reply->findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
    ASSERT_TRUE(text);
    const QSize before = text->size();
    reply->resize(760, 560);
    // Lets the layouts apply the new size before the text box is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(reply->size(), QSize(760, 560));
    EXPECT_GT(text->width(), before.width() + 200);
    EXPECT_GT(text->height(), before.height() + 100);
    // The long line is shown on several lines of the box, none past its right edge.
    const QTextBlock block = text->document()->find(QStringLiteral("price list")).block();
    ASSERT_TRUE(block.isValid());
    EXPECT_TRUE(block.text().contains(line)) << block.text().toStdString();
    EXPECT_GT(block.layout()->lineCount(), 1);
    // A horizontal scroll bar maximum of 0 means no line is wider than the box.
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
    // Only with LQ_SCREENSHOT_DIR set are pictures saved: one at the enlarged size and one back at
    // the size the window opened with.
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(reply->grab().save(out + QStringLiteral("/direct_reply_large.png")));
        reply->resize(480, 420);
        QCoreApplication::processEvents();
        EXPECT_TRUE(reply->grab().save(out + QStringLiteral("/direct_reply_start.png")));
    }
}

} // namespace
