#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace mapping {

// "Reference code": whether the field being defined carries fixed codes (pairs of
// description and code) or a code made by the web site. Not modal; Submit hands
// the choice over in the map's working values.
class MapWRefcode_frm : public QDialog {
    Q_OBJECT
public:
    explicit MapWRefcode_frm(QWidget *parent = nullptr);

    // The load: codeTicked and editedName as the field step shows them.
    void loadFor(bool codeTicked, const QString &editedName);

    QRadioButton *fixed_op = nullptr;
    QRadioButton *dynamic_op = nullptr;
    QListWidget *desc_l = nullptr;
    QListWidget *code_l = nullptr;
    QLineEdit *desc_t = nullptr;
    QLineEdit *code_t = nullptr;
    QPushButton *add_b = nullptr;
    QPushButton *submit_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

Q_SIGNALS:
    // Cancel: the field step clears "Generate reference code" and disables Values.
    void cancelled();

public Q_SLOTS:
    void addClicked();
    void submitClicked();
    void cancelClicked();

private:
    void enablePairs(bool on);
};

} // namespace mapping
