#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace core {

// Help pages ship in the program folder's help/ as <context>.html, with
// index.html as the default topic (context 0 or an unknown number).
QString help_page(int context); // "" when the help is missing
// Opens the page for the context; nothing at all when the help is missing.
bool show_htmlhelp(const QString &helpDir, int context);
void show_help(int context);
// Several screens share a context (4 above all); their page has a section per
// screen, marked by an id (or a name) equal to the screen's form name. Returns the
// first of screens, closest first, that the page has a section for, spelled as the
// page spells it (form names compare without regard to case); "" when none.
QString help_anchor(const QString &page, const QStringList &screens);
// The screen layer installs the window that shows a page.
void set_help_viewer(const std::function<void(const QString &page)> &viewer);

} // namespace core
