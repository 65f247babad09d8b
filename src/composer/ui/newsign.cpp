/*
 * A dialog creates a signature from a title and its text. Finish refuses a blank title or blank
 * text, then stores both through add_signature. If the title already exists, that call returns a
 * name, which is reported, and the dialog stays open. On success the picker gets the new title and
 * preview, and the dialog accepts.
 */
#include "composer/ui/newsign.h"

#include "composer/signatures.h"
#include "composer/ui/signature.h"
#include "composer/ui/signtextframe.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "platform/lqerror.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace composer {

NewSign::NewSign(Signature *picker, QWidget *parent) : QDialog(parent), m_picker(picker)
{
    setObjectName(QStringLiteral("NewSign"));
    setWindowTitle(QStringLiteral("Create New Signature."));
    Text1 = new QLineEdit(QStringLiteral("Untitled"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text2 = new QPlainTextEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setLineWrapMode(QPlainTextEdit::NoWrap);
    clear_b = new QPushButton(QStringLiteral("Clear"), this);
    clear_b->setObjectName(QStringLiteral("clear_b"));
    clear_b->setAutoDefault(false);
    cancel_b = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_b->setObjectName(QStringLiteral("cancel_b"));
    cancel_b->setAutoDefault(false);
    finish_b = new QPushButton(QStringLiteral("Finish"), this);
    finish_b->setObjectName(QStringLiteral("finish_b"));
    finish_b->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter a name for your new signature:"), this));
    layout->addWidget(Text1);
    QGroupBox *frame = signature_text_frame(QStringLiteral("Signature Text:"), Text2, clear_b, this);
    layout->addWidget(frame, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_b);
    buttons->addWidget(finish_b);
    layout->addLayout(buttons);
    resize(420, 360);

    connect(cancel_b, &QPushButton::clicked, this, &QDialog::reject);
    connect(finish_b, &QPushButton::clicked, this, &NewSign::finish_b_Click);
    // Preselecting "Untitled" lets the first keystrokes replace it.
    Text1->selectAll();
}

void NewSign::finish_b_Click()
{
    // The title is trimmed before it is checked and stored, but the text is not.
    const QString title = Text1->text().trimmed();
    if (title.isEmpty()) {
        core::msgbox(QStringLiteral("Title of the Signature must be specified."), core::MsgButtons::Ok,
                     QStringLiteral("Title."), core::MsgIcon::Information);
        Text1->setFocus();
        return;
    }
    if (Text2->toPlainText().trimmed().isEmpty()) {
        core::msgbox(QStringLiteral("Please enter signature"), core::MsgButtons::Ok, QStringLiteral("Title."),
                     core::MsgIcon::Information);
        Text2->setFocus();
        return;
    }
    try {
        // add_signature returns a value only on a title clash. The message shows the name it
        // returns.
        if (const std::optional<QString> existing = add_signature(title, Text2->toPlainText())) {
            core::msgbox(QStringLiteral("The Signature with the Title ") + *existing +
                             QStringLiteral(" already exists."),
                         core::MsgButtons::Ok, QStringLiteral("Error."), core::MsgIcon::Critical);
            return;
        }
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("NewSign"), QStringLiteral("finish_b"));
        return;
    }
    // addTitle adds the row, selects it and shows the preview, without reading the store again.
    if (m_picker)
        m_picker->addTitle(title, crlf_lines(core::trim_spaces(Text2->toPlainText())));
    accept();
}

} // namespace composer
