/*
 * Drives the map wizard's screens through the Screens registry and their public widgets: the
 * welcome, account, mail-choosing and layout steps, the add-field and reference-code dialogs, and
 * the Map mails page. Each test then checks the prompts the fixture recorded, the shared draft and
 * the database. A modal prompt is answered by setting prompts.answer before the click that raises
 * it. A dialog opened by a click is answered from a zero-delay timer set up before that click.
 * Mail bodies are read off the screen thread, so tests wait through bodyRead before they check a
 * body. Large bodies are filled into their boxes in pieces, and BoxFillWatch and TurnWatch measure
 * how that is done.
 */
#include "mappingfixture.h"

#include "core/aside.h"
#include "core/ui/bodyfill.h"
#include "core/ui/screens.h"
#include "mapping/layout.h"
#include "mapping/mapsave.h"
#include "mapping/typicalmail.h"
#include "mapping/ui/format_mail_frm.h"
#include "mapping/ui/mapwizardpview_frm.h"
#include "mapping/ui/mapwizardstep1_frm.h"
#include "mapping/ui/mapwizardstep2_frm.h"
#include "mapping/ui/mapwizardstep3_frm.h"
#include "mapping/ui/mapwizardstep4_frm.h"
#include "mapping/ui/mapwrefcode_frm.h"
#include "mapping/ui/mapwstep4_add_frm.h"
#include "mapping/wizardaccount.h"
#include "platform/sqldb.h"
#include "support/boxfillwatch.h"
#include "support/shownvalue.h"
#include "support/turnwatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace mapping;
using core::MsgAnswer;
using core::Screens;

namespace {

// Holds the helpers shared by every test in the file: opening a screen by name, waiting for
// off-thread reads, answering the add-field dialog, and reading a list column.
class WizardScreensTest : public MappingTest {
protected:
    static void settle()
    {
        // processEvents alone does not run deleteLater requests, so those are sent explicitly.
        // Three rounds let a window closed by a click be fully gone before a test checks isLoaded.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The mail step reads a clicked mail's body off the screen thread: until it is back.
    static void bodyRead()
    {
        // Waits for the count of aside tasks to reach zero, so any task still running holds the
        // wait and not only the body read. The limit is 60 seconds.
        ASSERT_TRUE(QTest::qWaitFor([] { return core::aside_underway() == 0; }, 60000));
    }
    template <class T> T *open(const QString &name)
    {
        // Shows the screen first so that find returns the loaded instance. Callers that use the
        // result at once depend on the name being registered.
        Screens::show(name);
        return Screens::find<T>(name);
    }
    // The mail step or the Map Mails page, shown on the account's mails: its list and its body
    // box (null when either is missing).
    struct MailPage {
        QWidget *window = nullptr;
        QTreeWidget *list = nullptr;
        QPlainTextEdit *body = nullptr;
    };
    static MailPage showMailPage(const QString &name)
    {
        Screens::show(name);
        // The window is taken untyped, so the same helper serves both the mail step and the Map
        // mails page.
        MailPage p{Screens::find(name)};
        if (!p.window)
            return p;
        // The Map mails page lists nothing until an account is chosen. Index 0 of query_c is the
        // "Select the query" entry, so index 1 is the first account, and accountChosen is called
        // directly to fill the list.
        if (auto *page = qobject_cast<Format_mail_frm *>(p.window)) {
            page->query_c->setCurrentIndex(1);
            page->accountChosen(1);
        }
        // An empty MailPage, with a null window, tells the caller the page never appeared. Callers
        // assert on window, which also covers a missing list or body box.
        if (!QTest::qWaitForWindowExposed(p.window))
            return {};
        p.list = p.window->findChild<QTreeWidget *>(QStringLiteral("inbox_lv"));
        p.body = p.window->findChild<QPlainTextEdit *>(QStringLiteral("body_t"));
        return p.list && p.body ? p : MailPage{};
    }
    void addMap()
    {
        // One row in table_list_tbl is enough for the wizard to count a map as existing, which
        // changes how its quit buttons behave.
        sql("INSERT INTO table_list_tbl (table_name, query_id, seperator, subject) VALUES ('M', 3, 'Line', 's')");
    }
    // The account Shop with one mail; the layout step opened on it.
    MapWizardStep4_frm *layoutStep(const QString &body)
    {
        makeAccount();
        addMail(QStringLiteral("Enquiry"), body);
        // These draft fields name the mail the layout step reads: Shop's first row, with account
        // id 3, the same values that choosing Shop's mail puts in the draft in the mail-choosing
        // test.
        draft().map_mail_table = QStringLiteral("Shop");
        draft().map_message_id = QStringLiteral("1");
        draft().map_account_id = QStringLiteral("3");
        draft().map_mail_subject = QStringLiteral("Enquiry");
        auto *step = open<MapWizardStep4_frm>(QStringLiteral("MapWizardStep4_frm"));
        // The step's Next stays disabled until its body read returns, so callers can click Next
        // only after this wait.
        bodyRead();
        return step;
    }
    // "Add this field»" with the dialog answered by Save (or Cancel).
    static void addField(MapWizardStep4_frm *step, const QString &name, bool save = true)
    {
        step->field_t->setText(name);
        // The Next click opens the add-field dialog modally and does not return until it closes.
        // The timer is set first, so it fires inside the dialog's event loop and presses a button
        // there. A failed ASSERT in the lambda only leaves the lambda.
        QTimer::singleShot(0, [save] {
            auto *d = Screens::find<MapWStep4_Add_frm>(QStringLiteral("MapWStep4_Add_frm"));
            ASSERT_NE(d, nullptr);
            (save ? d->save_b : d->cancel_b)->click();
        });
        step->next_b->click();
    }
    static QStringList column(const QTreeWidget *list, int c)
    {
        // Collects the cells in displayed order, so after a sort the result shows the new order.
        QStringList cells;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            cells.append(list->topLevelItem(i)->text(c));
        return cells;
    }
};

TEST_F(WizardScreensTest, QuitAsksWhileNoMapExistsAndClosesAtOnceAfterwards)
{
    auto *welcome = open<MapWizardStep1_frm>(QStringLiteral("MapWizardStep1_frm"));
    // The answer is set before the click because the prompt is raised inside it. No keeps the
    // welcome window open.
    prompts.answer(MsgAnswer::No);
    welcome->cancel_b->click();
    settle();
    EXPECT_EQ(prompts.messages(), QStringList{quit_wizard_text()});
    EXPECT_EQ(prompts.shown().back().buttons, core::MsgButtons::YesNo);
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("MapWizardStep1_frm")));
    prompts.answer(MsgAnswer::Yes);
    welcome->cancel_b->click();
    settle();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("MapWizardStep1_frm")));

    // Once a map exists, Cancel on a step closes it without asking.
    addMap();
    prompts.clear();
    open<MapWizardStep2_frm>(QStringLiteral("MapWizardStep2_frm"))->cancel_b->click();
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("MapWizardStep2_frm")));
}

TEST_F(WizardScreensTest, WelcomeNextAndAccountBackWalkBetweenTheSteps)
{
    auto *welcome = open<MapWizardStep1_frm>(QStringLiteral("MapWizardStep1_frm"));
    EXPECT_EQ(welcome->windowTitle(),
              QStringLiteral("Welcome to Step-by-step Wizard for setting up Lumenquill Wizard"));
    // Next unloads the welcome step and leaves the account step in its place; Back on the account
    // step reverses this.
    welcome->next_b->click();
    settle();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("MapWizardStep1_frm")));
    auto *account = Screens::find<MapWizardStep2_frm>(QStringLiteral("MapWizardStep2_frm"));
    ASSERT_NE(account, nullptr);
    // The account step is shown without a window close button, so the wizard is left only through
    // its own buttons.
    EXPECT_FALSE(account->windowFlags() & Qt::WindowCloseButtonHint);
    account->back_b->click();
    settle();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("MapWizardStep2_frm")));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("MapWizardStep1_frm")));
}

