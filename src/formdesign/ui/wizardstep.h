#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace formdesign {

// One window of the form building wizard: modeless, fixed size, opening where the
// last step stood (the first centred over the main window). F1 opens the step's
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
    // The window a run of the wizard opens with: centred, not where an earlier run ended.
    void startsWizard() { m_startsWizard = true; }

    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_name;
    int m_help = 0;
    bool m_placed = false;
    bool m_startsWizard = false;
};

// The name the builder's steps share their place under: both paths, from the first
// window to the publisher, open each step where the last one was.
QString form_builder_steps();

} // namespace formdesign
