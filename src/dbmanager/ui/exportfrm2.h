/*
 * Declares the export wizard's second step, where the user chooses the columns to export and their
 * order through a FieldPicker. The list and button pointers are public and start null. Next,
 * Previous and Cancel are slots, and a close handler and a closing flag sit beside a private
 * load().
 */
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace dbmanager {

class FieldPicker;

// Export step 2: the columns to export and their order, with the field picker.
class export_frm2 : public QWidget {
    Q_OBJECT
public:
    explicit export_frm2(QWidget *parent = nullptr);

    FieldPicker *picker() const { return m_picker; }

    QLabel *Label1 = nullptr;
    QTreeWidget *sourcetbl_l = nullptr;
    QPushButton *add_b = nullptr;
    QPushButton *Remove_b = nullptr;
    QLabel *Label2 = nullptr;
    QTreeWidget *destination_l = nullptr;
    QPushButton *UP = nullptr;
    QPushButton *down = nullptr;
    QPushButton *help_b = nullptr;
    QPushButton *previous_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;

public Q_SLOTS:
    void next();
    void previous();
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void load();
    FieldPicker *m_picker = nullptr;
    bool m_closing = false;
};

} // namespace dbmanager
