/*
 * Merges one contact table into another through a per-column field map. The two upper combo boxes
 * pick the pair. Once both hold real, different tables, pop_lv fills the list with one row per
 * source column and loads Combo1 with the ignore and add-new entries followed by the destination's
 * columns; Combo1 is a picker that floats in the list's viewport. Choosing a row lays Combo1 over
 * that row's destination cell, and commitPick writes the picked text back when the picker closes;
 * the m_asking, m_committing and m_sorting flags stop prompts, re-entry and sorting from
 * committing or reopening it at the wrong moment. Merge reads the rows back as the map and hands
 * it to merge_tables.
 */
#include "dbmanager/ui/data2_frm.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/chosenitem.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "dbmanager/records.h"
#include "dbmanager/tablemerge.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dbmanager {

namespace {
const QString kSource = QStringLiteral("data2_frm");
const QString kFirstEntry = QStringLiteral("Select map format");
const QString kCreateNew = QStringLiteral("Create new table");
const QString kTitle = QStringLiteral("Database Manager");

// Integer division truncates: 10440 twips give 696 pixels, 7230 give 482, 4050 give 270.
int tw(int twips) // sizes are given in twips; 15 to a pixel at 96 dpi
{
    return twips / 15;
}

// Sets the Qt object name and hands back the same pointer, so a widget can be created, named and
// stored in one expression.
template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Copies every item caption in index order, placeholder entries included; an empty box gives an
// empty list.
QStringList entries(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list.append(box->itemText(i));
    return list;
}
} // namespace

Data2_frm::Data2_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Data2_frm"));
    setWindowTitle(kTitle);
    // CustomizeWindowHint with only the title and close hints leaves the frame without minimize or
    // maximize buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The widget is deleted when it is closed, so none of its state outlives the window.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    loadPage();
}

void Data2_frm::buildControls()
{
    resize(tw(10440), tw(7230)); // a starting size: the lists take the room the window is given

    Label1 = named(new QLabel(QStringLiteral("Source Table"), this), "Label1");
    Label2 = named(new QLabel(QStringLiteral("Destination Table"), this), "Label2");
    source_c = named(new QComboBox(this), "source_c");
    Destination_c = named(new QComboBox(this), "Destination_c");
    source_c->setMinimumWidth(tw(2500));
    Destination_c->setMinimumWidth(tw(2500));
    mainpanel_lv = named(new QTreeWidget(this), "mainpanel_lv");
    mainpanel_lv->setRootIsDecorated(false);
    mainpanel_lv->setSelectionMode(QAbstractItemView::SingleSelection);
    mainpanel_lv->setAllColumnsShowFocus(true);
    mainpanel_lv->header()->setSectionsClickable(true);
    mainpanel_lv->header()->setStretchLastSection(false);
    // Combo1 is a child of the list's viewport, so the viewport coordinates from visualItemRect
    // and sectionViewportPosition place it directly; it stays hidden until a row is chosen.
    Combo1 = named(new QComboBox(mainpanel_lv->viewport()), "Combo1");
    Combo1->hide();
    merge_b = named(new QPushButton(QStringLiteral("Merge"), this), "merge_b");
    QFont bold = merge_b->font();
    bold.setBold(true);
    merge_b->setFont(bold);
    cleanup_b = named(new QPushButton(QStringLiteral("Back to Data clean-up"), this), "cleanup_b");
    Close_b = named(new QPushButton(QStringLiteral("Close"), this), "Close_b");
    help_b = named(new QPushButton(QStringLiteral("&Help"), this), "help_b");
    help_b->setCursor(Qt::WhatsThisCursor);

    auto *boxes = new QGridLayout;
    boxes->addWidget(Label1, 0, 0);
    boxes->addWidget(Label2, 0, 2);
    boxes->addWidget(source_c, 1, 0);
    boxes->addWidget(Destination_c, 1, 2);
    boxes->setColumnMinimumWidth(1, tw(600));
    boxes->setColumnStretch(3, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(merge_b);
    buttons->addWidget(cleanup_b);
    buttons->addStretch();
    buttons->addWidget(Close_b);
    buttons->addWidget(help_b);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(tw(90), tw(200), tw(90), tw(300));
    page->addLayout(boxes);
    page->addWidget(mainpanel_lv, 1);
    page->addLayout(buttons);

    // activated, unlike currentIndexChanged, fires only on a user's choice, so resetting these
    // boxes to index 0 elsewhere never reruns sourceChosen or destinationChosen.
    connect(source_c, &QComboBox::activated, this, &Data2_frm::sourceChosen);
    connect(Destination_c, &QComboBox::activated, this, &Data2_frm::destinationChosen);
    // The index handed over is ignored; mapChosen reads the chosen row itself.
    core::follow_chosen(mainpanel_lv, this, [this](const QModelIndex &) { mapChosen(); });
    connect(mainpanel_lv->header(), &QHeaderView::sectionClicked, this, [this](int c) { LV_ColumnSort(c); });
    // Fires only on a user's choice, so the programmatic setCurrentIndex calls in EditListView_sub
    // never prompt for a new field name.
    connect(Combo1, &QComboBox::activated, this, &Data2_frm::pickerChosen);
    connect(merge_b, &QPushButton::clicked, this, &Data2_frm::mergeClick);
    connect(cleanup_b, &QPushButton::clicked, this, &Data2_frm::backToDataCleanup);
    connect(Close_b, &QPushButton::clicked, this, [this] { close(); });
    core::set_dialog_keys(this, nullptr, Close_b);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(2); });

    // Every child that exists at this point, Combo1 and the list's viewport included, passes
    // through eventFilter for F1, focus and key tracking; widgets created later do not.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

