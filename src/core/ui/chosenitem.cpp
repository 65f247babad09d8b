#include "core/ui/chosenitem.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTreeWidget>

namespace core {

QModelIndex chosen_index(const QAbstractItemView *list)
{
    const QItemSelectionModel *selection = list->selectionModel();
    if (!selection)
        return {};
    const QModelIndex current = selection->currentIndex();
    // Ctrl+arrow moves the cursor without highlighting: nothing highlighted is chosen.
    if (!current.isValid() || !selection->isSelected(current))
        return {};
    return current;
}

QTreeWidgetItem *chosen_item(const QTreeWidget *list)
{
    const QModelIndex index = chosen_index(list);
    return index.isValid() ? list->itemFromIndex(index) : nullptr;
}

QListWidgetItem *chosen_item(const QListWidget *list)
{
    const QModelIndex index = chosen_index(list);
    return index.isValid() ? list->itemFromIndex(index) : nullptr;
}

void follow_chosen(QAbstractItemView *list, QObject *context, std::function<void(const QModelIndex &)> shown)
{
    auto show = [list, shown = std::move(shown)] { shown(chosen_index(list)); };
    QItemSelectionModel *selection = list->selectionModel();
    // The cursor and the highlight move apart (a click sets the cursor before the
    // highlight, Ctrl+Space highlights without moving): either may change the choice.
    QObject::connect(selection, &QItemSelectionModel::currentChanged, context, show);
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, context, show);
    // A refill or a sort moves rows under the cursor without a word from the selection.
    if (QAbstractItemModel *model = list->model()) {
        QObject::connect(model, &QAbstractItemModel::modelReset, context, show);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, context, show);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, show);
    }
    QObject::connect(list, &QAbstractItemView::clicked, context, show);
}

} // namespace core
