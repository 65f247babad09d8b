#include "screenfixture.h"
#include "support/mimeparts.h"
#include "support/modal.h"
#include "support/peers.h"
#include "support/restoremenu.h"
#include "support/windowsystem.h"

#include "composer/composedbody.h"
#include "composer/composervalues.h"
#include "composer/templates.h"
#include "composer/ui/composer_frm.h"
#include "composer/ui/register.h"
#include "core/database.h"
#include "core/programend.h"
#include "core/restoring/backup.h"
#include "core/ui/chosenitem.h"
#include "core/ui/menufrm.h"
#include "core/ui/modal.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "core/unsubsettings.h"
#include "intake/intakestate.h"
#include "intake/ui/showdetails.h"
#include "platform/mailsender.h"
#include "platform/textfile.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"
#include "recipients/savedlists.h"
#include "recipients/ui/filtermails.h"
#include "recipients/ui/mailinglist_frm.h"
#include "recipients/ui/register.h"
#include "recipients/ui/selmailids_frm.h"
#include "sending/merge.h"
#include "sending/sendbatch.h"
#include "sending/sendqueue.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "sending/unsubdata.h"
#include "templates/templatefile.h"
#include "templates/ui/demoform.h"
#include "templates/ui/inserttabledlg.h"
#include "templates/ui/preview_w.h"
#include "templates/ui/register.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using composer::composer_frm;
using platform::HtmlEditor;

namespace {

// Recipient selection, the composer, the template wizard and sending, each
// registered as the program registers them.
class SeamsTest : public RecipientScreensTest {
protected:
    void SetUp() override
    {
        RecipientScreensTest::SetUp();
        core::Screens::reset();
        recipients::register_screens();
        sending::register_screens();
        templates::register_screens();
        composer::register_screens();
        composer::composer_values() = composer::ComposerValues{};
    }
    void TearDown() override
    {
        platform::setDefaultSender(nullptr);
        RecipientScreensTest::TearDown();
    }
    // The user ends the program (by the close box or File > Exit) or restores a backup, which
    // ends it too.
    enum class Way { CloseBox, Exit, Restore };
    void endBy(core::menuFrm *menu, RestoreMenu &restore, Way way)
    {
        switch (way) {
        case Way::CloseBox: {
            QCloseEvent close; // what the window system sends for the close box
            QCoreApplication::sendEvent(menu->windowHandle(), &close);
            break;
        }
        case Way::Exit:
            menu->item(QStringLiteral("exit"))->trigger();
            break;
        case Way::Restore:
            restore.item()->trigger();
            break;
        }
        settle();
    }
    void useSmtpPeer(const SmtpPeer &peer)
    {
        const QString maildir = QDir(home()).filePath(QStringLiteral("Maildir"));
        QDir().mkpath(maildir);
        smtpConfig(peer.port(), QStringLiteral("office@lumen.example"), maildir).save();
        platform::setDefaultSender(nullptr);
    }
    // Mail > Mail Wizard on the table's contacts of 3/1/2024 to 3/5/2024, subject "Offer" + Product.
    recipients::FilterMails *openGenerator(const QString &table = QStringLiteral("Leads"))
    {
        core::Screens::show(QStringLiteral("FilterMails"));
        auto *f = form<recipients::FilterMails>(QStringLiteral("FilterMails"));
        choose(f->Tablelist_c, table);
        f->DTP1->setDate(QDate(2024, 3, 1));
        f->DTP3->setDate(QDate(2024, 3, 5));
        f->sub_pre_t->setText(QStringLiteral("Offer"));
        choose(f->sub_field_c, QStringLiteral("Product"));
        return f;
    }
    // The generator's Open, the saved list named chosen and its OK.
    void openSavedListThroughTheGenerator(const QString &name)
    {
        recipients::FilterMails *f = openGenerator();
        ASSERT_NE(f, nullptr);
        QTest::mouseClick(f->open_b, Qt::LeftButton);
        settle();
        auto *lists = form<recipients::mailinglist_frm>(QStringLiteral("mailinglist_frm"));
        ASSERT_NE(lists, nullptr);
        const QList<QListWidgetItem *> named = lists->mailinglist_l->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(named.size(), 1);
        lists->mailinglist_l->setCurrentItem(named.front());
        QTest::mouseClick(lists->ok_b, Qt::LeftButton);
        settle();
    }
    composer_frm *generatorOk(recipients::FilterMails *f)
    {
        QTest::mouseClick(f->Command1, Qt::LeftButton);
        settle();
        auto *c = form<composer_frm>(QStringLiteral("composer_frm"));
        if (!c)
            return nullptr;
        c->resize(1000, 720);
        EXPECT_TRUE(c->DHTMLEdit1->waitUntilLoaded());
        return c;
    }
    static void loadBody(composer_frm *c, const QString &html)
    {
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        c->DHTMLEdit1->setDocumentHtml(html);
        ASSERT_TRUE(complete.wait(60000));
    }
    static void chooseHtml(composer_frm *c)
    {
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        QTest::mouseClick(c->html_o, Qt::LeftButton);
        ASSERT_TRUE(!complete.isEmpty() || complete.wait(60000));
    }
    // A plain body typed in the composer and OK: the manager it hands the mailing to.
    QPointer<sending::NewMail> composePlain(composer_frm *c, const QString &body)
    {
        QTest::keyClicks(c->body_t, body);
        QTest::mouseClick(c->ok_b, Qt::LeftButton);
        settle();
        return form<sending::NewMail>(QStringLiteral("NewMail"));
    }
    // The account Trade (trade@x.com) with its table Shops: zed and yan, who wrote in March.
    void addShops() const
    {
        addAccountTable(QStringLiteral("Trade"), QStringLiteral("Shops"));
        for (const auto &[mail, date] :
             {std::pair{"zed@y.com", "2024-03-02 09:00:00"}, std::pair{"yan@y.com", "2024-03-03 09:00:00"}})
            addRow(QStringLiteral("Shops"), {{QStringLiteral("lqx_email"), QString::fromLatin1(mail)},
                                             {QStringLiteral("City"), QStringLiteral("Paris")},
                                             {QStringLiteral("lqx_RecDate"), QString::fromLatin1(date)},
                                             {QStringLiteral("Product"), QStringLiteral("Nibs")}});
    }
    // The accounts Sales (Leads) and Trade (Shops); the wizard run on the Leads with a plain
    // body, up to the manager of that mailing, left open.
    QPointer<sending::NewMail> leadsInTheManager()
    {
        addShops();
        composer_frm *c = generatorOk(openGenerator());
        return c ? composePlain(c, QStringLiteral("Mail for the Leads.")) : nullptr;
    }
    // "Shops March": the Shops saved with the subject "Hello" + City. Its rows carry the
    // message ids 1 and 2, as the Leads' ann and bob do.
    void addShopsMarch() const
    {
        sql(QStringLiteral(
            "INSERT INTO mail_list_tbl (mname, mlistdate, mapaccount, betweendate, filtersused, sub_pre, "
            "sub_field, sub_suf, email_pre, email_field, email_suf) VALUES ('Shops March', '3/6/2024', "
            "'Shops', 'Complete mailing list', '', 'Hello', 'City', '', '', '', '')"));
        const qint64 id =
            scalar(QStringLiteral("SELECT id FROM mail_list_tbl WHERE mname = 'Shops March'")).toLongLong();
        int messageId = 0;
        for (const char *mail : {"zed@y.com", "yan@y.com"})
            sql(QStringLiteral(
                    "INSERT INTO mlist_details_tbl (datecreated, mail, sub_dyn, line_dyn, query, message_id, "
                    "mtbl_id) VALUES ('3/2/2024', ?, 'Paris', '', 'Trade', ?, ?)"),
                {QString::fromLatin1(mail), ++messageId, id});
    }
    // The composer of the Leads (subject "Offer" + Product) with its body typed, left open.
    QPointer<composer_frm> leadsComposer()
    {
        composer_frm *c = generatorOk(openGenerator());
        if (c)
            QTest::keyClicks(c->body_t, QStringLiteral("Mail for the Leads."));
        return c;
    }
    // A single mail's composer, To zoe@y.com with the text written for her, left open.
    QPointer<composer_frm> zoesComposer()
    {
        recipients::FilterMails *f = openGenerator();
        f->singlemail_ch->click();
        composer_frm *c = generatorOk(f);
        if (!c)
            return nullptr;
        QTest::keyClicks(c->mail_t, QStringLiteral("zoe@y.com"));
        QTest::keyClicks(c->subject_t, QStringLiteral("Hello Zoe"));
        QTest::keyClicks(c->body_t, QStringLiteral("Words for Zoe."));
        return c;
    }
    // The managers open.
    static int managers()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<sending::NewMail *>(w) && w->isVisible() ? 1 : 0;
        return n;
    }
    // The Leads' manager sending to a server that keeps the run's first mail and then says
    // nothing, so the run stays under way; null when it could not get there.
    QPointer<sending::NewMail> leadsSendingTo(SmtpPeer &silent)
    {
        if (!silent.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("1")}))
            return nullptr;
        useSmtpPeer(silent);
        QPointer<sending::NewMail> manager = leadsInTheManager();
        if (!manager)
            return nullptr;
        QTest::mouseClick(manager->send_b, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return manager && manager->sending(); }, 30000) ||
            silent.received(1, 30000).size() != 1)
            return nullptr;
        return manager;
    }
    // The wizard run again, on the Shops, up to the manager the composer's OK hands over to.
    QPointer<sending::NewMail> shopsInTheManager()
    {
        composer_frm *c = generatorOk(openGenerator(QStringLiteral("Shops")));
        return c ? composePlain(c, QStringLiteral("Mail for the Shops.")) : nullptr;
    }
    // The manager lists the Shops; its Send mails them, and nobody else.
    void sendToTheShopsOnly(sending::NewMail *w, const SmtpPeer &peer)
    {
        ASSERT_EQ(shown(w), shops());
        ASSERT_TRUE(send(w)) << prompts.lastMessage().toStdString();
        EXPECT_EQ(sortedRcpts(peer.received(2, 30000)), shops());
        EXPECT_EQ(peer.received(3, 800).size(), 2);
    }
    static const QStringList &shops()
    {
        static const QStringList people{QStringLiteral("yan@y.com"), QStringLiteral("zed@y.com")};
        return people;
    }
    // The addresses a manager lists, sorted.
    static QStringList shown(const sending::NewMail *w)
    {
        QStringList out;
        for (int i = 0; i < w->mailinglist_lv->topLevelItemCount(); ++i)
            out << w->mailinglist_lv->topLevelItem(i)->text(0);
        out.sort();
        return out;
    }
    static QStringList sortedRcpts(const QList<ReceivedMail> &mails)
    {
        QStringList out;
        for (const ReceivedMail &m : mails)
            out << m.rcptTo.join(QLatin1Char(','));
        out.sort();
        return out;
    }
    // What sentitems_tbl logged: address, account and sending address of each mail, sorted.
    QStringList logged() const
    {
        QStringList out;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT lqx_to, lqx_sentaccount, lqx_sentmailid FROM sentitems_tbl"));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ') +
                       q.value(2).toString();
        out.sort();
        return out;
    }
    // Send in NewMail; true once the mailing ended and the window closed.
    static bool send(sending::NewMail *w)
    {
        QPointer<sending::NewMail> guard(w);
        QSignalSpy ended(w, &sending::NewMail::sendEnded);
        QTest::mouseClick(w->send_b, Qt::LeftButton);
        if (ended.isEmpty() && !ended.wait(60000))
            return false;
        settle();
        return guard.isNull();
    }
    // Where a mail written and not yet sent waits: a list mailing's composer, a single mail's
    // composer, or a list mailing's manager not yet sending.
    enum class Holder { ListComposer, SingleComposer, ListManager };
    struct WrittenMail {
        QPointer<QWidget> window;
        QStringList people; // sorted
        QByteArray text;
    };
    WrittenMail writtenMailIn(Holder holder)
    {
        WrittenMail m;
        if (holder == Holder::SingleComposer) {
            m.window = zoesComposer();
            m.people = QStringList{QStringLiteral("zoe@y.com")};
            m.text = "Words for Zoe.";
            return m;
        }
        m.text = "Mail for the Leads.";
        if (holder == Holder::ListComposer) {
            m.window = leadsComposer();
        } else if (composer_frm *c = generatorOk(openGenerator())) {
            m.window = composePlain(c, QStringLiteral("Mail for the Leads."));
        }
        for (const recipients::RecipientRow &r : recipients::current_mailing().rows)
            m.people << r.mail;
        m.people.sort();
        return m;
    }
    // Sends the written mail from its window: the composer's OK, then the manager's Send.
    bool sendWritten(const WrittenMail &m)
    {
        if (auto *c = qobject_cast<composer_frm *>(m.window.data())) {
            QTest::mouseClick(c->ok_b, Qt::LeftButton);
            settle();
            auto *w = form<sending::NewMail>(QStringLiteral("NewMail"));
            return w && m.window.isNull() && send(w);
        }
        auto *w = qobject_cast<sending::NewMail *>(m.window.data());
        return w && send(w);
    }
    // The server got the written mail: each of its people once, with its text and nothing of
    // another mailing's; sentitems_tbl logged those people only.
    void gotTheWrittenMailOnly(const WrittenMail &m, const SmtpPeer &peer)
    {
        const QList<ReceivedMail> got = peer.received(int(m.people.size()), 30000);
        EXPECT_EQ(sortedRcpts(got), m.people);
        for (const ReceivedMail &r : got) {
            EXPECT_TRUE(r.data.contains(m.text)) << r.data.toStdString();
            for (const char *other : {"Mail for the Shops", "Hello Paris"})
                EXPECT_FALSE(r.data.contains(other)) << other;
        }
        EXPECT_EQ(peer.received(int(m.people.size()) + 1, 800).size(), m.people.size());
        EXPECT_EQ(loggedTo(), m.people);
    }
    // The addresses sentitems_tbl logged, sorted.
    QStringList loggedTo() const
    {
        QStringList out;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT lqx_to FROM sentitems_tbl"));
        while (q.next())
            out << q.value(0).toString();
        out.sort();
        return out;
    }
    // What the next run's OK asks while a window holds a mail not yet sent.
    static QString replaceQuestion(Holder holder)
    {
        return QStringLiteral("A mail written for the mailing before is still open in the %1 and has not been "
                              "sent. This mailing takes its place: that mail is thrown away and its window "
                              "closes. Go on?\n\n(No leaves that mail as it is, and this window open.)")
            .arg(holder == Holder::ListManager ? QStringLiteral("Mailing list manager")
                                               : QStringLiteral("Message composer"));
    }
    static const char *holderName(Holder holder)
    {
        switch (holder) {
        case Holder::ListComposer:
            return "a list mailing's composer";
        case Holder::SingleComposer:
            return "a single mail's composer";
        case Holder::ListManager:
            return "a manager not yet sending";
        }
        return "";
    }
};