// The rest of the form relies on this index layout. source_c has the placeholder at 0 and the
// tables from 1. Destination_c has the placeholder at 0, "Create new table" at 1 and the same
// tables from 2, so any one table sits one index higher in Destination_c. If the table list cannot
// be read, the error is trapped and only the fixed entries remain.
void Data2_frm::loadPage()
{
    source_c->clear();
    Destination_c->clear();
    source_c->addItem(kFirstEntry);
    Destination_c->addItems({kFirstEntry, kCreateNew});
    try {
        const QStringList tables = registered_tables();
        source_c->addItems(tables);
        Destination_c->addItems(tables);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Form_Load"));
    }
    source_c->setCurrentIndex(0);
    Destination_c->setCurrentIndex(0);
    mainpanel_lv->clear();
    mainpanel_lv->setHeaderLabels({QStringLiteral("Source Field"), QStringLiteral("Destination Field")});
    // With tw, both columns start 270 pixels wide.
    mainpanel_lv->header()->resizeSection(0, tw(4050));
    mainpanel_lv->header()->resizeSection(1, tw(4050));
}

void Data2_frm::sourceChosen()
{
    commitPick();
    pairCheck(source_c);
}

void Data2_frm::destinationChosen()
{
    commitPick();
    // Index 1 is the "Create new table" entry, which gets its own prompt instead of the pair
    // check.
    if (Destination_c->currentIndex() == 1) {
        createNewTable();
        return;
    }
    pairCheck(Destination_c);
}

void Data2_frm::createNewTable()
{
    // m_asking holds commitPick off while the modal prompt takes the focus.
    m_asking = true;
    const std::optional<QString> answer = core::inputbox(QStringLiteral("Enter new table name"), kTitle);
    m_asking = false;
    // Cancel or an empty answer puts the box back on the placeholder.
    if (!answer || answer->isEmpty()) {
        Destination_c->setCurrentIndex(0);
        return;
    }
    QString name = *answer;
    // A refused name never leaves "Create new table" standing as if it were a table.
    switch (check_new_table_name(name, entries(Destination_c))) {
    case NameCheck::Invalid:
        core::msgbox(QStringLiteral("Invalid name"));
        Destination_c->setCurrentIndex(0);
        return;
    case NameCheck::Taken:
        core::msgbox(QStringLiteral("Table name already found"));
        Destination_c->setCurrentIndex(0);
        return;
    case NameCheck::Ok:
        break;
    }
    // Only a table that was actually created is appended; on failure the box falls back to the
    // placeholder.
    try {
        create_contact_table(name);
    } catch (const std::exception &e) {
        Destination_c->setCurrentIndex(0);
        core::error_trap(e, kSource, QStringLiteral("destination_c"));
        return;
    }
    Destination_c->addItem(name);
    // The new table is last in Destination_c and absent from source_c, so the same-table test in
    // pairCheck cannot match it.
    Destination_c->setCurrentIndex(Destination_c->count() - 1);
    pairCheck(Destination_c);
}

