#pragma once

#include <QRect>

class QString;
class QWidget;

namespace core {

// Where the user sees a new top-level window: centred over the main window when it
// is shown, else on the screen, and moved inside the screen's free area and below
// the main window's menu bar; with the window given, its frame is kept inside too.
QRect fit_on_screen(const QRect &wanted, const QWidget *window = nullptr);
void place_centred(QWidget *window);
// The same, once, when the window is first shown: the main window may have moved since
// the window was made.
void place_centred_when_shown(QWidget *window);
// For a form just made: if, when first shown, it has no place of its own (its code did
// not move it, it has no owner to open over), it opens centred over the main window too.
void place_unplaced(QWidget *window);
// A wizard's pages open at one place: the first centred, each later one where the
// last was, at the size the user gave it.
void place_wizard_page(QWidget *page, const QString &wizard);
// A wizard's first page, opened anew: centred, whatever place an earlier run ended at.
void place_wizard_start(QWidget *page, const QString &wizard);
// Forgets where every wizard's pages were, as at the program's start.
void forget_wizard_places();

} // namespace core
