#include "composer/composervalues.h"
#include "composer/templates.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/ui/bodyfill.h"
#include "core/ui/chosenitem.h"
#include "core/ui/screens.h"
#include "core/unsubsettings.h"
#include "offermailing.h"
#include "offerwait.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"
#include "recipients/currentmailing.h"
#include "sending/audit.h"
#include "sending/merge.h"
#include "sending/queuerows.h"
#include "sending/sendbatch.h"
#include "sending/sendqueue.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "sending/unsubdata.h"
#include "support/mainwindowplace.h"
#include "support/mimeparts.h"
#include "support/peers.h"
#include "support/programending.h"
#include "support/shownvalue.h"
#include "support/testhome.h"
#include "support/turnwatch.h"
#include "support/windowsystem.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace sending;
using recipients::current_mailing;

namespace {

class NewMailTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        register_screens();
        recipients::CurrentMailing &m = current_mailing();
        m = recipients::CurrentMailing();
        composer::composer_values() = composer::ComposerValues();
        // The bodies offer unsubscribing: requests are honoured, as the user set them.
        core::switch_unsubscribe_requests_on(db(), QDate(2024, 3, 1));
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A run whose window went ends on its own: not in the next test's folder.
        SendBatch::stopAllWorkers();
        EXPECT_TRUE(SendBatch::waitForWorkers(60000));
        TestHome::TearDown();
    }
    void useServer(const SmtpPeer &peer) { useServerAt(peer.port()); }
    void useServerAt(int port) { smtpConfig(port, QStringLiteral("news@acme.com"), home()).save(); }
    // The server is down: it stopped, nothing listens on its port.
    void useStoppedServer()
    {
        int downPort = 0;
        {
            SmtpPeer stopped;
            ASSERT_TRUE(stopped.start());
            downPort = stopped.port();
        }
        useServerAt(downPort);
    }
    // A list mailing of the given addresses (in the hidden list's order), subject
    // "Offer for <city> today", first line "Dear <name> ,".
    void listMailing(const QStringList &addresses)
    {
        recipients::CurrentMailing &m = current_mailing();
        m.mail_list_mode = QStringLiteral("FILTEROROPEN");
        m.single_mail = false;
        m.mail_account_query = QStringLiteral("sales");
        m.subject_generator_on = true;
        m.first_line_generator_on = true;
        m.subject_prefix = QStringLiteral("Offer for");
        m.subject_suffix = QStringLiteral("today");
        m.first_line_prefix = QStringLiteral("Dear");
        m.first_line_suffix = QStringLiteral(",");
        m.texts.sub_pre_t = m.subject_prefix;
        m.texts.sub_suf_t = m.subject_suffix;
        m.texts.email_pre_t = m.first_line_prefix;
        m.texts.email_suf_t = m.first_line_suffix;
        m.match_values = {QStringLiteral("3/1/2024"), QStringLiteral("3/5/2024"), QStringLiteral("City")};
        m.rows.clear();
        m.subject_values.clear();
        m.first_line_values.clear();
        for (int i = 0; i < addresses.size(); ++i) {
            recipients::RecipientRow r;
            r.mail = addresses[i];
            r.query = QStringLiteral("sales");
            r.datecreated = QStringLiteral("3/%1/2024").arg(i + 1);
            r.message_id = QString::number(i + 1);
            r.sub_dyn = QStringLiteral("Leeds");
            r.line_dyn = QStringLiteral("Ann");
            m.rows.append(r);
            m.subject_values.append({QStringLiteral("Leeds"), i + 1});
            m.first_line_values.append({QStringLiteral("Ann"), i + 1});
        }
        m.subject_values.append(recipients::ValueEntry{});
        m.first_line_values.append(recipients::ValueEntry{});
        composer::composer_values().plain_body = QStringLiteral("Our offer.\r\nReply with Keyword Entry no: to stop.");
    }
    NewMail *open()
    {
        core::Screens::show(QStringLiteral("NewMail"));
        return core::Screens::find<NewMail>(QStringLiteral("NewMail"));
    }
    // The manager opened on a list mailing begun earlier, queued for these addresses.
    NewMail *openOnAMailingBegunEarlier(const QStringList &addresses)
    {
        MailingSpec spec;
        spec.list = true;
        spec.account = QStringLiteral("sales");
        spec.body = QStringLiteral("Our offer.");
        for (const QString &a : addresses)
            spec.rows.append({a, QStringLiteral("Offer for Leeds today"), QStringLiteral("Dear Ann ,")});
        assign_entry_numbers(db(), addresses);
        show_mailing_manager(prepare_mailing(db(), spec, QString()));
        return core::Screens::find<NewMail>(QStringLiteral("NewMail"));
    }
    // Five listed, sent newest first: r5, bad1 (refused), r3, then the server hangs up at
    // bad2. The first Send has ended there, its window still open.
    void sendUntilTheServerHangsUpAfterARefusal(SmtpPeer &peer, QPointer<NewMail> &w)
    {
        ASSERT_TRUE(peer.start({}, {}, QStringLiteral("bad"), {QStringLiteral("--fail-after"), QStringLiteral("2")}));
        useServer(peer);
        listMailing({QStringLiteral("r1@x.com"), QStringLiteral("bad2@x.com"), QStringLiteral("r3@x.com"),
                     QStringLiteral("bad1@x.com"), QStringLiteral("r5@x.com")});
        w = open();
        ASSERT_TRUE(sendAndWait(w));
        ASSERT_FALSE(w.isNull());
    }
    static QStringList column(QTreeWidget *lv, int c)
    {
        QStringList out;
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            out << lv->topLevelItem(i)->text(c);
        return out;
    }
    // Clicks Send and waits for the batch to end.
    static bool sendAndWait(NewMail *w, int timeoutMs = 20000)
    {
        QSignalSpy ended(w, &NewMail::sendEnded);
        QTest::mouseClick(w->send_b, Qt::LeftButton);
        return ended.count() > 0 || ended.wait(timeoutMs);
    }
    static QStringList rcpts(const QList<ReceivedMail> &mails)
    {
        QStringList out;
        for (const ReceivedMail &m : mails)
            out << m.rcptTo.join(QLatin1Char(','));
        return out;
    }
    qint64 count(const QString &table) { return scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong(); }
    static void mouseClick(const QWidget *w) { QTest::mouseClick(const_cast<QWidget *>(w), Qt::LeftButton); }
    // Five recipients, listed and sent newest first (e, d, c, b, a), to a server that
    // keeps d's mail and then says nothing, not even to QUIT: Send is clicked, and the
    // manager returned once the server has that mail.
    QPointer<NewMail> sendToAServerFallingSilent(SmtpPeer &silent,
                                                 const std::function<void(const QWidget *)> &click = mouseClick)
    {
        if (!silent.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("2")}))
            return {};
        useServer(silent);
        listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com"),
                     QStringLiteral("d@x.com"), QStringLiteral("e@x.com")});
        QPointer<NewMail> w = open();
        if (!QTest::qWaitForWindowExposed(w.data()))
            return {};
        click(w->send_b);
        if (!QTest::qWaitFor([&] { return w->sending(); }, 30000) || silent.received(2, 30000).size() != 2)
            return {};
        return w;
    }
    // a, b and c sent to a server that keeps b's mail and never answers: b is in doubt
    // and the manager stays open; null when that did not come about.
    QPointer<NewMail> sendWithBInDoubt(SmtpPeer &dropping)
    {
        if (!dropping.start({}, {}, {}, {QStringLiteral("--drop-at"), QStringLiteral("2")}))
            return {};
        useServer(dropping);
        listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
        QPointer<NewMail> w = open();
        return sendAndWait(w) ? w : QPointer<NewMail>();
    }
};

TEST_F(NewMailTest, AListShowsNewestFirstAndNumbersEveryAddress)
{
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
    NewMail *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(column(w->mailinglist_lv, 0), (QStringList{"c@x.com", "b@x.com", "a@x.com"}));
    EXPECT_EQ(w->mailinglist_lv->currentItem(), w->mailinglist_lv->topLevelItem(0));
    EXPECT_EQ(w->mailgen_lb->text(), QStringLiteral("3 mail(s) generated in the mailing list"));
    // The highlighted first row's mail shows at once.
    EXPECT_EQ(w->maildetails_lb->text(), QStringLiteral("To: c@x.com\r\nSubject: Offer for Leeds today"));
    EXPECT_EQ(w->preview_t->toPlainText(),
              QStringLiteral("Dear Ann ,\n\nOur offer.\nReply with UNSUBSCRIBE 10300 to stop."));
    EXPECT_TRUE(w->Delete_b->isEnabled()); // the highlighted row is chosen
    EXPECT_EQ(count(QStringLiteral("unsub_entryno")), 3);
    EXPECT_EQ(entry_number_of(db(), QStringLiteral("c@x.com")), QStringLiteral("10300"));

    // A row click previews that recipient's mail with his token.
    QTreeWidgetItem *b = w->mailinglist_lv->topLevelItem(1);
    QTest::mouseClick(w->mailinglist_lv->viewport(), Qt::LeftButton, {}, w->mailinglist_lv->visualItemRect(b).center());
    EXPECT_TRUE(w->Delete_b->isEnabled());
    EXPECT_EQ(w->maildetails_lb->text(), QStringLiteral("To: b@x.com\r\nSubject: Offer for Leeds today"));
    EXPECT_EQ(w->preview_t->toPlainText(),
              QStringLiteral("Dear Ann ,\n\nOur offer.\nReply with UNSUBSCRIBE 10301 to stop."));

    // Delete takes the recipient out of the mailing.
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    EXPECT_EQ(column(w->mailinglist_lv, 0), (QStringList{"c@x.com", "a@x.com"}));
    EXPECT_EQ(current_mailing().rows.size(), 2);
    EXPECT_EQ(current_mailing().texts.mname_t, QStringLiteral("Not yet saved"));
    EXPECT_EQ(w->mailgen_lb->text(), QStringLiteral("2 mail(s) generated in the mailing list"));
}

