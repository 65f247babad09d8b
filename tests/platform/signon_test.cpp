/*
 * Exercises sign-on to the mail client. MailClientConfig is saved to and loaded back from the
 * settings file, and signOn returns a complete stored configuration without calling the logon
 * handler. When the configuration stays incomplete or the logon is cancelled, signOn raises
 * LqError with LoginFailure or UserAbort. The dialog tests post a zero-delay timer before the
 * blocking call, so the answer runs inside the dialog's own event loop. They find widgets by
 * object name and check that OK is enabled only once the fields are acceptable.
 */
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/settings.h"
#include "platform/ui/logondialog.h"
#include "support/testhome.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

using namespace platform;

namespace {

class SignOnTest : public TestHome {
protected:
    void TearDown() override
    {
        // The handler and sender are set through free functions, so they are cleared here before
        // the base TearDown; otherwise a test's choice would reach the next test.
        setLogonHandler(nullptr);
        setDefaultSender(nullptr);
        TestHome::TearDown();
    }

    // A configuration with every field filled, used where signOn must succeed without asking; its
    // password is the text later looked for in the saved file.
    static MailClientConfig complete()
    {
        MailClientConfig c;
        c.maildir = QStringLiteral("/srv/mail/office");
        c.smtpHost = QStringLiteral("smtp.lumen.example");
        c.smtpPort = 587;
        c.security = SmtpSecurity::StartTls;
        c.smtpUser = QStringLiteral("office");
        c.smtpPassword = QStringLiteral("hunter2-long");
        c.fromAddress = QStringLiteral("office@lumen.example");
        c.fromName = QStringLiteral("Lumen Office");
        return c;
    }

