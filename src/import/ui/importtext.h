#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dbmanager {
class FieldPicker;
}

namespace import {

// Step 1 of the text and CSV paths: the file, its delimiter, the fields to import.
class ImportTxt : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Text, Csv };
    explicit ImportTxt(Mode mode, QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *open_txt_txt = nullptr;
    QPushButton *open_txt_but = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *delim_c = nullptr;
    QPushButton *Preview_b = nullptr;
    dbmanager::FieldPicker *picker = nullptr; // sourcetbl_l, destination_l, add_b, Remove_b
    QPushButton *help_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *Command1 = nullptr;

    bool previewOk() const { return m_previewOk; }
    QString formName() const;

public Q_SLOTS:
    void open_txt_but_Click();
    void populate_fields_imp(); // the preview
    void next();
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QChar chosenDelimiter() const; // null for "Select delimiter"
    Mode m_mode;
    bool m_previewOk = true;
    QString m_previewPath;    // of the last successful preview
    QChar m_previewDelimiter; // of the last successful preview
};

} // namespace import
