#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace dbmanager {

// The small wait box shown while an export writes: what is written and how far.
// It offers no close; the export closes it. It is a window of the page it is made for,
// shown over that page and clear of the page's buttons.
class tempmsg_frm : public QWidget {
    Q_OBJECT
public:
    explicit tempmsg_frm(QWidget *parent = nullptr);

    QLabel *msg_l = nullptr;
    QProgressBar *progress_pb = nullptr;

    // The buttons of the page the box must leave in view.
    void keepInView(const QList<QWidget *> &buttons);
    void showText(const QString &text);
    // Updates the bar and lets the windows repaint (user input waits until the end).
    void showProgress(qint64 done, qint64 total);

private:
    void placeOverPage();

    QElapsedTimer m_sinceRepaint;
    QList<QPointer<QWidget>> m_inView;
};

} // namespace dbmanager
