/*
 * Builds and runs the database manager window: a combo box picks a registered contact table, a
 * RecordModel lists its records, and buttons edit, save, add, delete or merge records, or drop the
 * table. pop_lv is the one path that loads the list, and it keeps m_listed_entry, the box entry
 * whose table the list holds, so a failed load or a cancelled switch can put the box back. In edit
 * mode only the record with m_editable_id may be chosen, and a line edit laid over a cell carries
 * typing into the model through commitCell; nothing reaches the database before saveEdits. Merge
 * mode lays a panel of differing fields over the list, with a picker for each field's value, and
 * mergeClick hands the choices to merge_records. m_loading silences the selection handler while
 * the code itself changes the selection.
 */
#include "dbmanager/ui/data1_frm.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/chosenitem.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/fulltext.h"
#include "core/ui/screens.h"
#include "dbmanager/recordmerge.h"
#include "dbmanager/recordmodel.h"
#include "dbmanager/records.h"
#include "platform/lqerror.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace dbmanager {

namespace {
const QString kSource = QStringLiteral("data1_frm");
const QString kFirstEntry = QStringLiteral("Select map format");

// Integer division rounds down: tw(10440) is 696 pixels, tw(2050) is 136.
int tw(int twips) // sizes are given in twips; 15 to a pixel at 96 dpi
{
    return twips / 15;
}

template <class W> W *named(W *widget, const char *name)
{
    // Returns the same pointer, so a widget can be created, named and stored in one line.
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
} // namespace

DAta1_frm::DAta1_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DAta1_frm"));
    setWindowTitle(QStringLiteral("Database Manager"));
    // Only a title bar and a close button are asked for.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing deletes the form, and the destructor then runs unloadWork again; its m_unloaded flag
    // keeps the purge to one run.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    opening();
}

DAta1_frm::~DAta1_frm()
{
    // The purge runs here only when closeEvent has not already run it.
    unloadWork();
}

