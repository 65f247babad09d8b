/*
 * Dialog that adds a column of a contact table to one of the kLines label lines. Form_Load refills
 * the field list from offered_columns for the given table and resets the position to Line1 each
 * time the dialog opens. OK parses the line number out of the position text, adds the field to
 * label_lines() with add_to_line, asks an open LabelPref to show the change, and accepts. Only
 * rejecting (Cancel or the close button) unloads the form through Screens.
 */
#include "labels/ui/add.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/screens.h"
#include "labels/formats.h"
#include "labels/ui/labelpref.h"
#include "platform/lqerror.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace labels {

namespace {
const QString kHint = QStringLiteral("Line1 is Suitable only for generating reference codes");
}

add::add(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Add"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    Label3 = new QLabel(
        QStringLiteral("Select the field you would like to add, then choose its position in the label."), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    Fields_c = new QComboBox(this);
    Fields_c->setObjectName(QStringLiteral("Fields_c"));
    Fields_c->setMinimumContentsLength(20);
    Position_c = new QComboBox(this);
    Position_c->setObjectName(QStringLiteral("Position_c"));
    Position_c->addItem(QStringLiteral("Line1(for ref. code)"));
    for (int i = 2; i <= kLines; ++i)
        Position_c->addItem(QStringLiteral("Line%1").arg(i));
    help_l = new QLabel(this);
    help_l->setObjectName(QStringLiteral("help_l"));
    // The hint comes and goes with the position; its room stays, so the buttons under it
    // stay where the user saw them.
    help_l->setText(kHint);
    // Sized to the hint text before clearing, so hiding the hint does not shrink the dialog.
    help_l->setMinimumSize(help_l->sizeHint());
    help_l->clear();
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Field:"), Fields_c);
    form->addRow(QStringLiteral("Position:"), Position_c);
    form->addRow(QString(), help_l);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label3);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Keeps the hint in step with the chosen position.
    connect(Position_c, &QComboBox::currentIndexChanged, this, &add::Position_c_Click);
    connect(Command1, &QPushButton::clicked, this, &add::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &add::Command2_Click);
    connect(this, &QDialog::rejected, this, [] { core::Screens::unloadLater(formName()); });
}

void add::Form_Load(const QString &table)
{
    Fields_c->clear();
    Position_c->setCurrentIndex(0);
    // setCurrentIndex(0) emits nothing when the index is already 0, so the hint is updated
    // explicitly.
    Position_c_Click();
    try {
        Fields_c->addItems(offered_columns(table));
        // An empty list is raised as an LqError so error_trap reports it like any other failure.
        if (Fields_c->count() == 0)
            throw platform::LqError(platform::errnum::Invalid,
                                    QStringLiteral("The table '%1' has no columns to put on a label.").arg(table));
        Fields_c->setCurrentIndex(0);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Add"), QStringLiteral("Form Load"));
    }
}

void add::Position_c_Click()
{
    help_l->setText(Position_c->currentIndex() == 0 ? kHint : QString());
}

void add::Command1_Click()
{
    const QString field = Fields_c->currentText().trimmed();
    QString line = Position_c->currentText();
    // With the suffix removed every entry reads "LineN", so mid(4) leaves the digits: "Line3"
    // gives 3. Text that does not parse gives 0 and nothing is added.
    line.remove(QStringLiteral("(for ref. code)"), Qt::CaseInsensitive);
    const int n = line.mid(4).toInt();
    if (!field.isEmpty() && n >= 1 && n <= kLines) {
        // A false return is reported to the user as the three-field limit.
        if (!add_to_line(label_lines()[n - 1], field))
            core::msgbox(QStringLiteral("You can only add 3 fields to a single line."), core::MsgButtons::Ok,
                         QStringLiteral("Add"), core::MsgIcon::Information);
    }
    // The editor page is refreshed even when nothing was added.
    if (auto *page = core::Screens::find<LabelPref>(LabelPref::formName()))
        page->showdata_add();
    accept();
}

void add::Command2_Click()
{
    reject();
}

} // namespace labels