TEST_F(SeamsTest, GeneratedListComposedInHtmlGoesOutMergedWithItsTextPart)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    // The body offers unsubscribing: requests are honoured.
    core::switch_unsubscribe_requests_on(db(), QDate(2024, 3, 1));
    composer_frm *c = generatorOk(openGenerator());
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("FilterMails")));
    const int recipients = int(recipients::current_mailing().rows.size());
    ASSERT_GE(recipients, 2);
    chooseHtml(c);
    loadBody(c, composer::kFirstLineTag + QStringLiteral("<p>Fresh <b>ink</b> &amp; pens</p><p>To stop: ") +
                    composer::kRemovalKeyTag + QStringLiteral("</p>"));
    if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        QTest::qWait(500); // the web view paints the new document after it completes
    writeScreenshot(c, QStringLiteral("integration_composer_html.png"));
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    EXPECT_TRUE(composer::composer_values().html_mode);
    auto *w = form<sending::NewMail>(QStringLiteral("NewMail"));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("composer_frm")));
    w->resize(1000, 700);
    // A row clicked previews that recipient's merged mail.
    QTreeWidgetItem *first = w->mailinglist_lv->topLevelItem(0);
    QTest::mouseClick(w->mailinglist_lv->viewport(), Qt::LeftButton, {},
                      w->mailinglist_lv->visualItemRect(first).center());
    EXPECT_EQ(w->preview_area->currentWidget(), static_cast<QWidget *>(w->WebBrowser1));
    const QString preview = platform::readTextFile(sending::preview_body_path());
    EXPECT_TRUE(preview.contains(QStringLiteral("Fresh <b>ink</b>"))) << preview.toStdString();
    EXPECT_FALSE(preview.contains(QStringLiteral("FIRST_LINE_GOES_HERE"), Qt::CaseInsensitive));
    if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        QTest::qWait(500);
    writeScreenshot(w, QStringLiteral("integration_newmail_html.png"));
    ASSERT_TRUE(send(w)) << prompts.lastMessage().toStdString();

    const QList<ReceivedMail> got = peer.received(recipients, 30000);
    ASSERT_EQ(got.size(), recipients);
    for (const ReceivedMail &m : got) {
        QByteArray top;
        const QList<MimePart> parts = mime_parts(m.data, &top);
        EXPECT_EQ(top, QByteArray("multipart/alternative"));
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[0].type, QByteArray("text/plain"));
        EXPECT_EQ(parts[1].type, QByteArray("text/html"));
        // The text part is the composer's reading of this mail's merged HTML.
        EXPECT_EQ(parts[0].text, composer::plain_alternative(parts[1].text));
        EXPECT_TRUE(parts[0].text.contains(QStringLiteral("Fresh ink & pens")));
        EXPECT_FALSE(parts[1].text.contains(QStringLiteral("FIRST_LINE_GOES_HERE"), Qt::CaseInsensitive));
        EXPECT_FALSE(parts[1].text.contains(QStringLiteral("REMOVAL_KEY_GOES_HERE"), Qt::CaseInsensitive));
        EXPECT_TRUE(m.data.contains("Subject: Offer"));
    }
}

TEST_F(SeamsTest, BuiltInTemplateMailHasOneTextLinePerParagraph)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    composer_frm *c = generatorOk(openGenerator());
    ASSERT_NE(c, nullptr);
    const int recipients = int(recipients::current_mailing().rows.size());
    chooseHtml(c);
    // "Use Template", the shipped Classic template.
    QTest::mouseClick(c->use_ch, Qt::LeftButton);
    QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
    prompts.answerPath(QDir(composer::html_mail_dir()).filePath(QStringLiteral("classic/classic.htm")));
    prompts.answer(core::MsgAnswer::Yes); // one of ours
    QTest::mouseClick(c->Browse_b, Qt::LeftButton);
    ASSERT_TRUE(!complete.isEmpty() || complete.wait(60000));
    prompts.clear();
    // The user's text: two paragraphs, the second with a line break.
    ASSERT_TRUE(c->DHTMLEdit1->selectText(QStringLiteral("Write your message here.")));
    c->DHTMLEdit1->pasteHtml(QStringLiteral("Grüße €, new pens!</p><p>Two colours:<br>red and blue."));
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    auto *w = form<sending::NewMail>(QStringLiteral("NewMail"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(send(w)) << prompts.lastMessage().toStdString();

    const QList<ReceivedMail> got = peer.received(recipients, 30000);
    ASSERT_EQ(got.size(), recipients);
    for (const ReceivedMail &m : got) {
        QByteArray top;
        const QList<MimePart> parts = mime_parts(m.data, &top);
        ASSERT_EQ(parts.size(), 2);
        ASSERT_EQ(parts[0].type, QByteArray("text/plain"));
        const QStringList lines = parts[0].text.split(QStringLiteral("\r\n"));
        // Each paragraph and break of the template's cell on its own line (no first line is set).
        EXPECT_EQ(lines, (QStringList{QStringLiteral("Grüße €, new pens!"), QStringLiteral("Two colours:"),
                                      QStringLiteral("red and blue."), QStringLiteral("Kind regards,")}))
            << parts[0].text.toStdString();
    }
}

TEST_F(SeamsTest, SingleMailTypedInTheToBoxIsSent)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    recipients::FilterMails *f = openGenerator();
    f->singlemail_ch->click();
    composer_frm *c = generatorOk(f);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->mail_t->isVisible());
    QTest::keyClicks(c->mail_t, QStringLiteral("zoe@y.com"));
    QTest::keyClicks(c->subject_t, QStringLiteral("Hello Zoe"));
    QTest::keyClicks(c->body_t, QStringLiteral("Plain words for you."));
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    settle();
    EXPECT_EQ(composer::composer_values().single_recipients, QStringLiteral("zoe@y.com"));
    auto *w = form<sending::NewMail>(QStringLiteral("NewMail"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(send(w)) << prompts.lastMessage().toStdString();
    const QList<ReceivedMail> got = peer.received(1, 30000);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTo, QStringList{QStringLiteral("zoe@y.com")});
    EXPECT_TRUE(got[0].data.contains("Subject: Hello Zoe"));
    EXPECT_TRUE(got[0].data.contains("Plain words for you."));
}

TEST_F(SeamsTest, AddressPickerFillsTheComposersToBox)
{
    recipients::FilterMails *f = openGenerator();
    f->singlemail_ch->click();
    composer_frm *c = generatorOk(f);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->To_b->isEnabled());
    bool picked = false;
    QTimer::singleShot(0, [&] {
        auto *p = form<recipients::selmailids_frm>(QStringLiteral("selmailids_frm"));
        if (!p)
            return;
        for (int i = 0; i < p->sub_li->count(); ++i)
            p->sub_li->item(i)->setSelected(p->sub_li->item(i)->text() == QStringLiteral("ann@x.com") ||
                                            p->sub_li->item(i)->text() == QStringLiteral("dee@x.com"));
        QTest::mouseClick(p->add_b, Qt::LeftButton);
        QTest::mouseClick(p->ok_b, Qt::LeftButton);
        picked = true;
    });
    QTest::mouseClick(c->To_b, Qt::LeftButton);
    settle();
    ASSERT_TRUE(picked);
    EXPECT_EQ(c->mail_t->text(), QStringLiteral("ann@x.com;dee@x.com"));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("selmailids_frm")));
}

