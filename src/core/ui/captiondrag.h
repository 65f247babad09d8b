#pragma once

class QWidget;

namespace core {

// Lets a press and drag on the strip move the window it is on, as a title bar does: the window
// manager moves it where it offers that, else the window follows the pointer itself. Work a
// progress window tells of holds the program's input back until it is done (only drawing goes
// on at its yields); on X the strip therefore takes the pointer on a connection of its own, read
// at those yields too, so the window moves while the work runs.
void move_window_by_strip(QWidget *strip);

} // namespace core
