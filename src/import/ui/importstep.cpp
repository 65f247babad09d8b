/*
 * Helpers shared by the import steps: the list names used by the contacts steps and every step 2,
 * a field picker set up the same way on each step, and the F1, Escape and Enter handling each
 * step's keyPressEvent passes to step_key first.
 */
#include "import/ui/importstep.h"

#include "core/help.h"

#include <QKeyEvent>
#include <QPushButton>

namespace import {

// Only these four names are set; the rest keep FieldPicker::Names defaults.
dbmanager::FieldPicker::Names contact_step_names()
{
    dbmanager::FieldPicker::Names names;
    names.available = QStringLiteral("s_field_l");
    names.chosen = QStringLiteral("d_field_l");
    names.remove = QStringLiteral("remove_b");
    names.up = QStringLiteral("up");
    return names;
}

dbmanager::FieldPicker *step_picker(QWidget *parent, dbmanager::FieldPicker::Names names,
                                    dbmanager::FieldPickerModel::Config config,
                                    const dbmanager::FieldPicker::TrapLabels &labels)
{
    // Set here, so every step's picker gets this header whatever names the caller passes.
    names.chosenHeader = QStringLiteral("Destination Fields");
    auto *picker = new dbmanager::FieldPicker(names, config, true, parent);
    picker->setObjectName(QStringLiteral("picker"));
    // Only the Full config is made quiet without a selection; PositionKeeping pickers are left as
    // built.
    if (config == dbmanager::FieldPickerModel::Config::Full)
        picker->model().setQuietWithoutSelection(true);
    picker->setTrapLabels(labels);
    // Without this, a focused picker button would take Enter instead of the step's default button.
    for (QPushButton *b : {picker->addButton(), picker->removeButton(), picker->upButton(), picker->downButton()})
        b->setAutoDefault(false);
    return picker;
}

bool step_key(QKeyEvent *event, int helpTopic, const std::function<void()> &cancel, QPushButton *enter)
{
    if (event->key() == Qt::Key_F1) {
        core::show_help(helpTopic);
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    // A disabled target returns false, so Enter then falls through to QWidget's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && enter->isEnabled()) {
        enter->click();
        return true;
    }
    return false;
}

} // namespace import
