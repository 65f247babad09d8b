#pragma once

#include "labels/formats.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>

namespace labels {

// What the latest label run leaves for the preview and for Labels > Print.
struct LabelRunState {
    std::optional<LabelFormat> format; // the chosen format's row
    QString label_format_name;
    QString label_report_path;
    QString label_print_marker;  // "" while there are no labels to print
    bool printerclicked = false; // a print through Labels > Print is under way
    bool print_enabled = false;  // Labels > Print is offered

    static LabelRunState &instance();
};

constexpr int kFilters = 4;

// The choices of the Label Generator window for one run.
struct LabelRunRequest {
    QString formatName; // the chosen entry of the format list ("" for its placeholder)
    QString table;      // that format's contact table, as the window listed it
    bool completeList = false;
    QDate from;
    QDate to;
    std::array<QString, kFilters> filterColumn; // "" where the filter is not chosen
    std::array<QString, kFilters> filterValue;
};

// A refused check: its message and where the focus goes.
struct RunRefusal {
    enum class Focus { None, FormatList, Value };
    QString message;
    Focus focus = Focus::None;
    int value = -1; // 0..3 for Focus::Value
};
// The checks of OK, in their order; nullopt when the run may start.
std::optional<RunRefusal> check_request(const LabelRunRequest &request);

// Line k (1..8) from the values of its columns that the contact table has.
QString compose_line(int k, const QStringList &pieces);

struct ComposeResult {
    enum class Outcome { Composed, NoFormat, NoRecords };
    Outcome outcome = Outcome::Composed;
    int labels = 0;
};

// Composes the labels of a checked request into formula_tbl: every contact of the
// query gets its label, or nothing changes and LqError is thrown. Sets the
// program-wide values of the run (format name, format row, print marker).
ComposeResult compose_labels(const LabelRunRequest &request);

} // namespace labels
