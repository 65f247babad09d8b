/*
 * Builds the Map mails preference page and hands a chosen mail to the mapping wizard. The
 * constructor fills query_c with each account's query from email_tbl and the hidden query_ch with
 * the matching table names at the same indexes, both behind a placeholder at index 0. Choosing an
 * account loads its mails into inbox_lv, keeping message id, table, account, body and date key on
 * each row, and rebuilds the hidden mailid_ch to follow the rows. Choosing a row shows its body;
 * Open writes that row's mail into the map draft, shows step 4 and unloads the page.
 */
#include "mapping/ui/format_mail_frm.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/bodybox.h"
#include "core/ui/bodyfill.h"
#include "core/ui/chosenitem.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/prefring.h"
#include "core/ui/screens.h"
#include "mapping/mapdraft.h"
#include "mapping/typicalmail.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/wizardsteps.h"
#include "platform/sqldb.h"
#include "platform/ui/shownstartdelegate.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mapping {

namespace {
const QString kName = QStringLiteral("Format_mail_frm");

QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Widths are given in twips: 950 becomes 63 pixels.
    b->setMinimumWidth(twips(950));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    b->setFont(f);
    return b;
}
} // namespace

Format_mail_frm::Format_mail_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(kName);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    core::prefring::setup_page_frame(this, 4);
    setFont(QFont(QStringLiteral("Tahoma"), 9));
    resize(twips(8070), twips(5835));

    Frame2 = new QFrame(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setFrameShape(QFrame::Box);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    core::prefring::setup_selector(Combo1, kName,
                                   {QStringLiteral("General"), QStringLiteral("Accounts"), QStringLiteral("Labels"),
                                    QStringLiteral("Map mails"), QStringLiteral("Online Form")});

    query_c = new QComboBox(this);
    query_c->setObjectName(QStringLiteral("query_c"));
    query_ch = new QComboBox(this);
    query_ch->setObjectName(QStringLiteral("query_ch"));
    // query_ch is never shown; it only maps an index of query_c to that account's mail table.
    query_ch->hide();
    mailid_ch = new QComboBox(this);
    mailid_ch->setObjectName(QStringLiteral("mailid_ch"));
    // mailid_ch is hidden too and only mirrors the listed message ids in row order.
    mailid_ch->hide();

    inbox_lv = new QTreeWidget(this);
    inbox_lv->setObjectName(QStringLiteral("inbox_lv"));
    // Mail values stay whole in the rows; the list shows their start.
    platform::showStartOfValues(inbox_lv);
    inbox_lv->setRootIsDecorated(false);
    inbox_lv->setSelectionMode(QAbstractItemView::SingleSelection);
    inbox_lv->setAllColumnsShowFocus(true);
    inbox_lv->setUniformRowHeights(true);
    inbox_lv->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Received")});
    inbox_lv->setColumnWidth(0, twips(2050));
    inbox_lv->setColumnWidth(1, twips(2350));
    inbox_lv->setColumnWidth(2, twips(2350));
    inbox_lv->header()->setStretchLastSection(false);
    inbox_lv->header()->setSectionResizeMode(1, QHeaderView::Stretch); // the subject takes the spare width
    inbox_lv->header()->setSectionsClickable(true);

    body_t = new core::BodyBox(this);
    body_t->setObjectName(QStringLiteral("body_t"));
    body_t->setReadOnly(true);
    body_t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_bodyFill = new core::BodyFill(body_t);

    Open_b = button(this, QStringLiteral("Open_b"), QStringLiteral("Open"));
    ok_b = button(this, QStringLiteral("ok_b"), QStringLiteral("OK"));
    cancel_b = button(this, QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    prev_b = button(this, QStringLiteral("prev_b"), QStringLiteral("&Prev"));
    next_b = button(this, QStringLiteral("next_b"), QStringLiteral("&Next"));
    next_b->setToolTip(QStringLiteral("Goto Online Preference"));
    help_b = button(this, QStringLiteral("help_b"), QStringLiteral("&Help"));
    help_b->setFont(QFont(QStringLiteral("Verdana"), 8));
    help_b->setCursor(Qt::WhatsThisCursor);

    // The selector and the account above the list and the mail, which take the room;
    // the page's buttons down the right.
    Combo1->setMinimumWidth(twips(1815));
    query_c->setMinimumWidth(twips(2055));
    auto *inFrame = new QVBoxLayout(Frame2);
    auto *top = new QHBoxLayout;
    top->addWidget(Combo1);
    top->addStretch(1);
    top->addWidget(query_c);
    inFrame->addLayout(top);
    inFrame->addWidget(inbox_lv, 2);
    inFrame->addWidget(body_t, 3);
    auto *open = new QHBoxLayout;
    open->addStretch(1);
    open->addWidget(Open_b);
    inFrame->addLayout(open);
    auto *side = new QVBoxLayout;
    for (QPushButton *b : {ok_b, cancel_b, prev_b, next_b, help_b})
        side->addWidget(b);
    side->addStretch(1);
    auto *page = new QHBoxLayout(this);
    page->addWidget(Frame2, 1);
    page->addLayout(side);

    connect(query_c, &QComboBox::activated, this, &Format_mail_frm::accountChosen);
    core::follow_chosen(inbox_lv, this, [this](const QModelIndex &) { showChosen(); });
    connect(inbox_lv->header(), &QHeaderView::sectionClicked, this, &Format_mail_frm::columnClicked);
    connect(Open_b, &QPushButton::clicked, this, &Format_mail_frm::openClicked);
    // OK and Cancel both just unload the page; it saves nothing of its own.
    connect(ok_b, &QPushButton::clicked, this, [] { core::Screens::unloadLater(kName); });
    connect(cancel_b, &QPushButton::clicked, this, [] { core::Screens::unloadLater(kName); });
    core::set_dialog_keys(this, ok_b, cancel_b);
    // Prev and Next move along the preference pages, to LabelPref and OnlinePref.
    connect(prev_b, &QPushButton::clicked, this, [] { core::prefring::step(kName, QStringLiteral("LabelPref")); });
    connect(next_b, &QPushButton::clicked, this, [] { core::prefring::step(kName, QStringLiteral("OnlinePref")); });
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(4); });

    // The placeholder rows keep both boxes aligned: account n sits at index n in each, and "-1" is
    // never used as a table because only indexes above 0 load mails.
    query_c->addItem(QStringLiteral("Select the query"));
    query_ch->addItem(QStringLiteral("-1"));
    try {
        QSqlQuery q =
            platform::sql::exec(core::db_conn(), QStringLiteral("SELECT query, table_name FROM email_tbl ORDER BY id"));
        while (q.next()) {
            query_c->addItem(q.value(0).toString());
            query_ch->addItem(q.value(1).toString());
        }
    } catch (const std::exception &e) {
        // A failed read leaves only the placeholder in each box, and the page still opens.
        core::error_trap(e, kName, QStringLiteral("Form_load"));
    }
    query_c->setCurrentIndex(0);
    query_ch->setCurrentIndex(0);
}

