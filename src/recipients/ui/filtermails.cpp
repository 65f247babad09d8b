/*
 * Runs the mailing-list generator window: the user picks a contact table, optionally a saved list
 * of it, a period, up to four filters and the subject and first-line texts, and OK builds a
 * mailing in the window's own m_mailing before handing it to the current-mailing state and the
 * composer. Two frames share one place: Frame2 with the options, and open_f with the summary of a
 * reopened saved list. m_openList holds the id of the saved list open; savedListOnShow and
 * leaveSavedList keep it in step with what the screen shows. filling_lists makes the combo
 * handlers return early while the code itself refills or selects entries. Command1_Click takes one
 * of three paths (reuse the saved list, a single mail, or a new selection), and each path asks
 * mayReplaceUnqueuedMail before handOver.
 */
#include "recipients/ui/filtermails.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "core/unsentmail.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/screenwait.h"
#include "platform/sqldb.h"
#include "recipients/ui/mailinglist_frm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace recipients {

namespace sql = platform::sql;
using core::msgbox;

namespace {

// Source name given to core::error_trap by every handler here, with the handler's own name beside
// it.
const QString kSource = QStringLiteral("Filtermails");

// Sets the object name and gives back the same pointer, so creating and naming a widget fit in one
// expression.
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// Plain text format, so texts read from saved lists, such as the filters used, are shown as typed
// and not read as rich text.
QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Selects the first entry equal to text without regard to case; the first entry when none.
void selectText(QComboBox *box, const QString &text)
{
    // found starts at 0, so a text with no match selects the placeholder entry; e.g. entries
    // "Select field", "Email" with text "email" select index 1, with "Phone" index 0.
    int found = 0;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    box->setCurrentIndex(found);
}

QString chosen(const QComboBox *box)
{
    // Index 0 is the placeholder in every combo this window fills, so it counts as no choice; an
    // empty box (index -1) also yields an empty string.
    return box->currentIndex() > 0 ? box->currentText() : QString();
}

} // namespace

FilterMails::FilterMails(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FilterMails"));
    // Each close deletes the window, so every opening of the generator gets a fresh object and
    // state.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Mailing list generator"));
    buildUi();
    // Runs after buildUi, since it fills the widgets built there.
    form_load();
}

