/*
 * A sent-items view with an audit panel, built into a frame the intake window supplies. It finds
 * the window's list, combos and buttons by object name and swaps the list's model for a
 * SentListModel. Choosing an account fills the field lists from that account's contact table.
 * Generate report validates the panel, clears the report rows and turns the panel into
 * AuditCriteria for sentitems_show, which lists the mails, fills the summary and writes report
 * rows for PrintRpt. Delete and listAgain reuse the last criteria. Reply hands the first listed
 * selected mail to the reply window. register_auditor_view installs the factory that creates this
 * view.
 */
#include "sending/ui/auditorview.h"
#include "sending/ui/printrpt.h"
#include "sending/ui/sentlistmodel.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/screens.h"
#include "intake/buttonfold.h"
#include "intake/intakestate.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/showdetails.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "platform/ui/shownstartdelegate.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace sending {

using namespace platform;

namespace {

// Converts twips to pixels at 15 twips per pixel, rounded to the nearest pixel. For example tw(7)
// = 14/15 = 0, tw(8) = 15/15 = 1, and tw(2700) = 2707/15 = 180.
constexpr int tw(int twips)
{
    return (twips + 7) / 15;
}

// One caption per summary row, in the order of the value labels in buildPanel. Both loops run over
// exactly seven entries. sentitems_show rewords the first caption once a report is shown.
const QStringList kCaptions = {
    QStringLiteral("E-mails sent from Account: "),
    QStringLiteral("Between: "),
    QStringLiteral("Filters used: "),
    QStringLiteral("Dynamic subject fields: "),
    QStringLiteral("Subject contains words: "),
    QStringLiteral("Mails generated: "),
    QStringLiteral("Matching kinds: "),
};

// Plain text stops addresses and subjects shown in labels from being read as rich text.
QLabel *plainLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// Depends on the frame already holding LV_sub_si, account_c, accountid_ch and the four list
// buttons, which are looked up by name.
AuditorView::AuditorView(QWidget *window, QFrame *frame)
    : intake::SentItemsView(frame), m_window(window), sentitems_fr(frame)
{
    setObjectName(QStringLiteral("sentitems_view"));
    LV_sub_si = frame->findChild<QTreeView *>(QStringLiteral("LV_sub_si"));
    account_c = frame->findChild<QComboBox *>(QStringLiteral("account_c"));
    accountid_ch = frame->findChild<QComboBox *>(QStringLiteral("accountid_ch"));
    // Must come after the account_c lookup, because the panel places that combo in its own layout.
    buildPanel();
    // The listing's model takes the columns the window gave the list, and their widths.
    QStringList titles;
    QVector<int> widths;
    // Titles and widths are read from the window's model before setModel replaces it, then
    // reapplied below.
    for (int c = 0; c < LV_sub_si->model()->columnCount(); ++c) {
        titles.append(LV_sub_si->model()->headerData(c, Qt::Horizontal).toString());
        widths.append(LV_sub_si->columnWidth(c));
    }
    m_list = new SentListModel(titles, this);
    LV_sub_si->setModel(m_list);
    // Rows of one height: the view then lays out a long list without asking each row.
    LV_sub_si->setUniformRowHeights(true);
    // The model keeps addressee and subject whole; the list shows their start.
    platform::showStartOfValues(LV_sub_si);
    for (int c = 0; c < widths.size(); ++c)
        LV_sub_si->setColumnWidth(c, widths.at(c));
    // The send time takes what is left, so the list needs no horizontal scroll bar.
    LV_sub_si->setColumnWidth(2, tw(2700));
    LV_sub_si->header()->setStretchLastSection(true);
    // Lets the frame's resize and show events place the panel and fold the buttons, as done in
    // eventFilter.
    frame->installEventFilter(this);
    // Runs after buildPanel. It needs SCancel_b's position for the chevron and connects the list's
    // header and double click.
    buildListCommands();
}

void AuditorView::buildListCommands()
{
    Sdelete_b = sentitems_fr->findChild<QPushButton *>(QStringLiteral("Sdelete_b"));
    SReply_b = sentitems_fr->findChild<QPushButton *>(QStringLiteral("SReply_b"));
    Ssendmail_b = sentitems_fr->findChild<QPushButton *>(QStringLiteral("Ssendmail_b"));
    SCancel_b = sentitems_fr->findChild<QPushButton *>(QStringLiteral("SCancel_b"));
    for (QPushButton *b : {Sdelete_b, SReply_b, Ssendmail_b})
        b->setEnabled(true);
    connect(Sdelete_b, &QPushButton::clicked, this, &AuditorView::Sdelete_b_Click);
    connect(SReply_b, &QPushButton::clicked, this, &AuditorView::SReply_b_Click);
    connect(Ssendmail_b, &QPushButton::clicked, this, &AuditorView::Ssendmail_b_Click);
    // SCancel_b closes the window already (the window's own connection).

    sentshowoptions = new QPushButton(QStringLiteral("\u00BB"), sentitems_fr);
    sentshowoptions->setObjectName(QStringLiteral("sentshowoptions"));
    // The chevron sits on the button row next to Cancel and stays hidden until foldButtons finds
    // the row too narrow.
    sentshowoptions->setGeometry(tw(4620), SCancel_b->y(), tw(255), tw(315));
    sentshowoptions->hide();
    // Its presses are handled in eventFilter, which opens the menu instead of a normal click.
    sentshowoptions->installEventFilter(this);

    sbuttons = new QMenu(sentitems_fr);
    sbuttons->setObjectName(QStringLiteral("sbuttons"));
    // Creates a named menu action wired to the given slot and returns it, so each menu entry
    // mirrors one button.
    auto add = [this](const QString &name, const QString &text, void (AuditorView::*slot)()) {
        QAction *a = sbuttons->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    sdeletem = add(QStringLiteral("sdeletem"), QStringLiteral("Delete mail"), &AuditorView::sdeletem_Click);
    sreplym = add(QStringLiteral("sreplym"), QStringLiteral("Reply"), &AuditorView::sreplym_Click);
    ssendm = add(QStringLiteral("ssendm"), QStringLiteral("Send mail"), &AuditorView::ssendm_Click);
    scancelm = add(QStringLiteral("scancelm"), QStringLiteral("Cancel"), &AuditorView::scancelm_Click);
    // Only Cancel starts visible; foldButtons shows the entries whose buttons have been hidden.
    for (QAction *a : {sdeletem, sreplym, ssendm})
        a->setVisible(false);

    // Several rows can be selected: Delete acts on all of them, Reply on the first listed one.
    LV_sub_si->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV_sub_si->setAllColumnsShowFocus(true);
    LV_sub_si->header()->setSectionsClickable(true);
    // The direction is tracked in m_order, not shown in the header.
    LV_sub_si->header()->setSortIndicatorShown(false);
    connect(LV_sub_si->header(), &QHeaderView::sectionClicked, this, &AuditorView::LV_sub_si_ColumnClick);
    connect(LV_sub_si, &QTreeView::doubleClicked, this, &AuditorView::LV_sub_si_DblClick);
    // Esc is the window's own: both views' Cancel close it.
}

// The panel has no layout in the frame: eventFilter sets its geometry by hand above the list.
void AuditorView::buildPanel()
{
    const QFont small(QStringLiteral("Tahoma"), 8);
    Picture1 = new QFrame(sentitems_fr);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::StyledPanel);
    Picture1->setFont(small);
    auto *panel = new QVBoxLayout(Picture1);
    panel->setContentsMargins(0, 0, 0, 4);
    panel->setSpacing(4);

    Label2 = plainLabel(QStringLiteral("Label2"), QStringLiteral("Sent Mail Auditor"), Picture1);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setStyleSheet(QStringLiteral("QLabel { background: #808080; color: white; font-weight: bold; "
                                         "padding: 2px; }"));
    panel->addWidget(Label2);

    // Left: account, period, subject field and words; right: the four filters.
    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(6, 0, 6, 0);
    columns->setSpacing(12);
    auto *left = new QGridLayout;
    left->setVerticalSpacing(3);
    left->addWidget(plainLabel(QStringLiteral("Label4"), QStringLiteral("E-mails sent from Account: "), Picture1), 0,
                    0);
    account_c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    account_c->setMinimumContentsLength(8);
    // Adding the window's account_c to this layout moves it into the panel.
    left->addWidget(account_c, 0, 1, 1, 3);
    DTP1 = new QDateEdit(Picture1);
    DTP1->setObjectName(QStringLiteral("DTP1"));
    DTP1->setCalendarPopup(true);
    DTP2 = new QDateEdit(Picture1);
    DTP2->setObjectName(QStringLiteral("DTP2"));
    DTP2->setCalendarPopup(true);
    left->addWidget(plainLabel(QStringLiteral("Label5"), QStringLiteral("From:"), Picture1), 1, 0);
    left->addWidget(DTP1, 1, 1);
    left->addWidget(plainLabel(QStringLiteral("Label7"), QStringLiteral("To:"), Picture1), 1, 2);
    left->addWidget(DTP2, 1, 3);
    subcopy_c = new QComboBox(Picture1);
    subcopy_c->setObjectName(QStringLiteral("subcopy_c"));
    subcopy_c->setEditable(true);
    // Typed text is never added as an entry; criteriaFromPanel gives such text index -1.
    subcopy_c->setInsertPolicy(QComboBox::NoInsert);
    subcopy_c->addItem(QStringLiteral("Select"));
    left->addWidget(plainLabel(QStringLiteral("Label8"), QStringLiteral("Subject copy refers to field: "), Picture1), 2,
                    0);
    left->addWidget(subcopy_c, 2, 1, 1, 3);
    subcontains_t = new QLineEdit(Picture1);
    subcontains_t->setObjectName(QStringLiteral("subcontains_t"));
    left->addWidget(plainLabel(QStringLiteral("Label9"), QStringLiteral("Subject contains the words: "), Picture1), 3,
                    0);
    left->addWidget(subcontains_t, 3, 1, 1, 3);
    left->setColumnStretch(1, 1);
    left->setColumnStretch(3, 1);
    columns->addLayout(left, 3);

    auto *right = new QGridLayout;
    right->setVerticalSpacing(3);
    // In each filter row, index 0 is the "FilterN" placeholder. genrep_b_Click demands a value
    // only when a real field (index > 0) is chosen.
    for (int i = 0; i < 4; ++i) {
        field_c[i] = new QComboBox(Picture1);
        field_c[i]->setObjectName(QStringLiteral("field%1_c").arg(i + 1));
        field_c[i]->addItem(QStringLiteral("Filter%1").arg(i + 1));
        field_c[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        field_c[i]->setMinimumContentsLength(6);
        val_t[i] = new QLineEdit(Picture1);
        val_t[i]->setObjectName(QStringLiteral("val%1_t").arg(i + 1));
        val_t[i]->setMinimumWidth(60);
        right->addWidget(field_c[i], i, 0);
        right->addWidget(val_t[i], i, 1);
        QLineEdit *value = val_t[i];
        // A field chosen anew starts with an empty value.
        connect(field_c[i], &QComboBox::activated, value, [value] { value->clear(); });
    }
    right->setColumnStretch(0, 1);
    right->setColumnStretch(1, 1);
    columns->addLayout(right, 2);
    panel->addLayout(columns);

    // Under both: the report buttons and the summary.
    Frame3 = new QFrame(Picture1);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    auto *bottom = new QHBoxLayout(Frame3);
    bottom->setContentsMargins(6, 0, 6, 0);
    auto *buttonsCol = new QVBoxLayout;
    genrep_b = new QPushButton(QStringLiteral("Generate report"), Frame3);
    genrep_b->setObjectName(QStringLiteral("genrep_b"));
    prnrep_t = new QPushButton(QStringLiteral("Print report"), Frame3);
    prnrep_t->setObjectName(QStringLiteral("prnrep_t"));
    buttonsCol->addWidget(genrep_b);
    buttonsCol->addWidget(prnrep_t);
    buttonsCol->addStretch();
    bottom->addLayout(buttonsCol);

    Frame4 = new QFrame(Frame3);
    Frame4->setObjectName(QStringLiteral("Frame4"));
    Frame4->setFrameShape(QFrame::StyledPanel);
    auto *summary = new QGridLayout(Frame4);
    summary->setContentsMargins(6, 3, 6, 3);
    summary->setVerticalSpacing(0);
    QFont captionFont(QStringLiteral("Tahoma"), 7);
    captionFont.setBold(true);
    // Pointers to the value-label members let one loop create them. The order must match kCaptions
    // and valueNames.
    std::array<QLabel **, 7> values{&account_l, &between_l, &filter_l, &dynsubject_l, &subcon_l, &mailsgen_l, &match_l};
    const QStringList valueNames = {QStringLiteral("account_l"), QStringLiteral("between_l"),
                                    QStringLiteral("filter_l"),  QStringLiteral("dynsubject_l"),
                                    QStringLiteral("subcon_l"),  QStringLiteral("mailsgen_l"),
                                    QStringLiteral("match_l")};
    for (int i = 0; i < 7; ++i) {
        // Captions are named Label10 to Label16 and sit in column 0, values in column 2. Column 1
        // holds the separator line added below, spanning all seven rows.
        captions[i] = plainLabel(QStringLiteral("Label%1").arg(10 + i), kCaptions[i], Frame4);
        captions[i]->setFont(captionFont);
        summary->addWidget(captions[i], i, 0, Qt::AlignTop);
        *values[i] = plainLabel(valueNames[i], QString(), Frame4);
        (*values[i])->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        summary->addWidget(*values[i], i, 2, Qt::AlignTop);
    }
    // filter_l is two lines high.
    filter_l->setMinimumHeight(2 * QFontMetrics(filter_l->font()).lineSpacing());
    auto *line = new QFrame(Frame4);
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: #a0a0a0;"));
    summary->addWidget(line, 0, 1, 7, 1);
    summary->setColumnStretch(2, 1);
    bottom->addWidget(Frame4, 1);
    panel->addWidget(Frame3, 1);

    // activated fires only on user choice, so the programmatic resets in account_c_Click do not
    // trigger it again.
    connect(account_c, &QComboBox::activated, this, &AuditorView::account_c_Click);
    connect(genrep_b, &QPushButton::clicked, this, &AuditorView::genrep_b_Click);
    connect(prnrep_t, &QPushButton::clicked, this, &AuditorView::prnrep_t_Click);
}

bool AuditorView::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == sentitems_fr && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) {
        // The panel spans the frame above the list.
        const int top = tw(570);
        // The panel ends 6 pixels above the list, or at the frame's bottom when there is no list.
        const int bottom = LV_sub_si ? LV_sub_si->y() - 6 : sentitems_fr->height();
        // Never narrower than its controls need: a narrow window cuts the panel, not its texts.
        Picture1->setGeometry(tw(180), top,
                              std::max(Picture1->minimumSizeHint().width(), sentitems_fr->width() - tw(180) - tw(120)),
                              std::max(60, bottom - top));
        foldButtons();
    }
    if (watched == sentshowoptions && e->type() == QEvent::MouseButtonPress) {
        // Only the left button opens the menu.
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
            sbuttons->popup(QCursor::pos());
        // Every press on the chevron is consumed, with any button, so the chevron never runs a
        // click of its own.
        return true;
    }
    return intake::SentItemsView::eventFilter(watched, e);
}