TEST_F(WizardScreensTest, TheAccountStepEditsOneAccountInPlace)
{
    // Accounts A, B and C get ids 1 to 3, and each has a matching address at one domain.
    for (const char *q : {"A", "B", "C"})
        sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)"),
            {QString::fromLatin1(q), QString::fromLatin1(q).toLower() + QStringLiteral("@example.com"),
             QString::fromLatin1(q)});
    // Registering the accounts' domain is what makes their current addresses pass the domain check
    // later on.
    sql("INSERT INTO domain_tbl (domain_name, etbl_id) VALUES ('example.com', 1)");
    auto *step = open<MapWizardStep2_frm>(QStringLiteral("MapWizardStep2_frm"));
    // The list shows the account added last first.
    EXPECT_EQ(column(step->inbox_lv, 0), (QStringList{"C", "B", "A"}));
    EXPECT_FALSE(step->query_t->isVisible());
    EXPECT_FALSE(step->change_b->isVisible());
    EXPECT_FALSE(step->cancelc_b->isEnabled());

    // Edit with no row chosen only prompts and leaves Edit enabled.
    step->Edit_b->click();
    EXPECT_EQ(prompts.lastMessage(), select_account_text());
    EXPECT_TRUE(step->Edit_b->isEnabled());

    step->inbox_lv->setCurrentItem(step->inbox_lv->topLevelItem(1)); // B
    step->Edit_b->click();
    EXPECT_TRUE(step->query_t->isVisible());
    EXPECT_TRUE(step->change_b->isVisible());
    EXPECT_FALSE(step->Edit_b->isEnabled());
    EXPECT_EQ(step->email_t->text(), QStringLiteral("b@example.com"));

    // A domain not in domain_tbl is refused, and the address box goes back to the stored address.
    step->email_t->setText(QStringLiteral("b@nowhere.net"));
    step->change_b->click();
    EXPECT_EQ(prompts.lastMessage(), invalid_domain_text());
    EXPECT_EQ(step->email_t->text(), QStringLiteral("b@example.com"));
    // A lower-case "a" clashes with account A, so query names are compared without regard to case.
    // The edit stays open for another try.
    step->query_t->setText(QStringLiteral("a"));
    step->change_b->click();
    EXPECT_EQ(prompts.lastMessage(), query_taken_text());
    EXPECT_TRUE(step->change_b->isVisible());

    // An accepted rename changes only the query: the row keeps its place and the account keeps its
    // table name B.
    step->query_t->setText(QStringLiteral("Sales"));
    step->change_b->click();
    EXPECT_EQ(column(step->inbox_lv, 0), (QStringList{"C", "Sales", "A"}));
    EXPECT_FALSE(step->change_b->isVisible());
    EXPECT_TRUE(step->Edit_b->isEnabled());
    EXPECT_EQ(scalar("SELECT table_name FROM email_tbl WHERE query = 'Sales'").toString(), QStringLiteral("B"));
}

TEST_F(WizardScreensTest, TheMailListSortsReceivedByTimeInAnyLocale)
{
    // The default locale is set to US English only while the step is built, so dates are shown
    // month first. It is restored afterwards so other tests are not affected.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    makeAccount();
    sql("INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_body) VALUES "
        "('newer', '2002-01-05 09:00:00', 'a@x.org', 'one'), ('older', '2001-12-01 00:00:00', 'b@x.org', NULL), "
        "('undated', 'soon', 'c@x.org', 'three')");
    auto *step = open<mapWizardStep3_frm>(QStringLiteral("mapWizardStep3_frm"));
    QLocale::setDefault(before);
    ASSERT_EQ(step->inbox_lv->topLevelItemCount(), 3);
    // Before any header click, the rows follow reverse insertion order and not date order.
    EXPECT_EQ(column(step->inbox_lv, 1), (QStringList{"undated", "older", "newer"}));
    // As text "1/5/2002 ..." sorts before "12/1/2001 ...": the key must decide.
    step->columnClicked(2); // descending first
    // Descending by key puts the undated mail last, since its empty key is the smallest.
    EXPECT_EQ(column(step->inbox_lv, 1), (QStringList{"newer", "older", "undated"}));
    // The header items record each column's sort state under UserRole+15; these are the values the
    // step stores.
    EXPECT_EQ(step->inbox_lv->headerItem()->data(2, Qt::UserRole + 15).toString(), QStringLiteral("key1"));
    step->columnClicked(2);
    EXPECT_EQ(column(step->inbox_lv, 1), (QStringList{"undated", "older", "newer"}));
    EXPECT_EQ(step->inbox_lv->headerItem()->data(1, Qt::UserRole + 15).toString(), QStringLiteral("keynone"));
    // A received value that is no date is shown as stored.
    EXPECT_EQ(step->inbox_lv->topLevelItem(0)->text(2), QStringLiteral("soon"));
}

