/*
 * Drives the inbox window, mailfrm, and the fetch window over mails written into the fixture's
 * Maildir, reaching their widgets by object name. Outside the Mail Auditor's mode, loading the
 * inbox fetches the waiting mails into the account's table and lists them. The tests check the
 * list's order and sorting, the header and preview of the chosen row, Delete, and what Reply hands
 * to the Showdetails window. They also cover a restored backup, buttons folding into a menu, and
 * the Sent Items and Inbox views. Other tests check that very long values and big bodies never
 * hold the screen thread long. Windows are loaded, found and unloaded through the shared Screens,
 * and deferred deletes are sent before a window is said to be gone.
 */
#include "intakefixture.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/ui/bodyfill.h"
#include "core/ui/screens.h"
#include "intake/buttonfold.h"
#include "intake/intakestate.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/mfetchinprogress_frm.h"

#include "platform/sqldb.h"
#include "support/boxfillwatch.h"
#include "support/shownvalue.h"
#include "support/turnwatch.h"
#include "support/userduring.h"
#include "support/windowsystem.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using namespace intake;
using core::Screens;

namespace {

// The one time every mail starts from. Later mails add seconds or days to it, so their order by
// date is known in advance.
const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));

class MailfrmTest : public IntakeFixture {
protected:
    // Loads the inbox by its registered name. In the normal mode, this load is what fetches the
    // mails waiting in the Maildir.
    mailfrm *load() { return Screens::load<mailfrm>(QStringLiteral("mailfrm")); }