void FilterMails::buildUi()
{
    alllist_ch = named(new QCheckBox(QStringLiteral("Check this box to include the complete mailing list"), this),
                       QStringLiteral("alllist_ch"));
    singlemail_ch =
        named(new QCheckBox(QStringLiteral("I want to send a single mail"), this), QStringLiteral("singlemail_ch"));
    DTP1 = named(new QDateEdit(this), QStringLiteral("DTP1"));
    DTP2 = named(new QTimeEdit(this), QStringLiteral("DTP2"));
    DTP3 = named(new QDateEdit(this), QStringLiteral("DTP3"));
    DTP4 = named(new QTimeEdit(this), QStringLiteral("DTP4"));
    // request() reads only the dates of DTP1 and DTP3; the time edits beside them are set but not
    // read by it.
    for (QDateEdit *d : {DTP1, DTP3}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("d MMM yyyy"));
    }

    Frame2 = named(new QGroupBox(QStringLiteral("Options for Account:"), this), QStringLiteral("Frame2"));
    Tablelist_c = named(new QComboBox(Frame2), QStringLiteral("Tablelist_c"));
    mlist_c = named(new QComboBox(Frame2), QStringLiteral("mlist_c"));
    // Four filter slots: field_c[i] picks the column and val_t[i] holds how its value begins,
    // named field1_c to field4_c and val1_t to val4_t.
    for (int i = 0; i < 4; ++i) {
        field_c[i] = named(new QComboBox(Frame2), QStringLiteral("field%1_c").arg(i + 1));
        val_t[i] = named(new QLineEdit(Frame2), QStringLiteral("val%1_t").arg(i + 1));
    }
    // The subject texts start with placeholder captions; eventFilter clears them on focus and
    // reset_b_Click puts them back.
    sub_pre_t = named(new QLineEdit(QStringLiteral("Subject prefix"), Frame2), QStringLiteral("sub_pre_t"));
    sub_field_c = named(new QComboBox(Frame2), QStringLiteral("sub_field_c"));
    sub_suf_t = named(new QLineEdit(QStringLiteral("Subject suffix"), Frame2), QStringLiteral("sub_suf_t"));
    email_pre_t = named(new QLineEdit(Frame2), QStringLiteral("email_pre_t"));
    email_field_c = named(new QComboBox(Frame2), QStringLiteral("email_field_c"));
    email_suf_t = named(new QLineEdit(Frame2), QStringLiteral("email_suf_t"));
    // Only the subject prefix and suffix are watched, for the placeholder clearing in eventFilter.
    sub_pre_t->installEventFilter(this);
    sub_suf_t->installEventFilter(this);

    auto *options = new QVBoxLayout(Frame2);
    auto *tableRow = new QHBoxLayout;
    tableRow->addWidget(label(QStringLiteral("Table:"), Frame2));
    tableRow->addWidget(Tablelist_c, 1);
    tableRow->addSpacing(12);
    tableRow->addWidget(label(QStringLiteral("Saved list:"), Frame2));
    tableRow->addWidget(mlist_c, 1);
    options->addLayout(tableRow);
    options->addSpacing(6);
    options->addWidget(label(QStringLiteral("Filters (the field and how its value begins):"), Frame2));
    auto *filters = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        // Two slots per row: slot i goes to row i/2 and the column pair starting at (i%2)*2; e.g.
        // slot 3 sits in row 1, columns 2 and 3.
        filters->addWidget(field_c[i], i / 2, (i % 2) * 2);
        filters->addWidget(val_t[i], i / 2, (i % 2) * 2 + 1);
    }
    for (int c = 0; c < 4; ++c)
        filters->setColumnStretch(c, 1);
    options->addLayout(filters);
    options->addSpacing(6);
    // Captures options by reference; it is called only within buildUi, while that layout is in
    // scope.
    auto generator = [&](const QString &caption, QLineEdit *pre, QComboBox *field, QLineEdit *suf) {
        options->addWidget(label(caption, Frame2));
        auto *row = new QHBoxLayout;
        row->addWidget(pre, 1);
        row->addWidget(field, 1);
        row->addWidget(suf, 1);
        options->addLayout(row);
    };
    generator(QStringLiteral("E-mail subject generator:"), sub_pre_t, sub_field_c, sub_suf_t);
    generator(QStringLiteral("Email's first line :"), email_pre_t, email_field_c, email_suf_t);
    options->addStretch(1);

    // The summary of a reopened list; frameFields reads its generator texts on OK, so they stay
    // editable.
    open_f = named(new QGroupBox(QStringLiteral("Mailing list"), this), QStringLiteral("open_f"));
    filters_lb = named(label(QString(), open_f), QStringLiteral("filters_lb"));
    filters_lb1 = named(label(QString(), open_f), QStringLiteral("filters_lb1"));
    oedate_l = named(label(QString(), open_f), QStringLiteral("oedate_l"));
    osub_pre_t = named(new QLineEdit(open_f), QStringLiteral("osub_pre_t"));
    osub_field_C = named(new QComboBox(open_f), QStringLiteral("osub_field_C"));
    osub_suf_t = named(new QLineEdit(open_f), QStringLiteral("osub_suf_t"));
    oemail_pre_t = named(new QLineEdit(open_f), QStringLiteral("oemail_pre_t"));
    oemail_field_c = named(new QComboBox(open_f), QStringLiteral("oemail_field_c"));
    oemail_suf_t = named(new QLineEdit(open_f), QStringLiteral("oemail_suf_t"));
    auto *summary = new QGridLayout(open_f);
    summary->addWidget(label(QStringLiteral("Filters used:"), open_f), 0, 0);
    summary->addWidget(filters_lb, 0, 1, 1, 3);
    summary->addWidget(filters_lb1, 1, 1, 1, 3);
    summary->addWidget(label(QStringLiteral("Date:"), open_f), 2, 0);
    summary->addWidget(oedate_l, 2, 1, 1, 3);
    summary->addWidget(label(QStringLiteral("Email subject generator"), open_f), 3, 0, 1, 4);
    summary->addWidget(osub_pre_t, 4, 1);
    summary->addWidget(osub_field_C, 4, 2);
    summary->addWidget(osub_suf_t, 4, 3);
    summary->addWidget(label(QStringLiteral("Email first line:"), open_f), 5, 0, 1, 4);
    summary->addWidget(oemail_pre_t, 6, 1);
    summary->addWidget(oemail_field_c, 6, 2);
    summary->addWidget(oemail_suf_t, 6, 3);
    summary->setRowStretch(7, 1);
    for (int c = 1; c <= 3; ++c)
        summary->setColumnStretch(c, 1);
    // Hidden at first, so the options frame shows until a saved list is opened.
    open_f->hide();

    Command1 = named(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("Command1"));
    reset_b = named(new QPushButton(QStringLiteral("Reset"), this), QStringLiteral("reset_b"));
    open_b = named(new QPushButton(QStringLiteral("Open"), this), QStringLiteral("open_b"));
    help_b = named(new QPushButton(QStringLiteral("&Help"), this), QStringLiteral("help_b"));
    help_b->setCursor(Qt::WhatsThisCursor);
    Command3 = named(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("Command3"));
    // OK is the default button; the others have autoDefault off so Enter on a focused one does not
    // press it instead.
    Command1->setDefault(true);
    for (QPushButton *b : {reset_b, open_b, help_b, Command3})
        b->setAutoDefault(false);
    status_l = named(label(QString(), this), QStringLiteral("status_l"));

    auto *dates = new QHBoxLayout;
    dates->addWidget(label(QStringLiteral("Mail received between:"), this));
    dates->addWidget(DTP1);
    dates->addWidget(DTP2);
    dates->addWidget(label(QStringLiteral("and"), this));
    dates->addWidget(DTP3);
    dates->addWidget(DTP4);
    dates->addStretch(1);

    // The reopened list's summary takes the place of the options.
    auto *cover = new QGridLayout;
    // Both frames sit in the same cell; showOpenFrame keeps one of them visible at a time.
    cover->addWidget(Frame2, 0, 0);
    cover->addWidget(open_f, 0, 0);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(status_l, 1);
    for (QPushButton *b : {Command1, reset_b, open_b, help_b, Command3})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(alllist_ch);
    layout->addWidget(singlemail_ch);
    layout->addLayout(dates);
    layout->addLayout(cover, 1);
    layout->addLayout(buttons);

    // activated is emitted only when the user chooses an entry, not on setCurrentIndex; the
    // handlers check filling_lists as well, since the code also calls them directly.
    connect(Tablelist_c, &QComboBox::activated, this, &FilterMails::Tablelist_c_click);
    connect(mlist_c, &QComboBox::activated, this, &FilterMails::mlist_c_click);
    connect(singlemail_ch, &QCheckBox::clicked, this, &FilterMails::singlemail_ch_click);
    connect(Command1, &QPushButton::clicked, this, &FilterMails::Command1_Click);
    connect(reset_b, &QPushButton::clicked, this, &FilterMails::reset_b_Click);
    connect(open_b, &QPushButton::clicked, this, &FilterMails::open_b_Click);
    connect(help_b, &QPushButton::clicked, this, &FilterMails::help_b_Click);
    connect(Command3, &QPushButton::clicked, this, &FilterMails::Command3_Click);
    // A window, not a dialog: Enter and Escape are given their dialog meaning here.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, Command1, &QPushButton::click);
    // Escape clicks Cancel, which closes and so deletes the window.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, Command3, &QPushButton::click);
    resize(720, 400);
}

