/*
 * Builds the Label Generator dialog and runs a label job from it. Form_Load sets the date period
 * from the lastdate table or the installed-date setting and lists the saved formats from lbl_save.
 * Each format's table name is kept at the same index in the hidden tablelist_ch. Choosing a format
 * fills the four filter lists with that table's offered columns. OK gathers the widgets into a
 * LabelRunRequest, checks it, and composes the labels into the shared LabelRunState; runOutput
 * then either prints them on a label printer or loads a sheet layout for sheet printing and the
 * preview.
 */
#include "labels/ui/labels.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "labels/catalogue.h"
#include "labels/labelprinter.h"
#include "labels/sheet.h"
#include "labels/ui/details_frm.h"
#include "labels/ui/labeloutput.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/preview.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace labels {

using core::msgbox;
using core::Screens;
namespace sql = platform::sql;

namespace {
// A gendate equal to this text counts as "no run yet", so Form_Load falls back to the installed
// date or to today.
const QString kNeverRun = QStringLiteral("8/13/1976");

// Sets the object name and returns the same widget, so creating, naming and assigning a widget fit
// in one expression.
template <class T> T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// The hourglass on this window and the main window while a run works.
class BusyPointer {
public:
    // Qt keeps override cursors on a stack. Each construction pushes one and the destructor pops
    // it, so a scope left by an early return or an exception still restores the pointer.
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};
} // namespace

// Builds the widgets and layouts and connects the buttons. Form_Load runs before adjustSize, so
// the fixed size is worked out with the combo boxes already filled.
Labels::Labels(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Label Generator"));
    // This fixed-size hint, together with the SetFixedSize constraint set below, stops the user
    // from resizing the dialog.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    f.setPointSize(9);
    setFont(f);

    Command1 = named(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command3 = named(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("Command3"));
    help_b = named(new QPushButton(QStringLiteral("&Help"), this), QStringLiteral("help_b"));
    help_b->setCursor(Qt::WhatsThisCursor);

    Frame1 = named(new QGroupBox(this), QStringLiteral("Frame1"));
    Label3 = named(new QLabel(QStringLiteral("Check this box to include the complete mailing list"), Frame1),
                   QStringLiteral("Label3"));
    Check1 = named(new QCheckBox(Frame1), QStringLiteral("Check1"));
    Label3->setBuddy(Check1);
    Label1 = named(new QLabel(QStringLiteral("Mail received between:"), Frame1), QStringLiteral("Label1"));
    DTP1 = named(new QDateEdit(Frame1), QStringLiteral("DTP1"));
    DTP2 = named(new QTimeEdit(Frame1), QStringLiteral("DTP2"));
    Label2 = named(new QLabel(QStringLiteral("and :"), Frame1), QStringLiteral("Label2"));
    DTP3 = named(new QDateEdit(Frame1), QStringLiteral("DTP3"));
    DTP4 = named(new QTimeEdit(Frame1), QStringLiteral("DTP4"));
    for (QDateEdit *d : {DTP1, DTP3}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("d MMM yyyy"));
    }
    // The times take no part in a run.
    DTP2->setEnabled(false);
    DTP4->setEnabled(false);

    Frame2 = named(new QGroupBox(QStringLiteral("Options for Account: "), Frame1), QStringLiteral("Frame2"));
    Tablelist_c = named(new QComboBox(Frame2), QStringLiteral("Tablelist_c"));
    Tablelist_c->setMinimumContentsLength(22);
    // Lets eventFilter see key presses before the combo box does.
    Tablelist_c->installEventFilter(this);
    // Hidden parallel list. Entry i holds the table name for entry i of Tablelist_c, placeholder
    // included, so one index serves both lists.
    tablelist_ch = named(new QComboBox(Frame2), QStringLiteral("tablelist_ch"));
    tablelist_ch->hide();
    Details = named(new QPushButton(QStringLiteral("Details"), Frame2), QStringLiteral("Details"));
    auto *filters = new QGridLayout;
    // Filter k is grid row k, with the column chooser on the left and its value on the right.
    // request() pairs them by the same index.
    for (int k = 0; k < kFilters; ++k) {
        field_c[k] = named(new QComboBox(Frame2), QStringLiteral("field%1_c").arg(k + 1));
        field_c[k]->setMinimumContentsLength(16);
        val_t[k] = named(new QLineEdit(Frame2), QStringLiteral("val%1_t").arg(k + 1));
        filters->addWidget(field_c[k], k, 0);
        filters->addWidget(val_t[k], k, 1);
    }
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(Tablelist_c, 1);
    formatRow->addWidget(Details);
    auto *frame2Layout = new QVBoxLayout(Frame2);
    frame2Layout->addLayout(formatRow);
    frame2Layout->addLayout(filters);

    auto *checkRow = new QHBoxLayout;
    checkRow->addWidget(Check1);
    checkRow->addWidget(Label3, 1);
    auto *period = new QGridLayout;
    period->addWidget(Label1, 0, 0);
    period->addWidget(DTP1, 0, 1);
    period->addWidget(DTP2, 0, 2);
    period->addWidget(Label2, 1, 0, Qt::AlignRight);
    period->addWidget(DTP3, 1, 1);
    period->addWidget(DTP4, 1, 2);
    auto *frame1Layout = new QVBoxLayout(Frame1);
    frame1Layout->addLayout(checkRow);
    frame1Layout->addLayout(period);
    frame1Layout->addWidget(Frame2);

    // Hidden scratch lists. After a run List2 receives the format's type, size and lines, and
    // Cancel clears all three.
    List1 = named(new QListWidget(this), QStringLiteral("List1"));
    List2 = named(new QListWidget(this), QStringLiteral("List2"));
    List3 = named(new QListWidget(this), QStringLiteral("List3"));
    for (QListWidget *l : {List1, List2, List3})
        l->hide();

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command3);
    buttons->addWidget(help_b);
    buttons->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Frame1, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Command1, &QPushButton::clicked, this, &Labels::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &Labels::Command3_Click);
    connect(help_b, &QPushButton::clicked, this, &Labels::help_b_Click);
    connect(Details, &QPushButton::clicked, this, &Labels::Details_Click);
    // QComboBox emits activated only on a user's choice, not on setCurrentIndex, so resetting the
    // list to index 0 does not call Tablelist_c_Click.
    connect(Tablelist_c, &QComboBox::activated, this, &Labels::Tablelist_c_Click);
    // F1 wherever the focus is.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // WidgetWithChildrenShortcut lets F1 fire while any child of the dialog has focus, but not
    // from other windows.
    f1->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f1, &QShortcut::activated, this, &Labels::help_b_Click);

    Form_Load();
    adjustSize();
    core::place_centred_when_shown(this);
}

