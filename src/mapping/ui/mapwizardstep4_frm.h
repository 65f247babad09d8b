#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace core {
class BodyFill;
}

namespace mapping {

struct FieldReopen;
class PositionList;

// The wizard's third step in one window: the layout half "Map mails Wizard-Step3(A)"
// (how the typical mail's values stand in its body) and the field half
// "Map mails Wizard-Step3(B)" (naming the fields by their pieces).
class MapWizardStep4_frm : public QWidget {
    Q_OBJECT
public:
    explicit MapWizardStep4_frm(QWidget *parent = nullptr);

    QString step_marker;     // "step3a" or "step3b"
    QString mail_body;       // the typical mail's body as read (Next waits for it)
    QStringList body_pieces; // piece K is element K-1

    QPlainTextEdit *body_t = nullptr;
    QFrame *Frame1 = nullptr;
    QRadioButton *seplines_op = nullptr;
    QRadioButton *allval_op = nullptr;
    QComboBox *allval_c = nullptr;
    QPushButton *textarea_b = nullptr;

    QFrame *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QLineEdit *field_t = nullptr;
    QComboBox *Line_c = nullptr;
    QCheckBox *code_ch = nullptr;
    QPushButton *values_b = nullptr;
    QLineEdit *hidden_t = nullptr;

    QPushButton *back_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;
    QPushButton *pfields_b = nullptr;
    QPushButton *finish_b = nullptr;

public Q_SLOTS:
    void nextClicked();
    void backClicked();
    void quitClicked();
    void valuesClicked();
    void previewFieldsClicked();
    void finishClicked();
    void textareaClicked();

private:
    void load();
    void divideBody();
    // The field half for the divided body: its pieces, as the box shows them, and its layout.
    void showPieces(const QStringList &pieces, const QString &shown, const QString &layout);
    void addThisField();
    void showFirstHalf();
    void fieldReopened(const mapping::FieldReopen &reopen);
    // The list index of the chosen position; -1 when typed text left no entry chosen.
    int chosenPosition() const;
    QString accountEmail() const;
    core::BodyFill *m_bodyFill = nullptr;
    PositionList *m_positions = nullptr; // Line_c's entries
};

} // namespace mapping