// OK with nothing chosen, then Cancel or the close box: nothing was handed over, so the
// To box keeps what the user had typed.
TEST_F(SeamsTest, AddressPickerLeftWithoutAChoiceKeepsTheToBox)
{
    recipients::FilterMails *f = openGenerator();
    f->singlemail_ch->click();
    composer_frm *c = generatorOk(f);
    ASSERT_NE(c, nullptr);
    QTest::keyClicks(c->mail_t, QStringLiteral("zoe@y.com"));
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        bool left = false;
        QTimer::singleShot(0, [&] {
            auto *p = form<recipients::selmailids_frm>(QStringLiteral("selmailids_frm"));
            if (!p)
                return;
            QTest::mouseClick(p->ok_b, Qt::LeftButton);
            if (!p->isVisible())
                return;
            if (closeBox)
                p->close();
            else
                QTest::mouseClick(p->cancel_b, Qt::LeftButton);
            left = true;
        });
        QTest::mouseClick(c->To_b, Qt::LeftButton);
        settle();
        ASSERT_TRUE(left);
        EXPECT_EQ(c->mail_t->text(), QStringLiteral("zoe@y.com"));
        EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("selmailids_frm")));
    }
}

// However many addresses are picked, the To box gets each of them and no other, or the user
// is told it cannot hold them and it keeps what it had: never a list cut at a length, its
// last address cut into another one.
TEST_F(SeamsTest, AddressPickerHandsOverEveryAddressPickedOrSaysItCannot)
{
    sql(QStringLiteral("INSERT INTO Leads (lqx_email, lqx_RecDate) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                       "SELECT i + 1 FROM n WHERE i < 2000) SELECT printf('p%05d@example.com', i), "
                       "'2024-03-02 09:00:00' FROM n"));
    recipients::FilterMails *f = openGenerator();
    f->singlemail_ch->click();
    composer_frm *c = generatorOk(f);
    ASSERT_NE(c, nullptr);
    QTest::keyClicks(c->mail_t, QStringLiteral("zoe@y.com"));
    for (const int count : {1000, 2001}) {
        SCOPED_TRACE(count);
        QStringList picked;
        for (int i = 0; i < count; ++i)
            picked.append(QStringLiteral("p%1@example.com").arg(i, 5, 10, QLatin1Char('0')));
        const QSet<QString> wanted(picked.cbegin(), picked.cend());
        bool done = false;
        QTimer::singleShot(0, [&] {
            auto *p = form<recipients::selmailids_frm>(QStringLiteral("selmailids_frm"));
            if (!p)
                return;
            for (int i = 0; i < p->sub_li->count(); ++i)
                p->sub_li->item(i)->setSelected(wanted.contains(p->sub_li->item(i)->text()));
            QTest::mouseClick(p->add_b, Qt::LeftButton);
            QTest::mouseClick(p->ok_b, Qt::LeftButton);
            done = true;
        });
        prompts.clear();
        const QString before = c->mail_t->text();
        QTest::mouseClick(c->To_b, Qt::LeftButton);
        settle();
        ASSERT_TRUE(done);
        const QStringList to = c->mail_t->text().split(QLatin1Char(';'));
        if (count == 1000) {
            EXPECT_EQ(QSet<QString>(to.cbegin(), to.cend()), wanted);
            EXPECT_EQ(to.size(), count);
            EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
        } else {
            // More than the box holds: said in words, and the box keeps what it had.
            EXPECT_TRUE(c->mail_t->text() == before) << c->mail_t->text().size() << " characters in the To box";
            EXPECT_TRUE(prompts.lastMessage().contains(
                QStringLiteral("The %1 chosen addresses").arg(QLocale().toString(count))))
                << prompts.lastMessage().toStdString();
        }
    }
    // The same addresses pasted: not cut either.
    prompts.clear();
    const QString before = c->mail_t->text();
    QStringList all;
    for (int i = 0; i < 2001; ++i)
        all.append(QStringLiteral("p%1@example.com").arg(i, 5, 10, QLatin1Char('0')));
    QGuiApplication::clipboard()->setText(all.join(QLatin1Char(';')));
    c->mail_t->selectAll();
    c->mail_t->paste();
    settle();
    EXPECT_TRUE(c->mail_t->text() == before) << c->mail_t->text().size() << " characters in the To box";
    EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("what was put in was not taken")))
        << prompts.lastMessage().toStdString();
}

// Two contacts whose records hold the same malformed text are two people: each record
// keeps the address typed for its own row, and each is mailed once, now and by later lists.
TEST_F(SeamsTest, TwoContactsSharingAMalformedAddressEachKeepTheAddressTypedForTheirRow)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    addAccountTable(QStringLiteral("Trade"), QStringLiteral("Shops"));
    const qint64 ann = addRow(QStringLiteral("Shops"), {{QStringLiteral("lqx_email"), QStringLiteral("none")},
                                                        {QStringLiteral("City"), QStringLiteral("Paris")},
                                                        {QStringLiteral("lqx_RecDate"), QStringLiteral("2024-03-02")},
                                                        {QStringLiteral("Product"), QStringLiteral("Pens")}});
    const qint64 bob = addRow(QStringLiteral("Shops"), {{QStringLiteral("lqx_email"), QStringLiteral("none")},
                                                        {QStringLiteral("City"), QStringLiteral("Paris")},
                                                        {QStringLiteral("lqx_RecDate"), QStringLiteral("2024-03-03")},
                                                        {QStringLiteral("Product"), QStringLiteral("Ink")}});
    // Newest first: Bob's row is asked about first, then Ann's.
    prompts.answerInput(QStringLiteral("bob@y.com"));
    prompts.answerInput(QStringLiteral("ann@y.com"));
    composer_frm *c = generatorOk(openGenerator(QStringLiteral("Shops")));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(prompts.pending());
    const recipients::CurrentMailing &m = recipients::current_mailing();
    ASSERT_EQ(m.rows.size(), 2);
    EXPECT_EQ(m.rows[0].message_id, QString::number(bob));
    EXPECT_EQ(m.rows[0].mail, QStringLiteral("bob@y.com"));
    EXPECT_EQ(m.rows[1].mail, QStringLiteral("ann@y.com"));
    EXPECT_EQ(scalar("SELECT lqx_email FROM Shops WHERE message_id = ?", {ann}).toString(),
              QStringLiteral("ann@y.com"));
    EXPECT_EQ(scalar("SELECT lqx_email FROM Shops WHERE message_id = ?", {bob}).toString(),
              QStringLiteral("bob@y.com"));

    QPointer<sending::NewMail> w = composePlain(c, QStringLiteral("Mail for the Shops."));
    ASSERT_FALSE(w.isNull());
    ASSERT_TRUE(send(w)) << prompts.lastMessage().toStdString();
    const QStringList both{QStringLiteral("ann@y.com"), QStringLiteral("bob@y.com")};
    EXPECT_EQ(sortedRcpts(peer.received(2, 30000)), both);
    EXPECT_EQ(peer.received(3, 800).size(), 2);

    // The next list of these contacts: each once, nobody asked.
    prompts.clear();
    c = generatorOk(openGenerator(QStringLiteral("Shops")));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(prompts.shown().empty());
    QStringList listed;
    for (const recipients::RecipientRow &row : recipients::current_mailing().rows)
        listed << row.mail;
    listed.sort();
    EXPECT_EQ(listed, both);
}

TEST_F(SeamsTest, WizardTemplateOpensInTheComposerAndTravelsInTheComposedBody)
{
    // The wizard saves "spring" with a background picture, a logo and a footer.
    templates::install_template_assets();
    const QString bg = QDir(home()).filePath(QStringLiteral("pics/bg.jpg"));
    const QString logo = QDir(home()).filePath(QStringLiteral("pics/logo.gif"));
    QDir().mkpath(QFileInfo(bg).absolutePath());
    for (const QString &path : {bg, logo}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("picture");
    }
    templates::WizardState &s = templates::demoform::state();
    s = templates::WizardState();
    s.bgimage = bg;
    s.logo = logo;
    s.imageURL = QStringLiteral("http://www.example.com/pics");
    s.bghexa = QStringLiteral("#FFFFFF");
    s.bgdec = QStringLiteral("16777215");
    s.fname = QStringLiteral("Arial");
    s.fsize = QStringLiteral("12");
    s.ftFontName = QStringLiteral("Arial");
    s.ftFontSize = QStringLiteral("10");
    s.ftFontColorVal = QStringLiteral("#FF0000");
    s.ftFontColor = QStringLiteral("255");
    s.ftTblHt = QStringLiteral("40");
    s.ftTblBgColorVal = QStringLiteral("#00FF00");
    s.ftTblBgColor = QStringLiteral("65280");
    templates::wizard_bg_picture_path() = bg;
    templates::wizard_logo_picture_path() = logo;
    core::Screens::show(templates::preview_w::formName());
    auto *step = form<templates::preview_w>(templates::preview_w::formName());
    ASSERT_NE(step, nullptr);
    step->viewfile->setText(QStringLiteral("spring"));
    QTest::mouseClick(step->ok, Qt::LeftButton);
    settle();
    ASSERT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    const QString spring = QDir(composer::html_mail_dir()).filePath(QStringLiteral("spring.htm"));
    const QString saved = platform::readTextFile(spring);
    const QRegularExpressionMatch values = QRegularExpression(QStringLiteral("<!--values [^>]*-->")).match(saved);
    ASSERT_TRUE(values.hasMatch()) << saved.toStdString();

    // The composer opens it for a list mailing.
    composer_frm *c = generatorOk(openGenerator());
    ASSERT_NE(c, nullptr);
    chooseHtml(c);
    QTest::mouseClick(c->use_ch, Qt::LeftButton, {}, QPoint(6, c->use_ch->height() / 2));
    ASSERT_TRUE(c->use_ch->isChecked());
    ASSERT_TRUE(c->Browse_b->isVisible());
    prompts.answerPath(spring);
    prompts.answer(core::MsgAnswer::Yes); // "Is this ... template?"
    {
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        QTest::mouseClick(c->Browse_b, Qt::LeftButton);
        ASSERT_TRUE(!complete.isEmpty() || complete.wait(60000));
    }
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Is this a Lumenquill Wizard template?")});
    EXPECT_EQ(composer::composer_values().template_kind, QStringLiteral("mytemplate"));
    const QString shown = c->DHTMLEdit1->documentHtml();
    EXPECT_TRUE(shown.contains(QStringLiteral("http://www.example.com/pics/logo.gif"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("http://www.example.com/pics/bg.jpg")));
    const int firstLine = shown.indexOf(composer::kFirstLineTag, 0, Qt::CaseInsensitive);
    EXPECT_GE(firstLine, 0) << shown.toStdString();
    EXPECT_FALSE(c->Locate_b->isVisible());

    prompts.clear();
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("NewMail")));
    const QString composed = platform::readTextFile(composer::composed_body_path());
    EXPECT_TRUE(composed.contains(values.captured(0))) << composed.toStdString();
    EXPECT_TRUE(composed.contains(QStringLiteral("http://www.example.com/pics/logo.gif")));
    EXPECT_TRUE(composed.contains(composer::kFirstLineTag, Qt::CaseInsensitive));
}

} // namespace

namespace {

// The wizard run again while a manager still lists the mailing before: the composer's OK
// hands the new mailing to a manager of its own and the one left over goes. What the new
// one shows is what its Delete, Save and Send act on: the new mail goes only to the new
// people, through the new account.
TEST_F(SeamsTest, TheWizardRunAgainHandsItsMailingToAManagerOfItsOwn)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    QPointer<sending::NewMail> leadsManager = leadsInTheManager();
    ASSERT_TRUE(leadsManager);
    const QStringList leads = shown(leadsManager);
    ASSERT_FALSE(leads.isEmpty());

