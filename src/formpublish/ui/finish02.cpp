/*
 * Window that takes the saved page through the publisher's last steps: the mail subject, the
 * acknowledgement redirect and the mail script, then hands off to the FTP window. Each button runs
 * one publisher step inside a try and reports an LqError through core::error_trap. A button
 * disables itself only after its step succeeds, so a failed step can be retried. Publishing is
 * refused while generate_b is still enabled, that is, until generate_script has succeeded.
 */
#include "formpublish/ui/finish02.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/modal.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formpublish/publisher.h"
#include "platform/lqerror.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace formpublish {

namespace {
// Source name passed to core::error_trap for every failure in this window.
const QString kSource = QStringLiteral("finish02");

// Sets the object name and returns the same pointer, so building and naming fit in one expression.
template <class T> T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}
} // namespace

finish02::finish02(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Form publisher"));

    note =
        named(new QLabel(QStringLiteral("You must ensure you have the below information available before you proceed "
                                        "further. Contact your host if not sure before entering these details.")),
              QStringLiteral("note"));
    note->setWordWrap(true);
    hosttype_c = named(new QComboBox, QStringLiteral("hosttype_c"));
    // Index 0 is treated as Windows by hostTypeChosen and generate_b_Click.
    hosttype_c->addItems({QStringLiteral("Windows NT"), QStringLiteral("Linux/Unix")});
    email_C = named(new QComboBox, QStringLiteral("email_C"));
    email_C->setEditable(true);
    // The mailer box is editable; its trimmed text is passed to generate_script as the mailer
    // name.
    email_C->addItems({QStringLiteral("Cdonts"), QStringLiteral("ASPEmail"), QStringLiteral("SMTPEmail")});
    auto *hostLabel = new QLabel(QStringLiteral(" Host &Type:"));
    hostLabel->setBuddy(hosttype_c);

    frame = named(new QGroupBox(QStringLiteral("Configure: ")), QStringLiteral("frame"));
    subject_b = named(new QPushButton(QStringLiteral("Email Subject")), QStringLiteral("subject_b"));
    acknow_b = named(new QPushButton(QStringLiteral("Acknowledgement Page")), QStringLiteral("acknow_b"));
    generate_b = named(new QPushButton(QStringLiteral("Generate script")), QStringLiteral("generate_b"));
    publish_b = named(new QPushButton(QStringLiteral("Publish it!")), QStringLiteral("publish_b"));
    cancel_b = named(new QPushButton(QStringLiteral("Cancel")), QStringLiteral("cancel_b"));
    help_b = named(new QPushButton(QStringLiteral("&Help")), QStringLiteral("help_b"));
    publish_b->setDefault(true);

    auto *host = new QHBoxLayout;
    host->addWidget(hostLabel);
    host->addWidget(hosttype_c);
    host->addWidget(email_C);
    host->addStretch();
    auto *inFrame = new QHBoxLayout(frame);
    inFrame->addWidget(subject_b);
    inFrame->addWidget(acknow_b);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(generate_b);
    buttons->addWidget(publish_b);
    buttons->addStretch();
    buttons->addWidget(cancel_b);
    buttons->addWidget(help_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(host);
    layout->addWidget(frame);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(hosttype_c, &QComboBox::currentIndexChanged, this, &finish02::hostTypeChosen);
    connect(acknow_b, &QPushButton::clicked, this, &finish02::acknow_b_Click);
    connect(subject_b, &QPushButton::clicked, this, &finish02::subject_b_Click);
    connect(generate_b, &QPushButton::clicked, this, &finish02::generate_b_Click);
    connect(publish_b, &QPushButton::clicked, this, &finish02::publish_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &finish02::cancel_b_Click);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(64); });
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [] { core::show_help(64); });
    // Enter publishes, as the default button of a dialog would.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, publish_b, &QPushButton::click);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &finish02::cancel_b_Click);

    // The subject is cleared whenever the window is built, so the subject input box starts empty.
    formdesign::state().form_mail_subject.clear();
    hosttype_c->setCurrentIndex(0);
    email_C->setCurrentIndex(0);
    // setCurrentIndex(0) emits nothing when the index is already 0, so visibility is set by a
    // direct call.
    hostTypeChosen();
    resize(520, 220);
}