void Format_mail_frm::setSelector(const QString &text)
{
    // MatchFixedString compares without regard to case; text that matches no entry leaves the
    // selection as it was.
    const int i = Combo1->findText(text, Qt::MatchFixedString);
    if (i >= 0)
        Combo1->setCurrentIndex(i);
}

void Format_mail_frm::accountChosen(int index)
{
    // The hidden box follows the visible one, even for the placeholder.
    query_ch->setCurrentIndex(index);
    // Choosing the placeholder loads nothing and keeps the rows already listed.
    if (index > 0) {
        const QString table = query_ch->itemText(index);
        // Clearing the list, body and ids before the read means a failed read leaves the page
        // empty rather than showing the previous account's mails.
        inbox_lv->clear();
        m_bodyFill->clear();
        mailid_ch->clear();
        try {
            // Rows are built first and added in one call, in account_mails order, highest message
            // id first.
            QList<QTreeWidgetItem *> rows;
            const QList<ListedMail> mails = account_mails(core::db_conn(), table);
            rows.reserve(mails.size());
            for (const ListedMail &m : mails) {
                auto *row = new MailListRow(QStringList{m.from, m.subject, m.received});
                row->setData(0, kMessageIdRole, m.message_id);
                row->setData(0, kTableRole, m.table_name);
                row->setData(0, kAccountRole, m.account_id);
                row->setData(0, kBodyRole, m.body);
                // The sort key sits on column 2, beside the Received text it belongs to.
                row->setData(2, kDateKeyRole, m.dateKey);
                rows.append(row);
            }
            inbox_lv->addTopLevelItems(rows);
            // Nothing is chosen after a load, so the body stays empty and Open asks for a mail
            // until the user picks a row.
            inbox_lv->setCurrentItem(nullptr);
        } catch (const std::exception &e) {
            core::error_trap(e, kName, QStringLiteral("query_c_click"));
        }
    }
    // Runs on every choice, so mailid_ch matches whatever the list now holds.
    pop_msgid_cmb();
}

void Format_mail_frm::pop_msgid_cmb()
{
    mailid_ch->clear();
    QStringList ids;
    ids.reserve(inbox_lv->topLevelItemCount());
    for (int i = 0; i < inbox_lv->topLevelItemCount(); ++i)
        ids.append(QString::number(inbox_lv->topLevelItem(i)->data(0, kMessageIdRole).toLongLong()));
    mailid_ch->addItems(ids);
}

void Format_mail_frm::showChosen()
{
    const QTreeWidgetItem *row = core::chosen_item(inbox_lv);
    // With no row chosen the body is emptied rather than left showing an earlier mail.
    if (!row) {
        m_bodyFill->clear();
        return;
    }
    m_bodyFill->show(row->data(0, kBodyRole).toString());
}

void Format_mail_frm::columnClicked(int column)
{
    // m_order lives on the page, so each click hands the sort what earlier clicks left there; the
    // ids are then rebuilt in the new row order.
    sort_mail_list(inbox_lv, column, m_order);
    pop_msgid_cmb();
}

void Format_mail_frm::openClicked()
{
    // The mail and its account come from the chosen row itself, so a later choice in the
    // account box cannot hand over another account's table.
    const QTreeWidgetItem *row = core::chosen_item(inbox_lv);
    std::optional<int> account;
    QString table;
    if (row) {
        table = row->data(0, kTableRole).toString();
        try {
            // The table is looked up again in email_tbl: an account removed since the list was
            // filled yields none, and the user is asked to choose a mail.
            account = account_of_table(core::db_conn(), table);
        } catch (const std::exception &e) {
            core::error_trap(e, kName, QStringLiteral("Open_b"));
            return;
        }
    }
    if (!row || !account) {
        core::msgbox(select_mail_text());
        return;
    }
    MapDraft &draft = map_draft();
    draft.map_mail_table = table;
    // The draft takes text: the message id and the account id are written as decimal strings.
    draft.map_message_id = QString::number(row->data(0, kMessageIdRole).toLongLong());
    draft.map_mail_subject = row->text(1);
    draft.map_account_id = QString::number(*account);
    core::Screens::show(QStringLiteral("MapWizardStep4_frm"));
    core::Screens::unloadLater(kName);
}

} // namespace mapping