    // The settings file's raw bytes, or empty when it cannot be opened, so a test can see exactly
    // what was written in plain text.
    static QByteArray settingsText()
    {
        QFile f(Settings::filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Answers the logon dialog once it is up: fill is called with it, then OK or Cancel.
    static void whenLogonShows(const std::function<void(QDialog *)> &answer)
    {
        // A zero-delay single shot runs only once the event loop turns, which happens inside the
        // modal dialog opened by the call that follows. The answer must therefore be set up before
        // that call, never after.
        QTimer::singleShot(0, [answer] {
            // An ASSERT here returns from the lambda only, not from the test, and the dialog is
            // then left unanswered.
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            answer(dialog);
        });
    }
};

// Logon handlers that stand in for the dialog: true confirms the configuration passed in, and
// false cancels the sign-on.
bool confirmUnchanged(MailClientConfig &)
{
    return true;
}
bool cancel(MailClientConfig &)
{
    return false;
}
// Counts countingHandler's calls; it lives outside the fixture, so a test that reads it sets it to
// 0 first.
int handlerCalls = 0;
bool countingHandler(MailClientConfig &)
{
    ++handlerCalls;
    return false;
}

TEST_F(SignOnTest, SavedConfigurationRoundTripsWithThePasswordProtected)
{
    complete().save();
    const QByteArray text = settingsText();
    EXPECT_TRUE(text.contains("[mailclient]"));
    // The section is written but the password is not in plain text, yet load below gives it back
    // whole.
    EXPECT_FALSE(text.contains("hunter2-long"));

    const MailClientConfig back = MailClientConfig::load();
    EXPECT_EQ(back.maildir, QStringLiteral("/srv/mail/office"));
    EXPECT_EQ(back.smtpHost, QStringLiteral("smtp.lumen.example"));
    EXPECT_EQ(back.smtpPort, 587);
    EXPECT_EQ(back.security, SmtpSecurity::StartTls);
    EXPECT_EQ(back.smtpUser, QStringLiteral("office"));
    EXPECT_EQ(back.smtpPassword, QStringLiteral("hunter2-long"));
    EXPECT_EQ(back.fromAddress, QStringLiteral("office@lumen.example"));
    EXPECT_EQ(back.fromName, QStringLiteral("Lumen Office"));
}

TEST_F(SignOnTest, CompleteConfigurationSignsOnWithoutAsking)
{
    complete().save();
    handlerCalls = 0;
    // Installed only to prove that a complete stored configuration never reaches the handler.
    setLogonHandler(&countingHandler);
    EXPECT_EQ(signOn().smtpHost, QStringLiteral("smtp.lumen.example"));
    EXPECT_EQ(handlerCalls, 0);
}

TEST_F(SignOnTest, IncompleteConfigurationWithoutALogonIsALoginFailure)
{
    try {
        // Nothing is saved and no handler is set, so signOn cannot ask and fails with LoginFailure
        // rather than UserAbort.
        signOn();
        FAIL() << "signed on without a configuration";
    } catch (const LqError &e) {
        EXPECT_EQ(e.number(), errnum::LoginFailure);
    }
}

TEST_F(SignOnTest, CancelledLogonRaisesUserAbort)
{
    setLogonHandler(&cancel);
    try {
        signOn();
        FAIL() << "a cancelled sign-on went on";
    } catch (const LqError &e) {
        EXPECT_EQ(e.number(), errnum::UserAbort);
        EXPECT_TRUE(e.description().contains(QStringLiteral("cancelled")));
    }
    // With sign-on refused, asking for the default sender also throws while none is installed.
    EXPECT_THROW(defaultSender(), LqError);
}

TEST_F(SignOnTest, ConfirmingAnIncompleteConfigurationIsStillAFailure)
{
    // Returning true without filling anything does not count as signing on, because the
    // configuration is still checked for completeness.
    setLogonHandler(&confirmUnchanged);
    try {
        signOn();
        FAIL() << "signed on without a configuration";
    } catch (const LqError &e) {
        EXPECT_EQ(e.number(), errnum::LoginFailure);
    }
}

TEST_F(SignOnTest, LogonDialogFillsAndSavesTheConfiguration)
{
    MailClientConfig partial;
    partial.smtpHost = QStringLiteral("smtp.lumen.example");
    partial.save();
    // With the dialog installed as the logon handler, signOn opens it already filled from the
    // partial configuration saved above.
    installLogonDialog();

    whenLogonShows([](QDialog *dialog) {
        auto *ok = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok);
        EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("smtpHostEdit"))->text(),
                  QStringLiteral("smtp.lumen.example"));
        // OK stays disabled while required fields are still empty.
        EXPECT_FALSE(ok->isEnabled());
        dialog->findChild<QLineEdit *>(QStringLiteral("maildirEdit"))->setText(QStringLiteral("/srv/mail/office"));
        // Index 2 is expected to give SmtpSecurity::Tls and port 465 below, though no port is
        // typed here.
        dialog->findChild<QComboBox *>(QStringLiteral("securityBox"))->setCurrentIndex(2);
        dialog->findChild<QLineEdit *>(QStringLiteral("smtpUserEdit"))->setText(QStringLiteral("office"));
        dialog->findChild<QLineEdit *>(QStringLiteral("smtpPasswordEdit"))->setText(QStringLiteral("typed-secret"));
        // An address the dialog does not accept keeps OK disabled even with every other field
        // filled.
        dialog->findChild<QLineEdit *>(QStringLiteral("fromAddressEdit"))->setText(QStringLiteral("not an address"));
        EXPECT_FALSE(ok->isEnabled());
        dialog->findChild<QLineEdit *>(QStringLiteral("fromAddressEdit"))
            ->setText(QStringLiteral("office@lumen.example"));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    // Blocks in the dialog until the timer's answer clicks OK.
    const MailClientConfig config = signOn();

    EXPECT_EQ(config.maildir, QStringLiteral("/srv/mail/office"));
    EXPECT_EQ(config.security, SmtpSecurity::Tls);
    EXPECT_EQ(config.smtpPort, 465);
    EXPECT_EQ(config.smtpPassword, QStringLiteral("typed-secret"));
    // The typed password is kept from the saved text just as a stored one is.
    EXPECT_FALSE(settingsText().contains("typed-secret"));
    // Saved: the next sign-on does not ask again.
    setLogonHandler(&cancel);
    EXPECT_EQ(signOn().fromAddress, QStringLiteral("office@lumen.example"));
}

TEST_F(SignOnTest, CancellingTheLogonDialogRaisesUserAbort)
{
    installLogonDialog();
    whenLogonShows([](QDialog *dialog) {
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Cancel)->click();
    });
    try {
        signOn();
        FAIL() << "a cancelled logon signed on";
    } catch (const LqError &e) {
        EXPECT_EQ(e.number(), errnum::UserAbort);
    }
    // Cancelling writes nothing, so the host stays unset in the settings.
    EXPECT_EQ(Settings::get(QStringLiteral("mailclient"), QStringLiteral("smtp_host")), QString());
}

TEST_F(SignOnTest, InstalledSenderIsTheDefaultUntilReset)
{
    // A sender that records subjects instead of mailing.
    struct Recorder : MailSender {
        QStringList subjects;
        void send(const OutgoingMail &mail) override { subjects << mail.subject; }
    };
    auto recorder = std::make_unique<Recorder>();
    // A raw pointer is kept so the recorder can still be read after ownership moves into
    // setDefaultSender.
    Recorder *seen = recorder.get();
    setDefaultSender(std::move(recorder));
    OutgoingMail mail;
    mail.subject = QStringLiteral("Hello");
    defaultSender()->send(mail);
    EXPECT_EQ(seen->subjects, QStringList{QStringLiteral("Hello")});

    setDefaultSender(nullptr); // back to SMTP from sign-on, which has no configuration here
    EXPECT_THROW(defaultSender(), LqError);
}

} // namespace

