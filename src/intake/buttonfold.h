#pragma once

#include <vector>

namespace intake {

// How a row of command buttons folds into the "»" menu as its window narrows.
// Widths and places in twips.
struct ButtonFold {
    int shownButtons = 4;      // the first n buttons are shown
    bool chevronShown = false; // "»"
    int chevronLeft = 0;
    int firstMenuItem = 0;    // menu items from this button on are shown
    bool menuChanged = false; // false: the menu keeps its items
};

// One width band: low < width < high.
struct FoldBand {
    int low;
    int high;
    int shownButtons;
    int firstMenuItem;
    int chevronLeft; // kChevronAtRight: two chevron widths left of the right edge
};
constexpr int kChevronAtRight = -1;

// The first band that holds the width decides; outside every band all buttons
// show, the chevron hides and the menu keeps its items.
ButtonFold fold_by_bands(int width, const std::vector<FoldBand> &bands, int buttons);

// The inbox's four command buttons (Delete mail, Reply, Send Mail, Cancel).
// cancelLeft is the left edge of the Cancel button of the view (8790 inbox, 8820 Sent Item).
ButtonFold fold_buttons(int frameWidth, int cancelLeft = 8790);

} // namespace intake
