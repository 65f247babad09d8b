/*
 * End-to-end tests that drive the program through its own windows against a local SMTP peer and
 * check what arrives and what the database keeps. Each test fills the shared current mailing and
 * composer values, opens NewMail and clicks Send, then reads the peer's received mails. Replies
 * are written as incoming mail and read by an intake fetch, which must fill the unsubscribe tables
 * and send confirmations. The order the tests keep is: point sending at the peer, set up
 * unsubscribing in unsub_frm when needed, fill the mailing, and then Send.
 */
#include "intakefixture.h"

#include "composer/composervalues.h"
#include "composer/templates.h"
#include "core/ui/screens.h"
#include "intake/fetch.h"
#include "platform/clock.h"
#include "platform/mailsender.h"
#include "recipients/currentmailing.h"
#include "recipients/listgen.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "sending/ui/unsub_frm.h"
#include "sending/unsubdata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace sending;
using recipients::current_mailing;

namespace {

// Fixture whose helpers build a mailing in the shared globals, send it through the window, and
// fetch replies. The shared globals are reset for every test.
class EndToEndTest : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        // Registering the screens lets Screens::show and Screens::find reach NewMail and unsub_frm
        // by name.
        register_screens();
        // current_mailing() and composer_values() are process-wide and are read by the windows, so
        // they are emptied here; otherwise one test's rows and texts would leak into the next.
        current_mailing() = recipients::CurrentMailing();
        composer::composer_values() = composer::ComposerValues();
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        // Delivers pending DeferredDelete events so the unloaded windows are destroyed before the
        // fixture's own teardown runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IntakeFixture::TearDown();
    }
    // Fills the current mailing as a list mailing in FILTEROROPEN mode on the "sales" account
    // query, with one row per address. The rows get message ids that count from 1, so three
    // addresses get "1", "2" and "3". The body ends in "Keyword Entry no:", and the tests expect
    // the sent mail to show the keyword and the recipient's number there.
    void mailing(const QStringList &addresses)
    {
        recipients::CurrentMailing &m = current_mailing();
        m = recipients::CurrentMailing();
        m.mail_list_mode = QStringLiteral("FILTEROROPEN");
        m.mail_account_query = QStringLiteral("sales");
        m.subject_generator_on = true;
        m.first_line_generator_on = true;
        m.subject_prefix = QStringLiteral("News");
        m.first_line_prefix = QStringLiteral("Hello");
        for (int i = 0; i < addresses.size(); ++i) {
            recipients::RecipientRow r;
            r.mail = addresses[i];
            r.message_id = QString::number(i + 1);
            // Each row's dynamic subject and first line are set to a single space, and each
            // generator is given one empty value entry below.
            r.sub_dyn = r.line_dyn = QStringLiteral(" ");
            m.rows.append(r);
        }
        m.subject_values = {recipients::ValueEntry{}};
        m.first_line_values = {recipients::ValueEntry{}};
        composer::composer_values().plain_body = QStringLiteral("Our news.\r\nTo stop: Keyword Entry no:");
    }
    // Returns true only when the NewMail window has been destroyed after at most three Sends. It
    // returns false if the window cannot be found, or if a Send does not signal its end within 60
    // seconds.
    bool sendThroughTheWindow()
    {
        core::Screens::show(QStringLiteral("NewMail"));
        QPointer<NewMail> w = core::Screens::find<NewMail>(QStringLiteral("NewMail"));
        if (!w)
            return false;
        // A run stopped by a server failure leaves the window open, so Send is clicked again to
        // resume. The check on w stops the clicking once the window is gone.
        for (int attempt = 0; attempt < 3 && w; ++attempt) {
            // The spy is created before the click so that an end signalled during the click is not
            // missed.
            QSignalSpy ended(w.data(), &NewMail::sendEnded);
            QTest::mouseClick(w->send_b, Qt::LeftButton);
            if (!ended.wait(60000))
                return false;
            // Flushing deferred deletes is what destroys a closed window and lets the QPointer
            // turn null.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return w.isNull();
    }
    void singleMail(const QString &to)
    {
        recipients::CurrentMailing &m = current_mailing();
        m = recipients::CurrentMailing();
        m.mail_list_mode = QStringLiteral("SINGLE");
        m.single_mail = true;
        m.mail_account_query = QStringLiteral("sales");
        composer::ComposerValues &h = composer::composer_values();
        h.single_recipients = to;
        h.single_subject = QStringLiteral("News");
        h.plain_body = QStringLiteral("Our news.\r\nTo stop: Keyword Entry no:");
    }
    // Unsubscribing set up in the Subscription Manager: this keyword, numbers "10X".
    void setUpUnsubscribing(const QString &keyword)
    {
        core::Screens::show(QStringLiteral("unsub_frm"));
        auto *u = core::Screens::find<unsub_frm>(QStringLiteral("unsub_frm"));
        ASSERT_TRUE(u);
        u->msgtype_C->setCurrentIndex(0);
        // The click handler is called directly after the index is set, as well as the index being
        // changed.
        u->msgtype_C_Click();
        // keyClicks types onto whatever text is already there. Clearing the field first lets a
        // later call with another keyword replace the earlier one instead of adding to it.
        u->unsub_keyword_t->clear();
        QTest::keyClicks(u->unsub_keyword_t, keyword);
        u->noformat_c->setCurrentIndex(0);
        u->enable_unsubscribe->setChecked(true);
        QTest::mouseClick(u->Save_b, Qt::LeftButton);
        // Saving must raise no message box. If one appears, the assertion prints the last message
        // shown.
        ASSERT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    }
    // The subject a mail's List-Unsubscribe header asks its reader's mail program to send.
    static QString unsubscribeSubject(const ReceivedMail &m)
    {
        // Returns an empty string when the mail has no List-Unsubscribe header.
        const int at = m.data.indexOf("List-Unsubscribe: ");
        if (at < 0)
            return {};
        // 18 is the length of "List-Unsubscribe: ". The value runs from just after it up to the
        // next CRLF.
        const QByteArray value = m.data.mid(at + 18, m.data.indexOf("\r\n", at) - at - 18);
        const QUrl url(QString::fromLatin1(value.mid(1, value.size() - 2)));
        return QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
    }
    void fetch()
    {
        // One intake run. The intake object is local, so it is destroyed once this helper returns,
        // before the test checks the tables.
        intake::MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
    }
    // Keeps the mails whose envelope recipients include the address. A mail with several
    // recipients is kept for each of them.
    static QList<ReceivedMail> to(const QList<ReceivedMail> &mails, const QString &address)
    {
        QList<ReceivedMail> out;
        for (const ReceivedMail &m : mails) {
            if (m.rcptTo.contains(address))
                out << m;
        }
        return out;
    }
};