void Data2_frm::pairCheck(QComboBox *changed)
{
    // Nothing happens until source_c is past its placeholder (index 1 or more) and Destination_c
    // is past both fixed entries (index 2 or more).
    if (source_c->currentIndex() <= 0 || Destination_c->currentIndex() <= 1)
        return;
    // Uses the one-index offset: source index 3 and destination index 4 name the same table, so
    // the box just changed goes back to its placeholder and the list stays as it was.
    if (source_c->currentIndex() + 1 == Destination_c->currentIndex()) {
        core::msgbox(QStringLiteral("Cannot Import to same table"));
        changed->setCurrentIndex(0);
        return;
    }
    // Any accepted change to either table rebuilds the map from scratch, dropping earlier picks.
    pop_lv();
}

void Data2_frm::pop_lv()
{
    // The picker is hidden without committing, because the row it points at is about to be
    // removed.
    Combo1->hide();
    mainpanel_lv->clear();
    Combo1->clear();
    // Combo1 ends with the ignore entry at 0, the add-new entry at 1 and the destination's columns
    // from 2; EditListView_sub and pickerChosen depend on these two fixed positions. A failure is
    // trapped and can leave the list partly filled.
    try {
        for (const QString &column : shown_columns(source_c->currentText()))
            new QTreeWidgetItem(mainpanel_lv, {column, kSelectTarget});
        Combo1->addItems({kIgnoreField, kAddNewField});
        Combo1->addItems(shown_columns(Destination_c->currentText()));
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("pop_lv"));
    }
}

void Data2_frm::LV_ColumnSort(int column)
{
    // The open pick is written before the rows move, because m_edit_row is a row index that a sort
    // would leave pointing at another row.
    commitPick();
    m_sort.click(column);
    // The picker stays closed: the sort moves the chosen row, it does not choose it anew.
    m_sorting = true;
    // The column and order come from m_sort after it has taken the clicked header.
    mainpanel_lv->sortItems(m_sort.column(), m_sort.order());
    m_sorting = false;
}

void Data2_frm::mapChosen()
{
    if (m_sorting)
        return;
    QTreeWidgetItem *item = core::chosen_item(mainpanel_lv);
    // The picker already open over the chosen row stays as it is.
    if (item && Combo1->isVisible() && mainpanel_lv->indexOfTopLevelItem(item) == m_edit_row)
        return;
    commitPick(); // choosing another row ends the open one first
    if (!item)
        return;
    // A click hands the picker the keys; a key leaves them with the list, to move on.
    EditListView_sub(1, !m_pickByKey);
}

void Data2_frm::EditListView_sub(int col, bool focus)
{
    QTreeWidgetItem *item = core::chosen_item(mainpanel_lv);
    if (!item)
        return;
    // Example: if header section 1 starts at viewport x 270 and is 270 wide, and the row is at y
    // 40 with height 18, the picker's geometry becomes (270, 40, 270, 18).
    const QRect row = mainpanel_lv->visualItemRect(item);
    Combo1->setGeometry(mainpanel_lv->header()->sectionViewportPosition(col), row.top(),
                        mainpanel_lv->header()->sectionSize(col), row.height());
    Combo1->show();
    Combo1->raise();
    m_pickFocused = focus; // a click hands it the keys
    if (focus)
        Combo1->setFocus(Qt::OtherFocusReason);
    // Remembered so that commitPick can find this row again after the chosen row has moved on.
    m_edit_row = mainpanel_lv->indexOfTopLevelItem(item);
    // The row's current destination text is matched case-insensitively against the picker's
    // entries; if nothing matches, entry 0, the ignore entry, is shown.
    int shown = 0;
    for (int i = 0; i < Combo1->count(); ++i)
        if (Combo1->itemText(i).compare(item->text(1), Qt::CaseInsensitive) == 0) {
            shown = i;
            break;
        }
    Combo1->setCurrentIndex(shown);
    if (shown == 1)
        pickerChosen(1); // a refused new name is asked for again
}

void Data2_frm::pickerChosen(int index)
{
    // Only the add-new entry (index 1) opens a prompt; any other entry is simply left showing.
    if (index != 1)
        return;
    m_asking = true;
    const std::optional<QString> answer = core::inputbox(QStringLiteral("Enter field name"), kTitle);
    m_asking = false;
    // Cancel or an empty answer falls back to the ignore entry.
    if (!answer || answer->isEmpty()) {
        Combo1->setCurrentIndex(0);
        return;
    }
    QString name = *answer;
    // A refused name returns with the picker still on the add-new entry, so a commit writes that
    // caption into the row and reopening the row prompts again.
    switch (check_new_field_name(name, entries(Combo1), Destination_c->currentText())) {
    case NameCheck::Invalid:
        core::msgbox(QStringLiteral("Invalid name"));
        return;
    case NameCheck::Taken:
        core::msgbox(QStringLiteral("Field name already found"));
        return;
    case NameCheck::Ok:
        break;
    }
    // An accepted name is appended only to the picker, whose list is shared by every row until the
    // next pop_lv; nothing is created in the table here.
    Combo1->addItem(name);
    Combo1->setCurrentIndex(Combo1->count() - 1);
}