    template <class T> static T *child(QWidget *w, const char *name)
    {
        // The search covers every descendant, so a widget is found wherever the layout puts it.
        T *c = w->findChild<T *>(QLatin1String(name));
        // EXPECT rather than ASSERT, because a function that returns a value cannot hold an
        // ASSERT. A missing name is reported and null is returned, so callers that go on using the
        // pointer should assert on it first.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Returns the column's texts from top to bottom, as shown, so that a sort's result can be
    // compared as one list.
    static QStringList columnTexts(QTreeWidget *list, int column)
    {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts.append(list->topLevelItem(i)->text(column));
        return texts;
    }

    // Chooses the row, as a click on it does.
    static void select(QTreeWidget *list, int row) { list->setCurrentItem(list->topLevelItem(row)); }

    // click is handed on to closeBoxDuringWork. The plain test passes none, and the window-manager
    // test passes a WM_DELETE_WINDOW.
    void closeBoxDuringRefill(const std::function<void(QWidget *)> &click = {});
};

TEST_F(MailfrmTest, DeleteAndPreviewUseTheRowsOwnMail)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price request"),
              QStringLiteral("Body of the request"), kWhen);
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price"),
              QStringLiteral("Body of price"), kWhen);
    mailfrm *w = load();
    ASSERT_NE(w, nullptr);
    auto *list = child<QTreeWidget>(w, "LV_sub");
    auto *body = child<QPlainTextEdit>(w, "txt_body");
    // Both mails have the same date, and "Price" is the start of "Price request".
    ASSERT_EQ(columnTexts(list, 1), (QStringList{QStringLiteral("Price request"), QStringLiteral("Price")}));

    // Each row shows its own body, even though one subject begins the other.
    select(list, 1);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("Body of price"));
    select(list, 0);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("Body of the request"));

    select(list, 1);
    // Delete takes the chosen mail out of both the list and the sales table. The preview then
    // moves to the row that is left.
    child<QPushButton>(w, "Indelete_b")->click();
    EXPECT_EQ(columnTexts(list, 1), QStringList{QStringLiteral("Price request")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_subject FROM sales")).toString(), QStringLiteral("Price request"));
    EXPECT_EQ(body->toPlainText(), QStringLiteral("Body of the request"));
    // No prompt is raised: the delete asks for nothing.
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(MailfrmTest, TheListShowsEachAccountInTurnAndPreviewsTheFirstAsPlainText)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    addAccount(QStringLiteral("support"), QStringLiteral("support@acme.com"));
    // Support's mails are older by seconds than sales's, yet sales comes first in the list. The
    // accounts are shown in the order they were added, each one's mails by date.
    for (int i = 1; i <= 3; ++i)
        writeMail(QStringLiteral("s%1@x.com").arg(i), QStringLiteral("support@acme.com"),
                  QStringLiteral("Help %1").arg(i), QStringLiteral("h"), kWhen.addSecs(i));
    // Markup in the subject and body must come through as typed text and not be drawn.
    writeMail(QStringLiteral("a@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("<i>Offer</i>"),
              QStringLiteral("<b>bold?</b>"), kWhen.addSecs(10));
    writeMail(QStringLiteral("b@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Second"),
              QStringLiteral("s"), kWhen.addSecs(11));
    mailfrm *w = load();
    auto *list = child<QTreeWidget>(w, "LV_sub");
    EXPECT_EQ(columnTexts(list, 1),
              (QStringList{QStringLiteral("<i>Offer</i>"), QStringLiteral("Second"), QStringLiteral("Help 1"),
                           QStringLiteral("Help 2"), QStringLiteral("Help 3")}));
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    // This is kWhen plus 10 s, so 10:15:30 becomes 10:15:40, shown month first with AM/PM.
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("3/1/24 10:15:40 AM"));
    EXPECT_EQ(child<QLabel>(w, "Label3")->text(), QStringLiteral("5 of 5 mails processed"));

    auto *from = child<QLabel>(w, "lbl_from");
    // Plain text format, so "<i>" shows as its characters.
    EXPECT_EQ(from->textFormat(), Qt::PlainText);
    EXPECT_EQ(from->text(), QStringLiteral("From:  a@x.com\nSub:   <i>Offer</i>\nDate:  3/1/24 10:15:40 AM"));
    // The stored header separates its lines with carriage returns, where the label uses newlines.
    EXPECT_EQ(w->inbox_preview().at(0).header,
              QStringLiteral("From:  a@x.com\rSub:   <i>Offer</i>\rDate:  3/1/24 10:15:40 AM"));
    EXPECT_EQ(child<QPlainTextEdit>(w, "txt_body")->toPlainText(), QStringLiteral("<b>bold?</b>"));
    EXPECT_TRUE(child<QPlainTextEdit>(w, "txt_body")->isReadOnly());
}

TEST_F(MailfrmTest, EveryHeaderClickFlipsTheOneOrderAndDatesSortByTheirKey)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // Fill in an order that neither text nor date sorting keeps.
    const QStringList dates{QStringLiteral("2024-03-02 09:00:00"), QStringLiteral("2023-12-31 23:59:59"),
                            QStringLiteral("not a date"), QStringLiteral("2024-03-02 10:00:00")};
    // The mixed case makes a byte order differ from the order expected. Ascending runs a, b, c, D,
    // and the flips below give D, c, b, a.
    const QStringList subjects{QStringLiteral("b"), QStringLiteral("D"), QStringLiteral("a"), QStringLiteral("c")};
    // The rows go straight into the table and no mail file is written, so the list holds only
    // these four.
    for (int i = 0; i < dates.size(); ++i)
        sql(QStringLiteral("INSERT INTO sales (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body) "
                           "VALUES (?, ?, 'x@x.com', 'new', '')"),
            {subjects.at(i), dates.at(i)});
    mailfrm *w = load();
    auto *list = child<QTreeWidget>(w, "LV_sub");
    const QStringList shown = columnTexts(list, 2);

    // On the first click, dates come descending by their key: c (2024-03-02 10:00), b (09:00), D
    // (2023-12-31). The unreadable "not a date" (a) comes last.
    w->sort_list_by_column(2);
    EXPECT_EQ(columnTexts(list, 1),
              (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("D"), QStringLiteral("a")}));
    // key1 marks the sorted column in the first direction, key2 in the other, and keynone every
    // other column.
    EXPECT_EQ(w->headerIconKey(2), QStringLiteral("key1"));
    EXPECT_EQ(w->headerIconKey(1), QStringLiteral("keynone"));

    w->sort_list_by_column(2);
    EXPECT_EQ(columnTexts(list, 1),
              (QStringList{QStringLiteral("a"), QStringLiteral("D"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(w->headerIconKey(2), QStringLiteral("key2"));
    // The cells still show their date texts, not the keys.
    QStringList after = columnTexts(list, 2);
    std::sort(after.begin(), after.end());
    QStringList before = shown;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(after.contains(QStringLiteral("not a date")));

    // The list's one order flips again: the subjects come descending.
    w->sort_list_by_column(1);
    EXPECT_EQ(columnTexts(list, 1),
              (QStringList{QStringLiteral("D"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    // After the date column's two clicks, the first click on Subject still flips the one shared
    // order, so it comes descending.
    EXPECT_EQ(w->headerIconKey(1), QStringLiteral("key1"));
    EXPECT_EQ(w->headerIconKey(2), QStringLiteral("keynone"));
}

// A mail whose subject (folded over thousands of header lines) or sender is 2 MB: the inbox
// opens, draws, sorts and shows each mail's header without a turn of the screen thread over a
// tenth of a second; list and header show the start of the value, Reply hands it on whole.
TEST_F(MailfrmTest, ALongSubjectOrSenderHoldsNoTurnOfTheInboxOverATenthOfASecond)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // Putting CRLF before each " part " folds the subject over thousands of header lines. Once
    // unfolded, the stored subject must equal this text again.
    const QString subject = longLine(2 * 1024 * 1024);
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"),
              QString(subject).replace(QStringLiteral(" part "), QStringLiteral("\r\n part ")),
              QStringLiteral("Long subject"), kWhen);
    // 2 MB of "b" in front of @x.com.
    const QString sender = QString(2 * 1024 * 1024, QLatin1Char('b')) + QStringLiteral("@x.com");
    writeMail(sender, QStringLiteral("sales@acme.com"), QStringLiteral("Short"), QStringLiteral("Long sender"),
              kWhen.addSecs(1));

    // The fetch and the list's read of the stored rows come first; then every turn of the window.
    mailfrm *w = load();
    ASSERT_NE(w, nullptr);
    // The watch starts after load, so the fetch is not measured. Each grab() forces the window to
    // draw in full, so painting the long texts counts in the turns.
    TurnWatch watch;
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto *list = child<QTreeWidget>(w, "LV_sub");
    auto *from = child<QLabel>(w, "lbl_from");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    w->grab();
    ASSERT_TRUE(watch.turn());
    // Sort by From, Subject, Date and then Subject again, drawing the window after each.
    for (int column : {0, 1, 2, 1}) {
        w->sort_list_by_column(column);
        w->grab();
        ASSERT_TRUE(watch.turn());
    }
    for (int row : {0, 1, 0}) {
        select(list, row);
        w->grab();
        ASSERT_TRUE(watch.turn());
    }
    EXPECT_LT(watch.longestNowMs(), 100.0);
    saveShownShot(w, QStringLiteral("inbox_long_values"));

    // Which row holds the long subject depends on the last sort. "Short" marks the row of the long
    // sender.
    const int subjectRow = list->topLevelItem(0)->text(1) == QLatin1String("Short") ? 1 : 0;
    // The rows keep what was stored, whole.
    ASSERT_TRUE(list->topLevelItem(subjectRow)->text(1) == subject);
    ASSERT_TRUE(list->topLevelItem(1 - subjectRow)->text(0) == sender);
    // whyNotItsStart gives an empty text when what is drawn begins the value as stored.
    EXPECT_EQ(whyNotItsStart(shownText(list, list->model()->index(subjectRow, 1)), subject), QString());
    EXPECT_EQ(whyNotItsStart(shownText(list, list->model()->index(1 - subjectRow, 0)), sender), QString());
    // The header names each mail by the start of its long value.
    select(list, subjectRow);
    QStringList lines = from->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("From:  ann@x.com"));
    // mid(7) drops the label "Sub:   ": four characters and three spaces. "From:  " below is also
    // seven.
    EXPECT_EQ(whyNotItsStart(lines.at(1).mid(7), subject), QString());
    select(list, 1 - subjectRow);
    lines = from->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(whyNotItsStart(lines.at(0).mid(7), sender), QString());
    EXPECT_EQ(lines.at(1), QStringLiteral("Sub:   Short"));

    select(list, subjectRow);
    // Reply takes the whole subject, not the part the header showed.
    w->replym_Click();
    EXPECT_TRUE(reply_handover().reply_subject == subject);
}

TEST_F(MailfrmTest, ButtonsFoldIntoTheMenuAsTheFrameNarrows)
{
    const struct {
        int width, shown, chevron;
        bool chevronShown;
        int firstItem;
    } cases[] = {
        {9000, 3, 8790, true, 3}, {8790, 2, 7500, true, 2}, {8000, 2, 7500, true, 2}, {7000, 1, 6390, true, 1},
        {7500, 1, 6390, true, 1}, {6000, 0, 5040, true, 0}, {4000, 4, 3490, true, 0}, {10035, 4, 9780, false, 0},
    };
    for (const auto &c : cases) {
        const ButtonFold f = fold_buttons(c.width);
        EXPECT_EQ(f.shownButtons, c.shown) << c.width;
        EXPECT_EQ(f.chevronShown, c.chevronShown) << c.width;
        EXPECT_EQ(f.chevronLeft, c.chevron) << c.width;
        // firstMenuItem is only compared when the fold reports that the menu changed.
        if (f.menuChanged) {
            EXPECT_EQ(f.firstMenuItem, c.firstItem) << c.width;
        }
    }
    // At full width nothing is folded, so the menu is left as it was.
    EXPECT_FALSE(fold_buttons(10035).menuChanged);
    EXPECT_EQ(fold_buttons(8800, 8820).shownButtons, 2); // the Sent Item view's Cancel starts at 8820

    // The window: 9000 twips of frame leave Cancel to the menu.
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    mailfrm *w = load();
    w->Form_Activate();
    // The window loses 1035 twips, which at 15 twips to the pixel is 69 pixels.
    w->resize(w->width() - (10035 - 9000) / 15, w->height());
    w->layoutOnResize();
    EXPECT_FALSE(child<QPushButton>(w, "Command1")->isVisibleTo(w));
    EXPECT_TRUE(child<QPushButton>(w, "Command2")->isVisibleTo(w));
    EXPECT_TRUE(child<QPushButton>(w, "showoptions_b")->isVisibleTo(w));
    // 8790 / 15 is exactly 586.
    EXPECT_EQ(child<QPushButton>(w, "showoptions_b")->x(), 586); // 8790 twips
    auto *menu = child<QMenu>(w, "buttons");
    QStringList items;
    // Hidden actions are skipped, so what remains is what the fold left to the menu.
    for (QAction *a : menu->actions())
        if (a->isVisible())
            items.append(a->objectName());
    EXPECT_EQ(items, QStringList{QStringLiteral("cancelm")});
}

TEST_F(MailfrmTest, TheMailAuditorFetchesNothingAndTheInboxViewListsWhatIsStored)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    sql(QStringLiteral("INSERT INTO sales (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body) "
                       "VALUES ('Stored', '2024-03-01 10:00:00', 'a@x.com', 'new', 'b')"));
    writeMail(QStringLiteral("b@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Waiting"),
              QStringLiteral("w"), kWhen);
    // In the Mail Auditor's mode the inbox opens without fetching. The waiting mail stays a file,
    // and the list starts empty.
    core::set_auditor_mode(true);
    mailfrm *w = load();
    auto *list = child<QTreeWidget>(w, "LV_sub");
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(messageFiles().size(), 1);
    EXPECT_EQ(child<QComboBox>(w, "account_c")->count(), 2);

    // Sent Items, then Inbox: the Inbox view lists what the table already holds, still without a
    // fetch.
    w->sitm_click();
    EXPECT_FALSE(child<QWidget>(w, "inbox_fr")->isVisibleTo(w));
    w->inb_click();
    EXPECT_TRUE(child<QWidget>(w, "inbox_fr")->isVisibleTo(w));
    EXPECT_EQ(columnTexts(list, 1), QStringList{QStringLiteral("Stored")});
    // The stored row is still the only one, so the waiting mail was never taken in.
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 1);
}

TEST_F(MailfrmTest, TheSentItemViewHasItsCaptionWholeAndACancelThatLeaves)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    core::set_auditor_mode(true);
    Screens::show(QStringLiteral("mailfrm"));
    auto *w = Screens::find<mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_NE(w, nullptr);
    w->sitm_click();

    // Image6 carries the view's caption. A width of at least its size hint means the text is not
    // cut, and it must end before the account box starts.
    auto *view = child<QLabel>(w, "Image6");
    EXPECT_GE(view->width(), view->sizeHint().width());
    EXPECT_LT(view->geometry().right(), child<QWidget>(w, "account_c")->x());

    QWidget *frame = child<QWidget>(w, "sentitems_fr");
    auto *cancel = child<QPushButton>(w, "SCancel_b");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisibleTo(w));
    EXPECT_TRUE(cancel->isEnabled());
    // Cancel lies wholly inside the Sent Items frame, where it can be seen and clicked.
    EXPECT_TRUE(frame->rect().contains(cancel->geometry()));
    for (const char *name : {"Sdelete_b", "SReply_b", "Ssendmail_b"})
        EXPECT_NE(child<QPushButton>(w, name), nullptr) << name;

    cancel->click();
    // Several rounds of posted events and processing, since closing may post further events before
    // the window is unloaded.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, 0), QCoreApplication::processEvents();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
}