// The try block covers all the filling, so a database error stops it part way. loading is still
// cleared at the end, because the catch does not return.
void Labels::Form_Load()
{
    loading = true;
    formats_found = false;
    try {
        core::update_lastdate();
        const QString gendate =
            sql::scalar(core::db_conn(), QStringLiteral("SELECT gendate FROM lastdate WHERE id = 1")).toString();
        // The start date is the last generation date when it parses and is not kNeverRun.
        // Otherwise it is the installed date when that setting is set and parses, and otherwise
        // today. For example, a gendate equal to kNeverRun with an empty installeddate leaves
        // today.
        const QDate last = platform::parseDateText(gendate).date();
        QDate from = platform::Clock::today();
        if (last.isValid() && last != platform::parseDateText(kNeverRun).date()) {
            from = last;
        } else if (const QString installed = core::setting(QStringLiteral("installeddate")); !installed.isEmpty()) {
            const QDate d = platform::parseDateText(installed).date();
            if (d.isValid())
                from = d;
        }
        DTP1->setDate(from);
        // The times are filled for display only; request() never reads them.
        DTP2->setTime(platform::Clock::now().time());
        DTP3->setDate(platform::Clock::today());
        DTP4->setTime(platform::Clock::now().time());
        List2->clear();

        // Index 0 of both lists is a placeholder, so a real format always sits at index 1 or
        // higher and every handler treats index <= 0 as "none chosen".
        Tablelist_c->addItem(QStringLiteral("Select Label format"));
        tablelist_ch->addItem(QStringLiteral("Select"));
        QSqlQuery q = sql::exec(core::db_conn(), QStringLiteral("SELECT recdesc, table_name FROM lbl_save"));
        while (q.next()) {
            Tablelist_c->addItem(q.value(0).toString());
            tablelist_ch->addItem(q.value(1).toString());
            // Stays false when lbl_save has no rows. Form_Activate then tells the user and closes
            // the window.
            formats_found = true;
        }
        Tablelist_c->setCurrentIndex(0);
        for (int k = 0; k < kFilters; ++k) {
            field_c[k]->addItem(QStringLiteral("Filter %1").arg(k + 1));
            field_c[k]->setCurrentIndex(0);
        }
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("labels"), QStringLiteral("form load"));
    }
    loading = false;
}