// The account is renamed (Preferences > Accounts) after the generator made the list and
// before Send: each sent mail is logged with the account's address and its name as it is now.
TEST_F(EndToEndTest, AMailingAfterItsAccountWasRenamedLogsTheAccountsAddress)
{
    addSalesWithLeads();
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    sendThroughPort(peer.port());
    mailing({QStringLiteral("ann@x.com"), QStringLiteral("bob@y.com")});
    // The list is made for the Leads map before the account is renamed. The rename below happens
    // between making the list and Send.
    current_mailing().texts.mapaccount_t = QStringLiteral("Leads");
    composer::composer_values().plain_body = QStringLiteral("Our news.");
    sql(QStringLiteral("UPDATE email_tbl SET query = 'shop', email = 'shop@acme.com' WHERE query = 'sales'"));
    ASSERT_TRUE(sendThroughTheWindow());
    ASSERT_EQ(peer.received(2).size(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(lqx_to || '|' || lqx_sentaccount || '|' || lqx_sentmailid, "
                                    "';') FROM (SELECT * FROM sentitems_tbl ORDER BY lqx_to)"))
                  .toString(),
              QStringLiteral("ann@x.com|shop|shop@acme.com;bob@y.com|shop|shop@acme.com"));
    // The match table also takes the account's current name.
    EXPECT_EQ(scalar(QStringLiteral("SELECT ac_name FROM match_tbl")).toString(), QStringLiteral("shop"));
}

