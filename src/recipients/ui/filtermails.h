#pragma once

#include "recipients/listgen.h"
#include "recipients/savedlists.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimeEdit;

namespace recipients {

// The mailing list generator: a contact table, a period, up to four filters and
// the subject and first-line generators make a mailing; or a saved list is reopened.
// OK makes it the current mailing and hands over to the composer.
class FilterMails : public QWidget {
    Q_OBJECT
public:
    explicit FilterMails(QWidget *parent = nullptr);

    void lockthecontrols();
    void unlockthecontrols();
    void opensavedmlist();
    void openexisting(qint64 id);
    // Reopens the saved list id, as the saved-lists dialog's Open asks.
    void reopen(qint64 id);
    // The saved list this generator has open (0: none): its OK sends that list while it is on show.
    qint64 openList() const { return m_openList; }

    bool fillingLists() const { return filling_lists; }
    bool tablesListed() const { return tables_listed; }
    // Whether the reopened list's summary covers the options.
    bool openFrameShown() const;
    // What the user has chosen so far: the generator's own until its OK hands it over.
    const CurrentMailing &draft() const { return m_mailing; }

    QCheckBox *alllist_ch;
    QCheckBox *singlemail_ch;
    QDateEdit *DTP1;
    QTimeEdit *DTP2;
    QDateEdit *DTP3;
    QTimeEdit *DTP4;
    QGroupBox *Frame2;
    QComboBox *Tablelist_c;
    QComboBox *mlist_c;
    QComboBox *field_c[4];
    QLineEdit *val_t[4];
    QLineEdit *sub_pre_t;
    QComboBox *sub_field_c;
    QLineEdit *sub_suf_t;
    QLineEdit *email_pre_t;
    QComboBox *email_field_c;
    QLineEdit *email_suf_t;
    QGroupBox *open_f;
    QLabel *filters_lb;
    QLabel *filters_lb1;
    QLabel *oedate_l;
    QLineEdit *osub_pre_t;
    QComboBox *osub_field_C;
    QLineEdit *osub_suf_t;
    QLineEdit *oemail_pre_t;
    QComboBox *oemail_field_c;
    QLineEdit *oemail_suf_t;
    QPushButton *Command1;
    QPushButton *reset_b;
    QPushButton *open_b;
    QPushButton *help_b;
    QPushButton *Command3;
    QLabel *status_l;

public Q_SLOTS:
    void Form_Activate();
    void Tablelist_c_click();
    void mlist_c_click();
    void singlemail_ch_click();
    void Command1_Click();
    void reset_b_Click();
    void open_b_Click();
    void help_b_Click();
    void Command3_Click();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildUi();
    void form_load();
    void reopenDuringLoad(qint64 id);
    void refillTableLists();
    void showOpenFrame(bool on);
    bool savedListOnShow() const;
    void leaveSavedList();
    // Reads the saved list on show into the current mailing again; false (told) when gone.
    bool reloadSavedList();
    GenerateRequest request() const;
    GeneratorFields frameFields() const;
    bool repairAddresses(const Selection &selection);
    // Asks before the windows holding a mail not yet queued would lose it; false: not now.
    bool mayReplaceUnqueuedMail();
    void handOver();
    void setPickersEnabled(bool on);

    CurrentMailing m_mailing;
    qint64 m_openList = 0;
    bool filling_lists = false;
    bool tables_listed = false;
    bool m_closing = false;
    bool m_placed = false;
};

// The titles of the windows still there that hold a mail written and not yet queued, each once:
// shown, minimised or hidden alike. A composer with nothing written in it is not one of them.
QStringList titles_of_unqueued_mail();

// The generator loaded anew on the saved list listId (what the dialog's Open does); null when
// it could not be shown.
FilterMails *open_generator_on(qint64 listId);

} // namespace recipients
