/*
 * Drives the composer window through its real controls to check templates, colours, unsubscribe
 * and signature insertion, recipient checks, and the hand-over on OK or Cancel. Before each test
 * the fixture resets the screen registry, the shared composer values and the current mailing, so
 * no state carries over. A plain widget named NewMail is registered, and whether it is loaded or
 * visible shows whether the composer handed over. Questions, file paths, colours and input boxes
 * are answered through the fixture's prompts queue, so each answer must be queued before the click
 * that asks. Editor changes arrive asynchronously, which is why helpers spy on documentComplete
 * before clicking and then wait.
 */
#include "support/httprecorder.h"
#include "support/testhome.h"

#include "composer/composedbody.h"
#include "composer/composervalues.h"
#include "composer/templates.h"
#include "composer/ui/composer_frm.h"
#include "composer/ui/register.h"
#include "core/settings.h"
#include "core/ui/screens.h"
#include "core/unsubsettings.h"
#include "platform/textfile.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace composer;
using platform::HtmlEditor;

namespace {

// Templates, colours, insertions and OK, through the composer's controls.
class ComposerBodyTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        // Resetting before registering keeps forms registered by an earlier test out of reach.
        // NewMail is a plain named widget whose load and visibility state the tests inspect.
        core::Screens::reset();
        composer::register_screens();
        core::Screens::registerForm(QStringLiteral("NewMail"), [] {
            auto *w = new QWidget;
            w->setObjectName(QStringLiteral("NewMail"));
            return w;
        });
        // Fresh composer values and a newly begun mailing keep one test's body, mode and
        // recipients from leaking into the next.
        composer_values() = ComposerValues{};
        recipients::current_mailing().begin();
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        // Three rounds of delivering deferred deletes and other events give deletions posted
        // during an earlier round their turn before the registry is reset.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        core::Screens::reset();
        TestHome::TearDown();
    }
    // The unsubscribe paragraph, with requests honoured since 2024.
    void honouredUnsubText(const QString &text)
    {
        // Clearing first leaves this as the only row. Together with the filled-in date setting, it
        // lets the tests that call this helper get the paragraph after the single "Add unsubscribe
        // text?" question.
        sql(QStringLiteral("DELETE FROM unsub_detail"));
        sql(QStringLiteral("INSERT INTO unsub_detail (unsub_text, unsub_keyword, enable_unsub) VALUES (?, "
                           "'UNSUBSCRIBE', -1)"),
            {text});
        core::save_setting(QStringLiteral("enabledUnsubDate"), QStringLiteral("3/1/2024"));
    }
    composer_frm *open(bool single)
    {
        recipients::CurrentMailing &m = recipients::current_mailing();
        // A list mailing is given one recipient row. A single mail leaves the rows empty and takes
        // its recipients from mail_t.
        m.mail_list_mode = single ? QStringLiteral("SINGLE") : QStringLiteral("FILTEROROPEN");
        m.single_mail = single;
        if (!single) {
            recipients::RecipientRow row;
            row.mail = QStringLiteral("a@x.com");
            m.rows.append(row);
        }
        core::Screens::show(QStringLiteral("composer_frm"));
        auto *c = core::Screens::find<composer_frm>(QStringLiteral("composer_frm"));
        c->resize(900, 700);
        // Waiting for the editor to load keeps later DOM calls from running against an empty page.
        EXPECT_TRUE(c->DHTMLEdit1->waitUntilLoaded());
        return c;
    }
    static void html(composer_frm *c)
    {
        // The spy is created before the click so a documentComplete emitted during the click is
        // not missed. isEmpty covers that case and wait covers a later signal.
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        QTest::mouseClick(c->html_o, Qt::LeftButton);
        ASSERT_TRUE(!complete.isEmpty() || complete.wait(60000));
    }
    // Ticks "Use Template" and browses for path, answering the question.
    void browse(composer_frm *c, const QString &path, core::MsgAnswer ours = core::MsgAnswer::Yes)
    {
        // A click toggles the box, so it is clicked only while unticked.
        if (!c->use_ch->isChecked())
            QTest::mouseClick(c->use_ch, Qt::LeftButton);
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        // The path answers the file dialog and ours answers the question that follows about the
        // chosen file. Both must be queued before Browse is clicked.
        prompts.answerPath(path);
        prompts.answer(ours);
        QTest::mouseClick(c->Browse_b, Qt::LeftButton);
        // A cancelled or refused choice starts no load and so emits no documentComplete. Waiting
        // only while templateLoading() is true avoids running into the full timeout.
        if (c->templateLoading()) {
            ASSERT_TRUE(!complete.isEmpty() || complete.wait(60000));
        }
    }
    QString writeFile(const QString &name, const QString &text) const
    {
        const QString path = homeFile(name);
        // Parent folders are made first, because names such as html_mail/news.htm point below the
        // test home.
        QDir().mkpath(QFileInfo(path).absolutePath());
        platform::writeTextFile(path, text);
        return path;
    }
    static QString document(composer_frm *c) { return c->DHTMLEdit1->documentHtml(); }
    static QString attr(composer_frm *c, const char *selector, const char *name)
    {
        // Both arguments go unescaped into single-quoted JavaScript strings, which is why the
        // selectors used here quote with double quotes.
        return c->DHTMLEdit1
            ->evaluate(QStringLiteral("document.querySelector('%1').getAttribute('%2')")
                           .arg(QString::fromUtf8(selector), QString::fromUtf8(name)))
            .toString();
    }
    static QString readBody()
    {
        QFile f(composed_body_path());
        // A file that is missing or unreadable yields a marker text, so a failed comparison shows
        // it plainly instead of an empty string.
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }
    void writeScreenshot(QWidget *w, const QString &name) const
    {
        const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
        // Screenshots are taken only when LQ_SCREENSHOT_DIR is set; otherwise nothing waits and
        // nothing is written.
        if (!dir.isEmpty()) {
            QTest::qWait(800); // the web view paints its new document a little later
            EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name)));
        }
    }
};