// A user's click on a column header of a shown list.
void clickHeader(QTreeWidget *list, int column)
{
    // Clicks the middle of the section in viewport coordinates, so the header's own click handling
    // runs. columnClicked called directly would skip that handling.
    QHeaderView *header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

TEST_F(WizardScreensTest, EachClickOnAHeaderOfTheMailListsReversesTheOrder)
{
    makeAccount();
    sql("INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_body) VALUES "
        "('middle', '2002-01-05 09:00:00', 'b@x.org', 'one'), ('oldest', '2001-12-01 00:00:00', 'a@x.org', NULL), "
        "('newest', '2002-11-05 00:00:00', 'c@x.org', 'three')");
    auto *step = open<mapWizardStep3_frm>(QStringLiteral("mapWizardStep3_frm"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(step));
    // The rows are inserted middle, oldest, newest, so insertion order matches neither time order.
    const QStringList newestFirst{"newest", "middle", "oldest"};
    const QStringList oldestFirst{"oldest", "middle", "newest"};
    clickHeader(step->inbox_lv, 2); // Received
    EXPECT_EQ(column(step->inbox_lv, 1), newestFirst);
    clickHeader(step->inbox_lv, 2);
    EXPECT_EQ(column(step->inbox_lv, 1), oldestFirst);
    clickHeader(step->inbox_lv, 2);
    EXPECT_EQ(column(step->inbox_lv, 1), newestFirst);
    clickHeader(step->inbox_lv, 1); // Subject: the order turns on every click, as in the inbox
    // A first click on Subject sorts ascending by text: middle, newest, oldest.
    EXPECT_EQ(column(step->inbox_lv, 1), (QStringList{"middle", "newest", "oldest"}));
    EXPECT_TRUE(step->inbox_lv->header()->sectionsClickable());
    // Unloaded so that the Map mails page is tested on a fresh screen.
    Screens::unload(QStringLiteral("mapWizardStep3_frm"));

    auto *page = open<Format_mail_frm>(QStringLiteral("Format_mail_frm"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    page->query_c->setCurrentIndex(1);
    page->accountChosen(1);
    // mailid_ch keeps one message id per row, and it must be reordered along with the list.
    const auto ids = [page] {
        QStringList all;
        for (int i = 0; i < page->mailid_ch->count(); ++i)
            all.append(page->mailid_ch->itemText(i));
        return all;
    };
    clickHeader(page->inbox_lv, 2);
    EXPECT_EQ(column(page->inbox_lv, 1), newestFirst);
    // Newest is row 3, middle row 1 and oldest row 2, so newest-first reads 3, 1, 2.
    EXPECT_EQ(ids(), (QStringList{"3", "1", "2"}));
    clickHeader(page->inbox_lv, 2);
    EXPECT_EQ(column(page->inbox_lv, 1), oldestFirst);
    EXPECT_EQ(ids(), (QStringList{"2", "1", "3"}));
    clickHeader(page->inbox_lv, 2);
    EXPECT_EQ(column(page->inbox_lv, 1), newestFirst);
    clickHeader(page->inbox_lv, 0); // From
    // On the Map mails page the first click on From sorts ascending, and the second reverses it.
    EXPECT_EQ(column(page->inbox_lv, 0), (QStringList{"a@x.org", "b@x.org", "c@x.org"}));
    clickHeader(page->inbox_lv, 0);
    EXPECT_EQ(column(page->inbox_lv, 0), (QStringList{"c@x.org", "b@x.org", "a@x.org"}));
}

TEST_F(WizardScreensTest, TheMailChoosingStepHandsTheClickedMailOn)
{
    makeAccount();
    addMail(QStringLiteral("First"), QStringLiteral("one"));
    sql("INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_body) VALUES ('Bodiless', '2024-03-02', 'b@x.org', "
        "NULL)");
    // A value left from an earlier run must be cleared when the step opens, so no stale mail can
    // be handed on.
    draft().map_mail_table = QStringLiteral("left from an earlier run");
    auto *step = open<mapWizardStep3_frm>(QStringLiteral("mapWizardStep3_frm"));
    EXPECT_TRUE(draft().map_mail_table.isEmpty());
    step->Open_b->click();
    // Open with no row chosen only prompts.
    EXPECT_EQ(prompts.messages(), QStringList{select_mail_text()});

    // The mail inserted last, "Bodiless" with id 2, is row 0. Its NULL body shows as an empty box.
    step->inbox_lv->setCurrentItem(step->inbox_lv->topLevelItem(0));
    bodyRead();
    EXPECT_EQ(step->body_t->toPlainText(), QString());
    step->inbox_lv->setCurrentItem(step->inbox_lv->topLevelItem(1));
    bodyRead();
    EXPECT_EQ(step->body_t->toPlainText(), QStringLiteral("one"));
    // Choosing a row sets the message and account ids in the draft at once. The subject is set
    // only by Open.
    EXPECT_EQ(draft().map_message_id, QStringLiteral("1"));
    EXPECT_EQ(draft().map_account_id, QStringLiteral("3"));
    // The one message is the earlier select-mail prompt; reading a NULL body must raise none.
    EXPECT_EQ(prompts.messages().size(), 1); // no error trap
    step->Open_b->click();
    settle();
    EXPECT_EQ(draft().map_mail_subject, QStringLiteral("First"));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mapWizardStep3_frm")));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("MapWizardStep4_frm")));
}

// A subject or a sender of 2 MB in the wizard's mail lists (the mail step and the Map mails
// page): no turn of the screen thread takes over a tenth of a second while the list is filled,
// drawn, sorted and its rows chosen; the rows show the start of the value and hand it on whole.
TEST_F(WizardScreensTest, ALongSubjectOrSenderHoldsNoTurnOfTheMailListsOverATenthOfASecond)
{
    makeAccount();
    // Both values are about two million characters, so laying out or comparing them whole at each
    // turn would show in the timing.
    const QString subject = longLine(2 * 1024 * 1024);
    const QString sender = QString(2 * 1024 * 1024, QLatin1Char('a')) + QStringLiteral("@example.org");
    addMail(subject, QStringLiteral("Name: Ann"));
    sql("INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
        "VALUES ('Short', '2024-03-02 10:00:00', ?, 'new', 'Name: Bob', 0)",
        {sender});
    for (const QString &name : {QStringLiteral("mapWizardStep3_frm"), QStringLiteral("Format_mail_frm")}) {
        SCOPED_TRACE(name.toStdString());
        // The list's read of the stored mails comes first; then every turn of the window.
        QWidget *w = Screens::load(name);
        ASSERT_NE(w, nullptr);
        if (auto *page = qobject_cast<Format_mail_frm *>(w)) {
            page->query_c->setCurrentIndex(1);
            // Selects the account here because the Map mails page fills its list only after a
            // choice.
            page->accountChosen(1);
        }
        TurnWatch watch;
        Screens::show(name);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        auto *list = w->findChild<QTreeWidget *>(QStringLiteral("inbox_lv"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        // Grabbing forces a full paint, so drawing the long cells falls inside the turn being
        // measured.
        w->grab();
        ASSERT_TRUE(watch.turn());
        const bool step3 = name == QLatin1String("mapWizardStep3_frm");
        // Clicks Sender, Subject, Received and Subject again, so each column is sorted with a long
        // value in it.
        for (int column : {0, 1, 2, 1}) {
            clickHeader(list, column);
            w->grab();
            ASSERT_TRUE(watch.turn());
        }
        for (int row : {0, 1}) {
            list->setCurrentItem(list->topLevelItem(row));
            bodyRead();
            w->grab();
            ASSERT_TRUE(watch.turn());
        }
        // The longest single turn of the screen thread across filling, drawing, sorting and
        // choosing must stay under a tenth of a second.
        EXPECT_LT(watch.longestNowMs(), 100.0);
        saveShownShot(w, name + QStringLiteral("_long_values"));

        // Sorting may have moved the rows, so the long-subject row is found by the other row's
        // subject.
        const int subjectRow = list->topLevelItem(0)->text(1) == QLatin1String("Short") ? 1 : 0;
        QTreeWidgetItem *longSubject = list->topLevelItem(subjectRow);
        QTreeWidgetItem *longSender = list->topLevelItem(1 - subjectRow);
        // The mail step lists the sender after the received time.
        const int from = step3 ? 3 : 0;
        ASSERT_TRUE(longSubject->text(1) == subject);
        ASSERT_TRUE(longSender->text(from) == sender);
        const QModelIndex subjectCell = list->model()->index(subjectRow, 1);
        const QModelIndex senderCell = list->model()->index(1 - subjectRow, from);
        // whyNotItsStart returns empty when the cell shows the beginning of the value; otherwise
        // it returns the reason.
        EXPECT_EQ(whyNotItsStart(shownText(list, subjectCell), subject), QString());
        EXPECT_EQ(whyNotItsStart(shownText(list, senderCell), sender), QString());

        list->setCurrentItem(longSubject);
        bodyRead();
        w->findChild<QPushButton *>(QStringLiteral("Open_b"))->click();
        settle();
        // The full two-million-character subject is handed to the draft and not the shortened text
        // shown.
        EXPECT_TRUE(draft().map_mail_subject == subject);
        // The layout step opened by Open is unloaded, so the next screen in the loop starts from
        // the same state.
        Screens::unload(QStringLiteral("MapWizardStep4_frm"));
        settle();
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// A mail of 400,000 lines in the wizard's mail boxes: its body is put in the box a piece at a
// time, the windows are served between the pieces, and the box ends with the whole body; the
// mail chosen last is all the box shows and the mail handed on.
TEST_F(WizardScreensTest, TheMailBoxesPlaceABigMailInTurnsAndShowOnlyTheMailChosenLast)
{
    makeAccount();
    QString whole;
    for (int i = 0; i < 400000; ++i)
        whole += QStringLiteral("Row %1 of the listing\n").arg(i);
    // Small is added first and gets message id 1; Listing comes second and shows as row 0.
    addMail(QStringLiteral("Small"), QStringLiteral("Name: Ann\nCity: Leeds"));
    addMail(QStringLiteral("Listing"), whole);
    const QString small = QStringLiteral("Name: Ann\nCity: Leeds");
    for (const QString &name : {QStringLiteral("mapWizardStep3_frm"), QStringLiteral("Format_mail_frm")}) {
        SCOPED_TRACE(name.toStdString());
        const MailPage page = showMailPage(name);
        ASSERT_NE(page.window, nullptr);
        QWidget *w = page.window;
        QTreeWidget *list = page.list;
        QPlainTextEdit *body = page.body;
        ASSERT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Listing"));
        const auto choose = [list](int row) { list->setCurrentItem(list->topLevelItem(row)); };

        int turnsForWhole = 0;
        {
            BoxFillWatch watch(body, whole);
            choose(0);
            // The body is placed in turns, so the test waits up to two minutes for the whole text.
            // partTurns and partPaints prove the box was served and drawn while only part was in
            // place.
            ASSERT_TRUE(QTest::qWaitFor([&] { return watch.holdsWhole(); }, 120000));
            EXPECT_GT(watch.partTurns, 0);
            EXPECT_GT(watch.partPaints, 0);
            EXPECT_EQ(body->toPlainText(), whole);
            // The turns taken for the whole body set the scale for the wait in the next block.
            turnsForWhole = watch.turns;
        }
        {
            BoxFillWatch watch(body, whole);
            // Switching away and back starts a fresh fill of the big body, and the wait ensures
            // that fill is under way before the switch to Small.
            choose(1);
            choose(0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return watch.partTurns > 0; }, 60000));
            choose(1);
            bodyRead();
            EXPECT_EQ(body->toPlainText(), small);
            // Long enough for the abandoned body to have been placed twice over.
            ASSERT_TRUE(watch.turn(2 * turnsForWhole + 2));
            EXPECT_EQ(body->toPlainText(), small);
        }
        auto *open = w->findChild<QPushButton *>(QStringLiteral("Open_b"));
        open->click();
        settle();
        // Open hands on the mail chosen last, Small with id 1, and not the one whose fill was
        // abandoned.
        EXPECT_EQ(draft().map_mail_subject, QStringLiteral("Small"));
        EXPECT_EQ(draft().map_message_id, QStringLiteral("1"));
        Screens::unload(QStringLiteral("MapWizardStep4_frm"));
        settle();
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// The same mail in the layout step: its body is read off the screen thread and placed in
// turns, and so are its divided pieces. Next divides the body as read, so it waits for the read,
// not for the box; the half shown last is all the box holds.
TEST_F(WizardScreensTest, TheLayoutStepPlacesABigMailAndItsPiecesInTurns)
{
    QString whole;
    QString pieces;
    for (int i = 0; i < 400000; ++i) {
        whole += QStringLiteral("Row %1 of the listing\n").arg(i);
        // Each divided line is shown as the piece, two spaces and a 1-based separator marker; the
        // expected text follows that form.
        pieces += QStringLiteral("Row %1 of the listing  <Separator%2>\n").arg(i).arg(i + 1);
    }
    // Dropping the last line end leaves 400,000 pieces with no empty piece after them.
    whole.chop(1);
    makeAccount();
    addMail(QStringLiteral("Listing"), whole);
    draft().map_mail_table = QStringLiteral("Shop");
    draft().map_message_id = QStringLiteral("1");
    draft().map_account_id = QStringLiteral("3");
    draft().map_mail_subject = QStringLiteral("Listing");
    QPointer<MapWizardStep4_frm> step = open<MapWizardStep4_frm>(QStringLiteral("MapWizardStep4_frm"));
    ASSERT_NE(step, nullptr);
    QPlainTextEdit *body = step->body_t;

    int turnsForBody = 0;
    {
        SCOPED_TRACE("the body as the step opens");
        BoxFillWatch watch(body, whole);
        // Next is disabled until the body has been read, checked before the window is even
        // exposed.
        EXPECT_FALSE(step->next_b->isEnabled());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(step));
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.holdsWhole(); }, 120000));
        EXPECT_GT(watch.partTurns, 0);
        EXPECT_GT(watch.partPaints, 0);
        EXPECT_EQ(body->toPlainText(), whole);
        // Next becomes usable once the read is back, whether or not the box is full.
        EXPECT_TRUE(step->next_b->isEnabled());
        turnsForBody = watch.turns;
    }
    int turnsForPieces = 0;
    {
        SCOPED_TRACE("Next");
        BoxFillWatch watch(body, pieces);
        step->next_b->click();
        // Divided off the screen thread: the click is back at once, and Next waits for it.
        EXPECT_EQ(step->step_marker, QStringLiteral("step3a"));
        EXPECT_FALSE(step->next_b->isEnabled());
        bodyRead();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.holdsWhole(); }, 120000));
        EXPECT_GT(watch.partTurns, 0);
        EXPECT_GT(watch.partPaints, 0);
        EXPECT_EQ(body->toPlainText(), pieces);
        // The pieces count and the Line_c entries both equal the 400,000 lines.
        EXPECT_EQ(step->body_pieces.size(), 400000);
        EXPECT_EQ(step->Line_c->count(), 400000);
        turnsForPieces = watch.turns;
    }
    {
        SCOPED_TRACE("Next while Back still places the body");
        BoxFillWatch watch(body, whole);
        // Back after dividing asks first, and the Ok answer lets it go back and start placing the
        // whole body again.
        prompts.answer(MsgAnswer::Ok);
        step->back_b->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.partTurns > 0; }, 60000));
        BoxFillWatch next(body, pieces);
        // Next is pressed while that body is still being placed; the abandoned fill must not
        // overwrite the pieces.
        step->next_b->click();
        bodyRead();
        ASSERT_TRUE(QTest::qWaitFor([&] { return next.holdsWhole(); }, 120000));
        EXPECT_EQ(body->toPlainText(), pieces);
        EXPECT_EQ(step->body_pieces.size(), 400000);
        // The last piece has no trailing separator text or line end, since the body was stored
        // without a final line end.
        EXPECT_EQ(step->body_pieces.last(), QStringLiteral("Row 399999 of the listing"));
        // Long enough for the abandoned body to have been placed twice over.
        ASSERT_TRUE(watch.turn(2 * turnsForBody + 2));
        EXPECT_EQ(body->toPlainText(), pieces);
    }
    {
        SCOPED_TRACE("Back while Next still places the pieces");
        BoxFillWatch watch(body, pieces);
        prompts.answer(MsgAnswer::Ok);
        // Back returns to step3a at once, before the step places the body again.
        step->back_b->click();
        ASSERT_EQ(step->step_marker, QStringLiteral("step3a"));
        step->next_b->click();
        bodyRead();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.partTurns > 0; }, 60000));
        BoxFillWatch back(body, whole);
        prompts.answer(MsgAnswer::Ok);
        // Back is pressed while the pieces are still being placed, and the whole body must win.
        step->back_b->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return back.holdsWhole(); }, 120000));
        EXPECT_EQ(body->toPlainText(), whole);
        ASSERT_TRUE(watch.turn(2 * turnsForPieces + 2));
        EXPECT_EQ(body->toPlainText(), whole);
        EXPECT_EQ(step->step_marker, QStringLiteral("step3a"));
    }
    // Each of the three Back clicks asked the same question once.
    EXPECT_EQ(prompts.messages(), QStringList(3, back_from_fields_text()));
}