void DAta1_frm::buildControls()
{
    resize(tw(10440), tw(7230)); // a starting size: the lists take the room the window is given

    map_c = named(new QComboBox(this), "map_c");
    map_c->setEditable(false);
    // Wide enough for "Select map format" in the desktop's font; longer table names widen it.
    map_c->setMinimumWidth(tw(2600));
    map_c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mode_l = named(new QLabel(this), "mode_l");
    mode_l->setFixedWidth(tw(1875));
    mergetable_b = named(new QPushButton(QStringLiteral("Merge Tables"), this), "mergetable_b");
    Close_b = named(new QPushButton(QStringLiteral("Close"), this), "Close_b");

    m_model = new RecordModel(this);
    mainpanel_lv = named(new QTreeView(this), "mainpanel_lv");
    mainpanel_lv->setModel(m_model);
    mainpanel_lv->setRootIsDecorated(false);
    mainpanel_lv->setItemsExpandable(false);
    mainpanel_lv->setUniformRowHeights(true); // rows are read only as they come into view
    mainpanel_lv->setAllColumnsShowFocus(true);
    mainpanel_lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mainpanel_lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view's own editors never open: cell editing goes through Text1 alone.
    mainpanel_lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Header clicks go to LV_ColumnSort, which orders the rows in the model instead of through the
    // view.
    mainpanel_lv->setSortingEnabled(false);
    mainpanel_lv->header()->setSectionsClickable(true);
    mainpanel_lv->header()->setStretchLastSection(false);
    mainpanel_lv->header()->setSortIndicatorShown(false);

    subpanel_lv = named(new QTreeWidget(this), "subpanel_lv");
    subpanel_lv->setRootIsDecorated(false);
    subpanel_lv->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    subpanel_lv->header()->setStretchLastSection(false);
    subpanel_lv->header()->resizeSection(0, tw(2050));
    subpanel_lv->header()->resizeSection(1, tw(2350));
    subpanel_lv->setSelectionMode(QAbstractItemView::SingleSelection);
    subpanel_lv->hide();

    // A child of the list's viewport, so the rectangles from visualRect place it directly.
    Text1 = named(new QLineEdit(mainpanel_lv->viewport()), "Text1");
    Text1->setFrame(false); // the cell's own lines frame it
    Text1->hide();
    // Its keys go to cellKey and its loss of focus to commitCell, both through eventFilter.
    Text1->installEventFilter(this);
    core::keep_input_whole(Text1);
    // A child of the merge panel's viewport, placed the same way over the panel's value column.
    Combo1 = named(new QComboBox(subpanel_lv->viewport()), "Combo1");
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->hide();
    Combo1->installEventFilter(this);
    core::keep_input_whole(Combo1->lineEdit());
    connect(Combo1, &QComboBox::currentIndexChanged, this, &DAta1_frm::pickerChosen);
    // activated also fires when the current entry is chosen again, which leaves the index
    // unchanged and so emits no currentIndexChanged.
    connect(Combo1, &QComboBox::activated, this, &DAta1_frm::pickerChosen);

    Label2 = named(new QLabel(QStringLiteral("Note: "), this), "Label2");
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label1 = named(new QLabel(QStringLiteral("Use SHIFT/CTRL key to select multiple records."), this), "Label1");
    merge_l = named(new QLabel(QStringLiteral("The fields whose values differ are displayed."), this), "merge_l");
    merge_l->hide();

    Edit_b = named(new QPushButton(QStringLiteral("Edit"), this), "Edit_b");
    Delete_b = named(new QPushButton(QStringLiteral("Delete"), this), "Delete_b");
    save_b = named(new QPushButton(QStringLiteral("Save Changes"), this), "save_b");
    merge_b = named(new QPushButton(QStringLiteral("Merge Records"), this), "merge_b");
    add_b = named(new QPushButton(QStringLiteral("Add"), this), "add_b");
    Deletemap_b = named(new QPushButton(QStringLiteral("Delete Map"), this), "Deletemap_b");
    cmerge_b = named(new QPushButton(QStringLiteral("Merge"), this), "cmerge_b");
    ccancel_b = named(new QPushButton(QStringLiteral("Cancel"), this), "ccancel_b");
    cmerge_b->hide();
    ccancel_b->hide();
    help_b = named(new QPushButton(QStringLiteral("&Help"), this), "help_b");
    help_b->setCursor(Qt::WhatsThisCursor);

    auto *top = new QHBoxLayout;
    top->addWidget(map_c);
    top->addSpacing(tw(250));
    top->addWidget(mode_l);
    top->addStretch();
    top->addWidget(mergetable_b);
    top->addWidget(Close_b);

    auto *lists = new QGridLayout;
    lists->addWidget(mainpanel_lv, 0, 0);
    // Both share one cell; the panel stays hidden except in merge mode, where setMergeMode raises
    // it.
    lists->addWidget(subpanel_lv, 0, 0); // lies over the record list in merge mode

    auto *note = new QHBoxLayout;
    note->addWidget(Label2);
    note->addWidget(Label1);
    note->addWidget(merge_l);
    note->addStretch();

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Edit_b, Delete_b, save_b, merge_b, add_b, Deletemap_b, cmerge_b, ccancel_b})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(help_b);

    auto *page = new QVBoxLayout(this);
    // The top margin is tw(780) - tw(315): 52 - 21 = 31 pixels.
    page->setContentsMargins(tw(90), tw(780) - tw(315), tw(90), tw(300));
    page->addLayout(top);
    page->addLayout(lists, 1);
    page->addLayout(note);
    page->addLayout(buttons);

    connect(map_c, &QComboBox::activated, this, &DAta1_frm::tableChosen);
    connect(mainpanel_lv->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { LV_ColumnSort(section); });
    connect(mainpanel_lv, &QAbstractItemView::clicked, this, &DAta1_frm::listClicked);
    connect(mainpanel_lv->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Selections made by the code itself leave the buttons alone.
        if (!m_loading)
            rowClick();
    });
    core::follow_chosen(mainpanel_lv, this, [this](const QModelIndex &chosen) { recordChosen(chosen); });
    connect(Close_b, &QPushButton::clicked, this, [this] { close(); });
    core::set_dialog_keys(this, nullptr, Close_b);
    connect(mergetable_b, &QPushButton::clicked, this, &DAta1_frm::mergeTablesClick);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(1); });
    connect(Edit_b, &QPushButton::clicked, this, &DAta1_frm::editClick);
    connect(save_b, &QPushButton::clicked, this, &DAta1_frm::saveClick);
    connect(add_b, &QPushButton::clicked, this, &DAta1_frm::addClick);
    connect(Delete_b, &QPushButton::clicked, this, &DAta1_frm::deleteClick);
    connect(Deletemap_b, &QPushButton::clicked, this, &DAta1_frm::deleteMapClick);
    connect(merge_b, &QPushButton::clicked, this, &DAta1_frm::mergeRecordsClick);
    core::follow_chosen(subpanel_lv, this, [this](const QModelIndex &) { subpanelChosen(); });
    connect(cmerge_b, &QPushButton::clicked, this, &DAta1_frm::mergeClick);
    // Hiding the picker without commitPick drops the choice being made.
    connect(ccancel_b, &QPushButton::clicked, this, [this] {
        Combo1->hide();
        setMergeMode(false);
    });

    // The open cell follows its cell when the list scrolls or a column changes width.
    const auto follow = [this] { placeCellEditor(); };
    connect(mainpanel_lv->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(mainpanel_lv->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(mainpanel_lv->header(), &QHeaderView::sectionResized, this, follow);
    connect(mainpanel_lv->header(), &QHeaderView::sectionMoved, this, follow);

    // The window sees F1 whichever control has the focus.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

void DAta1_frm::opening()
{
    map_c->clear();
    // Entry 0 is never a table, so chosenTable treats index 0 as none chosen.
    map_c->addItem(kFirstEntry);
    // The list stays empty when the registrations cannot be read; the box offers only its first entry.
    try {
        map_c->addItems(registered_tables());
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Form_Load"));
    }
    map_c->setCurrentIndex(0);
    // With index 0 this only clears the list.
    pop_lv(true);
    m_edit_mode = false;
}

QString DAta1_frm::chosenTable() const
{
    // Index 0, or -1 for an empty box, gives a null string.
    return map_c->currentIndex() > 0 ? map_c->currentText() : QString();
}

QString DAta1_frm::listedTable() const
{
    return m_model->table();
}

void DAta1_frm::setTableButtons(bool on)
{
    // Delete and Merge wait for rowClick to enable them from the selection; Save waits for edit
    // mode.
    Delete_b->setEnabled(false);
    Edit_b->setEnabled(on);
    merge_b->setEnabled(false);
    save_b->setEnabled(false);
    add_b->setEnabled(on);
    Deletemap_b->setEnabled(on);
}

bool DAta1_frm::pop_lv(bool ini)
{
    Text1->hide(); // a reload drops what was being typed
    // m_listed_entry goes to 0 here, so a later failed load puts the box back on the first entry.
    if (map_c->currentIndex() <= 0) {
        m_loading = true;
        m_model->clear();
        m_listed_entry = 0;
        m_editable_id = -1;
        m_loading = false;
        setTableButtons(false);
        return true;
    }
    const QString table = chosenTable();
    const QString listed = listedTable();
    m_loading = true;
    try {
        core::fill_null_fields(table);
        // ini true reads the columns anew as well as the rows.
        m_model->load(table, ini);
    } catch (const std::exception &e) {
        m_loading = false;
        core::error_trap(e, kSource, QStringLiteral("pop_lv"));
        // The box names the table whose rows are shown, and every action acts on that one.
        map_c->setCurrentIndex(m_listed_entry);
        // listed is empty when no table was listed before.
        if (table.compare(listed, Qt::CaseInsensitive) != 0)
            core::msgbox(listed.isEmpty()
                             ? QStringLiteral("%1 could not be listed. No table is listed.").arg(table)
                             : QStringLiteral("%1 could not be listed. The list still shows %2.").arg(table, listed));
        return false;
    }
    // Another table's record of the same number is not the one being edited.
    if (table.compare(listed, Qt::CaseInsensitive) != 0)
        m_editable_id = -1;
    // A reload comes in stored order, so the indicator goes while m_sort keeps its column and
    // direction for the next click.
    m_sort.switchOff();
    mainpanel_lv->header()->setSortIndicatorShown(false);
    m_listed_entry = map_c->currentIndex();
    mainpanel_lv->setColumnHidden(0, true);
    // Every shown column is set to 136 pixels on each load; the hidden id column is left alone.
    for (int c = 1; c < m_model->columnCount(); ++c)
        mainpanel_lv->header()->resizeSection(c, tw(2050));
    if (m_model->rowCount() > 0) {
        // In edit mode the record being edited stays the chosen one.
        const int editable = m_edit_mode ? m_model->rowOfId(m_editable_id) : -1;
        selectOnly(editable >= 0 ? editable : 0);
    }
    m_loading = false;
    setTableButtons(true);
    return true;
}

void DAta1_frm::selectOnly(int row)
{
    // m_loading is restored rather than cleared, so a call from within pop_lv leaves it set.
    const bool wasLoading = m_loading;
    m_loading = true;
    // Column 1 is the first shown column; column 0 is used only when the table shows none.
    const QModelIndex index = m_model->index(row, 1 < m_model->columnCount() ? 1 : 0);
    mainpanel_lv->selectionModel()->setCurrentIndex(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mainpanel_lv->scrollTo(index);
    m_loading = wasLoading;
}

int DAta1_frm::chosenRow() const
{
    const QModelIndex chosen = core::chosen_index(mainpanel_lv);
    return chosen.isValid() ? chosen.row() : -1;
}

int DAta1_frm::editable_row() const
{
    return m_editable_id < 0 ? -1 : m_model->rowOfId(m_editable_id);
}

QList<int> DAta1_frm::selectedRows() const
{
    QList<int> rows;
    // A row can appear in more than one range.
    for (const QItemSelectionRange &range : mainpanel_lv->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.append(r);
    std::sort(rows.begin(), rows.end());
    // Rows come out ascending, once each.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void DAta1_frm::LV_ColumnSort(int column)
{
    // No columns means no table is listed.
    if (m_model->columnCount() == 0)
        return;
    // Commits before the reorder, so the open cell's typing lands on its record and Text1 is not
    // left over a cell that moved.
    commitCell();
    // The selection follows its records through the new order.
    QSet<qint64> selected;
    for (int r : selectedRows())
        selected.insert(m_model->idAt(r));
    const qint64 current = m_model->idAt(mainpanel_lv->selectionModel()->currentIndex().row());
    m_sort.click(column);
    m_loading = true;
    try {
        // Can throw, as the whole values may have to be read from the table.
        m_model->sortByText(m_sort.column(), m_sort.order());
    } catch (const std::exception &e) {
        m_loading = false;
        // On failure the selection and the header indicator stay as they were.
        core::error_trap(e, kSource, QStringLiteral("LV_ColumnSort"));
        return;
    }
    mainpanel_lv->setColumnHidden(0, true);
    mainpanel_lv->header()->setSortIndicatorShown(true);
    mainpanel_lv->header()->setSortIndicator(m_sort.column(), m_sort.order());
    selectRecords(selected, current);
    m_loading = false;
}

void DAta1_frm::selectRecords(const QSet<qint64> &selected, qint64 current)
{
    const bool wasLoading = m_loading;
    m_loading = true;
    QItemSelection selection;
    // Runs of selected records become single ranges: ids at rows 2, 3, 4 and 7 give the ranges 2–4
    // and 7–7.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (!selected.contains(m_model->idAt(r)))
            continue;
        int last = r;
        while (last + 1 < m_model->rowCount() && selected.contains(m_model->idAt(last + 1)))
            ++last;
        selection.select(m_model->index(r, 0), m_model->index(last, m_model->columnCount() - 1));
        r = last;
    }
    const int currentAt = m_model->rowOfId(current);
    // NoUpdate moves the current record without touching the selection, which ClearAndSelect then
    // replaces.
    if (currentAt >= 0)
        mainpanel_lv->selectionModel()->setCurrentIndex(m_model->index(currentAt, 1), QItemSelectionModel::NoUpdate);
    mainpanel_lv->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_loading = wasLoading;
}

void DAta1_frm::rowClick()
{
    // In edit mode no record can be deleted.
    Delete_b->setEnabled(!m_edit_mode);
    // Merging needs two or more selected records.
    merge_b->setEnabled(mainpanel_lv->selectionModel()->selectedRows().size() >= 2);
}

void DAta1_frm::recordChosen(const QModelIndex &chosen)
{
    if (m_loading || !m_edit_mode || !chosen.isValid() || m_model->idAt(chosen.row()) == m_editable_id)
        return;
    // In edit mode only the record being edited is chosen: a click or a key that chooses
    // another row chooses it again, once the list has done with the key or the click.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const int chosenNow = chosenRow();
            const int editable = editable_row();
            // Checked again when the queued call runs, since edit mode may have ended or the list
            // been reloaded meanwhile.
            if (m_edit_mode && chosenNow >= 0 && editable >= 0 && chosenNow != editable)
                selectOnly(editable);
        },
        Qt::QueuedConnection);
}

void DAta1_frm::listClicked(const QModelIndex &index)
{
    commitCell(); // a click elsewhere in the list ends the open cell first
    rowClick();
    if (!m_edit_mode || !index.isValid())
        return;
    const int editable = editable_row();
    if (editable < 0)
        return;
    // The first click on the record being edited only chooses it; a click on a row that is already
    // chosen opens the cell.
    if (index.row() == editable && chosenRow() == editable) {
        EditListView(index.column());
    } else {
        // A click on any other row chooses the record being edited again.
        selectOnly(editable);
    }
}

void DAta1_frm::EditListView(int col)
{
    const int row = chosenRow();
    if (row < 0 || col < 0 || col >= m_model->columnCount())
        return;
    // The id column, and any column named id, is never edited.
    if (m_model->headerData(col, Qt::Horizontal).toString().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
        return;
    QString value;
    try {
        // The cell editor would keep only the start of a longer value, and Save would store
        // that: such a value is left whole, and the user is told why it does not open.
        if (const qsizetype length = m_model->cellLength(row, col); length > Text1->maxLength()) {
            refuseEditing();
            return;
        }
        value = m_model->cellText(row, col);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("EditListView"));
        return;
    }
    mainpanel_lv->scrollTo(m_model->index(row, col));
    // The record is held by id, not row, so a sort or reload keeps the editor with its record.
    m_edit_id = m_model->idAt(row);
    m_edit_col = col;
    // Kept so commitCell can tell whether anything was typed.
    m_cell_opened = value;
    Text1->setText(value);
    Text1->show();
    placeCellEditor();
    Text1->raise();
    Text1->setFocus(Qt::OtherFocusReason);
}

void DAta1_frm::refuseEditing()
{
    core::msgbox(QStringLiteral("This value is too long to be edited here. It is kept as it is."));
}

void DAta1_frm::placeCellEditor()
{
    const int row = m_model->rowOfId(m_edit_id);
    // Nothing to place when the editor is hidden or its record is no longer listed.
    if (!Text1->isVisible() || row < 0 || m_edit_col < 0)
        return;
    Text1->setGeometry(mainpanel_lv->visualRect(m_model->index(row, m_edit_col)));
}

bool DAta1_frm::cellKey(QKeyEvent *key)
{
    // The keypad flag is dropped so that only Shift decides the Tab direction.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitCell();
        mainpanel_lv->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_Escape:
        // The cell goes back to what it held; the window stays.
        Text1->hide();
        mainpanel_lv->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const int step = (key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier)) ? -1 : 1;
        int col = m_edit_col;
        commitCell();
        // The next cell of the record that may be edited; the id column is passed over.
        for (col += step; col >= 0 && col < m_model->columnCount(); col += step) {
            if (m_model->headerData(col, Qt::Horizontal).toString().compare(QLatin1String("ID"), Qt::CaseInsensitive) !=
                0)
                break;
        }
        if (col >= 0 && col < m_model->columnCount())
            EditListView(col);
        if (Text1->isVisible())
            Text1->selectAll();
        else
            mainpanel_lv->setFocus(Qt::OtherFocusReason);
        return true;
    }
    default:
        return false;
    }
}

