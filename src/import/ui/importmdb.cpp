/*
 * First step of importing from another database file. The "..." button opens the chosen file as a
 * SourceDatabase held in m_source, lists its tables in table_c, and fills the picker's available
 * list with the chosen table's columns that is_hidden_column does not filter out. When the table
 * list cannot be read, the page switches to a typed table name that View Fields looks up. The file
 * path, table and chosen columns go into the shared import_state(), where step 2 reads them. Next
 * needs at least one chosen column.
 */
#include "import/ui/importmdb.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "dbmanager/ui/fieldpicker.h"
#include "dbmanager/ui/wizardstep.h"
#include "import/importstate.h"
#include "import/sourcedb.h"
#include "import/ui/importstep.h"
#include "import/ui/register.h"
#include "platform/lqerror.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace import {

using dbmanager::close_wizard_form;
using dbmanager::named;

namespace {
// Shown when opening the file or reading its tables throws; open_but_Click then shows the
// typed-name row under it.
QString listingFailedMessage()
{
    return QStringLiteral("Lumenquill Wizard failed to detect the list of tables in the database you selected. This "
                          "is because its list of tables could not be read. Please enter the table name that you "
                          "intend to import, manually into the text box ");
}
} // namespace

ImportMDB::ImportMDB(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ImportMDB"));
    setWindowTitle(QStringLiteral("Import from database-Step1"));

    Label1 = named(new QLabel(QStringLiteral("Database from which to be imported: "), this), "Label1");
    open_mdb_txt = named(new QLineEdit(this), "open_mdb_txt");
    // Set by "..." only: the tables, the columns and the rows all come from that file.
    open_mdb_txt->setReadOnly(true);
    open_but = named(new QPushButton(QStringLiteral("..."), this), "open_but");
    open_but->setAutoDefault(false);
    open_but->setFixedWidth(36);
    Label3 = named(new QLabel(QStringLiteral("Please select the table to be imported: "), this), "Label3");
    table_c = named(new QComboBox(this), "table_c");
    // A placeholder only until the first "..." click: reset() clears the list, and open_but_Click
    // refills it with real table names.
    table_c->addItem(QStringLiteral("Select table"));
    Label5 = named(new QLabel(QStringLiteral("Please enter the name of the table that you intend to import:"), this),
                   "Label5");
    table_t = named(new QLineEdit(this), "table_t");
    viewFields_b = named(new QPushButton(QStringLiteral("View Fields"), this), "viewFields_b");
    viewFields_b->setAutoDefault(false);
    Label2 = named(new QLabel(QStringLiteral("Select fields to be imported"), this), "Label2");
    Label4 = named(new QLabel(QStringLiteral("Selected fields for import"), this), "Label4");

    // Full config with default list names; the labels are handed to the picker through
    // setTrapLabels.
    picker = step_picker(this, {}, dbmanager::FieldPickerModel::Config::Full,
                         {QStringLiteral("ImportMDB"), QStringLiteral("add_b"), QStringLiteral("import_mdb"),
                          QStringLiteral("remove_b click")});

    // step_buttons supplies the Help, Next and Cancel buttons and the row that holds them; only
    // the row goes into the layout below.
    const dbmanager::StepButtons stepButtons = dbmanager::step_buttons(this, QStringLiteral("&Cancel"), "Command1");
    help_b = stepButtons.help;
    next_b = stepButtons.next;
    Command1 = stepButtons.cancel;

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(Label1);
    pathRow->addWidget(open_mdb_txt, 1);
    pathRow->addWidget(open_but);
    auto *tableRow = new QHBoxLayout;
    tableRow->addWidget(Label3);
    tableRow->addWidget(table_c, 1);
    tableRow->addWidget(Label5);
    tableRow->addWidget(table_t, 1);
    tableRow->addWidget(viewFields_b);
    auto *labels = new QHBoxLayout;
    labels->addWidget(Label2);
    labels->addStretch();
    labels->addWidget(Label4);
    labels->addSpacing(40);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pathRow);
    layout->addLayout(tableRow);
    layout->addLayout(labels);
    layout->addWidget(picker, 1);
    layout->addLayout(stepButtons.row);
    resize(720, 440); // every step the same, so the wizard does not jump
    core::place_wizard_page(this, QStringLiteral("import"));

    // Hidden until a file is opened; open_but_Click then shows either the combo pair or the
    // typed-name trio, never both.
    for (QWidget *w : {static_cast<QWidget *>(Label3), static_cast<QWidget *>(table_c), static_cast<QWidget *>(Label5),
                       static_cast<QWidget *>(table_t), static_cast<QWidget *>(viewFields_b)})
        w->hide();

    // At construction the combo holds only the placeholder, so this stores "Select table".
    import_state().import_source_table = table_c->currentText();
    connect(open_but, &QPushButton::clicked, this, &ImportMDB::open_but_Click);
    // clear() and addItems() both change the current index. Without the m_filling guard, every
    // refill by code would run table_c_Click against a half-built list.
    connect(table_c, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            table_c_Click();
    });
    connect(viewFields_b, &QPushButton::clicked, this, &ImportMDB::viewFields_b_Click);
    connect(next_b, &QPushButton::clicked, this, &ImportMDB::next);
    connect(Command1, &QPushButton::clicked, this, &ImportMDB::cancel);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(43); });
}

