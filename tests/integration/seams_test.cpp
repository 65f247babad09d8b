#include "screenfixture.h"
#include "support/mimeparts.h"
#include "support/peers.h"

#include "composer/composedbody.h"
#include "composer/composervalues.h"
#include "composer/templates.h"
#include "composer/ui/composer_frm.h"
#include "composer/ui/register.h"
#include "core/appflags.h"
#include "core/ui/modal.h"
#include "core/ui/screens.h"
#include "core/unsubsettings.h"
#include "platform/mailsender.h"
#include "platform/textfile.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"
#include "recipients/ui/filtermails.h"
#include "recipients/ui/register.h"
#include "recipients/ui/selmailids_frm.h"
#include "sending/merge.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "templates/templatefile.h"
#include "templates/ui/demoform.h"
#include "templates/ui/inserttabledlg.h"
#include "templates/ui/preview_w.h"
#include "templates/ui/register.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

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
    void useSmtpPeer(const SmtpPeer &peer)
    {
        const QString maildir = QDir(home()).filePath(QStringLiteral("Maildir"));
        QDir().mkpath(maildir);
        smtpConfig(peer.port(), QStringLiteral("office@lumen.example"), maildir).save();
        platform::setDefaultSender(nullptr);
    }
    // Mail > Mail Wizard on the Leads of 3/1/2024 to 3/5/2024, subject "Offer" + Product.
    recipients::FilterMails *openGenerator()
    {
        core::set_list_open_mode(false);
        core::set_saved_list_name({});
        core::set_saved_list_id({});
        core::Screens::show(QStringLiteral("FilterMails"));
        auto *f = form<recipients::FilterMails>(QStringLiteral("FilterMails"));
        choose(f->Tablelist_c, QStringLiteral("Leads"));
        f->DTP1->setDate(QDate(2024, 3, 1));
        f->DTP3->setDate(QDate(2024, 3, 5));
        f->sub_pre_t->setText(QStringLiteral("Offer"));
        choose(f->sub_field_c, QStringLiteral("Product"));
        return f;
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