    prompts.answer(core::MsgAnswer::Yes); // the Leads' mail, not sent, may go
    QPointer<sending::NewMail> w = shopsInTheManager();
    ASSERT_TRUE(w);
    EXPECT_NE(w.data(), leadsManager.data());
    EXPECT_TRUE(leadsManager.isNull()); // it went
    ASSERT_EQ(shown(w), shops());
    EXPECT_EQ(w->mailinglist_lv->topLevelItem(0)->text(1), QStringLiteral("Trade"));

    // Delete takes the chosen row out of this mailing.
    QTreeWidgetItem *chosen = core::chosen_item(w->mailinglist_lv);
    ASSERT_NE(chosen, nullptr);
    const QString gone = chosen->text(0);
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(w->Delete_b, Qt::LeftButton);
    ASSERT_EQ(w->mailinglist_lv->topLevelItemCount(), 1);
    const QString kept = w->mailinglist_lv->topLevelItem(0)->text(0);
    EXPECT_NE(kept, gone);
    ASSERT_EQ(recipients::current_mailing().rows.size(), 1);
    EXPECT_EQ(recipients::current_mailing().rows[0].mail, kept);

    // Save stores the row shown.
    whenModalOpens<recipients::mailinglist_frm>([](recipients::mailinglist_frm *d) {
        QTest::keyClicks(d->mailinglistname_t, QStringLiteral("Shops in March"));
        QTest::mouseClick(d->save_b, Qt::LeftButton);
        d->close();
    });
    QTest::mouseClick(w->save_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("New mailing list successfully added."));
    QSqlQuery saved(db());
    ASSERT_TRUE(saved.exec(QStringLiteral("SELECT d.mail, d.query FROM mlist_details_tbl d JOIN mail_list_tbl l ON "
                                          "d.mtbl_id = l.id WHERE l.mname = 'Shops in March'")));
    QStringList savedRows;
    while (saved.next())
        savedRows << saved.value(0).toString() + QLatin1Char(' ') + saved.value(1).toString();
    EXPECT_EQ(savedRows, QStringList{kept + QStringLiteral(" Trade")});

    prompts.clear();
    ASSERT_TRUE(send(w)) << prompts.lastMessage().toStdString();
    const QList<ReceivedMail> got = peer.received(1, 30000);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTo, QStringList{kept});
    EXPECT_TRUE(got[0].data.contains("Mail for the Shops."));
    EXPECT_EQ(peer.received(2, 800).size(), 1); // none of the Leads got it
    EXPECT_EQ(logged(), QStringList{kept + QStringLiteral(" Trade trade@x.com")});
}

// A mail written and not yet sent, in a list mailing's composer, a single mail's composer or
// a manager not yet sending: the wizard opened again (a saved list chosen in it) and cancelled
// at once, or left open, begins no mailing. The written mail goes to its own people, once
// each, with its own text, and nothing is refused. The generator left open keeps its choice:
// its OK then hands its own mailing over, which goes to its own people only.
TEST_F(SeamsTest, AWizardRunNotHandedOverLeavesAWrittenMailToBeSent)
{
    addShops();
    addShopsMarch();
    for (const Holder holder : {Holder::ListComposer, Holder::SingleComposer, Holder::ListManager}) {
        for (const bool cancelled : {true, false}) {
            SCOPED_TRACE(std::string(holderName(holder)) + (cancelled ? ", generator cancelled" : ", generator open"));
            SmtpPeer peer;
            ASSERT_TRUE(peer.start());
            useSmtpPeer(peer);
            sql(QStringLiteral("DELETE FROM sentitems_tbl"));
            const WrittenMail written = writtenMailIn(holder);
            ASSERT_TRUE(written.window);
            ASSERT_FALSE(written.people.isEmpty());
            const int run = recipients::current_mailing().begun;

            // Mail > Mail Wizard again: the saved list of the Shops.
            QPointer<recipients::FilterMails> f = openGenerator(QStringLiteral("Shops"));
            choose(f->mlist_c, QStringLiteral("Shops March"));
            ASSERT_NE(f->openList(), 0);
            if (cancelled) {
                QTest::mouseClick(f->Command3, Qt::LeftButton);
                settle();
                ASSERT_TRUE(f.isNull());
            }
            EXPECT_EQ(recipients::current_mailing().begun, run);
            prompts.clear();
            ASSERT_TRUE(sendWritten(written)) << prompts.messages().join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QStringLiteral(" | ")).toStdString();
            gotTheWrittenMailOnly(written, peer);
            EXPECT_EQ(managers(), 0);

            if (f) {
                SmtpPeer shopsPeer;
                ASSERT_TRUE(shopsPeer.start());
                useSmtpPeer(shopsPeer);
                sql(QStringLiteral("DELETE FROM sentitems_tbl"));
                QPointer<composer_frm> c = generatorOk(f);
                ASSERT_TRUE(c);
                EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
                QPointer<sending::NewMail> w = composePlain(c, QStringLiteral("Mail for the Shops."));
                ASSERT_TRUE(w);
                EXPECT_EQ(managers(), 1);
                sendToTheShopsOnly(w, shopsPeer);
                EXPECT_EQ(logged(), (QStringList{QStringLiteral("yan@y.com Trade trade@x.com"),
                                                 QStringLiteral("zed@y.com Trade trade@x.com")}));
                EXPECT_EQ(peer.received(int(written.people.size()) + 1, 800).size(), written.people.size());
            }
            settle();
        }
    }
}

// The next run's OK while a window holds a mail not yet sent asks first. No: nothing is handed
// over, both windows stay, and the written mail goes to its own people once each; the
// generator's OK later hands its mailing over unasked. Yes: the written mail's window goes,
// and only the new run's people are mailed, with its text.
TEST_F(SeamsTest, TheNextRunsOkAsksBeforeAWrittenMailGoes)
{
    addShops();
    addShopsMarch();
    for (const Holder holder : {Holder::ListComposer, Holder::SingleComposer, Holder::ListManager}) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(holderName(holder)) + (yes ? ", Yes" : ", No"));
            SmtpPeer peer;
            ASSERT_TRUE(peer.start());
            useSmtpPeer(peer);
            sql(QStringLiteral("DELETE FROM sentitems_tbl"));
            const WrittenMail written = writtenMailIn(holder);
            ASSERT_TRUE(written.window);
            const int run = recipients::current_mailing().begun;
            const QVector<recipients::RecipientRow> rows = recipients::current_mailing().rows;

            QPointer<recipients::FilterMails> f = openGenerator(QStringLiteral("Shops"));
            choose(f->mlist_c, QStringLiteral("Shops March"));
            prompts.clear();
            prompts.answer(yes ? core::MsgAnswer::Yes : core::MsgAnswer::No);
            QTest::mouseClick(f->Command1, Qt::LeftButton);
            settle();
            EXPECT_EQ(prompts.messages(), QStringList{replaceQuestion(holder)});
            EXPECT_FALSE(prompts.pending());
            // Enter keeps the written mail: No is the question's default.
            ASSERT_FALSE(prompts.shown().empty());
            EXPECT_EQ(prompts.shown().back().buttons, core::MsgButtons::YesNoDefaultNo);

            if (!yes) {
                ASSERT_TRUE(f);
                EXPECT_TRUE(f->isVisible());
                ASSERT_TRUE(written.window);
                EXPECT_TRUE(written.window->isVisible());
                EXPECT_EQ(recipients::current_mailing().begun, run);
                EXPECT_EQ(recipients::current_mailing().rows.size(), rows.size());
                prompts.clear();
                ASSERT_TRUE(sendWritten(written)) << prompts.lastMessage().toStdString();
                EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
                gotTheWrittenMailOnly(written, peer);

                SmtpPeer shopsPeer;
                ASSERT_TRUE(shopsPeer.start());
                useSmtpPeer(shopsPeer);
                sql(QStringLiteral("DELETE FROM sentitems_tbl"));
                QPointer<composer_frm> c = generatorOk(f);
                ASSERT_TRUE(c);
                EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
                QPointer<sending::NewMail> w = composePlain(c, QStringLiteral("Mail for the Shops."));
                ASSERT_TRUE(w);
                sendToTheShopsOnly(w, shopsPeer);
                settle();
                continue;
            }
            EXPECT_TRUE(f.isNull());
            EXPECT_TRUE(written.window.isNull()); // gone, as the user agreed
            EXPECT_EQ(recipients::current_mailing().begun, run + 1);
            auto *c = form<composer_frm>(QStringLiteral("composer_frm"));
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(c->DHTMLEdit1->waitUntilLoaded());
            QStringList listed;
            for (int i = 0; i < c->to_l->count(); ++i)
                listed << c->to_l->item(i)->text();
            listed.sort();
            EXPECT_EQ(listed, shops());
            prompts.clear();
            QPointer<sending::NewMail> w = composePlain(c, QStringLiteral("Mail for the Shops."));
            ASSERT_TRUE(w);
            EXPECT_EQ(managers(), 1);
            sendToTheShopsOnly(w, peer);
            EXPECT_EQ(logged(), (QStringList{QStringLiteral("yan@y.com Trade trade@x.com"),
                                             QStringLiteral("zed@y.com Trade trade@x.com")}));
            for (const ReceivedMail &m : peer.received(2, 0))
                EXPECT_FALSE(m.data.contains(written.text)) << m.data.toStdString();
            settle();
        }
    }
}

// The composer of a mailing the wizard ran again over, left open beside the new run: the
// new run's OK gives the new mailing a composer of its own, and its one manager mails only
// the people the new composer showed, once each, through the account they came from.
TEST_F(SeamsTest, TheWizardRunAgainGivesItsMailingAComposerOfItsOwn)
{
    addShops();
    addShopsMarch();
    struct Case {
        const char *what;
        bool single;
    };
    for (const Case &k : {Case{"a list mailing's composer", false}, Case{"a single mail's composer", true}}) {
        SCOPED_TRACE(k.what);
        SmtpPeer peer;
        ASSERT_TRUE(peer.start());
        useSmtpPeer(peer);
        sql(QStringLiteral("DELETE FROM sentitems_tbl"));
        QPointer<composer_frm> old = k.single ? zoesComposer() : leadsComposer();
        ASSERT_TRUE(old);

        recipients::FilterMails *f = openGenerator(QStringLiteral("Shops"));
        choose(f->mlist_c, QStringLiteral("Shops March"));
        prompts.clear();
        prompts.answer(core::MsgAnswer::Yes); // the mail written before may go
        QPointer<composer_frm> c = generatorOk(f);
        ASSERT_TRUE(c);
        EXPECT_EQ(prompts.messages(),
                  QStringList{replaceQuestion(k.single ? Holder::SingleComposer : Holder::ListComposer)});
        EXPECT_TRUE(old.isNull()); // not shown again: it went
        EXPECT_FALSE(c->single_f->isVisibleTo(c));
        QStringList listed;
        for (int i = 0; i < c->to_l->count(); ++i)
            listed << c->to_l->item(i)->text();
        listed.sort();
        ASSERT_EQ(listed, shops());

        QPointer<sending::NewMail> w = composePlain(c, QStringLiteral("Mail for the Shops."));
        ASSERT_TRUE(w);
        EXPECT_EQ(managers(), 1);
        ASSERT_TRUE(send(w)) << prompts.lastMessage().toStdString();
        const QList<ReceivedMail> got = peer.received(2, 30000);
        ASSERT_EQ(sortedRcpts(got), shops());
        for (const ReceivedMail &m : got) {
            EXPECT_TRUE(m.data.contains("Mail for the Shops.")) << m.data.toStdString();
            EXPECT_TRUE(m.data.contains("Subject: Hello Paris")) << m.data.toStdString();
            for (const char *other : {"Pens", "Ink", "Mail for the Leads", "Words for Zoe"})
                EXPECT_FALSE(m.data.contains(other)) << other;
        }
        EXPECT_EQ(peer.received(3, 800).size(), 2);
        EXPECT_EQ(logged(), (QStringList{QStringLiteral("yan@y.com Trade trade@x.com"),
                                         QStringLiteral("zed@y.com Trade trade@x.com")}));
    }
}

