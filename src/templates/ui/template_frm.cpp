/*
 * Reopens a saved template. The user picks or types a file name in html_mail, the file is read,
 * and its values comment is parsed into the shared demoform state. The last step is then loaded
 * ahead with a proposed name, this form is unloaded, and the wizard restarts at background_frm.
 * Any failure shows a message and leaves this form open.
 */
#include "templates/ui/template_frm.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"
#include "platform/textfile.h"
#include "templates/templatefile.h"
#include "templates/ui/demoform.h"
#include "templates/ui/preview_w.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace templates {

template_Frm::template_Frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Select Template"));
    // Title bar only, with no close button; the user leaves through Next or Cancel.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    Label1 = new QLabel(QStringLiteral("Select the HTML FileName"));
    Label1->setObjectName(QStringLiteral("Label1"));
    files_c = new QComboBox;
    files_c->setObjectName(QStringLiteral("files_c"));
    files_c->setEditable(true);
    // Editable so a name can be typed; NoInsert keeps typed text out of the list.
    files_c->setInsertPolicy(QComboBox::NoInsert);
    files_c->setMinimumWidth(160);
    Label1->setBuddy(files_c);
    Command1 = new QPushButton(QStringLiteral("N&ext»"));
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    cancel = new QPushButton(QStringLiteral("&Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));

    auto *row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(files_c, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(row);
    layout->addSpacing(24);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(Command1, &QPushButton::clicked, this, &template_Frm::Command1_Click);
    connect(cancel, &QPushButton::clicked, this, &template_Frm::cancel_Click);
    core::set_dialog_keys(this, Command1, cancel);
    // 5055 by 3855 twips is 337 by 257 pixels, a floor under the size hint.
    resize(sizeHint().expandedTo(QSize(5055 / 15, 3855 / 15)));
    core::place_centred(this);

    // The folder is kept so that Next resolves the name against the same folder the list came
    // from.
    m_folder = html_mail_dir();
    files_c->addItems(list_templates());
    // With no item chosen and the text cleared, the box starts empty rather than on the first
    // template.
    files_c->setCurrentIndex(-1);
    files_c->setEditText(QString());
}

void template_Frm::Command1_Click()
{
    const QString name = files_c->currentText();
    // Only files directly in html_mail can be opened here.
    const bool plain = !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                       name != QLatin1String(".") && name != QLatin1String("..");
    const QString path = QDir(m_folder).filePath(name);
    // isFile also refuses a directory of that name.
    if (!plain || !QFileInfo(path).isFile()) {
        core::msgbox(QStringLiteral("File does not exist"));
        return;
    }
    QString text;
    try {
        text = platform::readTextFile(path);
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("Command1_Click"));
        return;
    }
    const ReadValues read = read_values(text);
    // NoComment means no values comment was found and TooFew means its pieces fell short; in both
    // cases the state is left unchanged.
    if (read.result == ReadValues::Result::NoComment) {
        core::msgbox(QStringLiteral("Invalid File Format."));
        return;
    }
    if (read.result == ReadValues::Result::TooFew) {
        core::msgbox(QStringLiteral("Invalid file format."));
        return;
    }
    // The values go into the state shared by the wizard steps before any step is shown.
    apply_values(read.pieces, demoform::state());
    // If load returns null, the name box is left alone and the wizard still goes on.
    if (auto *last = core::Screens::load<preview_w>(preview_w::formName()))
        last->viewfile->setText(proposed_name(name));
    core::Screens::unloadLater(formName());
    core::Screens::show(QStringLiteral("background_frm"));
}

void template_Frm::cancel_Click()
{
    core::Screens::unloadLater(formName());
}

} // namespace templates
