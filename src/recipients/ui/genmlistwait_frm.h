#pragma once

#include <QDialog>

class QTimer;

namespace recipients {

// "Please wait" while the list report is prepared; its one tick opens the report.
class genmlistwait_frm : public QDialog {
    Q_OBJECT
public:
    explicit genmlistwait_frm(QWidget *parent = nullptr);
    QTimer *Timer1;

public Q_SLOTS:
    void Timer1_Timer();
};

} // namespace recipients