bool FilterMails::openFrameShown() const
{
    // isVisibleTo this window, not isVisible, so the answer holds while the window itself is not
    // yet shown, as during reopen before the first show.
    return open_f->isVisibleTo(const_cast<FilterMails *>(this));
}

void FilterMails::showOpenFrame(bool on)
{
    // on shows the summary and hides the options; off does the reverse.
    open_f->setVisible(on);
    Frame2->setVisible(!on);
}

void FilterMails::setPickersEnabled(bool on)
{
    // The pickers are the two checkboxes and the four date and time edits; opensavedmlist turns
    // them off and openexisting back on.
    for (QWidget *w :
         {static_cast<QWidget *>(alllist_ch), static_cast<QWidget *>(singlemail_ch), static_cast<QWidget *>(DTP1),
          static_cast<QWidget *>(DTP2), static_cast<QWidget *>(DTP3), static_cast<QWidget *>(DTP4)})
        w->setEnabled(on);
}

void FilterMails::form_load()
{
    // The generator chooses apart from the current mailing: a run begins only at its OK, and
    // until then the windows of the mailing before go on with theirs.
    m_mailing = CurrentMailing();
    // Keeps the combo handlers quiet while the boxes are filled; it is cleared before error_trap
    // and again after the try.
    filling_lists = true;
    try {
        // update_lastdate runs first, then row 2 of lastdate is read; a missing row is raised as
        // error 3021 and the catch reports it, leaving the widgets filled so far.
        core::update_lastdate();
        const QSqlDatabase db = core::db_conn();
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT gendate FROM lastdate WHERE id = 2"));
        if (!q.next())
            throw platform::LqError(3021, QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                                         "deleted. Requested operation requires a current record."));
        const QDate today = platform::Clock::today();
        const QString gendate = q.value(0).toString();
        const QDate last = read_date_text(gendate);
        // An invalid stored date, or that one fixed date, is passed over and the installed date
        // from the settings is used instead.
        if (last.isValid() && last != QDate(1976, 8, 13))
            DTP1->setDate(last);
        else
            DTP1->setDate(read_installed_date(core::setting(QStringLiteral("installeddate")), today));
        DTP2->setTime(platform::Clock::now().time());
        DTP3->setDate(today);
        DTP4->setTime(platform::Clock::now().time());

        Tablelist_c->clear();
        Tablelist_c->addItem(QStringLiteral("Select"));
        // tables_listed becomes true once any table row is read; it is only set here, and
        // Form_Activate closes the window while it is false.
        QSqlQuery t = sql::exec(db, QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY table_id"));
        while (t.next()) {
            Tablelist_c->addItem(t.value(0).toString());
            tables_listed = true;
        }
        Tablelist_c->setCurrentIndex(0);
        for (int i = 0; i < 4; ++i) {
            // Each combo gets a placeholder at index 0, which chosen() reads as no choice.
            field_c[i]->clear();
            field_c[i]->addItem(QStringLiteral("Filter %1").arg(i + 1));
        }
        for (QComboBox *c : {sub_field_c, email_field_c}) {
            c->clear();
            c->addItem(QStringLiteral("Select Field"));
        }
    } catch (const platform::LqError &e) {
        filling_lists = false;
        core::error_trap(e, kSource, QStringLiteral("Form_load"));
    }
    filling_lists = false;
}

void FilterMails::reopen(qint64 id)
{
    // Called by open_generator_on after loading; the error trap reports under Form_load as the
    // loading does.
    filling_lists = true;
    try {
        reopenDuringLoad(id);
    } catch (const platform::LqError &e) {
        filling_lists = false;
        core::error_trap(e, kSource, QStringLiteral("Form_load"));
    }
    filling_lists = false;
}

