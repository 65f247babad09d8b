#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace core {

// Shown when the user leaves with a backup: one second later it runs the exit
// backup and ends the program.
class Exit_frm : public QWidget {
    Q_OBJECT
public:
    explicit Exit_frm(QWidget *parent = nullptr);

    QLabel *Image1;
    QTimer *Timer1;

public Q_SLOTS:
    void Timer1_Timer();
};

} // namespace core
