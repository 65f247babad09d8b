#pragma once

#include "core/prompts.h"
#include "labels/sheet.h"

#include <QString>
#include <functional>

namespace labels {

// The wait window, then the label preview of formula_tbl; false when no preview opened.
bool show_the_label_preview();

// Prints formula_tbl on the chosen sheet stock through the print dialog (printer,
// copies, pages); false when cancelled. Errors throw LqError.
bool print_label_sheets();
// Draws the pages of the job's range, copies times, collated, on its printer or PDF file.
void print_sheet_job(const core::PrintJob &job, const SheetLayout &layout, const QList<QStringList> &rows);

// Labels > Print: closes the preview and prints the labels of the last run.
void lprint_Click();
// Whether anything can be printed (tests answer). nullptr: the machine's answer.
void set_printer_check(const std::function<bool()> &check);

// Labels > Print follows whether there are labels to print.
void set_print_item_enabled(bool enabled);

// The label printer of this machine (Qt's printer list), installed at start-up.
void install_system_label_printer();

} // namespace labels