void FilterMails::reopenDuringLoad(qint64 id)
{
    // An id of zero or less, or one no row has, ends with a message and nothing opened.
    const std::optional<SavedList> list = id > 0 ? saved_list_by_id(core::db_conn(), id) : std::nullopt;
    if (!list) {
        filling_lists = false;
        msgbox(QStringLiteral("Invalid mailing list"));
        return;
    }
    m_openList = id;
    // The table is picked by the list's mapaccount, any case; when no table matches, the
    // placeholder stays selected.
    selectText(Tablelist_c, list->mapaccount);
    filling_lists = false;
    // Fills the summary from the list and shows it, pickers off; with no matching table the window
    // stays that way.
    opensavedmlist();
    if (Tablelist_c->currentIndex() > 0) {
        showOpenFrame(false);
        // Lists the table's columns and saved lists; mlist_c_click on the list's entry then opens
        // it and fills the options from it, showing the options frame.
        refillTableLists();
        for (int i = 1; i < mlist_c->count(); ++i) {
            if (mlist_c->itemData(i).toLongLong() == id) {
                mlist_c->setCurrentIndex(i);
                mlist_c_click();
                break;
            }
        }
        // Quiet again for the second openexisting; reopen clears the flag once this returns.
        filling_lists = true;
        openexisting(id);
    }
}

void FilterMails::Form_Activate()
{
    // m_closing keeps the message to one showing, since activation events and the timer in
    // showEvent can both reach here.
    if (!tables_listed && !m_closing) {
        m_closing = true;
        msgbox(QStringLiteral("Please configure mail format"));
        close();
    }
}

bool FilterMails::event(QEvent *e)
{
    // Window activation is routed to Form_Activate and the event then takes its usual course.
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

void FilterMails::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Centred on the first show only, so later shows keep where the user moved it.
    if (!m_placed) {
        m_placed = true;
        core::place_centred(this);
    }
    // Offscreen and some window managers never activate the window.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            Form_Activate();
    });
}

void FilterMails::keyReleaseEvent(QKeyEvent *e)
{
    // F1 opens the same help as the Help button.
    if (e->key() == Qt::Key_F1)
        help_b_Click();
    QWidget::keyReleaseEvent(e);
}

bool FilterMails::eventFilter(QObject *watched, QEvent *e)
{
    // The placeholder is cleared on focus only while it still reads as the placeholder (trimmed,
    // any case), so a text the user typed stays.
    if (e->type() == QEvent::FocusIn) {
        if (watched == sub_pre_t &&
            sub_pre_t->text().trimmed().compare(QStringLiteral("SUBJECT PREFIX"), Qt::CaseInsensitive) == 0)
            sub_pre_t->clear();
        if (watched == sub_suf_t &&
            sub_suf_t->text().trimmed().compare(QStringLiteral("SUBJECT SUFFIX"), Qt::CaseInsensitive) == 0)
            sub_suf_t->clear();
    }
    return QWidget::eventFilter(watched, e);
}

void FilterMails::refillTableLists()
{
    // The caller's filling_lists value is kept and put back on both exits, so this can run from a
    // handler or during reopen.
    const bool wasFilling = filling_lists;
    filling_lists = true;
    try {
        for (int i = 0; i < 4; ++i) {
            field_c[i]->clear();
            field_c[i]->addItem(QStringLiteral("Filter%1").arg(i + 1));
        }
        for (QComboBox *c : {sub_field_c, email_field_c}) {
            c->clear();
            c->addItem(QStringLiteral("Select field"));
        }
        const QString table = Tablelist_c->currentText();
        const QSqlDatabase db = core::db_conn();
        mlist_c->clear();
        // Saved lists of the chosen table, each with its id as item data, which mlist_c_click and
        // reloadSavedList read.
        mlist_c->addItem(QStringLiteral("Select "));
        for (const SavedListName &n : saved_list_names_for(db, table))
            mlist_c->addItem(n.mname, n.id);
        mlist_c->setCurrentIndex(0);

        const QString stored = sql::findTable(db, table);
        // The saved-list box is already filled when a missing table raises this error; the field
        // combos then hold only their placeholders.
        if (stored.isEmpty())
            throw platform::LqError(-2147217865,
                                    QStringLiteral("The table '%1' does not exist in the database.").arg(table));
        // These three columns are excluded with exact case, lqx_subject and lqx_email with any
        // case; every other column goes to all six combos in the order columnNames gives.
        const QStringList exact = {QStringLiteral("message_id"), QStringLiteral("lqx_status"),
                                   QStringLiteral("lqx_RecDate")};
        for (const QString &column : sql::columnNames(db, stored)) {
            if (exact.contains(column) || column.compare(QStringLiteral("lqx_subject"), Qt::CaseInsensitive) == 0 ||
                column.compare(QStringLiteral("lqx_email"), Qt::CaseInsensitive) == 0)
                continue;
            for (QComboBox *c : {field_c[0], field_c[1], field_c[2], field_c[3], sub_field_c, email_field_c})
                c->addItem(column);
        }
        for (QComboBox *c : {field_c[0], field_c[1], field_c[2], field_c[3], sub_field_c, email_field_c})
            c->setCurrentIndex(0);
    } catch (const platform::LqError &e) {
        filling_lists = wasFilling;
        core::error_trap(e, kSource, QStringLiteral("Tablelist_c_click"));
        return;
    }
    filling_lists = wasFilling;
}