void DAta1_frm::commitCell()
{
    // m_committing stops re-entry: hiding Text1 takes its focus away, and the focus-out handler
    // would call commitCell again.
    if (m_committing || !Text1->isVisible())
        return;
    m_committing = true;
    // A cell left as it opened is not written back: only typing changes a value.
    if (Text1->text() != m_cell_opened)
        m_model->setCellText(m_model->rowOfId(m_edit_id), m_edit_col, Text1->text());
    Text1->hide();
    m_committing = false;
}

core::MsgAnswer DAta1_frm::settleTyping()
{
    commitCell(); // the open cell's typing counts as typed
    // Typed values, also those a failed Save Changes left in the list, go only when the
    // user says so.
    if (!m_model->hasChanges())
        return core::MsgAnswer::No;
    const QString listed = listedTable();
    const core::MsgAnswer answer =
        core::msgbox(QStringLiteral("Do you want to save the changes made to %1?").arg(listed),
                     core::MsgButtons::YesNoCancel, {}, core::MsgIcon::Question);
    if (answer == core::MsgAnswer::No)
        return answer;
    // A failed save falls through to Cancel, so the caller stays on the table with its typing.
    if (answer == core::MsgAnswer::Yes && saveEdits(listed))
        return answer;
    return core::MsgAnswer::Cancel; // the list keeps its typing
}

