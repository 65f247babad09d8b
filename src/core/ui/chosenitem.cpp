#include "core/ui/chosenitem.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTreeWidget>

#include <memory>
#include <vector>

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
    // A window going takes its list down after its own part is gone, and the list's model
    // tells of a last reset as it goes: nothing is shown into what is gone. Either one tells
    // that it goes (destroyed) before it takes down its children, the list's model among
    // them: the callback is cut off there. A model of the window's own may outlive the list.
    auto links = std::make_shared<std::vector<QMetaObject::Connection>>();
    auto show = [list, shown = std::move(shown)] { shown(chosen_index(list)); };
    QItemSelectionModel *selection = list->selectionModel();
    // The cursor and the highlight move apart (a click sets the cursor before the
    // highlight, Ctrl+Space highlights without moving): either may change the choice.
    links->push_back(QObject::connect(selection, &QItemSelectionModel::currentChanged, context, show));
    links->push_back(QObject::connect(selection, &QItemSelectionModel::selectionChanged, context, show));
    // A refill or a sort moves rows under the cursor without a word from the selection.
    if (QAbstractItemModel *model = list->model()) {
        links->push_back(QObject::connect(model, &QAbstractItemModel::modelReset, context, show));
        links->push_back(QObject::connect(model, &QAbstractItemModel::layoutChanged, context, show));
        links->push_back(QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, show));
    }
    links->push_back(QObject::connect(list, &QAbstractItemView::clicked, context, show));
    const auto cut = [links] {
        for (const QMetaObject::Connection &link : *links)
            QObject::disconnect(link);
        links->clear();
    };
    QObject::connect(list, &QObject::destroyed, cut);
    QObject::connect(context, &QObject::destroyed, cut);
}

} // namespace core