// A saved list is open only while it is on show: its summary, or its name in the saved-list
// box, which lists the lists of the table on show.
bool FilterMails::savedListOnShow() const
{
    if (m_openList == 0)
        return false;
    if (openFrameShown())
        return true;
    // The entry's id is compared as text with the mailing's id_t; e.g. item data 42 matches an
    // id_t of "42".
    const QString shown = mlist_c->currentIndex() > 0 ? mlist_c->currentData().toString() : QString();
    return !shown.isEmpty() && shown == m_mailing.texts.id_t;
}

// The saved list has left the screen: it is open no more, the mailing chosen no longer
// holds it, and nothing on the screen shows it.
void FilterMails::leaveSavedList()
{
    m_openList = 0;
    // The texts and rows loaded from the list go too, so no later OK sends them.
    m_mailing.texts = MailingTexts();
    m_mailing.rows.clear();
    if (openFrameShown()) {
        showOpenFrame(false);
        // The pickers come back on unless a single mail is checked.
        setPickersEnabled(!singlemail_ch->isChecked());
    }
    // Back to the placeholder, or to no entry when the box is empty.
    mlist_c->setCurrentIndex(mlist_c->count() > 0 ? 0 : -1);
}

bool FilterMails::reloadSavedList()
{
    CurrentMailing &m = m_mailing;
    bool ok = false;
    // An id_t that is not a number gives true, and the mailing goes on as it is.
    const qint64 id = m.texts.id_t.trimmed().toLongLong(&ok);
    if (!ok)
        return true; // none was found when it was picked
    const QSqlDatabase db = core::db_conn();
    const std::optional<SavedList> list = saved_list_by_id(db, id);
    if (!list) {
        // The entry is found before the list is left, and only a real entry (above the
        // placeholder, not -1) is removed.
        const int entry = mlist_c->findData(id);
        leaveSavedList();
        if (entry > 0)
            mlist_c->removeItem(entry);
        msgbox(QStringLiteral("The mailing list on show has been deleted meanwhile. Please choose another list or "
                              "the recipients."));
        // False makes Command1_Click stop without sending.
        return false;
    }
    // Reloads texts and rows from the list as it now stands.
    load_saved_list(m, db, *list);
    return true;
}

void FilterMails::Tablelist_c_click()
{
    if (filling_lists)
        return;
    // Another table, or none: a list opened is not of the table on show.
    leaveSavedList();
    // Index 0 is the placeholder: nothing more to list.
    if (Tablelist_c->currentIndex() <= 0)
        return;
    refillTableLists();
}

void FilterMails::mlist_c_click()
{
    if (filling_lists)
        return;
    const qint64 id = mlist_c->currentIndex() > 0 ? mlist_c->currentData().toLongLong() : 0;
    // The placeholder, or a list deleted since it was listed, leaves any open list.
    if (id == 0 || !saved_list_by_id(core::db_conn(), id)) {
        leaveSavedList();
        return;
    }
    // A list is no single mail.
    if (singlemail_ch->isChecked()) {
        singlemail_ch->setChecked(false);
        // Runs the checkbox handler too, so the controls it locked are unlocked.
        singlemail_ch_click();
    }
    m_openList = id;
    // The summary is filled from the list and then covered by the options, which openexisting
    // fills from the same list.
    opensavedmlist();
    showOpenFrame(false);
    openexisting(id);
}

void FilterMails::opensavedmlist()
{
    // Shows the summary and turns the pickers off before reading, so a missing list leaves that
    // state with the message.
    showOpenFrame(true);
    setPickersEnabled(false);
    const QSqlDatabase db = core::db_conn();
    // The list is read by its id: a name is never altered to find it.
    const std::optional<SavedList> list = m_openList > 0 ? saved_list_by_id(db, m_openList) : std::nullopt;
    if (!list) {
        msgbox(QStringLiteral("Sorry! no records found"));
        return;
    }
    load_saved_list(m_mailing, db, *list);
    oedate_l->setText(list->betweendate);
    // The filters text is split at ",filter3" (any case) over two labels; e.g. "x,Filter3 y" shows
    // "x" and "Filter3 y", the comma dropped by mid(p + 1).
    const qsizetype p = list->filtersused.indexOf(QStringLiteral(",filter3"), 0, Qt::CaseInsensitive);
    if (p < 0) {
        filters_lb->setText(list->filtersused);
        filters_lb1->clear();
    } else {
        filters_lb->setText(list->filtersused.left(p));
        filters_lb1->setText(list->filtersused.mid(p + 1));
    }
    // Each combo holds only the placeholder and the saved field, with the last entry selected, so
    // chosen() gives back the saved field, or "" when none was saved.
    auto fill = [](QLineEdit *pre, QComboBox *field, QLineEdit *suf, const QString &p1, const QString &f,
                   const QString &s) {
        pre->setText(p1);
        field->clear();
        field->addItem(QStringLiteral("Select field"));
        if (!f.isEmpty())
            field->addItem(f);
        field->setCurrentIndex(field->count() - 1);
        suf->setText(s);
    };
    fill(osub_pre_t, osub_field_C, osub_suf_t, list->sub_pre, list->sub_field, list->sub_suf);
    fill(oemail_pre_t, oemail_field_c, oemail_suf_t, list->email_pre, list->email_field, list->email_suf);
}

