/*
 * Second and last step for all four import paths; the Path value picks the titles, form names,
 * error labels and which step-one list appears in the middle. On show it loads the destination
 * table's columns into the picker, unless they are already loaded for that table, and refills the
 * middle list with the fields chosen in step 1. Finish needs the chosen destination columns and
 * the middle list to have equal counts, since they pair up by position. It then gathers the rows
 * for the path and writes them under a restore block with a progress dialog. On success it closes
 * both steps and reports skipped lines or cut contacts.
 */
#include "import/ui/importstep2.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/restoring/backup.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "dbmanager/ui/fieldpicker.h"
#include "dbmanager/ui/wizardstep.h"
#include "import/importstate.h"
#include "import/sourcedb.h"
#include "import/ui/importstep.h"
#include "import/ui/register.h"
#include "import/vcard.h"
#include "platform/contactsfolder.h"
#include "platform/lqerror.h"
#include "platform/screenwait.h"
#include "platform/ui/shownstartdelegate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace import {

using dbmanager::close_wizard_form;
using dbmanager::named;

namespace {
// Shown under the lists: the pairing between the middle list and the chosen list is by position
// only.
const char *kImportant = "IMPORTANT: Position your matching fields in relation to the fields you are importing in the "
                         "middle column. If they are not matching, move the position of the fields on the "
                         "right-side column accordingly and make sure they match before proceeding further.";
} // namespace

// m_path is set in the initializer list, before formName() reads it on the next line.
ImportStep2::ImportStep2(Path path, QWidget *parent) : QWidget(parent, Qt::Window), m_path(path)
{
    setObjectName(formName());
    switch (path) {
    case Path::Text:
        setWindowTitle(QStringLiteral("Import Text - Step2"));
        break;
    case Path::Csv:
        setWindowTitle(QStringLiteral("Import CSV-Step2"));
        break;
    case Path::Database:
        setWindowTitle(QStringLiteral("Import from database-Step2"));
        break;
    case Path::Contacts:
        setWindowTitle(QStringLiteral("Import from Contacts - Step 2"));
        break;
    }
    Label1 = named(new QLabel(QStringLiteral("Select the database fields"), this), "Label1");
    QString middle;
    switch (path) {
    case Path::Text:
        middle = QStringLiteral("Selected Text fields");
        break;
    case Path::Csv:
        middle = QStringLiteral("Selected CSV fields");
        break;
    case Path::Database:
        middle = QStringLiteral("Selected Source Database fields");
        break;
    case Path::Contacts:
        middle = QStringLiteral("Selected Contact fields");
        break;
    }
    Label2 = named(new QLabel(middle, this), "Label2");
    Label2->setAlignment(Qt::AlignCenter);
    // Display only: no selection and no focus. The user lines fields up by moving the chosen list,
    // not this one.
    outlook_l = named(new QListWidget(this), "outlook_l");
    outlook_l->setSelectionMode(QAbstractItemView::NoSelection);
    outlook_l->setFocusPolicy(Qt::NoFocus);
    // The fields of a text file are its first row's values, a long one among them.
    platform::showStartOfValues(outlook_l);

    dbmanager::FieldPicker::TrapLabels labels;
    switch (path) {
    case Path::Text:
        labels = {QStringLiteral("ImportTxt_step2"), QStringLiteral("add_b"), QStringLiteral("importtxt step"),
                  QStringLiteral("removeb click")};
        break;
    case Path::Csv:
        labels = {QStringLiteral("ImportCSV_step2"), QStringLiteral("add_b"), QStringLiteral("ImportCSV1 step"),
                  QStringLiteral("removeb click")};
        break;
    case Path::Database:
        labels = {QStringLiteral("ImportMDB_step2"), QStringLiteral("add_b"), QStringLiteral("import mdb step2"),
                  QStringLiteral("remove_b click")};
        break;
    case Path::Contacts:
        labels = {QStringLiteral("Import_step2"), QStringLiteral("add_b"), QStringLiteral("import_step2"),
                  QStringLiteral("remove_b_click")};
        break;
    }
    // Every path uses the contacts list names; only the error labels differ by path.
    picker = step_picker(this, contact_step_names(), dbmanager::FieldPickerModel::Config::Full, labels);

    Label3 = named(new QLabel(QString::fromLatin1(kImportant), this), "Label3");
    Label3->setWordWrap(true);
    Addnew_b = named(new QPushButton(QStringLiteral("Add new field"), this), "Addnew_b");
    help_b = named(new QPushButton(QStringLiteral("&Help"), this), "help_b");
    back_b = named(new QPushButton(QStringLiteral("« Back"), this), "back_b");
    Prv_contacts = named(new QPushButton(QStringLiteral("Cancel"), this), "Prv_contacts");
    finish_b = named(new QPushButton(QStringLiteral("Finish"), this), "finish_b");
    QFont bold = finish_b->font();
    bold.setBold(true);
    finish_b->setFont(bold);
    // Finish is the only default button; the others drop autoDefault, and keyPressEvent also
    // routes Enter to finish_b.
    finish_b->setDefault(true);
    for (QPushButton *b : {Addnew_b, help_b, back_b, Prv_contacts})
        b->setAutoDefault(false);

    // The middle list stands under Add and Remove, between the two lists.
    if (auto *grid = qobject_cast<QGridLayout *>(picker->layout()))
        if (QLayoutItem *item = grid->itemAtPosition(0, 1))
            if (auto *middleColumn = qobject_cast<QVBoxLayout *>(item->layout())) {
                delete middleColumn->takeAt(middleColumn->count() - 1); // the stretch under Remove
                delete middleColumn->takeAt(0);                         // the stretch above Add
                middleColumn->addSpacing(8);
                middleColumn->addWidget(Label2);
                middleColumn->addWidget(outlook_l, 1);
            }
    auto *body = new QVBoxLayout;
    body->addWidget(Label1);
    body->addWidget(picker, 1);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(Addnew_b);
    addRow->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch();
    buttons->addWidget(back_b);
    buttons->addWidget(Prv_contacts);
    buttons->addWidget(finish_b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(Label3);
    layout->addLayout(addRow);
    layout->addLayout(buttons);
    // Same size and placement key as step 1, so Back and Next swap windows of equal size at the
    // same spot.
    resize(720, 440); // every step the same, so the wizard does not jump
    core::place_wizard_page(this, QStringLiteral("import"));

    connect(Addnew_b, &QPushButton::clicked, this, &ImportStep2::Addnew_b_Click);
    connect(back_b, &QPushButton::clicked, this, &ImportStep2::back);
    connect(Prv_contacts, &QPushButton::clicked, this, &ImportStep2::cancel);
    connect(finish_b, &QPushButton::clicked, this, &ImportStep2::finish);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(44); });
}

