/*
 * Second export step: a field picker that sets the chosen table's exportable columns against the
 * columns picked for export. The picks are read from and written back to ExportState's
 * export_fields as one comma-joined string, so they survive moving between steps. Next stores them
 * and shows export_frm3, Previous reopens step 1 as a non-modal window, Cancel clears them, and
 * the close box leaves them untouched; m_closing stops closeEvent from closing the step a second
 * time after any of these.
 */
#include "dbmanager/ui/exportfrm2.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "dbmanager/exportjob.h"
#include "dbmanager/exportstate.h"
#include "dbmanager/ui/exportfrm1.h"
#include "dbmanager/ui/exportwizard.h"
#include "dbmanager/ui/fieldpicker.h"
#include "dbmanager/ui/wizardstep.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dbmanager {

// A top-level window of its own even when it is given a parent.
export_frm2::export_frm2(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Export stage2"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_picker = new FieldPicker(FieldPicker::Names{}, FieldPickerModel::Config::Full, false, this);
    m_picker->setTrapLabels({QStringLiteral("Export_frm2"), QStringLiteral("Add_b"), QStringLiteral("export frm"),
                             QStringLiteral("remove")});
    // The picker's lists and buttons are kept under this form's member names.
    sourcetbl_l = m_picker->availableList();
    destination_l = m_picker->chosenList();
    add_b = m_picker->addButton();
    Remove_b = m_picker->removeButton();
    UP = m_picker->upButton();
    down = m_picker->downButton();

    Label1 = new QLabel(QStringLiteral("Please Select Source Fields To Copy "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("Destination"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    help_b = button("help_b", QStringLiteral("&Help"));
    previous_b = button("previous_b", QStringLiteral("« Previous"));
    next_b = button("next_b", QStringLiteral("Next »"));
    cancel_b = button("cancel_b", QStringLiteral("&Cancel"));

    auto *captions = new QHBoxLayout;
    captions->addWidget(Label1);
    captions->addStretch();
    captions->addWidget(Label2);
    captions->addSpacing(140);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch();
    buttons->addWidget(previous_b);
    buttons->addWidget(next_b);
    buttons->addWidget(cancel_b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(captions);
    layout->addWidget(m_picker, 1);
    layout->addLayout(buttons);
    resize(560, 380);
    core::place_wizard_page(this, QStringLiteral("export"));

    connect(next_b, &QPushButton::clicked, this, &export_frm2::next);
    connect(previous_b, &QPushButton::clicked, this, &export_frm2::previous);
    connect(cancel_b, &QPushButton::clicked, this, &export_frm2::cancel);
    core::set_dialog_keys(this, next_b, cancel_b);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(40); });
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [] { core::show_help(40); });
    load();
}

void export_frm2::load()
{
    try {
        const ExportState &state = export_state();
        // Skipped for an empty string, which split would turn into one empty name; "Name,Phone"
        // becomes the two picks Name and Phone.
        if (!state.export_fields.isEmpty())
            m_picker->setChosen(state.export_fields.split(QLatin1Char(',')));
        // The columns come from the table chosen in step 1.
        m_picker->setAvailable(exportable_columns(state.export_table));
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Export_frm2"), QStringLiteral("Form_load"));
    }
}

void export_frm2::next()
{
    try {
        const QStringList chosen = m_picker->chosen();
        // An empty choice keeps the wizard on this step.
        if (chosen.isEmpty()) {
            core::msgbox(QStringLiteral("No fields to export"));
            return;
        }
        // Stored before leaving, so Previous from step 3 or a later run can restore the same
        // picks.
        export_state().export_fields = chosen.join(QLatin1Char(','));
        m_closing = true;
        core::Screens::show(QStringLiteral("export_frm3"));
        close_wizard_form(QStringLiteral("export_frm2"));
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Export_frm2"), QStringLiteral("Next_b"));
    }
}

void export_frm2::previous()
{
    m_closing = true;
    // Step 1 again, as an ordinary window this time.
    if (auto *step1 = core::Screens::load<export_frm1>(QStringLiteral("export_frm1")))
        step1->setWindowModality(Qt::NonModal);
    core::Screens::show(QStringLiteral("export_frm1"));
    close_wizard_form(QStringLiteral("export_frm2"));
}

void export_frm2::cancel()
{
    m_closing = true;
    // Cancelling forgets the picks, so the next run of the wizard starts without them.
    export_state().export_fields.clear();
    close_wizard_form(QStringLiteral("export_frm2"));
}

void export_frm2::closeEvent(QCloseEvent *event)
{
    // The close box ends the wizard without touching the remembered columns.
    event->accept();
    // next, previous and cancel set m_closing first, so only a close they did not start reaches
    // close_wizard_form here.
    if (!m_closing) {
        m_closing = true;
        close_wizard_form(QStringLiteral("export_frm2"));
    }
}

} // namespace dbmanager