TEST_F(ComposerBodyTest, PicturesByWebAddressShowAndNothingElseIsFetched)
{
    // The recorder logs every path requested. This lets the test show that the picture is fetched
    // while the stylesheet and script linked from the document are not.
    HttpRecorder web;
    ASSERT_TRUE(web.listening());
    web.serve(QStringLiteral("/pic.png"), "image/png", png_picture(60, 40));
    web.serve(QStringLiteral("/s.css"), "text/css", "p { color: red; }");
    web.serve(QStringLiteral("/x.js"), "text/javascript", "document.title = 'ran';");
    composer_frm *c = open(false);
    html(c);
    {
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        // The page links a stylesheet and a script on the local server. If either were loaded, its
        // path would appear in requests(), and the script would set the title to "ran".
        c->DHTMLEdit1->setDocumentHtml(QStringLiteral("<html><head><link rel=stylesheet href=\"%1/s.css\">"
                                                      "<script src=\"%1/x.js\"></script></head>"
                                                      "<body><p>Our pens</p></body></html>")
                                           .arg(web.base()));
        ASSERT_TRUE(complete.wait(60000));
    }
    // Insert > Picture... with a web address.
    ASSERT_TRUE(c->DHTMLEdit1->placeCaretAfter(QStringLiteral("Our pens")));
    // The input-box answer is queued before the insert so the composer's prompt finds it. The
    // notice about universal paths is the only message expected.
    prompts.answerInput(web.base() + QStringLiteral("/pic.png"));
    c->composer_insert_picture();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please make sure to insert images with universal path")});
    // 60 is the width png_picture was asked for, so naturalWidth matches it only once the picture
    // has actually been decoded.
    EXPECT_TRUE(QTest::qWaitFor(
        [c] {
            return c->DHTMLEdit1
                       ->evaluate(QStringLiteral("document.images.length ? document.images[0].naturalWidth : 0"))
                       .toInt() == 60;
        },
        30000));
    // The short wait lets any late request for the stylesheet or script arrive before the list is
    // compared.
    QTest::qWait(300); // time for any other request to arrive
    EXPECT_EQ(web.requests(), QStringList{QStringLiteral("/pic.png")});
    EXPECT_NE(c->DHTMLEdit1->evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
    writeScreenshot(c, QStringLiteral("composer_web_picture.png"));
    c->resize(1400, 1000);
    writeScreenshot(c, QStringLiteral("composer_web_picture_large.png"));
}

TEST_F(ComposerBodyTest, BuiltInTemplateIsRecolouredInPlace)
{
    composer_frm *c = open(false);
    html(c);
    browse(c, QDir(html_mail_dir()).filePath(QStringLiteral("classic/classic.htm")));
    // template_kind holds the template's folder with native separators, not the path of the .htm
    // file.
    EXPECT_EQ(composer_values().template_kind,
              QDir::toNativeSeparators(QDir(html_mail_dir()).filePath(QStringLiteral("classic"))));
    EXPECT_TRUE(c->color_f->isVisible());
    EXPECT_FALSE(c->Locate_b->isVisible());
    EXPECT_TRUE(document(c).contains(kFirstLineTag));
    // Loading a built-in template also leaves a template.htm in the mailhtml folder.
    EXPECT_TRUE(QFile::exists(QDir(mailhtml_dir()).filePath(QStringLiteral("template.htm"))));
    writeScreenshot(c, QStringLiteral("composer_builtin.png"));

    // A cancelled colour dialog changes nothing.
    const QString before = document(c);
    // An invalid QColor stands for a cancelled dialog, and the test checks that both the document
    // and the colour box stay as they were.
    prompts.answerColour(QColor());
    QTest::mouseClick(c->bgcolor_b, Qt::LeftButton);
    EXPECT_EQ(document(c), before);
    EXPECT_TRUE(c->bgcolor_t->text().isEmpty());

    prompts.answerColour(QColor(255, 0, 0));
    QTest::mouseClick(c->fgcolor_b, Qt::LeftButton);
    EXPECT_EQ(c->fgcolor_t->text(), QStringLiteral("#FF0000"));
    // Setting the text colour writes the body's text attribute; the margin attributes checked next
    // are expected alongside it.
    EXPECT_EQ(attr(c, "body", "text"), QStringLiteral("#FF0000"));
    EXPECT_EQ(attr(c, "body", "leftmargin"), QStringLiteral("0"));
    EXPECT_EQ(attr(c, "body", "topmargin"), QStringLiteral("10"));

    prompts.answerColour(QColor(200, 200, 100));
    QTest::mouseClick(c->bgcolor_b, Qt::LeftButton);
    // The background colour goes onto the table with id 123, not onto the body, and the text
    // colour set before it survives.
    EXPECT_EQ(attr(c, "table[id=\"123\"]", "bgcolor"), QStringLiteral("#C8C864"));
    EXPECT_EQ(attr(c, "table[id=\"123\"]", "border"), QStringLiteral("0"));
    EXPECT_EQ(attr(c, "body", "text"), QStringLiteral("#FF0000"));
}

TEST_F(ComposerBodyTest, WizardMadeTemplateGetsOneTagAndOneSignature)
{
    const QString path = writeFile(QStringLiteral("html_mail/news.htm"),
                                   QStringLiteral("<html><head><title>n</title></head><body><p>content<!--startbody-->"
                                                  "</p><p>more<!--startbody--></p></body></html>"));
    composer_frm *c = open(false);
    html(c);
    // The second round reloads the same file into an editor that already holds the prepared page.
    // It must still yield one first-line tag and one generator signature.
    for (int round = 0; round < 2; ++round) {
        browse(c, path);
        const QString doc = document(c);
        EXPECT_EQ(doc.count(kFirstLineTagMixed), 1) << doc.toStdString();
        EXPECT_EQ(doc.count(kGeneratorValue), 1);
        // The text in front of the first marker, "content" right after its <p>, is no longer in
        // the document.
        EXPECT_FALSE(doc.contains(QStringLiteral(">content")));
        EXPECT_EQ(c->template_source, QStringLiteral("wizard"));
        EXPECT_EQ(composer_values().template_kind, QStringLiteral("mytemplate"));
        EXPECT_FALSE(c->Locate_b->isVisible());
        EXPECT_FALSE(c->color_f->isVisible());
    }
}

TEST_F(ComposerBodyTest, RefusedAndCancelledTemplates)
{
    const QString own = writeFile(QStringLiteral("pages/own.htm"),
                                  QStringLiteral("<html><head></head><body><p>one two</p></body></html>"));
    composer_frm *c = open(false);
    html(c);
    QTest::mouseClick(c->use_ch, Qt::LeftButton);
    // A colour typed in before the cancelled browse must be cleared by it; the empty path answer
    // stands for Cancel in the file dialog.
    c->bgcolor_t->setText(QStringLiteral("#123456"));
    prompts.answerPath(QString());
    QTest::mouseClick(c->Browse_b, Qt::LeftButton);
    EXPECT_TRUE(c->bgcolor_t->text().isEmpty());

    // An earlier composed body is laid down so the next step can show that refusing the template
    // removes it.
    writeFile(QStringLiteral("mailhtml/temp002.htm"), QStringLiteral("old"));
    // Yes leads to the message that the file is not a wizard template and belongs in the html_mail
    // folder. The file still becomes template.htm with the same text.
    browse(c, own, core::MsgAnswer::Yes);
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("The template is not Lumenquill Wizard template.")));
    EXPECT_TRUE(prompts.lastMessage().endsWith(QStringLiteral("html_mail' folder")));
    EXPECT_FALSE(QFile::exists(composed_body_path()));
    EXPECT_EQ(platform::readTextFile(QDir(mailhtml_dir()).filePath(QStringLiteral("template.htm"))),
              platform::readTextFile(own));

    // The user's own page: Locate First Line puts the tag between its markers.
    browse(c, own, core::MsgAnswer::No);
    EXPECT_TRUE(c->Locate_b->isVisible());
    ASSERT_TRUE(c->DHTMLEdit1->placeCaretAfter(QStringLiteral("one")));
    // This Yes answers the question Locate asks before it puts the tag at the caret, which sits
    // after "one".
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(c->Locate_b, Qt::LeftButton);
    EXPECT_FALSE(c->Locate_b->isVisible());
    EXPECT_TRUE(document(c).contains(QStringLiteral("<p>one") + kLocatedFirstLine + QStringLiteral(" two</p>")))
        << document(c).toStdString();
}

