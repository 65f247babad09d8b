#include "intake/buttonfold.h"

#include <climits>

namespace intake {

namespace {
constexpr int kChevronWidth = 255;
}

ButtonFold fold_by_bands(int w, const std::vector<FoldBand> &bands, int buttons)
{
    ButtonFold f;
    for (const FoldBand &b : bands) {
        if (w > b.low && w < b.high) {
            f.shownButtons = b.shownButtons;
            f.firstMenuItem = b.firstMenuItem;
            f.chevronShown = true;
            f.chevronLeft = b.chevronLeft == kChevronAtRight ? w - 2 * kChevronWidth : b.chevronLeft;
            f.menuChanged = true;
            return f;
        }
    }
    f.shownButtons = buttons;
    f.chevronShown = false;
    f.chevronLeft = w - kChevronWidth;
    f.menuChanged = false;
    return f;
}

ButtonFold fold_buttons(int w, int cancelLeft)
{
    // The bands are tested in this order, so each upper limit is the last band's lower one.
    return fold_by_bands(w,
                         {{cancelLeft, 9885, 3, 3, 8790},
                          {7500, 8805, 2, 2, 7500},
                          {6390, 7515, 1, 1, 6390},
                          {5040, 6405, 0, 0, 5040},
                          {INT_MIN, 5041, 4, 0, kChevronAtRight}}, // all four beyond the frame's edge, unseen
                         4);
}

} // namespace intake