// The first row, highlighted and previewed at open, is chosen: Delete takes him out of the
// mailing at once, and the others are mailed.
TEST_F(NewMailTest, DeleteAtOpenTakesTheRowShownHighlighted)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
    QPointer<NewMail> w = open();
    ASSERT_TRUE(w);
    QTreeWidgetItem *shown = core::chosen_item(w->mailinglist_lv);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(w->maildetails_lb->text().startsWith(QStringLiteral("To: ") + shown->text(0)));
    const QString gone = shown->text(0);
    ASSERT_TRUE(w->Delete_b->isEnabled());
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("Do you want to delete this e-mail id from the current mailing?")});
    EXPECT_FALSE(column(w->mailinglist_lv, 0).contains(gone));
    EXPECT_EQ(w->mailinglist_lv->topLevelItemCount(), 2);
    for (const recipients::RecipientRow &r : current_mailing().rows)
        EXPECT_NE(r.mail, gone);
    EXPECT_EQ(current_mailing().rows.size(), 2);
    prompts.clear();
    ASSERT_TRUE(sendAndWait(w));
    QStringList mailed = rcpts(peer.received(2));
    std::sort(mailed.begin(), mailed.end());
    QStringList left{QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")};
    left.removeAll(gone);
    EXPECT_EQ(mailed, left);
    EXPECT_EQ(peer.received(3, 800).size(), 2);
}

// A manager that does not hold the wizard's mailing, one on a mailing begun earlier or one
// whose mailing left as the generator began another, leaves that mailing's single mail
// and subject field as they are when it closes (as a run that ends closes it).
TEST_F(NewMailTest, AManagerNotHoldingTheWizardsMailingLeavesItAloneAsItCloses)
{
    const std::vector<std::pair<const char *, std::function<QPointer<NewMail>()>>> cases{
        {"on a mailing begun earlier", [this] { return QPointer<NewMail>(openOnAMailingBegunEarlier({"a@x.com"})); }},
        {"its mailing left",
         [this] {
             listMailing({QStringLiteral("a@x.com")});
             QPointer<NewMail> w = open();
             current_mailing().begin(); // the next run handed over
             return w;
         }},
    };
    for (const auto &[name, opened] : cases) {
        SCOPED_TRACE(name);
        QPointer<NewMail> w = opened();
        ASSERT_TRUE(w);
        recipients::CurrentMailing &m = current_mailing();
        m.single_mail = true;
        m.subject_field = QStringLiteral("Product");
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
        EXPECT_TRUE(m.single_mail);
        EXPECT_EQ(m.subject_field, QStringLiteral("Product"));
        EXPECT_FALSE(newmail_open());
    }
}

// One mailing has one manager: a second one made for the wizard's mailing (as the composer's
// OK makes one) takes it over, and the first, not yet sending, goes; Send in the one left
// mails each recipient once.
TEST_F(NewMailTest, AMailingHasOneManager)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com")});
    QPointer<NewMail> first = open();
    ASSERT_TRUE(first);
    core::Screens::release(QStringLiteral("NewMail")); // as the composer's OK does
    QPointer<NewMail> second = open();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(sendAndWait(second));
    QStringList mailed = rcpts(peer.received(2));
    mailed.sort();
    EXPECT_EQ(mailed, (QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@x.com")}));
    EXPECT_EQ(peer.received(3, 800).size(), 2);
}

// A run that failed leaves its rows queued. Once the wizard has begun another mailing
// (here with the same people), the manager acts on its queue only: Delete drops the
// queued mail and not the new mailing's row, the row shows the queued mail, and Save and
// Print List, which act on the current mailing, are off; Send delivers what is left.
TEST_F(NewMailTest, AQueuedMailingWhoseWizardMailingLeftActsOnItsQueueOnly)
{
    useStoppedServer();
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com")});
    QPointer<NewMail> w = open();
    ASSERT_TRUE(sendAndWait(w));
    ASSERT_FALSE(w.isNull());
    prompts.clear();

    current_mailing().begin();
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com")});
    composer::composer_values().plain_body = QStringLiteral("Another mail.");
    QTreeWidgetItem *b = w->mailinglist_lv->topLevelItem(0);
    ASSERT_EQ(b->text(0), QStringLiteral("b@x.com"));
    QTest::mouseClick(w->mailinglist_lv->viewport(), Qt::LeftButton, {}, w->mailinglist_lv->visualItemRect(b).center());
    EXPECT_TRUE(w->preview_t->toPlainText().contains(QStringLiteral("Our offer.")));
    EXPECT_FALSE(w->save_b->isEnabled());
    EXPECT_FALSE(w->print_b->isEnabled());
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    EXPECT_EQ(column(w->mailinglist_lv, 0), QStringList{QStringLiteral("a@x.com")});
    EXPECT_EQ(current_mailing().rows.size(), 2);

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    ASSERT_TRUE(sendAndWait(w));
    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(rcpts(got), QStringList{QStringLiteral("a@x.com")});
    EXPECT_TRUE(got[0].data.contains("Our offer."));
    EXPECT_EQ(peer.received(2, 800).size(), 1);
    EXPECT_EQ(current_mailing().rows.size(), 2);
}

TEST_F(NewMailTest, SendMailsEveryoneOnceLogsAndCloses)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
    QPointer<NewMail> w = open();
    ASSERT_TRUE(sendAndWait(w));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(rcpts(peer.received(3)), (QStringList{"c@x.com", "b@x.com", "a@x.com"}));
    const qint64 matchid = scalar(QStringLiteral("SELECT max(matchid) FROM match_tbl")).toLongLong();
    EXPECT_EQ(count(QStringLiteral("match_tbl")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE matchid = ?"), {matchid}).toLongLong(),
              3);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(NewMailTest, AServerFailureIsReportedAndSendResumes)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--fail-after"), QStringLiteral("2")}));
    useServer(peer);
    QStringList to;
    for (int i = 1; i <= 5; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    listMailing(to);
    QPointer<NewMail> w = open();
    ASSERT_TRUE(sendAndWait(w));
    ASSERT_FALSE(w.isNull()); // the window stays
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages()[0].contains(QStringLiteral("421")));
    const QString log = platform::readTextFile(core::errorlog_path());
    EXPECT_TRUE(log.contains(QStringLiteral("NewMail")) && log.contains(QStringLiteral("Command1")));
    EXPECT_TRUE(w->send_b->isEnabled());
    // The rows tell which mails went: the list's first two.
    EXPECT_FALSE(w->mailinglist_lv->isColumnHidden(4));
    EXPECT_EQ(column(w->mailinglist_lv, 4),
              (QStringList{QStringLiteral("Sent"), QStringLiteral("Sent"), QString(), QString(), QString()}));
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.data(), 30000));

    ASSERT_TRUE(sendAndWait(w));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    QStringList expected = to;
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(rcpts(peer.received(5)), expected);
    EXPECT_EQ(peer.received(6, 300).size(), 5);
    EXPECT_EQ(count(QStringLiteral("match_tbl")), 1);
    EXPECT_EQ(count(QStringLiteral("sentitems_tbl")), 5);
}

TEST_F(NewMailTest, AfterAFailedSendTheManagerStaysInFrontAndTheNextSendDeliversEveryRowOnce)
{
    // The main window the manager was opened over.
    QWidget mainWindow;
    mainWindow.setObjectName(QStringLiteral("menuFrm"));
    mainWindow.resize(900, 700);
    mainWindow.show();
    useStoppedServer();
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
    QPointer<NewMail> w = open();
    ASSERT_TRUE(w);
    QTreeWidget *lv = w->mailinglist_lv;
    EXPECT_TRUE(lv->isColumnHidden(4)); // no mailing yet: the four columns of the list

    ASSERT_TRUE(sendAndWait(w));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.data(), 30000)); // in front, where the user goes on
    ASSERT_EQ(prompts.messages().size(), 2);                   // the failure, then its number
    EXPECT_TRUE(w->send_b->isEnabled());
    EXPECT_FALSE(lv->isColumnHidden(4));
    EXPECT_EQ(lv->headerItem()->text(4), QStringLiteral("Status"));
    EXPECT_EQ(column(lv, 4), (QStringList{QString(), QString(), QString()}));

    // Up again: the second Send delivers every row once.
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    mainWindow.activateWindow();
    ASSERT_TRUE(sendAndWait(w));
    EXPECT_EQ(rcpts(peer.received(3)), (QStringList{"c@x.com", "b@x.com", "a@x.com"}));
    EXPECT_EQ(peer.received(4, 500).size(), 3);
    EXPECT_EQ(count(QStringLiteral("sentitems_tbl")), 3);
    EXPECT_EQ(count(QStringLiteral("match_tbl")), 1);
    EXPECT_EQ(prompts.messages().size(), 2); // nothing more to tell
}

TEST_F(NewMailTest, ARecipientDeletedAfterAFailedSendIsNotMailed)
{
    useStoppedServer();
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
    QPointer<NewMail> w = open();
    ASSERT_TRUE(sendAndWait(w));
    ASSERT_FALSE(w.isNull());

    // b is taken out of the mailing, as the list shows him.
    QTreeWidgetItem *b = w->mailinglist_lv->topLevelItem(1);
    ASSERT_EQ(b->text(0), QStringLiteral("b@x.com"));
    QTest::mouseClick(w->mailinglist_lv->viewport(), Qt::LeftButton, {}, w->mailinglist_lv->visualItemRect(b).center());
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    EXPECT_EQ(column(w->mailinglist_lv, 0), (QStringList{"c@x.com", "a@x.com"}));

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    ASSERT_TRUE(sendAndWait(w));
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{"c@x.com", "a@x.com"}));
    EXPECT_EQ(peer.received(3, 800).size(), 2);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// The server took b's mail but its answer never came: b is in doubt. Taken out of
// the mailing, he is neither asked about nor mailed again by the next Send.
TEST_F(NewMailTest, ARecipientInDoubtDeletedIsNeitherAskedAboutNorMailedAgain)
{
    SmtpPeer dropping;
    QPointer<NewMail> w = sendWithBInDoubt(dropping);
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(column(w->mailinglist_lv, 0), (QStringList{"c@x.com", "b@x.com", "a@x.com"}));
    EXPECT_EQ(column(w->mailinglist_lv, 4),
              (QStringList{QStringLiteral("Sent"), QStringLiteral("In doubt"), QString()}));

    QTreeWidgetItem *b = w->mailinglist_lv->topLevelItem(1);
    QTest::mouseClick(w->mailinglist_lv->viewport(), Qt::LeftButton, {}, w->mailinglist_lv->visualItemRect(b).center());
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes); // delete him
    prompts.answer(core::MsgAnswer::Yes); // were he asked about: send again
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    EXPECT_EQ(column(w->mailinglist_lv, 0), (QStringList{"c@x.com", "a@x.com"}));

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    ASSERT_TRUE(sendAndWait(w));
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("Do you want to delete this e-mail id from the current mailing?")});
    EXPECT_EQ(rcpts(peer.received(1)), QStringList{"a@x.com"});
    EXPECT_EQ(peer.received(2, 800).size(), 1);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// The server keeps the second mail and then says nothing, not even to QUIT. Stop