void DAta1_frm::tableChosen()
{
    if (settleTyping() == core::MsgAnswer::Cancel) {
        // Stay: the box names the table the list still holds, with its typing.
        map_c->setCurrentIndex(m_listed_entry);
        return;
    }
    // settleTyping may have saved; the reload reads the chosen table with its columns anew.
    pop_lv(true);
}

void DAta1_frm::editClick()
{
    commitCell();
    if (!m_edit_mode) {
        m_edit_mode = true;
        Edit_b->setText(QStringLiteral("Undo Edit"));
        mode_l->setText(QStringLiteral("Edit Mode"));
        save_b->setEnabled(true);
        const int chosen = chosenRow();
        // With no row chosen, m_editable_id is -1 and listClicked opens no cell until a record is
        // editable.
        m_editable_id = chosen >= 0 ? m_model->idAt(chosen) : -1;
        return;
    }
    m_edit_mode = false;
    // Leaving edit mode purges empty records first, so a blank record added and left untyped goes
    // before the reload.
    delete_nullrecs();
    pop_lv(false);
    mode_l->setText(QString());
    Edit_b->setText(QStringLiteral("Edit"));
    save_b->setEnabled(false);
}

void DAta1_frm::saveClick()
{
    commitCell();
    // The reload happens only after a successful save; a failed one keeps the typed values in the
    // list.
    if (m_edit_mode && saveEdits(listedTable()))
        pop_lv(false);
}