void FilterMails::openexisting(qint64 id)
{
    // Everything is cleared and both dates set to today first, so a missing list leaves the
    // options empty.
    for (QComboBox *c : {field_c[0], field_c[1], field_c[2], field_c[3], sub_field_c, email_field_c})
        c->setCurrentIndex(0);
    for (QLineEdit *e : {val_t[0], val_t[1], val_t[2], val_t[3], sub_pre_t, sub_suf_t, email_pre_t, email_suf_t})
        e->clear();
    alllist_ch->setChecked(false);
    DTP1->setDate(platform::Clock::today());
    DTP3->setDate(platform::Clock::today());
    const std::optional<SavedList> list = saved_list_by_id(core::db_conn(), id);
    if (!list) {
        msgbox(QStringLiteral("Invalid mailing list"));
        return;
    }
    const Period period = read_period_text(list->betweendate);
    // A complete-list period only ticks the checkbox; otherwise each valid date replaces today,
    // and an invalid one leaves today.
    if (period.complete) {
        alllist_ch->setChecked(true);
    } else {
        if (period.from.isValid())
            DTP1->setDate(period.from);
        if (period.to.isValid())
            DTP3->setDate(period.to);
    }
    sub_pre_t->setText(list->sub_pre);
    sub_suf_t->setText(list->sub_suf);
    email_pre_t->setText(list->email_pre);
    email_suf_t->setText(list->email_suf);
    selectText(email_field_c, list->email_field);
    selectText(sub_field_c, list->sub_field);
    // An empty saved field forces the placeholder, whatever selectText found.
    if (list->email_field.isEmpty())
        email_field_c->setCurrentIndex(0);
    if (list->sub_field.isEmpty())
        sub_field_c->setCurrentIndex(0);
    const FilterSlots slots = parse_filters_text(list->filtersused);
    // Slots with no saved column are skipped; for the others the value is set, then the column
    // picked by name.
    for (int i = 0; i < 4; ++i) {
        if (slots[i].column.isEmpty())
            continue;
        val_t[i]->setText(slots[i].value);
        selectText(field_c[i], slots[i].column);
    }
    // Turns back on the pickers that opensavedmlist turned off.
    setPickersEnabled(true);
}

void FilterMails::lockthecontrols()
{
    // Locks every options control and the period, but not the single-mail checkbox, the saved-list
    // box or the buttons; unlockthecontrols enables the same set.
    for (QWidget *w : {static_cast<QWidget *>(alllist_ch), static_cast<QWidget *>(DTP1), static_cast<QWidget *>(DTP2),
                       static_cast<QWidget *>(DTP3), static_cast<QWidget *>(DTP4), static_cast<QWidget *>(Tablelist_c),
                       static_cast<QWidget *>(sub_pre_t), static_cast<QWidget *>(sub_field_c),
                       static_cast<QWidget *>(sub_suf_t), static_cast<QWidget *>(email_pre_t),
                       static_cast<QWidget *>(email_field_c), static_cast<QWidget *>(email_suf_t)})
        w->setEnabled(false);
    for (int i = 0; i < 4; ++i) {
        field_c[i]->setEnabled(false);
        val_t[i]->setEnabled(false);
    }
}

void FilterMails::unlockthecontrols()
{
    for (QWidget *w : {static_cast<QWidget *>(alllist_ch), static_cast<QWidget *>(DTP1), static_cast<QWidget *>(DTP2),
                       static_cast<QWidget *>(DTP3), static_cast<QWidget *>(DTP4), static_cast<QWidget *>(Tablelist_c),
                       static_cast<QWidget *>(sub_pre_t), static_cast<QWidget *>(sub_field_c),
                       static_cast<QWidget *>(sub_suf_t), static_cast<QWidget *>(email_pre_t),
                       static_cast<QWidget *>(email_field_c), static_cast<QWidget *>(email_suf_t)})
        w->setEnabled(true);
    for (int i = 0; i < 4; ++i) {
        field_c[i]->setEnabled(true);
        val_t[i]->setEnabled(true);
    }
}

void FilterMails::singlemail_ch_click()
{
    // A single mail is no list.
    if (singlemail_ch->isChecked())
        leaveSavedList();
    // Kept in step with the checkbox; Command1_Click sets it false again before choosing its path.
    m_mailing.single_mail = singlemail_ch->isChecked();
    if (singlemail_ch->isChecked())
        lockthecontrols();
    else
        unlockthecontrols();
}