// A mail of one long line (an HTML mail of one paragraph, stored without a line end) in each of
// the wizard's mail boxes, and one of many short lines beside it: each is placed in turns none
// of which holds the screen thread for long, without laying the line out again whole at every
// piece, and the box holds the body as it is.
TEST_F(WizardScreensTest, EachMailBoxPlacesAMailOfOneLongLineInTurnsThatHoldTheScreenBriefly)
{
    QString paragraph;
    while (paragraph.size() < 2 * 1024 * 1024)
        paragraph += QStringLiteral("Thank you for your enquiry about the cottage by the lake. ");
    QString lines;
    for (int i = 0; i < 50000; ++i)
        lines += QStringLiteral("Row %1 of the listing\n").arg(i);
    makeAccount();
    addMail(QStringLiteral("Lines"), lines);
    addMail(QStringLiteral("Paragraph"), paragraph);
    // Whole once every character is in the box: its rows add line ends of their own.
    const auto holds = [](QPlainTextEdit *body, const QString &text) {
        auto *fill = body->findChild<core::BodyFill *>();
        return fill && fill->complete() && body->document()->characterCount() > text.size();
    };
    // begin chooses the mail and gives the box it goes to.
    const auto placed = [&](const QString &text, const std::function<QPlainTextEdit *()> &begin) {
        TurnWatch watch;
        QPlainTextEdit *body = begin();
        ASSERT_NE(body, nullptr);
        // From the window's first drawing on: its own making is not what is measured.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(body->window()));
        watch.restart();
        ASSERT_TRUE(watch.turnUntil([&] { return holds(body, text); }, kScreenTurnBoundMs));
        EXPECT_LE(watch.longestMs, kScreenTurnBoundMs) << watch.told().toStdString();
        EXPECT_TRUE(body->findChild<core::BodyFill *>()->text() == text);
    };
    for (const QString &name : {QStringLiteral("mapWizardStep3_frm"), QStringLiteral("Format_mail_frm")}) {
        SCOPED_TRACE(name.toStdString());
        const MailPage page = showMailPage(name);
        ASSERT_NE(page.window, nullptr);
        QTreeWidget *list = page.list;
        QPlainTextEdit *body = page.body;
        ASSERT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Paragraph"));
        for (int row : {0, 1}) {
            SCOPED_TRACE(row == 0 ? "one long line" : "many short lines");
            placed(row == 0 ? paragraph : lines, [&] {
                list->setCurrentItem(list->topLevelItem(row));
                return body;
            });
        }
        Screens::unload(name);
        settle();
    }
    {
        SCOPED_TRACE("the layout step");
        draft().map_mail_table = QStringLiteral("Shop");
        draft().map_message_id = QStringLiteral("2");
        draft().map_account_id = QStringLiteral("3");
        draft().map_mail_subject = QStringLiteral("Paragraph");
        placed(paragraph, [&]() -> QPlainTextEdit * {
            auto *step = open<MapWizardStep4_frm>(QStringLiteral("MapWizardStep4_frm"));
            return step ? step->body_t : nullptr;
        });
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(WizardScreensTest, WithoutMailsTheNoticeTakesTheListsPlace)
{
    makeAccount();
    auto *step = open<mapWizardStep3_frm>(QStringLiteral("mapWizardStep3_frm"));
    EXPECT_FALSE(step->Frame2->isVisible());
    EXPECT_TRUE(step->Label4->isVisible());
    step->Open_b->click();
    EXPECT_EQ(prompts.lastMessage(), select_mail_text());
}

TEST_F(WizardScreensTest, TheLayoutStepDividesByLinesOrBySeparator)
{
    // The body uses CRLF line ends; later it is shown with LF only.
    auto *step = layoutStep(QStringLiteral("a\r\nb\r\n"));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->windowTitle(), QStringLiteral("Map mails Wizard-Step3(A)"));
    // The separator choice has eight entries and stays hidden until its option is picked.
    EXPECT_EQ(step->allval_c->count(), 8);
    EXPECT_FALSE(step->allval_c->isVisible());

    step->allval_op->click();
    EXPECT_TRUE(step->allval_c->isVisible());
    // Picking the separator option without choosing an entry counts as no separator, so the step
    // stays on step3a.
    step->next_b->click();
    bodyRead();
    EXPECT_EQ(prompts.messages(), QStringList{separator_missing_text()});
    EXPECT_EQ(step->step_marker, QStringLiteral("step3a"));

    step->seplines_op->click();
    EXPECT_FALSE(step->allval_c->isVisible());
    step->next_b->click();
    bodyRead();
    EXPECT_EQ(step->step_marker, QStringLiteral("step3b"));
    EXPECT_EQ(step->windowTitle(), QStringLiteral("Map mails Wizard-Step3(B)"));
    EXPECT_EQ(step->next_b->text(), QStringLiteral("Add this field»"));
    // Two lines and the empty text after the last line end give three pieces, the last shown as an
    // empty Separator3.
    EXPECT_EQ(step->Line_c->count(), 3);
    EXPECT_EQ(step->Line_c->currentText(), QStringLiteral("Separator1"));
    EXPECT_EQ(draft().map_separator_type, QStringLiteral("Line"));
    EXPECT_TRUE(step->body_t->toPlainText().endsWith(QStringLiteral("\n  <Separator3>\n")));
    EXPECT_TRUE(step->finish_b->isVisible());

    // Back asks first, then shows the body again; Next with the tab layout starts afresh.
    addField(step, QStringLiteral("first"));
    // Back after a field has been added asks before it goes back.
    prompts.answer(MsgAnswer::Ok);
    step->back_b->click();
    EXPECT_EQ(prompts.lastMessage(), back_from_fields_text());
    EXPECT_EQ(step->step_marker, QStringLiteral("step3a"));
    EXPECT_EQ(step->body_t->toPlainText(), QStringLiteral("a\nb\n"));
    step->allval_op->click();
    // Entry 2 is the tab separator. The body has no tab, so it stays one piece, and the earlier
    // field is dropped with the old layout.
    step->allval_c->setCurrentIndex(2);
    step->next_b->click();
    bodyRead();
    EXPECT_EQ(draft().map_separator_type, QStringLiteral("Tab"));
    EXPECT_EQ(step->Line_c->count(), 1);
    EXPECT_TRUE(draft().fields().isEmpty());
}

TEST_F(WizardScreensTest, ACommaLayoutKeepsTheEmptyMiddlePiece)
{
    auto *step = layoutStep(QStringLiteral("x,,y"));
    step->allval_op->click();
    // Entry 1 is the comma.
    step->allval_c->setCurrentIndex(1);
    step->next_b->click();
    bodyRead();
    // Two adjacent commas keep an empty piece between them instead of merging.
    EXPECT_EQ(step->body_pieces, (QStringList{"x", "", "y"}));
    EXPECT_EQ(draft().map_separator_type, QStringLiteral(","));
}

TEST_F(WizardScreensTest, TypedSeparatorTextCountsAsNoneChosen)
{
    auto *step = layoutStep(QStringLiteral("x;y"));
    step->allval_op->click();
    // Entry 7 with text typed into it counts as no separator chosen, so Next refuses.
    step->allval_c->setCurrentIndex(7);
    step->allval_c->setEditText(QStringLiteral(";"));
    step->next_b->click();
    bodyRead();
    EXPECT_EQ(prompts.messages(), QStringList{separator_missing_text()});
    EXPECT_EQ(step->step_marker, QStringLiteral("step3a"));
}

TEST_F(WizardScreensTest, FieldTestsComeInTheirOrder)
{
    auto *step = layoutStep(QStringLiteral("John\r\nSmith\r\n"));
    step->next_b->click();
    bodyRead();
    // Each refusal is checked in this order, and the dialog never opens for a refused name.
    const struct {
        QString name;
        QString text;
    } refusals[] = {
        {QString(), field_name_missing_text()},
        {QStringLiteral("Name"), field_name_reserved_text()},
        {QStringLiteral("   "), field_name_invalid_text()},
        {QStringLiteral("first-name"), field_name_invalid_text()},
    };
    for (const auto &r : refusals) {
        step->field_t->setText(r.name);
        step->next_b->click();
        EXPECT_EQ(prompts.lastMessage(), r.text) << r.name.toStdString();
    }
    // The first accepted field takes the current position, Separator1 stored as Line1, with the
    // value John from the first line.
    addField(step, QStringLiteral("first"));
    ASSERT_EQ(draft().fields().size(), 1);
    EXPECT_EQ(draft().fields().at(0).position, QStringLiteral("Line1"));
    EXPECT_EQ(draft().fields().at(0).fieldValue, QStringLiteral("John"));
    // After a save, the position moves on to the next piece and the name box is cleared for the
    // next field.
    EXPECT_EQ(step->Line_c->currentIndex(), 1);
    EXPECT_TRUE(step->field_t->text().isEmpty());

    // "FIRST" clashes with "first", so field names are compared without regard to case.
    step->field_t->setText(QStringLiteral("FIRST"));
    step->next_b->click();
    EXPECT_EQ(prompts.lastMessage(), field_name_taken_text());
    step->field_t->setText(QStringLiteral("last"));
    // Position 0 already belongs to "first", so it is refused even under a new name.
    step->Line_c->setCurrentIndex(0);
    step->next_b->click();
    EXPECT_EQ(prompts.lastMessage(), position_taken_text());
    step->Line_c->setCurrentIndex(1);
    // Ticking codes enables Values, but saving without codes given is refused and no second field
    // is added.
    step->code_ch->click();
    EXPECT_TRUE(step->values_b->isEnabled());
    step->next_b->click();
    EXPECT_EQ(prompts.lastMessage(), codes_missing_text());
    EXPECT_EQ(draft().fields().size(), 1);
}

TEST_F(WizardScreensTest, ReferenceCodesGoWithTheFieldAndComeBackWhenItIsOpened)
{
    auto *step = layoutStep(QStringLiteral("John\r\nSmith, Gold\r\n"));
    step->next_b->click();
    bodyRead();
    // Position 1 holds "Smith, Gold", the second line.
    step->Line_c->setCurrentIndex(1);
    step->code_ch->click();
    step->values_b->click();
    auto *codes = Screens::find<MapWRefcode_frm>(QStringLiteral("MapWRefcode_frm"));
    ASSERT_NE(codes, nullptr);
    // The codes dialog is not modal, so the click returns and the test drives it directly.
    EXPECT_FALSE(codes->isModal());
    // Add stays disabled until fixed or dynamic codes are chosen.
    EXPECT_FALSE(codes->add_b->isEnabled());
    codes->fixed_op->click();
    codes->desc_t->setText(QStringLiteral("   "));
    codes->add_b->click(); // a description of blanks is accepted, a code of blanks is not
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please enter code"));
    codes->desc_t->setText(QStringLiteral("Gold"));
    codes->code_t->setText(QStringLiteral("G"));
    codes->add_b->click();
    codes->desc_t->setText(QStringLiteral("Silver"));
    codes->code_t->setText(QStringLiteral("S"));
    codes->add_b->click();
    codes->submit_b->click();
    settle();
    // Fixed codes submitted set code kind 1 and mark the codes as given.
    EXPECT_EQ(draft().map_code_kind, 1);
    EXPECT_TRUE(draft().map_codes_given);

    // The add-field dialog: ", " picked as an ignore text.
    step->field_t->setText(QStringLiteral("tier"));
    QTimer::singleShot(0, [] {
        auto *d = Screens::find<MapWStep4_Add_frm>(QStringLiteral("MapWStep4_Add_frm"));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->fieldval_t->text(), QStringLiteral("Smith, Gold"));
        // Selects the first seven characters, "Smith, ".
        d->fieldval_t->setSelection(0, 7);
        EXPECT_TRUE(d->ignore_b->isEnabled());
        d->ignore_b->click();
        EXPECT_EQ(d->fieldval_t->text(), QStringLiteral("Gold"));
        d->save_b->click();
    });
    step->next_b->click();
    ASSERT_EQ(draft().fields().size(), 1);
    EXPECT_EQ(draft().fields().at(0).ignoreCharacter, QStringLiteral("Smith, "));
    // The field's referenceCode is "1", and both fixed codes go into the draft.
    EXPECT_EQ(draft().fields().at(0).referenceCode, QStringLiteral("1"));
    EXPECT_EQ(draft().codes().size(), 2);
    EXPECT_FALSE(step->code_ch->isChecked());
    EXPECT_FALSE(step->values_b->isEnabled());
    // After a save the code box, Values and the code kind are reset, so the next field starts
    // without codes.
    EXPECT_EQ(draft().map_code_kind, 0);

    // Opened again from the preview: name, position, box and codes come back.
    ASSERT_TRUE(draft().reopenField(QStringLiteral("tier")));
    EXPECT_EQ(step->field_t->text(), QStringLiteral("tier"));
    // The hidden box keeps the name the field was opened under, so a later save can tell it is the
    // same field.
    EXPECT_EQ(step->hidden_t->text(), QStringLiteral("tier"));
    EXPECT_EQ(step->Line_c->currentText(), QStringLiteral("Separator2"));
    EXPECT_TRUE(step->code_ch->isChecked());
    step->values_b->click();
    codes = Screens::find<MapWRefcode_frm>(QStringLiteral("MapWRefcode_frm"));
    EXPECT_TRUE(codes->fixed_op->isChecked());
    ASSERT_EQ(codes->desc_l->count(), 2);
    // Cancel clears the box and Values, and the given flag.
    codes->cancel_b->click();
    settle();
    EXPECT_FALSE(step->code_ch->isChecked());
    EXPECT_FALSE(step->values_b->isEnabled());
    EXPECT_FALSE(draft().map_codes_given);

    // Saved again under its own name: the ignore text comes back, without regard to case.
    QTimer::singleShot(0, [] {
        auto *d = Screens::find<MapWStep4_Add_frm>(QStringLiteral("MapWStep4_Add_frm"));
        ASSERT_NE(d, nullptr);
        // The stored ignore text comes back in the dialog and is already taken off the value
        // shown.
        ASSERT_EQ(d->ignore_l->count(), 1);
        EXPECT_EQ(d->fieldval_t->text(), QStringLiteral("Gold"));
        d->save_b->click();
    });
    step->next_b->click();
    ASSERT_EQ(draft().fields().size(), 1);
    // Cancel had cleared the codes, so saving the field again leaves no fixed codes in the draft.
    EXPECT_TRUE(draft().codes().isEmpty()); // the box was cleared: no fixed codes now
}

