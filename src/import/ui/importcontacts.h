#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace dbmanager {
class FieldPicker;
}

namespace import {

// Step 1 of the contacts path: the contact properties to import, in order.
class ImportContacts : public QWidget {
    Q_OBJECT
public:
    explicit ImportContacts(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *folder_l = nullptr;
    dbmanager::FieldPicker *picker = nullptr; // s_field_l, d_field_l, add_b, remove_b, up, down
    QPushButton *help_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;

    // Asks for the contacts folder when it is missing; false when none was given.
    static bool ensureContactsFolder();

public Q_SLOTS:
    void next();
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

} // namespace import