// gives the manager back within the two seconds the user waits, telling meanwhile
// what it does; the mail on the connection is in doubt and asked about at the next
// Send, which delivers the rest once.
TEST_F(NewMailTest, StopGivesTheManagerBackWithinTwoSecondsWhileTheServerSaysNothing)
{
    SmtpPeer silent;
    const QPointer<NewMail> w = sendToAServerFallingSilent(silent);
    ASSERT_TRUE(w);
    QSignalSpy ended(w.data(), &NewMail::sendEnded);
    ASSERT_TRUE(w->progressWindow());
    QPushButton *stop = w->progressWindow()->findChild<QPushButton *>();
    ASSERT_TRUE(stop);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(w->sendstatus_lb->text(), QStringLiteral("Stopping..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->sending() && w->send_b->isEnabled(); }, 60000));
    const qint64 stopTook = timer.elapsed();
    EXPECT_LT(stopTook, 2000);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(w->mailinglist_lv->isEnabled());
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(column(w->mailinglist_lv, 4),
              (QStringList{QStringLiteral("Sent"), QStringLiteral("In doubt"), QString(), QString(), QString()}));
    EXPECT_EQ(w->sendstatus_lb->text(), QStringLiteral("Sending stopped: 1 of 5 mails sent."));

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    prompts.answer(core::MsgAnswer::No); // d may have it: not again
    ASSERT_TRUE(sendAndWait(w));
    ASSERT_FALSE(prompts.messages().isEmpty());
    EXPECT_TRUE(prompts.messages()[0].contains(QStringLiteral("d@x.com"))) << prompts.messages()[0].toStdString();
    EXPECT_EQ(rcpts(peer.received(3)), (QStringList{"c@x.com", "b@x.com", "a@x.com"}));
    EXPECT_EQ(peer.received(4, 500).size(), 3);
    // e, the three now, and d as a mail that may have gone.
    EXPECT_EQ(count(QStringLiteral("sentitems_tbl")), 5);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// The same server, and the user closes the manager instead: the screen does not wait
// for the server; the run ends on its own and the next start offers the rest, asking
// about the mail in doubt.
TEST_F(NewMailTest, ClosingTheManagerWhileTheServerSaysNothingDoesNotWaitForIt)
{
    SmtpPeer silent;
    const QPointer<NewMail> w = sendToAServerFallingSilent(silent);
    ASSERT_TRUE(w);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(w->cancel_b, Qt::LeftButton);
    // Usable again: the event loop turns.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return turned; }, 60000));
    EXPECT_LT(timer.elapsed(), 2000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    ASSERT_TRUE(SendBatch::waitForWorkers(60000));
    EXPECT_TRUE(prompts.messages().isEmpty());

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
    prompts.answer(core::MsgAnswer::No);  // not the one in doubt
    offerUnfinishedAndWait();
    ASSERT_GE(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages()[0],
              QStringLiteral("A mailing was interrupted after 1 of 5 mails. Send the remaining mails now?"));
    EXPECT_TRUE(prompts.messages()[1].contains(QStringLiteral("d@x.com"))) << prompts.messages()[1].toStdString();
    EXPECT_EQ(rcpts(peer.received(3)), (QStringList{"c@x.com", "b@x.com", "a@x.com"}));
    EXPECT_EQ(peer.received(4, 500).size(), 3);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    EXPECT_EQ(core::Screens::find(QStringLiteral("NewMail")), nullptr); // nothing left to show
}

// "A mailing was interrupted ... Send the remaining mails now?" Yes, and the server
// is down: after the error the manager is open on that mailing, each row with its
// status, and its Send delivers every row once when the server is back.
TEST_F(NewMailTest, AMailingResumedAtStartThatFailsAgainIsLeftOpenInTheManager)
{
    useStoppedServer();
    MailingSpec spec;
    spec.list = true;
    spec.account = QStringLiteral("sales");
    spec.body = QStringLiteral("Our offer.");
    for (const char *a : {"a@x.com", "b@x.com", "c@x.com"})
        spec.rows.append(
            {QString::fromLatin1(a), QStringLiteral("Offer for Leeds today"), QStringLiteral("Dear Ann ,")});
    const qint64 id = prepare_mailing(db(), spec, QString());
    sql(QStringLiteral("UPDATE send_queue_tbl SET state = 'sent' WHERE pos = 0")); // as the earlier run left it

    prompts.answer(core::MsgAnswer::Yes);
    offerUnfinishedAndWait();
    ASSERT_EQ(prompts.messages().size(), 3); // the offer, the failure and its number
    EXPECT_TRUE(prompts.messages()[1].contains(QStringLiteral("127.0.0.1"))) << prompts.messages()[1].toStdString();
    QPointer<NewMail> w = core::Screens::find<NewMail>(QStringLiteral("NewMail"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->mailingId(), id);
    QTreeWidget *lv = w->mailinglist_lv;
    EXPECT_EQ(column(lv, 0), (QStringList{"a@x.com", "b@x.com", "c@x.com"}));
    EXPECT_FALSE(lv->isColumnHidden(4));
    EXPECT_EQ(column(lv, 4), (QStringList{QStringLiteral("Sent"), QString(), QString()}));
    EXPECT_EQ(w->mailgen_lb->text(), QStringLiteral("3 mail(s) generated in the mailing list"));
    EXPECT_TRUE(w->send_b->isEnabled());
    // A row shows the mail its recipient gets.
    QTreeWidgetItem *b = lv->topLevelItem(1);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(b).center());
    EXPECT_EQ(w->maildetails_lb->text(), QStringLiteral("To: b@x.com\r\nSubject: Offer for Leeds today"));
    EXPECT_EQ(w->preview_t->toPlainText(), QStringLiteral("Dear Ann ,\nOur offer."));
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(w->grab().save(out + QStringLiteral("/newmail_resumed_mailing.png")));
    }

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    prompts.clear();
    ASSERT_TRUE(sendAndWait(w));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{"b@x.com", "c@x.com"}));
    EXPECT_EQ(peer.received(3, 500).size(), 2);
    EXPECT_EQ(queue_state(db(), id).sent, 3);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// The start resumes a mailing; meanwhile the user sends a new list from the manager, which asks
// whether to switch unsubscribe requests on, and the resumed run fails while it asks. The
// failure is told and the manager asking stays, on the user's list: Yes sends that list, No
// sends nothing. The resumed mailing waits for the next start's offer.
TEST_F(NewMailTest, AResumedRunFailingWhileTheManagerAsksLeavesTheManagerAsking)
{
    const QString question = QStringLiteral("Switch unsubscribe requests on and send?");
    for (const core::MsgAnswer answer : {core::MsgAnswer::Yes, core::MsgAnswer::No}) {
        const std::string label = answer == core::MsgAnswer::Yes ? "Yes" : "No";
        sql(QStringLiteral("DELETE FROM unsub_detail"));
        core::save_setting(QStringLiteral("enabledUnsubDate"), QString());
        // The resumed mailing's mail is kept and left unanswered, its connection hung up once the
        // question is open: on a busy machine it may not end before.
        const QString questionOpen = homeFile(QStringLiteral("question-open-%1").arg(QString::fromStdString(label)));
        SmtpPeer peer;
        ASSERT_TRUE(peer.start(
            {}, {}, {},
            {QStringLiteral("--drop-at"), QStringLiteral("1"), QStringLiteral("--hold-until"), questionOpen}));
        useServer(peer);
        const qint64 resumed = openOfferMailing(db(), {QStringLiteral("old@x.com")}, QStringLiteral("news@acme.com"));
        listMailing({QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com")});
        prompts.clear();
        prompts.answer(core::MsgAnswer::Yes); // send the interrupted mailing's remaining mails now
        offer_unfinished_mailings();
        const QPointer<NewMail> asking = open();
        ASSERT_TRUE(asking) << label;
        QSignalSpy ended(asking.data(), &NewMail::sendEnded);

        prompts.answer(answer);
        bool whileAsking = false;
        prompts.whileOpen(question, [&](core::MsgAnswer &given) {
            // The resumed run's end is taken up while the question is open.
            QFile(questionOpen).open(QIODevice::WriteOnly);
            whileAsking = QTest::qWaitFor(
                [&] { return SendBatch::runsUnderWay() == 0 && prompts.messages().size() >= 4; }, 60000);
            EXPECT_EQ(core::Screens::find<NewMail>(QStringLiteral("NewMail")), asking.data()) << label;
            if (!asking) {
                given = core::MsgAnswer::No; // nothing may go on in a deleted window
                return;
            }
            EXPECT_TRUE(asking->isVisible()) << label;
        });
        asking->send_b->click();
        ASSERT_TRUE(whileAsking) << label << ": " << prompts.messages().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(asking) << label;
        const QStringList told = prompts.messages();
        ASSERT_EQ(told.size(), 4) << told.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("A mailing was interrupted"))) << told[0].toStdString();
        EXPECT_TRUE(told[1].contains(question)) << told[1].toStdString();
        EXPECT_TRUE(told[2].contains(QStringLiteral("127.0.0.1"))) << told[2].toStdString();

        if (answer == core::MsgAnswer::Yes) {
            // The user's list goes, and the manager closes as after every Send that went through.
            ASSERT_TRUE(ended.count() > 0 || ended.wait(30000)) << label;
            EXPECT_EQ(rcpts(peer.received(3)), (QStringList{"old@x.com", "bob@x.com", "ann@x.com"})) << label;
            EXPECT_TRUE(core::unsubscribe_requests_honoured(db())) << label;
        } else {
            EXPECT_TRUE(asking->isVisible()) << label;
            EXPECT_EQ(asking->mailingId(), 0) << label;
            EXPECT_EQ(column(asking->mailinglist_lv, 0), (QStringList{"bob@x.com", "ann@x.com"})) << label;
            EXPECT_EQ(peer.received(2, 500).size(), 1) << label;
            EXPECT_FALSE(core::unsubscribe_requests_honoured(db())) << label;
        }
        const QVector<QueueState> left = unfinished_mailings(db());
        ASSERT_EQ(left.size(), 1) << label;
        EXPECT_EQ(left[0].mailingid, resumed) << label;

        core::Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(SendBatch::waitForWorkers(30000));
        drop_mailing(db(), resumed);
    }
}

// The recipients' list takes its share of a taller window, as the preview does.
// A subject or an address of 2 MB in the mailing-list manager: a list mailing's subject piece,
// a listed address, a single mail's subject. The window opens, draws, sorts and previews each
// recipient without a turn of the screen thread over a tenth of a second, keeps its size, and
// shows the start of the value while the mailing keeps it whole.
TEST_F(NewMailTest, ALongSubjectOrAddressHoldsNoTurnOverATenthOfASecondNorWidensTheWindow)
{
    const QString subject = longLine(2 * 1024 * 1024);
    const QString address = QString(2 * 1024 * 1024, QLatin1Char('e')) + QStringLiteral("@x.com");
    struct Case {
        const char *what;
        std::function<void()> prepare;
        QString whole;      // the long value
        bool inList = true; // also a row's address
    };
    const std::vector<Case> cases{
        {"a list mailing's subject piece",
         [&] {
             listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com")});
             current_mailing().rows[1].sub_dyn = subject;
         },
         subject, false},
        {"a listed address",
         [&] {
             listMailing({address, QStringLiteral("b@x.com")});
         },
         address},
        {"a single mail's subject",
         [&] {
             recipients::CurrentMailing &m = current_mailing();
             m.mail_list_mode = QStringLiteral("SINGLE");
             m.single_mail = true;
             composer::ComposerValues &h = composer::composer_values();
             h.single_recipients = QStringLiteral("a@x.com");
             h.single_subject = subject;
             h.plain_body = QStringLiteral("Our offer.");
         },
         subject, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        current_mailing() = recipients::CurrentMailing();
        composer::composer_values() = composer::ComposerValues();
        c.prepare();
        TurnWatch watch;
        NewMail *w = open();
        ASSERT_TRUE(w);
        // The load's entry numbers are given in the database first; then every turn of the window.
        watch.leaveOut();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // A window widened by the value would take gigabytes to draw whole: told before.
        ASSERT_LE(w->width(), 1000);
        w->grab();
        ASSERT_TRUE(watch.turn());
        QTreeWidget *lv = w->mailinglist_lv;
        for (int column : {0, 2, 0}) {
            QHeaderView *h = lv->header();
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
            w->grab();
            ASSERT_TRUE(watch.turn());
        }
        QString details;
        for (int row = 0; row < lv->topLevelItemCount(); ++row) {
            lv->setCurrentItem(lv->topLevelItem(row));
            w->grab();
            ASSERT_TRUE(watch.turn());
            if (w->maildetails_lb->text().size() > details.size())
                details = w->maildetails_lb->text();
        }
        EXPECT_LT(watch.longestNowMs(), 100.0);
        saveShownShot(w, QStringLiteral("newmail_") +
                             QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_')));
        // The window keeps the size it opened with; the label shows the value's start.
        EXPECT_LE(w->width(), 1000);
        EXPECT_LE(w->minimumSizeHint().width(), 1000);
        const qsizetype at = details.indexOf(c.whole.left(40));
        ASSERT_GE(at, 0) << details.left(200).toStdString();
        EXPECT_EQ(whyNotItsStart(details.mid(at).section(QLatin1Char('\r'), 0, 0), c.whole), QString());
        if (c.inList) {
            QTreeWidgetItem *row = lv->findItems(c.whole.left(40), Qt::MatchStartsWith, 0).value(0);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->text(0) == c.whole);
            EXPECT_EQ(whyNotItsStart(shownText(lv, lv->model()->index(lv->indexOfTopLevelItem(row), 0)), c.whole),
                      QString());
        }
        core::Screens::unload(QStringLiteral("NewMail"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(NewMailTest, TheListGrowsWithTheWindow)
{
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com")});
    NewMail *w = open();
    w->resize(700, 520);
    QApplication::processEvents();
    const int list = w->mailinglist_lv->height();
    const int preview = w->preview_area->height();
    w->resize(700, 820);
    QApplication::processEvents();
    EXPECT_GE(w->mailinglist_lv->height() - list, 100);
    EXPECT_GE(w->preview_area->height() - preview, 100);
}

// The server took b's mail but its answer never came. Answered not to send it again,
// b shows as a mail that may have been sent, and the audit lists it.
TEST_F(NewMailTest, AMailInDoubtNotSentAgainShowsAsMayHaveBeenSentAndTheAuditListsIt)
{
    SmtpPeer dropping;
    QPointer<NewMail> w = sendWithBInDoubt(dropping);
    ASSERT_FALSE(w.isNull());
    ASSERT_EQ(column(w->mailinglist_lv, 4),
              (QStringList{QStringLiteral("Sent"), QStringLiteral("In doubt"), QString()}));

    useStoppedServer(); // the next Send stops at once, and the window stays
    prompts.clear();
    prompts.answer(core::MsgAnswer::No); // b: do not send again
    ASSERT_TRUE(sendAndWait(w));
    ASSERT_FALSE(w.isNull());
    ASSERT_FALSE(prompts.messages().isEmpty());
    EXPECT_TRUE(prompts.messages().first().contains(QStringLiteral("b@x.com")));
    EXPECT_EQ(column(w->mailinglist_lv, 4),
              (QStringList{QStringLiteral("Sent"), QStringLiteral("May have been sent"), QString()}));

    AuditCriteria criteria;
    criteria.account = QStringLiteral("sales");
    criteria.from = criteria.to = platform::Clock::now().date();
    QStringList listed;
    for (const SentMail &m : audit_select(db(), criteria))
        listed << m.to;
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("b@x.com"), QStringLiteral("c@x.com")}));
}

TEST_F(NewMailTest, TheFinalReportNamesTheRefusalsOfEveryRun)
{
    SmtpPeer peer;
    QPointer<NewMail> w;
    sendUntilTheServerHangsUpAfterARefusal(peer, w);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages()[0].contains(QStringLiteral("421")));
    prompts.clear();
    ASSERT_TRUE(sendAndWait(w));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("2 of 5 mails were refused:\n\n"
                                         "bad1@x.com: The mail server refused the recipient: 550 5.1.1 mailbox "
                                         "unavailable\n"
                                         "bad2@x.com: The mail server refused the recipient: 550 5.1.1 mailbox "
                                         "unavailable")});
    EXPECT_EQ(count(QStringLiteral("sentitems_tbl")), 3);
}

TEST_F(NewMailTest, DeferredRecipientsAreNamedAndTheNextSendDeliversThem)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {},
                           {QStringLiteral("--defer-rcpt"), QStringLiteral("full"), QStringLiteral("--defer-times"),
                            QStringLiteral("2")}));
    useServer(peer);
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("full@x.com"), QStringLiteral("c@x.com")});
    QPointer<NewMail> w = open();
    ASSERT_TRUE(sendAndWait(w));
    ASSERT_FALSE(w.isNull()); // the window stays for the next Send
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("1 mail was deferred by the mail server; it stays queued and will be "
                                         "tried again at the next Send:\n\nfull@x.com: The mail server deferred the "
                                         "recipient: 452 4.2.2 Mailbox full")});
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{QStringLiteral("c@x.com"), QStringLiteral("a@x.com")}));
    // Each row tells what became of its mail; the deferred one is still to go.
    EXPECT_EQ(column(w->mailinglist_lv, 4),
              (QStringList{QStringLiteral("Sent"), QStringLiteral("Deferred"), QStringLiteral("Sent")}));
    prompts.clear();
    ASSERT_TRUE(sendAndWait(w));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(rcpts(peer.received(3)),
              (QStringList{QStringLiteral("c@x.com"), QStringLiteral("a@x.com"), QStringLiteral("full@x.com")}));
    EXPECT_EQ(peer.received(4, 300).size(), 3);
    EXPECT_EQ(count(QStringLiteral("sentitems_tbl")), 3);
}

