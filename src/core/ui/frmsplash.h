#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

namespace core {

class TipOfTheDay;

// The splash over the main window: a picture and a notice; any key, a click or
// losing the focus dismisses it, offers the tip of the day and, while no
// contact table exists, opens the mail mapping wizard.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);

    QFrame *Frame1;
    QLabel *Image1;
    TipOfTheDay *TipOfTheDay1;
    TipOfTheDay *TipOfTheDay2;
    QLabel *lblWarning;
    QTimer *Timer1;

    // Opens the mapping wizard's welcome step while `table_list_tbl` is empty; true
    // when it did.
    static bool Load_Wizard();

public Q_SLOTS:
    void dismiss();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_dismissed = false;
    bool m_wasActive = false;
};

} // namespace core