void FilterMails::reset_b_Click()
{
    const QDateTime now = platform::Clock::now();
    DTP1->setDate(now.date());
    DTP2->setTime(now.time());
    DTP3->setDate(now.date());
    DTP4->setTime(now.time());
    const bool wasFilling = filling_lists;
    filling_lists = true;
    // setCurrentIndex emits no activated; the flag keeps any other handler quiet as well, and is
    // put back after.
    Tablelist_c->setCurrentIndex(0);
    filling_lists = wasFilling;
    // Leaving empties the mailing's texts and rows and shows the options again.
    leaveSavedList();
    // No table is on show, nor are its saved lists.
    mlist_c->clear();
    mlist_c->addItem(QStringLiteral("Select "));
    mlist_c->setCurrentIndex(0);
    for (int i = 0; i < 4; ++i) {
        field_c[i]->setCurrentIndex(0);
        val_t[i]->clear();
    }
    // The placeholder captions come back, for eventFilter to clear on focus.
    sub_pre_t->setText(QStringLiteral("Subject prefix"));
    sub_suf_t->setText(QStringLiteral("Subject suffix"));
    email_pre_t->clear();
    email_suf_t->clear();
}

void FilterMails::open_b_Click()
{
    // Shows the open-list dialog and closes this window, which deletes it.
    core::Screens::show(kOpenListDialog);
    close();
}

void FilterMails::help_b_Click()
{
    core::show_help(3);
}

void FilterMails::Command3_Click()
{
    close();
}

GenerateRequest FilterMails::request() const
{
    GenerateRequest r;
    // Placeholders count as empty through chosen(); line edits are taken as typed, placeholder
    // captions included.
    r.table = chosen(Tablelist_c);
    r.completeList = alllist_ch->isChecked();
    r.from = DTP1->date();
    r.to = DTP3->date();
    for (int i = 0; i < 4; ++i) {
        r.filters[i].column = chosen(field_c[i]);
        r.filters[i].value = val_t[i]->text();
    }
    r.sub_pre = sub_pre_t->text();
    r.sub_field = chosen(sub_field_c);
    r.sub_suf = sub_suf_t->text();
    r.email_pre = email_pre_t->text();
    r.email_field = chosen(email_field_c);
    r.email_suf = email_suf_t->text();
    return r;
}

GeneratorFields FilterMails::frameFields() const
{
    // The summary's texts, the same fields that request() reads from the options.
    return {osub_pre_t->text(),   chosen(osub_field_C),   osub_suf_t->text(),
            oemail_pre_t->text(), chosen(oemail_field_c), oemail_suf_t->text()};
}

bool FilterMails::repairAddresses(const Selection &selection)
{
    const QSqlDatabase db = core::db_conn();
    // For each row that needs_repair, the user is asked until acceptable_repair takes the answer;
    // a cancel only shows a message and asks again, so the loop ends only with an accepted
    // address.
    for (RecipientRow &row : m_mailing.rows) {
        if (!needs_repair(row.mail))
            continue;
        for (;;) {
            const std::optional<QString> answer =
                core::inputbox(QStringLiteral("This mail-id is not in the proper format. Please edit"),
                               QStringLiteral("Lumenquill Wizard"), row.mail);
            if (!answer) {
                msgbox(QStringLiteral("Please enter a valid email id."));
                continue;
            }
            if (!acceptable_repair(*answer))
                continue;
            // Written back by message_id, and the row gets the answer with spaces trimmed; the
            // function returns true in every case.
            repair_address(db, selection, row.message_id, *answer);
            row.mail = core::trim_spaces(*answer);
            break;
        }
    }
    return true;
}