void finish02::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opened after the builder's steps: where the last of them was.
    if (!m_placed) {
        m_placed = true;
        core::place_wizard_page(this, QStringLiteral("form building"));
    }
}

void finish02::hostTypeChosen()
{
    // The mailer choice is shown only for Windows hosts.
    email_C->setVisible(hosttype_c->currentIndex() == 0);
}

void finish02::acknow_b_Click()
{
    // Owned by the publisher, so the dialog opens centred on it.
    if (QWidget *dialog = core::Screens::load(QStringLiteral("acknow_frm")))
        dialog->setParent(this, dialog->windowFlags());
    core::show_modal(QStringLiteral("acknow_frm"));
    // Unloading makes the next open build a fresh dialog from the current form_redirect_url.
    core::Screens::unload(QStringLiteral("acknow_frm"));
    try {
        // This runs whether the dialog was submitted or cancelled, using whatever
        // form_redirect_url then holds.
        apply_redirect();
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("acknow_b"));
        return;
    }
    acknow_b->setEnabled(false);
}

void finish02::subject_b_Click()
{
    const auto answer = core::inputbox(QStringLiteral("Please enter subject for the mails to be sent from this form"),
                                       QString(), formdesign::state().form_mail_subject);
    // Cancel or an empty answer leaves the subject and the button as they were.
    if (!answer || answer->isEmpty())
        return;
    try {
        apply_subject(*answer);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("subject_b"));
        return;
    }
    subject_b->setEnabled(false);
}

void finish02::generate_b_Click()
{
    const bool windows = hosttype_c->currentIndex() == 0;
    const QString mailer = email_C->currentText().trimmed();
    QString smtpHost;
    // An SMTP host is asked for only with Windows and ASPEmail, and it must pass valid_smtp_host
    // before anything is written.
    if (windows && mailer == QLatin1String("ASPEmail")) {
        smtpHost = core::inputbox(QStringLiteral("Please enter smtp host for sending mails")).value_or(QString());
        smtpHost = smtpHost.trimmed();
        if (!valid_smtp_host(smtpHost)) {
            core::msgbox(QStringLiteral("Please enter the SMTP host as a host name, optionally followed by \":\" and "
                                        "a port."));
            return;
        }
    }
    // Cancel yields empty text, which script_url_path receives as the typed folder.
    const QString typed =
        core::inputbox(
            QStringLiteral("Enter path for script file. Press cancel if htm and script file is in same folder"))
            .value_or(QString());
    QString path;
    if (!script_url_path(typed, path)) {
        core::msgbox(QStringLiteral("The script's folder may hold only letters, digits and . _ - ~ /"));
        return;
    }
    try {
        generate_script(windows ? HostType::Windows : HostType::Unix, mailer, smtpHost, path);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("generate_b"));
        return;
    }
    // Host type and mailer are locked once the script exists, so the choices stay matched to it.
    generate_b->setEnabled(false);
    hosttype_c->setEnabled(false);
    email_C->setEnabled(false);
}

void finish02::publish_b_Click()
{
    // An enabled generate_b means generate_script has not yet succeeded.
    if (generate_b->isEnabled()) {
        core::msgbox(QStringLiteral("Please generate script, before publishing"));
        return;
    }
    // The FTP options read this setting back as their startup folder.
    core::save_setting(QStringLiteral("startup_dir"), formdesign::state().form_save_folder);
    const QString ftpWindow = QStringLiteral("newtran");
    // Without a registered FTP window the publisher stays open and names the folder that holds the
    // form.
    if (!core::Screens::isRegistered(ftpWindow)) {
        core::msgbox(QStringLiteral("The FTP window is not available. The form is ready in %1")
                         .arg(formdesign::state().form_save_folder));
        return;
    }
    core::Screens::show(ftpWindow);
    // The unload is deferred because this window's own slot is still running.
    core::Screens::unloadLater(formName());
}

void finish02::cancel_b_Click()
{
    core::Screens::unloadLater(formName());
}

} // namespace formpublish