bool DAta1_frm::saveEdits(const QString &table)
{
    // Edit mode ends before the save is tried, so it ends even when the save fails.
    m_edit_mode = false;
    mode_l->setText(QString());
    Edit_b->setText(QStringLiteral("Edit"));
    try {
        save_changes(table, m_model->shownColumns(), m_model->edits());
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("save_b"));
        return false;
    }
    return true;
}

void DAta1_frm::addClick()
{
    commitCell();
    if (m_edit_mode) {
        core::msgbox(QStringLiteral("Please come out of edit mode before adding"));
        return;
    }
    try {
        // Kept in a member so the new record can be found after the reload.
        m_new_record_id = add_record(listedTable());
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Add_b"));
        return;
    }
    pop_lv(false);
    // Edit mode was off, checked above, so this enters it on the chosen row.
    editClick(); // enters edit mode on the current row, the new record's
    const int row = m_model->rowOfId(m_new_record_id);
    mainpanel_lv->selectionModel()->clearSelection();
    if (row < 0)
        return;
    // The new record becomes the one that may be edited, whatever row editClick took.
    m_editable_id = m_new_record_id;
    selectOnly(row);
    m_edit_col = 1;
    Text1->clear();
    // Opens the first shown column of the new record for typing.
    EditListView(1);
}