void AuditorView::showView()
{
    const QDate today = Clock::today();
    QDate from = today;
    // Each step fails on its own. If the default cannot be computed, the From date falls back to
    // today.
    try {
        core::update_lastdate();
    } catch (const std::exception &) {
        // No account yet: the stored dates stay; the default below still holds.
    }
    try {
        // Runs after update_lastdate, so the default reads the dates that call stored.
        from = audit_default_from(core::db_conn(), core::setting(QStringLiteral("installeddate")), today);
    } catch (const std::exception &) {
    }
    DTP1->setDate(from);
    DTP2->setDate(today);
}

void AuditorView::clearSummary()
{
    for (QLabel *l : {account_l, between_l, filter_l, dynsubject_l, subcon_l, mailsgen_l, match_l})
        l->clear();
}

void AuditorView::account_c_Click()
{
    for (int i = 0; i < 4; ++i) {
        // Lists are emptied and reseeded with their placeholders, and the summary is cleared,
        // before the account is checked.
        field_c[i]->clear();
        val_t[i]->clear();
    }
    subcopy_c->clear();
    subcopy_c->addItem(QStringLiteral("Select"));
    subcopy_c->setCurrentIndex(0);
    for (int i = 0; i < 4; ++i) {
        field_c[i]->addItem(QStringLiteral("Filter%1").arg(i + 1));
        field_c[i]->setCurrentIndex(-1);
    }
    clearSummary();
    // The placeholder, in any case, leaves the lists with placeholders only; the filters stay at
    // index -1 and show no choice.
    if (account_c->currentText().toUpper() == QLatin1String("SELECT"))
        return;
    try {
        fillFieldLists();
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Mailfrm"), QStringLiteral("account_c_click"));
    }
}

