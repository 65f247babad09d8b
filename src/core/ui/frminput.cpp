/*
 * A modal one-line question whose caller fills the caption, Label1 and Text1 before showing it.
 * The buttons record the answer in f as well as in the dialog's result: OK sets 1 and accepts,
 * Cancel sets 0 and rejects. Focus goes to the text box each time the dialog is shown.
 */
#include "core/ui/frminput.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace core {

frmInput::frmInput(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInput"));
    setWindowTitle(QStringLiteral("Dialog Caption"));
    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(QStringLiteral("Text1"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMinimumWidth(260);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto *layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(Text1, 1, 0);
    layout->addWidget(OKButton, 0, 1);
    layout->addWidget(CancelButton, 1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKButton, &QPushButton::clicked, this, &frmInput::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmInput::CancelButton_Click);
}

void frmInput::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
}

void frmInput::OKButton_Click()
{
    f = 1;
    accept();
}

void frmInput::CancelButton_Click()
{
    // Escape or the window's close button rejects without running this slot and leaves f as it
    // was: 0 unless OK ran before.
    f = 0;
    reject();
}

} // namespace core