// One recipient refused for good, one deferred at every try: each run's last word names
// the refusal with its reason and tells the deferral as one, not as a refusal.
TEST_F(NewMailTest, EachRunTellsItsRefusalsWithTheirReasonsAndItsDeferralsAsDeferrals)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, QStringLiteral("bad"), {QStringLiteral("--defer-rcpt"), QStringLiteral("full")}));
    useServer(peer);
    listMailing({QStringLiteral("r1@x.com"), QStringLiteral("full@x.com"), QStringLiteral("r3@x.com"),
                 QStringLiteral("bad@x.com"), QStringLiteral("r5@x.com")});
    QPointer<NewMail> w = open();
    const QString told = QStringLiteral(
        "1 of 5 mails was refused:\n\n"
        "bad@x.com: The mail server refused the recipient: 550 5.1.1 mailbox unavailable\n\n"
        "1 mail was deferred by the mail server; it stays queued and will be tried again at the next Send:\n\n"
        "full@x.com: The mail server deferred the recipient: 452 4.2.2 Mailbox full");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        prompts.clear();
        ASSERT_TRUE(sendAndWait(w));
        ASSERT_FALSE(w.isNull()); // the deferred mail is still to go
        EXPECT_EQ(prompts.messages(), QStringList{told});
        EXPECT_EQ(rcpts(peer.received(3)),
                  (QStringList{QStringLiteral("r5@x.com"), QStringLiteral("r3@x.com"), QStringLiteral("r1@x.com")}));
        EXPECT_EQ(column(w->mailinglist_lv, 0),
                  (QStringList{QStringLiteral("r5@x.com"), QStringLiteral("bad@x.com"), QStringLiteral("r3@x.com"),
                               QStringLiteral("full@x.com"), QStringLiteral("r1@x.com")}));
        EXPECT_EQ(column(w->mailinglist_lv, 4),
                  (QStringList{QStringLiteral("Sent"), QStringLiteral("Refused"), QStringLiteral("Sent"),
                               QStringLiteral("Deferred"), QStringLiteral("Sent")}));
    }
    EXPECT_EQ(peer.received(4, 500).size(), 3);
    EXPECT_EQ(count(QStringLiteral("sentitems_tbl")), 3);
}

