#pragma once

#include <functional>

class QAbstractItemView;
class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QObject;
class QTreeWidget;
class QTreeWidgetItem;

namespace core {

// A list's chosen item is the highlighted item the cursor stands on, however it got
// there: a click, an arrow key, Home/End, a typed letter, a sort, a refill. What a
// window shows of the chosen item and what its buttons act on both read it here, so
// they always name the same one.
//
// `shown` runs whenever the chosen item may have changed, and on every click (a click
// on the item already chosen shows it again); with nothing chosen it gets an invalid
// index and the window shows nothing of a former choice. It stops as soon as the list or
// `context` tells that it goes, before either takes down its children.
void follow_chosen(QAbstractItemView *list, QObject *context, std::function<void(const QModelIndex &)> shown);

// The chosen item: the current item while it is highlighted, else none.
QModelIndex chosen_index(const QAbstractItemView *list);
QTreeWidgetItem *chosen_item(const QTreeWidget *list);
QListWidgetItem *chosen_item(const QListWidget *list);

} // namespace core
