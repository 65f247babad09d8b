#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QTextBrowser;
class QTimer;

namespace intake {

// The small window shown while Fetch Mail (or the mapping wizard) fetches: its
// timer loads the inbox window, whose load runs the intake.
class mfetchinprogress_frm : public QWidget {
    Q_OBJECT
public:
    explicit mfetchinprogress_frm(QWidget *parent = nullptr);
    ~mfetchinprogress_frm() override;

public Q_SLOTS:
    void Timer1_Timer();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void finish();

    QTimer *Timer1 = nullptr;
    QFrame *Picture1 = nullptr;
    QTextBrowser *WebBrowser1 = nullptr;
    QLabel *Label1 = nullptr;
    QProgressBar *fetch_pb = nullptr;
    bool m_ticked = false;
    QPointer<QWidget> m_mainWindow;
};

} // namespace intake