TEST_F(WizardScreensTest, EnterPressesNextAndEscapeQuitsOnEveryStep)
{
    // Puts a mail in the draft so the layout step can open and read a body; the step itself is
    // unloaded so the loop opens it afresh.
    layoutStep(QStringLiteral("John\r\n"));
    Screens::unload(QStringLiteral("MapWizardStep4_frm"));
    settle();
    struct Case {
        const char *screen;
        const char *enter;
        const char *escape;
    };
    const Case cases[] = {
        {"MapWizardStep1_frm", "next_b", "cancel_b"}, {"MapWizardStep2_frm", "next_b", "cancel_b"},
        {"mapWizardStep3_frm", "Open_b", "cancel_b"}, {"MapWizardStep4_frm", "next_b", "cancel_b"},
        {"Format_mail_frm", "ok_b", "cancel_b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        Screens::show(QString::fromLatin1(c.screen));
        QWidget *window = Screens::find(QString::fromLatin1(c.screen));
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        bodyRead(); // the layout step's Next waits for its mail
        auto *enter = window->findChild<QPushButton *>(QString::fromLatin1(c.enter));
        auto *escape = window->findChild<QPushButton *>(QString::fromLatin1(c.escape));
        ASSERT_TRUE(enter && escape);
        // Counted, not acted on: the step stays for the next key.
        QObject::disconnect(enter, &QPushButton::clicked, nullptr, nullptr);
        QObject::disconnect(escape, &QPushButton::clicked, nullptr, nullptr);
        QSignalSpy entered(enter, &QPushButton::clicked);
        QSignalSpy escaped(escape, &QPushButton::clicked);
        // A push button that has focus would take Enter itself, so focus moves to the window
        // unless that button is the expected one.
        QWidget *at = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        if (qobject_cast<QPushButton *>(at) && at != enter) {
            window->setFocus();
            at = window;
        }
        QTest::keyClick(at, Qt::Key_Return);
        QTest::keyClick(at, Qt::Key_Escape);
        EXPECT_EQ(entered.count(), 1);
        EXPECT_EQ(escaped.count(), 1);
        // Unloaded so the next screen in the list opens fresh.
        Screens::unload(QString::fromLatin1(c.screen));
        settle();
    }
}

// The add-field dialog for the value "Name: Chloé Lee", shown and active.
class IgnoreTextTest : public WizardScreensTest {
protected:
    MapWStep4_Add_frm *dialog()
    {
        // The dialog reads the pending field name and value from the draft, so they are set before
        // it is built.
        draft().pending_field_name = QStringLiteral("name");
        draft().pending_field_value = QStringLiteral("Name: Chloé Lee");
        // A new dialog replaces and destroys any earlier one held in d.
        d = std::make_unique<MapWStep4_Add_frm>();
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        return d.get();
    }
    // "Name: " selected by keyboard in the box, as a user does.
    void selectLabel()
    {
        d->fieldval_t->setFocus();
        // Home and then six Shift+Right key presses select exactly the six characters "Name: ".
        QTest::keyClick(d->fieldval_t, Qt::Key_Home);
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(d->fieldval_t, Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_EQ(d->fieldval_t->selectedText(), QStringLiteral("Name: "));
    }
    void expectIgnored()
    {
        EXPECT_EQ(d->fieldval_t->text(), QStringLiteral("Chloé Lee"));
        ASSERT_EQ(d->ignore_l->count(), 1);
        EXPECT_EQ(d->ignore_l->item(0)->text(), QStringLiteral("Name: "));
        // Once the selection is taken out of the value, the ignore button goes disabled again.
        EXPECT_FALSE(d->ignore_b->isEnabled());
    }
    std::unique_ptr<MapWStep4_Add_frm> d;
};

TEST_F(IgnoreTextTest, EnterSavesAndEscapeCancelsTheAddFieldDialog)
{
    dialog();
    d->fieldval_t->setFocus();
    // Escape rejects the dialog and adds no field.
    QTest::keyClick(d->fieldval_t, Qt::Key_Escape);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(draft().fields().isEmpty());
    dialog();
    d->fieldval_t->setFocus();
    // Return accepts it and adds one field.
    QTest::keyClick(d->fieldval_t, Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(draft().fields().size(), 1);
}

// The explanation keeps its lines when the list of ignored texts appears under it.
TEST_F(IgnoreTextTest, TheDialogGrowsWhenTheIgnoredListAppears)
{
    dialog();
    QLabel *advice = nullptr;
    // The explanation label is found by its text, since the test does not go through a member for
    // it.
    for (QLabel *l : d->findChildren<QLabel *>())
        if (l->text().contains(QStringLiteral("advise the wizard")))
            advice = l;
    ASSERT_TRUE(advice);
    const auto unclipped = [&](const char *when) {
        QCoreApplication::processEvents();
        // The label must be at least as tall as its wrapped text needs, and the Save button must
        // lie inside the dialog.
        EXPECT_GE(advice->height(), advice->heightForWidth(advice->width())) << when;
        EXPECT_LE(d->save_b->geometry().bottom(), d->height()) << when;
        if (d->ignore_l->isVisible()) {
            EXPECT_GE(d->ignore_l->height(), d->ignore_l->minimumSizeHint().height()) << when;
        }
    };
    unclipped("at the start");
    selectLabel();
    QTest::mouseClick(d->ignore_b, Qt::LeftButton);
    ASSERT_TRUE(d->ignore_l->isVisible());
    unclipped("with the list");
    // Screenshots are saved only when LQ_SCREENSHOT_DIR is set.
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(d->grab().save(out + QStringLiteral("/mapwstep4_add_list.png")));
    }
    // The user may make it larger still.
    d->resize(d->width() + 200, d->height() + 100);
    QCoreApplication::processEvents();
    unclipped("enlarged");
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(d->grab().save(out + QStringLiteral("/mapwstep4_add_large.png")));
    }
}

TEST_F(IgnoreTextTest, TheMouseIgnoresTheSelectedText)
{
    dialog();
    // Ignore is disabled until text is selected.
    EXPECT_FALSE(d->ignore_b->isEnabled());
    selectLabel();
    EXPECT_TRUE(d->ignore_b->isEnabled());
    QTest::mouseClick(d->ignore_b, Qt::LeftButton);
    expectIgnored();
    QTest::mouseClick(d->save_b, Qt::LeftButton);
    ASSERT_EQ(draft().fields().size(), 1);
    // The ignored text is stored with the field as its ignoreCharacter.
    EXPECT_EQ(draft().fields().at(0).ignoreCharacter, QStringLiteral("Name: "));
}

TEST_F(IgnoreTextTest, TheKeyboardReachesTheButtonAndIgnoresTheSelectedText)
{
    dialog();
    selectLabel();
    // Tab from the value box reaches the ignore button next.
    QTest::keyClick(d->fieldval_t, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), d->ignore_b);
    QTest::keyClick(d->ignore_b, Qt::Key_Space);
    expectIgnored();
}