TEST_F(EndToEndTest, AThousandRecipientsOnceEachAndAReplyUnsubscribesOne)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    SmtpPeer peer;
    // The peer fails after 500 mails, so the first Send stops partway through. This is what the
    // retries in sendThroughTheWindow are there to resume.
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--fail-after"), QStringLiteral("500")}));
    sendThroughPort(peer.port());

    // Unsubscribing set up and enabled in the Subscription Manager of a new installation.
    core::Screens::show(QStringLiteral("unsub_frm"));
    auto *u = core::Screens::find<unsub_frm>(QStringLiteral("unsub_frm"));
    ASSERT_TRUE(u);
    u->msgtype_C->setCurrentIndex(0);
    u->msgtype_C_Click();
    QTest::keyClicks(u->unsub_keyword_t, QStringLiteral("UNSUBSCRIBE"));
    u->noformat_c->setCurrentIndex(0);
    u->enable_unsubscribe->setChecked(true);
    QTest::mouseClick(u->Save_b, Qt::LeftButton);
    ASSERT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();

    QStringList to;
    for (int i = 0; i < 1000; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    mailing(to);
    ASSERT_TRUE(sendThroughTheWindow());     // stops at 500, Send resumes, the window closes
    ASSERT_EQ(prompts.messages().size(), 2); // the failure's two boxes, once
    // Waits up to 30 seconds for all 1000 mails.
    QList<ReceivedMail> got = peer.received(1000, 30000);
    ASSERT_EQ(got.size(), 1000);
    QHash<QString, int> times;
    QByteArray listUnsubscribe;
    for (const ReceivedMail &m : got) {
        // Counts the mails per joined recipient list. There are 1000 mails, so 1000 distinct keys
        // means every recipient got exactly one.
        ++times[m.rcptTo.join(QLatin1Char(','))];
        if (m.rcptTo == QStringList{QStringLiteral("r7@x.com")}) {
            const int at = m.data.indexOf("List-Unsubscribe: ");
            // Cuts out the header value the same way unsubscribeSubject does, but only for r7's
            // mail.
            listUnsubscribe = m.data.mid(at + 18, m.data.indexOf("\r\n", at) - at - 18);
        }
    }
    EXPECT_EQ(times.size(), 1000);
    ASSERT_FALSE(listUnsubscribe.isEmpty());

    // His mail program answers as the header says: to the From address, with the subject.
    const QUrl url(QString::fromLatin1(listUnsubscribe.mid(1, listUnsubscribe.size() - 2)));
    ASSERT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("office@acme.com"));
    const QString subject = QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
    // The reply goes to the sales account's address with the header's subject, as a mail program
    // following the header would send it.
    writeMail(QStringLiteral("r7@x.com"), QStringLiteral("sales@acme.com"), subject, QStringLiteral("remove me"),
              platform::Clock::now());
    {
        intake::MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
    }
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'r7@x.com'")), 1);
    // Counts whatever arrived after the first 1000 within 10 seconds, which is the confirmation to
    // r7. Later totals add this count instead of assuming a fixed number.
    const int confirmations = peer.received(1001, 10000).size() - 1000;

    prompts.clear();
    // The same 1000 addresses again. r7 is now unsubscribed, so 999 mails are expected.
    mailing(to);
    ASSERT_TRUE(sendThroughTheWindow());
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("1 recipient unsubscribed since the list was made and was left out.")});
    got = peer.received(1000 + confirmations + 999, 30000);
    ASSERT_EQ(got.size(), 1000 + confirmations + 999);
    // Waiting 300 ms for one more mail than expected, and getting none, shows that nothing extra
    // was sent.
    EXPECT_EQ(peer.received(got.size() + 1, 300).size(), got.size());
    int toHim = 0;
    // Only the second mailing's mails are checked, skipping the first 1000 and the confirmations.
    for (const ReceivedMail &m : got.mid(1000 + confirmations))
        toHim += m.rcptTo.contains(QStringLiteral("r7@x.com"));
    EXPECT_EQ(toHim, 0);
}

