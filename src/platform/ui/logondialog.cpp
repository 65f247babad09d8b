/*
 * A sign-on dialog that edits a MailClientConfig. The constructor fills one field per config
 * member, plus a contacts folder read from Settings, and config() reads them back. OK stays
 * disabled until updateAcceptable finds a non-empty Maildir and SMTP host and a from address that
 * resolveAddress accepts; it reruns on every edit of those three boxes. Changing the security
 * moves a port still at a standard value to the new default. Both Browse buttons use a replaceable
 * folder chooser before falling back to a Qt folder dialog, and the free functions below hook the
 * dialog into sign-on and into later settings edits.
 */
#include "platform/ui/logondialog.h"

#include "platform/contactsfolder.h"
#include "platform/lqerror.h"
#include "platform/settings.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace platform {

namespace {

// Tests and the program put their own folder dialog here.
std::function<QString(const QString &, const QString &)> &folderChooser()
{
    // Function-local static, empty until setFolderChooser assigns one; an empty std::function
    // tests false, which is how the Browse handlers choose between it and QFileDialog.
    static std::function<QString(const QString &, const QString &)> chooser;
    return chooser;
}

QLineEdit *lineEdit(const QString &name, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

// StartTls gives 587 and Tls gives 465; None, and any value outside the enum, falls through to 25.
int defaultPort(SmtpSecurity security)
{
    switch (security) {
    case SmtpSecurity::StartTls:
        return 587;
    case SmtpSecurity::Tls:
        return 465;
    case SmtpSecurity::None:
        break;
    }
    return 25;
}

// The sign-on handler: config is overwritten only on OK, and on cancel it is left exactly as
// passed in.
bool runLogonDialog(MailClientConfig &config)
{
    LogonDialog dialog(config, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    config = dialog.config();
    return true;
}

} // namespace

LogonDialog::LogonDialog(const MailClientConfig &config, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LogonDialog"));
    setWindowTitle(tr("Mail Sign-On"));
    auto *form = new QFormLayout(this);

    auto *intro = new QLabel(tr("Enter where your mail is kept and how it is sent."), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    form->addRow(intro);

    m_maildir = lineEdit(QStringLiteral("maildirEdit"), config.maildir, this);
    m_maildir->setPlaceholderText(QStringLiteral("~/Maildir"));
    m_browse = new QPushButton(tr("Browse..."), this);
    m_browse->setObjectName(QStringLiteral("maildirBrowse"));
    // Without this, a focused Browse button would become the dialog's default and take the Enter
    // key from OK.
    m_browse->setAutoDefault(false);
    auto *maildirRow = new QHBoxLayout;
    maildirRow->addWidget(m_maildir, 1);
    maildirRow->addWidget(m_browse);
    form->addRow(tr("Mail folder (Maildir):"), maildirRow);

    m_host = lineEdit(QStringLiteral("smtpHostEdit"), config.smtpHost, this);
    form->addRow(tr("SMTP server:"), m_host);

    m_security = new QComboBox(this);
    m_security->setObjectName(QStringLiteral("securityBox"));
    m_security->addItem(tr("None"), int(SmtpSecurity::None));
    m_security->addItem(tr("STARTTLS"), int(SmtpSecurity::StartTls));
    m_security->addItem(tr("TLS"), int(SmtpSecurity::Tls));
    // findData returns -1 when the stored security matches no item, which leaves the box with no
    // current item.
    m_security->setCurrentIndex(m_security->findData(int(config.security)));
    form->addRow(tr("Security:"), m_security);

    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("smtpPortBox"));
    // setValue clamps to this range, so a stored port of 0 shows as 1 and comes back from config()
    // as 1.
    m_port->setRange(1, 65535);
    m_port->setValue(config.smtpPort);
    form->addRow(tr("Port:"), m_port);

    m_user = lineEdit(QStringLiteral("smtpUserEdit"), config.smtpUser, this);
    form->addRow(tr("User name:"), m_user);

    m_password = lineEdit(QStringLiteral("smtpPasswordEdit"), config.smtpPassword, this);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), m_password);

    m_fromAddress = lineEdit(QStringLiteral("fromAddressEdit"), config.fromAddress, this);
    // Room for a whole address such as enquiries@organisation.example.
    m_fromAddress->setMinimumWidth(m_fromAddress->fontMetrics().horizontalAdvance(QLatin1Char('m')) * 30);
    form->addRow(tr("From address:"), m_fromAddress);

    m_fromName = lineEdit(QStringLiteral("fromNameEdit"), config.fromName, this);
    form->addRow(tr("From name:"), m_fromName);

