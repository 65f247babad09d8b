#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace labels {

// The Add dialog of the label line editor: a column of the page's contact table
// and the line it joins.
class add : public QDialog {
    Q_OBJECT
public:
    explicit add(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("add"); }

    QLabel *Label3;
    QComboBox *Fields_c;
    QComboBox *Position_c;
    QLabel *help_l;
    QPushButton *Command1;
    QPushButton *Command2;

    // Reads the columns of the page's current table at every opening.
    void Form_Load(const QString &table);

public Q_SLOTS:
    void Position_c_Click();
    void Command1_Click(); // OK
    void Command2_Click(); // Cancel
};

} // namespace labels
