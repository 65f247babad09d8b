#include "core/ui/chosenitem.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPointer>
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
    // A window going takes its list down after its own part is gone, and the list's model
    // tells of a last reset as it goes: nothing is shown into what is gone. An object whose
    // destructor runs is no longer of its own class, so its class tells. A model of the
    // window's own may outlive the list.
    const QMetaObject *listClass = list->metaObject();
    const QMetaObject *contextClass = context->metaObject();
    auto show = [list = QPointer<QAbstractItemView>(list), context, listClass, contextClass, shown = std::move(shown)] {
        if (list && list->metaObject()->inherits(listClass) && context->metaObject()->inherits(contextClass))
            shown(chosen_index(list));
    };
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
