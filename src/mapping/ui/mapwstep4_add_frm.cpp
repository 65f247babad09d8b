/*
 * Modal dialog that shows the value of the field being added, lets the user move texts out of it
 * into an ignore list, and on Save stores the field in the map draft. It is built from the draft's
 * pending field name and value, which addThisField sets just before loading it. The step's inputs
 * for position, edited name and code state must be given before Save uses them. Pressing Ignore
 * takes the focus away and the box then drops its selection, so the selection is kept apart:
 * m_picked holds the selected text and m_pickedIn the text it was made in. Any edit that changes
 * the text forgets the kept selection.
 */
#include "mapping/ui/mapwstep4_add_frm.h"

#include "core/errorlog.h"
#include "core/ui/dialogkeys.h"
#include "mapping/layout.h"
#include "mapping/mapdraft.h"
#include "platform/ui/shownstartdelegate.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mapping {

MapWStep4_Add_frm::MapWStep4_Add_frm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MapWStep4_Add_frm"));
    setWindowTitle(QStringLiteral("Map mails wizard - Add this field"));
    setModal(true);
    setFont(QFont(QStringLiteral("Tahoma"), 9));

    auto *title = new QLabel(QStringLiteral("This field will be added to the mapped format"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *advice = new QLabel(
        QStringLiteral("If this mail format contains information at the beginning of the message that need not be "
                       "added to the database, you should advise the wizard to ignore this information by selecting "
                       "the text to be ignored and clicking on Ignore this text button below."),
        this);
    advice->setWordWrap(true);
    field_lb = new QLabel(this);
    field_lb->setObjectName(QStringLiteral("field_lb"));
    // Plain text, so a field name is never read as markup.
    field_lb->setTextFormat(Qt::PlainText);
    fieldval_t = new QLineEdit(this);
    fieldval_t->setObjectName(QStringLiteral("fieldval_t"));
    ignore_b = new QPushButton(QStringLiteral("Ignore this text"), this);
    ignore_b->setObjectName(QStringLiteral("ignore_b"));
    // Ignore is enabled only once some text is selected.
    ignore_b->setEnabled(false);
    ignore_l = new QListWidget(this);
    ignore_l->setObjectName(QStringLiteral("ignore_l"));
    // Mail values stay whole in the rows; the list shows their start.
    platform::showStartOfValues(ignore_l);
    ignore_l->setMinimumHeight(80);
    // The list stays hidden until it has an entry.
    ignore_l->hide();
    save_b = new QPushButton(QStringLiteral("Save"), this);
    save_b->setObjectName(QStringLiteral("save_b"));
    save_b->setDefault(true);
    cancel_b = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_b->setObjectName(QStringLiteral("cancel_b"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(advice);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Field Name:"), this), 0, 0);
    grid->addWidget(field_lb, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("This is how the data will be stored:"), this), 1, 0);
    grid->addWidget(fieldval_t, 1, 1);
    layout->addLayout(grid);
    auto *ignore = new QHBoxLayout;
    ignore->addWidget(ignore_b, 0, Qt::AlignTop);
    ignore->addWidget(ignore_l, 1);
    ignore->addStretch();
    layout->addLayout(ignore, 1); // the room a larger window gives goes to the list
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save_b);
    buttons->addWidget(cancel_b);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    // Pressing the button (or tabbing to it) takes the focus from the box, and the box
    // drops its selection then: the button acts on the selection remembered here.
    connect(fieldval_t, &QLineEdit::selectionChanged, this, &MapWStep4_Add_frm::rememberSelection);
    // An edit that makes the text differ from the one the selection was made in forgets the
    // selection; setting the same text keeps it.
    connect(fieldval_t, &QLineEdit::textChanged, this, [this] {
        if (fieldval_t->text() != m_pickedIn)
            forgetSelection();
    });
    connect(ignore_b, &QPushButton::clicked, this, &MapWStep4_Add_frm::ignoreClicked);
    connect(save_b, &QPushButton::clicked, this, &MapWStep4_Add_frm::saveClicked);
    connect(cancel_b, &QPushButton::clicked, this, &QDialog::reject);
    core::set_dialog_keys(this, save_b, cancel_b);

    const MapDraft &draft = map_draft();
    field_lb->setText(draft.pending_field_name);
    QString value = draft.pending_field_value;
    // A field edited again under its own name gets its ignore texts back.
    const int row = draft.findField(draft.pending_field_name, Qt::CaseSensitive);
    if (row >= 0 && !draft.fields().at(row).ignoreCharacter.isEmpty()) {
        // Stored ignore texts are joined with "@@@", as saveClicked writes them; each is listed
        // and removed from the value ignoring case, whereas a newly ignored text is removed with
        // exact case.
        for (const QString &part : draft.fields().at(row).ignoreCharacter.split(QStringLiteral("@@@"))) {
            ignore_l->addItem(part);
            ignore_l->show();
            value = remove_all(value, part, Qt::CaseInsensitive);
        }
    }
    fieldval_t->setText(value);
    // Height 0, so growToContent sets the height the wrapped text needs at 460 wide.
    resize(460, 0);
    growToContent();
}

// The explanation wraps, so its height depends on the width: the window takes what the
// content needs at its width (the list of ignored texts comes and goes).
void MapWStep4_Add_frm::growToContent()
{
    // Activated first so the height query sees the current content, including a list just shown.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    // Only grows the window, never shrinks it.
    if (needed > height())
        resize(width(), needed);
}

void MapWStep4_Add_frm::rememberSelection()
{
    // A selection records its text and the text it was made in, and enables Ignore.
    if (fieldval_t->hasSelectedText()) {
        m_picked = fieldval_t->selectedText();
        m_pickedIn = fieldval_t->text();
        ignore_b->setEnabled(true);
    } else if (fieldval_t->hasFocus()) {
        // Cleared inside the box: nothing is picked any more.
        forgetSelection();
    }
}

void MapWStep4_Add_frm::forgetSelection()
{
    m_picked.clear();
    m_pickedIn.clear();
    ignore_b->setEnabled(false);
}

void MapWStep4_Add_frm::ignoreClicked()
{
    // A live selection is preferred, then the remembered one; with neither, nothing happens.
    const QString picked = fieldval_t->hasSelectedText() ? fieldval_t->selectedText() : m_picked;
    if (picked.isEmpty())
        return;
    // Forgotten before the text changes, so Ignore is disabled until a new selection is made.
    forgetSelection();
    // Shown before growing, so the list's height is counted in the window's height.
    ignore_l->show();
    growToContent();
    ignore_l->addItem(picked);
    fieldval_t->setText(remove_all(fieldval_t->text(), picked, Qt::CaseSensitive));
    fieldval_t->setFocus(Qt::OtherFocusReason);
}

void MapWStep4_Add_frm::saveClicked()
{
    try {
        MapDraft &draft = map_draft();
        QStringList ignored;
        for (int i = 0; i < ignore_l->count(); ++i)
            ignored.append(ignore_l->item(i)->text());
        // The ignore texts are joined with "@@@", which the constructor splits again, and the code
        // kind is stored as its number, which the code dialog reads back as "1" for fixed.
        const MapField field{draft.pending_field_name, position_of(m_inputs.positionText),
                             ignored.join(QStringLiteral("@@@")), QString::number(draft.map_code_kind),
                             fieldval_t->text()};
        // The flag is true only when the box is ticked and map_code_kind is 1, the fixed choice
        // submitted in the code dialog.
        draft.storeField(field, m_inputs.editedName, m_inputs.codeTicked && draft.map_code_kind == 1);
    } catch (const std::exception &e) {
        // On failure the dialog stays open and is not accepted, so addThisField keeps the inputs
        // as they were.
        core::error_trap(e, QStringLiteral("MapWizardStep4_add_frm"), QStringLiteral("save_b"));
        return;
    }
    accept();
}

} // namespace mapping