// Four sent, one refused, one deferred: the mailing was not interrupted. Each start
// offers the deferred mail as such, with the counts as they are; kept for later it is
// offered again, and sent it goes to the server once it has room.
TEST_F(NewMailTest, TheStartOffersADeferredMailAsDeferredNotAsAnInterruptedMailing)
{
    SmtpPeer peer;
    // Deferred at both tries of the first run, taken at the next.
    ASSERT_TRUE(peer.start({}, {}, QStringLiteral("bad"),
                           {QStringLiteral("--defer-rcpt"), QStringLiteral("full"), QStringLiteral("--defer-times"),
                            QStringLiteral("2")}));
    useServer(peer);
    listMailing({QStringLiteral("r1@x.com"), QStringLiteral("full@x.com"), QStringLiteral("r3@x.com"),
                 QStringLiteral("bad@x.com"), QStringLiteral("r5@x.com"), QStringLiteral("r6@x.com")});
    QPointer<NewMail> w = open();
    ASSERT_TRUE(sendAndWait(w));
    ASSERT_EQ(peer.received(4).size(), 4);
    ASSERT_FALSE(w.isNull());
    QTest::mouseClick(w->cancel_b, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(w.isNull());

    const QString offer = QStringLiteral("A mailing of 6 mails ended with 1 mail deferred by the mail server (4 sent, "
                                         "1 refused). Send the deferred mail again now?");
    prompts.clear();
    prompts.answer(core::MsgAnswer::No);  // not now
    prompts.answer(core::MsgAnswer::Yes); // but keep it
    offerUnfinishedAndWait();
    EXPECT_EQ(prompts.messages(),
              (QStringList{offer, QStringLiteral("Keep the deferred mail of this mailing for later?")}));
    EXPECT_EQ(unfinished_mailings(db()).size(), 1);

    // The next start: the same offer, and this time the server takes it.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    offerUnfinishedAndWait();
    ASSERT_FALSE(prompts.messages().isEmpty());
    EXPECT_EQ(prompts.messages().first(), offer);
    EXPECT_EQ(prompts.messages().mid(1),
              QStringList{QStringLiteral("1 of 6 mails was refused:\n\n"
                                         "bad@x.com: The mail server refused the recipient: 550 5.1.1 mailbox "
                                         "unavailable")});
    EXPECT_EQ(rcpts(peer.received(5)).last(), QStringLiteral("full@x.com"));
    EXPECT_EQ(peer.received(6, 500).size(), 5);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// A run broken off by the server after a refusal is offered as interrupted, telling the
// refusal apart from the mails sent.
TEST_F(NewMailTest, AnInterruptedMailingIsOfferedWithItsSentAndRefusedMailsCountedApart)
{
    SmtpPeer peer;
    QPointer<NewMail> w;
    sendUntilTheServerHangsUpAfterARefusal(peer, w);
    if (HasFatalFailure())
        return;
    QTest::mouseClick(w->cancel_b, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(w.isNull());

    prompts.clear();
    prompts.answer(core::MsgAnswer::No);
    prompts.answer(core::MsgAnswer::Yes);
    offerUnfinishedAndWait();
    EXPECT_EQ(prompts.messages(),
              (QStringList{QStringLiteral("A mailing was interrupted after 3 of 5 mails (2 sent, 1 refused). Send the "
                                          "remaining mails now?"),
                           QStringLiteral("Keep the remaining mails of this mailing for later?")}));
    EXPECT_EQ(unfinished_mailings(db()).size(), 1);
}

TEST_F(NewMailTest, AnAddressTheServerWouldNotTakeIsCorrectedFirst)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    listMailing({QStringLiteral("ann@x.c>m")});
    QPointer<NewMail> w = open();
    prompts.answerInput(QStringLiteral("still wrong"));
    prompts.answerInput(QStringLiteral("ann@x.com"));
    ASSERT_TRUE(sendAndWait(w));
    EXPECT_EQ(rcpts(peer.received(1)), QStringList{QStringLiteral("ann@x.com")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_to FROM sentitems_tbl")).toString(), QStringLiteral("ann@x.com"));
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.shown()[0].text, QStringLiteral("This mail-id is not in the proper format. Please edit"));
}

// "+" and "'" are letters of an address like any other: such recipients are mailed as
// they stand, and nobody is asked to correct them.
TEST_F(NewMailTest, AddressesWithPlusAndApostropheAreSentAsTheyStand)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    const QStringList addresses = {QStringLiteral("ann.lee+news@example.com"), QStringLiteral("o'brien@example.ie"),
                                   QStringLiteral("d`arcy@example.fr")};
    listMailing(addresses);
    QPointer<NewMail> w = open();
    ASSERT_TRUE(sendAndWait(w));
    EXPECT_TRUE(prompts.shown().empty()) << prompts.lastMessage().toStdString();
    QStringList got = rcpts(peer.received(3));
    got.sort();
    QStringList expected = addresses;
    expected.sort();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(peer.received(4, 500).size(), 3);
    for (const QString &address : addresses)
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE lqx_to = ?"), {address}).toInt(), 1)
            << address.toStdString();
}

TEST_F(NewMailTest, ACorrectedAddressGetsItsEntryNumberAndHeader)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    listMailing({QStringLiteral("ann@x..com"), QStringLiteral("bob@x.com")});
    QPointer<NewMail> w = open();
    ASSERT_TRUE(entry_number_of(db(), QStringLiteral("ann@x.com")).isEmpty());
    prompts.answerInput(QStringLiteral("ann@x.com"));
    ASSERT_TRUE(sendAndWait(w));
    const QString number = entry_number_of(db(), QStringLiteral("ann@x.com"));
    ASSERT_FALSE(number.isEmpty());
    EXPECT_NE(number, entry_number_of(db(), QStringLiteral("bob@x.com")));
    const QList<ReceivedMail> got = peer.received(2);
    ASSERT_EQ(got.size(), 2);
    const auto ann = std::find_if(got.begin(), got.end(), [](const ReceivedMail &m) {
        return m.rcptTo == QStringList{QStringLiteral("ann@x.com")};
    });
    ASSERT_NE(ann, got.end());
    EXPECT_TRUE(ann->data.contains(("UNSUBSCRIBE " + number + " to stop.").toUtf8()));
    EXPECT_TRUE(ann->data.contains(
        ("List-Unsubscribe: <mailto:news@acme.com?subject=UNSUBSCRIBE%20" + number + ">\r\n").toUtf8()));
}

// After a send that failed, a recipient whose address was put right at Send is still his
// list entry: a click shows his own mail, not the one shown before, and Delete takes him out.
TEST_F(NewMailTest, ACorrectedAddressKeepsItsPreviewAndDeleteAfterAFailedSend)
{
    listMailing({QStringLiteral("ann@x..com"), QStringLiteral("bob@x.com")});
    QPointer<NewMail> w = open();
    useStoppedServer();
    prompts.answerInput(QStringLiteral("ann@x.com"));
    ASSERT_TRUE(sendAndWait(w));
    ASSERT_FALSE(w.isNull());
    QTreeWidget *lv = w->mailinglist_lv;
    QTreeWidgetItem *bob = lv->findItems(QStringLiteral("bob@x.com"), Qt::MatchExactly).value(0);
    QTreeWidgetItem *ann = lv->findItems(QStringLiteral("ann@x.com"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(bob && ann);
    const QString annsNumber = entry_number_of(db(), QStringLiteral("ann@x.com"));
    ASSERT_FALSE(annsNumber.isEmpty());
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(bob).center());
    ASSERT_TRUE(w->preview_t->toPlainText().contains(QStringLiteral("UNSUBSCRIBE ") +
                                                     entry_number_of(db(), QStringLiteral("bob@x.com"))));
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(ann).center());
    EXPECT_TRUE(w->maildetails_lb->text().startsWith(QStringLiteral("To: ann@x.com\r\nSubject: ")))
        << w->maildetails_lb->text().toStdString();
    EXPECT_TRUE(w->preview_t->toPlainText().contains(QStringLiteral("UNSUBSCRIBE ") + annsNumber))
        << w->preview_t->toPlainText().toStdString();

    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    EXPECT_EQ(column(lv, 0), QStringList{QStringLiteral("bob@x.com")});
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    ASSERT_TRUE(sendAndWait(w));
    EXPECT_EQ(rcpts(peer.received(1)), QStringList{QStringLiteral("bob@x.com")});
    EXPECT_EQ(peer.received(2, 800).size(), 1);
}

// A mail may promise only what the program does: a body that tells its readers how to
// unsubscribe goes out only while their replies are honoured. Where they are not (a new
// installation, or switched off) the user is told before anything goes.
TEST_F(NewMailTest, ABodyOfferingUnsubscribingGoesOutOnlyWhileRequestsAreHonoured)
{
    const QString question =
        QStringLiteral("These mails tell their readers how to unsubscribe, but unsubscribe requests are switched "
                       "off: a reply asking to be taken off the list would be kept as an ordinary mail. Switch "
                       "unsubscribe requests on and send?\n\nNo sends nothing; take the unsubscribe text out of the "
                       "mail to send it without.");
    struct Case {
        const char *label;
        bool storedRow; // settings saved with requests off; else none yet
        bool html;
    };
    const Case cases[] = {
        {"new installation, plain", false, false},
        {"saved with requests off, plain", true, false},
        {"new installation, HTML", false, true},
    };
    for (const Case &k : cases) {
        sql(QStringLiteral("DELETE FROM unsub_detail"));
        core::save_setting(QStringLiteral("enabledUnsubDate"), QString());
        if (k.storedRow)
            write_unsub_detail(db(), default_unsub_detail(db()));
        SmtpPeer peer;
        ASSERT_TRUE(peer.start());
        useServer(peer);
        platform::setDefaultSender(nullptr);
        listMailing({QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com")});
        if (k.html) {
            composer::composer_values().html_mode = true;
            QDir().mkpath(platform::ProgramFolder::file(QStringLiteral("mailhtml")));
            platform::writeTextFile(composer::composed_body_path(),
                                    QStringLiteral("<html><body><!--firstline--><p>Offer</p><p>To stop: Keyword "
                                                   "Entry no:</p></body></html>"));
        }
        QPointer<NewMail> w = open();
        const qint64 mailings = count(QStringLiteral("send_mailing_tbl"));

        // Told, and left off: nothing is queued or sent, the window stays.
        prompts.clear();
        prompts.answer(core::MsgAnswer::No);
        QTest::mouseClick(w->send_b, Qt::LeftButton);
        EXPECT_EQ(prompts.messages(), QStringList{question}) << k.label;
        EXPECT_FALSE(w.isNull()) << k.label;
        EXPECT_EQ(count(QStringLiteral("send_mailing_tbl")), mailings) << k.label;
        EXPECT_TRUE(peer.received(1, 300).isEmpty()) << k.label;
        EXPECT_FALSE(core::unsubscribe_requests_honoured(db())) << k.label;

        // Told, and switched on: every mail names its reader's number, and a reply is honoured.
        prompts.clear();
        prompts.answer(core::MsgAnswer::Yes);
        ASSERT_TRUE(sendAndWait(w)) << k.label;
        EXPECT_EQ(prompts.messages(), QStringList{question}) << k.label;
        EXPECT_TRUE(core::unsubscribe_requests_honoured(db())) << k.label;
        const QList<ReceivedMail> got = peer.received(2);
        ASSERT_EQ(got.size(), 2) << k.label;
        for (const ReceivedMail &m : got) {
            const QString number = entry_number_of(db(), m.rcptTo.value(0));
            ASSERT_FALSE(number.isEmpty()) << k.label;
            EXPECT_TRUE(m.data.contains(("UNSUBSCRIBE " + number).toUtf8())) << k.label;
            EXPECT_TRUE(m.data.contains("\r\nList-Unsubscribe: <mailto:news@acme.com?subject=UNSUBSCRIBE%20" +
                                        number.toUtf8() + ">\r\n"))
                << k.label;
        }
        core::Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        composer::composer_values() = composer::ComposerValues();
    }
}

// A body without the paragraph promises nothing: it goes while requests are off, unasked.
TEST_F(NewMailTest, ABodyWithoutTheUnsubscribeTextGoesWhileRequestsAreOff)
{
    sql(QStringLiteral("DELETE FROM unsub_detail"));
    core::save_setting(QStringLiteral("enabledUnsubDate"), QString());
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    listMailing({QStringLiteral("ann@x.com")});
    composer::composer_values().plain_body = QStringLiteral("Our offer.");
    QPointer<NewMail> w = open();
    ASSERT_TRUE(sendAndWait(w));
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_FALSE(got[0].data.contains("List-Unsubscribe"));
    EXPECT_FALSE(core::unsubscribe_requests_honoured(db()));
}

// A single text mail of one long line, a base64 line of 2 MB: the preview places it in turns
// none of which holds the screen thread for long, and the mail goes out with the line whole,
// as it was written.
TEST_F(NewMailTest, ASingleMailOfOneLongLineIsPreviewedInTurnsAndGoesOutWhole)
{
    sql(QStringLiteral("DELETE FROM unsub_detail"));
    core::save_setting(QStringLiteral("enabledUnsubDate"), QString());
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    QString line;
    while (line.size() < 2 * 1024 * 1024)
        line += QStringLiteral("UEsDBBQAAAAIAGx0c1hB9kq3fQAAAJ8AAAAJAAAAcmVhZG1lLnR4dA+/");
    recipients::CurrentMailing &m = current_mailing();
    m.mail_list_mode = QStringLiteral("SINGLE");
    m.single_mail = true;
    m.mail_account_query = QStringLiteral("sales");
    composer::ComposerValues &h = composer::composer_values();
    h.single_recipients = QStringLiteral("ann@x.com");
    h.single_subject = QStringLiteral("The file");
    h.plain_body = QStringLiteral("The file as text:\r\n") + line + QStringLiteral("\r\nRegards");

    QPointer<NewMail> w = open();
    ASSERT_TRUE(w);
    auto *fill = w->preview_t->findChild<core::BodyFill *>();
    ASSERT_TRUE(fill);
    // From the window's first drawing on: its own making is not what is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    TurnWatch watch;
    ASSERT_TRUE(watch.turnUntil([&] { return fill->complete(); }, kScreenTurnBoundMs));
    EXPECT_LE(watch.longestMs, kScreenTurnBoundMs) << watch.told().toStdString();
    const QString shown = fill->text();
    EXPECT_TRUE(shown == QStringLiteral("The file as text:\n") + line + QStringLiteral("\nRegards"));

    ASSERT_TRUE(sendAndWait(w, 120000));
    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    QByteArray top;
    const QList<MimePart> parts = mime_parts(got[0].data, &top);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_TRUE(QString(parts[0].text).replace(QLatin1String("\r\n"), QLatin1String("\n")).startsWith(shown));
}

TEST_F(NewMailTest, ASingleHtmlMailPreviewsWithItsTokenAndLoadsNothing)
{
    QDir().mkpath(platform::ProgramFolder::file(QStringLiteral("mailhtml")));
    platform::writeTextFile(composer::composed_body_path(),
                            QStringLiteral("<html><body><p>Hi</p><img src=\"http://127.0.0.1:9/x.png\">"
                                           "<p>KEYWORD ENTRY NO:</p></body></html>"));
    recipients::CurrentMailing &m = current_mailing();
    m.mail_list_mode = QStringLiteral("SINGLE");
    m.single_mail = true;
    composer::ComposerValues &h = composer::composer_values();
    h.html_mode = true;
    h.single_recipients = QStringLiteral("a@x.com;b@y.com");
    h.single_subject = QStringLiteral("Hello");
    NewMail *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(column(w->mailinglist_lv, 1), QStringList{QStringLiteral("Not applicable")});
    EXPECT_FALSE(w->save_b->isEnabled());
    EXPECT_FALSE(w->print_b->isEnabled());
    EXPECT_EQ(w->preview_area->currentWidget(), w->WebBrowser1);
    EXPECT_EQ(w->maildetails_lb->text(), QStringLiteral("Subject : Hello"));
    const QString number = entry_number_of(db(), QStringLiteral("a@x.com;b@y.com"));
    ASSERT_FALSE(number.isEmpty());
    EXPECT_TRUE(platform::readTextFile(preview_body_path()).contains(QStringLiteral("<p>UNSUBSCRIBE ") + number));
    EXPECT_TRUE(w->WebBrowser1->toPlainText().contains(QStringLiteral("UNSUBSCRIBE ") + number));
    EXPECT_FALSE(
        w->WebBrowser1->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://x/y.png"))).isValid());
}

TEST_F(NewMailTest, AnInterruptedMailingIsOfferedAtTheNextStart)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Body");
    for (const char *a : {"a@x.com", "b@x.com", "c@x.com", "d@x.com"})
        spec.rows.append({QString::fromLatin1(a), QStringLiteral("S"), QStringLiteral("L")});
    const qint64 id = prepare_mailing(db(), spec, QString());
    // As a killed run leaves it: one sent and logged, one attempting.
    sql(QStringLiteral("UPDATE send_queue_tbl SET state = 'sent' WHERE pos = 0"));
    sql(QStringLiteral("UPDATE send_queue_tbl SET state = 'attempting' WHERE pos = 1"));

    prompts.answer(core::MsgAnswer::Yes); // send the rest
    prompts.answer(core::MsgAnswer::No);  // not the one in doubt
    offerUnfinishedAndWait();
    ASSERT_GE(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages()[0],
              QStringLiteral("A mailing was interrupted after 1 of 4 mails. Send the remaining mails now?"));
    EXPECT_TRUE(prompts.messages()[1].contains(QStringLiteral("b@x.com")));
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{"c@x.com", "d@x.com"}));
    EXPECT_EQ(peer.received(3, 300).size(), 2);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    EXPECT_EQ(queue_state(db(), id).sent, 3);

    // No, then No: the rest is given up.
    const qint64 other = prepare_mailing(db(), spec, QString());
    prompts.clear();
    prompts.answer(core::MsgAnswer::No);
    prompts.answer(core::MsgAnswer::No);
    offerUnfinishedAndWait();
    EXPECT_EQ(prompts.messages().last(), QStringLiteral("Keep the remaining mails of this mailing for later?"));
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    EXPECT_EQ(queue_state(db(), other).sent, 0);
}

TEST_F(NewMailTest, ButtonsFoldIntoTheMenuAsTheWindowNarrows)
{
    struct Case {
        int width;
        int shown;
        int chevron;
    };
    const std::vector<Case> cases = {{10245, 6, -1}, {9405, 6, -1}, {9480, 6, -1},    {8130, 6, -1},  {5970, 6, -1},
                                     {4500, 6, -1},  {3390, 6, -1}, {10000, 5, 9420}, {3000, 0, 2490}};
    for (const Case &c : cases) {
        const intake::ButtonFold f = newmail_fold(c.width);
        EXPECT_EQ(f.shownButtons, c.shown) << c.width;
        EXPECT_EQ(f.chevronShown, c.chevron >= 0) << c.width;
        if (c.chevron >= 0) {
            EXPECT_EQ(f.chevronLeft, c.chevron) << c.width;
            EXPECT_EQ(f.firstMenuItem, c.shown) << c.width; // the menu offers exactly the hidden ones
        }
    }
}

TEST_F(NewMailTest, ScreenshotForReview)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
    NewMail *w = open();
    QTreeWidgetItem *b = w->mailinglist_lv->topLevelItem(1);
    QTest::mouseClick(w->mailinglist_lv->viewport(), Qt::LeftButton, {}, w->mailinglist_lv->visualItemRect(b).center());
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/newmail.png")));
    w->resize(500, 400);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/newmail_narrow.png")));
}

} // namespace

