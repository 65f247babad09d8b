/*
 * Drives the finish02 publishing screen through Qt Test clicks and key presses, then checks widget
 * states, the saved form page and the FTP details list. Each test starts with the sample design
 * loaded, the clock fixed and the form page already generated. The screen registry is rebuilt,
 * finish02 is shown, and the test waits until it is the active window. Prompt answers are queued
 * on the prompts helper before the click that asks for them. The modal acknowledgement dialog is
 * driven from a zero-delay timer that fires inside its own event loop.
 */
#include "sampledesign.h"

#include "core/settings.h"
#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formpublish/formpage.h"
#include "formpublish/publisher.h"
#include "formpublish/ui/acknow_frm.h"
#include "formpublish/ui/finish02.h"
#include "formpublish/ui/register.h"
#include "platform/clock.h"
#include "platform/textfile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace formdesign;
using namespace formpublish;

namespace {

class Finish02Test : public SampleDesignTest {
protected:
    void SetUp() override
    {
        SampleDesignTest::SetUp();
        loadSampleDesign();
        // Fixing the time before the page is generated means any time the code reads is the same
        // on every run.
        platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(21, 5, 7)));
        // Generating here gives each test a saved page to compare against, as the ASPEmail test
        // does before it clicks Generate.
        generate_form_page(true);
        // Resetting before registering drops anything a previous test registered, such as the
        // replacement newtran form.
        core::Screens::reset();
        register_screens();
        core::Screens::show(finish02::formName());
        screen = core::Screens::find<finish02>(finish02::formName());
        ASSERT_TRUE(screen);
        screen->activateWindow(); // its shortcuts work in the active window
        // Asserting here stops the test if the window never becomes active, because Return and
        // Escape would otherwise go nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    }
    void TearDown() override
    {
        // Screens are unloaded before the registry is cleared, so forms a test opened, including
        // newtran, are closed first.
        core::Screens::unloadAll();
        core::Screens::reset();
        SampleDesignTest::TearDown();
    }
    QString savedPage() const { return platform::readTextFile(saved_page_path()); }
    void click(QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Runs body against the acknowledgement dialog once it is open.
    void whenDialogOpens(std::function<void(acknow_frm *)> body)
    {
        // Clicking a button that opens the dialog blocks in the dialog's own event loop, and this
        // zero-delay timer fires inside that loop, where the dialog is the active modal widget; if
        // no modal dialog is found, body is not run.
        QTimer::singleShot(0, [body] {
            auto *dialog = qobject_cast<acknow_frm *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            body(dialog);
        });
    }

    finish02 *screen = nullptr;
};

TEST_F(Finish02Test, OpensOnWindowsWithCdonts)
{
    auto *frame = screen->findChild<QGroupBox *>(QStringLiteral("frame"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->title(), QStringLiteral("Configure: "));
    EXPECT_EQ(screen->hosttype_c->currentText(), QStringLiteral("Windows NT"));
    EXPECT_EQ(screen->email_C->currentText(), QStringLiteral("Cdonts"));
    EXPECT_TRUE(screen->email_C->isVisible());
    // Index 1 is the non-Windows host type, which hides the mailer choice; going back to index 0
    // shows it again.
    screen->hosttype_c->setCurrentIndex(1);
    EXPECT_FALSE(screen->email_C->isVisible());
    screen->hosttype_c->setCurrentIndex(0);
    EXPECT_TRUE(screen->email_C->isVisible());
}

TEST_F(Finish02Test, GenerateWithAScriptFolderWritesTheListAndLocksTheChoice)
{
    // The folder is answered with a leading slash, yet the list shows "cgi-bin/" and the form
    // action is "cgi-bin/cvprocess.asp", so the slash is dropped and a trailing one added.
    prompts.answerInput(QStringLiteral("/cgi-bin"));
    click(screen->generate_b);
    EXPECT_FALSE(screen->generate_b->isEnabled());
    EXPECT_FALSE(screen->hosttype_c->isEnabled());
    EXPECT_FALSE(screen->email_C->isEnabled());
    const QString list = platform::readTextFile(ftp_details_path());
    EXPECT_TRUE(list.contains(QStringLiteral("\r\nt1_corner.jpg\r\ncvprocess.asp (Copy this script file alone to "
                                             "cgi-bin/)\r\n\r\n********************************\r\n\r\n\r\nThis "
                                             "text file has been saved in ")));
    EXPECT_TRUE(savedPage().contains(QStringLiteral("action=cgi-bin/cvprocess.asp")));
}

TEST_F(Finish02Test, AspEmailAsksForTheHostAndRefusesOneThatIsNotAHost)
{
    const QString page = savedPage();
    screen->email_C->setCurrentText(QStringLiteral("ASPEmail"));
    // A host containing a quote and a semicolon is refused: a message is shown, Generate stays
    // enabled, the page is unchanged and no details list is written.
    prompts.answerInput(QStringLiteral("mail.acme.com\";x"));
    click(screen->generate_b);
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("Please enter the SMTP host")));
    EXPECT_TRUE(screen->generate_b->isEnabled());
    EXPECT_EQ(savedPage(), page);
    EXPECT_FALSE(QFile::exists(ftp_details_path()));

    // The surrounding spaces are trimmed, so the copied script's Relay line reads "mail.acme.com".
    prompts.answerInput(QStringLiteral(" mail.acme.com "));
    prompts.answerInput(std::nullopt); // same folder
    click(screen->generate_b);
    EXPECT_FALSE(screen->generate_b->isEnabled());
    const QString copy =
        platform::readTextFile(QDir(state().form_save_folder).filePath(QStringLiteral("cvprocess.asp")));
    EXPECT_TRUE(copy.contains(QStringLiteral("Relay = \"mail.acme.com\"")));
    EXPECT_TRUE(platform::readTextFile(ftp_details_path())
                    .contains(QStringLiteral("cvprocess.asp (Copy all files to same folder)")));
}

