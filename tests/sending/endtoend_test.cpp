#include "intakefixture.h"

#include "composer/composervalues.h"
#include "composer/templates.h"
#include "core/ui/screens.h"
#include "intake/fetch.h"
#include "platform/clock.h"
#include "platform/mailsender.h"
#include "recipients/currentmailing.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "sending/ui/unsub_frm.h"
#include "sending/unsubdata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace sending;
using recipients::current_mailing;

namespace {

class EndToEndTest : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        register_screens();
        current_mailing() = recipients::CurrentMailing();
        composer::composer_values() = composer::ComposerValues();
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IntakeFixture::TearDown();
    }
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
            r.sub_dyn = r.line_dyn = QStringLiteral(" ");
            m.rows.append(r);
        }
        m.subject_values = {recipients::ValueEntry{}};
        m.first_line_values = {recipients::ValueEntry{}};
        composer::composer_values().plain_body = QStringLiteral("Our news.\r\nTo stop: Keyword Entry no:");
    }
    bool sendThroughTheWindow()
    {
        core::Screens::show(QStringLiteral("NewMail"));
        QPointer<NewMail> w = core::Screens::find<NewMail>(QStringLiteral("NewMail"));
        if (!w)
            return false;
        for (int attempt = 0; attempt < 3 && w; ++attempt) {
            QSignalSpy ended(w.data(), &NewMail::sendEnded);
            QTest::mouseClick(w->send_b, Qt::LeftButton);
            if (!ended.wait(60000))
                return false;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return w.isNull();
    }
};

TEST_F(EndToEndTest, AThousandRecipientsOnceEachAndAReplyUnsubscribesOne)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    SmtpPeer peer;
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
    QList<ReceivedMail> got = peer.received(1000, 30000);
    ASSERT_EQ(got.size(), 1000);
    QHash<QString, int> times;
    QByteArray listUnsubscribe;
    for (const ReceivedMail &m : got) {
        ++times[m.rcptTo.join(QLatin1Char(','))];
        if (m.rcptTo == QStringList{QStringLiteral("r7@x.com")}) {
            const int at = m.data.indexOf("List-Unsubscribe: ");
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
    writeMail(QStringLiteral("r7@x.com"), QStringLiteral("sales@acme.com"), subject, QStringLiteral("remove me"),
              platform::Clock::now());
    {
        intake::MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
    }
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'r7@x.com'")), 1);
    const int confirmations = peer.received(1001, 10000).size() - 1000;

    prompts.clear();
    mailing(to);
    ASSERT_TRUE(sendThroughTheWindow());
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("1 recipient unsubscribed since the list was made and was left out.")});
    got = peer.received(1000 + confirmations + 999, 30000);
    ASSERT_EQ(got.size(), 1000 + confirmations + 999);
    EXPECT_EQ(peer.received(got.size() + 1, 300).size(), got.size());
    int toHim = 0;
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
    ASSERT_EQ(rowCount(QStringLiteral("unsub_detail")), 0);
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    sendThroughPort(peer.port());

    mailing({QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com")});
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
    EXPECT_TRUE(toBob->data.contains(("To stop: UNSUBSCRIBE " + number).toUtf8())) << toBob->data.toStdString();

    // Bob does as his mail says: a reply with the keyword and his number.
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("office@acme.com"),
              QStringLiteral("Re: UNSUBSCRIBE ") + number, QStringLiteral("please"), platform::Clock::now());
    {
        intake::MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
    }
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'bob@x.com'")), 1);
    const QList<ReceivedMail> after = peer.received(3);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.last().rcptTo, QStringList{QStringLiteral("bob@x.com")});
    EXPECT_TRUE(after.last().data.contains("Subject: You have been unsubscribed"));
}

} // namespace