TEST_F(ComposerBodyTest, CancelWritesNothing)
{
    writeFile(QStringLiteral("mailhtml/temp002.htm"), QStringLiteral("earlier"));
    // The file on disk and the stored plain body are both set beforehand, so any write made by
    // Cancel would show.
    composer_values().plain_body = QStringLiteral("earlier body");
    composer_frm *c = open(false);
    c->body_t->setPlainText(QStringLiteral("new"));
    QTest::mouseClick(c->cancel_b, Qt::LeftButton);
    // Deferred deletes are delivered so the isLoaded checks see the closed composer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(readBody(), QStringLiteral("earlier"));
    EXPECT_EQ(composer_values().plain_body, QStringLiteral("earlier body"));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("composer_frm")));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("NewMail")));
}

TEST_F(ComposerBodyTest, PlainListMailingHandsOverItsBody)
{
    honouredUnsubText(QStringLiteral("To leave, reply with Keyword Entry no:"));
    sql(QStringLiteral("INSERT INTO sign VALUES ('Work', 'Ann\r\nSales', 'No')"));
    composer_frm *c = open(false);
    QTest::keyClicks(c->body_t, QStringLiteral("Hello"));
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(c->unsub_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Add unsubscribe text?"));
    // This Yes answers "Add signature text?", which is asked once a signature is picked.
    prompts.answer(core::MsgAnswer::Yes);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // signal is emitted by hand to run the composer's handler.
    c->sign_c->setCurrentIndex(1);
    Q_EMIT c->sign_c->activated(1);
    // The editor shows the raw removal-key placeholder and turns the signature's CRLF into plain
    // newlines. On OK, plain_body gets the keyword phrase back in place of the placeholder.
    EXPECT_EQ(c->body_t->toPlainText(),
              QStringLiteral("Hello\nTo leave, reply with <REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS>\nAnn\nSales"));
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    EXPECT_EQ(composer_values().plain_body,
              QStringLiteral("Hello\nTo leave, reply with Keyword Entry no:\nAnn\nSales"));
    EXPECT_FALSE(composer_values().html_mode);
    EXPECT_TRUE(QFile::exists(composed_body_path()));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("NewMail")));
}

