#pragma once

#include "dbmanager/sortstate.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace dbmanager {

// Merging tables: every record of a source contact table appended to an existing
// or a new destination table through a field map.
class Data2_frm : public QWidget {
    Q_OBJECT
public:
    explicit Data2_frm(QWidget *parent = nullptr);

    // Builds the field map and the picker's list for the chosen pair.
    void pop_lv();
    void LV_ColumnSort(int column);
    // Lays the destination picker over the chosen row's "Destination Field" cell; focus
    // gives it the keys.
    void EditListView_sub(int col, bool focus = true);

public Q_SLOTS:
    void commitPick(); // the picker lost the focus

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void loadPage();
    void sourceChosen();
    void destinationChosen();
    void createNewTable();
    void pairCheck(QComboBox *changed);
    void mapChosen();
    void pickerChosen(int index);
    void mergeClick();
    void backToDataCleanup();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *source_c = nullptr;
    QComboBox *Destination_c = nullptr;
    QTreeWidget *mainpanel_lv = nullptr;
    QComboBox *Combo1 = nullptr;
    QPushButton *merge_b = nullptr;
    QPushButton *cleanup_b = nullptr;
    QPushButton *Close_b = nullptr;
    QPushButton *help_b = nullptr;

    SortState m_sort;
    int m_edit_row = -1;
    bool m_asking = false;
    bool m_committing = false;
    bool m_sorting = false;
    bool m_pickByKey = false;   // the list's last choice came from a key, not the pointer
    bool m_pickFocused = false; // the open picker has had the keys
    bool m_placed = false;
};

} // namespace dbmanager