// The wizard run again over a single mail's composer, left open, on the Leads: the composer
// shown is the Leads' own, and the Leads get the mail written for them; zoe gets nothing.
TEST_F(SeamsTest, ASingleMailsComposerLeftOpenIsNotTheNextMailings)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    QPointer<composer_frm> zoe = zoesComposer();
    ASSERT_TRUE(zoe);
    prompts.answer(core::MsgAnswer::Yes); // zoe's mail may go
    QPointer<composer_frm> c = generatorOk(openGenerator());
    ASSERT_TRUE(c);
    EXPECT_TRUE(zoe.isNull());
    EXPECT_TRUE(c->openmlist_fr->isVisibleTo(c));
    EXPECT_FALSE(c->single_f->isVisibleTo(c));
    QStringList leads;
    for (const recipients::RecipientRow &r : recipients::current_mailing().rows)
        leads << r.mail;
    leads.sort();
    ASSERT_FALSE(leads.isEmpty());
    QPointer<sending::NewMail> w = composePlain(c, QStringLiteral("Mail for the Leads."));
    ASSERT_TRUE(w);
    ASSERT_TRUE(send(w)) << prompts.lastMessage().toStdString();
    const QList<ReceivedMail> got = peer.received(int(leads.size()), 30000);
    EXPECT_EQ(sortedRcpts(got), leads);
    for (const ReceivedMail &m : got) {
        EXPECT_TRUE(m.data.contains("Mail for the Leads.")) << m.data.toStdString();
        EXPECT_FALSE(m.data.contains("Words for Zoe"));
    }
    EXPECT_EQ(peer.received(int(leads.size()) + 1, 800).size(), leads.size());
}

// The generator's OK while the manager before holds its mail unsent: once the user agrees,
// that manager goes at once, with nothing sent; the new mailing is unharmed.
TEST_F(SeamsTest, AManagerTheUserLetGoGoesAtTheGeneratorsOkAndSendsNothing)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    QPointer<sending::NewMail> leadsManager = leadsInTheManager();
    ASSERT_TRUE(leadsManager);
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    composer_frm *c = generatorOk(openGenerator(QStringLiteral("Shops")));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(prompts.messages(), QStringList{replaceQuestion(Holder::ListManager)});
    EXPECT_TRUE(leadsManager.isNull());
    EXPECT_EQ(managers(), 0);
    EXPECT_TRUE(peer.received(1, 800).isEmpty());
    EXPECT_EQ(recipients::current_mailing().rows.size(), 2);

    prompts.clear();
    QPointer<sending::NewMail> w = composePlain(c, QStringLiteral("Mail for the Shops."));
    ASSERT_TRUE(w);
    sendToTheShopsOnly(w, peer);
}

// The generator's Open while a manager holds the Leads' mail unsent: choosing a saved list there
// leaves that manager as it is; the generator's OK asks, and No leaves the mail to its Send,
// which mails the Leads only, once each.
TEST_F(SeamsTest, ASavedListReopenedThroughTheGeneratorsOpenLeavesAManagerNotYetSending)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    sql(QStringLiteral("DELETE FROM sentitems_tbl"));
    const WrittenMail written = writtenMailIn(Holder::ListManager);
    ASSERT_TRUE(written.window);
    addShops();
    addShopsMarch();

    openSavedListThroughTheGenerator(QStringLiteral("Shops March"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(written.window);
    EXPECT_TRUE(written.window->isVisible());
    QPointer<recipients::FilterMails> reopened = form<recipients::FilterMails>(QStringLiteral("FilterMails"));
    ASSERT_TRUE(reopened);

    prompts.clear();
    prompts.answer(core::MsgAnswer::No);
    QTest::mouseClick(reopened->Command1, Qt::LeftButton);
    settle();
    EXPECT_EQ(prompts.messages(), QStringList{replaceQuestion(Holder::ListManager)});
    ASSERT_TRUE(written.window);
    ASSERT_TRUE(reopened);
    prompts.clear();
    ASSERT_TRUE(sendWritten(written)) << prompts.lastMessage().toStdString();
    gotTheWrittenMailOnly(written, peer);
    reopened->close();
    settle();
}

// A manager on a mailing begun earlier (offered at the start) is not where the wizard's
// mailing goes: it stays on its own mailing, and the new one gets a manager of its own.
TEST_F(SeamsTest, AManagerOnAMailingBegunEarlierKeepsItAndTheWizardsMailingGetsItsOwn)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    addShops();
    sending::MailingSpec spec;
    spec.account = QStringLiteral("Sales");
    spec.body = QStringLiteral("Mail begun earlier.");
    spec.rows.append({QStringLiteral("old@x.com"), QStringLiteral("Offer"), QString()});
    sending::assign_entry_numbers(db(), {QStringLiteral("old@x.com")});
    sending::show_mailing_manager(sending::prepare_mailing(db(), spec, QString()));
    QPointer<sending::NewMail> queued = form<sending::NewMail>(QStringLiteral("NewMail"));
    ASSERT_TRUE(queued);

    QPointer<sending::NewMail> w = shopsInTheManager();
    ASSERT_TRUE(w);
    EXPECT_NE(w.data(), queued.data());
    ASSERT_TRUE(queued);
    EXPECT_EQ(shown(queued), QStringList{QStringLiteral("old@x.com")});
    sendToTheShopsOnly(w, peer);
    ASSERT_TRUE(queued); // still on its mailing, for Send
    EXPECT_EQ(shown(queued), QStringList{QStringLiteral("old@x.com")});
    queued->close();
    settle();
}

// The wizard run again while the manager before is sending (nothing refuses it): that one
// keeps sending its own mailing in its own window, and the new mailing gets a manager of
// its own, whose Send mails the new people only.
TEST_F(SeamsTest, TheWizardRunWhileAMailingIsSendingLeavesThatRunAlone)
{
    SmtpPeer silent;
    const QPointer<sending::NewMail> leadsManager = leadsSendingTo(silent);
    ASSERT_TRUE(leadsManager);
    const QStringList leads = shown(leadsManager);

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    useSmtpPeer(peer);
    QPointer<sending::NewMail> w = shopsInTheManager();
    ASSERT_TRUE(w);
    EXPECT_NE(w.data(), leadsManager.data());
    ASSERT_TRUE(leadsManager);
    EXPECT_TRUE(leadsManager->sending());
    EXPECT_EQ(shown(leadsManager), leads);
    sendToTheShopsOnly(w, peer);
    ASSERT_TRUE(leadsManager);
    EXPECT_TRUE(leadsManager->sending());

    leadsManager->close(); // stops its run
    EXPECT_TRUE(QTest::qWaitFor([] { return sending::SendBatch::runsUnderWay() == 0; }, 30000));
    for (const ReceivedMail &m : silent.received(1, 0))
        EXPECT_TRUE(leads.contains(m.rcptTo.join(QLatin1Char(','))));
}

// The generator's Open while a mailing is sending: the list reopened does not take the
// sending manager down with its run; that run goes on in its own window.
TEST_F(SeamsTest, OpeningASavedListWhileAMailingIsSendingLeavesThatRunAlone)
{
    SmtpPeer silent;
    const QPointer<sending::NewMail> leadsManager = leadsSendingTo(silent);
    ASSERT_TRUE(leadsManager);
    recipients::save_mailing(core::db_conn(), recipients::current_mailing(), QStringLiteral("Leads again"),
                             QDate::currentDate());

    openSavedListThroughTheGenerator(QStringLiteral("Leads again"));
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(leadsManager);
    EXPECT_TRUE(leadsManager->sending());
    EXPECT_TRUE(leadsManager->isVisible());
    EXPECT_EQ(sending::SendBatch::runsUnderWay(), 1);
    EXPECT_EQ(core::Screens::find(QStringLiteral("NewMail")), nullptr);

    leadsManager->close(); // stops its run
    EXPECT_TRUE(QTest::qWaitFor([] { return sending::SendBatch::runsUnderWay() == 0; }, 30000));
}

// A saved list on show in the generator is what its OK sends, whatever other windows do
// meanwhile: Mail > Mail Wizard again (which only brings that generator forward), a manager's
// Save or Open dialog closed without a choice. xu, in the table and within the list's filters
// but not on the list, is mailed nothing. A manager's Open that chooses the list loads a
// generator on it, whose OK sends that list likewise.
TEST_F(SeamsTest, WhatTheGeneratorShowsOfASavedListIsWhatItsOkSends)
{
    addShops();
    addShopsMarch();
    addRow(QStringLiteral("Shops"), {{QStringLiteral("lqx_email"), QStringLiteral("xu@y.com")},
                                     {QStringLiteral("City"), QStringLiteral("Paris")},
                                     {QStringLiteral("lqx_RecDate"), QStringLiteral("2024-03-04 09:00:00")},
                                     {QStringLiteral("Product"), QStringLiteral("Nibs")}});
    core::register_screens();
    QPointer<core::menuFrm> menu = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(menu);
    menu->Timer1->stop(); // no fetch meanwhile
    menu->refreshItems();
    const auto mailWizard = [menu] { menu->item(QStringLiteral("direct_mail"))->trigger(); };
    // The saved-lists dialog a manager's button opens: a list clicked in it, then left by its button.
    const auto inManagersDialog = [this](sending::NewMail *w, QPushButton *opener, const QString &list,
                                         std::function<QPushButton *(recipients::mailinglist_frm *)> leave) {
        whenModalOpens<recipients::mailinglist_frm>([list, leave](recipients::mailinglist_frm *d) {
            const QList<QListWidgetItem *> named = d->mailinglist_l->findItems(list, Qt::MatchExactly);
            if (named.size() == 1)
                d->mailinglist_l->setCurrentItem(named.front());
            QTest::mouseClick(leave(d), Qt::LeftButton);
            if (d->isVisible())
                d->close();
        });
        if (opener == w->Open_b)
            prompts.answer(core::MsgAnswer::Yes); // "Current draft will be lost!"
        QTest::mouseClick(opener, Qt::LeftButton);
        settle();
    };
    struct Case {
        const char *what;
        bool manager; // a manager holds the Leads' mail, written before
        std::function<void(sending::NewMail *)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"Mail > Mail Wizard again", false, [&](sending::NewMail *) { mailWizard(); }},
        {"the manager's Save, its dialog closed unsaved", true,
         [&](sending::NewMail *w) {
             inManagersDialog(w, w->save_b, QStringLiteral("Shops March"),
                              [](recipients::mailinglist_frm *d) { return d->cancel_b; });
         }},
        {"Mail > Mail Wizard again and the manager's Save", true,
         [&](sending::NewMail *w) {
             mailWizard();
             inManagersDialog(w, w->save_b, QStringLiteral("Shops March"),
                              [](recipients::mailinglist_frm *d) { return d->ok_b; });
             mailWizard();
         }},
        {"the manager's Open, its dialog cancelled", true,
         [&](sending::NewMail *w) {
             inManagersDialog(w, w->Open_b, QStringLiteral("Shops March"),
                              [](recipients::mailinglist_frm *d) { return d->cancel_b; });
         }},
        {"the manager's Open choosing the list", true,
         [&](sending::NewMail *w) {
             inManagersDialog(w, w->Open_b, QStringLiteral("Shops March"),
                              [](recipients::mailinglist_frm *d) { return d->ok_b; });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SmtpPeer peer;
        ASSERT_TRUE(peer.start());
        useSmtpPeer(peer);
        sql(QStringLiteral("DELETE FROM sentitems_tbl"));
        QPointer<sending::NewMail> leads;
        if (c.manager) {
            composer_frm *lc = generatorOk(openGenerator());
            ASSERT_TRUE(lc);
            leads = composePlain(lc, QStringLiteral("Mail for the Leads."));
            ASSERT_TRUE(leads);
        }
        QPointer<recipients::FilterMails> f = openGenerator(QStringLiteral("Shops"));
        choose(f->mlist_c, QStringLiteral("Shops March"));
        ASSERT_TRUE(f->alllist_ch->isChecked()); // the list's filters: the whole table, xu too

        c.meanwhile(leads);
        f = form<recipients::FilterMails>(QStringLiteral("FilterMails"));
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->isVisible());
        ASSERT_EQ(f->mlist_c->currentText(), QStringLiteral("Shops March"));

        prompts.clear();
        if (c.manager)
            prompts.answer(core::MsgAnswer::Yes); // the Leads' mail may go
        QPointer<composer_frm> composer = generatorOk(f);
        ASSERT_TRUE(composer) << prompts.messages().join(QStringLiteral(" | ")).toStdString();
        QStringList listed;
        for (int i = 0; i < composer->to_l->count(); ++i)
            listed << composer->to_l->item(i)->text();
        listed.sort();
        EXPECT_EQ(listed, shops());
        QPointer<sending::NewMail> w = composePlain(composer, QStringLiteral("Mail for the Shops."));
        ASSERT_TRUE(w);
        EXPECT_EQ(managers(), 1);
        sendToTheShopsOnly(w, peer);
        EXPECT_EQ(logged(), (QStringList{QStringLiteral("yan@y.com Trade trade@x.com"),
                                         QStringLiteral("zed@y.com Trade trade@x.com")}));
        settle();
    }
}

