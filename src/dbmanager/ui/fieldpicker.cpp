/*
 * Shows a FieldPickerModel as two single-column lists with Add and Remove buttons and, in the Full
 * config, up and down arrows. The model holds all the state. Each button and each host setter
 * calls the model, then refresh rebuilds both lists from it, and the lists' selection signals
 * carry the user's picks back to the model through takeSelection. m_syncing breaks the loop
 * between these two directions: the signals that refresh fires while repopulating are ignored.
 * Messages the model returns from Add and Remove are shown in a message box, and exceptions from
 * them go to the error trap under the host's labels.
 */
#include "dbmanager/ui/fieldpicker.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "platform/ui/shownstartdelegate.h"

#include <QEvent>
#include <QGridLayout>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dbmanager {

namespace {
// Builds a flat, read-only, one-column list. multiSelect chooses extended selection, where Shift
// and Ctrl extend it, over single selection.
QTreeWidget *makeList(const QString &name, const QString &header, bool multiSelect, QWidget *parent)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setColumnCount(1);
    list->setHeaderLabels({header});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // A field of a broken file can be megabytes long; the rows keep it whole.
    platform::showStartOfValues(list);
    return list;
}

QPushButton *makeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

FieldPicker::FieldPicker(const Names &names, FieldPickerModel::Config config, bool multiSelect, QWidget *parent)
    : QWidget(parent), m_model(config)
{
    m_available = makeList(names.available, names.availableHeader, multiSelect, this);
    m_chosen = makeList(names.chosen, names.chosenHeader, multiSelect, this);
    m_add = makeButton(names.add, QStringLiteral("Add »"), this);
    m_remove = makeButton(names.remove, QStringLiteral("« Remove"), this);
    // Up and down have no text, only the standard arrow icons and tool tips.
    m_up = makeButton(names.up, QString(), this);
    m_down = makeButton(names.down, QString(), this);
    m_up->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    m_down->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    m_up->setToolTip(QStringLiteral("Move up"));
    m_down->setToolTip(QStringLiteral("Move down"));

    auto *middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(m_add);
    middle->addWidget(m_remove);
    middle->addStretch();
    auto *arrows = new QVBoxLayout;
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    arrows->addStretch();
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_available, 0, 0);
    grid->addLayout(middle, 0, 1);
    grid->addWidget(m_chosen, 0, 2);
    grid->addLayout(arrows, 0, 3);

    // The arrows are made in every config but are shown only in Full.
    const bool full = config == FieldPickerModel::Config::Full;
    m_up->setVisible(full);
    m_down->setVisible(full);

    connect(m_add, &QPushButton::clicked, this, &FieldPicker::add);
    connect(m_remove, &QPushButton::clicked, this, &FieldPicker::remove);
    connect(m_up, &QPushButton::clicked, this, &FieldPicker::up);
    connect(m_down, &QPushButton::clicked, this, &FieldPicker::down);
    // Selection in either list and the chosen list's current row are all sent to the model. The
    // current row is watched separately because it can change while the selection stays the same.
    connect(m_available, &QTreeWidget::itemSelectionChanged, this, &FieldPicker::takeSelection);
    connect(m_chosen, &QTreeWidget::itemSelectionChanged, this, &FieldPicker::takeSelection);
    connect(m_chosen, &QTreeWidget::currentItemChanged, this, &FieldPicker::takeSelection);
    // Both the list and its viewport are watched, because mouse releases arrive at the viewport
    // and focus arrives at the list.
    m_chosen->installEventFilter(this);
    m_chosen->viewport()->installEventFilter(this);
    // The first refresh shows the model's starting state and sets whether the arrows are enabled.
    refresh();
}

// Each host setter goes to the model and then rebuilds the lists. The keyed forms supply the value
// stored as each row's UserRole data.
void FieldPicker::setAvailable(const QStringList &names)
{
    m_model.setAvailable(names);
    refresh();
}

void FieldPicker::addAvailable(const QString &name)
{
    m_model.addAvailable(name);
    refresh();
}

void FieldPicker::setAvailable(const QStringList &names, const QStringList &keys)
{
    m_model.setAvailable(names, keys);
    refresh();
}

