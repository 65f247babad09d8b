#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

namespace core::prefring {

// The five preference pages, one ring of child windows of the main window:
// General `Preference`, Accounts `Accounts`, Labels `LabelPref`, Map mails
// `Format_mail_frm`, Online Form `OnlinePref`, in the order of Next.
QStringList pages();
// "General" -> "Preference"; compared upper-cased; "" for any other text.
QString pageFor(const QString &selectorText);
// "Preference" -> "General", as the selectors spell the names.
QString labelFor(const QString &page);

// The form that stands for a page: the page itself when its subsystem registered
// it, else a placeholder page registered on first use.
QString formFor(const QString &page);

// Shows a page as a child window of the main window.
void show_page(const QString &page);
// Sets a page's selector to one of its names. A page may offer a slot
// setSelector(QString); else its drop-down list Combo1 (Combo2 on Accounts) is set.
void set_selector(const QString &page, const QString &text);
// The selector's click: another page's name hides the current page (it keeps
// its edits), shows the target and sets the target's selector.
void select(const QString &currentPage, const QString &selectorText);
// Prev and Next: unloads the current page, shows the target, sets its selector.
void step(const QString &currentPage, const QString &targetPage, bool setSelector = true);
// A menu command: shows its page, then unloads the other four.
void open_from_menu(const QString &page);

// Fills a page's selector (a drop-down list) and wires its click to select().
void setup_selector(QComboBox *combo, const QString &page, const QStringList &entries);

// The common frame of a page: caption "Preferences", fixed size, F1 for help.
void setup_page_frame(QWidget *page, int helpContext);

} // namespace core::prefring