TEST_F(IgnoreTextTest, ASelectionClearedOrTypedOverIgnoresNothing)
{
    dialog();
    selectLabel();
    // End drops the selection, which disables Ignore.
    QTest::keyClick(d->fieldval_t, Qt::Key_End); // cleared inside the box
    EXPECT_FALSE(d->ignore_b->isEnabled());
    selectLabel();
    // Typing over the selection replaces it and leaves no selection, so the later click on the
    // disabled button changes nothing.
    QTest::keyClicks(d->fieldval_t, QStringLiteral("Full name: ")); // typed over
    EXPECT_FALSE(d->ignore_b->isEnabled());
    QTest::mouseClick(d->ignore_b, Qt::LeftButton);
    EXPECT_EQ(d->fieldval_t->text(), QStringLiteral("Full name: Chloé Lee"));
    EXPECT_EQ(d->ignore_l->count(), 0);
}

TEST_F(WizardScreensTest, SubmitWithoutAnOptionRecordsADynamicCode)
{
    auto *step = layoutStep(QStringLiteral("John\r\n"));
    step->next_b->click();
    bodyRead();
    step->code_ch->click();
    step->values_b->click();
    auto *codes = Screens::find<MapWRefcode_frm>(QStringLiteral("MapWRefcode_frm"));
    // Neither option is picked when the dialog opens.
    EXPECT_FALSE(codes->fixed_op->isChecked());
    EXPECT_FALSE(codes->dynamic_op->isChecked());
    codes->submit_b->click();
    // Submitting without an option records code kind 2, the dynamic codes.
    EXPECT_EQ(draft().map_code_kind, 2);
    EXPECT_TRUE(draft().map_codes_given);
}