void FieldPicker::addAvailable(const QString &name, const QString &key)
{
    m_model.addAvailable(name, key);
    refresh();
}

void FieldPicker::setChosen(const QStringList &names, const QStringList &positions)
{
    m_model.setChosen(names, positions);
    refresh();
}

void FieldPicker::add()
{
    try {
        const auto said = m_model.add();
        // refresh runs before the message box, so the lists already show the model's result while
        // the message is up.
        refresh();
        if (said != FieldPickerModel::Message::None)
            core::msgbox(FieldPickerModel::messageText(said));
    } catch (const std::exception &e) {
        // The trap labels are empty strings until the host calls setTrapLabels.
        core::error_trap(e, m_labels.addSource, m_labels.addProcedure);
    }
}

void FieldPicker::remove()
{
    try {
        const auto said = m_model.remove();
        refresh();
        if (said != FieldPickerModel::Message::None)
            core::msgbox(FieldPickerModel::messageText(said));
    } catch (const std::exception &e) {
        core::error_trap(e, m_labels.removeSource, m_labels.removeProcedure);
    }
}

void FieldPicker::up()
{
    m_model.up();
    refresh();
}

void FieldPicker::down()
{
    m_model.down();
    refresh();
}

void FieldPicker::evaluateArrows()
{
    m_model.evaluateArrows();
    refresh();
}

bool FieldPicker::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_chosen->viewport() && event->type() == QEvent::MouseButtonRelease) ||
        (watched == m_chosen && event->type() == QEvent::FocusIn))
        evaluateArrows();
    // The base filter's result is returned, so the event still reaches the list after the arrows
    // are evaluated.
    return QWidget::eventFilter(watched, event);
}

// The user's clicks in the lists become the model's selections.
void FieldPicker::takeSelection()
{
    // Ignores the signals that refresh itself causes by clearing and refilling the lists.
    if (m_syncing)
        return;
    QList<int> rows;
    // Rows are top-level indices. They match the model's order because refresh adds items in that
    // order.
    for (QTreeWidgetItem *item : m_available->selectedItems())
        rows.append(m_available->indexOfTopLevelItem(item));
    m_model.setAvailableSelection(rows);
    rows.clear();
    for (QTreeWidgetItem *item : m_chosen->selectedItems())
        rows.append(m_chosen->indexOfTopLevelItem(item));
    // -1 means the chosen list has no current row.
    const int current = m_chosen->currentItem() ? m_chosen->indexOfTopLevelItem(m_chosen->currentItem()) : -1;
    m_model.setChosenSelection(rows, current);
}

// Rebuilds both lists from scratch instead of patching them, so each row index the model reports
// is the same row in the list.
void FieldPicker::refresh()
{
    m_syncing = true;
    auto fill = [](QTreeWidget *list, const QStringList &names, const QStringList &keys, const QList<int> &selected,
                   int current) {
        list->clear();
        for (qsizetype i = 0; i < names.size(); ++i) {
            auto *item = new QTreeWidgetItem(QStringList{names.at(i)});
            // A row with no matching entry in keys uses its name as its key: with names {a, b} and
            // keys {k}, a gets k and b gets b.
            item->setData(0, Qt::UserRole, i < keys.size() ? keys.at(i) : names.at(i));
            list->addTopLevelItem(item);
        }
        // NoUpdate sets the current row without touching the selection, which is then applied row
        // by row. Each selected row must be within names.
        if (current >= 0)
            list->setCurrentItem(list->topLevelItem(current), 0, QItemSelectionModel::NoUpdate);
        for (int row : selected)
            list->topLevelItem(row)->setSelected(true);
    };
    // The model keeps no current row for the available list, so its first selected row serves as
    // current, or none when nothing is selected.
    fill(m_available, m_model.available(), m_model.availableKeys(), m_model.availableSelection(),
         m_model.availableSelection().isEmpty() ? -1 : m_model.availableSelection().first());
    fill(m_chosen, m_model.chosen(), m_model.chosenKeys(), m_model.chosenSelection(), m_model.currentChosen());
    // Both arrows take their enabled state from one flag of the model.
    m_up->setEnabled(m_model.arrowsEnabled());
    m_down->setEnabled(m_model.arrowsEnabled());
    m_syncing = false;
}

} // namespace dbmanager