// A mail written and not yet sent (a list mailing's composer, a single mail's composer, a
// manager not yet sending): the main window's close box, File > Exit and File > Restore from
// Backup name it and ask first, before their own questions. No keeps the program, the window
// and its mail as they were, and restores nothing: the mail then goes as written, once to each.
// Yes ends the program as before (the backup question), or restores the backup and ends.
TEST_F(SeamsTest, EndingTheProgramOrRestoringAsksBeforeAWrittenMailIsLost)
{
    RestoreMenu restore;
    restore.backUp();
    // Written after the backup: gone once the backup is restored.
    sql(QStringLiteral("INSERT INTO mail_list_tbl (mname, mapaccount) VALUES ('Since the backup', 'Leads')"));
    const auto sinceTheBackup = [](const QString &file) {
        int n = -1;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("since"));
            other.setDatabaseName(file);
            QSqlQuery q(other);
            if (other.open() &&
                q.exec(QStringLiteral("SELECT count(*) FROM mail_list_tbl WHERE mname = "
                                      "'Since the backup'")) &&
                q.next())
                n = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("since"));
        return n;
    };
    QPointer<core::menuFrm> menu = restore.window();
    ASSERT_TRUE(menu);
    const auto wayName = [](Way way) {
        return way == Way::CloseBox ? "the close box" : way == Way::Exit ? "File > Exit" : "Restore from Backup";
    };
    const auto question = [](Way way, Holder holder) {
        const QString where =
            holder == Holder::ListManager ? QStringLiteral("Mailing list manager") : QStringLiteral("Message composer");
        return way == Way::Restore
                   ? QStringLiteral("A mail written in the %1 has not been sent. Restoring a backup ends the program "
                                    "and throws it away. Go on?\n\n(No leaves that mail as it is, and restores "
                                    "nothing.)")
                         .arg(where)
                   : QStringLiteral("A mail written in the %1 has not been sent. Ending the program throws it away. "
                                    "Go on?\n\n(No leaves that mail as it is, and the program open.)")
                         .arg(where);
    };
    const auto text = [](const WrittenMail &m) {
        if (auto *c = qobject_cast<composer_frm *>(m.window.data()))
            return c->body_t->toPlainText() + c->mail_t->text() + c->subject_t->text();
        auto *w = qobject_cast<sending::NewMail *>(m.window.data());
        return w ? shown(w).join(QLatin1Char(',')) : QString();
    };

    for (const Holder holder : {Holder::ListComposer, Holder::SingleComposer, Holder::ListManager}) {
        for (const Way way : {Way::CloseBox, Way::Exit, Way::Restore}) {
            SCOPED_TRACE(std::string(holderName(holder)) + ", " + wayName(way) + ", No");
            SmtpPeer peer;
            ASSERT_TRUE(peer.start());
            useSmtpPeer(peer);
            sql(QStringLiteral("DELETE FROM sentitems_tbl"));
            menu->show();
            const WrittenMail written = writtenMailIn(holder);
            ASSERT_TRUE(written.window);
            const QString before = text(written);
            prompts.clear();
            if (way == Way::Restore)
                prompts.answerPath(core::proposed_backup_file());
            prompts.answer(core::MsgAnswer::No);
            endBy(menu, restore, way);
            EXPECT_EQ(prompts.messages(), QStringList{question(way, holder)}); // nothing asked after it
            ASSERT_FALSE(prompts.shown().empty());
            EXPECT_EQ(prompts.shown().back().buttons, core::MsgButtons::YesNoDefaultNo);
            EXPECT_EQ(restore.ends, 0);
            EXPECT_TRUE(menu->isVisible());
            ASSERT_TRUE(written.window);
            EXPECT_TRUE(written.window->isVisible());
            EXPECT_EQ(text(written), before);
            EXPECT_EQ(sinceTheBackup(core::database_path()), 1);
            prompts.clear();
            ASSERT_TRUE(sendWritten(written)) << prompts.lastMessage().toStdString();
            gotTheWrittenMailOnly(written, peer);
            settle();
        }
    }

    // Going on: the program ends as before, or the backup is restored first.
    for (const Way way : {Way::CloseBox, Way::Exit, Way::Restore}) {
        SCOPED_TRACE(std::string(wayName(way)) + ", Yes");
        menu->show();
        const WrittenMail written = writtenMailIn(Holder::ListComposer);
        ASSERT_TRUE(written.window);
        const int ends = restore.ends;
        prompts.clear();
        if (way == Way::Restore)
            prompts.answerPath(core::proposed_backup_file());
        prompts.answer(core::MsgAnswer::Yes);
        if (way != Way::Restore)
            prompts.answer(core::MsgAnswer::No); // no backup
        else
            prompts.answer(core::MsgAnswer::Yes); // restore it
        endBy(menu, restore, way);
        ASSERT_GE(prompts.messages().size(), 2);
        EXPECT_EQ(prompts.messages()[0], question(way, Holder::ListComposer));
        EXPECT_TRUE(prompts.messages()[1].startsWith(way == Way::Restore
                                                         ? QStringLiteral("Are you sure to restore this database?")
                                                         : QStringLiteral("Would you like to backup your data?")))
            << prompts.messages()[1].toStdString();
        EXPECT_EQ(restore.ends, ends + 1);
        if (way != Way::Restore) {
            EXPECT_FALSE(menu->isVisible());
        } else {
            core::close_database();
            EXPECT_EQ(sinceTheBackup(core::database_path()), 0);
        }
        core::Screens::unload(written.window->objectName());
        settle();
    }
}

// A reply on a mail, as the inbox's Reply hands it to the Direct Reply window.
QPointer<intake::Showdetails> replyWindow(const QString &from, const QString &body = QStringLiteral("Hello"))
{
    if (!core::Screens::isRegistered(QStringLiteral("Showdetails")))
        core::Screens::registerForm(
            QStringLiteral("Showdetails"), [] { return new intake::Showdetails; }, core::Screens::Kind::Child);
    intake::reply_handover() = intake::ReplyHandover{from, QStringLiteral("Offer"), body};
    intake::show_reply_window();
    return core::Screens::find<intake::Showdetails>(QStringLiteral("Showdetails"));
}

QPlainTextEdit *replyText(QWidget *reply)
{
    return reply ? reply->findChild<QPlainTextEdit *>(QStringLiteral("Text1")) : nullptr;
}

// The frame the main window shows a child window in.
QMdiSubWindow *frameOf(const QWidget *w)
{
    return w ? qobject_cast<QMdiSubWindow *>(w->parentWidget()) : nullptr;
}

// What ending the program or restoring asks while a window holds what the user wrote.
QString endQuestion(bool restoring, const QString &what, const QString &noLeaves)
{
    return QStringLiteral("%1 has not been sent. ").arg(what) +
           (restoring ? QStringLiteral("Restoring a backup ends the program and throws it away. Go on?\n\n(No "
                                       "leaves that %1 as it is, and restores nothing.)")
                      : QStringLiteral("Ending the program throws it away. Go on?\n\n(No leaves that %1 as it is, "
                                       "and the program open.)"))
               .arg(noLeaves);
}

QString endQuestionForBoth(bool restoring)
{
    return QStringLiteral("These have been written and not sent:\n- a mail written in the Message composer\n- the "
                          "reply to ann@x.com\n\n") +
           (restoring ? QStringLiteral("Restoring a backup ends the program and throws them away. Go on?\n\n(No "
                                       "leaves them as they are, and restores nothing.)")
                      : QStringLiteral("Ending the program throws them away. Go on?\n\n(No leaves them as they are, "
                                       "and the program open.)"));
}

