/*
 * Declares the dialog that edits the automatic response of one contact table. The constructor
 * connects the five slots to their widgets, and loadmap refreshes the whole page for a table name.
 * The subject kind is a number from 1 to 3 that follows subject_c's index, and a hidden checkbox
 * carries the enabled state that gets saved.
 */
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace intake {

// "Autoresponder configuration": the automatic response of one contact table.
class autoresponder : public QDialog {
    Q_OBJECT
public:
    explicit autoresponder(QWidget *parent = nullptr);

    // Loads the page for that contact table ("Select Map": an empty page).
    void loadmap(const QString &table);

public Q_SLOTS:
    void mapname_c_Click();
    void subject_c_Click();
    void enable_b_Click();
    void autosubmit_s_Click();
    void autocancel_s_Click();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Kinds other than 2 or 3 are treated as 1.
    void showSubjectKind(int kind);
    int subjectKind() const;

    QComboBox *mapname_c = nullptr;
    QComboBox *subject_c = nullptr;
    QFrame *subjectbox1 = nullptr;
    QFrame *subjectbox2 = nullptr;
    QFrame *subjectbox3 = nullptr;
    QLineEdit *mapsubject_t = nullptr;
    QLineEdit *subjectprefix_t = nullptr;
    QComboBox *subjectdynamic_c = nullptr;
    QLineEdit *subjectsuffix_t = nullptr;
    QLineEdit *autosubjectprefix_t = nullptr;
    QLineEdit *autosubjectstatus_t = nullptr;
    QLineEdit *autosubjectsuffix_t = nullptr;
    QComboBox *greet_c = nullptr;
    QComboBox *flinedyn_c = nullptr;
    QPlainTextEdit *mapcontent_t = nullptr;
    // Never shown. It holds the enabled state that enable_b toggles.
    QCheckBox *enable_c = nullptr;
    QPushButton *enable_b = nullptr;
    QPushButton *autosubmit_s = nullptr;
    QPushButton *autocancel_s = nullptr;
};

} // namespace intake