// Form_Activate is queued rather than called, so it runs after this activation event has been
// fully handled.
bool Labels::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        QMetaObject::invokeMethod(this, &Labels::Form_Activate, Qt::QueuedConnection);
    return QDialog::event(e);
}

bool Labels::eventFilter(QObject *watched, QEvent *e)
{
    // Typing in the format list chooses nothing: it goes back to its first entry.
    if (watched == Tablelist_c && e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        // Only printable text is swallowed. Arrows, Enter, Tab and the other keys reach the combo
        // box as usual.
        if (!k->text().isEmpty() && k->text().at(0).isPrint()) {
            Tablelist_c->setCurrentIndex(0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Runs only while no formats were found and the registry still holds the form loaded. It shows the
// message once, then asks for the form to be unloaded later.
void Labels::Form_Activate()
{
    if (formats_found || !Screens::isLoaded(formName()))
        return;
    formats_found = true; // one message, however often the window is activated before it goes
    msgbox(QStringLiteral("Configure Label format before generating labels"));
    Screens::unloadLater(formName());
}

// Escape and the title-bar close go through Cancel, so the lists are cleared and the form leaves
// through the registry rather than by QDialog's own reject.
void Labels::reject()
{
    Command3_Click();
}

void Labels::Command3_Click()
{
    List1->clear();
    List2->clear();
    List3->clear();
    Screens::unloadLater(formName());
}

void Labels::help_b_Click()
{
    core::show_help(12);
}

void Labels::Details_Click()
{
    // Index 0 is the placeholder, and -1 means the list is empty.
    if (Tablelist_c->currentIndex() <= 0) {
        msgbox(QStringLiteral("Please select a format to view details."), core::MsgButtons::Ok, QString(),
               core::MsgIcon::Information);
        return;
    }
    // The chosen description, trimmed, is handed to the details form through the shared
    // label_details_format before that form is shown.
    label_details_format() = Tablelist_c->currentText().trimmed();
    Screens::show(Details_frm::formName());
}

// index is the combo-box index, used directly to look up the table in tablelist_ch. Nothing
// happens for the placeholder or while Form_Load is filling the lists. All four lists are rebuilt
// to their placeholder first, so an error leaves only "Filter k".
void Labels::Tablelist_c_Click(int index)
{
    if (index <= 0 || loading)
        return;
    for (int k = 0; k < kFilters; ++k) {
        field_c[k]->clear();
        field_c[k]->addItem(QStringLiteral("Filter %1").arg(k + 1));
    }
    try {
        const QStringList columns = offered_columns(tablelist_ch->itemText(index));
        for (int k = 0; k < kFilters; ++k)
            field_c[k]->addItems(columns);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("labels"), QStringLiteral("tablelist_c click"));
    }
    // Every filter goes back to its placeholder, so no column is chosen until the user picks one.
    for (int k = 0; k < kFilters; ++k)
        field_c[k]->setCurrentIndex(0);
}

// Copies the widgets into a request without judging it; check_request does that. With no format
// chosen, formatName and table are empty. A filter is set only when its chooser is past the
// placeholder, and its value is taken as typed, even when empty.
LabelRunRequest Labels::request() const
{
    LabelRunRequest r;
    const int index = Tablelist_c->currentIndex();
    r.formatName = index > 0 ? Tablelist_c->currentText() : QString();
    r.table = index > 0 ? tablelist_ch->itemText(index) : QString();
    r.completeList = Check1->isChecked();
    r.from = DTP1->date();
    r.to = DTP3->date();
    for (int k = 0; k < kFilters; ++k) {
        if (field_c[k]->currentIndex() > 0) {
            r.filterColumn[k] = field_c[k]->currentText();
            r.filterValue[k] = val_t[k]->text();
        }
    }
    return r;
}

// The order is: validate, compose under the hourglass, report an empty outcome, list the format in
// List2, then hand over to runOutput.
void Labels::Command1_Click()
{
    const LabelRunRequest r = request();
    if (const auto refusal = check_request(r)) {
        msgbox(refusal->message);
        // A refusal can name the widget to fix: the format list, or the value box of the filter
        // numbered refusal->value.
        if (refusal->focus == RunRefusal::Focus::FormatList)
            Tablelist_c->setFocus();
        else if (refusal->focus == RunRefusal::Focus::Value)
            val_t[refusal->value]->setFocus();
        return;
    }
    LabelRunState &state = LabelRunState::instance();
    ComposeResult composed;
    {
        // The busy scope closes before the outcome messages, so the hourglass is gone while the
        // user reads them.
        BusyPointer busy;
        // The print item stays disabled unless runOutput later opens the preview successfully.
        set_print_item_enabled(false);
        // An earlier preview goes before formula_tbl changes, taking its numbers with it.
        close_label_preview();
        List1->clear();
        List2->clear();
        try {
            composed = compose_labels(r);
        } catch (const platform::LqError &e) {
            core::error_trap(e, QStringLiteral("Labels"), QStringLiteral("Command1"));
            // Returning from inside the block destroys busy, which restores the cursor.
            return;
        }
    }
    switch (composed.outcome) {
    case ComposeResult::Outcome::NoFormat:
        msgbox(QStringLiteral("Please configure Label preference"));
        Screens::show(LabelPref::formName());
        // Set so that Form_Activate does not also report missing formats when this window is
        // activated again.
        formats_found = true;
        return;
    case ComposeResult::Outcome::NoRecords:
        msgbox(QStringLiteral("No records for this query"));
        return;
    case ComposeResult::Outcome::Composed:
        break;
    }
    // compose_labels has set state.format by the time it reports Composed.
    const LabelFormat &format = *state.format;
    // List2 receives the type, the size, then each line in order, with any empty value written as
    // the word "empty".
    for (const QString &v : {format.ltype, format.lsize})
        List2->addItem(v.isEmpty() ? QStringLiteral("empty") : v);
    for (const QString &line : format.lines)
        List2->addItem(line.isEmpty() ? QStringLiteral("empty") : line);
    runOutput();
}

// Chooses one of two routes by label type. A label-printer type prints directly and unloads the
// form. Any other type loads its sheet layout, prints sheets when printerclicked is set, and opens
// the preview.
void Labels::runOutput()
{
    LabelRunState &state = LabelRunState::instance();
    const QString ltype = state.format->ltype;
    if (is_dymo_type(ltype)) {
        // The print marker is cleared before the printer check, so it is cleared even when no
        // printer is found.
        state.label_print_marker.clear();
        LabelPrinter &printer = LabelPrinter::current();
        // With no printer installed the dialog stays open for another try.
        if (!printer.installed()) {
            msgbox(QStringLiteral("Dymo has not been installed in your system"));
            return;
        }
        LabelPrintResult printed;
        try {
            BusyPointer busy;
            // The label file path is derived from the type, and the rows are read from formula_tbl
            // as compose_labels left them.
            printed = print_labels(printer, LabelFile::path_for(ltype), read_formula_rows());
        } catch (const platform::LqError &e) {
            core::error_trap(e, QStringLiteral("Labels"), QStringLiteral("Command1"));
            return;
        }
        // A cancelled print leaves the dialog open with no message.
        if (printed.cancelled)
            return;
        // Lists the numbers of the labels whose lines were cut short, using label_numbers_text.
        if (!printed.cutLabels.isEmpty())
            msgbox(QStringLiteral("Some lines were too long for their label even in the smallest type and were cut "
                                  "short. Labels: %1")
                       .arg(label_numbers_text(printed.cutLabels)),
                   core::MsgButtons::Ok, QString(), core::MsgIcon::Information);
        Screens::unloadLater(formName());
        return;
    }

    // The report file is the type name plus ".rpt" in the program folder; for example, type "A4"
    // gives A4.rpt.
    state.label_report_path = platform::ProgramFolder::file(ltype + QStringLiteral(".rpt"));
    try {
        // The layout is loaded before the window is hidden, so a missing or bad layout is reported
        // with the dialog still on screen.
        load_sheet_layout(sheet_layout_path(ltype));
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Labels"), QStringLiteral("Command1"));
        return;
    }
    // Sheets are printed before the preview opens. A print error is reported, and the preview
    // still opens afterwards.
    if (state.printerclicked) {
        hide();
        try {
            print_label_sheets();
        } catch (const platform::LqError &e) {
            core::error_trap(e, QStringLiteral("Labels"), QStringLiteral("Command1"));
        }
        show_the_label_preview();
        return;
    }
    hide();
    // If the preview opens, printing is enabled and the form is unloaded. Otherwise the dialog
    // comes back so the user can try again.
    if (show_the_label_preview()) {
        set_print_item_enabled(true);
        Screens::unloadLater(formName());
    } else {
        show();
    }
}

} // namespace labels
