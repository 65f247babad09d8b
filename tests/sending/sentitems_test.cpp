/*
 * Drives the auditor's sent items list in the mail window through its widgets, as a user would,
 * and checks sorting, selection, reply, delete, send mail, closing and the narrow-window menu. The
 * SentItemsList fixture registers the screens and fixes the clock. Its winterReport opens the
 * window in auditor mode and runs the Sales report for December 2001 to January 2002, so every
 * test starts from the same listing. The helpers list, column, clickHeader and select read and act
 * on the LV_sub_si tree through its model and header, while reportTo reads the printed report
 * table. TearDown unloads every screen and resets the process-wide auditor and reply flags so no
 * test leaks state into the next.
 */
#include "auditfixture.h"
#include "core/appflags.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "intake/intakestate.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/register.h"
#include "intake/ui/showdetails.h"
#include "platform/clock.h"
#include "platform/sqldb.h"
#include "sending/ui/auditorview.h"
#include "sending/ui/register.h"
#include "support/shownvalue.h"
#include "support/turnwatch.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTest>
#include <QTreeView>

using namespace sending;
using core::Screens;

namespace {

class SentItemsList : public AuditFixture {
protected:
    void SetUp() override
    {
        AuditFixture::SetUp();
        core::register_screens();
        intake::register_screens();
        register_screens();
        // Every date the tests log falls before this fixed time of 9:00 on 3 February 2002.
        platform::Clock::setFixed(QDateTime(QDate(2002, 2, 3), QTime(9, 0)));
    }
    void TearDown() override
    {
        Screens::unloadAll();
        // Windows closed with deleteLater are only destroyed when deferred deletions are
        // delivered; flushing here removes them before the clock and flags are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::Clock::setFixed({});
        // Auditor mode and the reply-from-auditor flag are process-wide, so both are switched off
        // for the next test.
        core::set_auditor_mode(false);
        core::set_reply_from_auditor(false);
        AuditFixture::TearDown();
    }
    intake::mailfrm *winterReport()
    {
        // Auditor mode goes on before the window is loaded, so the window is built in that mode;
        // sitm_click and show come before any field is filled.
        core::set_auditor_mode(true);
        auto *w = Screens::load<intake::mailfrm>(QStringLiteral("mailfrm"));
        w->sitm_click();
        w->show();
        auto *account = w->findChild<QComboBox *>(QStringLiteral("account_c"));
        account->setCurrentIndex(account->findText(QStringLiteral("Sales")));
        // setCurrentIndex does not emit activated, which QComboBox sends only for user choices, so
        // the signal is emitted by hand for the window to react to the Sales account.
        Q_EMIT account->activated(account->currentIndex());
        // The period 1 December 2001 to 31 January 2002 decides which logged mails reach the list;
        // every date the tests below log, such as 1/4/2002 or 1/20/2002, falls inside it.
        w->findChild<QDateEdit *>(QStringLiteral("DTP1"))->setDate(QDate(2001, 12, 1));
        w->findChild<QDateEdit *>(QStringLiteral("DTP2"))->setDate(QDate(2002, 1, 31));
        // Runs the report; callers read the filled list as soon as winterReport returns.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("genrep_b")), Qt::LeftButton);
        return w;
    }
    // The sent items tree; every helper below goes through it.
    static QTreeView *list(QWidget *w) { return w->findChild<QTreeView *>(QStringLiteral("LV_sub_si")); }
    // Reads column c of every model row in the model's current order, so after a header click it
    // gives the sorted order; rows need not be on screen.
    static QStringList column(QWidget *w, int c)
    {
        QStringList out;
        const QAbstractItemModel *rows = list(w)->model();
        for (int i = 0; i < rows->rowCount(); ++i)
            out.append(rows->index(i, c).data().toString());
        return out;
    }
    static void clickHeader(QWidget *w, int c)
    {
        QHeaderView *h = list(w)->header();
        // Clicks 5 pixels into section c at mid height; sectionViewportPosition gives the
        // section's left edge in viewport coordinates, so the click lands in the right section
        // even when the header is scrolled.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(c) + 5, h->height() / 2));
    }
    // Selects the first row whose column 0 text equals to; with sentid 0 any row with that address
    // matches, otherwise the row's Qt::UserRole value must equal the id, which tells apart two
    // mails to the same address.
    static void select(QWidget *w, const QString &to, qint64 sentid = 0)
    {
        QTreeView *l = list(w);
        // Clearing first leaves only the one row chosen below selected for Reply and Delete to act
        // on.
        l->clearSelection();
        const QAbstractItemModel *rows = l->model();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QModelIndex item = rows->index(i, 0);
            if (item.data().toString() == to && (sentid == 0 || item.data(Qt::UserRole).toLongLong() == sentid)) {
                l->selectionModel()->select(item, QItemSelectionModel::Select | QItemSelectionModel::Rows);
                // NoUpdate makes the row current without changing the selection just made, so code
                // reading currentIndex and code reading the selection see the same row.
                l->selectionModel()->setCurrentIndex(item, QItemSelectionModel::NoUpdate);
                return;
            }
        }
        // FAIL returns from this helper only; the calling test goes on but is already marked as
        // failed.
        FAIL() << "no item " << to.toStdString();
    }
    static void click(QWidget *w, const char *name)
    {
        QTest::mouseClick(w->findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
    }
    // Reads the sentto column of printreport_tbl in id order, which the delete test compares with
    // the list.
    QStringList reportTo()
    {
        QStringList out;
        QSqlQuery q = platform::sql::exec(db(), QStringLiteral("SELECT sentto FROM printreport_tbl ORDER BY id"));
        while (q.next())
            out.append(q.value(0).toString());
        return out;
    }
};

// The first click on Sent sorts descending with icon key1 and the next ascending with key2; a
// click on another column reverses the last direction rather than starting afresh, so after Sent
// descending, Subject comes out ascending.
TEST_F(SentItemsList, SentSortsByTimeAndEveryClickReversesTheDirection)
{
    // One more mail, dated 4 January 2002, lands among the listed ones: descending, it follows bob
    // and cy and precedes ann.
    logMail(QStringLiteral("odd@x.com"), QStringLiteral("Odd"), QStringLiteral("1/4/2002 8:00:00 AM"),
            QStringLiteral("Sales"));
    auto *w = winterReport();
    auto *view = w->findChild<AuditorView *>();
    // Texts taken before sorting, to check below that sorting moved rows without changing what any
    // Sent cell shows.
    const QStringList texts = column(w, 2);
    clickHeader(w, 2); // descending
    EXPECT_EQ(column(w, 0), (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("cy@z.com"),
                                         QStringLiteral("odd@x.com"), QStringLiteral("ann@x.com")}));
    EXPECT_EQ(view->headerIconKey(2), QStringLiteral("key1"));
    clickHeader(w, 2); // ascending
    EXPECT_EQ(column(w, 0), (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("odd@x.com"),
                                         QStringLiteral("cy@z.com"), QStringLiteral("bob@y.com")}));
    EXPECT_EQ(view->headerIconKey(2), QStringLiteral("key2"));
    QStringList sortedTexts = column(w, 2);
    // Both lists are sorted before comparison, so only which texts appear is compared, not their
    // order.
    std::sort(sortedTexts.begin(), sortedTexts.end());
    QStringList before = texts;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(sortedTexts, before); // the cells show what they showed

    clickHeader(w, 2); // descending again, then Subject reverses it
    clickHeader(w, 1);
    EXPECT_EQ(column(w, 1), (QStringList{QStringLiteral("Odd"), QStringLiteral("Offer Leeds"),
                                         QStringLiteral("Offer York"), QStringLiteral("Re: Price")}));
    // Only the sorted column carries a direction icon; the others show keynone.
    EXPECT_EQ(view->headerIconKey(0), QStringLiteral("keynone"));
    EXPECT_EQ(view->headerIconKey(1), QStringLiteral("key2"));
    EXPECT_EQ(view->headerIconKey(2), QStringLiteral("keynone"));
}

