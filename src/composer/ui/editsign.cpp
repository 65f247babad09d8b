/*
 * A dialog edits the text of one existing signature whose title is fixed. The text is loaded
 * through signature_text when the dialog is built. Update refuses blank text, stores it with
 * update_signature_text, hands a preview to the picker that opened it, and accepts. Cancel rejects
 * with nothing stored, and Help and F1 both open help topic 26.
 */
#include "composer/ui/editsign.h"

#include "composer/signatures.h"
#include "composer/ui/signature.h"
#include "composer/ui/signtextframe.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "platform/lqerror.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace composer {

EditSign::EditSign(Signature *picker, const QString &title, QWidget *parent) : QDialog(parent), m_picker(picker)
{
    setObjectName(QStringLiteral("EditSign"));
    setWindowTitle(QStringLiteral("Signature"));
    Text1 = new QLineEdit(title, this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // The title names the row being updated, so it cannot be changed here.
    Text1->setReadOnly(true);
    Text2 = new QPlainTextEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto make = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    clear_b = make(QStringLiteral("clear_b"), QStringLiteral("Clear"));
    update_b = make(QStringLiteral("update_b"), QStringLiteral("Update"));
    // The other buttons are not auto-default, so Enter outside the text box always means Update.
    update_b->setDefault(true);
    cancel_b = make(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    help_b = make(QStringLiteral("help_b"), QStringLiteral("&Help"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Signature Title:"), this));
    layout->addWidget(Text1);
    QGroupBox *frame = signature_text_frame(QStringLiteral("Signature Text"), Text2, clear_b, this);
    layout->addWidget(frame, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch();
    buttons->addWidget(update_b);
    buttons->addWidget(cancel_b);
    layout->addLayout(buttons);
    resize(420, 360);

    connect(cancel_b, &QPushButton::clicked, this, &QDialog::reject);
    connect(update_b, &QPushButton::clicked, this, &EditSign::update_b_Click);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(26); });
    // F1 reaches the window before any of its controls.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [] { core::show_help(26); });

    try {
        // If the text cannot be read, the error is logged and the dialog still opens with an empty
        // text box.
        Text2->setPlainText(signature_text(title));
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Editsign"), QStringLiteral("Form_load"));
    }
}

void EditSign::update_b_Click()
{
    // Text that is only whitespace is refused. The text is stored as typed, not trimmed.
    if (Text2->toPlainText().trimmed().isEmpty()) {
        core::msgbox(QStringLiteral("Please enter signature"));
        Text2->setFocus();
        return;
    }
    try {
        update_signature_text(Text1->text(), Text2->toPlainText());
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Editsign"), QStringLiteral("update_b"));
        return;
    }
    // m_picker may be null. The preview is built with trim_spaces then crlf_lines, as in NewSign.
    if (m_picker)
        m_picker->setPreview(crlf_lines(core::trim_spaces(Text2->toPlainText())));
    accept();
}

} // namespace composer