// A mail may promise only what the program does. While requests are off (a new
// installation, or settings saved with the box cleared) the paragraph is added only
// once the user switched them on.
TEST_F(ComposerBodyTest, TheUnsubscribeTextIsAddedOnlyWhileRequestsAreHonoured)
{
    const QString off = QStringLiteral("Unsubscribe requests are switched off: a reply asking to be taken off the list "
                                       "would be kept as an ordinary mail. Switch them on and add the unsubscribe "
                                       "text? (No adds nothing.)");
    // storedRow chooses between an unsub_detail row saved with requests off and no row at all.
    // answer is the reply to the second question, the one about switching requests on.
    struct Case {
        const char *label;
        bool storedRow; // settings saved with requests off; else none yet (a new installation)
        core::MsgAnswer answer;
    };
    const Case cases[] = {
        {"new installation, switched on", false, core::MsgAnswer::Yes},
        {"new installation, left off", false, core::MsgAnswer::No},
        {"saved with requests off, switched on", true, core::MsgAnswer::Yes},
        {"saved with requests off, left off", true, core::MsgAnswer::No},
    };
    for (const Case &k : cases) {
        // The table and the date setting are both cleared each round, so requests start off
        // whatever the previous case did.
        sql(QStringLiteral("DELETE FROM unsub_detail"));
        core::save_setting(QStringLiteral("enabledUnsubDate"), QString());
        if (k.storedRow)
            sql(QStringLiteral("INSERT INTO unsub_detail VALUES ('Reply with Keyword Entry no: to leave.', 'STOP', "
                               "'Arial', '2', 0, 1, 'Own', 420)"));
        composer_frm *c = open(false);
        c->body_t->setPlainText(QStringLiteral("Hello"));
        prompts.clear();
        // Two answers are queued: Yes to adding the text, then the case's answer to switching
        // requests on.
        prompts.answer(core::MsgAnswer::Yes);
        prompts.answer(k.answer);
        QTest::mouseClick(c->unsub_b, Qt::LeftButton);
        EXPECT_EQ(prompts.messages(), (QStringList{QStringLiteral("Add unsubscribe text?"), off})) << k.label;
        const bool on = k.answer == core::MsgAnswer::Yes;
        // With a stored row, its own text is used; without one, the composer supplies its own
        // paragraph. In both cases the keyword phrase appears as the placeholder.
        const QString paragraph = k.storedRow ? QStringLiteral("Reply with <REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS> to "
                                                               "leave.")
                                              : QStringLiteral("You are receiving this mail because you contacted "
                                                               "us through our web site. If you would rather not "
                                                               "hear from us again, reply to this mail with the "
                                                               "subject <REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS> and we "
                                                               "will take your address off our list.");
        // It starts a line of its own, not glued to what the user wrote.
        EXPECT_EQ(c->body_t->toPlainText(), on ? QStringLiteral("Hello\n") + paragraph : QStringLiteral("Hello"))
            << k.label;
        // Switching on must both make requests honoured and fill in the date; leaving them off
        // must leave the date empty.
        EXPECT_EQ(core::unsubscribe_requests_honoured(db()), on) << k.label;
        EXPECT_EQ(core::setting(QStringLiteral("enabledUnsubDate")).isEmpty(), !on) << k.label;
        if (on) {
            // Switched on as the Subscription Manager would: the stored choices kept.
            const std::optional<core::UnsubDetail> d = core::read_unsub_detail(db());
            ASSERT_TRUE(d) << k.label;
            // When a row already existed, its keyword and its last value survive the switch: STOP
            // and 420. A new installation gets UNSUBSCRIBE and 300.
            EXPECT_EQ(d->unsub_keyword, k.storedRow ? QStringLiteral("STOP") : QStringLiteral("UNSUBSCRIBE"));
            EXPECT_EQ(d->lasttoken, k.storedRow ? 420 : 300) << k.label;
            // Now honoured: the next one is added without the question.
            prompts.clear();
            prompts.answer(core::MsgAnswer::Yes);
            QTest::mouseClick(c->unsub_b, Qt::LeftButton);
            EXPECT_EQ(prompts.messages(),
                      QStringList{QStringLiteral("You have already added unsubscribe text. Add again?")})
                << k.label;
            EXPECT_EQ(c->body_t->toPlainText(), QStringLiteral("Hello\n") + paragraph + QLatin1Char('\n') + paragraph)
                << k.label;
        } else {
            // Answering No writes nothing: a new installation still has no row, and a saved one
            // remains the only row.
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsub_detail")).toInt(), k.storedRow ? 1 : 0)
                << k.label;
        }
        // Each case unloads the composer and delivers deferred deletes, so the next open() builds
        // a new window.
        core::Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ComposerBodyTest, SingleMailToBoxIsChecked)
{
    composer_frm *c = open(true);
    struct Case {
        QString to, message;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Please enter email id.")},
        {QStringLiteral("a@x.com; b@y.com"), QStringLiteral("The email id  B@Y.COM is not in a valid format.")},
        {QStringLiteral(";a@x.com"), QStringLiteral("Please enter valid email id.")},
    };
    // Each rejected entry leaves the composer open with the matching message.
    for (const Case &k : cases) {
        c->mail_t->setText(k.to);
        QTest::mouseClick(c->ok_b, Qt::LeftButton);
        EXPECT_EQ(prompts.lastMessage(), k.message);
        EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("composer_frm")));
    }
    // Addresses separated by semicolons without spaces pass, and they are stored as typed together
    // with the subject.
    c->mail_t->setText(QStringLiteral("a@x.com;b@y.com"));
    QTest::keyClicks(c->subject_t, QStringLiteral("News"));
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    EXPECT_EQ(composer_values().single_recipients, QStringLiteral("a@x.com;b@y.com"));
    EXPECT_EQ(composer_values().single_subject, QStringLiteral("News"));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("NewMail")));
}

