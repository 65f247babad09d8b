/*
 * The typical-mail step lists every stored mail from all_account_mails, keeping message id, table
 * name and account id in hidden columns. Clicking a row reads its body off the screen thread and
 * shows it; when that read is the latest, it also records the row's keys in the shared map draft.
 * Header clicks sort by column. The map button writes the chosen row's keys and subject into the
 * draft and moves on to the layout step. The constructor clears the draft's mail table and message
 * id before filling, and when no mail is listed a warning replaces the list and preview.
 */
#include "mapping/ui/mapwizardstep3_frm.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/bodybox.h"
#include "core/ui/bodyfill.h"
#include "core/ui/chosenitem.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "mapping/mapdraft.h"
#include "mapping/typicalmail.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/wizardsteps.h"
#include "platform/ui/shownstartdelegate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace mapping {

namespace {
const QString kName = QStringLiteral("mapWizardStep3_frm");
const QString kSource = QStringLiteral("mapwizardstep3");
// Column positions; they must match the order of the header labels in fill and of the values in
// each row's string list.
enum Column { To, Subject, Received, From, MessageId, TableName, AccountId };
} // namespace

mapWizardStep3_frm::mapWizardStep3_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Map mails Wizard-Step2"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 9));

    auto *intro = new QLabel(
        QStringLiteral("These are the mails fetched by Lumenquill Wizard for the accounts configured. Select a typical "
                       "mail you wish to map to the Lumenquill Wizard database by checking its preview. Lumenquill "
                       "Wizard will map all mails that arrive in the format you have chosen, and ignore other mails "
                       "(e.g., mails sent directly with a different subject and/or a different body text)."),
        this);
    intro->setWordWrap(true);
    auto *more = new QLabel(
        QStringLiteral("If you have configured more than one e-mail address, or if you have several other formats you "
                       "would like to map to the database (sent to the same e-mail address), finish mapping this "
                       "format and start the wizard again to map the others. Each database map (mail format) will be "
                       "saved in its own table within the database, which you may later merge if necessary into a "
                       "single table using 'Database Manager' in the file menu."),
        this);
    more->setWordWrap(true);

    Frame2 = new QFrame(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    inbox_lv = new QTreeWidget(Frame2);
    inbox_lv->setObjectName(QStringLiteral("inbox_lv"));
    // Mail values stay whole in the rows; the list shows their start.
    platform::showStartOfValues(inbox_lv);
    inbox_lv->setRootIsDecorated(false);
    inbox_lv->setSelectionMode(QAbstractItemView::SingleSelection);
    inbox_lv->setAllColumnsShowFocus(true);
    inbox_lv->setUniformRowHeights(true);
    inbox_lv->header()->setSectionsClickable(true);
    body_t = new core::BodyBox(Frame2);
    body_t->setObjectName(QStringLiteral("body_t"));
    body_t->setReadOnly(true);
    body_t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body_t->setStyleSheet(QStringLiteral("QPlainTextEdit { color: black; }"));
    // m_bodyFill places text into body_t; mailClicked clears it on each click and shows the body
    // once it has been read.
    m_bodyFill = new core::BodyFill(body_t);
    auto *frameLayout = new QVBoxLayout(Frame2);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(inbox_lv, 1);
    frameLayout->addWidget(body_t, 1);

    Label4 = new QLabel(
        QStringLiteral(
            "Lumenquill Wizard could not find any mail in the mail folder set in Mail Settings, and so no mail "
            "was fetched. Please ensure you have configured your mail accounts and the mail folder in Mail "
            "Settings correctly and you have some mail in that folder before continuing further. Click Quit "
            "wizard to exit the wizard"),
        this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    Label4->setStyleSheet(QStringLiteral("QLabel { color: rgb(192, 0, 0); }"));
    Label4->setAlignment(Qt::AlignCenter);
    // Hidden until fill finds no mail; it then takes Frame2's place in the layout.
    Label4->hide();

    back_b = new QPushButton(QStringLiteral("«Back"), this);
    back_b->setObjectName(QStringLiteral("back_b"));
    Open_b = new QPushButton(QStringLiteral("Map this mail to the database"), this);
    Open_b->setObjectName(QStringLiteral("Open_b"));
    cancel_b = new QPushButton(QStringLiteral("Quit wizard"), this);
    cancel_b->setObjectName(QStringLiteral("cancel_b"));
    help_b = new QPushButton(QStringLiteral("Help"), this);
    help_b->setObjectName(QStringLiteral("help_b"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(intro);
    layout->addWidget(more);
    layout->addWidget(Frame2, 1);
    layout->addWidget(Label4, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(back_b);
    buttons->addWidget(Open_b);
    buttons->addStretch();
    buttons->addWidget(cancel_b);
    buttons->addWidget(help_b);
    layout->addLayout(buttons);

    // The index passed to the lambda is ignored; the row passed on is the one chosen_item reports.
    core::follow_chosen(inbox_lv, this, [this](const QModelIndex &) { mailClicked(core::chosen_item(inbox_lv)); });
    connect(inbox_lv->header(), &QHeaderView::sectionClicked, this, &mapWizardStep3_frm::columnClicked);
    connect(back_b, &QPushButton::clicked, this, &mapWizardStep3_frm::backClicked);
    connect(Open_b, &QPushButton::clicked, this, &mapWizardStep3_frm::openClicked);
    connect(cancel_b, &QPushButton::clicked, this, &mapWizardStep3_frm::quitClicked);
    // Enter presses the map button and Escape presses Quit wizard.
    core::set_dialog_keys(this, Open_b, cancel_b);
    wire_help_button(help_b);

    place_wizard_step(this);
    // The account step's Next left the hourglass on.
    set_hourglass(false);
    if (QWidget *main = core::Screens::find(QStringLiteral("menuFrm")))
        main->unsetCursor();
    // Only the table and message id are cleared here; the account id and subject left in the draft
    // are overwritten by a click or by the map button.
    map_draft().map_mail_table.clear();
    map_draft().map_message_id.clear();
    fill();
}

void mapWizardStep3_frm::fill()
{
    inbox_lv->setHeaderLabels({QStringLiteral("To"), QStringLiteral("Subject"), QStringLiteral("Received"),
                               QStringLiteral("From"), QStringLiteral("message_id"), QStringLiteral("table_name"),
                               QStringLiteral("account id")});
    // The three hidden key columns get a token width of 10, since they are never shown.
    const int widths[] = {2050, 2350, 2350, 2050, 10, 10, 10};
    for (int c = 0; c < 7; ++c)
        inbox_lv->setColumnWidth(c, twips(widths[c]));
    // The keys the step needs stay in the rows, out of sight; the subject takes the spare width.
    for (int c : {MessageId, TableName, AccountId})
        inbox_lv->setColumnHidden(c, true);
    inbox_lv->header()->setStretchLastSection(false);
    // The subject column, not the last one, takes the spare width, because the last columns are
    // hidden.
    inbox_lv->header()->setSectionResizeMode(Subject, QHeaderView::Stretch);
    QList<ListedMail> mails;
    try {
        mails = all_account_mails(core::db_conn());
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("form load"));
        // On a failed read the headers are set but no rows are added, and the warning is not
        // shown, because the empty check is skipped.
        return;
    }
    // The rows are built first and added in one call.
    QList<QTreeWidgetItem *> rows;
    rows.reserve(mails.size());
    for (const ListedMail &m : mails) {
        auto *row = new MailListRow(QStringList{m.to, m.subject, m.received, m.from, QString::number(m.message_id),
                                                m.table_name, QString::number(m.account_id)});
        // The Received cell keeps m.dateKey under kDateKeyRole alongside its shown text.
        row->setData(Received, kDateKeyRole, m.dateKey);
        rows.append(row);
    }
    inbox_lv->addTopLevelItems(rows);
    // No row is current after filling.
    inbox_lv->setCurrentItem(nullptr);
    if (rows.isEmpty()) {
        Frame2->hide();
        Label4->show();
    }
}

void mapWizardStep3_frm::mailClicked(QTreeWidgetItem *row)
{
    // Does nothing for a missing row or an empty list.
    if (!row || inbox_lv->topLevelItemCount() == 0)
        return;
    const QString table = row->text(TableName);
    const QString id = row->text(MessageId);
    const QString account = row->text(AccountId);
    // The body is read off the screen thread and placed in turns; a later click abandons
    // this one, so the box and the draft only ever take the mail clicked last.
    const quint64 choice = ++m_choice;
    // The box is emptied at once, so the previous mail's body does not stay shown while the new
    // one is read.
    m_bodyFill->clear();
    read_mail_body_aside(
        this, table, id,
        [this, choice, table, id, account](QString body) {
            if (choice != m_choice)
                return;
            m_bodyFill->show(body);
            MapDraft &draft = map_draft();
            draft.map_mail_table = table;
            draft.map_message_id = id;
            draft.map_account_id = account;
        },
        [this, choice](const std::exception &e) {
            if (choice == m_choice)
                core::error_trap(e, kSource, QStringLiteral("inbox_lv_itemclick"));
        });
}

void mapWizardStep3_frm::columnClicked(int column)
{
    // m_order stays with the form between header clicks and is passed to sort_mail_list with each
    // column clicked.
    sort_mail_list(inbox_lv, column, m_order);
}

void mapWizardStep3_frm::openClicked()
{
    const QTreeWidgetItem *row = core::chosen_item(inbox_lv);
    if (!row) {
        // With no row chosen, the user is asked to choose one and the step stays open.
        core::msgbox(select_mail_text());
        return;
    }
    // The mail handed on is the one chosen in the list, whatever an earlier look at it left.
    MapDraft &draft = map_draft();
    draft.map_mail_table = row->text(TableName);
    draft.map_message_id = row->text(MessageId);
    draft.map_account_id = row->text(AccountId);
    draft.map_mail_subject = row->text(Subject);
    // The draft is filled before this step closes and the layout step is shown.
    close_form(this, kName);
    core::Screens::show(QStringLiteral("MapWizardStep4_frm"));
}

void mapWizardStep3_frm::backClicked()
{
    close_form(this, kName);
    core::Screens::show(QStringLiteral("MapWizardStep2_frm"));
}

void mapWizardStep3_frm::quitClicked()
{
    // may_quit_wizard gets kSource here, while close_form gets the screen name kName.
    if (!may_quit_wizard(kSource))
        return;
    close_form(this, kName);
}

} // namespace mapping