// The names used by close_wizard_form and error reports; Contacts drops out of the switch to the
// final return.
QString ImportStep2::formName() const
{
    switch (m_path) {
    case Path::Text:
        return QStringLiteral("ImportTxt_Step2");
    case Path::Csv:
        return QStringLiteral("ImportCSV2");
    case Path::Database:
        return QStringLiteral("ImportMDB_step2");
    case Path::Contacts:
        break;
    }
    return QStringLiteral("import_step2");
}

// The step-one form that Back shows and that Finish closes.
QString ImportStep2::stepOneName() const
{
    switch (m_path) {
    case Path::Text:
        return QStringLiteral("ImportTxt");
    case Path::Csv:
        return QStringLiteral("ImportCSV1");
    case Path::Database:
        return QStringLiteral("ImportMDB");
    case Path::Contacts:
        break;
    }
    return QStringLiteral("import");
}

void ImportStep2::load()
{
    // Recorded before the columns are read, so showEvent compares against this table even when the
    // read below threw.
    m_table = import_state().import_table;
    picker->setAvailable({});
    picker->setChosen({});
    try {
        QStringList shown, keys;
        // The second argument is true only on the Contacts path.
        for (const DestinationColumn &c : destination_columns(m_table, m_path == Path::Contacts)) {
            shown.append(c.display);
            keys.append(c.column);
        }
        // The picker shows c.display, while chosenKeys() in gatherRows returns the matching
        // c.column entries, which are the names written to.
        picker->setAvailable(shown, keys);
    } catch (const std::exception &e) {
        QString source;
        switch (m_path) {
        case Path::Text:
            source = QStringLiteral("ImportTxt_step2");
            break;
        case Path::Csv:
            source = QStringLiteral("ImportCSV1_step2");
            break;
        case Path::Database:
            source = QStringLiteral("ImportMDB_step2");
            break;
        case Path::Contacts:
            source = QStringLiteral("Import_step2");
            break;
        }
        // These labels differ from formName() for some paths, for example "ImportCSV1_step2"
        // against "ImportCSV2" for CSV.
        core::error_trap(e, source, QStringLiteral("Form_load"));
    }
}