    // The contacts the import reads: a folder of vCard files.
    m_contacts = lineEdit(QStringLiteral("contactsEdit"),
                          Settings::get(QStringLiteral("mailclient"), QStringLiteral("contacts")), this);
    // The placeholder shows the folder used when the box is left blank; contactsFolder() then
    // returns "".
    m_contacts->setPlaceholderText(defaultContactsFolder());
    auto *contactsBrowse = new QPushButton(tr("Browse..."), this);
    contactsBrowse->setObjectName(QStringLiteral("contactsBrowse"));
    connect(contactsBrowse, &QPushButton::clicked, this, [this] {
        const QString typed = contactsFolder();
        const QString title = tr("Contacts folder");
        // Qualified because inside this member lambda the unqualified name would find
        // LogonDialog::contactsFolder, the box's text used on the line above.
        const QString start = typed.isEmpty() ? platform::contactsFolder() : typed;
        const QString chosen =
            folderChooser() ? folderChooser()(title, start) : QFileDialog::getExistingDirectory(this, title, start);
        // An empty answer is a cancel and keeps the typed text.
        if (!chosen.isEmpty())
            m_contacts->setText(chosen);
    });
    auto *contactsRow = new QHBoxLayout;
    contactsRow->addWidget(m_contacts, 1);
    contactsRow->addWidget(contactsBrowse);
    form->addRow(tr("Contacts folder (vCard files):"), contactsRow);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttons"));
    form->addRow(m_buttons);

    connect(m_browse, &QPushButton::clicked, this, &LogonDialog::browseMaildir);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only these three boxes take part in the OK check; the user, password and names may be blank.
    for (QLineEdit *edit : {m_maildir, m_host, m_fromAddress})
        connect(edit, &QLineEdit::textChanged, this, &LogonDialog::updateAcceptable);
    // Connected after setCurrentIndex above, so loading the stored security does not move the
    // stored port.
    connect(m_security, &QComboBox::currentIndexChanged, this, &LogonDialog::securityChanged);
    // Sets OK for the loaded values before any edit.
    updateAcceptable();
}

MailClientConfig LogonDialog::config() const
{
    // Starts from a default-constructed config, so anything not copied below takes its default,
    // not the value passed to the constructor.
    MailClientConfig c;
    c.maildir = m_maildir->text().trimmed();
    c.smtpHost = m_host->text().trimmed();
    c.smtpPort = m_port->value();
    // With no current item currentData is invalid and toInt gives 0.
    c.security = SmtpSecurity(m_security->currentData().toInt());
    c.smtpUser = m_user->text().trimmed();
    // Left untrimmed, unlike the other text fields, so spaces in a password are kept.
    c.smtpPassword = m_password->text();
    c.fromAddress = m_fromAddress->text().trimmed();
    c.fromName = m_fromName->text().trimmed();
    return c;
}

QString LogonDialog::contactsFolder() const
{
    return m_contacts->text().trimmed();
}

void LogonDialog::updateAcceptable()
{
    bool fromOk = true;
    try {
        // Only whether resolveAddress throws matters; its result is discarded.
        resolveAddress(m_fromAddress->text());
    } catch (const LqError &) {
        fromOk = false;
    }
    // Whitespace-only text counts as empty, matching the trimming in config().
    const bool ok = fromOk && !m_maildir->text().trimmed().isEmpty() && !m_host->text().trimmed().isEmpty();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

void setFolderChooser(std::function<QString(const QString &title, const QString &dir)> chooser)
{
    // Passing an empty function brings back the Qt folder dialog.
    folderChooser() = std::move(chooser);
}

void LogonDialog::browseMaildir()
{
    const QString title = tr("Mail folder (Maildir)");
    QString start = m_maildir->text().trimmed();
    // Expands a leading tilde, e.g. "~/Maildir" with home /home/u starts at /home/u/Maildir.
    if (start.startsWith(QLatin1Char('~')))
        start = QDir::homePath() + start.mid(1);
    // A blank or missing folder starts the dialog at the home folder.
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    const QString chosen =
        folderChooser() ? folderChooser()(title, start) : QFileDialog::getExistingDirectory(this, title, start);
    if (!chosen.isEmpty())
        m_maildir->setText(QDir::toNativeSeparators(chosen));
}

void LogonDialog::securityChanged()
{
    // A port left at some default follows the security; a port the user chose stays.
    const int port = m_port->value();
    // A port at 587 becomes 465 on switching to TLS, and 465 becomes 25 on switching to None; a
    // port such as 2525 is kept.
    if (port == 25 || port == 587 || port == 465)
        m_port->setValue(defaultPort(SmtpSecurity(m_security->currentData().toInt())));
}

void installLogonDialog()
{
    setLogonHandler(&runLogonDialog);
}

bool editMailSettings(QWidget *parent)
{
    // Starts from the stored configuration, not from the values of the current session.
    LogonDialog dialog(MailClientConfig::load(), parent ? parent : QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.config().save();
    // A blank contacts box saves "", which leaves the default folder.
    saveContactsFolder(dialog.contactsFolder());
    // A mail on its way ends on the sender it began with, which goes once that mail has
    // ended; the next mail reads the new settings.
    setDefaultSender(nullptr);
    return true;
}

} // namespace platform
