#pragma once

#include "dbmanager/ui/fieldpicker.h"

#include <functional>

class QKeyEvent;
class QPushButton;

namespace import {

// The list names the contacts steps and every second step give their picker.
dbmanager::FieldPicker::Names contact_step_names();

// The field picker of an import step: the chosen list heads "Destination Fields", and
// none of its buttons takes Enter from the step's own default button.
dbmanager::FieldPicker *step_picker(QWidget *parent, dbmanager::FieldPicker::Names names,
                                    dbmanager::FieldPickerModel::Config config,
                                    const dbmanager::FieldPicker::TrapLabels &labels);

// The keys of an import step: F1 opens its help, Escape cancels, Enter presses `enter`
// while that is enabled. False where the key is left to the window.
bool step_key(QKeyEvent *event, int helpTopic, const std::function<void()> &cancel, QPushButton *enter);

} // namespace import