namespace {

TEST_F(NewMailTest, ColumnClicksReverseTheOrderAndDatesSortAsDates)
{
    listMailing({QStringLiteral("b@x.com"), QStringLiteral("a@x.com"), QStringLiteral("c@x.com")});
    current_mailing().rows[0].datecreated = QStringLiteral("12/1/2023");
    current_mailing().rows[1].datecreated = QStringLiteral("not a date");
    current_mailing().rows[2].datecreated = QStringLiteral("2/1/2024");
    NewMail *w = open();
    QHeaderView *header = w->mailinglist_lv->header();
    auto clickHeader = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    clickHeader(2);
    EXPECT_EQ(column(w->mailinglist_lv, 2), (QStringList{"not a date", "12/1/2023", "2/1/2024"}));
    clickHeader(2);
    EXPECT_EQ(column(w->mailinglist_lv, 2), (QStringList{"2/1/2024", "12/1/2023", "not a date"}));
    clickHeader(0);
    EXPECT_EQ(column(w->mailinglist_lv, 0), (QStringList{"a@x.com", "b@x.com", "c@x.com"}));
}

// A recipient clicked and then left by a key or a sort: the mail shown and Delete are
// the recipient the highlight reached; the one clicked is still mailed, the one deleted
// is not. Alike for a new list, after a failed send and on a mailing begun earlier.
enum class ManagerOn { NewList, AfterAFailedSend, MailingBegunEarlier };

struct MovedChoice {
    const char *name;
    ManagerOn on;
    QString clicked;
    QStringList steps; // "Down", "End", "sort" (a click on the address header), or letters typed
    QString reached;
};

void PrintTo(const MovedChoice &c, std::ostream *os)
{
    *os << c.name;
}

class ManagerChoiceTest : public NewMailTest, public ::testing::WithParamInterface<MovedChoice> {
protected:
    QPointer<NewMail> openOn(ManagerOn on)
    {
        const QStringList all{QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")};
        if (on == ManagerOn::MailingBegunEarlier)
            return openOnAMailingBegunEarlier(all);
        listMailing(all);
        QPointer<NewMail> w = open();
        if (on == ManagerOn::AfterAFailedSend) {
            useStoppedServer();
            if (!sendAndWait(w) || w.isNull())
                return {};
            prompts.clear();
        }
        return w;
    }
    static void step(QTreeWidget *lv, const QString &s)
    {
        if (s == QLatin1String("Down")) {
            QTest::keyClick(lv, Qt::Key_Down);
        } else if (s == QLatin1String("End")) {
            QTest::keyClick(lv, Qt::Key_End);
        } else if (s == QLatin1String("sort")) {
            QHeaderView *header = lv->header();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
        } else {
            QTest::keyClicks(lv, s);
        }
    }
};

TEST_P(ManagerChoiceTest, TheMailShownAndDeleteAreTheRecipientTheHighlightReached)
{
    const MovedChoice &c = GetParam();
    QPointer<NewMail> w = openOn(c.on);
    ASSERT_TRUE(w);
    QTreeWidget *lv = w->mailinglist_lv;
    QTreeWidgetItem *clicked = lv->findItems(c.clicked, Qt::MatchExactly).value(0);
    ASSERT_TRUE(clicked);
    // On the address: a typed letter looks in the column clicked.
    const QPoint onAddress(lv->header()->sectionViewportPosition(0) + 20, lv->visualItemRect(clicked).center().y());
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, onAddress);
    ASSERT_TRUE(w->maildetails_lb->text().startsWith(QStringLiteral("To: ") + c.clicked));
    for (const QString &s : c.steps)
        step(lv, s);
    ASSERT_EQ(lv->currentItem()->text(0), c.reached);

