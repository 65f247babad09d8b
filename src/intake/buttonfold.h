#pragma once

namespace intake {

// How the inbox's four command buttons (Delete mail, Reply, Send Mail, Cancel) fold
// into the "»" menu as the frame narrows. Widths and places in twips.
struct ButtonFold {
    int shownButtons = 4;      // the first n buttons are shown
    bool chevronShown = false; // "»"
    int chevronLeft = 0;
    int firstMenuItem = 0;    // menu items from this button on are shown
    bool menuChanged = false; // false: the menu keeps its items
};

// cancelLeft is the left edge of the Cancel button of the view (8790 inbox, 8820 Sent Item).
ButtonFold fold_buttons(int frameWidth, int cancelLeft = 8790);

} // namespace intake