TEST_F(Finish02Test, UnknownMailerIsReportedAndGenerateStaysEnabled)
{
    // Sendmail is not a mailer the screen handles, so generation stops and the button stays
    // usable.
    screen->email_C->setCurrentText(QStringLiteral("Sendmail"));
    prompts.answerInput(std::nullopt);
    click(screen->generate_b);
    EXPECT_EQ(prompts.messages().size(), 2); // the description, then the number
    EXPECT_TRUE(screen->generate_b->isEnabled());
}

TEST_F(Finish02Test, SubjectIsWrittenOnceGiven)
{
    // A cancelled prompt writes nothing and leaves the Subject button enabled for another try.
    prompts.answerInput(std::nullopt);
    click(screen->subject_b);
    EXPECT_TRUE(screen->subject_b->isEnabled());
    prompts.answerInput(QStringLiteral("Website enquiry"));
    click(screen->subject_b);
    EXPECT_FALSE(screen->subject_b->isEnabled());
    EXPECT_TRUE(savedPage().contains(QStringLiteral("<input type=hidden name=mailsubject value='Website enquiry'>")));
    EXPECT_EQ(prompts.shown().back().text,
              QStringLiteral("Please enter subject for the mails to be sent from this form"));
}

TEST_F(Finish02Test, AcknowledgementDialogRefusesABlankAddressThenTakesOne)
{
    whenDialogOpens([this](acknow_frm *d) {
        EXPECT_TRUE(d->Option1->isChecked());
        EXPECT_FALSE(d->reurl_t->isEnabled());
        QTest::mouseClick(d->Option2, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(d->reurl_t->text(), QStringLiteral("http://"));
        // An address of only spaces counts as blank, so the dialog reports it and stays open.
        d->reurl_t->setText(QStringLiteral("   "));
        QTest::mouseClick(d->submit, Qt::LeftButton);
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please enter redirection url"));
        EXPECT_TRUE(d->isVisible());
        d->reurl_t->setText(QStringLiteral("http://www.acme.com/thanks.htm"));
        QTest::keyClick(d->reurl_t, Qt::Key_Return); // Submit is the default button
    });
    click(screen->acknow_b);
    EXPECT_FALSE(screen->acknow_b->isEnabled());
    EXPECT_EQ(state().form_redirect_url, QStringLiteral("http://www.acme.com/thanks.htm"));
    EXPECT_TRUE(savedPage().contains(
        QStringLiteral("<input type=hidden name=redirurl value='http://www.acme.com/thanks.htm'>")));
}

TEST_F(Finish02Test, CancelledAcknowledgementStillWritesTheSamePage)
{
    // Escape cancels the dialog, yet the page is still rewritten with the unchanged redirect value
    // "@@".
    whenDialogOpens([](acknow_frm *d) { QTest::keyClick(d, Qt::Key_Escape); });
    click(screen->acknow_b);
    EXPECT_EQ(state().form_redirect_url, QStringLiteral("@@"));
    EXPECT_TRUE(savedPage().contains(QStringLiteral("<input type=hidden name=redirurl value='@@'>")));
}

TEST_F(Finish02Test, PublishNeedsTheScriptThenHandsTheFolderToTheFtpWindow)
{
    QString startupSeen;
    // The replacement factory records startup_dir when newtran is created, showing the setting is
    // written before the FTP window opens.
    core::Screens::registerForm(QStringLiteral("newtran"), [&startupSeen] {
        startupSeen = core::setting(QStringLiteral("startup_dir"));
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("newtran"));
        return w;
    });
    // Publishing before a script exists is refused with a message, and newtran is never loaded.
    QTest::keyClick(screen, Qt::Key_Return); // Enter is Publish it!
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please generate script, before publishing"));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("newtran")));

    // The non-Windows host type needs no mailer, so the only prompt is the script folder.
    screen->hosttype_c->setCurrentIndex(1);
    prompts.answerInput(QStringLiteral("cgi-bin"));
    click(screen->generate_b);
    click(screen->publish_b);
    EXPECT_EQ(core::setting(QStringLiteral("startup_dir")), state().form_save_folder);
    EXPECT_EQ(startupSeen, state().form_save_folder);
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("newtran")));
    EXPECT_FALSE(core::Screens::isLoaded(finish02::formName()));
}

TEST_F(Finish02Test, EscapeClosesThePublisher)
{
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_FALSE(core::Screens::isLoaded(finish02::formName()));
}

TEST_F(Finish02Test, OpensCentredOnTheScreen)
{
    const QRect area = screen->screen()->availableGeometry();
    const QPoint centre = screen->frameGeometry().center();
    // Two pixels of slack allow for rounding when the frame is centred.
    EXPECT_LE(std::abs(centre.x() - area.center().x()), 2) << centre.x() << " vs " << area.center().x();
    EXPECT_LE(std::abs(centre.y() - area.center().y()), 2) << centre.y() << " vs " << area.center().y();
    EXPECT_TRUE(area.contains(screen->frameGeometry()));
}

TEST_F(Finish02Test, ScreensForReview)
{
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    // Without the variable there is nowhere to write the pictures, so the test is skipped rather
    // than failed.
    if (dir.isEmpty())
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write the pictures";
    EXPECT_TRUE(screen->grab().save(QDir(dir).filePath(QStringLiteral("finish02.png"))));
    // The dialog is built on its own here, so its picture does not depend on opening it from
    // finish02.
    acknow_frm dialog;
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(QDir(dir).filePath(QStringLiteral("acknow_frm.png"))));
}

} // namespace