// Whatever shows of the window that holds it, a mail in a composer or a reply typed in the
// Direct Reply window is named by the close box, File > Exit and Restore from Backup, before
// their own questions. No keeps the program and every window as it was, its text, a minimised
// frame still minimised, and restores nothing; Yes goes on to the backup or restore question.
TEST_F(SeamsTest, EndingTheProgramNamesEveryMailAndReplyWrittenShownOrNot)
{
    RestoreMenu restore;
    restore.backUp();
    QPointer<core::menuFrm> menu = restore.window();
    ASSERT_TRUE(menu);
    struct Case {
        const char *what;
        bool composer;
        bool single;
        bool minimised;
        bool reply;
    };
    const Case cases[] = {
        {"a list mailing's composer, its frame minimised", true, false, true, false},
        {"a single mail's composer, its frame minimised", true, true, true, false},
        {"a reply typed in the Direct Reply window", false, false, false, true},
        {"a reply typed beside a list mailing's composer", true, false, false, true},
    };
    for (const Case &k : cases) {
        const auto question = [&](Way way) {
            const bool restoring = way == Way::Restore;
            if (k.composer && k.reply)
                return endQuestionForBoth(restoring);
            return k.reply ? endQuestion(restoring, QStringLiteral("The reply to ann@x.com"), QStringLiteral("reply"))
                           : endQuestion(restoring, QStringLiteral("A mail written in the Message composer"),
                                         QStringLiteral("mail"));
        };
        menu->show();
        QPointer<composer_frm> c;
        if (k.composer) {
            c = k.single ? zoesComposer() : leadsComposer();
            ASSERT_TRUE(c) << k.what;
            ASSERT_TRUE(frameOf(c)) << k.what;
            if (k.minimised) {
                frameOf(c)->showMinimized();
                ASSERT_FALSE(c->isVisible()) << k.what; // what the minimised frame shows of it
            }
        }
        QPointer<intake::Showdetails> r;
        if (k.reply) {
            r = replyWindow(QStringLiteral("ann@x.com"));
            ASSERT_TRUE(r) << k.what;
            replyText(r)->moveCursor(QTextCursor::Start);
            QTest::keyClicks(replyText(r), QStringLiteral("Thanks, Ann."));
        }
        const QString composed = c ? c->body_t->toPlainText() + c->mail_t->text() + c->subject_t->text() : QString();
        const QString replied = r ? replyText(r)->toPlainText() : QString();
        int ends = restore.ends;

        for (const Way way : {Way::CloseBox, Way::Exit, Way::Restore}) {
            SCOPED_TRACE(std::string(k.what) + ", way " + std::to_string(int(way)) + ", No");
            prompts.clear();
            if (way == Way::Restore)
                prompts.answerPath(core::proposed_backup_file());
            prompts.answer(core::MsgAnswer::No);
            endBy(menu, restore, way);
            EXPECT_EQ(prompts.messages(), QStringList{question(way)}); // nothing asked after it
            ASSERT_FALSE(prompts.shown().empty());
            EXPECT_EQ(prompts.shown().back().buttons, core::MsgButtons::YesNoDefaultNo);
            EXPECT_EQ(restore.ends, ends);
            EXPECT_TRUE(menu->isVisible());
            if (k.composer) {
                ASSERT_TRUE(c);
                EXPECT_EQ(c->body_t->toPlainText() + c->mail_t->text() + c->subject_t->text(), composed);
                ASSERT_TRUE(frameOf(c));
                EXPECT_EQ(frameOf(c)->isMinimized(), k.minimised);
                EXPECT_EQ(c->isVisible(), !k.minimised);
            }
            if (k.reply) {
                ASSERT_TRUE(r);
                EXPECT_TRUE(r->isVisible());
                EXPECT_EQ(replyText(r)->toPlainText(), replied);
            }
        }
        for (const Way way : {Way::Restore, Way::CloseBox, Way::Exit}) {
            SCOPED_TRACE(std::string(k.what) + ", way " + std::to_string(int(way)) + ", Yes");
            menu->show();
            prompts.clear();
            if (way == Way::Restore)
                prompts.answerPath(core::proposed_backup_file());
            prompts.answer(core::MsgAnswer::Yes);
            prompts.answer(core::MsgAnswer::No); // no backup; or restore nothing after all
            endBy(menu, restore, way);
            ASSERT_EQ(prompts.messages().size(), 2);
            EXPECT_EQ(prompts.messages()[0], question(way));
            EXPECT_TRUE(prompts.messages()[1].startsWith(way == Way::Restore
                                                             ? QStringLiteral("Are you sure to restore this database?")
                                                             : QStringLiteral("Would you like to backup your data?")))
                << prompts.messages()[1].toStdString();
            if (way != Way::Restore)
                ++ends;
            EXPECT_EQ(restore.ends, ends);
        }
        if (c)
            core::Screens::unload(c->objectName());
        if (r)
            r->close();
        settle();
    }
}

// A reply typed in a Direct Reply window whose frame the user minimised outlives Reply on another
// mail, and Reply on the mail of another reply window: the window stays minimised with its
// text, the close box, File > Exit and Restore from Backup name it, No keeps it, and Reply on
// its own mail brings it back as it was.
TEST_F(SeamsTest, AReplyInAMinimisedWindowOutlivesReplyOnAnotherMailAndIsNamedAtTheEnd)
{
    RestoreMenu restore;
    restore.backUp();
    QPointer<core::menuFrm> menu = restore.window();
    ASSERT_TRUE(menu);
    struct Case {
        const char *what;
        bool toTheOther; // Reply on the mail of a reply window already open
    };
    for (const Case &k :
         {Case{"Reply on another mail", false}, Case{"Reply on the mail of another reply window", true}}) {
        SCOPED_TRACE(k.what);
        menu->show();
        QPointer<intake::Showdetails> other;
        if (k.toTheOther)
            other = replyWindow(QStringLiteral("bob@x.com"));
        QPointer<intake::Showdetails> written = replyWindow(QStringLiteral("ann@x.com"));
        ASSERT_TRUE(written);
        ASSERT_NE(written, other);
        replyText(written)->moveCursor(QTextCursor::Start);
        QTest::keyClicks(replyText(written), QStringLiteral("Thanks, Ann."));
        const QString typed = replyText(written)->toPlainText();
        ASSERT_TRUE(frameOf(written));
        frameOf(written)->showMinimized();
        ASSERT_FALSE(written->isVisible()); // what the minimised frame shows of it

        QPointer<intake::Showdetails> next = replyWindow(QStringLiteral("bob@x.com"));
        settle();
        ASSERT_TRUE(next);
        if (k.toTheOther) {
            EXPECT_EQ(next, other);
        }
        ASSERT_TRUE(written) << "the minimised reply was deleted";
        ASSERT_NE(next, written);
        ASSERT_TRUE(frameOf(written));
        EXPECT_TRUE(frameOf(written)->isMinimized());
        EXPECT_EQ(replyText(written)->toPlainText(), typed);

        for (const Way way : {Way::CloseBox, Way::Exit, Way::Restore}) {
            SCOPED_TRACE("way " + std::to_string(int(way)));
            prompts.clear();
            if (way == Way::Restore)
                prompts.answerPath(core::proposed_backup_file());
            prompts.answer(core::MsgAnswer::No);
            endBy(menu, restore, way);
            EXPECT_EQ(prompts.messages(),
                      QStringList{endQuestion(way == Way::Restore, QStringLiteral("The reply to ann@x.com"),
                                              QStringLiteral("reply"))});
            EXPECT_EQ(restore.ends, 0);
            EXPECT_TRUE(menu->isVisible());
            ASSERT_TRUE(written);
            EXPECT_EQ(replyText(written)->toPlainText(), typed);
        }

        // Reply on Ann's mail brings her window back out of its minimised frame, as it was.
        EXPECT_EQ(replyWindow(QStringLiteral("ann@x.com")), written);
        settle();
        ASSERT_TRUE(written);
        EXPECT_TRUE(written->isVisible());
        ASSERT_TRUE(frameOf(written));
        EXPECT_FALSE(frameOf(written)->isMinimized());
        EXPECT_EQ(replyText(written)->toPlainText(), typed);
        ASSERT_TRUE(next);
        for (QWidget *w : {static_cast<QWidget *>(written), static_cast<QWidget *>(next)})
            w->close();
        settle();
        EXPECT_TRUE(written.isNull());
        EXPECT_TRUE(next.isNull());
    }
}

// The user sends a reply and, while the server says nothing to its DATA, ends the program by the
// close box or File > Exit: the reply is named and No keeps it on its way; Yes goes on to the
// end's own question. Once the server answers the reply goes, once, is logged and its window
// closes; once the server has gone instead, the window stays with the reply, which the end names.
TEST_F(SeamsTest, AReplyOnItsWayIsNamedByTheEndAndNoLetsItGo)
{
    RestoreMenu restore;
    QPointer<core::menuFrm> menu = restore.window();
    ASSERT_TRUE(menu);
    const QString question = endQuestion(false, QStringLiteral("The reply to ann@x.com"), QStringLiteral("reply"));
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the server answers" : "the server goes");
        QTemporaryDir holds;
        ASSERT_TRUE(holds.isValid());
        const QString answer = holds.filePath(QStringLiteral("answer"));
        auto peer = std::make_unique<SmtpPeer>();
        ASSERT_TRUE(peer->start(
            {}, {}, {}, {QStringLiteral("--hold-until"), answer, QStringLiteral("--hold-at"), QStringLiteral("data")}));
        useSmtpPeer(*peer);
        sql(QStringLiteral("DELETE FROM sentitems_tbl"));
        menu->show();
        const int ends = restore.ends;
        QPointer<intake::Showdetails> r = replyWindow(QStringLiteral("ann@x.com"));
        ASSERT_TRUE(r);
        replyText(r)->moveCursor(QTextCursor::Start);
        QTest::keyClicks(replyText(r), QStringLiteral("Thanks, Ann."));
        const QString text = replyText(r)->toPlainText();
        auto *send = r->findChild<QPushButton *>(QStringLiteral("send_b"));
        r->findChild<QComboBox *>(QStringLiteral("send_c"))->setCurrentIndex(1);
        send->click();
        ASSERT_EQ(peer->holds(1), QStringList{QStringLiteral("data")});

        for (const Way way : {Way::CloseBox, Way::Exit}) {
            SCOPED_TRACE(way == Way::CloseBox ? "the close box" : "File > Exit");
            prompts.clear();
            prompts.answer(core::MsgAnswer::No);
            endBy(menu, restore, way);
            EXPECT_EQ(prompts.messages(), QStringList{question});
            ASSERT_FALSE(prompts.shown().empty());
            EXPECT_EQ(prompts.shown().back().buttons, core::MsgButtons::YesNoDefaultNo);
            EXPECT_EQ(restore.ends, ends);
            EXPECT_TRUE(menu->isVisible());
            ASSERT_TRUE(r);
            EXPECT_EQ(replyText(r)->toPlainText(), text);
        }
        prompts.clear();
        prompts.answer(core::MsgAnswer::Yes);
        prompts.answer(core::MsgAnswer::No); // no backup
        endBy(menu, restore, Way::CloseBox);
        ASSERT_EQ(prompts.messages().size(), 2) << prompts.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(prompts.messages()[0], question);
        EXPECT_EQ(prompts.messages()[1], QStringLiteral("Would you like to backup your data?"));
        EXPECT_EQ(restore.ends, ends + 1);

        // The end above is only recorded here: the reply is still on its way.
        prompts.clear();
        menu->show();
        if (!answers) {
            peer.reset();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !r || send->isEnabled(); }, 60000))
                << "the reply did not end within 60 s";
            ASSERT_TRUE(r);
            EXPECT_EQ(prompts.messages().size(), 2) << prompts.messages().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(replyText(r)->toPlainText(), text);
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 0);
            prompts.clear();
            prompts.answer(core::MsgAnswer::No);
            endBy(menu, restore, Way::CloseBox);
            EXPECT_EQ(prompts.messages(), QStringList{question});
            EXPECT_EQ(restore.ends, ends + 1);
            ASSERT_TRUE(r);
            r->close();
            settle();
            continue;
        }
        QFile go(answer);
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return r.isNull(); }, 60000)) << "the reply did not end within 60 s";
        const QList<ReceivedMail> got = peer->received(1);
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got.at(0).rcptTo, QStringList{QStringLiteral("ann@x.com")});
        EXPECT_TRUE(got.at(0).data.contains("Subject: Re: Offer\r\n"));
        EXPECT_TRUE(got.at(0).data.contains("\r\n\r\nThanks, Ann.\r\n")) << got.at(0).data.toStdString();
        EXPECT_EQ(peer->received(2, 1000).size(), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 1);
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();

        // Taken by the server, it is nothing to lose: the close box asks only its own question.
        prompts.answer(core::MsgAnswer::No); // no backup
        endBy(menu, restore, Way::CloseBox);
        EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Would you like to backup your data?")});
    }
}

