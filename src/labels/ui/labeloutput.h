#pragma once

#include <QString>
#include <functional>

namespace labels {

// Shows the labels of formula_tbl on the chosen sheet stock. For now the labels
// are drawn to a PDF in the program folder and that file is opened; the label
// preview window takes this place. Returns false when nothing could be shown.
bool show_the_label_preview();
// Where the preview's PDF goes (tests record it instead of opening a viewer).
void set_preview_opener(const std::function<void(const QString &pdfPath)> &opener);

// Prints formula_tbl on the chosen sheet stock through the print dialog; false
// when cancelled. Errors throw LqError.
bool print_label_sheets();

// Labels > Print follows whether there are labels to print.
void set_print_item_enabled(bool enabled);

// The label printer of this machine (Qt's printer list), installed at start-up.
void install_system_label_printer();

} // namespace labels