TEST_F(MailfrmTest, ReplyHandsTheSelectedMailToTheReplyWindow)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Offer"),
              QStringLiteral("Hello\nthere"), kWhen);
    mailfrm *w = load();
    // Set before the click. Replying clears it, as the check below shows.
    core::set_reply_from_auditor(true);
    child<QPushButton>(w, "Inreply_b")->click();
    // The inbox is removed by deferred delete, so those events must be sent before asking whether
    // it is still loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
    EXPECT_FALSE(core::reply_from_auditor());
    EXPECT_EQ(reply_handover().reply_from, QStringLiteral("ann@x.com"));
    EXPECT_EQ(reply_handover().reply_subject, QStringLiteral("Offer"));
    // The LF written in the body arrives as CRLF in the handover.
    EXPECT_EQ(reply_handover().reply_body, QStringLiteral("Hello\r\nthere"));
    QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(child<QLineEdit>(reply, "mailid_t")->text(), QStringLiteral("ann@x.com"));
}

// Each enquiry is answered under the account it came to, chosen in the reply window.
TEST_F(MailfrmTest, TheReplyWindowChoosesTheAccountTheMailCameTo)
{
    addAccount(QStringLiteral("info"), QStringLiteral("info@acme.com"));
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    addAccount(QStringLiteral("press"), QStringLiteral("press@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Offer"),
              QStringLiteral("Hello"), kWhen);
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("press@acme.com"), QStringLiteral("Interview"),
              QStringLiteral("Hi"), kWhen.addSecs(5));
    // Each mail belongs to the account its To address names: sales and press, never info, which
    // was added first.
    for (const auto &[subject, account] : {std::pair{QStringLiteral("Offer"), QStringLiteral("sales")},
                                           std::pair{QStringLiteral("Interview"), QStringLiteral("press")}}) {
        SCOPED_TRACE(subject.toStdString());
        mailfrm *w = load();
        auto *list = child<QTreeWidget>(w, "LV_sub");
        // Found by subject, since the list's order is not what this test checks.
        const QList<QTreeWidgetItem *> rows = list->findItems(subject, Qt::MatchExactly, 1);
        ASSERT_EQ(rows.size(), 1);
        select(list, list->indexOfTopLevelItem(rows.first()));
        child<QPushButton>(w, "Inreply_b")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(child<QComboBox>(reply, "send_c")->currentText(), account);
        // The reply window is closed and deleted so the next round's load finds nothing left over.
        reply->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Where a mail's replies go is kept with the mail: a backup restored brings it back, and
// Reply on the restored mail still answers the visitor.
TEST_F(MailfrmTest, WhereRepliesGoComesBackWithARestoredBackup)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // The mail comes from a service and its Reply-To names the visitor, so replies must go to the
    // visitor.
    writeMail(QStringLiteral("bookings@service.example"), QStringLiteral("sales@acme.com"), QStringLiteral("Booking"),
              QStringLiteral("Room 2"), kWhen, QStringLiteral("Reply-To: Ann <ann@visitor.example>\r\n"));
    // The load fetches the mail into sales, and the unload leaves it stored for the backup.
    ASSERT_NE(load(), nullptr);
    Screens::unload(QStringLiteral("mailfrm"));
    const QString backup = QDir(home()).filePath(QStringLiteral("backup.mdb"));
    core::copy_database_to(backup);
    // The rows are deleted after the copy, so anything Reply finds later can only have come back
    // with the restore.
    sql(QStringLiteral("DELETE FROM sales"));
    ASSERT_FALSE(core::restore_database(backup).isEmpty());
    ASSERT_TRUE(core::open_database());
    // lqx_Email keeps the From. Where replies go is kept apart from it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_Email FROM sales")).toString(),
              QStringLiteral("bookings@service.example"));

    mailfrm *w = load();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(columnTexts(child<QTreeWidget>(w, "LV_sub"), 1), QStringList{QStringLiteral("Booking")});
    child<QPushButton>(w, "Inreply_b")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(reply_handover().reply_from, QStringLiteral("ann@visitor.example"));
}

