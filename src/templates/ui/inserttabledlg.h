#pragma once

#include "platform/ui/htmledit/htmleditor.h"

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace templates {

// The count boxes' rule: a positive number by the locale's number test, halved
// to the even neighbour, within 32 bits. Empty result: refused.
std::optional<int> table_count(const QString &text);
// The check of the two boxes: empty when both pass, else the message to show.
// The product is bounded so the editor is never asked for a runaway table.
QString check_table_counts(const QString &rows, const QString &cols, int *rowCount = nullptr, int *colCount = nullptr);

// The composer's "Insert Table" dialog: OK inserts the table into the
// composer's editor at the caret; Cancel or the close box leaves it untouched.
class InsertTableDlg : public QDialog {
    Q_OBJECT
public:
    explicit InsertTableDlg(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("InsertTableDlg"); }

    QLabel *RowLabel = nullptr;
    QLineEdit *Rows = nullptr;
    QLabel *ColLabel = nullptr;
    QLineEdit *Cols = nullptr;
    QLabel *TableTagLabel = nullptr;
    QLineEdit *TableAttrs = nullptr;
    QLabel *CellTagLabel = nullptr;
    QLineEdit *CellAttrs = nullptr;
    QLabel *CaptionLabel = nullptr;
    QLineEdit *TableCaption = nullptr;
    QPushButton *OkCmd = nullptr;
    QPushButton *CancelCmd = nullptr;

public Q_SLOTS:
    void OkCmd_Click();
    void CancelCmd_Click();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;

private:
    platform::InsertTableParam m_param; // fresh per opening: the editor's initial values
};

} // namespace templates
