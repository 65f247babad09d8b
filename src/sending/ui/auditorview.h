/*
 * Declares the Sent Item view, which puts a Sent Mail Auditor panel over the list of sent mails
 * inside a frame of the inbox window. Report choices are read from the panel's controls into an
 * AuditCriteria and handed to the listing step. The last choices are kept, so a later relisting
 * can repeat that report. Each list command is both a button and a menu action, and both run the
 * same handler.
 */
#pragma once

#include "intake/ui/sentitemsview.h"
#include "sending/audit.h"

#include <QString>
#include <QVector>
#include <array>

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTreeView;
class QWidget;

namespace sending {

class SentListModel;

// The Sent Item view of the inbox window: the Sent Mail Auditor panel over the list
// of sent mails, and the list's commands. Its controls live in sentitems_fr.
class AuditorView : public intake::SentItemsView {
    Q_OBJECT
public:
    AuditorView(QWidget *window, QFrame *sentitems_fr);

    void showView() override;  // the default period
    void listAgain() override; // the last report's choices, when there is one

    bool reportGenerated() const { return report_generated; }
    QString filterText() const { return filter_text; }
    QString headerIconKey(int column) const;

public Q_SLOTS:
    // Slots named after a control handle that control's click; the list's own slots take the
    // clicked column or a double-click.
    void account_c_Click();
    void genrep_b_Click();
    void LV_sub_si_ColumnClick(int column);
    void LV_sub_si_DblClick();
    void SReply_b_Click();
    void Sdelete_b_Click();
    void Ssendmail_b_Click();
    void SCancel_b_Click();
    void prnrep_t_Click();
    // These menu actions only forward to the button handlers, so a command changes in one place
    // and acts alike from the button and the menu.
    void sdeletem_Click() { Sdelete_b_Click(); }
    void sreplym_Click() { SReply_b_Click(); }
    void ssendm_Click() { Ssendmail_b_Click(); }
    void scancelm_Click() { SCancel_b_Click(); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildPanel();
    void fillFieldLists();
    void sentitems_show(const AuditCriteria &c);
    AuditCriteria criteriaFromPanel() const;
    void clearSummary();
    void buildListCommands();
    void reply(bool fromAuditor);
    QVector<int> selectedRows() const; // in list order
    void foldButtons();

    QWidget *m_window;
    QFrame *sentitems_fr;
    // Every widget pointer starts null until the panel or the list commands create it.
    QTreeView *LV_sub_si = nullptr;
    SentListModel *m_list = nullptr; // the listed mails
    QComboBox *account_c = nullptr;
    QComboBox *accountid_ch = nullptr;

    QFrame *Picture1 = nullptr;
    QLabel *Label2 = nullptr;
    QDateEdit *DTP1 = nullptr;
    QDateEdit *DTP2 = nullptr;
    QComboBox *subcopy_c = nullptr;
    QLineEdit *subcontains_t = nullptr;
    // The `{}` initialisers make every slot of these arrays start null, as the single pointers do.
    std::array<QComboBox *, 4> field_c{};
    std::array<QLineEdit *, 4> val_t{};
    QFrame *Frame3 = nullptr;
    QFrame *Frame4 = nullptr;
    QPushButton *genrep_b = nullptr;
    QPushButton *prnrep_t = nullptr;
    std::array<QLabel *, 7> captions{};
    QLabel *account_l = nullptr;
    QLabel *between_l = nullptr;
    QLabel *filter_l = nullptr;
    QLabel *dynsubject_l = nullptr;
    QLabel *subcon_l = nullptr;
    QLabel *mailsgen_l = nullptr;
    QLabel *match_l = nullptr;

    QPushButton *Sdelete_b = nullptr;
    QPushButton *SReply_b = nullptr;
    QPushButton *Ssendmail_b = nullptr;
    QPushButton *SCancel_b = nullptr;
    QPushButton *sentshowoptions = nullptr;
    QMenu *sbuttons = nullptr;
    QAction *sdeletem = nullptr;
    QAction *sreplym = nullptr;
    QAction *ssendm = nullptr;
    QAction *scancelm = nullptr;
    // Starts ascending.
    Qt::SortOrder m_order = Qt::AscendingOrder;

    bool report_generated = false;
    QString filter_text;
    // Until this is true, m_lastCriteria holds only a default-constructed AuditCriteria, not a
    // report's choices.
    bool m_haveCriteria = false;
    AuditCriteria m_lastCriteria;
};

void register_auditor_view();

} // namespace sending