namespace {

TEST_F(SignOnTest, MailSettingsCanBeChangedLaterAndCancelKeepsThem)
{
    MailClientConfig stored;
    stored.maildir = QStringLiteral("/srv/mail/office");
    stored.smtpHost = QStringLiteral("smtp.lumen.example");
    stored.smtpPort = 2525;
    stored.fromAddress = QStringLiteral("office@lumen.example");
    stored.save();

    whenLogonShows([](QDialog *dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("smtpHostEdit"))->text(),
                  QStringLiteral("smtp.lumen.example"));
        dialog->findChild<QLineEdit *>(QStringLiteral("smtpHostEdit"))->setText(QStringLiteral("mail.lumen.example"));
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Cancel)->click();
    });
    // The same dialog opened outside sign-on: Cancel returns false and the stored host is left as
    // it was.
    EXPECT_FALSE(editMailSettings());
    EXPECT_EQ(MailClientConfig::load().smtpHost, QStringLiteral("smtp.lumen.example"));

    whenLogonShows([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("smtpHostEdit"))->setText(QStringLiteral("mail.lumen.example"));
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
    });
    // OK returns true and saves the changed host, while the port and maildir, untouched in the
    // dialog, stay as stored.
    EXPECT_TRUE(editMailSettings());
    const MailClientConfig changed = MailClientConfig::load();
    EXPECT_EQ(changed.smtpHost, QStringLiteral("mail.lumen.example"));
    EXPECT_EQ(changed.smtpPort, 2525);
    EXPECT_EQ(changed.maildir, QStringLiteral("/srv/mail/office"));
}

} // namespace

namespace {

TEST_F(SignOnTest, BrowseFillsTheMailFolderAndTheFromBoxHoldsAWholeAddress)
{
    MailClientConfig stored;
    stored.maildir = QStringLiteral("/nowhere/at/all");
    stored.save();
    QStringList asked;
    QString answer = QStringLiteral("/home/sales/Maildir");
    // Browse calls this instead of a file dialog, and each call records its title and start
    // folder; an empty answer stands for a cancelled choice.
    setFolderChooser([&](const QString &title, const QString &dir) {
        asked.append(title + QStringLiteral(" | ") + dir);
        return answer;
    });
    whenLogonShows([&](QDialog *dialog) {
        auto *browse = dialog->findChild<QPushButton *>(QStringLiteral("maildirBrowse"));
        auto *box = dialog->findChild<QLineEdit *>(QStringLiteral("maildirEdit"));
        ASSERT_TRUE(browse && box);
        browse->click();
        EXPECT_EQ(box->text(), QStringLiteral("/home/sales/Maildir"));
        answer.clear(); // cancelled: the box keeps its folder
        browse->click();
        EXPECT_EQ(box->text(), QStringLiteral("/home/sales/Maildir"));
        auto *from = dialog->findChild<QLineEdit *>(QStringLiteral("fromAddressEdit"));
        from->setText(QStringLiteral("enquiries@organisation.example"));
        // The from box must be wide enough for the whole address plus 8 pixels.
        EXPECT_GE(from->width(), from->fontMetrics().horizontalAdvance(from->text()) + 8);
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(editMailSettings());
    // Reset to an empty function so the replacement chooser does not outlive the test.
    setFolderChooser({});
    // A folder that is not there starts the dialog at home; an existing one starts there.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0), QStringLiteral("Mail folder (Maildir) | ") + QDir::homePath());
}

} // namespace