// A row whose sent text is unreadable and whose sort key is NULL sorts below every date: last when
// descending and first when ascending.
TEST_F(SentItemsList, AnUnreadableSentTimeSortsAsEmpty)
{
    auto *w = winterReport();
    // Stored texts that read as no date never reach the list; the second listed mail
    // changed in the listing the list shows stands for one.
    sql("UPDATE temp.audit_listing SET lqx_sentdate = 'unknown', sentkey = NULL WHERE rowid = 2");
    clickHeader(w, 2); // descending: last
    EXPECT_EQ(column(w, 2).last(), QStringLiteral("unknown"));
    clickHeader(w, 2); // ascending: first
    EXPECT_EQ(column(w, 2).first(), QStringLiteral("unknown"));
}

TEST_F(SentItemsList, AFailingSortIsReportedAndKeepsTheDirection)
{
    auto *w = winterReport();
    auto *view = w->findChild<AuditorView *>();
    // Dropping the temporary listing makes the sort query fail inside the window while
    // sentitems_tbl stays as it was.
    sql("DROP TABLE temp.audit_listing"); // the listing can no longer be read
    clickHeader(w, 0);
    EXPECT_EQ(prompts.messages().size(), 2); // the trap: description, then number
    // An empty key means no icon was set: the failed sort changed no header.
    EXPECT_EQ(view->headerIconKey(0), QString());
    // Listed again, the next click is the first to take effect: descending.
    click(w, "genrep_b");
    clickHeader(w, 0);
    EXPECT_EQ(view->headerIconKey(0), QStringLiteral("key1"));
    // Descending by To is reverse alphabetical: cy, bob, ann.
    EXPECT_EQ(column(w, 0),
              (QStringList{QStringLiteral("cy@z.com"), QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com")}));
}

// Two mails identical in address, subject and time differ only in body A or B and in the id
// logMail returns; the reply must quote the selected id's body, and closing the reply brings the
// auditor window back with its sent items frame.
TEST_F(SentItemsList, ReplyQuotesTheChosenMailAndItsCloseReturnsToTheAuditor)
{
    const qint64 a =
        logMail(QStringLiteral("ann@x.com"), QStringLiteral("Offer Leeds"), QStringLiteral("1/20/2002 10:00:00 AM"),
                QStringLiteral("Sales"), {}, {}, QStringLiteral("A"));
    const qint64 b =
        logMail(QStringLiteral("ann@x.com"), QStringLiteral("Offer Leeds"), QStringLiteral("1/20/2002 10:00:00 AM"),
                QStringLiteral("Sales"), {}, {}, QStringLiteral("B"));
    ASSERT_NE(a, b);
    auto *menu = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(menu, nullptr);
    // QPointer turns null once the window is destroyed, which is how the test sees that Reply
    // closed it.
    QPointer<intake::mailfrm> w = winterReport();
    clickHeader(w, 2); // sorting keeps each item to its own mail
    select(w, QStringLiteral("ann@x.com"), b);
    click(w, "SReply_b");
    // Reply closes the auditor window with deleteLater; delivering deferred deletions here
    // destroys it so the QPointer check means something.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(core::reply_from_auditor());
    QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
    ASSERT_NE(reply, nullptr);
    const QString quoted = reply->findChild<QPlainTextEdit *>(QStringLiteral("Text1"))->toPlainText();
    EXPECT_TRUE(quoted.contains(QStringLiteral("B")));
    // Rules out body A as a whole line or at the end of the quote, without failing on an A inside
    // other quoted text.
    EXPECT_FALSE(quoted.contains(QStringLiteral("A\n")) || quoted.endsWith(QStringLiteral("A")));
    EXPECT_EQ(intake::reply_handover().reply_body, QStringLiteral("B"));

    // Command2 is the reply window's Close; processEvents lets anything it queues run before the
    // auditor window is looked up.
    QTest::mouseClick(reply->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto *again = Screens::find<intake::mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_TRUE(again->findChild<QWidget *>(QStringLiteral("sentitems_fr"))->isVisible());
}

// A reply from the inbox is being written when the auditor's Reply answers a sent mail: that
// mail gets a window of its own, the first keeps what was written, and each window's Close
// returns to where its own reply was started.
TEST_F(SentItemsList, TheAuditorsReplyBesideAReplyBeingWrittenOpensItsOwnWindowAndEachCloseGoesBackToItsStart)
{
    ASSERT_NE(Screens::load<core::menuFrm>(QStringLiteral("menuFrm")), nullptr);
    // What the inbox's Reply on an enquiry does.
    intake::reply_handover() = {QStringLiteral("ann@x.com"), QStringLiteral("Price request"), QStringLiteral("x")};
    // The flag off marks the first reply as the inbox's; its Close is expected to start Fetch Mail
    // rather than reopen the auditor.
    core::set_reply_from_auditor(false);
    intake::show_reply_window();
    QPointer<QWidget> fromInbox = Screens::find(QStringLiteral("Showdetails"));
    ASSERT_TRUE(fromInbox);
    // Text typed into the inbox reply, checked later to prove the auditor's reply neither reused
    // nor cleared this window.
    fromInbox->findChild<QPlainTextEdit *>(QStringLiteral("Text1"))->setPlainText(QStringLiteral("Dear Ann"));

    QPointer<intake::mailfrm> w = winterReport();
    select(w, QStringLiteral("cy@z.com"));
    click(w, "SReply_b");
    // Looked up after the auditor's Reply, Showdetails is expected to resolve to the new window,
    // which the next assertion tells apart from the first.
    QPointer<QWidget> fromAuditor = Screens::find(QStringLiteral("Showdetails"));
    ASSERT_TRUE(fromAuditor);
    ASSERT_NE(fromAuditor, fromInbox);
    EXPECT_EQ(fromAuditor->findChild<QLineEdit *>(QStringLiteral("mailid_t"))->text(), QStringLiteral("cy@z.com"));
    EXPECT_TRUE(fromAuditor->findChild<QPlainTextEdit *>(QStringLiteral("Text1"))
                    ->toPlainText()
                    .endsWith(QStringLiteral("Body cy")));
    ASSERT_TRUE(fromInbox);
    EXPECT_EQ(fromInbox->findChild<QLineEdit *>(QStringLiteral("mailid_t"))->text(), QStringLiteral("ann@x.com"));
    EXPECT_EQ(fromInbox->findChild<QPlainTextEdit *>(QStringLiteral("Text1"))->toPlainText(),
              QStringLiteral("Dear Ann"));

    // The inbox's reply closed: Fetch Mail runs again, not the auditor.
    QTest::mouseClick(fromInbox->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("mfetchinprogress_frm")));
    EXPECT_FALSE(core::auditor_mode());
    // Unloaded here so the fetch window is not open when the auditor's reply is closed.
    Screens::unload(QStringLiteral("mfetchinprogress_frm"));
    // The auditor's closed: the auditor opens again.
    QTest::mouseClick(fromAuditor->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto *again = Screens::find<intake::mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_TRUE(again->findChild<QWidget *>(QStringLiteral("sentitems_fr"))->isVisible());
}

// The auditor's Reply on Ann's mail, written to; on Bob's; on Ann's again: Ann's window inside
// the main window comes back as the active one, with what was written, and no other opens.
TEST_F(SentItemsList, ReplyOnAMailWhoseReplyIsBeingWrittenBringsItsWindowBack)
{
    auto *menu = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(menu, nullptr);
    // Shown, since the active subwindow of its MDI area is checked below.
    menu->show();
    // Each call opens a new report, because Reply closes the auditor window, and returns whichever
    // Showdetails Screens finds after the reply.
    const auto replyOn = [this](const QString &to) -> QWidget * {
        QPointer<intake::mailfrm> w = winterReport();
        select(w, to);
        click(w, "SReply_b");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
        return Screens::find(QStringLiteral("Showdetails"));
    };
    const auto text = [](QWidget *w) { return w->findChild<QPlainTextEdit *>(QStringLiteral("Text1")); };
    QPointer<QWidget> toAnn = replyOn(QStringLiteral("ann@x.com"));
    ASSERT_TRUE(toAnn);
    text(toAnn)->setPlainText(QStringLiteral("Dear Ann"));
    QPointer<QWidget> toBob = replyOn(QStringLiteral("bob@y.com"));
    ASSERT_TRUE(toBob);
    ASSERT_NE(toBob, toAnn);
    EXPECT_EQ(toBob->findChild<QLineEdit *>(QStringLiteral("mailid_t"))->text(), QStringLiteral("bob@y.com"));

    // The third reply, on ann again, must return the same window as the first rather than a new
    // one.
    EXPECT_EQ(replyOn(QStringLiteral("ann@x.com")), toAnn.data());
    ASSERT_TRUE(toAnn);
    EXPECT_EQ(text(toAnn)->toPlainText(), QStringLiteral("Dear Ann"));
    QMdiSubWindow *active = menu->findChild<QMdiArea *>()->activeSubWindow();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->widget(), toAnn.data());
    ASSERT_TRUE(toBob);
    EXPECT_TRUE(toBob->isVisible());
    // Two reply windows in all under the main window: Ann's reused one and Bob's.
    EXPECT_EQ(menu->findChildren<intake::Showdetails *>().size(), 2);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// Double-clicking a row replies as the Reply button does: the flag is set and the handover carries
// cy's address and body.
TEST_F(SentItemsList, DoubleClickRepliesAsTheAuditor)
{
    auto *w = winterReport();
    select(w, QStringLiteral("cy@z.com"));
    // select made cy's row current, and its visualRect gives the point to click.
    const QRect r = list(w)->visualRect(list(w)->currentIndex());
    // A double-click as the user makes it: a click, then the second press.
    QTest::mouseClick(list(w)->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list(w)->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_TRUE(core::reply_from_auditor());
    EXPECT_EQ(intake::reply_handover().reply_body, QStringLiteral("Body cy"));
    EXPECT_EQ(intake::reply_handover().reply_from, QStringLiteral("cy@z.com"));
    EXPECT_NE(Screens::find(QStringLiteral("Showdetails")), nullptr);
}

// Selection follows the mail, not its position: cy is second before the sort and first after, and
// Reply still answers cy.
TEST_F(SentItemsList, TheSelectedMailStaysSelectedThroughASort)
{
    auto *w = winterReport();
    select(w, QStringLiteral("cy@z.com")); // the second row
    clickHeader(w, 0);                     // descending by To: cy comes first
    ASSERT_EQ(column(w, 0).first(), QStringLiteral("cy@z.com"));
    click(w, "SReply_b");
    EXPECT_EQ(intake::reply_handover().reply_from, QStringLiteral("cy@z.com"));
    EXPECT_EQ(intake::reply_handover().reply_body, QStringLiteral("Body cy"));
}

// 300 extra mails must all be listed in order and reachable by scrolling, and a sort must cover
// rows not yet drawn.
TEST_F(SentItemsList, AListLongerThanTheScreenShowsEveryMailInItsRowAndSortsThemAll)
{
    QStringList expected; // newest first
    {
        platform::sql::Transaction tx(db());
        for (int i = 0; i < 300; ++i) {
            // Addresses m000 to m299, zero-padded to three digits so their text order matches i.
            const QString to = QStringLiteral("m%1@x.com").arg(i, 3, 10, QLatin1Char('0'));
            // Times rise with i: the day is 20 plus i/100, the hour 1 plus the tens of i%100, the
            // minutes i%10; i = 0 gives 1/20/2002 1:00 AM, i = 99 gives 1/20/2002 10:09 AM and i =
            // 100 gives 1/21/2002 1:00 AM, so prepending yields newest first.
            logMail(to, QStringLiteral("Many"),
                    QStringLiteral("1/2%1/2002 %2:%3:00 AM")
                        .arg(i / 100)
                        .arg(1 + i % 100 / 10)
                        .arg(i % 10, 2, 10, QLatin1Char('0')),
                    QStringLiteral("Sales"));
            expected.prepend(to);
        }
        tx.commit();
    }
    auto *w = winterReport();
    // The three listed mails are older than all 300, so they follow in their own newest-first
    // order.
    expected << QStringLiteral("bob@y.com") << QStringLiteral("cy@z.com") << QStringLiteral("ann@x.com");
    QTreeView *l = list(w);
    // Scrolling to the end and processing events lays out every row before the model is read.
    l->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(column(w, 0), expected);
    // The count label shows the 300 added plus 3.
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("mailsgen_l"))->text(), QStringLiteral("303"));

    clickHeader(w, 0); // descending by To
    QStringList byTo = expected;
    std::sort(byTo.begin(), byTo.end(), [](const QString &a, const QString &b) { return a > b; });
    EXPECT_EQ(column(w, 0), byTo);
    // Scrolled to the end, the screen shows the last mail in the last row.
    l->scrollToBottom();
    QCoreApplication::processEvents();
    const QModelIndex last = l->model()->index(302, 0);
    EXPECT_TRUE(l->viewport()->rect().contains(l->visualRect(last).center()));
    EXPECT_EQ(l->indexAt(l->visualRect(last).center()).data().toString(), QStringLiteral("ann@x.com"));
}

// A sent mail whose subject or addressee is 2 MB: the sent items list is filled, drawn, sorted
// and its rows chosen without a turn of the screen thread over a tenth of a second; the list
// shows the start of each value and keeps it whole.
TEST_F(SentItemsList, ALongSubjectOrAddresseeHoldsNoTurnOverATenthOfASecond)
{
    // Two values of 2 MiB each: a subject from longLine and an address of 2,097,152 'd' characters
    // before @x.com.
    const QString subject = longLine(2 * 1024 * 1024);
    const QString to = QString(2 * 1024 * 1024, QLatin1Char('d')) + QStringLiteral("@x.com");
    logMail(QStringLiteral("long@x.com"), subject, QStringLiteral("1/6/2002 8:00:00 AM"), QStringLiteral("Sales"));
    logMail(to, QStringLiteral("Short"), QStringLiteral("1/7/2002 8:00:00 AM"), QStringLiteral("Sales"));

    // The report's listing and each sort are made in the database first; then every turn of
    // the window as it draws the rows.
    auto *w = winterReport();
    // Waits until the window is exposed, so the grabs below draw a window that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    TurnWatch watch;
    w->grab();
    // Each grab is followed by an asserted turn, so every drawing pass after a sort or a selection
    // is observed.
    ASSERT_TRUE(watch.turn());
    for (int c : {0, 1}) {
        clickHeader(w, c);
        watch.leaveOut();
        w->grab();
        ASSERT_TRUE(watch.turn());
        for (const QString &row : {QStringLiteral("long@x.com"), to}) {
            select(w, row);
            w->grab();
            ASSERT_TRUE(watch.turn());
        }
    }
    // The longest turn watched must stay under 100 ms.
    EXPECT_LT(watch.longestNowMs(), 100.0);
    saveShownShot(w, QStringLiteral("sentitems_long_values"));

    QTreeView *l = list(w);
    const int subjectRow = int(column(w, 0).indexOf(QStringLiteral("long@x.com")));
    const int toRow = int(column(w, 0).indexOf(to));
    ASSERT_GE(subjectRow, 0);
    ASSERT_GE(toRow, 0);
    // Compared with == inside EXPECT_TRUE, so a failure reports only false instead of printing two
    // 2 MB strings; the model must keep the whole subject.
    EXPECT_TRUE(column(w, 1).at(subjectRow) == subject);
    // whyNotItsStart returns an empty string when the drawn text is a start of the full value, so
    // each long value is shown from its beginning.
    EXPECT_EQ(whyNotItsStart(shownText(l, l->model()->index(subjectRow, 1)), subject), QString());
    EXPECT_EQ(whyNotItsStart(shownText(l, l->model()->index(toRow, 0)), to), QString());
}

// Skipped unless LQ_SCREENSHOT_DIR names an output folder; writes four screen grabs of a 403-row
// list at set points.
TEST_F(SentItemsList, Screenshot)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    {
        platform::sql::Transaction tx(db());
        // Day 11 plus i/60, hour 1 plus (i%60)/6, minutes (i%6)*10; i = 65 gives 1/12/2002 1:50
        // PM, and days 11 to 17 all fall in the report period.
        for (int i = 0; i < 400; ++i)
            logMail(QStringLiteral("customer%1@example.com").arg(i), QStringLiteral("Offer %1").arg(i % 7),
                    QStringLiteral("1/%1/2002 %2:%3:00 PM").arg(11 + i / 60).arg(1 + i % 60 / 6).arg(i % 6 * 10),
                    QStringLiteral("Sales"));
        tx.commit();
    }
    auto *w = winterReport();
    // Resize suspension is turned off so the resize to 900 by 640 takes effect.
    core::set_resize_suspended(false);
    w->resize(900, 640);
    QTest::qWait(300);
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    auto shot = [&](const char *name) {
        QTest::qWait(300);
        // grabWindow(0) captures the whole primary screen, not just this window; the 300 ms wait
        // lets drawing settle first.
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + QLatin1String(name));
    };
    shot("sentlist.png");
    QTreeView *l = list(w);
    // Forty Page Down presses scroll well into the 403 rows.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(l, Qt::Key_PageDown);
    shot("sentlist_scrolled.png");
    clickHeader(w, 1); // Subject, descending
    shot("sentlist_by_subject.png");
    clickHeader(w, 2); // Sent, ascending
    l->scrollToTop();
    shot("sentlist_by_sent.png");
}

// With no row selected, Reply neither closes the window nor opens a reply.
TEST_F(SentItemsList, ReplyWithNothingSelectedDoesNothing)
{
    auto *w = winterReport();
    list(w)->clearSelection();
    click(w, "SReply_b");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Screens::find(QStringLiteral("Showdetails")), nullptr);
}

