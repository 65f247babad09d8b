/*
 * A frameless modal panel on a pale-yellow background that lists the two folders holding template
 * files, with a Close button. The folders are shown as native paths under the program folder. A
 * boxed frame fills the dialog and holds every label, so the box line forms the panel's edge.
 */
#include "templates/ui/templatehlp_frm.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace templates {

templatehlp_frm::templatehlp_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    // With no window frame, the border frame drawn below is the panel's only outline.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    // Needed for the palette's Window colour to be painted behind the children.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 192));
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);

    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("Shape1"));
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    border->setLineWidth(2);

    auto bold = [](QLabel *l) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    // Plain text so a path is never read as markup, and selectable so it can be copied. The path
    // is built from the program folder and shown with the platform's separators, for example
    // backslashes on Windows.
    auto path = [](const QString &relative) {
        auto *l = new QLabel(QDir::toNativeSeparators(platform::ProgramFolder::file(relative)));
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    Label1 = bold(new QLabel(QStringLiteral("Where to find html templates:")));
    Label2 = bold(new QLabel(QStringLiteral("1. Lumenquill Wizard templates")));
    Label3 = path(QStringLiteral("html_mail"));
    Label4 = bold(new QLabel(QStringLiteral("2. Your own saved templates")));
    Label5 = path(QStringLiteral("forms/forms"));
    const QList<QPair<QLabel *, const char *>> names = {
        {Label1, "Label1"}, {Label2, "Label2"}, {Label3, "Label3"}, {Label4, "Label4"}, {Label5, "Label5"}};
    // Each label gets its member's name as its object name.
    for (const auto &[label, name] : names)
        label->setObjectName(QString::fromLatin1(name));
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(2);
    Command1 = new QPushButton(QStringLiteral("Close"));
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);

    auto *inner = new QVBoxLayout(border);
    inner->addWidget(Label1);
    inner->addWidget(line);
    inner->addWidget(Label2);
    // Sets the widget 22 pixels in from the left, under the numbered headings.
    auto indent = [](QWidget *w) {
        auto *row = new QHBoxLayout;
        row->addSpacing(22);
        row->addWidget(w, 1);
        return row;
    };
    inner->addLayout(indent(Label3));
    inner->addWidget(Label4);
    inner->addLayout(indent(Label5));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addStretch();
    inner->addLayout(buttons);
    auto *outer = new QVBoxLayout(this);
    // No margins, so the border frame reaches the dialog's edges.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(border);

    // Close and Escape both close the panel.
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    // 5940 by 2400 twips is 396 by 160 pixels, a floor under the size hint.
    resize(sizeHint().expandedTo(QSize(5940 / 15, 2400 / 15)));
}

} // namespace templates