// A new installation: nobody set up unsubscribing. The mail tells its readers how to
// unsubscribe, so before it goes the user is told that requests are off and switches
// them on; a reader's reply then takes him off and is confirmed.
TEST_F(EndToEndTest, ANewInstallationsMailOfferingUnsubscribingIsHonouredWhenTheReplyComes)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // An empty unsub_detail table is what makes this a new installation with unsubscribing never
    // set up.
    ASSERT_EQ(rowCount(QStringLiteral("unsub_detail")), 0);
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    sendThroughPort(peer.port());

    mailing({QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com")});
    // The queued answer is given to the one message box that Send raises before mailing.
    prompts.answer(core::MsgAnswer::Yes); // switch unsubscribe requests on and send
    ASSERT_TRUE(sendThroughTheWindow());
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].startsWith(QStringLiteral("These mails tell their readers how to unsubscribe")));
    const QList<ReceivedMail> got = peer.received(2);
    ASSERT_EQ(got.size(), 2);
    const auto toBob = std::find_if(got.begin(), got.end(), [](const ReceivedMail &m) {
        return m.rcptTo == QStringList{QStringLiteral("bob@x.com")};
    });
    ASSERT_NE(toBob, got.end());
    const QString number = entry_number_of(db(), QStringLiteral("bob@x.com"));
    ASSERT_FALSE(number.isEmpty());
    // The number shown after the keyword must be the one stored for bob's address.
    EXPECT_TRUE(toBob->data.contains(("To stop: UNSUBSCRIBE " + number).toUtf8())) << toBob->data.toStdString();

    // Bob does as his mail says: a reply with the keyword and his number.
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("office@acme.com"),
              QStringLiteral("Re: UNSUBSCRIBE ") + number, QStringLiteral("please"), platform::Clock::now());
    {
        intake::MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
    }
    // The reply is fetched and honoured, although nobody opened the Subscription Manager.
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'bob@x.com'")), 1);
    const QList<ReceivedMail> after = peer.received(3);
    ASSERT_EQ(after.size(), 3);
    // The third mail received is the confirmation to bob.
    EXPECT_EQ(after.last().rcptTo, QStringList{QStringLiteral("bob@x.com")});
    EXPECT_TRUE(after.last().data.contains("Subject: You have been unsubscribed"));
}

// A contact whose address field holds "Ann Lee <ann@x.com>" is mailed at ann@x.com: her
// number is her address's, her reply from it is honoured and confirmed, and the next
// list leaves her out.
TEST_F(EndToEndTest, AContactWrittenWithHerNameIsKnownByHerAddress)
{
    addSalesWithLeads();
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    sendThroughPort(peer.port());
    setUpUnsubscribing(QStringLiteral("UNSUBSCRIBE"));

    // A single mail to her as her contact holds her (a list mailing asks for the address first).
    singleMail(QStringLiteral("Ann Lee <ann@x.com>"));
    ASSERT_TRUE(sendThroughTheWindow());
    const QList<ReceivedMail> toAnn = peer.received(1);
    ASSERT_EQ(toAnn.size(), 1);
    // The envelope recipient is the bare address taken out of the name-and-address form.
    ASSERT_EQ(toAnn[0].rcptTo, QStringList{QStringLiteral("ann@x.com")});
    const QString number = entry_number_of(db(), QStringLiteral("ann@x.com"));
    ASSERT_FALSE(number.isEmpty());
    // The entry number is stored once, under the bare address.
    EXPECT_EQ(rowCount(QStringLiteral("unsub_entryno"), QStringLiteral("WHERE email = 'ann@x.com'")), 1);
    EXPECT_TRUE(toAnn[0].data.contains(("To stop: UNSUBSCRIBE " + number).toUtf8())) << toAnn[0].data.toStdString();
    EXPECT_EQ(unsubscribeSubject(toAnn[0]), QStringLiteral("UNSUBSCRIBE ") + number);

    // She replies from her address, as her mail told her.
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("office@acme.com"),
              QStringLiteral("Re: UNSUBSCRIBE ") + number, QStringLiteral("please"), platform::Clock::now());
    fetch();
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'ann@x.com'")), 1);
    const QList<ReceivedMail> confirmed = peer.received(2);
    ASSERT_EQ(confirmed.size(), 2);
    EXPECT_EQ(confirmed.last().rcptTo, QStringList{QStringLiteral("ann@x.com")});
    EXPECT_TRUE(confirmed.last().data.contains("Subject: You have been unsubscribed"));

    // The next list leaves her contact out.
    sql(QStringLiteral("INSERT INTO Leads (lqx_email, lqx_recdate) VALUES ('Ann Lee <ann@x.com>', '2024-03-02'), "
                       "('bob@x.com', '2024-03-02')"));
    recipients::GenerateRequest request;
    request.table = QStringLiteral("Leads");
    request.completeList = true;
    const recipients::SelectOutcome selected = recipients::select_recipients(db(), request);
    ASSERT_FALSE(selected.refusal);
    // Only bob is selected, because ann's contact is matched to her unsubscribed address through
    // its bare address.
    ASSERT_EQ(selected.selection.records.size(), 1);
    EXPECT_EQ(selected.selection.records[0].mail, QStringLiteral("bob@x.com"));
}

