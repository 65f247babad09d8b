/*
 * Two dialogs over formula_tbl. labelaudit_frm lists the labels by number or by one of their eight
 * lines, lets the user select and delete entries, and on Submit keeps only the entries left,
 * through keep_labels. addlabel_frm appends one label from eight line edits through
 * add_numbered_label. After a successful write, each dialog hides, unloads itself and refreshes
 * PreviewLbls. In labelaudit_frm, preview_li and the hidden lineno_li hold the same rows in the
 * same order, with lineno_li carrying each row's label number, so every removal must be made in
 * both lists.
 */
#include "labels/ui/labelaudit.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "labels/numbering.h"
#include "labels/sheet.h"
#include "labels/ui/preview.h"
#include "platform/lqerror.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace labels {

using core::Screens;

namespace {

template <class T> T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

void fixedCentred(QDialog *d, const QSize &size)
{
    // Owned by the main window, so it stays over it and off the task bar.
    if (!d->parentWidget())
        if (QWidget *main = Screens::find(QStringLiteral("menuFrm")))
            d->setParent(main);
    d->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    d->setModal(true);
    // Never smaller than the size hint, so the contents are not clipped.
    d->setFixedSize(size.expandedTo(d->sizeHint()));
    core::place_centred_when_shown(d);
}

// The message, then the preview reads formula_tbl again.
void refreshPreview()
{
    // The message is shown before the preview reads the table again.
    core::msgbox(QStringLiteral("Refreshing data. Please wait..."));
    if (auto *p = Screens::find<PreviewLbls>(PreviewLbls::formName()))
        p->refresh();
}

} // namespace

labelaudit_frm::labelaudit_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Label Audit"));
    Label1 = named(new QLabel(QStringLiteral("Key Field : "), this), QStringLiteral("Label1"));
    kfield_c = named(new QComboBox(this), QStringLiteral("kfield_c"));
    Label1->setBuddy(kfield_c);
    preview_li = named(new QListWidget(this), QStringLiteral("preview_li"));
    preview_li->setSelectionMode(QAbstractItemView::ExtendedSelection);
    preview_li->setTextElideMode(Qt::ElideRight);
    lineno_li = named(new QListWidget(this), QStringLiteral("lineno_li"));
    lineno_li->hide();
    Select_b = named(new QPushButton(QStringLiteral("Select All"), this), QStringLiteral("Select_b"));
    dselect_b = named(new QPushButton(QStringLiteral("Deselect All"), this), QStringLiteral("dselect_b"));
    Reverse_b = named(new QPushButton(QStringLiteral("Reverse"), this), QStringLiteral("Reverse_b"));
    Delete_b = named(new QPushButton(QStringLiteral("Delete"), this), QStringLiteral("Delete_b"));
    Submit_b = named(new QPushButton(QStringLiteral("Submit"), this), QStringLiteral("Submit_b"));
    Cancel_b = named(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("Cancel_b"));
    Submit_b->setDefault(true);

    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(Label1);
    keyRow->addWidget(kfield_c, 1);
    auto *right = new QVBoxLayout;
    for (QPushButton *b : {Select_b, dselect_b, Reverse_b, Delete_b, Cancel_b})
        right->addWidget(b);
    right->addStretch(1);
    auto *grid = new QGridLayout(this);
    grid->addLayout(keyRow, 0, 0);
    grid->addWidget(preview_li, 1, 0);
    grid->addLayout(right, 1, 1);
    grid->addWidget(Submit_b, 2, 0, Qt::AlignLeft);
    grid->setRowStretch(1, 1);

    // activated fires only on a choice by the user, not on setCurrentIndex in Form_Load.
    connect(kfield_c, &QComboBox::activated, this, &labelaudit_frm::kfield_c_Click);
    connect(Select_b, &QPushButton::clicked, this, &labelaudit_frm::Select_b_Click);
    connect(dselect_b, &QPushButton::clicked, this, &labelaudit_frm::dselect_b_Click);
    connect(Reverse_b, &QPushButton::clicked, this, &labelaudit_frm::Reverse_b_Click);
    connect(Delete_b, &QPushButton::clicked, this, &labelaudit_frm::Delete_b_Click);
    connect(Submit_b, &QPushButton::clicked, this, &labelaudit_frm::Submit_b_Click);
    connect(Cancel_b, &QPushButton::clicked, this, &labelaudit_frm::Cancel_b_Click);
    connect(this, &QDialog::rejected, this, [] { Screens::unloadLater(formName()); });

    Form_Load();
    // A list the user reads through: it opens roomy and grows with the window.
    if (QWidget *main = Screens::find(QStringLiteral("menuFrm")))
        setParent(main, windowFlags());
    setModal(true);
    // A starting size rather than a fixed one, so the list can grow.
    resize(QSize(520, 440).expandedTo(sizeHint()));
}

