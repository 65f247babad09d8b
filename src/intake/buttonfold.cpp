#include "intake/buttonfold.h"

namespace intake {

namespace {
constexpr int kChevronWidth = 255;
}

ButtonFold fold_buttons(int w, int cancelLeft)
{
    ButtonFold f;
    f.menuChanged = true;
    f.chevronShown = true;
    // The bands are tested in this order, so each upper limit is the last band's lower one.
    if (w > cancelLeft && w < 9885) {
        f.shownButtons = 3;
        f.chevronLeft = 8790;
        f.firstMenuItem = 3;
    } else if (w > 7500 && w < 8805) {
        f.shownButtons = 2;
        f.chevronLeft = 7500;
        f.firstMenuItem = 2;
    } else if (w > 6390 && w < 7515) {
        f.shownButtons = 1;
        f.chevronLeft = 6390;
        f.firstMenuItem = 1;
    } else if (w > 5040 && w < 6405) {
        f.shownButtons = 0;
        f.chevronLeft = 5040;
        f.firstMenuItem = 0;
    } else if (w <= 5040) {
        f.shownButtons = 4; // beyond the frame's edge, unseen
        f.chevronLeft = w - 2 * kChevronWidth;
        f.firstMenuItem = 0;
    } else {
        f.shownButtons = 4;
        f.chevronShown = false;
        f.chevronLeft = w - kChevronWidth;
        f.menuChanged = false;
    }
    return f;
}

} // namespace intake