void AuditorView::fillFieldLists()
{
    QSqlDatabase db = core::db_conn();
    // accountid_ch holds the ids at the same positions as account_c's names. Without it the id is
    // NULL, and the lookup finds no table.
    const QVariant id = accountid_ch ? accountid_ch->itemText(account_c->currentIndex()) : QVariant();
    const QVariant table = sql::scalar(
        db, QStringLiteral("SELECT table_name FROM table_list_tbl WHERE query_id = ? AND lastformat <> 0"), {id});
    // A NULL or empty table name adds no columns, but the filters are still set to their
    // placeholder. A named table that cannot be found throws instead.
    if (!table.isNull() && !table.toString().isEmpty()) {
        const QString stored = sql::findTable(db, table.toString());
        if (stored.isEmpty())
            throw LqError(errnum::Database, QStringLiteral("The table \"%1\" does not exist.").arg(table.toString()));
        for (const QString &column : sql::columnNames(db, stored)) {
            // Internal columns are left out by a trimmed, upper-cased comparison. Each remaining
            // column is offered in all four filters and the subject list.
            const QString key = column.trimmed().toUpper();
            if (key == QLatin1String("LQX_RECDATE") || key == QLatin1String("MESSAGE_ID") ||
                key == QLatin1String("LQX_STATUS"))
                continue;
            for (QComboBox *list : field_c)
                list->addItem(column);
            subcopy_c->addItem(column);
        }
    }
    for (QComboBox *list : field_c)
        list->setCurrentIndex(0);
}

