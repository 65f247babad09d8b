#pragma once

#include "platform/mailsender.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace platform {

// The mail client's logon: asks for the configuration sign-on lacks.
class LogonDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogonDialog(const MailClientConfig &config, QWidget *parent = nullptr);
    MailClientConfig config() const;
    QString contactsFolder() const; // "" leaves the default

private Q_SLOTS:
    void updateAcceptable();
    void securityChanged();
    void browseMaildir();

private:
    QLineEdit *m_maildir;
    QPushButton *m_browse;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QComboBox *m_security;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_fromAddress;
    QLineEdit *m_fromName;
    QLineEdit *m_contacts;
    QDialogButtonBox *m_buttons;
};

// The folder dialog behind the Maildir box's Browse button (the program passes its
// prompts, so tests answer it); without one a Qt folder dialog opens. "" is a cancel.
void setFolderChooser(std::function<QString(const QString &title, const QString &dir)> chooser);

// Makes sign-on ask through LogonDialog when the configuration is incomplete.
void installLogonDialog();
// Lets the user change the stored configuration at any time; on OK it is saved and
// the next mail goes out with it. True when saved.
bool editMailSettings(QWidget *parent = nullptr);

} // namespace platform