// A booking (From the booking service, Reply-To the visitor) taken by an earlier release,
// which kept neither where replies go nor what knows the mail, from a store that is only
// read or (param) moved into the program's folder. The fetch after the upgrade meets it
// again: Reply answers the visitor.
class BookingOfAnEarlierRelease : public MailfrmTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BookingOfAnEarlierRelease, IsAnsweredToTheVisitorAfterTheUpgrade)
{
    const bool moved = GetParam();
    // With moved, the automation path is kept and the mail is moved into the program's folder.
    // Otherwise a mailto handler is named and the store is only read.
    useMailtoHandler(moved ? QString() : QStringLiteral("mailreader.desktop"));
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("bookings@service.example"), QStringLiteral("sales@acme.com"), QStringLiteral("Booking"),
              QStringLiteral("Ann Lee, 1 Mill Lane, Room 2"), kWhen,
              QStringLiteral("Reply-To: Ann <ann@visitor.example>\r\n"));
    ASSERT_NE(load(), nullptr);
    Screens::unload(QStringLiteral("mailfrm"));
    ASSERT_EQ(messageFiles(QStringLiteral("Lumen_Quill_wizard")).size(), moved ? 1 : 0);
    // Dropping these leaves the database as the earlier release left it: without the identity
    // table or the reply-to column.
    sql(QStringLiteral("DROP TABLE lq_mail_identity"));
    sql(QStringLiteral("ALTER TABLE sales DROP COLUMN lqx_replyto"));

    // Two loads after the upgrade: the second must still answer the visitor and must not store the
    // mail a second time.
    for (int round = 0; round < 2; ++round) {
        mailfrm *w = load();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(columnTexts(child<QTreeWidget>(w, "LV_sub"), 1), QStringList{QStringLiteral("Booking")});
        child<QPushButton>(w, "Inreply_b")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(reply_handover().reply_from, QStringLiteral("ann@visitor.example")) << "round " << round;
        Screens::unload(QStringLiteral("mailfrm"));
    }
    // One row after both rounds: meeting the mail again did not store it twice.
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 1);
}

INSTANTIATE_TEST_SUITE_P(ReadOrMoved, BookingOfAnEarlierRelease, ::testing::Bool());

