/*
 * Helpers shared by the wizard steps. The first group is the quit rule: ask before quitting only
 * while no map exists. The second wires a Help button to help context 4 on a click and on F1. The
 * last two give the mail lists their sorting: rows compare by text, or by a hidden date key in the
 * "Received" column, and a header click flips the order and moves the arrow icon.
 */
#include "mapping/ui/wizardsteps.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "mapping/wizardaccount.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

namespace mapping {

// Once table_list_tbl has any row, no question is asked; otherwise the step may close only on a
// Yes answer.
bool quit_wizard_confirmed()
{
    if (maps_exist(core::db_conn()))
        return true;
    return core::msgbox(quit_wizard_text(), core::MsgButtons::YesNo) == core::MsgAnswer::Yes;
}

// Only exceptions derived from std::exception are caught here; after logging, the step stays open.
bool may_quit_wizard(const QString &errorSource)
{
    try {
        return quit_wizard_confirmed();
    } catch (const std::exception &e) {
        core::error_trap(e, errorSource, QStringLiteral("cancel_b"));
        return false;
    }
}

namespace {

// Installed on the Help button itself, so F1 counts only while the button has the key focus. F1 is
// consumed there, and every other event passes through unchanged.
class HelpKey : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
            core::show_help(4);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The caption is upper-cased before comparing, so "Received" in any letter case marks the date
// column. A null list is never a date column.
bool isDateColumn(const QTreeWidget *list, int column)
{
    return list && list->headerItem()->text(column).toUpper() == QLatin1String("RECEIVED");
}

// "key1" gives a down arrow and "key2" an up arrow. Any other key, such as "keynone", gives an
// empty icon, which clears an arrow left by an earlier sort.
QIcon headerIcon(const QString &key)
{
    if (key == QLatin1String("key1"))
        return QApplication::style()->standardIcon(QStyle::SP_ArrowDown);
    if (key == QLatin1String("key2"))
        return QApplication::style()->standardIcon(QStyle::SP_ArrowUp);
    return {};
}

} // namespace

void wire_help_button(QPushButton *help)
{
    QObject::connect(help, &QPushButton::clicked, help, [] { core::show_help(4); });
    help->installEventFilter(new HelpKey(help));
}

// A row outside any tree compares on column 0. Date keys are fixed-width digits from the year down
// to the seconds, so their text order is their time order.
bool MailListRow::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *list = treeWidget();
    const int c = list ? list->sortColumn() : 0;
    if (isDateColumn(list, c))
        return data(c, kDateKeyRole).toString() < other.data(c, kDateKeyRole).toString();
    return text(c) < other.text(c);
}

void sort_mail_list(QTreeWidget *list, int column, int &order)
{
    // One redraw for the whole sort.
    list->setUpdatesEnabled(false);
    // The flip means 0 becomes 1 and any other value becomes 0. With a starting order of 0, the
    // first click sorts descending and shows the down arrow.
    order = order == 0 ? 1 : 0;
    // Every column is reset so that only the clicked column carries an arrow.
    for (int c = 0; c < list->columnCount(); ++c) {
        QString key = QStringLiteral("keynone");
        if (c == column)
            key = order == 1 ? QStringLiteral("key1") : QStringLiteral("key2");
        list->headerItem()->setData(c, kIconKeyRole, key);
        list->headerItem()->setIcon(c, headerIcon(key));
    }
    // sortItems sorts without switching the list's own sorting on, which would sort
    // every row added later; switching it off again would make the header unclickable.
    list->sortItems(column, order == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Turning updates back on repaints the list once after the sort.
    list->setUpdatesEnabled(true);
}

} // namespace mapping
