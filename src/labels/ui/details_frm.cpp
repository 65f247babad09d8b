/*
 * Read-only window showing a saved label format: its type, its size and the text of each of the
 * kLines lines. The constructor builds plain-text value labels and fills them once through
 * Form_Load from find_format(label_details_format()). It then sizes the window to its contents and
 * centres it. Close, Escape, Return and Enter all click the same button, which unloads the form
 * through Screens.
 */
#include "labels/ui/details_frm.h"

#include "core/errorlog.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "labels/formats.h"
#include "platform/lqerror.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace labels {

namespace {
QLabel *value(const QString &name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    // Plain text, so stored line text that looks like markup shows exactly as saved.
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(220);
    return l;
}
} // namespace

Details_frm::Details_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Format Details"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Qt deletes the window when it closes, so no pointer to it may be kept.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *heading = new QLabel(QStringLiteral("Details of the selected format:-"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    ltype = value(QStringLiteral("ltype"), this);
    lsize = value(QStringLiteral("lsize"), this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Label Type:"), ltype);
    form->addRow(QStringLiteral("Label Size:"), lsize);
    for (int i = 0; i < kLines; ++i) {
        field[i] = value(QStringLiteral("field%1").arg(i + 1), this);
        form->addRow(QStringLiteral("Line %1:").arg(i + 1), field[i]);
    }
    auto *note = new QLabel(QStringLiteral("(To edit these entries please go to Preferences/Labels)"), this);
    Command1 = new QPushButton(QStringLiteral("&Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Command1, &QPushButton::clicked, this, &Details_frm::Command1_Click);
    // Each key clicks Command1, so every way of closing takes the same unload path.
    for (QKeySequence key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, Command1, &QPushButton::click);

    Form_Load();
    adjustSize();
    core::place_centred_when_shown(this);
}

void Details_frm::Form_Load()
{
    try {
        const auto format = find_format(label_details_format());
        // A name with no saved format is reported through error_trap, and the value labels stay
        // empty.
        if (!format)
            throw platform::LqError(
                platform::errnum::Database,
                QStringLiteral("The label format '%1' no longer exists.").arg(label_details_format()));
        ltype->setText(format->ltype);
        lsize->setText(format->lsize);
        for (int i = 0; i < kLines; ++i)
            field[i]->setText(format->lines[i]);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Details_frm"), QStringLiteral("Form_load"));
    }
}

void Details_frm::Command1_Click()
{
    core::Screens::unloadLater(formName());
}

} // namespace labels
