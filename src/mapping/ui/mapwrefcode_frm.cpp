/*
 * Dialog that records whether one field's reference code comes from fixed description and code
 * pairs or is made dynamically, and writes the choice into the map draft on Submit. loadFor is
 * called after construction to clear the lists and, for a field edited again, restore its earlier
 * choice and pairs. Submit sets map_code_kind to 1 with the pairs for fixed options, or 2
 * otherwise, and marks codes as given, which addThisField requires when the code box is ticked.
 * Cancel emits cancelled and marks codes as not given.
 */
#include "mapping/ui/mapwrefcode_frm.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "mapping/mapdraft.h"
#include "mapping/ui/formhelpers.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace mapping {

namespace {
const QString kName = QStringLiteral("MapWRefcode_frm");
}

// Not modal and deleted when closed, so the field step can stay in use while it is open.
MapWRefcode_frm::MapWRefcode_frm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Reference code"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    auto *question = new QLabel(QStringLiteral("Is this reference code :"), this);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    fixed_op = new QRadioButton(QStringLiteral("generated from a set of fixed options"), this);
    fixed_op->setObjectName(QStringLiteral("fixed_op"));
    dynamic_op = new QRadioButton(QStringLiteral("generated dynamically(like a ticket)"), this);
    dynamic_op->setObjectName(QStringLiteral("dynamic_op"));
    auto *group = new QButtonGroup(this);
    group->addButton(fixed_op);
    group->addButton(dynamic_op);
    desc_l = new QListWidget(this);
    desc_l->setObjectName(QStringLiteral("desc_l"));
    code_l = new QListWidget(this);
    code_l->setObjectName(QStringLiteral("code_l"));
    desc_t = new QLineEdit(this);
    desc_t->setObjectName(QStringLiteral("desc_t"));
    code_t = new QLineEdit(this);
    code_t->setObjectName(QStringLiteral("code_t"));
    add_b = new QPushButton(QStringLiteral("Add"), this);
    add_b->setObjectName(QStringLiteral("add_b"));
    submit_b = new QPushButton(QStringLiteral("Submit"), this);
    submit_b->setObjectName(QStringLiteral("submit_b"));
    cancel_b = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_b->setObjectName(QStringLiteral("cancel_b"));
    help_b = new QPushButton(QStringLiteral("&Help"), this);
    help_b->setObjectName(QStringLiteral("help_b"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(fixed_op);
    layout->addWidget(dynamic_op);
    auto *pairs = new QGridLayout;
    pairs->addWidget(new QLabel(QStringLiteral("Description"), this), 0, 0);
    pairs->addWidget(new QLabel(QStringLiteral("Code"), this), 0, 1);
    pairs->addWidget(desc_l, 1, 0);
    pairs->addWidget(code_l, 1, 1);
    pairs->addWidget(desc_t, 2, 0);
    pairs->addWidget(code_t, 2, 1);
    pairs->addWidget(add_b, 2, 2);
    layout->addLayout(pairs);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(submit_b);
    buttons->addWidget(cancel_b);
    buttons->addWidget(help_b);
    layout->addLayout(buttons);
    setFixedSize(420, 330);

    // Only the option being turned on acts: fixed enables the pairs, dynamic disables them.
    connect(fixed_op, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            enablePairs(true);
    });
    connect(dynamic_op, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            enablePairs(false);
    });
    connect(add_b, &QPushButton::clicked, this, &MapWRefcode_frm::addClicked);
    connect(submit_b, &QPushButton::clicked, this, &MapWRefcode_frm::submitClicked);
    connect(cancel_b, &QPushButton::clicked, this, &MapWRefcode_frm::cancelClicked);
    core::set_dialog_keys(this, submit_b, cancel_b);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(4); });
    // F1 opens the same help while the focus is anywhere inside the dialog.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f1, &QShortcut::activated, this, [] { core::show_help(4); });
    // The pairs start disabled, since neither option is checked yet.
    enablePairs(false);
}

void MapWRefcode_frm::enablePairs(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(desc_l), static_cast<QWidget *>(code_l), static_cast<QWidget *>(desc_t),
                       static_cast<QWidget *>(code_t), static_cast<QWidget *>(add_b)})
        w->setEnabled(on);
}

// Nothing is restored when the box is unticked, the name is empty or no field has that name, and
// then neither option is checked. A stored referenceCode of "1" after trimming, which the add
// dialog writes for kind 1, restores fixed with its pairs; any other value restores dynamic.
void MapWRefcode_frm::loadFor(bool codeTicked, const QString &editedName)
{
    try {
        desc_l->clear();
        code_l->clear();
        enablePairs(false);
        if (!codeTicked)
            return;
        const MapDraft &draft = map_draft();
        const int row = draft.findField(editedName, Qt::CaseInsensitive);
        if (editedName.isEmpty() || row < 0)
            return;
        const MapField &field = draft.fields().at(row);
        if (field.referenceCode.trimmed() != QLatin1String("1")) {
            dynamic_op->setChecked(true);
            return;
        }
        fixed_op->setChecked(true);
        // Codes are matched to the field by name, ignoring case; row i of desc_l pairs with row i
        // of code_l.
        for (const MapCode &code : draft.codesOf(field.fieldname, Qt::CaseInsensitive)) {
            desc_l->addItem(code.referenceValue);
            code_l->addItem(code.referenceCode);
        }
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Mapwrefcode"), QStringLiteral("form load"));
    }
}

// The description must be non-empty as typed and the code non-empty after trimming; both are added
// as typed and together, so the two lists keep the same length.
void MapWRefcode_frm::addClicked()
{
    if (desc_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("Please enter description"));
        desc_t->setFocus();
        return;
    }
    if (code_t->text().trimmed().isEmpty()) {
        core::msgbox(QStringLiteral("Please enter code"));
        code_t->setFocus();
        return;
    }
    desc_l->addItem(desc_t->text());
    code_l->addItem(code_t->text());
    desc_t->clear();
    code_t->clear();
    desc_t->setFocus();
}

void MapWRefcode_frm::submitClicked()
{
    MapDraft &draft = map_draft();
    if (fixed_op->isChecked()) {
        // For fixed options the draft's pairs are replaced, not appended to; the dynamic choice
        // leaves them as they were.
        draft.map_code_descs.clear();
        draft.map_code_values.clear();
        for (int i = 0; i < desc_l->count(); ++i)
            draft.map_code_descs.append(desc_l->item(i)->text());
        for (int i = 0; i < code_l->count(); ++i)
            draft.map_code_values.append(code_l->item(i)->text());
        draft.map_code_kind = 1;
    } else {
        draft.map_code_kind = 2;
    }
    draft.map_codes_given = true;
    close_form(this, kName);
}

void MapWRefcode_frm::cancelClicked()
{
    // Emitted before the flag is cleared; the field step's handler unticks its code box.
    Q_EMIT cancelled();
    map_draft().map_codes_given = false;
    close_form(this, kName);
}

} // namespace mapping