ImportMDB::~ImportMDB() = default;

// Enter presses View Fields while the typed table box has focus, and Next otherwise; F1 and Escape
// go through step_key as on every step.
void ImportMDB::keyPressEvent(QKeyEvent *event)
{
    if (step_key(
            event, 43, [this] { cancel(); }, table_t->hasFocus() ? viewFields_b : next_b))
        return;
    QWidget::keyPressEvent(event);
}

// Returns the page to its state before any file was chosen. The combo is cleared under the guard
// so no table handler runs. import_state() and the typed table name are not touched here.
void ImportMDB::reset()
{
    m_filling = true;
    table_c->clear();
    m_filling = false;
    for (QWidget *w : {static_cast<QWidget *>(Label3), static_cast<QWidget *>(table_c), static_cast<QWidget *>(Label5),
                       static_cast<QWidget *>(table_t), static_cast<QWidget *>(viewFields_b)})
        w->hide();
    picker->setAvailable({});
    picker->setChosen({});
    open_mdb_txt->clear();
    // With no source, table_c_Click returns early and viewFields_b_Click reopens the file from the
    // stored path.
    m_source.reset();
}

void ImportMDB::open_but_Click()
{
    // Runs before the dialog, so a cancelled or refused choice leaves an empty page rather than
    // the previous file's tables.
    reset();
    const QString path = core::Prompts::instance()
                             .openFile(QString(), QString(),
                                       QStringLiteral("Database files (*.mdb *.accdb *.db *.sqlite);;All files (*)"))
                             .trimmed();
    // A cancelled dialog also gives an empty path.
    if (path.isEmpty()) {
        core::msgbox(QStringLiteral("Please enter file name"));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        core::msgbox(QStringLiteral("File not found"));
        return;
    }
    if (is_own_database(path)) {
        core::msgbox(own_database_message());
        return;
    }
    // Refusals happen before anything is stored, so import_state() keeps the previous path.
    if (source_kind(path) == SourceKind::NotDatabase) {
        core::msgbox(not_a_database_message());
        return;
    }
    open_mdb_txt->setText(path);
    // Stored before the tables are read, so viewFields_b_Click can reopen this file if the listing
    // below fails before m_source is set.
    import_state().import_source_path = path;
    QStringList tables;
    bool listed = false;
    // The wait cursor covers both the open and the listing; it is restored after the catch, on
    // success and on a logged LqError alike.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_source = SourceDatabase::open(path);
        tables = m_source->tables();
        listed = true;
    } catch (const platform::LqError &e) {
        core::error_vars() = {e.number(), e.description(), QStringLiteral("ImportMDB"), QStringLiteral("open_but")};
        core::log_critical_error();
    }
    QApplication::restoreOverrideCursor();
    // Fallback: the user types the table name, and View Fields checks it against the file.
    if (!listed) {
        core::msgbox(listingFailedMessage());
        Label5->show();
        table_t->show();
        viewFields_b->show();
        table_t->setFocus();
        return;
    }
    Label3->show();
    table_c->show();
    m_filling = true;
    table_c->addItems(tables);
    m_filling = false;
    // Example: tables {"A","B"}. addItems moves the index from -1 to 0 under the guard, so no
    // handler runs, and setCurrentIndex(0) emits nothing because the index is already 0. The
    // direct call is what lists A's columns. With no tables the picker stays empty from reset().
    if (table_c->count() > 0) {
        table_c->setCurrentIndex(0);
        table_c_Click();
    }
}