void FilterMails::Command1_Click()
{
    CurrentMailing &m = m_mailing;
    try {
        const QSqlDatabase db = core::db_conn();
        // The account of the chosen table, or of none, is looked up first, for every path below.
        m.mail_account_query = account_for_table(db, chosen(Tablelist_c));
        // OK builds what the screen shows: a list that is not on show is not sent.
        if (m_openList != 0 && !savedListOnShow())
            leaveSavedList();
        // The generator texts on show: the summary's, or the options' where they cover it.
        GeneratorFields shown = frameFields();
        // A list still open is reread from the database before any comparison.
        if (m_openList != 0) {
            // The list as it stands now: its own window may have changed or removed it since.
            if (!reloadSavedList())
                return;
            GenerateRequest r = request();
            // With the options on show, their texts (after drop_placeholders) are the ones
            // compared, not the summary's.
            if (!openFrameShown()) {
                drop_placeholders(r);
                shown = {r.sub_pre, r.sub_field, r.sub_suf, r.email_pre, r.email_field, r.email_suf};
            }
            // Unchanged: the summary is shown again and the reuse path runs; changed: name and id
            // are cleared, so the mailing no longer names the list, and the path is chosen by
            // which frame is on show.
            if (list_unchanged(m.texts, shown, r.completeList, r.from, r.to, r.filters)) {
                showOpenFrame(true);
            } else {
                m.texts.mname_t.clear();
                m.texts.id_t.clear();
            }
        }
        if (openFrameShown()) {
            // An open list with no rows left ends the window after the message.
            if (m.rows.isEmpty()) {
                msgbox(QStringLiteral("Sorry! No records found"));
                close();
                return;
            }
            apply_reuse(m, shown);
            if (mayReplaceUnqueuedMail())
                handOver();
            return;
        }
        // Cleared before the single-mail test, so only a checked box makes this a single mail.
        m.single_mail = false;
        if (singlemail_ch->isChecked()) {
            apply_single_mail(m, request(), m.mail_account_query);
            if (mayReplaceUnqueuedMail())
                handOver();
            return;
        }
        GenerateRequest r = request();
        drop_placeholders(r);
        // The texts after drop_placeholders are put back on screen before the request is checked.
        sub_pre_t->setText(r.sub_pre);
        sub_suf_t->setText(r.sub_suf);
        // A refusal moves focus to the table or the refused filter slot's value, and nothing is
        // selected.
        if (const std::optional<Refusal> refusal = check_request(r)) {
            msgbox(refusal->message);
            if (refusal->focus == Refusal::Focus::Table)
                Tablelist_c->setFocus();
            else if (refusal->focus == Refusal::Focus::Value)
                val_t[refusal->slot]->setFocus();
            return;
        }
        // OK is disabled while selecting; the callback shows the count and lets pending events
        // run, so the window repaints.
        Command1->setEnabled(false);
        status_l->setText(QStringLiteral("Selecting recipients..."));
        const SelectOutcome out = select_recipients(db, r, [this](qint64 n) {
            status_l->setText(QStringLiteral("Selecting recipients... %1").arg(n));
            platform::ScreenWait::handlePending();
        });
        // Turned back on here on success and in the catch on error.
        Command1->setEnabled(true);
        status_l->clear();
        if (out.refusal) {
            msgbox(out.refusal->message);
            return;
        }
        if (out.selection.records.isEmpty()) {
            msgbox(QStringLiteral("Sorry! No records available for this filter."));
            return;
        }
        // The rows are built first, then bad addresses repaired, then the user asked; a No leaves
        // the built mailing in this window with the window open.
        apply_new_list(m, r, out.selection, m.mail_account_query);
        repairAddresses(out.selection);
        if (!mayReplaceUnqueuedMail())
            return;
        // The run date is stored only for a new selection that goes ahead.
        record_run_date(db, platform::Clock::today());
        handOver();
    } catch (const platform::LqError &e) {
        Command1->setEnabled(true);
        status_l->clear();
        core::error_trap(e, kSource, QStringLiteral("Command1"));
    }
}

QStringList titles_of_unqueued_mail()
{
    // Names of the unsent work found in the windows, duplicates removed so each appears once.
    QStringList where;
    // Shown, minimised or hidden alike: what a window holds is lost with it all the same.
    for (const QObject *o : windows_of_unqueued_mail()) {
        if (const std::optional<core::UnsentWork> work = core::unsent_work_in(o))
            where << work->name;
    }
    where.removeDuplicates();
    return where;
}

bool FilterMails::mayReplaceUnqueuedMail()
{
    const QStringList where = titles_of_unqueued_mail();
    // With no unsent mail open, the run goes on without asking.
    if (where.isEmpty())
        return true;
    // Default No; two names "A" and "B" read "still open in the A and the B".
    return msgbox(QStringLiteral("A mail written for the mailing before is still open in the %1 and has not been "
                                 "sent. This mailing takes its place: that mail is thrown away and its window "
                                 "closes. Go on?\n\n(No leaves that mail as it is, and this window open.)")
                      .arg(where.join(QStringLiteral(" and the "))),
                  core::MsgButtons::YesNoDefaultNo, {}, core::MsgIcon::Question) == core::MsgAnswer::Yes;
}

void FilterMails::handOver()
{
    // The user has agreed to it: the windows of the mailing before that hold its mail unqueued go
    // with it. A manager whose mailing is queued stays on its queue.
    const QList<QObject *> replaced = windows_of_unqueued_mail();
    // The mailing is handed over before this window closes, since closing deletes it and m_mailing
    // with it.
    current_mailing().begin(m_mailing);
    close();
    for (QObject *o : replaced) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            continue;
        // Each replaced widget drops its run, then is unloaded when Screens holds it under its
        // name, or closed otherwise.
        drop_mailing_run(w);
        if (core::Screens::find(w->objectName()) == w)
            core::Screens::unload(w->objectName());
        else
            w->close();
    }
    // The composer takes the mailing from the current-mailing state. One left open from an
    // earlier mailing is not this mailing's: this one gets a composer of its own.
    if (const QWidget *composer = core::Screens::find(QStringLiteral("composer_frm"));
        composer && !holds_current_mailing(composer))
        core::Screens::unload(QStringLiteral("composer_frm"));
    // Shows the composer, opening a new one where the earlier one was unloaded.
    core::Screens::show(QStringLiteral("composer_frm"));
}

FilterMails *open_generator_on(qint64 listId)
{
    // A generator still open from before is loaded anew on the list.
    core::Screens::unload(QStringLiteral("FilterMails"));
    if (auto *f = core::Screens::load<FilterMails>(QStringLiteral("FilterMails")))
        f->reopen(listId);
    core::Screens::show(QStringLiteral("FilterMails"));
    // Returns whatever Screens finds under that name once shown.
    return core::Screens::find<FilterMails>(QStringLiteral("FilterMails"));
}

} // namespace recipients