void DAta1_frm::deleteClick()
{
    commitCell();
    QList<qint64> ids;
    // With nothing selected the id list is empty: nothing is deleted and the list is reloaded.
    for (int r : selectedRows())
        ids.append(m_model->idAt(r));
    try {
        delete_records(listedTable(), ids);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Delete_b"));
        return;
    }
    pop_lv(true);
}

void DAta1_frm::delete_nullrecs()
{
    const QString table = listedTable();
    if (table.isEmpty())
        return;
    try {
        // Qualified to reach the free function, which the member shares its name with.
        dbmanager::delete_nullrecs(table);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("delete_nullrecs"));
    }
}

void DAta1_frm::deleteMapClick()
{
    commitCell();
    const QString text =
        QStringLiteral("Deleting this map would mean that you will lose all data stored in this table.\r\n"
                       "If you want to re-map these mails, you should move the relevant mails back into the main "
                       "Inbox and fetch mails again.\r\n"
                       "You may however want to import this data into another mail map before deleting. Delete?");
    if (core::msgbox(text, core::MsgButtons::OkCancel) != core::MsgAnswer::Ok)
        return;
    // Taken before the delete, as the pop_lv below changes m_listed_entry.
    const int entry = m_listed_entry;
    try {
        delete_map(listedTable());
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Deletemap_b"));
        return;
    }
    map_c->removeItem(entry);
    // Entry 0 makes the pop_lv below clear the list.
    map_c->setCurrentIndex(0);
    pop_lv(true);
}

bool DAta1_frm::merge_mode() const
{
    // isHidden reflects only an explicit hide, so the answer holds even while the window itself is
    // not shown.
    return !subpanel_lv->isHidden();
}

void DAta1_frm::setMergeMode(bool on)
{
    subpanel_lv->setVisible(on);
    if (on)
        subpanel_lv->raise();
    merge_l->setVisible(on);
    for (QWidget *w :
         std::initializer_list<QWidget *>{Edit_b, Delete_b, save_b, merge_b, add_b, Deletemap_b, Label2, Label1})
        w->setVisible(!on);
    cmerge_b->setVisible(on);
    ccancel_b->setVisible(on);
    // The table cannot be changed while a merge is being set up.
    map_c->setEnabled(!on);
}

