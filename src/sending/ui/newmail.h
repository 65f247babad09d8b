#pragma once

#include "intake/buttonfold.h"
#include "sending/sendqueue.h"

#include <QPointer>
#include <QSize>
#include <QTextBrowser>
#include <QWidget>
#include <functional>

class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace core {
class BodyFill;
}

namespace sending {

class SendBatch;

// Whether mails of a mailing are being handed to the server right now.
bool mailing_being_sent();

// true while the mailing-list manager is loaded; the saved-list dialog reads it.
bool &newmail_open();

// The "»" fold of the button row (Open, Print List, Save, Cancel, Delete, Send)
// for the window's outer width in twips.
intake::ButtonFold newmail_fold(int outerWidthTwips);

// An HTML view that runs no script and loads nothing: no remote or local files.
class SafeHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeHtmlView(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
};

// The mailing-list manager: the recipients of the current mailing or a single
// mail, the merged preview of a row, and Send. Opened on a mailing begun earlier
// (mailingid), it lists that mailing's rows with what became of each.
class NewMail : public QWidget {
    Q_OBJECT
    // Read by name where the class is out of reach (the saved lists' Open).
    Q_PROPERTY(bool sending READ sending)
public:
    explicit NewMail(QWidget *parent = nullptr, qint64 mailingid = 0);
    ~NewMail() override;

    QPushButton *Open_b;
    QPushButton *print_b;
    QPushButton *save_b;
    QPushButton *cancel_b;
    QPushButton *Delete_b;
    QPushButton *send_b;
    QPushButton *buttons_b;
    QMenu *buttons;
    QAction *openm;
    QAction *printlist;
    QAction *save;
    QAction *cancel;
    QAction *deletem;
    QAction *send;
    QTreeWidget *mailinglist_lv;
    QLabel *maildetails_lb;
    QStackedWidget *preview_area;
    QPlainTextEdit *preview_t;
    SafeHtmlView *WebBrowser1;
    QLabel *mailgen_lb;
    QLabel *sendstatus_lb; // what sending is doing, while it stops and after
    QPushButton *help_b;

    QString current_recipient;
    bool listMode() const { return m_listMode; }
    qint64 mailingId() const { return m_mailingId; }
    bool sending() const;
    QProgressDialog *progressWindow() const { return m_progress; }
    // Made for the wizard's mailing, and that one is still the current mailing.
    bool holdsCurrentMailing() const;
    // Once the wizard has begun another mailing: rows already queued go on as the queue's,
    // as in a manager of a mailing begun earlier; a list not queued has nothing left to
    // act on and the window goes (telling so when tell). False when it went.
    bool followMailingLeft(bool tell);
    // What followMailingLeft does once the mailing has left, or when another manager takes
    // the mailing over.
    bool letMailingGo(bool tell);

public Q_SLOTS:
    void mailinglist_lv_ItemClick(QTreeWidgetItem *item);
    void Delete_b_Click();
    void Open_b_Click();
    void save_b_Click();
    void print_b_Click();
    void send_b_Click();

Q_SIGNALS:
    void sendEnded(); // a batch came to its end (finished, failed or stopped)

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void load();
    void loadMailing();
    void previewQueued(QTreeWidgetItem *item);
    void applyFold();
    int hiddenRowIndex(QTreeWidgetItem *item) const;
    MailingSpec buildSpec();
    bool correctAddresses(MailingSpec &spec);
    void batchFinished(const RunReport &report, const QString &error, int number);
    void showRowStates();
    void bringForward();
    void setBusy(bool busy);

    bool m_listMode = false;
    bool m_fromQueue = false; // opened on a mailing begun earlier: its rows are the queue's
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    bool m_numbered = false;
    qint64 m_mailingId = 0;
    QPointer<SendBatch> m_batch;
    QProgressDialog *m_progress = nullptr;
    core::BodyFill *m_previewFill = nullptr; // places the mail shown in preview_t
};

// At start: offers the mailings left unfinished by an earlier run. One that is
// still unfinished after its run is left open in the manager, unless the user opened
// the manager meanwhile: that one stays.
void offer_unfinished_mailings();

// The manager for the screen registry: on the mailing show_mailing_manager asked
// for, else on the current mailing. A manager left open whose mailing has left and
// that is not sending does not stay beside it (see followMailingLeft).
NewMail *make_mailing_manager();
// Opens the manager on a mailing begun earlier, in place of any manager open.
void show_mailing_manager(qint64 mailingid);

} // namespace sending
