/*
 * Checks the contacts folder: with nothing saved it is contacts under the generic data folder, and
 * text typed in the mail settings dialog is trimmed, saved under mailclient/contacts and returned
 * by contactsFolder().
 */
#include "platform/contactsfolder.h"
#include "platform/mailsender.h"
#include "platform/settings.h"
#include "platform/ui/logondialog.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace {

class ContactsFolderSetting : public TestHome {};

TEST_F(ContactsFolderSetting, DefaultThenSetInMailSettings)
{
    EXPECT_EQ(platform::contactsFolder(),
              QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("contacts"));
    platform::MailClientConfig config;
    config.maildir = QStringLiteral("/srv/mail");
    config.smtpHost = QStringLiteral("smtp.lumen.example");
    config.fromAddress = QStringLiteral("office@lumen.example");
    config.save();
    bool seen = false;
    // The zero-delay timer fires inside the dialog's modal loop, so the dialog is the active modal
    // widget; a failed ASSERT returns from the lambda only, and seen stays false.
    QTimer::singleShot(0, [&seen] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("contactsEdit"));
        ASSERT_NE(edit, nullptr);
        // Empty text, with the default folder shown only as a placeholder.
        EXPECT_EQ(edit->text(), QString());
        EXPECT_EQ(edit->placeholderText(), platform::defaultContactsFolder());
        EXPECT_NE(dialog->findChild<QPushButton *>(QStringLiteral("contactsBrowse")), nullptr);
        // The spaces around the path check that it is saved trimmed.
        edit->setText(QStringLiteral("  /home/ann/vcards "));
        seen = true;
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(platform::editMailSettings());
    EXPECT_TRUE(seen);
    EXPECT_EQ(platform::Settings::get(QStringLiteral("mailclient"), QStringLiteral("contacts")),
              QStringLiteral("/home/ann/vcards"));
    EXPECT_EQ(platform::contactsFolder(), QStringLiteral("/home/ann/vcards"));
}

} // namespace