// Text and CSV share import_field_names; the database path uses the source columns, and Contacts
// uses the chosen properties.
void ImportStep2::refreshMiddle()
{
    const ImportState &state = import_state();
    outlook_l->clear();
    switch (m_path) {
    case Path::Text:
    case Path::Csv:
        outlook_l->addItems(state.import_field_names);
        break;
    case Path::Database:
        outlook_l->addItems(state.import_source_columns);
        break;
    case Path::Contacts:
        outlook_l->addItems(state.import_properties);
        break;
    }
}

void ImportStep2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window kept from an earlier run lists the columns of the current destination.
    if (m_table.isNull() || m_table != import_state().import_table)
        load();
    // Refilled on every show, because step 1 may have changed its choice since the last one.
    refreshMiddle();
}

// F1 opens topic 44, Escape cancels, and Enter presses Finish while it is enabled.
void ImportStep2::keyPressEvent(QKeyEvent *event)
{
    if (step_key(
            event, 44, [this] { cancel(); }, finish_b))
        return;
    QWidget::keyPressEvent(event);
}

void ImportStep2::Addnew_b_Click()
{
    // A cancelled box and a name that add_new_field rejects both end in the same message.
    const std::optional<QString> typed = core::inputbox(QStringLiteral("Enter field name"), QString(), QString());
    QString added;
    if (!typed || !add_new_field(m_table, *typed, &added)) {
        core::msgbox(improper_field_message());
        return;
    }
    // add_new_field returns the name it actually added; that name serves as both display text and
    // key.
    picker->addAvailable(added, added);
}

// Step one is shown first. Text and CSV close this form, whose next visit ImportTxt::next unloads
// and shows again. Database and Contacts only hide it, keeping its lists.
void ImportStep2::back()
{
    core::Screens::show(stepOneName());
    if (m_path == Path::Text || m_path == Path::Csv)
        close_wizard_form(formName());
    else
        hide();
}

void ImportStep2::cancel()
{
    close_wizard_form(formName());
}

// A window close does the same as Cancel.
void ImportStep2::closeEvent(QCloseEvent *event)
{
    event->ignore();
    cancel();
}

// columns are the destination keys in chosen order. Each gathered row holds the source values in
// the middle list's order, so value j goes to columns[j].
RowsToWrite ImportStep2::gatherRows()
{
    const ImportState &state = import_state();
    const QStringList columns = picker->chosenKeys();
    switch (m_path) {
    case Path::Text:
    case Path::Csv:
        // import_positions, from step 1's picker, pick each row's chosen values from the read text
        // rows.
        return text_rows(state.import_rows, state.import_positions, columns);
    case Path::Database: {
        // The file is reopened here from the stored path; step 1's open source is not shared with
        // this step.
        auto source = SourceDatabase::open(state.import_source_path);
        const QString table = source->findTable(state.import_source_table);
        // Thrown as LqError so finish() logs its number and description on the database path.
        if (table.isEmpty())
            throw platform::LqError(
                platform::errnum::Database,
                QStringLiteral("The table '%1' is not in the file.").arg(state.import_source_table));
        RowsToWrite out;
        out.columns = columns;
        out.rows = source->rows(table, state.import_source_columns);
        return out;
    }
    case Path::Contacts: {
        const ContactsRead read = read_contacts_folder(platform::contactsFolder());
        RowsToWrite out;
        out.columns = columns;
        out.cutFiles = read.cutFiles;
        out.cutContacts = read.cutContacts;
        // Each contact gives one row, with c.value(p) for each chosen property p in
        // import_properties order.
        for (const Contact &c : read.contacts) {
            QStringList row;
            for (const QString &p : state.import_properties)
                row.append(c.value(p));
            out.rows.append(row);
        }
        return out;
    }
    }
    // Reached only if m_path holds none of the four values; an empty result then writes nothing.
    return {};
}