// amy's mail asked for "UNSUBSCRIBE <her number>"; the keyword is changed to STOP before
// she replies. Her reply in her mail's words is honoured, and so is one in the new words.
TEST_F(EndToEndTest, ARequestInTheWordsItsMailAskedForIsHonouredAfterTheKeywordChanged)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    sendThroughPort(peer.port());
    setUpUnsubscribing(QStringLiteral("UNSUBSCRIBE"));
    mailing({QStringLiteral("amy@x.com"), QStringLiteral("bob@x.com")});
    ASSERT_TRUE(sendThroughTheWindow());
    const QList<ReceivedMail> sent = peer.received(2);
    ASSERT_EQ(sent.size(), 2);
    const QList<ReceivedMail> toAmy = to(sent, QStringLiteral("amy@x.com"));
    ASSERT_EQ(toAmy.size(), 1);
    // The subject amy's mail asked for, still in the old keyword's words.
    const QString asked = unsubscribeSubject(toAmy[0]);
    ASSERT_TRUE(asked.startsWith(QStringLiteral("UNSUBSCRIBE "))) << asked.toStdString();

    // Cleared because setUpUnsubscribing fails on any message already recorded.
    prompts.clear();
    setUpUnsubscribing(QStringLiteral("STOP"));
    ASSERT_EQ(scalar(QStringLiteral("SELECT unsub_keyword FROM unsub_detail")).toString(), QStringLiteral("STOP"));

    const QString bobs = entry_number_of(db(), QStringLiteral("bob@x.com"));
    // amy answers in her mail's old words, and bob in the new keyword's words.
    writeMail(QStringLiteral("amy@x.com"), QStringLiteral("office@acme.com"), asked, QString(), platform::Clock::now());
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("office@acme.com"), QStringLiteral("STOP ") + bobs, QString(),
              platform::Clock::now());
    fetch();
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'amy@x.com'")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'bob@x.com'")), 1);
    // Two mailing mails and two confirmations. The slice after the first two below holds one
    // confirmation each.
    const QList<ReceivedMail> all = peer.received(4);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(to(all.mid(2), QStringLiteral("amy@x.com")).size(), 1);
    EXPECT_EQ(to(all.mid(2), QStringLiteral("bob@x.com")).size(), 1);
}

