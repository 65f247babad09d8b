#pragma once

#include "core/prompts.h"
#include "dbmanager/recordmerge.h"
#include "dbmanager/sortstate.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace dbmanager {

class RecordModel;

// The database manager: one contact table at a time, its records listed newest
// first, edited in place, added, deleted and merged.
class DAta1_frm : public QWidget {
    Q_OBJECT
public:
    explicit DAta1_frm(QWidget *parent = nullptr);
    ~DAta1_frm() override;

    // Loads the record list of the table chosen in map_c; ini also rebuilds the columns.
    // False when it could not: the list and the box then stay with the table listed before.
    bool pop_lv(bool ini);
    // Sorts the list by the clicked column (0 is the hidden id column).
    void LV_ColumnSort(int column);
    // Lays the cell editor over the chosen row's cell in the column.
    void EditListView(int col);
    // Lays the value picker over the chosen merge-panel row; focus gives it the keys.
    void EditListView_sub(int col, bool focus = true);
    // Deletes the chosen table's empty records.
    void delete_nullrecs();

    bool edit_mode() const { return m_edit_mode; }
    bool merge_mode() const;
    // Where the record being edited now stands in the list; -1 when none is.
    int editable_row() const;
    RecordModel *records() const { return m_model; }

public Q_SLOTS:
    void commitCell(); // the cell editor lost the focus
    void placeCellEditor();
    // Enter commits the open cell, Escape drops its typing, Tab and Shift+Tab move along the record.
    bool cellKey(QKeyEvent *key);
    void commitPick(); // the value picker lost the focus

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void opening();
    QString chosenTable() const; // the table map_c names, to be listed
    QString listedTable() const; // the table whose rows the list holds: every action's table
    void setTableButtons(bool on);
    void rowClick();
    // Tells the user that a value is too long for the editors and stays whole.
    void refuseEditing();
    void listClicked(const QModelIndex &index);
    void recordChosen(const QModelIndex &chosen);
    void selectOnly(int row);
    int chosenRow() const; // -1 when no row is chosen
    QList<int> selectedRows() const;
    void selectRecords(const QSet<qint64> &selected, qint64 current);
    void unloadWork();

    // Asks about typed values not saved: Yes saves them, No leaves them to be dropped by
    // the caller, Cancel (also a save that failed) keeps them. No when nothing was typed.
    core::MsgAnswer settleTyping();
    void tableChosen();
    void editClick();
    void saveClick();
    bool saveEdits(const QString &table); // Save Changes on table; false when it failed
    void addClick();
    void deleteClick();
    void deleteMapClick();
    void mergeRecordsClick();
    void subpanelChosen();
    void pickerChosen(int index); // the picker's candidate index was chosen
    // The picker's text shown stands for value (a candidate it may show the start of).
    void pickStandsFor(const QString &shown, const MergeValue &value);
    void mergeClick();
    void setMergeMode(bool on);
    void mergeTablesClick();

    QComboBox *map_c = nullptr;
    QLabel *mode_l = nullptr;
    QPushButton *mergetable_b = nullptr;
    QPushButton *Close_b = nullptr;
    QTreeView *mainpanel_lv = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Edit_b = nullptr;
    QPushButton *Delete_b = nullptr;
    QPushButton *save_b = nullptr;
    QPushButton *merge_b = nullptr;
    QPushButton *add_b = nullptr;
    QPushButton *Deletemap_b = nullptr;
    QPushButton *help_b = nullptr;
    QLineEdit *Text1 = nullptr;
    QTreeWidget *subpanel_lv = nullptr;
    QComboBox *Combo1 = nullptr;
    QLabel *merge_l = nullptr;
    QPushButton *cmerge_b = nullptr;
    QPushButton *ccancel_b = nullptr;

    RecordModel *m_model = nullptr;
    SortState m_sort;
    bool m_edit_mode = false;
    // Records are kept by their message_id: a sort or a reload moves their rows.
    qint64 m_editable_id = -1; // the record edit mode may change
    qint64 m_edit_id = -1;     // the record whose cell is open
    int m_edit_col = -1;
    QString m_cell_opened; // what the open cell held when it opened
    int m_pick_row = -1;   // the merge-panel row under the value picker
    qint64 m_new_record_id = -1;
    QString m_merge_table; // the table listed when the merge began
    QList<qint64> m_merge_ids;
    QList<int> m_merge_rows;
    QList<QStringList> m_merge_cells;  // the starts of the selected rows' cells, in merge order
    QList<MergeValue> m_merge_chosen;  // each merge-panel row's value
    QStringList m_pick_values;         // the open picker's field: the start of each record's value
    QList<MergeChoice> m_pick_choices; // its candidates, in list order
    QString m_pick_shown;              // the text the picker was last given...
    MergeValue m_pick_value;           // ...and the value it stands for
    int m_listed_entry = 0;            // the map_c entry whose table the list holds
    bool m_loading = false;
    bool m_committing = false;
    bool m_placed = false;
    bool m_unloaded = false;
    bool m_pickByKey = false;   // the merge panel's last choice came from a key, not the pointer
    bool m_pickFocused = false; // the open value picker has had the keys
};

} // namespace dbmanager