TEST_F(WizardScreensTest, TheMapMailsPageHandsTheClickedMailToTheLayoutStep)
{
    auto *page = open<Format_mail_frm>(QStringLiteral("Format_mail_frm"));
    EXPECT_EQ(page->Combo1->currentText(), QStringLiteral("Map mails"));
    // With no account, query_c holds only its placeholder entry and Open only prompts.
    EXPECT_EQ(page->query_c->count(), 1);
    page->Open_b->click();
    EXPECT_EQ(prompts.lastMessage(), select_mail_text());
    Screens::unload(QStringLiteral("Format_mail_frm"));

    makeAccount();
    addMail(QStringLiteral("A"), QStringLiteral("body A"));
    addMail(QStringLiteral("B"), QStringLiteral("body B"));
    sql("INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_body) VALUES ('C', '2024-03-02', 'z@x.org', NULL)");
    page = open<Format_mail_frm>(QStringLiteral("Format_mail_frm"));
    ASSERT_EQ(page->query_c->count(), 2);
    page->query_c->setCurrentIndex(1);
    page->accountChosen(1);
    EXPECT_EQ(column(page->inbox_lv, 1), (QStringList{"C", "B", "A"}));
    QStringList ids;
    for (int i = 0; i < page->mailid_ch->count(); ++i)
        ids.append(page->mailid_ch->itemText(i));
    // mailid_ch holds the message ids in list order, so the newest row C carries id 3.
    EXPECT_EQ(ids, (QStringList{"3", "2", "1"}));
    page->Open_b->click();
    EXPECT_EQ(prompts.lastMessage(), select_mail_text());

    page->inbox_lv->setCurrentItem(page->inbox_lv->topLevelItem(0)); // C, whose body is NULL
    // C's NULL body shows as an empty box.
    EXPECT_EQ(page->body_t->toPlainText(), QString());
    page->inbox_lv->setCurrentItem(page->inbox_lv->topLevelItem(1)); // B
    // The first call sorts Subject descending and the second ascending; mailid_ch follows, so its
    // first id becomes 1.
    page->columnClicked(1);                                          // Subject, descending
    page->columnClicked(1);                                          // ascending: A, B, C
    EXPECT_EQ(column(page->inbox_lv, 1), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(page->mailid_ch->itemText(0), QStringLiteral("1"));
    // "Select the query" leaves list and choice as they are; Open takes the row's own account.
    page->query_c->setCurrentIndex(0);
    page->accountChosen(0);
    EXPECT_EQ(page->inbox_lv->topLevelItemCount(), 3);
    const int before = prompts.messages().size();
    // Open adds no prompt and uses the chosen row's own account, so it hands on B with id 2 in
    // Shop, account 3.
    page->Open_b->click();
    settle();
    EXPECT_EQ(prompts.messages().size(), before);
    EXPECT_EQ(draft().map_message_id, QStringLiteral("2"));
    EXPECT_EQ(draft().map_mail_subject, QStringLiteral("B"));
    EXPECT_EQ(draft().map_mail_table, QStringLiteral("Shop"));
    EXPECT_EQ(draft().map_account_id, QStringLiteral("3"));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Format_mail_frm")));
    auto *step = Screens::find<MapWizardStep4_frm>(QStringLiteral("MapWizardStep4_frm"));
    ASSERT_NE(step, nullptr);
    bodyRead();
    // The layout step reads B's body by the ids handed on.
    EXPECT_EQ(step->mail_body, QStringLiteral("body B"));
}

// The user clicks a mail of the Map mails page, moves the highlight by a key (after a
// header sort too) and presses Open: the body on show and the mail handed on are the
// highlighted one's.
TEST_F(WizardScreensTest, TheMapMailsPageOpensTheMailTheHighlightMovedTo)
{
    makeAccount();
    addMail(QStringLiteral("A"), QStringLiteral("body A"));
    addMail(QStringLiteral("B"), QStringLiteral("body B"));
    // A, B and C get ids 1 to 3, and the list shows C first.
    addMail(QStringLiteral("C"), QStringLiteral("body C"));
    const struct {
        const char *how;
        std::function<void(QTreeWidget *)> move;
        const char *subject, *id;
    } cases[] = {
        {"Down", [](QTreeWidget *list) { QTest::keyClick(list, Qt::Key_Down); }, "B", "2"},
        {"End", [](QTreeWidget *list) { QTest::keyClick(list, Qt::Key_End); }, "A", "1"},
        // Subject descending, then ascending: A, B, C with C still chosen until Home.
        {"a header sort, then Home",
         [](QTreeWidget *list) {
             clickHeader(list, 1);
             clickHeader(list, 1);
             ASSERT_EQ(column(list, 1), (QStringList{"A", "B", "C"}));
             QTest::keyClick(list, Qt::Key_Home);
         },
         "A", "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        auto *page = open<Format_mail_frm>(QStringLiteral("Format_mail_frm"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
        page->query_c->setCurrentIndex(1);
        page->accountChosen(1);
        ASSERT_EQ(column(page->inbox_lv, 1), (QStringList{"C", "B", "A"}));
        // A real mouse click on the first row, C, goes through the list's own selection handling.
        QTest::mouseClick(page->inbox_lv->viewport(), Qt::LeftButton, {},
                          page->inbox_lv->visualItemRect(page->inbox_lv->topLevelItem(0)).center());
        ASSERT_EQ(page->body_t->toPlainText(), QStringLiteral("body C"));

        c.move(page->inbox_lv);
        const QString subject = QString::fromLatin1(c.subject);
        // The body on show follows the highlight moved by the key, not the row clicked.
        EXPECT_EQ(page->body_t->toPlainText(), QStringLiteral("body ") + subject);
        page->Open_b->click();
        settle();
        EXPECT_EQ(draft().map_mail_subject, subject);
        EXPECT_EQ(draft().map_message_id, QString::fromLatin1(c.id));
        auto *step = Screens::find<MapWizardStep4_frm>(QStringLiteral("MapWizardStep4_frm"));
        ASSERT_NE(step, nullptr);
        bodyRead();
        EXPECT_EQ(step->mail_body, QStringLiteral("body ") + subject);
        Screens::unload(QStringLiteral("MapWizardStep4_frm"));
        settle();
    }
}

TEST_F(WizardScreensTest, AnAccountThatIsGoneCannotHandItsMailOver)
{
    makeAccount();
    addMail(QStringLiteral("A"), QStringLiteral("body A"));
    // A stale account id in the draft must be left untouched when Open refuses.
    draft().map_account_id = QStringLiteral("77");
    auto *page = open<Format_mail_frm>(QStringLiteral("Format_mail_frm"));
    page->query_c->setCurrentIndex(1);
    page->accountChosen(1);
    page->inbox_lv->setCurrentItem(page->inbox_lv->topLevelItem(0));
    // The account is deleted after its mail was chosen, so Open finds no account for the row.
    sql("DELETE FROM email_tbl");
    page->Open_b->click();
    // Open refuses with the select-mail prompt and keeps the layout step closed.
    EXPECT_EQ(prompts.lastMessage(), select_mail_text());
    EXPECT_EQ(draft().map_account_id, QStringLiteral("77"));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("MapWizardStep4_frm")));
}

} // namespace
