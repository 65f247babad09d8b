#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace dbmanager {

// Export step 1: the contact table, the file type and, for text files, the delimiter.
class export_frm1 : public QDialog {
    Q_OBJECT
public:
    explicit export_frm1(QWidget *parent = nullptr);

    QLabel *Label2 = nullptr;
    QLabel *Label4 = nullptr;
    QComboBox *querytype_c = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *filetype_c = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *delim_c = nullptr;
    QPushButton *help_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;

    static QStringList fileTypes();

public Q_SLOTS:
    void activated(); // the window became active: no table ends the wizard
    void next();
    void cancel();
    void reject() override; // Escape

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void load();
    void applyDelimiterRule();
    bool m_closing = false;
};

} // namespace dbmanager