// The user clicks Ann's enquiry, moves the highlight to Bob's by a key (after a header
// sort too) and answers: the preview shows Bob's mail, and the reply goes to Bob quoting
// Bob's own mail, nothing of Ann's.
TEST_F(MailfrmTest, ReplyAndPreviewFollowTheMailTheHighlightMovedTo)
{
    const QString annBody = QStringLiteral("Name: Ann Smith\nE-mail: ann@x.com\nAddress: 1 Mill Lane\nPrices please");
    const QString bobBody = QStringLiteral("Name: Bob Jones\nE-mail: bob@y.com\nAddress: 9 High St\nA brochure please");
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price request"), annBody,
              kWhen);
    writeMail(QStringLiteral("bob@y.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Brochure"), bobBody,
              kWhen.addSecs(60));
    enum class Reply { Button, Menu, DoubleClick };
    const struct {
        const char *how;
        std::function<void(QTreeWidget *)> move;
        Reply reply;
    } cases[] = {
        {"Down", [](QTreeWidget *list) { QTest::keyClick(list, Qt::Key_Down); }, Reply::Button},
        {"End", [](QTreeWidget *list) { QTest::keyClick(list, Qt::Key_End); }, Reply::Menu},
        {"a typed letter", [](QTreeWidget *list) { QTest::keyClicks(list, QStringLiteral("b")); }, Reply::Button},
        // From, descending: Bob's mail comes first, Ann's stays chosen until Home.
        {"a header sort, then Home",
         [](QTreeWidget *list) {
             QHeaderView *header = list->header();
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
             ASSERT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("bob@y.com"));
             QTest::keyClick(list, Qt::Key_Home);
         },
         Reply::Button},
        // A double click answers the row it is on, whatever was clicked before.
        {"a double click", nullptr, Reply::DoubleClick},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        mailfrm *w = load();
        ASSERT_NE(w, nullptr);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        auto *list = child<QTreeWidget>(w, "LV_sub");
        auto *from = child<QLabel>(w, "lbl_from");
        auto *body = child<QPlainTextEdit>(w, "txt_body");
        ASSERT_EQ(columnTexts(list, 0), (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@y.com")}));
        // The row's rectangle on screen, so that clicks land where a user's would.
        const auto rowRect = [list](const QString &sender) {
            return list->visualItemRect(list->findItems(sender, Qt::MatchExactly, 0).value(0));
        };
        // A real click on Ann's row first, so that each move below has a choice to move away from.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect(QStringLiteral("ann@x.com")).center());
        ASSERT_EQ(body->toPlainText(), annBody);

        // The double-click case has no move: its reply chooses Bob's row by the clicks themselves.
        if (c.move) {
            c.move(list);
            EXPECT_TRUE(from->text().startsWith(QStringLiteral("From:  bob@y.com\nSub:   Brochure\n")))
                << from->text().toStdString();
            EXPECT_EQ(body->toPlainText(), bobBody);
        }

        // Cleared so that a reply which hands nothing over cannot pass on the previous case's
        // values.
        reply_handover() = ReplyHandover{};
        switch (c.reply) {
        case Reply::Button:
            child<QPushButton>(w, "Inreply_b")->click();
            break;
        case Reply::Menu:
            // Triggers the Reply action in the fold-out menu instead of the button.
            child<QMenu>(w, "buttons")->findChild<QAction *>(QStringLiteral("replym"))->trigger();
            break;
        case Reply::DoubleClick:
            // As the user makes it: a click, then the second press.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect(QStringLiteral("bob@y.com")).center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowRect(QStringLiteral("bob@y.com")).center());
            break;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
        EXPECT_EQ(reply_handover().reply_from, QStringLiteral("bob@y.com"));
        EXPECT_EQ(reply_handover().reply_subject, QStringLiteral("Brochure"));
        EXPECT_EQ(reply_handover().reply_body, QString(bobBody).replace(QLatin1Char('\n'), QLatin1String("\r\n")));
        QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(child<QLineEdit>(reply, "mailid_t")->text(), QStringLiteral("bob@y.com"));
        // Text1 is the reply's text, with the quoted mail at its end.
        const QString quoted = child<QPlainTextEdit>(reply, "Text1")->toPlainText();
        EXPECT_TRUE(quoted.endsWith(bobBody)) << quoted.toStdString();
        EXPECT_FALSE(quoted.contains(QStringLiteral("Ann"))) << quoted.toStdString();
        // Unloaded so that the next case finds no reply window and checks a new one.
        Screens::unload(QStringLiteral("Showdetails"));
    }
}

// With nothing chosen (the cursor moved off the highlight), the preview shows no mail and
// Reply answers none.
TEST_F(MailfrmTest, WithNoMailChosenThePreviewIsEmptyAndReplyDoesNothing)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Offer"),
              QStringLiteral("Hello"), kWhen);
    writeMail(QStringLiteral("bob@y.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Visit"),
              QStringLiteral("Hi"), kWhen.addSecs(60));
    mailfrm *w = load();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto *list = child<QTreeWidget>(w, "LV_sub");
    ASSERT_EQ(child<QPlainTextEdit>(w, "txt_body")->toPlainText(), QStringLiteral("Hello"));
    // Ctrl with Down moves the cursor to Bob's row without choosing it, so no row is chosen.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(child<QPlainTextEdit>(w, "txt_body")->toPlainText(), QString());
    EXPECT_EQ(child<QLabel>(w, "lbl_from")->text(), QString());
    reply_handover() = ReplyHandover{};
    // Reply with nothing chosen: the inbox stays and nothing is handed over.
    child<QPushButton>(w, "Inreply_b")->click();
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("mailfrm")));
    EXPECT_TRUE(reply_handover().reply_from.isEmpty());
}

TEST_F(MailfrmTest, TheFetchWindowLoadsTheInboxAndGoesWithIt)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Offer"),
              QStringLiteral("x"), kWhen);
    Screens::show(QStringLiteral("mfetchinprogress_frm"));
    auto *fetch = Screens::find<mfetchinprogress_frm>(QStringLiteral("mfetchinprogress_frm"));
    ASSERT_NE(fetch, nullptr);
    // The fetch waits for its timer's tick. The test calls the tick itself rather than waiting.
    EXPECT_TRUE(child<QTimer>(fetch, "Timer1")->isActive());
    fetch->Timer1_Timer();
    EXPECT_FALSE(fetch->isVisible());
    QWidget *inbox = Screens::find(QStringLiteral("mailfrm"));
    ASSERT_NE(inbox, nullptr);
    EXPECT_TRUE(inbox->isVisible());
    // The inbox comes up modal over the whole program.
    EXPECT_EQ(inbox->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 1);

    // Command1 is the inbox's Cancel. Closing the inbox also takes the fetch window away.
    child<QPushButton>(inbox, "Command1")->click();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, 0), QCoreApplication::processEvents();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mfetchinprogress_frm")));
}