void ImportStep2::finish()
{
    const int chosen = picker->chosen().size();
    // Example: three chosen destination columns against four middle fields shows the path's
    // message, and nothing is read or written.
    if (chosen != outlook_l->count()) {
        switch (m_path) {
        case Path::Text:
        case Path::Csv:
            core::msgbox(QStringLiteral("The number of fields must be equal to the fields in the text file"),
                         core::MsgButtons::Ok, {}, core::MsgIcon::Information);
            break;
        case Path::Database:
            core::msgbox(QStringLiteral("Number of fields selected from destination table is not equal to the number "
                                        "of fields selected from source table."),
                         core::MsgButtons::Ok, {}, core::MsgIcon::Information);
            break;
        case Path::Contacts:
            core::msgbox(QStringLiteral("The number of fields selected from database must match the\r\nnumber of "
                                        "fields selected from contacts folder."));
            break;
        }
        return;
    }
    // Declared outside the try so the skipped-line and cut-contact counts can be reported after
    // the windows close.
    RowsToWrite rows;
    // Not modal: a modal progress dialog turns the event loop itself at every step, timers
    // and input included, and the automatic fetch would then run inside the import's
    // transaction. The steps below hand pending events over as other long work does, so
    // that what a timer starts waits for the import's end and input waits too.
    QProgressDialog progress(QStringLiteral("Importing..."), QString(), 0, 100, this);
    progress.setObjectName(QStringLiteral("import_progress"));
    progress.setWindowTitle(core::program_title());
    // The dialog appears only if the import is expected to run past 300 ms, so a small import
    // shows no flicker.
    progress.setMinimumDuration(300);
    try {
        // A scoped guard held for the whole try block, and released on normal exit or exception
        // alike.
        const core::RestoreBlock holding(QStringLiteral("Contacts are being imported. Please wait until the import "
                                                        "has ended before restoring a backup."));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        rows = gatherRows();
        // At least 1, so an import of zero rows still has a range of 0 to 1.
        progress.setMaximum(int(qMax<qsizetype>(rows.rows.size(), 1)));
        QElapsedTimer sinceEvents;
        // The callback ignores the total. Pending events are handed over at the first call, while
        // the timer is still invalid, and then at most about every 50 ms, e.g. 20 times in a
        // 1-second run rather than once per row.
        write_rows(m_table, rows, [&progress, &sinceEvents](qint64 done, qint64) {
            progress.setValue(int(done));
            if (!sinceEvents.isValid() || sinceEvents.elapsed() >= 50) {
                platform::ScreenWait::handlePending();
                sinceEvents.restart();
            }
        });
        QApplication::restoreOverrideCursor();
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        progress.close();
        if (m_path == Path::Database) {
            // One box for the user; the real error goes to the log.
            core::msgbox(QStringLiteral("Improper data format while importing."), core::MsgButtons::Ok, {},
                         core::MsgIcon::Critical);
            // Any other exception is logged with number 0 and its what() text.
            const auto *lq = dynamic_cast<const platform::LqError *>(&e);
            core::error_vars() = {lq ? lq->number() : 0, lq ? lq->description() : QString::fromLocal8Bit(e.what()),
                                  QStringLiteral("ImportMDB_step2"), QStringLiteral("finish_b")};
            core::log_critical_error();
        } else {
            core::error_trap(e, formName(), QStringLiteral("finish_b"));
        }
        return;
    }
    // Both forms close before the reports, so the messages stand alone.
    progress.close();
    close_wizard_form(stepOneName());
    close_wizard_form(formName());
    // Text paths may skip lines and contacts may cut cards; an empty message means there is
    // nothing to report.
    if (const QString skipped = skipped_lines_message(rows.skippedLines); !skipped.isEmpty())
        core::msgbox(skipped, core::MsgButtons::Ok, {}, core::MsgIcon::Information);
    if (const QString cut = cut_cards_message(rows.cutFiles, rows.cutContacts); !cut.isEmpty())
        core::msgbox(cut, core::MsgButtons::Ok, {}, core::MsgIcon::Information);
}

} // namespace import
