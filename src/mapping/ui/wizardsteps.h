#pragma once

#include <QString>
#include <QTreeWidgetItem>

class QPushButton;
class QTreeWidget;
class QWidget;

namespace mapping {

// The quit rule of every wizard step: while no map exists, ask first; true when the
// step may close.
bool quit_wizard_confirmed();
// The same for a Quit button: a failure goes to the step's error trap (procedure
// "cancel_b") and keeps the step open.
bool may_quit_wizard(const QString &errorSource);

// Help context 4 on a click of the button, and on F1 released while it has the focus.
void wire_help_button(QPushButton *help);

// Data roles of the mail lists' rows.
constexpr int kDateKeyRole = Qt::UserRole + 10;   // on the "Received" cell: "YYYYMMDDHHMMSS"
constexpr int kMessageIdRole = Qt::UserRole + 11; // on cell 0
constexpr int kTableRole = Qt::UserRole + 12;     // on cell 0: the account mail table
constexpr int kAccountRole = Qt::UserRole + 13;   // on cell 0: email_tbl.id
constexpr int kBodyRole = Qt::UserRole + 14;      // on cell 0: the mail's body
constexpr int kIconKeyRole = Qt::UserRole + 15;   // on the header: "key1", "key2", "keynone"

// A row of a mail list: text columns sort by their text, the column captioned
// "Received" by its date key, so dates sort by time whatever the locale writes.
class MailListRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
};

// The column sort of the mail lists: the order flips on every click, whichever
// column; the header icon keys follow ("key1" descending, "key2" ascending,
// "keynone" elsewhere). order is the list's sort order, 0 ascending, 1 descending.
void sort_mail_list(QTreeWidget *list, int column, int &order);

} // namespace mapping