    EXPECT_EQ(w->maildetails_lb->text(),
              QStringLiteral("To: ") + c.reached + QStringLiteral("\r\nSubject: Offer for Leeds today"));
    if (c.on != ManagerOn::MailingBegunEarlier) { // the reached recipient's own way to unsubscribe
        EXPECT_TRUE(
            w->preview_t->toPlainText().contains(QStringLiteral("UNSUBSCRIBE ") + entry_number_of(db(), c.reached)))
            << w->preview_t->toPlainText().toStdString();
    }
    EXPECT_TRUE(w->Delete_b->isEnabled());
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    QStringList left{QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")};
    left.removeAll(c.reached);
    QStringList listed = column(lv, 0);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, left);
    // The highlight passed to a neighbour: his mail shows.
    const QTreeWidgetItem *now = core::chosen_item(lv);
    ASSERT_TRUE(now);
    EXPECT_EQ(w->maildetails_lb->text(),
              QStringLiteral("To: ") + now->text(0) + QStringLiteral("\r\nSubject: Offer for Leeds today"));

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    ASSERT_TRUE(sendAndWait(w));
    QStringList mailed = rcpts(peer.received(2));
    std::sort(mailed.begin(), mailed.end());
    EXPECT_EQ(mailed, left);
    EXPECT_EQ(peer.received(3, 800).size(), 2);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// A new list and a list after a failed send show c, b, a; a mailing begun earlier a, b, c.
INSTANTIATE_TEST_SUITE_P(
    KeysAndSorts, ManagerChoiceTest,
    ::testing::Values(
        MovedChoice{"Down", ManagerOn::NewList, "b@x.com", {"Down"}, "a@x.com"},
        MovedChoice{"End", ManagerOn::NewList, "b@x.com", {"End"}, "a@x.com"},
        MovedChoice{"TypedLetter", ManagerOn::NewList, "b@x.com", {"a"}, "a@x.com"},
        MovedChoice{"SortThenDown", ManagerOn::NewList, "b@x.com", {"sort", "Down"}, "c@x.com"},
        MovedChoice{"DownAfterAFailedSend", ManagerOn::AfterAFailedSend, "b@x.com", {"Down"}, "a@x.com"},
        MovedChoice{"TypedLetterAfterAFailedSend", ManagerOn::AfterAFailedSend, "c@x.com", {"b"}, "b@x.com"},
        MovedChoice{
            "SortThenDownAfterAFailedSend", ManagerOn::AfterAFailedSend, "b@x.com", {"sort", "Down"}, "c@x.com"},
        MovedChoice{"DownOnAMailingBegunEarlier", ManagerOn::MailingBegunEarlier, "b@x.com", {"Down"}, "c@x.com"},
        MovedChoice{"EndOnAMailingBegunEarlier", ManagerOn::MailingBegunEarlier, "a@x.com", {"End"}, "c@x.com"},
        MovedChoice{"SortsThenDownOnAMailingBegunEarlier",
                    ManagerOn::MailingBegunEarlier,
                    "b@x.com",
                    {"sort", "sort", "Down"},
                    "a@x.com"}),
    [](const ::testing::TestParamInfo<MovedChoice> &info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(NewMailTest, OpenAndSaveUseTheSavedListDialogInTheirMode)
{
    // The saved-lists dialog is registered under one name per purpose: opening a list, saving one.
    std::vector<bool> modes;
    for (const bool opening : {true, false})
        core::Screens::registerForm(
            opening ? QStringLiteral("mailinglist_frm") : QStringLiteral("mailinglist_save_frm"),
            [&modes, opening] {
                auto *d = new QDialog;
                d->setAttribute(Qt::WA_DeleteOnClose);
                modes.push_back(opening);
                QTimer::singleShot(0, d, &QDialog::reject);
                return d;
            },
            core::Screens::Kind::Dialog);
    listMailing({QStringLiteral("a@x.com")});
    NewMail *w = open();
    prompts.answer(core::MsgAnswer::No);
    QTest::mouseClick(w->Open_b, Qt::LeftButton);
    EXPECT_TRUE(modes.empty());
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Open_b, Qt::LeftButton);
    QTest::mouseClick(w->save_b, Qt::LeftButton);
    EXPECT_EQ(modes, (std::vector<bool>{true, false}));
    EXPECT_EQ(prompts.messages()[0],
              QStringLiteral("You are trying to open another mailing list.\nCurrent draft will be lost! Continue?"));

    // Every row deleted: nothing to save.
    QTreeWidgetItem *a = w->mailinglist_lv->topLevelItem(0);
    QTest::mouseClick(w->mailinglist_lv->viewport(), Qt::LeftButton, {}, w->mailinglist_lv->visualItemRect(a).center());
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    QTest::mouseClick(w->save_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("There is no mailing list to be saved."));
    EXPECT_EQ(modes.size(), 2u);
}

} // namespace

namespace {

TEST_F(NewMailTest, ANumberingFailureIsReportedAndSendStaysOff)
{
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON unsub_entryno "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    listMailing({QStringLiteral("a@x.com")});
    NewMail *w = open();
    ASSERT_TRUE(w);
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages()[0].contains(QStringLiteral("disk full")));
    EXPECT_FALSE(w->send_b->isEnabled());
    const QString log = platform::readTextFile(core::errorlog_path());
    EXPECT_TRUE(log.contains(QStringLiteral("NewMail")) && log.contains(QStringLiteral("Form_Load")));
}

TEST_F(NewMailTest, StopLeavesTheRestForTheNextSendSilently)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    QStringList to;
    for (int i = 0; i < 300; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    listMailing(to);
    QPointer<NewMail> w = open();
    {
        QSignalSpy ended(w.data(), &NewMail::sendEnded);
        QTest::mouseClick(w->send_b, Qt::LeftButton);
        ASSERT_TRUE(w->progressWindow());
        QPushButton *stop = w->progressWindow()->findChild<QPushButton *>();
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
        QTest::mouseClick(stop, Qt::LeftButton);
        ASSERT_TRUE(ended.count() > 0 || ended.wait(60000));
    }
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(prompts.messages().isEmpty());
    const int before = int(count(QStringLiteral("sentitems_tbl")));
    EXPECT_LT(before, 300);
    ASSERT_EQ(unfinished_mailings(db()).size(), 1);

    QSignalSpy ended(w.data(), &NewMail::sendEnded);
    QTest::mouseClick(w->send_b, Qt::LeftButton);
    ASSERT_TRUE(ended.wait(30000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    const QList<ReceivedMail> got = peer.received(300, 20000);
    EXPECT_EQ(got.size(), 300);
    QSet<QString> distinct;
    for (const ReceivedMail &m : got)
        distinct.insert(m.rcptTo.join(QLatin1Char(',')));
    EXPECT_EQ(distinct.size(), 300);
    EXPECT_EQ(count(QStringLiteral("match_tbl")), 1);
}

} // namespace

namespace {

TEST_F(NewMailTest, NoBackupIsRestoredWhileAMailingIsBeingSent)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    QTemporaryDir backups;
    const QString backup = QDir(backups.path()).filePath(QStringLiteral("LumenquillWizard.mdb"));
    core::copy_database_to(backup);
    QStringList to;
    for (int i = 0; i < 300; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    listMailing(to);
    QPointer<NewMail> w = open();
    EXPECT_TRUE(core::restore_blocked().isEmpty());
    QSignalSpy ended(w.data(), &NewMail::sendEnded);
    QTest::mouseClick(w->send_b, Qt::LeftButton);
    ASSERT_TRUE(w->sending());
    // The mails it hands over would be logged into the file the restore replaces.
    EXPECT_FALSE(core::restore_blocked().isEmpty());
    EXPECT_THROW(core::restore_database(backup), platform::LqError);
    EXPECT_TRUE(QFileInfo::exists(core::database_path()));
    EXPECT_EQ(QDir(backups.path()).entryList(QDir::Files), QStringList{QStringLiteral("LumenquillWizard.mdb")});
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(core::restore_blocked().isEmpty());
    EXPECT_EQ(peer.received(300, 20000).size(), 300);
}

// The same while the start sends a mailing it offered: no window of the manager is
// open then, and still no backup replaces the database its mails are logged into.
TEST_F(NewMailTest, NoBackupIsRestoredWhileTheStartSendsAnInterruptedMailing)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    QTemporaryDir backups;
    const QString backup = QDir(backups.path()).filePath(QStringLiteral("LumenquillWizard.mdb"));
    core::copy_database_to(backup);
    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Body");
    for (int i = 0; i < 300; ++i)
        spec.rows.append({QStringLiteral("r%1@x.com").arg(i), QStringLiteral("S"), QStringLiteral("L")});
    const qint64 id = prepare_mailing(db(), spec, QString());
    EXPECT_TRUE(core::restore_blocked().isEmpty());

    bool checked = false;
    QString blocked;
    bool refused = false;
    QTimer::singleShot(0, [&] {
        checked = true;
        blocked = core::restore_blocked();
        try {
            core::restore_database(backup);
        } catch (const platform::LqError &) {
            refused = true;
        }
    });
    prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
    offerUnfinishedAndWait();
    ASSERT_TRUE(checked);
    EXPECT_FALSE(blocked.isEmpty());
    EXPECT_TRUE(refused);
    EXPECT_EQ(QDir(backups.path()).entryList(QDir::Files), QStringList{QStringLiteral("LumenquillWizard.mdb")});
    EXPECT_EQ(queue_state(db(), id).sent, 300);
    EXPECT_EQ(peer.received(300, 20000).size(), 300);
    EXPECT_TRUE(core::restore_blocked().isEmpty());
}

// The program's end is asked while the start sends a mailing it offered and the server
// keeps a mail unanswered: the run is stopped and has ended before the start goes on,
// nothing is told of a run that did not finish, no window opens, and its mails wait as
// after a kill: the one on the connection in doubt, the rest pending.
TEST_F(NewMailTest, TheProgramsEndWhileTheStartSendsAMailingStopsTheRunAndWaitsForIt)
{
    SmtpPeer silent;
    ASSERT_TRUE(silent.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("2")}));
    useServer(silent);
    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Body");
    for (const char *a : {"a@x.com", "b@x.com", "c@x.com", "d@x.com", "e@x.com"})
        spec.rows.append({QString::fromLatin1(a), QStringLiteral("S"), QStringLiteral("L")});
    const qint64 id = prepare_mailing(db(), spec, QString());