void Data2_frm::commitPick()
{
    // m_asking blocks a commit while an input box holds the focus. m_committing blocks the
    // re-entry that hiding the focused picker causes through its FocusOut. A hidden picker has
    // nothing to commit.
    if (m_committing || m_asking || !Combo1->isVisible())
        return;
    m_committing = true;
    // What a picker shows is the row's only once the user has been in it: one passed over
    // by the keys changes nothing.
    QTreeWidgetItem *item = m_pickFocused ? mainpanel_lv->topLevelItem(m_edit_row) : nullptr;
    if (item)
        item->setText(1, Combo1->currentText());
    Combo1->hide();
    m_committing = false;
}

void Data2_frm::mergeClick()
{
    // The open pick counts toward the map before the map is read.
    commitPick();
    // These checks reuse the index layout: 0 in source_c, or 0 or 1 in Destination_c, means no
    // table is chosen.
    if (source_c->currentIndex() <= 0) {
        core::msgbox(QStringLiteral("Please select source table"));
        source_c->setFocus();
        return;
    }
    if (Destination_c->currentIndex() <= 1) {
        core::msgbox(QStringLiteral("Please select destination table"));
        Destination_c->setFocus();
        return;
    }
    // Each row pairs a source column with whatever caption its destination cell shows, whether
    // picked or not.
    QList<FieldMapRow> map;
    for (int i = 0; i < mainpanel_lv->topLevelItemCount(); ++i)
        map.append({mainpanel_lv->topLevelItem(i)->text(0), mainpanel_lv->topLevelItem(i)->text(1)});
    // Unmapped rows need an explicit Yes; No, or closing the message box, stops the merge.
    if (has_unmapped(map) && core::msgbox(QStringLiteral("You haven't mapped all fields. Merge anyway."),
                                          core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
        return;
    try {
        merge_tables(source_c->currentText(), Destination_c->currentText(), map);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Merge_b"));
        return;
    }
    core::msgbox(QStringLiteral("Tables merged"));
    // setCurrentIndex does not emit activated, so resetting to the placeholders runs no pair
    // check; Combo1 keeps its old entries until the next pop_lv.
    source_c->setCurrentIndex(0);
    Destination_c->setCurrentIndex(0);
    mainpanel_lv->clear();
}

void Data2_frm::backToDataCleanup()
{
    // The form closes before the clean-up screen is shown.
    close();
    core::Screens::show(QStringLiteral("DAta1_frm"));
}

void Data2_frm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opens at the top left corner of the main window's client area.
    if (QWidget *frame = parentWidget(); !m_placed && frame && frame->inherits("QMdiSubWindow"))
        frame->move(0, 0);
    // m_placed limits the move to the first showing; later showings keep the position the user
    // left.
    m_placed = true;
}

void Data2_frm::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The enclosing MDI frame is scheduled for deletion after this event, so closing the form also
    // removes its frame.
    if (QWidget *frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
        frame->deleteLater();
}

bool Data2_frm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        event->accept(); // F1 is this window's help, not the main window's
        return true;
    }
    // Help opens on the key's release, since the shortcut override above has kept F1 away from
    // shortcuts.
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        core::show_help(2);
        return true;
    }
    // A FocusIn from any source, a click or Tab, counts as the picker having had the keys, so its
    // pick is committed later.
    if (watched == Combo1 && event->type() == QEvent::FocusIn)
        m_pickFocused = true;
    // Tracks how the list's last choice was made: a key press on the list itself, or a mouse press
    // on its viewport, where the rows are.
    if (watched == mainpanel_lv && event->type() == QEvent::KeyPress)
        m_pickByKey = true;
    else if (watched == mainpanel_lv->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pickByKey = false;
    if (event->type() == QEvent::FocusOut && watched == Combo1) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Opening the picker's own drop-down, or switching to another window such as a message
        // box, moves the focus without ending the pick.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            commitPick();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace dbmanager
