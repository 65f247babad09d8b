#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace dbmanager {

// The small wait box shown while an export writes: what is written and how far.
// It offers no close; the export closes it.
class tempmsg_frm : public QWidget {
    Q_OBJECT
public:
    explicit tempmsg_frm(QWidget *parent = nullptr);

    QLabel *msg_l = nullptr;
    QProgressBar *progress_pb = nullptr;

    void showText(const QString &text);
    // Updates the bar and lets the windows repaint (user input waits until the end).
    void showProgress(qint64 done, qint64 total);

private:
    QElapsedTimer m_sinceRepaint;
};

} // namespace dbmanager
