#pragma once

#include "core/longwait.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace core {

// The small window long work on the screen thread shows: what is done and how far. It offers
// no close; the work closes it. Centred over the main window, or on the screen before there is
// one (at the start) and after it has gone (at the program's end).
class longwait_frm : public QWidget, public LongWait::Window {
    Q_OBJECT
public:
    explicit longwait_frm(const QString &text);

    QLabel *msg_l = nullptr;
    QProgressBar *progress_pb = nullptr;

    // Updates the bar and lets the windows repaint (user input waits until the end).
    void progress(qint64 done, qint64 total) override;

    // Makes LongWait show this window.
    static void install();

private:
    QElapsedTimer m_sinceRepaint;
};

} // namespace core