TEST_F(MailfrmTest, TheFetchWindowShowsItsWholeTextAboveTheProgressBar)
{
    auto *fetch = Screens::load<mfetchinprogress_frm>(QStringLiteral("mfetchinprogress_frm"));
    ASSERT_NE(fetch, nullptr);
    auto *label = child<QLabel>(fetch, "Label1");
    auto *bar = child<QWidget>(fetch, "fetch_pb");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(fetch->rect().contains(label->geometry())) << "label cut off by the window";
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "label cut off below";
    // A rough room check: the label's width times its whole lines must be at least the width of
    // the text laid out on one line.
    EXPECT_GE(label->width() * (label->height() / label->fontMetrics().lineSpacing()),
              label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_GT(bar->y(), label->geometry().bottom());
    EXPECT_TRUE(fetch->rect().contains(bar->geometry()));
}

TEST_F(MailfrmTest, TheWizardsFetchClosesTheInboxAgain)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Offer"),
              QStringLiteral("x"), kWhen);
    // The wizard's fetch needs no tick from the test: processing events is enough. It unloads both
    // windows and clears the flag.
    core::set_wizard_fetch(true);
    Screens::show(QStringLiteral("mfetchinprogress_frm"));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, 0), QCoreApplication::processEvents();
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 1);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mfetchinprogress_frm")));
    EXPECT_FALSE(core::wizard_fetch());
}

TEST_F(MailfrmTest, EnquiriesFetchedBecomeContactRowsOfTheirMap)
{
    const int map = addSalesWithLeads();
    sql(QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) "
                       "VALUES ('Name', 'Line1', '', 0, ?, 0), ('City', 'Line2', '', 0, ?, 0)"),
        {map, map});
    platform::sql::addTextColumn(db(), QStringLiteral("Leads"), QStringLiteral("Name"));
    platform::sql::addTextColumn(db(), QStringLiteral("Leads"), QStringLiteral("City"));
    // One body ends its lines with LF and the other with CRLF, and both must split into the same
    // lines.
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
              QStringLiteral("Name: Ann\nCity: Leeds\n"), kWhen);
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
              QStringLiteral("Name: Bob\r\nCity: York\r\n"), kWhen.addSecs(5));
    // This subject matches no map, so Cy gets no contact row.
    writeMail(QStringLiteral("cy@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Something else"),
              QStringLiteral("Name: Cy\n"), kWhen.addSecs(9));

    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(rowCount(QStringLiteral("Leads")), 2);
    // With nothing to ignore, "Name: Ann" is stored as ": Ann" and "City: Leeds" as ": Leeds". The
    // sender fills lqx_email.
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(Name || '/' || City || '/' || lqx_email, ';') FROM "
                                    "(SELECT * FROM Leads ORDER BY message_id)"))
                  .toString(),
              QStringLiteral(": Ann/: Leeds/ann@x.com;: Bob/: York/bob@x.com"));
    // Only the two mails that matched a map are marked processed.
    EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_processed = -1")), 2);
}

TEST_F(MailfrmTest, Screenshot)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("Ann Smith <ann@client.example>"), QStringLiteral("sales@acme.com"),
              QStringLiteral("Price request"), QStringLiteral("Name: Ann\nCity: Leeds\nPlease send prices."), kWhen);
    writeMail(QStringLiteral("bob@client.example"), QStringLiteral("sales@acme.com"), QStringLiteral("Brochure"),
              QStringLiteral("Name: Bob\nCity: York"), kWhen.addSecs(3600));
    writeMail(QStringLiteral("cy@client.example"), QStringLiteral("sales@acme.com"), QStringLiteral("Visit"),
              QStringLiteral("Name: Cy"), kWhen.addDays(1));
    mailfrm *w = load();
    w->show();
    w->Form_Activate();
    QCoreApplication::processEvents();
    const QPixmap shot = w->grab();
    // The grab covers the whole window at its own size.
    EXPECT_EQ(shot.size(), w->size());
    // LQ_SCREENSHOT_DIR keeps a picture to look at.
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(shot.save(out + QStringLiteral("/mailfrm.png")));
    }
    EXPECT_EQ(child<QTreeWidget>(w, "LV_sub")->topLevelItemCount(), 3);
}

TEST_F(MailfrmTest, EscapeClosesTheInboxAndTheSentItemView)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    for (const bool sentItems : {false, true}) {
        SCOPED_TRACE(sentItems);
        // A QPointer, because Escape may delete the window. The check below accepts it either gone
        // or hidden.
        QPointer<mailfrm> w = load();
        ASSERT_TRUE(w);
        if (sentItems)
            w->sitm_click();
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(!w || !w->isVisible());
        EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
    }
}