// Delete removes only the selected mail by id and runs the report again; the second part checks
// that the printed report is rebuilt and that mails of the Support account stay.
TEST_F(SentItemsList, DeleteRemovesTheChosenMailAndRunsTheReportAgain)
{
    const qint64 a =
        logMail(QStringLiteral("ann@x.com"), QStringLiteral("Offer Leeds"), QStringLiteral("1/20/2002 10:00:00 AM"),
                QStringLiteral("Sales"), {}, {}, QStringLiteral("A"));
    const qint64 b =
        logMail(QStringLiteral("ann@x.com"), QStringLiteral("Offer Leeds"), QStringLiteral("1/20/2002 10:00:00 AM"),
                QStringLiteral("Sales"), {}, {}, QStringLiteral("B"));
    auto *w = winterReport();
    select(w, QStringLiteral("ann@x.com"), b);
    click(w, "Sdelete_b");
    EXPECT_EQ(scalar("SELECT count(*) FROM sentitems_tbl WHERE sentid = ?", {b}).toInt(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM sentitems_tbl WHERE sentid = ?", {a}).toInt(), 1);
    // After the report runs again, mail A, dated 20 January, comes first and the other three
    // follow as before.
    EXPECT_EQ(column(w, 0), (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@y.com"),
                                         QStringLiteral("cy@z.com"), QStringLiteral("ann@x.com")}));
    EXPECT_TRUE(prompts.messages().isEmpty());

    // Delete of cy: the same report again, its rows and one summary.
    sql("DELETE FROM sentitems_tbl WHERE sentid = ?", {a});
    select(w, QStringLiteral("cy@z.com"));
    click(w, "Sdelete_b");
    EXPECT_EQ(column(w, 0), (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com")}));
    // The printed report holds one sentto per listed mail in list order, then one row with an
    // empty sentto.
    EXPECT_EQ(reportTo(), (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com"), QString()}));
    // The Support mail lies outside the Sales report and both deletes leave it.
    EXPECT_EQ(scalar("SELECT count(*) FROM sentitems_tbl WHERE lqx_sentaccount = 'Support'").toInt(), 1);
}

// A trigger that aborts the delete of cy's mail makes a delete of all three rows fail as a whole.
TEST_F(SentItemsList, AFailingDeleteIsReportedAndDeletesNothing)
{
    auto *w = winterReport();
    sql("CREATE TRIGGER refuse BEFORE DELETE ON sentitems_tbl WHEN old.lqx_to = 'cy@z.com' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // All three rows are selected, so cy's refused delete comes among others, and none of them may
    // go.
    list(w)->selectAll();
    click(w, "Sdelete_b");
    EXPECT_EQ(prompts.messages().size(), 2); // the trap: description, then number
    EXPECT_TRUE(prompts.messages().first().contains(QStringLiteral("refused")));
    // Five rows remain in sentitems_tbl, two of them outside the report, and the list still shows
    // all three it had.
    EXPECT_EQ(scalar("SELECT count(*) FROM sentitems_tbl").toInt(), 5);
    EXPECT_EQ(column(w, 0).size(), 3);
}

// Send Mail closes the auditor window and shows FilterMails, built only once: the second round
// brings the same one forward.
TEST_F(SentItemsList, SendMailOpensTheGeneratorOrBringsTheOpenOneForward)
{
    int made = 0;
    // FilterMails is replaced with a bare widget whose factory counts how often it is built.
    Screens::registerForm(QStringLiteral("FilterMails"), [&made] {
        auto *stand = new QWidget;
        stand->setObjectName(QStringLiteral("FilterMails"));
        ++made;
        return stand;
    });
    for (int round = 0; round < 2; ++round) {
        QPointer<intake::mailfrm> w = winterReport();
        click(w, "Ssendmail_b");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
        EXPECT_TRUE(Screens::isVisible(QStringLiteral("FilterMails")));
        EXPECT_EQ(made, 1) << round; // the one open comes forward as it is
    }
}

// Both the Cancel button and Escape in the list close and destroy the window; setActiveWindow
// makes the window active so the key press is handled as a user's would be.
TEST_F(SentItemsList, CancelAndEscCloseTheWindow)
{
    QPointer<intake::mailfrm> w = winterReport();
    click(w, "SCancel_b");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());

    w = winterReport();
    QApplication::setActiveWindow(w);
    QTest::keyClick(list(w), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

// The Sent Item view is built into every inbox window; Escape still closes the inbox view.
TEST_F(SentItemsList, EscClosesTheInboxViewToo)
{
    // The inbox view: auditor mode off and the window loaded directly, with no report; Escape in
    // its LV_sub list still closes it.
    core::set_auditor_mode(false);
    QPointer<intake::mailfrm> w = Screens::load<intake::mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_TRUE(w);
    w->show();
    QApplication::setActiveWindow(w);
    QTest::keyClick(w->findChild<QWidget *>(QStringLiteral("LV_sub")), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

// Below some width the buttons fold into the sbuttons menu behind the sentshowoptions button; at
// full size only the scancelm entry is visible.
TEST_F(SentItemsList, ANarrowWindowFoldsTheButtonsIntoTheMenu)
{
    auto *w = winterReport();
    core::set_resize_suspended(false);
    auto *chevron = w->findChild<QPushButton *>(QStringLiteral("sentshowoptions"));
    auto *menu = w->findChild<QMenu *>(QStringLiteral("sbuttons"));
    auto visibleEntries = [menu] {
        QStringList out;
        for (QAction *a : menu->actions())
            if (a->isVisible())
                out.append(a->objectName());
        return out;
    };
    EXPECT_FALSE(chevron->isVisible());
    EXPECT_EQ(visibleEntries(), QStringList{QStringLiteral("scancelm")});
    // At 400 pixels wide the chevron shows, the Ssendmail_b button hides, and the ssendm entry
    // appears beside scancelm.
    w->resize(400, w->height());
    EXPECT_TRUE(chevron->isVisible());
    EXPECT_FALSE(w->findChild<QPushButton *>(QStringLiteral("Ssendmail_b"))->isVisible());
    EXPECT_TRUE(visibleEntries().contains(QStringLiteral("ssendm")));
    EXPECT_TRUE(visibleEntries().contains(QStringLiteral("scancelm")));

    // A right click leaves the menu closed; a left press opens it.
    QTest::mouseClick(chevron, Qt::RightButton);
    EXPECT_FALSE(menu->isVisible());
    QTest::mousePress(chevron, Qt::LeftButton);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // An entry runs its button: Delete mail through the menu.
    select(w, QStringLiteral("cy@z.com"));
    // Triggering the sdeletem action deletes the selected cy as the Delete button would.
    for (QAction *a : menu->actions())
        if (a->objectName() == QLatin1String("sdeletem"))
            a->trigger();
    EXPECT_EQ(column(w, 0), (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com")}));
}

} // namespace
