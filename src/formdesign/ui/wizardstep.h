#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace formdesign {

// One window of the form building wizard: modeless, fixed size, centred on the
// screen so that every step opens where the last one stood. F1 opens the step's
// help, Escape (and the close box) cancels.
class WizardStep : public QDialog {
    Q_OBJECT
public:
    WizardStep(const QString &formName, const QString &caption, int helpContext, QWidget *parent = nullptr);

    QString formName() const { return m_name; }

protected:
    // Shows the named window and unloads this one.
    void goTo(const QString &next);
    void closeStep();
    void setHelpContext(int context) { m_help = context; }
    int helpContext() const { return m_help; }
    // A wizard button with its object name.
    static QPushButton *button(const QString &name, const QString &text);
    // The page name typed in field, without a typed ".htm"/".html" (the generator adds
    // it), checked along with the account chosen in accounts. Shows why and returns
    // false when the form cannot be built.
    static bool takePageName(QLineEdit *field, const QComboBox *accounts, QString &file);
    // The common size of the steps, so they all open at the same place.
    void useStepSize();

    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_name;
    int m_help = 0;
    bool m_placed = false;
};

// Centres a window on the screen it is on (the primary one before it is shown).
void centre_on_screen(QWidget *window);

} // namespace formdesign
