/*
 * The save dialog takes a name for the map draft, checks it, then writes the map while a progress
 * screen is up. Save hands the shared draft and the typed text to check_save; a refusal shows its
 * message and leaves the dialog open for another name. Otherwise the dialog hides, the progress
 * screen is shown and drawn, and save_map runs with a callback that lets pending screen work
 * through. Success unloads the progress screen, this dialog and the step-4 screen, then shows the
 * final step; a thrown error unloads the progress screen and goes to the error trap.
 */
#include "mapping/ui/mapwizardsave_frm.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "mapping/mapdraft.h"
#include "mapping/mapsave.h"
#include "mapping/mapstore.h"
#include "mapping/ui/formhelpers.h"
#include "platform/screenwait.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mapping {

namespace {
// The source and procedure names handed to error_trap when the save throws.
const QString kSource = QStringLiteral("mapwizardsave");
const QString kProcedure = QStringLiteral("saveb click");
} // namespace

mapwizardsave_frm::mapwizardsave_frm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("mapwizardsave_frm"));
    setWindowTitle(QStringLiteral("Save"));
    // The close box unloads it; a failed save only hides it, to be shown again as left.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);

    mapname_t = new QLineEdit(this);
    mapname_t->setObjectName(QStringLiteral("mapname_t"));
    mapnames_c = new QComboBox(this);
    mapnames_c->setObjectName(QStringLiteral("mapnames_c"));
    // A list to read only: nothing in this file takes its current entry as the name to save.
    mapnames_c->setEditable(false);
    save_b = new QPushButton(QStringLiteral("Save"), this);
    save_b->setObjectName(QStringLiteral("save_b"));
    save_b->setDefault(true);
    cancel_b = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_b->setObjectName(QStringLiteral("cancel_b"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Map Name :"), this), 0, 0);
    grid->addWidget(mapname_t, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Existing Maps :"), this), 1, 0);
    grid->addWidget(mapnames_c, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save_b);
    buttons->addWidget(cancel_b);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnMinimumWidth(1, 200);
    // With a fixed size constraint the dialog takes exactly its layout's size, with the name
    // column at least 200 wide.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(save_b, &QPushButton::clicked, this, &mapwizardsave_frm::saveClicked);
    connect(cancel_b, &QPushButton::clicked, this, &mapwizardsave_frm::cancelClicked);
    // Enter presses Save and Escape presses Cancel.
    core::set_dialog_keys(this, save_b, cancel_b);

    // The names in use, as listed when the dialog first opens; the save checks afresh.
    mapnames_c->addItems(map_names(core::db_conn()));
    // An empty list is left with no current entry.
    if (mapnames_c->count() > 0)
        mapnames_c->setCurrentIndex(0);
}

void mapwizardsave_frm::saveClicked()
{
    // The hourglass is turned off again on each way out below: refusal, thrown error and success.
    set_hourglass(true);
    MapDraft &draft = map_draft();
    const QString typed = mapname_t->text();
    try {
        // The checked name and draft are the same ones save_map gets below, so what was accepted
        // is what is written.
        const Refusal refusal = check_save(core::db_conn(), draft, typed);
        if (refusal.refused()) {
            core::msgbox(refusal.text, core::MsgButtons::Ok, {}, refusal.icon);
            // Focus goes back to the name box so the name can be corrected; the dialog stays
            // shown.
            mapname_t->setFocus();
            set_hourglass(false);
            return;
        }
        hide();
        core::Screens::show(QStringLiteral("mapinprogress_frm"));
        // On screen with its text before the save holds the screen thread.
        if (QWidget *progress = core::Screens::find(QStringLiteral("mapinprogress_frm")))
            platform::ScreenWait::untilDrawn(progress->windowHandle());
        // The save holds the screen thread: the windows are drawn again now and then meanwhile;
        // input waits until it is done.
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        // save_map calls this callback during its work; pending screen work runs only once 50 ms
        // have passed since the last run. If it were called every 10 ms, the screen would be
        // served on every fifth call.
        save_map(core::db_conn(), draft, typed, [&sinceEvents] {
            if (sinceEvents.elapsed() >= 50) {
                platform::ScreenWait::handlePending();
                sinceEvents.restart();
            }
        });
    } catch (const std::exception &e) {
        // The dialog stays hidden here, since hide() has already run.
        core::Screens::unload(QStringLiteral("mapinprogress_frm"));
        set_hourglass(false);
        core::error_trap(e, kSource, kProcedure);
        return;
    }
    // The order on success: hourglass off, progress screen unloaded, this dialog closed, step 4
    // unloaded, final step shown.
    set_hourglass(false);
    core::Screens::unload(QStringLiteral("mapinprogress_frm"));
    close_form(this, QStringLiteral("mapwizardsave_frm"));
    core::Screens::unload(QStringLiteral("MapWizardStep4_frm"));
    core::Screens::show(QStringLiteral("MapWizardFinalStep_frm"));
}

void mapwizardsave_frm::cancelClicked()
{
    close_form(this, QStringLiteral("mapwizardsave_frm"));
}

} // namespace mapping