TEST_F(ComposerBodyTest, ListHtmlChecksTheFirstLineTag)
{
    composer_frm *c = open(false);
    html(c);
    // Overwriting the body text removes the first-line tag. No to the warning keeps the composer
    // open and writes no body file.
    c->DHTMLEdit1->evaluate(QStringLiteral("document.body.textContent = 'tag removed'"));
    prompts.answer(core::MsgAnswer::No);
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("You have edited <FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS> tag. So "
                                                    "dynamic first line may not appear properly. Continue?"));
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("composer_frm")));
    EXPECT_FALSE(QFile::exists(composed_body_path()));
}

TEST_F(ComposerBodyTest, UnwritableBodyFileKeepsTheComposerOpen)
{
    composer_frm *c = open(true);
    c->mail_t->setText(QStringLiteral("a@x.com"));
    // A plain file takes the folder's place, so writing the composed body fails. The composer
    // stays open, NewMail is not loaded, and at least one message is shown.
    QDir(mailhtml_dir()).removeRecursively();
    QFile blocker(mailhtml_dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("composer_frm")));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("NewMail")));
    ASSERT_GE(prompts.messages().size(), 1);
}

TEST_F(ComposerBodyTest, SingleHtmlMailOnAWizardTemplateEndToEnd)
{
    honouredUnsubText(QStringLiteral("Unsubscribe: Keyword Entry no:"));
    // The signature's &, < and > and its CRLF exercise escaping in the HTML body and their return
    // in the plain alternative.
    sql(QStringLiteral("INSERT INTO sign VALUES (?, ?, 'No')"),
        {QStringLiteral("Ann"), QStringLiteral("Ann & Co <ann@x.com>\r\nSales")});
    // The template carries a leading comment and a values comment that the body file must keep. It
    // also declares windows-1252, which the written file must replace with utf-8.
    const QString path = writeFile(
        QStringLiteral("html_mail/logo.htm"),
        QStringLiteral("<!-- made by the template wizard -->\n<html><head><!--values ;;http://www.example.com/pics/;"
                       "#FFFFFF; -->\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
                       "</head><body><img src=\"http://www.example.com/pics/logo.jpg\"><p>content<!--startbody--></p>"
                       "<p id=\"last\">end</p></body></html>"));
    composer_frm *c = open(true);
    html(c);
    browse(c, path);
    ASSERT_TRUE(c->DHTMLEdit1->placeCaretBefore(QStringLiteral("end")));
    c->DHTMLEdit1->pasteHtml(QStringLiteral("<b>Grüße €</b> "));
    // Two clicks with one Yes each. The second click meets the "already added" question, so the
    // paragraph goes in twice.
    for (int i = 0; i < 2; ++i) {
        prompts.answer(core::MsgAnswer::Yes);
        QTest::mouseClick(c->unsub_b, Qt::LeftButton);
    }
    EXPECT_EQ(prompts.lastMessage(),
              QStringLiteral("You have already added unsubscribe text. Add again at the current cursor location ?"));
    prompts.answer(core::MsgAnswer::Yes);
    c->sign_c->setCurrentIndex(1);
    Q_EMIT c->sign_c->activated(1);
    c->mail_t->setText(QStringLiteral("a@x.com"));
    QTest::mouseClick(c->ok_b, Qt::LeftButton);
    ASSERT_TRUE(core::Screens::isVisible(QStringLiteral("NewMail")));
    EXPECT_TRUE(composer_values().html_mode);

    const QString body = readBody();
    EXPECT_TRUE(body.startsWith(QStringLiteral("<!-- made by the template wizard -->"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<!--values ;;http://www.example.com/pics/;#FFFFFF; -->")));
    EXPECT_TRUE(body.contains(QStringLiteral("charset=utf-8")));
    EXPECT_TRUE(body.contains(QStringLiteral("<b>Grüße €</b>")));
    // Both inserted paragraphs end with the keyword phrase restored. No placeholder remains, and
    // no first-line tag remains either because this is a single mail.
    EXPECT_EQ(body.count(kKeyword), 2);
    EXPECT_FALSE(body.contains(QStringLiteral("REMOVAL_KEY"), Qt::CaseInsensitive));
    EXPECT_FALSE(body.contains(QStringLiteral("FIRST_LINE"), Qt::CaseInsensitive));
    EXPECT_TRUE(body.contains(QStringLiteral("Ann &amp; Co &lt;ann@x.com&gt;<br>\nSales")));
    EXPECT_TRUE(body.contains(QStringLiteral("<img src=\"http://www.example.com/pics/logo.jpg\">")));

    // The plain alternative unescapes the signature and turns its <br> back into CRLF.
    const QString text = plain_alternative(body);
    EXPECT_TRUE(text.contains(QStringLiteral("Grüße €")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ann & Co <ann@x.com>\r\nSales")));
    EXPECT_EQ(text.count(kKeyword), 2);
}

} // namespace

namespace {

// A plain signature stands on lines of its own at the end of the text, however the text ends.
TEST_F(ComposerBodyTest, APlainSignatureStandsOnItsOwnLines)
{
    // The signature is stored with CRLF. The cases cover empty text, text with and without a final
    // newline, and text with a blank line inside.
    sql(QStringLiteral("INSERT INTO sign VALUES ('Work', 'Ann\r\nSales', 'No')"));
    struct Case {
        QString typed, body;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Ann\nSales")},
        {QStringLiteral("Kind regards"), QStringLiteral("Kind regards\nAnn\nSales")},
        {QStringLiteral("Kind regards\n"), QStringLiteral("Kind regards\nAnn\nSales")},
        {QStringLiteral("Hello\n\nKind regards"), QStringLiteral("Hello\n\nKind regards\nAnn\nSales")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        composer_frm *w = open(false);
        w->body_t->setPlainText(c.typed);
        prompts.answer(core::MsgAnswer::Yes);
        w->sign_c->setCurrentIndex(1);
        Q_EMIT w->sign_c->activated(1);
        // Exactly one newline separates the text from the signature: a trailing newline is not
        // doubled, and empty text gets no leading newline.
        EXPECT_EQ(w->body_t->toPlainText(), c.body);
        // The composer is unloaded and deferred deletes are delivered, so each case opens a new
        // window.
        core::Screens::unload(QStringLiteral("composer_frm"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Configure Signature, New..., Finish and OK in the picker: the new signature is the default,
// the composer's box shows it, and it goes into the text once the user agrees.
TEST_F(ComposerBodyTest, TheSignatureChosenInThePickerIsPutInTheComposersBox)
{
    // Work is stored as the selected signature, yet the box opens on index 0.
    sql(QStringLiteral("INSERT INTO sign VALUES ('Work', 'w', 'Yes')"));
    composer_frm *c = open(false);
    c->body_t->setPlainText(QStringLiteral("Hello"));
    ASSERT_EQ(c->sign_c->currentIndex(), 0);
    // Clicking Command4 opens the picker modally and blocks, so a zero-delay timer runs inside the
    // picker's event loop and drives it. The nested timer does the same for the dialog that New...
    // opens. That dialog blocks the click on new_b until Finish closes it, and only then is OK
    // clicked.
    QTimer::singleShot(0, [] {
        auto *picker = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        QTimer::singleShot(0, [] {
            auto *made = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(made, nullptr);
            auto *title = made->findChild<QLineEdit *>(QStringLiteral("Text1"));
            auto *text = made->findChild<QPlainTextEdit *>(QStringLiteral("Text2"));
            auto *finish = made->findChild<QPushButton *>(QStringLiteral("finish_b"));
            ASSERT_TRUE(title && text && finish);
            title->setText(QStringLiteral("Fresh"));
            text->setPlainText(QStringLiteral("Ann Lee"));
            QTest::mouseClick(finish, Qt::LeftButton);
        });
        auto *newButton = picker->findChild<QPushButton *>(QStringLiteral("new_b"));
        ASSERT_NE(newButton, nullptr);
        QTest::mouseClick(newButton, Qt::LeftButton);
        auto *ok = picker->findChild<QPushButton *>(QStringLiteral("ok_b"));
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    // Queued before Command4 is clicked, because the question comes while that click is still
    // being handled.
    prompts.answer(core::MsgAnswer::Yes); // Add signature text?
    QTest::mouseClick(c->Command4, Qt::LeftButton);
    EXPECT_EQ(c->sign_c->currentText(), QStringLiteral("Fresh"));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Add signature text?"));
    EXPECT_EQ(c->body_t->toPlainText(), QStringLiteral("Hello\nAnn Lee"));
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(c->grab().save(out + QStringLiteral("/composer_signature_chosen.png")));
    }
    // The new signature has taken over from Work as the stored default.
    EXPECT_EQ(scalar(QStringLiteral("SELECT signtitle FROM sign WHERE signselected = 'Yes'")).toString(),
              QStringLiteral("Fresh"));
}

TEST_F(ComposerBodyTest, ThePickerRefillsTheSignatureList)
{
    composer_frm *c = open(true);
    // With no sign rows, the list holds only its first entry.
    EXPECT_EQ(c->sign_c->count(), 1); // "Select Signature" alone
    // The row is added after the composer has filled its list, so only the picker's return can
    // make it appear.
    sql(QStringLiteral("INSERT INTO sign VALUES ('Fresh', 'x', 'No')"));
    QTimer::singleShot(0, [] {
        auto *picker = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        auto *cancel = picker->findChild<QPushButton *>(QStringLiteral("cancel_b"));
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    // The picker is cancelled, yet the list is still refilled from the table and the selection
    // stays on the first entry.
    QTest::mouseClick(c->Command4, Qt::LeftButton);
    ASSERT_EQ(c->sign_c->count(), 2);
    EXPECT_EQ(c->sign_c->itemText(1), QStringLiteral("Fresh"));
    EXPECT_EQ(c->sign_c->currentIndex(), 0);
}

} // namespace