AuditCriteria AuditorView::criteriaFromPanel() const
{
    AuditCriteria c;
    c.account = account_c->currentText();
    c.from = DTP1->date();
    c.to = DTP2->date();
    c.subjectContains = subcontains_t->text();
    // Typed text that is no entry of the list counts as chosen, with no index.
    c.subcopyText = subcopy_c->currentText();
    c.subcopyIndex = subcopy_c->currentIndex();
    // Example: entries "Select" and "Name" with "Nam" typed gives the text "Nam" but index -1,
    // since the entry at the current index differs.
    if (c.subcopyIndex >= 0 && subcopy_c->itemText(c.subcopyIndex) != c.subcopyText)
        c.subcopyIndex = -1;
    for (int i = 0; i < 4; ++i)
        c.filters[i] = {field_c[i]->currentIndex(), field_c[i]->currentText(), val_t[i]->text()};
    return c;
}

void AuditorView::genrep_b_Click()
{
    // Set before validation, so the report rows and summary are cleared even when the checks below
    // stop the report.
    report_generated = true;
    try {
        clear_report_rows(core::db_conn());
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Mailfrm"), QStringLiteral("genrep_b"));
        return;
    }
    filter_text.clear();
    for (QLabel *l : {filter_l, dynsubject_l, subcon_l, mailsgen_l, match_l})
        l->clear();
    // Index 0 is the "Select" placeholder.
    if (account_c->currentIndex() <= 0) {
        core::msgbox(QStringLiteral("Please select the account"));
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (field_c[i]->currentIndex() > 0 && val_t[i]->text().trimmed().isEmpty()) {
            core::msgbox(QStringLiteral("Please enter value"));
            val_t[i]->setFocus();
            return;
        }
    }
    const AuditCriteria c = criteriaFromPanel();
    filter_text = build_filter_text(c);
    // Stored so listAgain can rebuild the same report after a delete.
    m_lastCriteria = c;
    m_haveCriteria = true;
    sentitems_show(c);
    try {
        // The report date is marked only after the listing has run.
        mark_report_date(core::db_conn(), Clock::today());
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Mailfrm"), QStringLiteral("genrep_b"));
    }
}

