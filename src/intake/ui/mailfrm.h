#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace core {
class BodyFill;
}

namespace intake {

class SentItemsView;

// The inbox window: its load fetches, stores and parses the new mails (unless it
// opens as the Mail Auditor) and lists every stored mail with preview, sorting,
// delete and direct reply.
class mailfrm : public QWidget {
    Q_OBJECT
public:
    explicit mailfrm(QWidget *parent = nullptr);
    ~mailfrm() override;

    // One listed mail; every list row carries its index here.
    struct PreviewRow {
        QString body;
        QString header; // "From:  ...\rSub:   ...\rDate:  ..."
        QString table;  // the account mail table
        qint64 message_id = 0;
        QString replyTo; // where a reply goes when the mail named it; "" for its sender
        int account = 0; // email_tbl.id
    };
    const QVector<PreviewRow> &inbox_preview() const { return m_preview; }

    // Column headers' icon keys ("key1", "key2", "keynone"), for the sort state.
    QString headerIconKey(int column) const;

public Q_SLOTS:
    void showmails_from_database();
    void inb_click();
    void sitm_click();
    // Lists the sent mails again with the last report's choices.
    void sentitems_show();
    void deletem_Click();
    void replym_Click();
    void sendm_Click();
    void cancelm_Click();
    void sort_list_by_column(int column);
    void Timer2_Timer();
    void Form_Activate(); // the first activation lets the window lay itself out
    void layoutOnResize();

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildControls();
    void fillAccountChoosers();
    void runIntake(bool anotherRunning);
    void preview();
    // The inbox_preview row of the chosen mail, -1 with none.
    int chosenPreviewIndex() const;
    void foldButtons(int frameWidthPx);

    QFrame *inbox_fr = nullptr;
    QLabel *Image1 = nullptr;
    QTreeWidget *LV_sub = nullptr;
    QLabel *lbl_from = nullptr;
    QPlainTextEdit *txt_body = nullptr;
    core::BodyFill *m_bodyFill = nullptr; // places the chosen mail's body in txt_body
    QLabel *Label3 = nullptr;
    QPushButton *Indelete_b = nullptr;
    QPushButton *Inreply_b = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *showoptions_b = nullptr;
    QTimer *Timer2 = nullptr;

    QFrame *sentitems_fr = nullptr;
    QLabel *Image6 = nullptr;
    QTreeView *LV_sub_si = nullptr;
    QComboBox *account_c = nullptr;
    QComboBox *account_ch = nullptr;
    QComboBox *accountid_ch = nullptr;
    QPushButton *Sdelete_b = nullptr;
    QPushButton *SReply_b = nullptr;
    QPushButton *Ssendmail_b = nullptr;
    QPushButton *SCancel_b = nullptr;

    SentItemsView *m_sentView = nullptr;

    QMenu *popup = nullptr;
    QAction *inb = nullptr;
    QAction *sitm = nullptr;
    QMenu *buttons = nullptr;
    QAction *deletem = nullptr;
    QAction *replym = nullptr;
    QAction *sendm = nullptr;
    QAction *cancelm = nullptr;

    QVector<PreviewRow> m_preview;
    int m_shownPreview = -1; // the inbox_preview row the preview shows
    Qt::SortOrder m_order = Qt::AscendingOrder;
    bool m_sorted = false;
    int m_sortColumn = 0;
    bool m_hover = false;

    // Sizes when loaded, in pixels, for the layout on resize.
    QSize m_baseWindow, m_baseInbox, m_baseSent;
    bool m_placed = false;
    int m_baseListWidth = 0, m_baseFromWidth = 0, m_baseSentListWidth = 0, m_baseSentListHeight = 0;
    QSize m_baseBody;
};

} // namespace intake
