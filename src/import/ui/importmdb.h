/*
 * Declares ImportMDB, the database path's first step. Its widget pointers are public and are set
 * by the constructor, which also connects the slots. m_source keeps the opened file between slot
 * calls, and m_filling silences the table combo's handler while code refills it.
 */
#pragma once

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dbmanager {
class FieldPicker;
}

namespace import {

class SourceDatabase;

// Step 1 of the database path: the file, its table, the columns to import.
class ImportMDB : public QWidget {
    Q_OBJECT
public:
    explicit ImportMDB(QWidget *parent = nullptr);
    // Defined out of line in the .cpp, where SourceDatabase is complete; std::unique_ptr needs
    // that to destroy m_source.
    ~ImportMDB() override;

    QLabel *Label1 = nullptr;
    QLineEdit *open_mdb_txt = nullptr;
    QPushButton *open_but = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *table_c = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *table_t = nullptr;
    QPushButton *viewFields_b = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label4 = nullptr;
    dbmanager::FieldPicker *picker = nullptr; // sourcetbl_l, destination_l, add_b, Remove_b, UP, down
    QPushButton *help_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *Command1 = nullptr;

public Q_SLOTS:
    void open_but_Click();
    void table_c_Click();
    void viewFields_b_Click();
    void next();
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void reset();
    void listColumns(const QString &table);
    // Empty until a file opens; reset() drops it.
    std::unique_ptr<SourceDatabase> m_source;
    // True only while code fills or clears table_c.
    bool m_filling = false;
};

} // namespace import