// Needs m_source to be set. columns() may throw, so both callers wrap this call.
void ImportMDB::listColumns(const QString &table)
{
    QStringList offered;
    for (const QString &c : m_source->columns(table))
        if (!is_hidden_column(c))
            offered.append(c);
    picker->setAvailable(offered);
}

void ImportMDB::table_c_Click()
{
    // Cleared first, so a table whose columns fail to load shows no stale columns from the
    // previous one.
    picker->setAvailable({});
    const QString table = table_c->currentText();
    // Stored even without an open source, so import_state() always names what the combo shows.
    import_state().import_source_table = table;
    if (!m_source)
        return;
    try {
        listColumns(table);
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("import mdb"), QStringLiteral("tablec click"));
    }
}

void ImportMDB::viewFields_b_Click()
{
    const QString typed = table_t->text();
    if (typed.isEmpty()) {
        core::msgbox(QStringLiteral("Please enter the table name to view its fields."));
        table_t->setFocus();
        return;
    }
    picker->setAvailable({});
    import_state().import_source_table = typed;
    try {
        // Reached when the listing fallback left m_source empty; the path stored by open_but_Click
        // is reopened.
        if (!m_source)
            m_source = SourceDatabase::open(import_state().import_source_path);
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("import mdb"), QStringLiteral("viewFields_b_Click"));
        return;
    }
    // The typed name is looked up among the file's own tables, without regard to case.
    QString table;
    // An empty result means no such table; listColumns is then skipped and the message below is
    // shown.
    try {
        table = m_source->findTable(typed);
        if (!table.isEmpty())
            listColumns(table);
    } catch (const platform::LqError &e) {
        core::error_vars() = {e.number(), e.description(), QStringLiteral("import mdb"),
                              QStringLiteral("viewFields_b_Click")};
        core::log_critical_error();
        // Cleared so that a read failure ends in the same not-found message as an unknown name.
        table.clear();
    }
    if (table.isEmpty()) {
        core::msgbox(table_not_found_message());
        return;
    }
    // Replaces the typed text with the name findTable returned, so step 2 reopens the table under
    // the file's own spelling.
    import_state().import_source_table = table;
}

// Hides rather than closes, so Back in step 2 finds this page with its file, table and choices
// intact.
void ImportMDB::next()
{
    if (picker->chosen().isEmpty()) {
        core::msgbox(QStringLiteral("You have not selected any fields to be imported."), core::MsgButtons::Ok, {},
                     core::MsgIcon::Information);
        return;
    }
    // These columns become step 2's middle list, and the source columns read in order when the
    // rows are gathered.
    import_state().import_source_columns = picker->chosen();
    hide();
    core::Screens::show(QStringLiteral("ImportMDB_step2"));
}

// Unlike closeEvent, this also brings back the import start screen.
void ImportMDB::cancel()
{
    close_wizard_form(QStringLiteral("ImportMDB"));
    core::Screens::show(QStringLiteral("ImportMain"));
}

// The window-manager close is ignored, and the form is shut only through close_wizard_form.
void ImportMDB::closeEvent(QCloseEvent *event)
{
    event->ignore();
    close_wizard_form(QStringLiteral("ImportMDB"));
}

} // namespace import