void DAta1_frm::mergeRecordsClick()
{
    commitCell();
    subpanel_lv->clear();
    // Typing only matters when a merge can go ahead with two or more records.
    if (selectedRows().size() >= 2 && m_model->hasChanges()) {
        // The merge reads the list, so what it shows must be what the table holds: typed
        // values are saved or dropped first, as the user says.
        QSet<qint64> chosen;
        // The records and the current one are noted first, as a reload loses the selection.
        for (int r : selectedRows())
            chosen.insert(m_model->idAt(r));
        const qint64 current = m_model->idAt(mainpanel_lv->selectionModel()->currentIndex().row());
        const core::MsgAnswer answer = settleTyping();
        if (answer == core::MsgAnswer::Cancel)
            return;
        if (answer == core::MsgAnswer::No)
            m_model->dropEdits();
        else if (!pop_lv(false)) // saved: the rows are read back as stored
            return;
        // The same records are chosen again in their new rows.
        selectRecords(chosen, current);
        rowClick();
    }
    const QList<int> rows = selectedRows();
    if (rows.size() < 2) {
        core::msgbox(QStringLiteral("Select at least two records to merge"));
        merge_b->setEnabled(false);
        return;
    }
    m_merge_table = listedTable();
    m_merge_ids.clear();
    // Snapshots taken when the panel opens: the records, their rows in ascending order, and the
    // starts of each record's shown columns.
    m_merge_rows = rows;
    m_merge_cells.clear();
    for (int r : rows) {
        m_merge_ids.append(m_model->idAt(r));
        QStringList cells;
        for (int c = 1; c < m_model->columnCount(); ++c)
            cells.append(m_model->cellStart(r, c));
        m_merge_cells.append(cells);
    }
    const QStringList headers = m_model->shownColumns();
    const QStringList differing = differing_columns(headers, m_merge_cells);
    QStringList offered;
    try {
        for (int c = 0; c < headers.size(); ++c) {
            bool differs = differing.contains(headers.at(c));
            // Starts alike and cut: the whole values tell.
            for (int i = 0; !differs && i + 1 < rows.size(); ++i)
                differs = !m_model->sameStored(rows.at(i), rows.at(i + 1), c + 1);
            if (differs)
                offered.append(headers.at(c));
        }
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("merge_b"));
        return;
    }
    m_merge_chosen.clear();
    for (const QString &field : offered) {
        new QTreeWidgetItem(subpanel_lv, {field, QString()});
        // The entry at index i belongs to the panel row at index i.
        m_merge_chosen.append(MergeValue{});
    }
    setMergeMode(true);
}

void DAta1_frm::subpanelChosen()
{
    QTreeWidgetItem *item = core::chosen_item(subpanel_lv);
    // The picker already open over the chosen row stays as it is.
    if (item && Combo1->isVisible() && subpanel_lv->indexOfTopLevelItem(item) == m_pick_row)
        return;
    // The previous row's picker is committed before another opens.
    commitPick();
    if (!item)
        return;
    // A click hands the picker the keys; a key leaves them with the panel, to move on.
    EditListView_sub(1, !m_pickByKey);
    // A typed value is given back whole; a candidate as it is shown.
    const MergeValue value = m_merge_chosen.value(subpanel_lv->indexOfTopLevelItem(item));
    const QString text = value.choice ? item->text(1) : value.text;
    Combo1->setEditText(text);
    pickStandsFor(text, value);
    m_edit_col = 1;
}

void DAta1_frm::EditListView_sub(int col, bool focus)
{
    QTreeWidgetItem *item = core::chosen_item(subpanel_lv);
    if (!item)
        return;
    const QRect cell = subpanel_lv->visualItemRect(item);
    const int left = subpanel_lv->header()->sectionViewportPosition(col); // scrolled lists too
    Combo1->setGeometry(left, cell.top(), subpanel_lv->header()->sectionSize(col), cell.height());
    Combo1->show();
    Combo1->raise();
    m_pickFocused = focus; // a click hands it the keys
    if (focus)
        Combo1->setFocus(Qt::OtherFocusReason);
    m_pick_row = subpanel_lv->indexOfTopLevelItem(item);
    // The record-list column headed like the row, letter case ignored.
    const QStringList shown = m_model->shownColumns();
    int field = -1;
    for (int i = 0; i < shown.size() && field < 0; ++i)
        if (shown.at(i).compare(item->text(0), Qt::CaseInsensitive) == 0)
            field = i;
    m_pick_values.clear();
    // With no matching column there are no values, and merge_choices gets 0.
    if (field >= 0)
        for (const QStringList &cells : m_merge_cells)
            m_pick_values.append(cells.value(field));
    m_pick_choices = merge_choices(static_cast<int>(m_pick_values.size()));
    Combo1->clear();
    // Each candidate shows its start: no joined text of two long values is built to be shown.
    QStringList starts;
    for (const QString &value : m_pick_values)
        starts.append(value.left(ShownLength + 1));
    for (const MergeChoice &choice : m_pick_choices)
        Combo1->addItem(shown_text(merge_choice_text(choice, starts)));
    // The first candidate, or none when there are no candidates.
    Combo1->setCurrentIndex(Combo1->count() > 0 ? 0 : -1);
}