void AuditorView::listAgain()
{
    // The last report again, so its rows are rebuilt rather than mixed with others.
    if (!m_haveCriteria)
        return;
    // Report rows are cleared only once a report exists, so re-listing does not mix old rows with
    // new ones.
    if (report_generated) {
        try {
            clear_report_rows(core::db_conn());
        } catch (const std::exception &e) {
            core::error_trap(e, QStringLiteral("Mailfrm"), QStringLiteral("sentitems_show"));
            return;
        }
    }
    filter_text = build_filter_text(m_lastCriteria);
    sentitems_show(m_lastCriteria);
}

void AuditorView::sentitems_show(const AuditCriteria &c)
{
    // A long log takes seconds: the wait cursor says so.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so each set needs exactly one restore. The catch restores at once,
    // before the error message, and clears `waiting` so the guard does not restore a second time.
    bool waiting = true;
    const auto restore = qScopeGuard([&waiting] {
        if (waiting)
            QApplication::restoreOverrideCursor();
    });
    m_list->clear();
    try {
        QSqlDatabase db = core::db_conn();
        // Only the rows in view are read, as they come into view.
        const qint64 listed = audit_list(db, c);
        m_list->setListing(listed);
        // Shortened before the summary is built from it, so the summary label and report rows
        // carry the short form.
        filter_text = shorten_filter_text(filter_text);
        const AuditSummary s = audit_summary(db, c, filter_text, listed);
        for (int i = 0; i < 7; ++i)
            captions[i]->setText(i == 0 ? QStringLiteral("Emails sent from Account: ") : kCaptions[i]);
        account_l->setText(s.account);
        between_l->setText(s.between);
        // Windows line breaks become single newlines so the two-line label does not show doubled
        // breaks.
        filter_l->setText(QString(s.filters).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        dynsubject_l->setText(s.subjectField);
        subcon_l->setText(s.subjectContains);
        mailsgen_l->setText(QString::number(s.mailgen));
        match_l->setText(s.matching);
        write_report_rows(db, report_generated, s);
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        waiting = false;
        core::error_trap(e, QStringLiteral("Mailfrm"), QStringLiteral("sentitems_show"));
    }
}

QString AuditorView::headerIconKey(int column) const
{
    // The header icon key comes from the model's IconKeyRole.
    return m_list->headerData(column, Qt::Horizontal, SentListModel::IconKeyRole).toString();
}

void AuditorView::foldButtons()
{
    // The width is converted back to twips for fold_buttons, with 8820 passed as the second
    // argument. The first shownButtons buttons stay visible, and menu entries from firstMenuItem
    // on are shown.
    const intake::ButtonFold f = intake::fold_buttons(sentitems_fr->width() * 15, 8820);
    const QList<QPushButton *> row{Sdelete_b, SReply_b, Ssendmail_b, SCancel_b};
    for (int i = 0; i < row.size(); ++i)
        row.at(i)->setVisible(i < f.shownButtons);
    sentshowoptions->move(tw(f.chevronLeft), sentshowoptions->y());
    sentshowoptions->setVisible(f.chevronShown);
    if (f.menuChanged) {
        const QList<QAction *> items{sdeletem, sreplym, ssendm};
        for (int i = 0; i < items.size(); ++i)
            items.at(i)->setVisible(i >= f.firstMenuItem);
    }
    // Cancel is always in the menu.
    scancelm->setVisible(true);
}

void AuditorView::LV_sub_si_ColumnClick(int column)
{
    // One direction for all columns: every click reverses it. One redraw for the sort.
    LV_sub_si->setUpdatesEnabled(false);
    const auto release = qScopeGuard([this] { LV_sub_si->setUpdatesEnabled(true); });
    // One shared direction: each click on any column reverses it. m_order changes only when the
    // sort succeeds, so a failed sort leaves it in place.
    const Qt::SortOrder order = m_order == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    try {
        m_list->sortBy(column, order);
        m_order = order;
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Mailfrm"), QStringLiteral("LV_sub_si_ColumnClick"));
    }
}

QVector<int> AuditorView::selectedRows() const
{
    QVector<int> rows;
    for (const QModelIndex &i : LV_sub_si->selectionModel()->selectedRows())
        rows.append(i.row());
    // Sorted ascending, so "first" means topmost in the list, whatever order the rows were
    // selected in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void AuditorView::reply(bool fromAuditor)
{
    // The first selected row in list order whose mail is still listed.
    for (int row : selectedRows()) {
        const SentMail m = m_list->mailAt(row);
        // Rows with sentid 0 are skipped, and the next selected row is tried.
        if (m.sentid == 0)
            continue;
        QString body;
        try {
            body = sent_body(core::db_conn(), m.sentid);
        } catch (const std::exception &e) {
            core::error_trap(e, QStringLiteral("Mailfrm"), QStringLiteral("SReply_b_Click"));
            return;
        }
        // A mail sent earlier: no enquiry's account comes with it.
        intake::reply_handover() = intake::ReplyHandover{m.to, m.subject, body};
        m_window->close();
        if (fromAuditor)
            core::set_reply_from_auditor(true);
        intake::show_reply_window();
        return;
    }
}

void AuditorView::SReply_b_Click()
{
    reply(true);
}

void AuditorView::LV_sub_si_DblClick()
{
    // Also marks the reply as the auditor's, so its Close comes back here.
    reply(true);
}

void AuditorView::Sdelete_b_Click()
{
    QVector<qint64> ids;
    for (int row : selectedRows()) {
        const qint64 id = m_list->mailAt(row).sentid;
        if (id != 0)
            ids.append(id);
    }
    // Deletion runs as one call for all ids. The list is rebuilt afterwards even when no row was
    // selected.
    if (!ids.isEmpty()) {
        try {
            delete_sent_mails(core::db_conn(), ids);
        } catch (const std::exception &e) {
            core::error_trap(e, QStringLiteral("Mailfrm"), QStringLiteral("Sdelete_b"));
            return;
        }
    }
    listAgain();
}

void AuditorView::Ssendmail_b_Click()
{
    // A generator already open comes forward with what it shows.
    m_window->close();
    core::Screens::show(QStringLiteral("FilterMails"));
}

void AuditorView::prnrep_t_Click()
{
    if (!report_generated)
        return;
    // Each opening reads the rows as they stand now; modal over the inbox window.
    core::Screens::unload(QStringLiteral("PrintRpt"));
    QWidget *report = core::Screens::load(QStringLiteral("PrintRpt"));
    if (!report)
        return;
    report->setWindowModality(Qt::ApplicationModal);
    core::Screens::show(QStringLiteral("PrintRpt"));
}

void AuditorView::SCancel_b_Click()
{
    // Clicking SCancel_b triggers the window's own connection on that button.
    SCancel_b->click();
}

void register_auditor_view()
{
    // PrintRpt is registered as a dialog. The intake window then builds its sent-items view
    // through the factory below.
    core::Screens::registerForm(
        QStringLiteral("PrintRpt"), [] { return new PrintRpt; }, core::Screens::Kind::Dialog);
    intake::set_sent_items_view([](intake::mailfrm *window, QFrame *frame) -> intake::SentItemsView * {
        return new AuditorView(window, frame);
    });
}

} // namespace sending