void labelaudit_frm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Centred only on the first show, so a position the user chooses later is kept.
    if (!m_placed) {
        m_placed = true;
        core::place_centred(this);
    }
}

void labelaudit_frm::Form_Load()
{
    kfield_c->addItem(QStringLiteral("Label number"));
    for (int k = 1; k <= 8; ++k)
        kfield_c->addItem(QStringLiteral("Label line %1").arg(k));
    try {
        // lineno_li starts as 1 to count, every label kept. If counting fails, both lists stay
        // empty.
        m_count = label_count();
        for (qint64 n = 1; n <= m_count; ++n)
            lineno_li->addItem(QString::number(n));
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("form load"));
        return;
    }
    kfield_c->setCurrentIndex(0);
    kfield_c_Click(0);
    if (preview_li->count() > 0)
        preview_li->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

void labelaudit_frm::kfield_c_Click(int index)
{
    // Only the labels still kept are listed, so both lists stay in step.
    try {
        const QList<QStringList> rows = read_formula_rows();
        preview_li->clear();
        // Rebuilt from lineno_li, so deleted labels stay gone. Index 0 shows "Label n"; index k
        // shows line k of label n, taken from row n - 1, and is empty if that row is missing.
        for (int i = 0; i < lineno_li->count(); ++i) {
            const qint64 n = lineno_li->item(i)->text().toLongLong();
            if (index <= 0)
                preview_li->addItem(QStringLiteral("Label %1").arg(n));
            else
                preview_li->addItem(rows.value(n - 1).value(index - 1));
        }
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("kfield_c"));
    }
}

void labelaudit_frm::Select_b_Click()
{
    for (int i = 0; i < preview_li->count(); ++i)
        preview_li->item(i)->setSelected(true);
}

void labelaudit_frm::dselect_b_Click()
{
    for (int i = 0; i < preview_li->count(); ++i)
        preview_li->item(i)->setSelected(false);
}

void labelaudit_frm::Reverse_b_Click()
{
    for (int i = 0; i < preview_li->count(); ++i)
        preview_li->item(i)->setSelected(!preview_li->item(i)->isSelected());
}

void labelaudit_frm::Delete_b_Click()
{
    int i = 0;
    // i advances only past unselected rows, since takeItem moves later rows up. With all three of
    // three rows selected, two are removed and the last stops with the message.
    while (i < preview_li->count()) {
        if (!preview_li->item(i)->isSelected()) {
            ++i;
            continue;
        }
        if (preview_li->count() == 1) {
            core::msgbox(QStringLiteral("Cannot delete all records."));
            return;
        }
        delete preview_li->takeItem(i);
        // The same index in both lists, which keeps them aligned.
        delete lineno_li->takeItem(i);
    }
}

void labelaudit_frm::Submit_b_Click()
{
    QList<qint64> kept;
    for (int i = 0; i < lineno_li->count(); ++i)
        kept << lineno_li->item(i)->text().toLongLong();
    try {
        keep_labels(kept);
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("Submit_b"));
        return;
    }
    // Hidden before unloading and before the refresh message, so it is not left showing behind
    // that message.
    hide();
    Screens::unloadLater(formName());
    refreshPreview();
}

void labelaudit_frm::Cancel_b_Click()
{
    reject();
}

addlabel_frm::addlabel_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Add new label"));
    auto *grid = new QGridLayout(this);
    for (int k = 0; k < 8; ++k) {
        line[k] = named(new QLineEdit(this), QStringLiteral("line%1").arg(k + 1));
        auto *caption = new QLabel(QStringLiteral("Line %1").arg(k + 1), this);
        caption->setBuddy(line[k]);
        grid->addWidget(caption, k, 0);
        grid->addWidget(line[k], k, 1);
    }
    Add_b = named(new QPushButton(QStringLiteral("Add"), this), QStringLiteral("Add_b"));
    Cancel_b = named(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("Cancel_b"));
    Add_b->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Add_b);
    buttons->addWidget(Cancel_b);
    grid->setRowStretch(8, 1);
    grid->addLayout(buttons, 9, 0, 1, 2);
    connect(Add_b, &QPushButton::clicked, this, &addlabel_frm::Add_b_Click);
    connect(Cancel_b, &QPushButton::clicked, this, &addlabel_frm::Cancel_b_Click);
    connect(this, &QDialog::rejected, this, [] { Screens::unloadLater(formName()); });
    // fixedCentred enlarges this to the size hint when the hint is bigger.
    fixedCentred(this, QSize(4680 / 15, 4770 / 15));
}

void addlabel_frm::Add_b_Click()
{
    QStringList lines;
    for (QLineEdit *l : line)
        lines << l->text();
    try {
        add_numbered_label(lines);
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("abbbclick"));
        return;
    }
    hide();
    Screens::unloadLater(formName());
    refreshPreview();
}

void addlabel_frm::Cancel_b_Click()
{
    reject();
}

} // namespace labels
