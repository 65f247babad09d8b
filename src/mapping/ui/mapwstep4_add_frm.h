#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mapping {

// "Map mails wizard - Add this field": the field's name and value; texts of the
// mail's wording are picked out of the value as ignore texts; Save puts the field
// into the map under construction.
class MapWStep4_Add_frm : public QDialog {
    Q_OBJECT
public:
    explicit MapWStep4_Add_frm(QWidget *parent = nullptr);

    // What the field step hands over besides the pending values: the chosen position
    // as listed ("Separator" + number), the name of the field edited again ("" for a
    // new one) and whether "Generate reference code" is ticked.
    struct StepInputs {
        QString positionText;
        QString editedName;
        bool codeTicked = false;
    };
    void setStepInputs(const StepInputs &inputs) { m_inputs = inputs; }

    QLabel *field_lb = nullptr;
    QLineEdit *fieldval_t = nullptr;
    QPushButton *ignore_b = nullptr;
    QListWidget *ignore_l = nullptr;
    QPushButton *save_b = nullptr;
    QPushButton *cancel_b = nullptr;

public Q_SLOTS:
    void ignoreClicked();
    void saveClicked();

private:
    void rememberSelection();
    void forgetSelection();
    void growToContent();

    StepInputs m_inputs;
    // The text last selected in the value box and the box's text at that time.
    QString m_picked;
    QString m_pickedIn;
};

} // namespace mapping