void DAta1_frm::pickStandsFor(const QString &shown, const MergeValue &value)
{
    m_pick_shown = shown;
    m_pick_value = value;
    // Only the start of a long value is shown: typing into it would store that start.
    Combo1->lineEdit()->setReadOnly(value.choice && shown.size() > ShownLength);
}

void DAta1_frm::pickerChosen(int index)
{
    // The -1 sent while Combo1 is cleared is ignored.
    if (index >= 0 && index < m_pick_choices.size())
        pickStandsFor(Combo1->itemText(index), MergeValue(m_pick_choices.at(index)));
}

void DAta1_frm::commitPick()
{
    // Outside merge mode there is no row to write to.
    if (m_committing || !Combo1->isVisible() || !merge_mode())
        return;
    m_committing = true;
    // What a picker shows is the row's only once the user has been in it: one passed over
    // by the keys changes nothing.
    QTreeWidgetItem *item = m_pickFocused ? subpanel_lv->topLevelItem(m_pick_row) : nullptr;
    if (item) {
        // The text the picker shows stands for the value it was given; typing replaces it.
        const QString text = Combo1->currentText();
        // Unchanged text keeps the value the picker was given; any other text becomes a typed
        // value.
        const MergeValue value = text == m_pick_shown ? m_pick_value : MergeValue(text);
        if (m_pick_row < m_merge_chosen.size())
            m_merge_chosen[m_pick_row] = value;
        // Typed text can be long, so the row shows only its start.
        item->setText(1, value.choice ? text : shown_text(text));
    }
    Combo1->hide();
    m_committing = false;
}

void DAta1_frm::mergeClick()
{
    commitPick();
    bool missing = false;
    // A field not offered keeps the first record's value, as the list showed it.
    QHash<QString, MergeValue> chosen;
    for (int i = 0; i < subpanel_lv->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = subpanel_lv->topLevelItem(i);
        // An empty value cell means no choice was made for that field.
        missing = missing || item->text(1).isEmpty();
        chosen.insert(item->text(0), m_merge_chosen.value(i));
    }
    if (missing && core::msgbox(QStringLiteral("You haven't selected values for all fields. Merge anyway."),
                                core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
        return;
    try {
        // Uses the table and records noted when the panel opened, not the list as it is now.
        merge_records(m_merge_table, m_merge_ids, chosen);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("cmerge_b"));
        return;
    }
    setMergeMode(false);
    core::msgbox(QStringLiteral("Records successfully merged"));
    pop_lv(true);
}

void DAta1_frm::mergeTablesClick()
{
    commitCell();
    // close runs closeEvent, which commits the cell and purges empty records before the other form
    // opens.
    close();
    core::Screens::show(QStringLiteral("Data2_frm"));
}

void DAta1_frm::unloadWork()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    delete_nullrecs();
}

void DAta1_frm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opens at the top left corner of the main window's client area.
    if (QWidget *frame = parentWidget(); !m_placed && frame && frame->inherits("QMdiSubWindow"))
        frame->move(0, 0);
    m_placed = true;
}

void DAta1_frm::closeEvent(QCloseEvent *event)
{
    commitCell();
    unloadWork();
    event->accept();
    // Hosted in the main window: the frame goes with the form.
    if (QWidget *frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
        frame->deleteLater();
}

bool DAta1_frm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        // Accepting the override stops an application shortcut on F1; the help opens on the key's
        // release.
        event->accept(); // F1 is this window's help, not the main window's
        return true;
    }
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        core::show_help(1);
        return true;
    }
    if (watched == Text1 && event->type() == QEvent::KeyPress && cellKey(static_cast<QKeyEvent *>(event)))
        return true;
    // A read-only picker refuses printable keys, Backspace and Delete with a message, while Ctrl
    // and Alt combinations such as Ctrl+C pass.
    if (watched == Combo1 && event->type() == QEvent::KeyPress && Combo1->lineEdit()->isReadOnly()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool typing = (!key->text().isEmpty() && key->text().at(0).isPrint()) ||
                            key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        if (typing && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            refuseEditing();
            return true;
        }
    }
    if ((watched == Combo1 || watched == Combo1->lineEdit()) && event->type() == QEvent::FocusIn)
        m_pickFocused = true;
    if (watched == subpanel_lv && event->type() == QEvent::KeyPress)
        m_pickByKey = true;
    else if (watched == subpanel_lv->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pickByKey = false;
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // A popup list or another window taking the focus for a moment is no leaving of the cell.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == Text1)
                commitCell();
            else if (watched == Combo1 || watched == Combo1->lineEdit())
                commitPick();
        }
    }
    // Every event, handled or not above, also goes to the base class.
    return QWidget::eventFilter(watched, event);
}

} // namespace dbmanager
