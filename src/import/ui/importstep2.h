#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace dbmanager {
class FieldPicker;
}

namespace import {

struct RowsToWrite;

// The last step of every path: the destination columns, matched by position with the
// fields chosen in step 1, and Finish.
class ImportStep2 : public QWidget {
    Q_OBJECT
public:
    enum class Path { Text, Csv, Database, Contacts };
    explicit ImportStep2(Path path, QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QListWidget *outlook_l = nullptr;
    dbmanager::FieldPicker *picker = nullptr; // s_field_l, d_field_l, add_b, remove_b, up, down
    QLabel *Label3 = nullptr;
    QPushButton *Addnew_b = nullptr;
    QPushButton *help_b = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *Prv_contacts = nullptr;
    QPushButton *finish_b = nullptr;

    QString formName() const;
    QString stepOneName() const;

public Q_SLOTS:
    void Addnew_b_Click();
    void back();
    void cancel();
    void finish();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load();
    void refreshMiddle();
    RowsToWrite gatherRows(); // throws
    Path m_path;
    QString m_table; // the destination the lists were loaded for
};

} // namespace import
