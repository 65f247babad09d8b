/*
 * A modal dialog that edits the FTP options record. The constructor builds the proxy, start-folder
 * and time-out fields, connects the buttons and fills the fields from load_ftp_options through
 * Form_Load. Unticking the proxy box disables and empties the proxy name and port. Ok collects all
 * five values into a new FtpOptions and passes it to save_ftp_options, and the text that call
 * returns decides whether the dialog closes. Cancel rejects without saving anything.
 */
#include "ftp/ui/frmproxy.h"

#include "core/prompts.h"
#include "ftp/ftpoptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ftp {

frmproxy::frmproxy(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmproxy"));
    setWindowTitle(QStringLiteral("Proxy.."));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Each line edit is a child of the dialog, so Qt frees it with the dialog, and the new pointer
    // is written back into the member through the reference.
    auto make = [this](QLineEdit *&edit, const char *name) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
    };
    Check1 = new QCheckBox(QStringLiteral(" Use Proxy setting"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    make(Text1, "Text1");
    make(Text2, "Text2");
    // Ports run to 65535: five digits.
    Text2->setMaxLength(5);
    // The validator belongs to the field and keeps typed text within 0..65535. An empty box still
    // counts as intermediate input, so it can remain and reaches save_ftp_options unchanged.
    Text2->setValidator(new QIntValidator(0, 65535, Text2));
    Text2->setMaximumWidth(70);
    make(startup_t, "startup_t");
    make(timeout_t, "timeout_t");
    timeout_t->setMaximumWidth(70);
    Command1 = new QPushButton(QStringLiteral("Ok"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));

    auto *proxyFrame = new QGroupBox(this);
    auto *pg = new QGridLayout(proxyFrame);
    pg->addWidget(Check1, 0, 0, 1, 4);
    pg->addWidget(new QLabel(QStringLiteral("Proxy name"), proxyFrame), 1, 0);
    pg->addWidget(new QLabel(QStringLiteral("Port"), proxyFrame), 1, 2);
    pg->addWidget(Text1, 2, 0);
    pg->addWidget(new QLabel(QStringLiteral(":"), proxyFrame), 2, 1);
    pg->addWidget(Text2, 2, 2);
    pg->setColumnStretch(0, 1);

    auto *startFrame = new QGroupBox(this);
    auto *sg = new QVBoxLayout(startFrame);
    sg->addWidget(new QLabel(QStringLiteral("Startup directory"), startFrame));
    sg->addWidget(startup_t);

    auto *timeFrame = new QGroupBox(this);
    auto *tg = new QHBoxLayout(timeFrame);
    tg->addWidget(new QLabel(QStringLiteral("Request timeout"), timeFrame));
    tg->addWidget(timeout_t);
    tg->addWidget(new QLabel(QStringLiteral("secs"), timeFrame));
    tg->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(proxyFrame);
    layout->addWidget(startFrame);
    layout->addWidget(timeFrame);
    layout->addLayout(buttons);
    setMinimumWidth(390);

    connect(Check1, &QCheckBox::clicked, this, &frmproxy::Check1_Click);
    connect(Command1, &QPushButton::clicked, this, &frmproxy::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    // The form is filled last, once every field Form_Load writes to exists.
    Form_Load();
}

void frmproxy::Form_Load()
{
    const FtpOptions o = load_ftp_options();
    Check1->setChecked(o.useProxy);
    Text1->setText(o.proxyName);
    Text2->setText(o.proxyPort);
    // setChecked emits no clicked signal, so the enabled state of the two fields is set here by
    // hand. Unlike a click, loading keeps a stored name and port even when the proxy is off.
    Text1->setEnabled(o.useProxy);
    Text2->setEnabled(o.useProxy);
    startup_t->setText(o.startupDir);
    timeout_t->setText(o.timeout);
}

void frmproxy::Check1_Click()
{
    const bool on = Check1->isChecked();
    Text1->setEnabled(on);
    Text2->setEnabled(on);
    // Turning the proxy off discards the name and port, so a save afterwards stores them empty.
    // Turning it back on leaves both boxes empty, to be typed again.
    if (!on) {
        Text1->clear();
        Text2->clear();
    }
}

void frmproxy::Command1_Click()
{
    // A fresh record, so every saved value comes from the form and nothing loaded earlier carries
    // over.
    FtpOptions o;
    o.useProxy = Check1->isChecked();
    o.proxyName = Text1->text();
    o.proxyPort = Text2->text();
    o.startupDir = startup_t->text();
    o.timeout = timeout_t->text();
    // An empty message means the options were saved. Any other text is a refusal, which is shown
    // to the user while the dialog stays open.
    const QString message = save_ftp_options(o);
    if (message.isEmpty()) {
        accept();
        return;
    }
    // After the message box, the keyboard goes to the field at fault: the time-out box when the
    // message is timeoutRangeText, otherwise the proxy name.
    core::msgbox(message);
    (message == timeoutRangeText ? timeout_t : Text1)->setFocus();
}

} // namespace ftp