    bool ended = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (ended || silent.received(2, 0).size() < 2)
            return;
        ended = true;
        QCoreApplication::exit(0); // as closing the main window does
    });
    watch.start(20);
    prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
    // The start's offer, then the program's main loop until the end is asked.
    QTimer::singleShot(0, qApp, [] { offer_unfinished_mailings(); });
    QCoreApplication::exec();
    watch.stop();
    const int runs = SendBatch::runsUnderWay();
    // What the main loop would have handled after the end comes to nothing.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(ended);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral(
                                      "A mailing was interrupted after 0 of 5 mails. Send the remaining mails now?")});
    EXPECT_EQ(core::Screens::find(QStringLiteral("NewMail")), nullptr);
    const QueueState left = queue_state(db(), id);
    EXPECT_EQ(left.sent, 1);
    EXPECT_EQ(left.attempting, 1);
    EXPECT_EQ(left.pending, 3);
    EXPECT_EQ(mails_in_doubt(db(), id), QStringList{QStringLiteral("b@x.com")});
}

// The program's end returns only once every run has let go of all it holds: what the run
// took with it (here the sender factory it was started with) is gone by then, not after.
TEST_F(NewMailTest, TheProgramsEndReturnsOnlyOnceEveryRunHasLetGoOfWhatItHolds)
{
    SmtpPeer silent;
    ASSERT_TRUE(silent.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("1")}));
    useServer(silent);
    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Body");
    for (const char *a : {"a@x.com", "b@x.com", "c@x.com"})
        spec.rows.append({QString::fromLatin1(a), QStringLiteral("S"), QStringLiteral("L")});
    const qint64 id = prepare_mailing(db(), spec, QString());
    // Slow to go, as anything a run holds may be.
    struct Held {
        explicit Held(std::atomic_bool *g) : gone(g) {}
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        std::atomic_bool *gone;
        ~Held()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            *gone = true;
        }
    };
    std::atomic_bool gone = false;
    auto held = std::make_shared<Held>(&gone);
    SendBatch::setSenderFactory(
        [held](const platform::MailClientConfig &config) { return std::make_unique<platform::SmtpSender>(config); });
    held.reset();
    SendBatch batch(id, platform::MailClientConfig::load());
    batch.start();
    SendBatch::setSenderFactory({}); // the run's own copy is all that is left
    bool kept = false;
    programending::runInApplicationLoop([&] { kept = silent.received(1, 30000).size() == 1; });

    ASSERT_TRUE(kept);
    EXPECT_TRUE(gone) << "the program's end went on while a run still held something";
    EXPECT_EQ(SendBatch::runsUnderWay(), 0);
    EXPECT_EQ(silent.received(2, 500).size(), 1);
}

TEST_F(NewMailTest, TheMenuStandsForTheHiddenButtons)
{
    listMailing({QStringLiteral("a@x.com")});
    QPointer<NewMail> w = open();
    w->resize(400, 400);
    QApplication::processEvents();
    EXPECT_FALSE(w->send_b->isVisible());
    EXPECT_TRUE(w->buttons_b->isVisible());
    EXPECT_TRUE(w->send->isVisible());
    // A disabled button's item does nothing: with no row highlighted, Delete has none to take.
    w->mailinglist_lv->clearSelection();
    ASSERT_FALSE(w->Delete_b->isEnabled());
    w->deletem->trigger();
    EXPECT_TRUE(prompts.messages().isEmpty());
    w->cancel->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

} // namespace

namespace {

// Run by ctest on Xvfb with openbox: the window manager's stacking, and Stop and Close
// clicked with the pointer.
class UnderWindowManagerNewMail : public NewMailTest {
protected:
    void SetUp() override
    {
        NewMailTest::SetUp();
        main = show_main_window(QRect(0, 0, 1000, 760));
        main->showMaximized();
        ASSERT_TRUE(windowsystem::framed(main));
        // Maximised once the window manager has grown it past the size it was shown at.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return main->geometry().width() > 1000 && main->geometry().height() > 760; }, 30000));
    }
    static void shot(const QWidget *w, const QString &name)
    {
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
            EXPECT_TRUE(w->screen()->grabWindow(0).save(out + QLatin1Char('/') + name + QStringLiteral(".png")));
        }
    }
    QMainWindow *main = nullptr;
};

// The user goes to the maximised main window (to fix the password in Preferences):
// the manager stays above it, as a window the main window owns.
TEST_F(UnderWindowManagerNewMail, TheManagerStaysAboveTheMaximisedMainWindow)
{
    auto *preferences = new QPushButton(QStringLiteral("Preferences"), main->centralWidget());
    preferences->move(20, 20);
    preferences->show();
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com")});
    NewMail *w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(windowsystem::framed(w));
    windowsystem::window_manager_settled(); // placed where it stays
    ASSERT_FALSE(windowsystem::frame_of(w).contains(preferences->mapToGlobal(preferences->rect().center())));
    windowsystem::click(preferences);
    windowsystem::window_manager_settled();
    const QWidget *seen = QApplication::widgetAt(w->mapToGlobal(w->rect().center()));
    EXPECT_TRUE(seen && seen->window() == w) << (seen ? seen->window()->objectName().toStdString() : "nothing");
    shot(w, QStringLiteral("newmail_over_main"));
}

TEST_F(UnderWindowManagerNewMail, StopAndCloseClickedWhileTheServerSaysNothingActWithinTwoSeconds)
{
    SmtpPeer silent;
    const QPointer<NewMail> w = sendToAServerFallingSilent(silent, windowsystem::click);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->progressWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->progressWindow()));
    ASSERT_TRUE(windowsystem::framed(w->progressWindow()));
    shot(w, QStringLiteral("sendprogress"));
    // Its whole title shows ("Lume... Wizard" did): the bold title beside the frame's
    // icon and buttons, each about as wide as the title bar is high.
    QFont bold = w->progressWindow()->font();
    bold.setBold(true);
    const int titleBar = windowsystem::frame_extents(w->progressWindow()).top();
    EXPECT_GE(w->progressWindow()->width(),
              QFontMetrics(bold).horizontalAdvance(w->progressWindow()->windowTitle()) + 6 * titleBar);
    QPushButton *stop = w->progressWindow()->findChild<QPushButton *>();
    ASSERT_TRUE(stop);
    // Timed from the press the program takes: starting xdotool on a busy machine is not
    // the program's time.
    QElapsedTimer timer;
    const auto timedFromPress = [&timer](const QPushButton *button) {
        QObject::connect(button, &QPushButton::pressed, button, [&timer] { timer.start(); });
    };
    timedFromPress(stop);
    windowsystem::click(stop);
    ASSERT_TRUE(timer.isValid());
    shot(w, QStringLiteral("newmail_stopping"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->sending() && w->send_b->isEnabled(); }, 60000));
    EXPECT_LT(timer.elapsed(), 2000);
    shot(w, QStringLiteral("newmail_stopped"));

    // Sending again to a server that goes silent at once, and Close.
    SmtpPeer silentAgain;
    ASSERT_TRUE(silentAgain.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("1")}));
    useServer(silentAgain);
    prompts.answer(core::MsgAnswer::No); // the mail in doubt: not again
    windowsystem::click(w->send_b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->sending(); }, 30000));
    ASSERT_EQ(silentAgain.received(1, 30000).size(), 1);
    timer.invalidate();
    timedFromPress(w->cancel_b);
    windowsystem::click(w->cancel_b);
    ASSERT_TRUE(timer.isValid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 60000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(main->isVisible());
}

// The pointer clicks b, the Down key moves on to a, the pointer clicks Delete: a's mail
// was shown and a is taken out; b, clicked, is still mailed.
TEST_F(UnderWindowManagerNewMail, TheDownKeyMovesOnToTheRecipientShownAndDeletedAndTheClickedOneIsMailed)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useServer(peer);
    listMailing({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
    NewMail *w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(windowsystem::framed(w));
    windowsystem::window_manager_settled();
    QTreeWidget *lv = w->mailinglist_lv;
    QTreeWidgetItem *b = lv->topLevelItem(1);
    ASSERT_EQ(b->text(0), QStringLiteral("b@x.com"));
    windowsystem::clickAt(lv->viewport()->mapToGlobal(lv->visualItemRect(b).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return core::chosen_item(lv) == b; }, 30000));
    windowsystem::keys({QStringLiteral("Down")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return core::chosen_item(lv) == lv->topLevelItem(2); }, 30000));
    EXPECT_EQ(w->maildetails_lb->text(), QStringLiteral("To: a@x.com\r\nSubject: Offer for Leeds today"));
    shot(w, QStringLiteral("newmail_chosen_by_key"));
    prompts.answer(core::MsgAnswer::Yes);
    windowsystem::click(w->Delete_b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lv->topLevelItemCount() == 2; }, 30000));
    EXPECT_EQ(column(lv, 0), (QStringList{"c@x.com", "b@x.com"}));

    QPointer<NewMail> manager = w;
    QSignalSpy ended(w, &NewMail::sendEnded);
    windowsystem::click(w->send_b);
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{"c@x.com", "b@x.com"}));
    EXPECT_EQ(peer.received(3, 800).size(), 2);
}

} // namespace