// The close box clicked while the inbox lists its mails again (after a Delete, and in the Mail
// Auditor's Inbox view): the list is filled to its end in the window still there, which goes
// once that is done; nothing stored is lost.
void MailfrmTest::closeBoxDuringRefill(const std::function<void(QWidget *)> &click)
{
    // Each inserted row sleeps for 1 ms, so 300 rows make a refill of about a third of a second,
    // long enough for the close to arrive during it.
    constexpr int kMails = 300;
    struct Case {
        const char *label;
        bool auditor;
        std::function<void(mailfrm *)> refill;
        int listed; // what the refill lists
    };
    // Delete lists one row fewer than were stored. The Auditor's Inbox view lists them all.
    const Case cases[] = {
        {"Delete", false, [](mailfrm *w) { w->findChild<QPushButton *>(QStringLiteral("Indelete_b"))->click(); },
         kMails - 1},
        {"the Mail Auditor's Inbox view", true,
         [](mailfrm *w) { w->findChild<QAction *>(QStringLiteral("inb"))->trigger(); }, kMails},
    };
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        // Each case starts from an empty table, so its counts are its own.
        sql(QStringLiteral("DELETE FROM sales"));
        sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO sales (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body) "
                           "SELECT 'Mail ' || i, '2024-03-01 10:00:00', 'a' || i || '@x.com', 'new', 'b' FROM n")
                .arg(kMails));
        core::set_auditor_mode(k.auditor);
        Screens::show(QStringLiteral("mailfrm"));
        QPointer<mailfrm> w = Screens::find<mailfrm>(QStringLiteral("mailfrm"));
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // In the auditor's mode the list is switched to Sent Items first, so that the Inbox action
        // fills it again.
        if (k.auditor)
            w->sitm_click();
        auto *list = child<QTreeWidget>(w, "LV_sub");
        // A row is chosen so that Delete has a mail to remove.
        select(list, 0);

        // Each row takes a while, so that the refill lets events through at its turns.
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [] { QThread::msleep(1); });
        // The close is sent while the refill runs, once the list has rows again.
        ASSERT_TRUE(closeBoxDuringWork(
            w, [&] { k.refill(w); }, [&] { return list->topLevelItemCount() > 0; }, click));
        // Right after the close, the window is hidden and unloaded but still exists. It is deleted
        // later, as the wait below shows.
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->isVisible());
        // The list was filled to its end in the window that was closed.
        EXPECT_EQ(list->topLevelItemCount(), k.listed);
        EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 30000));
        // The table matches what was listed: the close lost no row, and Delete removed only the
        // one chosen.
        EXPECT_EQ(rowCount(QStringLiteral("sales")), k.listed);
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(MailfrmTest, TheCloseBoxDuringARefillTakesTheWindowOnlyOnceTheRefillIsDone)
{
    closeBoxDuringRefill();
}

// An HTML-only mail of 400,000 lines, as a form service sends a long listing: its body is put
// in the box a piece at a time, the windows are served between the pieces, and the box ends
// with the whole body; another mail chosen meanwhile is all the box shows.
TEST_F(MailfrmTest, ABigHtmlMailIsPlacedInTurnsAndAnotherChosenMeanwhileIsAllTheBoxShows)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    QByteArray html = "<html><body>";
    // 400,000 lines of at least 26 bytes each: over ten megabytes of markup.
    for (int i = 0; i < 400000; ++i)
        html += "Row " + QByteArray::number(i) + " of the listing<br>\r\n";
    html += "</body></html>\r\n";
    // Written by hand because writeMail only writes text/plain mails.
    QFile big(QDir(maildir()).filePath(QStringLiteral("new/1690000000.big.test")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write("From: lists@service.example\r\nTo: sales@acme.com\r\nSubject: Listing\r\n"
              "Date: Fri, 01 Mar 2024 10:15:30 +0000\r\nMessage-ID: <big@service.example>\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n\r\n" +
              html);
    big.close();
    // Dated a day after kWhen, so it is newer than the big mail.
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Offer"),
              QStringLiteral("Hello\nthere"), kWhen.addDays(1));

    // The list reads the big mail first: it is the first row when the inbox opens.
    mailfrm *w = load();
    ASSERT_NE(w, nullptr);
    auto *list = child<QTreeWidget>(w, "LV_sub");
    auto *body = child<QPlainTextEdit>(w, "txt_body");
    auto *from = child<QLabel>(w, "lbl_from");
    ASSERT_EQ(columnTexts(list, 1), (QStringList{QStringLiteral("Listing"), QStringLiteral("Offer")}));
    // CRLF is turned into LF so that it compares with the box's plain text.
    const QString whole = scalar(QStringLiteral("SELECT lqx_body FROM sales WHERE lqx_subject = 'Listing'"))
                              .toString()
                              .replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // What the intake keeps of it: millions of characters, over a quarter of a million lines.
    ASSERT_GT(whole.size(), 4 * 1024 * 1024);
    ASSERT_GT(whole.count(QLatin1Char('\n')), 250000);
    const QString small = QStringLiteral("Hello\nthere");

    // The most turns either fill took. The third case uses it to decide how long to wait.
    int turnsForWhole = 0;
    {
        SCOPED_TRACE("opening the inbox with it as the first row");
        // Follows the box as it fills toward the whole text, counting the turns and paints that
        // happen while it holds only a part.
        BoxFillWatch watch(body, whole);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.holdsWhole(); }, 120000));
        // Turns and paints came before the end, so the box was filled in pieces with the screen
        // served in between.
        EXPECT_GT(watch.partTurns, 0);
        EXPECT_GT(watch.partPaints, 0);
        EXPECT_EQ(body->toPlainText(), whole);
        turnsForWhole = watch.turns;
    }
    // Another mail is chosen first, so that choosing the big one again starts a new fill.
    select(list, 1);
    ASSERT_EQ(body->toPlainText(), small);
    {
        SCOPED_TRACE("choosing it in the list");
        BoxFillWatch watch(body, whole);
        select(list, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.holdsWhole(); }, 120000));
        EXPECT_GT(watch.partTurns, 0);
        EXPECT_GT(watch.partPaints, 0);
        EXPECT_EQ(body->toPlainText(), whole);
        EXPECT_TRUE(from->text().startsWith(QStringLiteral("From:  lists@service.example\nSub:   Listing\n")));
        turnsForWhole = std::max(turnsForWhole, watch.turns);
    }
    {
        SCOPED_TRACE("another mail chosen while it is placed");
        select(list, 1);
        BoxFillWatch watch(body, whole);
        select(list, 0);
        // Waits until the fill is under way, then leaves it for the small mail.
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.partTurns > 0; }, 60000));
        select(list, 1);
        EXPECT_EQ(body->toPlainText(), small);
        // Long enough for the abandoned body to have been placed twice over.
        ASSERT_TRUE(watch.turn(2 * turnsForWhole + 2));
        EXPECT_EQ(body->toPlainText(), small);
        EXPECT_TRUE(from->text().startsWith(QStringLiteral("From:  ann@x.com\nSub:   Offer\n")));
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// A mail of one long line, a base64 line of 2 MB sent as text: the preview places it in turns
// none of which holds the screen thread for long, without laying the line out again whole at
// every piece, and holds the body as it is, shown from its start.
TEST_F(MailfrmTest, AMailOfOneLongLineIsPreviewedInTurnsThatHoldTheScreenBriefly)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    QString line;
    // The same text repeated with no line break until it passes 2 MB.
    while (line.size() < 2 * 1024 * 1024)
        line += QStringLiteral("UEsDBBQAAAAIAGx0c1hB9kq3fQAAAJ8AAAAJAAAAcmVhZG1lLnR4dA+/");
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Attachment"), line, kWhen);

    mailfrm *w = load();
    ASSERT_NE(w, nullptr);
    auto *body = child<QPlainTextEdit>(w, "txt_body");
    // The preview's filler is a child of the box. Its complete() and text() tell when the whole
    // body has been placed.
    auto *fill = body->findChild<core::BodyFill *>();
    ASSERT_TRUE(fill);
    const QString whole = scalar(QStringLiteral("SELECT lqx_body FROM sales"))
                              .toString()
                              .replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ASSERT_TRUE(whole.contains(line));
    w->show();
    // From the window's first drawing on: its own making is not what is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    TurnWatch watch;
    // Runs the event loop until the fill is complete, bounding each turn to kScreenTurnBoundMs.
    ASSERT_TRUE(watch.turnUntil([&] { return fill->complete(); }, kScreenTurnBoundMs));
    EXPECT_LE(watch.longestMs, kScreenTurnBoundMs) << watch.told().toStdString();
    EXPECT_TRUE(fill->text() == whole);
    // The cursor and scroll bar stay at 0, so the body is shown from its first characters.
    EXPECT_EQ(body->textCursor().position(), 0);
    EXPECT_EQ(body->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

class UnderWindowManagerInbox : public MailfrmTest {};

// The same with the close box's WM_DELETE_WINDOW as the X server delivers it.
TEST_F(UnderWindowManagerInbox, TheCloseBoxDuringARefillTakesTheWindowOnlyOnceTheRefillIsDone)
{
    closeBoxDuringRefill([](QWidget *w) { windowsystem::delete_window_request(w); });
}

class UnderWindowManagerFetchWindow : public MailfrmTest {};

// The fetch cannot be stopped: the window manager offers no close for its window, and a
// close asked all the same (the window manager's, a close box's WM_DELETE_WINDOW) leaves it
// on screen until the fetch it tells of has run.
TEST_F(UnderWindowManagerFetchWindow, OffersNoCloseAndStaysOnScreenUntilTheFetchHasRun)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Offer"),
              QStringLiteral("x"), kWhen);
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Visit"),
              QStringLiteral("y"), kWhen.addSecs(60));
    Screens::show(QStringLiteral("mfetchinprogress_frm"));
    QPointer<mfetchinprogress_frm> fetch = Screens::find<mfetchinprogress_frm>(QStringLiteral("mfetchinprogress_frm"));
    ASSERT_TRUE(fetch);
    // The test makes the timer's tick itself, once the close requests have been handled.
    child<QTimer>(fetch, "Timer1")->stop();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fetch));
    EXPECT_TRUE(windowsystem::offers_no_close(fetch, QStringLiteral("fetchwindow")));
    // The window still exists after the close requests that offers_no_close made.
    ASSERT_TRUE(fetch);

    // The fetch it tells of runs: the inbox comes with the mails, and the window goes with it.
    fetch->Timer1_Timer();
    QWidget *inbox = Screens::find(QStringLiteral("mailfrm"));
    ASSERT_NE(inbox, nullptr);
    EXPECT_TRUE(inbox->isVisible());
    // Both mails came in with that one tick.
    EXPECT_EQ(child<QTreeWidget>(inbox, "LV_sub")->topLevelItemCount(), 2);
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 2);
    child<QPushButton>(inbox, "Command1")->click();
    // The fetch window goes once the inbox is closed. It may be deleted later, so the test waits
    // for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetch.isNull(); }, 30000));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// The fetch holds the program's input until it has run: its window, framed by no window manager,