// A composer with nothing written in it (a list mailing's plain text or its HTML with only the
// first line's place, a single mail's), and a reply window as it opened, hold nothing to lose:
// the close box asks only its own question, and the next run's OK takes the composer's place
// without one. Once the HTML holds text, it is asked about.
TEST_F(SeamsTest, NothingWrittenIsNothingToAskAbout)
{
    RestoreMenu restore;
    QPointer<core::menuFrm> menu = restore.window();
    ASSERT_TRUE(menu);
    addShops();
    struct Case {
        const char *what;
        bool single;
        bool html;
        bool reply;
        QString quoted = QStringLiteral("Hello"); // the mail a reply window answers
    };
    for (const Case &k :
         {Case{"a list mailing's composer", false, false, false},
          Case{"a list mailing's composer in HTML", false, true, false},
          Case{"a single mail's composer", true, false, false}, Case{"a reply window as it opened", false, false, true},
          Case{"a reply window quoting a no-break space", false, false, true, QStringLiteral("Price\u00a0list")},
          Case{"a reply window quoting a lone CR", false, false, true, QStringLiteral("Line one\rLine two")},
          Case{"a reply window quoting a line separator", false, false, true, QStringLiteral("one\u2028two")},
          Case{"a reply window quoting a paragraph separator", false, false, true, QStringLiteral("one\u2029two")}}) {
        SCOPED_TRACE(k.what);
        menu->show();
        QPointer<composer_frm> c;
        QPointer<intake::Showdetails> r;
        if (k.reply) {
            r = replyWindow(QStringLiteral("ann@x.com"), k.quoted);
            ASSERT_TRUE(r);
        } else {
            recipients::FilterMails *f = openGenerator();
            if (k.single)
                f->singlemail_ch->click();
            c = generatorOk(f);
            ASSERT_TRUE(c);
            if (k.html)
                chooseHtml(c);
        }
        const int ends = restore.ends;
        prompts.clear();
        prompts.answer(core::MsgAnswer::No); // no backup
        QCloseEvent close;
        QCoreApplication::sendEvent(menu->windowHandle(), &close);
        settle();
        EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Would you like to backup your data?")});
        EXPECT_EQ(restore.ends, ends + 1);
        if (r) {
            r->close();
            settle();
            continue;
        }

        menu->show();
        QPointer<recipients::FilterMails> f = openGenerator(QStringLiteral("Shops"));
        prompts.clear();
        QPointer<composer_frm> next = generatorOk(f);
        ASSERT_TRUE(next);
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
        EXPECT_TRUE(c.isNull());
        if (!k.html) {
            core::Screens::unload(next->objectName());
            settle();
            continue;
        }
        chooseHtml(next);
        loadBody(next, QStringLiteral("<p>Mail for the Shops.</p>"));
        prompts.clear();
        prompts.answer(core::MsgAnswer::No);
        QCloseEvent again;
        QCoreApplication::sendEvent(menu->windowHandle(), &again);
        settle();
        EXPECT_EQ(prompts.messages(), QStringList{endQuestion(false,
                                                              QStringLiteral("A mail written in the Message "
                                                                             "composer"),
                                                              QStringLiteral("mail"))});
        EXPECT_EQ(restore.ends, ends + 1);
        core::Screens::unload(next->objectName());
        settle();
    }
}

// The next run's OK while the composer of the run before holds its mail in a minimised frame:
// it is named and asked about as a shown one is. No keeps it, text and frame as they were, and
// the run before the current one; Yes lets it go and the new run gets a composer of its own.
TEST_F(SeamsTest, TheNextRunsOkAsksAboutAComposerWhoseFrameIsMinimised)
{
    RestoreMenu restore;
    QPointer<core::menuFrm> menu = restore.window();
    ASSERT_TRUE(menu);
    menu->show();
    addShops();
    for (const Holder holder : {Holder::ListComposer, Holder::SingleComposer}) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(holderName(holder)) + (yes ? ", Yes" : ", No"));
            QPointer<composer_frm> c = holder == Holder::SingleComposer ? zoesComposer() : leadsComposer();
            ASSERT_TRUE(c);
            ASSERT_TRUE(frameOf(c));
            frameOf(c)->showMinimized();
            const QString body = c->body_t->toPlainText();
            const int run = recipients::current_mailing().begun;

            QPointer<recipients::FilterMails> f = openGenerator(QStringLiteral("Shops"));
            prompts.clear();
            prompts.answer(yes ? core::MsgAnswer::Yes : core::MsgAnswer::No);
            QTest::mouseClick(f->Command1, Qt::LeftButton);
            settle();
            EXPECT_EQ(prompts.messages(), QStringList{replaceQuestion(holder)});
            ASSERT_FALSE(prompts.shown().empty());
            EXPECT_EQ(prompts.shown().back().buttons, core::MsgButtons::YesNoDefaultNo);
            if (!yes) {
                ASSERT_TRUE(c);
                EXPECT_EQ(c->body_t->toPlainText(), body);
                ASSERT_TRUE(frameOf(c));
                EXPECT_TRUE(frameOf(c)->isMinimized());
                EXPECT_EQ(recipients::current_mailing().begun, run);
                ASSERT_TRUE(f);
                EXPECT_TRUE(f->isVisible());
                core::Screens::unload(QStringLiteral("FilterMails"));
                core::Screens::unload(c->objectName());
                settle();
                continue;
            }
            EXPECT_TRUE(c.isNull());
            EXPECT_EQ(recipients::current_mailing().begun, run + 1);
            auto *next = form<composer_frm>(QStringLiteral("composer_frm"));
            ASSERT_NE(next, nullptr);
            EXPECT_TRUE(next->body_t->toPlainText().isEmpty());
            core::Screens::unload(next->objectName());
            settle();
        }
    }
}
} // namespace

namespace {

// Run by ctest on Xvfb with openbox (tests/support/under_window_manager.sh): the program's main
// window with its generator over it, the OK clicked and keys typed as the window system gives them.
class UnderWindowManagerWizard : public SeamsTest {
protected:
    void SetUp() override
    {
        SeamsTest::SetUp();
        core::register_screens();
        m_main = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
        ASSERT_TRUE(m_main);
        m_main->Timer1->stop(); // no fetch meanwhile
        core::Screens::show(QStringLiteral("menuFrm"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main));
        ASSERT_TRUE(windowsystem::managed(m_main));
    }
    static QStringList letters(const QString &text)
    {
        QStringList keys;
        for (const QChar ch : text)
            keys << (ch == QLatin1Char(' ') ? QStringLiteral("space") : QString(ch));
        return keys;
    }
    static std::string whereTheKeysGo()
    {
        const QWidget *focus = QApplication::focusWidget();
        const QWidget *active = QApplication::activeWindow();
        return std::string("focus: ") + (focus ? focus->objectName().toStdString() : "none") +
               ", active window: " + (active ? active->objectName().toStdString() : "none");
    }
    void TearDown() override
    {
        core::set_program_end_handler(nullptr);
        SeamsTest::TearDown();
    }
    void closeBoxAsksBeforeAWrittenMailIsLost(bool minimised);
    QPointer<core::menuFrm> m_main;
};

// The main window's close box, as the window manager delivers it, while a list mailing's
// composer holds its text: the question comes first; No keeps the program and the text, Yes
// goes on to the backup question and the program's end. With the composer's frame minimised in
// the main window it is named all the same, and No leaves it minimised with its text.
void UnderWindowManagerWizard::closeBoxAsksBeforeAWrittenMailIsLost(bool minimised)
{
    int ends = 0;
    core::set_program_end_handler([&ends](int) { ++ends; });
    QPointer<composer_frm> c = leadsComposer();
    ASSERT_TRUE(c);
    auto *frame = qobject_cast<QMdiSubWindow *>(c->parentWidget());
    ASSERT_TRUE(frame);
    if (minimised) {
        frame->showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c->isVisible(); }, 30000));
    }
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_main));
    const QString question = QStringLiteral("A mail written in the Message composer has not been sent. Ending the "
                                            "program throws it away. Go on?\n\n(No leaves that mail as it is, and "
                                            "the program open.)");
    prompts.clear();
    prompts.answer(core::MsgAnswer::No);
    windowsystem::delete_window_request(m_main);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.messages().isEmpty(); }, 30000));
    EXPECT_EQ(prompts.messages(), QStringList{question});
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(m_main->isVisible());
    ASSERT_TRUE(c);
    EXPECT_EQ(frame->isMinimized(), minimised);
    EXPECT_EQ(c->isVisible(), !minimised);
    EXPECT_EQ(c->body_t->toPlainText(), QStringLiteral("Mail for the Leads."));

    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    prompts.answer(core::MsgAnswer::No); // no backup
    windowsystem::delete_window_request(m_main);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, 30000));
    EXPECT_EQ(prompts.messages(), (QStringList{question, QStringLiteral("Would you like to backup your data?")}));
}

TEST_F(UnderWindowManagerWizard, TheCloseBoxAsksBeforeAWrittenMailIsLost)
{
    closeBoxAsksBeforeAWrittenMailIsLost(false);
}

TEST_F(UnderWindowManagerWizard, TheCloseBoxAsksAboutAComposerWhoseFrameIsMinimised)
{
    closeBoxAsksBeforeAWrittenMailIsLost(true);
}

// A list mailing's composer takes the keys in its text, a single mail's in its To box; also
// where another window of the program had the keyboard before the generator.
TEST_F(UnderWindowManagerWizard, TheComposerTheGeneratorsOkOpensTakesTheKeys)
{
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.setObjectName(QStringLiteral("other"));
    other.setGeometry(600, 200, 300, 200);
    for (const bool single : {false, true}) {
        for (const bool otherBefore : {false, true}) {
            SCOPED_TRACE(std::string(single ? "a single mail" : "a list mailing") +
                         (otherBefore ? ", another window active before" : ""));
            if (otherBefore) {
                other.show();
                other.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            }
            QPointer<recipients::FilterMails> f = openGenerator();
            if (single)
                f->singlemail_ch->click();
            f->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(f)) << "the generator did not become the active window within 5 s";
            windowsystem::click(f->Command1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.isNull() && composerAsked(); }, 30000))
                << prompts.messages().join(QStringLiteral(" | ")).toStdString();
            auto *c = form<composer_frm>(QStringLiteral("composer_frm"));
            ASSERT_TRUE(c);
            ASSERT_TRUE(c->DHTMLEdit1->waitUntilLoaded());
            windowsystem::window_manager_settled();
            windowsystem::keys(letters(QStringLiteral("hello")));
            const auto typed = [&] { return single ? c->mail_t->text() : c->body_t->toPlainText(); };
            EXPECT_TRUE(QTest::qWaitFor([&] { return typed() == QStringLiteral("hello"); }, 30000))
                << "typed: \"" << typed().toStdString() << "\"; " << whereTheKeysGo();
            if (!single && !qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR")) {
                EXPECT_TRUE(c->screen()->grabWindow(0).save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") +
                                                            QStringLiteral("/composer_after_ok.png")));
            }
            core::Screens::unload(QStringLiteral("composer_frm"));
            settle();
        }
    }
}

} // namespace