// A run to a slow server: the first mail is held at the server while cy's reply is
// fetched and dee is blocked in the Subscription Manager. Neither is mailed after.
TEST_F(EndToEndTest, AnAddressBlockedWhileItsMailingSendsGetsNoMailAfter)
{
    addSalesWithLeads();
    sql(QStringLiteral("INSERT INTO Leads (lqx_email) VALUES ('dee@x.com')"));
    QTemporaryDir gate;
    const QString letGo = QDir(gate.path()).filePath(QStringLiteral("go"));
    SmtpPeer peer;
    // The peer holds its answers until the gate file exists, which keeps the run waiting on the
    // server.
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--hold-until"), letGo}));
    sendThroughPort(peer.port());
    setUpUnsubscribing(QStringLiteral("UNSUBSCRIBE"));

    // The manager lists the rows last first: ann's mail goes first, then bob's, dee's, cy's.
    mailing({QStringLiteral("cy@x.com"), QStringLiteral("dee@x.com"), QStringLiteral("bob@x.com"),
             QStringLiteral("ann@x.com")});
    core::Screens::show(QStringLiteral("NewMail"));
    QPointer<NewMail> w = core::Screens::find<NewMail>(QStringLiteral("NewMail"));
    ASSERT_TRUE(w);
    QSignalSpy ended(w.data(), &NewMail::sendEnded);
    QTest::mouseClick(w->send_b, Qt::LeftButton);
    const QList<ReceivedMail> held = peer.received(1); // kept, not answered: the run waits on the server
    ASSERT_EQ(held.size(), 1);
    ASSERT_EQ(held[0].rcptTo, QStringList{QStringLiteral("ann@x.com")});

    // cy's request is written and fetched while the run is still waiting on the server.
    const QString cys = entry_number_of(db(), QStringLiteral("cy@x.com"));
    writeMail(QStringLiteral("cy@x.com"), QStringLiteral("office@acme.com"), QStringLiteral("UNSUBSCRIBE ") + cys,
              QString(), platform::Clock::now());
    fetch();
    ASSERT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'cy@x.com'")), 1);
    core::Screens::show(QStringLiteral("unsub_frm"));
    auto *u = core::Screens::find<unsub_frm>(QStringLiteral("unsub_frm"));
    ASSERT_TRUE(u);
    // dee is found in the subscribed list and blocked, and the block is saved, all before the
    // server lets go.
    const QList<QListWidgetItem *> dee = u->sub_li->findItems(QStringLiteral("dee@x.com"), Qt::MatchExactly);
    ASSERT_EQ(dee.size(), 1);
    u->sub_li->setCurrentItem(dee[0]);
    QTest::mouseClick(u->block_b, Qt::LeftButton);
    QTest::mouseClick(u->Save_b, Qt::LeftButton);
    ASSERT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'dee@x.com'")), 1);

    // Creating the gate file releases the peer, and the run goes on with the rows left.
    QFile go(letGo);
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(ended.wait(60000));
    const QList<ReceivedMail> all = peer.received(3);
    // No further mail arrives within a second, so the three mails received are all there are.
    EXPECT_EQ(peer.received(all.size() + 1, 1000).size(), all.size());
    EXPECT_EQ(to(all, QStringLiteral("ann@x.com")).size(), 1);
    EXPECT_EQ(to(all, QStringLiteral("bob@x.com")).size(), 1);
    EXPECT_EQ(to(all, QStringLiteral("dee@x.com")).size(), 0);
    // cy got his confirmation and nothing of the mailing.
    const QList<ReceivedMail> toCy = to(all, QStringLiteral("cy@x.com"));
    ASSERT_EQ(toCy.size(), 1);
    EXPECT_TRUE(toCy[0].data.contains("Subject: You have been unsubscribed"));
    // The end message counts both cy and dee as left out.
    EXPECT_TRUE(prompts.messages().contains(
        QStringLiteral("2 recipients unsubscribed since the list was made and were left out.")))
        << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// The Subscription Manager open with ann's Unblock not yet saved when her new request is
// fetched: Save unblocks her only on the user's word. A request that lands while Save asks
// is honoured over the unblock.
TEST_F(EndToEndTest, ARequestFetchedWhileAnUnblockWaitsForSaveIsNotUndoneUnasked)
{
    addSalesWithLeads();
    setUpUnsubscribing(QStringLiteral("UNSUBSCRIBE"));
    // Gives ann the number 1001, so that "UNSUBSCRIBE 1001" is a request from her.
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('ann@x.com', '1001')"));
    const QString question = QStringLiteral("ann@x.com has asked by mail to be unsubscribed since this window was "
                                            "opened.\n\nUnblock ann@x.com all the same?");
    // Each case sets the answer to Save's question, whether a second request lands while that
    // question is open, and whether ann must end up blocked.
    const struct {
        const char *label;
        core::MsgAnswer answer;
        bool anotherWhileAsked;
        bool staysBlocked;
    } cases[] = {
        {"kept blocked", core::MsgAnswer::No, false, true},
        {"unblocked on the user's word", core::MsgAnswer::Yes, false, false},
        {"another request while Save asks", core::MsgAnswer::Yes, true, true},
    };
    int serial = 0;
    // Each request mail is dated one second after the one before it, using serial.
    const auto request = [&] {
        writeMail(QStringLiteral("ann@x.com"), QStringLiteral("office@acme.com"), QStringLiteral("UNSUBSCRIBE 1001"),
                  QStringLiteral("please"), platform::Clock::now().addSecs(++serial));
        fetch();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        prompts.clear();
        // Every case starts with ann blocked, and only once.
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl"));
        sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('ann@x.com')"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last Save's window gone
        core::Screens::show(QStringLiteral("unsub_frm"));
        QPointer<unsub_frm> u = core::Screens::find<unsub_frm>(QStringLiteral("unsub_frm"));
        ASSERT_TRUE(u);
        const QList<QListWidgetItem *> ann = u->unsub_li->findItems(QStringLiteral("ann@x.com"), Qt::MatchExactly);
        ASSERT_EQ(ann.size(), 1);
        u->unsub_li->setCurrentItem(ann[0]);
        // Unblocking removes her from the list on screen but saves nothing yet.
        QTest::mouseClick(u->unblock_b, Qt::LeftButton);
        ASSERT_EQ(u->unsub_li->count(), 0);

        // A new request from her is fetched while the unblock waits for Save.
        request();
        if (c.anotherWhileAsked)
            prompts.whileOpen(QStringLiteral("asked by mail"), [&](core::MsgAnswer &) { request(); });
        prompts.answer(c.answer);
        QTest::mouseClick(u->Save_b, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(u.isNull());
        // The question is asked exactly once in each case, even when a request lands while it is
        // open.
        EXPECT_EQ(prompts.messages(), QStringList{question});
        // No queued answer is left unused.
        EXPECT_FALSE(prompts.pending());
        EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'ann@x.com'")),
                  c.staysBlocked ? 1 : 0);
    }
}

// The server holds the first mail's DATA reply while its address is blocked in the
// Subscription Manager: the mail ends without its last bytes, the server keeps none of it,
// and the end counts it with those left out.
TEST_F(EndToEndTest, AnAddressBlockedWhileTheServerHoldsItsMailIsLeftOutAndCounted)
{
    addSalesWithLeads();
    sql(QStringLiteral("INSERT INTO Leads (lqx_email) VALUES ('ann@x.com')"));
    QTemporaryDir gate;
    const QString letGo = QDir(gate.path()).filePath(QStringLiteral("go"));
    SmtpPeer peer;
    // The peer holds at the DATA stage until the gate file exists, so the first mail's data is not
    // yet answered.
    ASSERT_TRUE(peer.start(
        {}, {}, {}, {QStringLiteral("--hold-at"), QStringLiteral("data"), QStringLiteral("--hold-until"), letGo}));
    sendThroughPort(peer.port());
    setUpUnsubscribing(QStringLiteral("UNSUBSCRIBE"));

    // The manager lists the rows last first: ann's mail goes first, then bob's.
    mailing({QStringLiteral("bob@x.com"), QStringLiteral("ann@x.com")});
    core::Screens::show(QStringLiteral("NewMail"));
    QPointer<NewMail> w = core::Screens::find<NewMail>(QStringLiteral("NewMail"));
    ASSERT_TRUE(w);
    QSignalSpy ended(w.data(), &NewMail::sendEnded);
    QTest::mouseClick(w->send_b, Qt::LeftButton);
    // Waits until the peer reports one hold, at data, before ann is blocked.
    ASSERT_EQ(peer.holds(1), QStringList{QStringLiteral("data")});

    core::Screens::show(QStringLiteral("unsub_frm"));
    auto *u = core::Screens::find<unsub_frm>(QStringLiteral("unsub_frm"));
    ASSERT_TRUE(u);
    const QList<QListWidgetItem *> ann = u->sub_li->findItems(QStringLiteral("ann@x.com"), Qt::MatchExactly);
    ASSERT_EQ(ann.size(), 1);
    u->sub_li->setCurrentItem(ann[0]);
    QTest::mouseClick(u->block_b, Qt::LeftButton);
    QTest::mouseClick(u->Save_b, Qt::LeftButton);
    ASSERT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'ann@x.com'")), 1);

    QFile go(letGo);
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(ended.wait(60000));
    const QList<ReceivedMail> all = peer.received(1);
    // Only bob's mail reaches the peer, and nothing more comes within a second.
    EXPECT_EQ(peer.received(2, 1000).size(), 1);
    EXPECT_EQ(to(all, QStringLiteral("ann@x.com")).size(), 0);
    EXPECT_EQ(to(all, QStringLiteral("bob@x.com")).size(), 1);
    // ann's mail, ended short at the server, is not logged as sent.
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl"), QStringLiteral("WHERE lqx_to = 'ann@x.com'")), 0);
    EXPECT_TRUE(prompts.messages().contains(
        QStringLiteral("1 recipient unsubscribed since the list was made and was left out.")))
        << prompts.messages().join(QLatin1Char('|')).toStdString();
}

} // namespace