// moves all the same when its drawn title is dragged meanwhile.
TEST_F(UnderWindowManagerFetchWindow, MovesWhenItsDrawnTitleIsDraggedWhileTheFetchRuns)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Offer"),
              QStringLiteral("x"), kWhen);
    Screens::show(QStringLiteral("mfetchinprogress_frm"));
    QPointer<mfetchinprogress_frm> fetch = Screens::find<mfetchinprogress_frm>(QStringLiteral("mfetchinprogress_frm"));
    ASSERT_TRUE(fetch);
    child<QTimer>(fetch, "Timer1")->stop();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fetch));
    ASSERT_TRUE(windowsystem::managed(fetch));
    const QLabel *caption = child<QLabel>(fetch, "caption");
    ASSERT_NE(caption, nullptr);

    ::testing::AssertionResult moved = ::testing::AssertionFailure() << "not dragged";
    const auto drag = [&] {
        // Drags the caption 60 pixels left and 35 down, holding the button throughout.
        moved = windowsystem::drag(caption, QPoint(-60, 35), windowsystem::Drag::Holding);
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty())
            windowsystem::screen_image().save(out + QStringLiteral("/fetchwindow_moved.png"));
    };
    // Runs the tick, and calls drag while the fetch window is still shown. A false result means
    // the fetch let no events through.
    const bool acted =
        actWhileRunning([&] { fetch->Timer1_Timer(); }, [&] { return fetch && fetch->isVisible(); }, drag);
    ASSERT_TRUE(acted) << "the fetch let no events through while its window was on screen";
    EXPECT_TRUE(moved);

    // The fetch ran on: the inbox lists the mail.
    QWidget *inbox = Screens::find(QStringLiteral("mailfrm"));
    ASSERT_NE(inbox, nullptr);
    // The fetch went on after the drag and took in the one mail.
    EXPECT_EQ(child<QTreeWidget>(inbox, "LV_sub")->topLevelItemCount(), 1);
    child<QPushButton>(inbox, "Command1")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetch.isNull(); }, 30000));
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

} // namespace
