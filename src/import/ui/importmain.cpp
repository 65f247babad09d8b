/*
 * Entry dialog of the import, which lists the destination tables from table_list_tbl, offers four
 * source kinds as radio buttons and an optional backup of the database. Next runs the backup step,
 * which can stop it, and stores the chosen table in the shared import state. It then closes this
 * form and shows the screen for the chosen source. A dialog shown with no tables tells the user
 * and closes itself on the next turn of the event loop. m_closing keeps that check from running
 * once the form is already on its way out.
 */
#include "import/ui/importmain.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/restoring/backup.h"
#include "core/ui/modal.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "dbmanager/ui/wizardstep.h"
#include "import/importstate.h"
#include "import/ui/register.h"
#include "import/vcard.h"
#include "platform/clock.h"
#include "platform/contactsfolder.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace import {

using dbmanager::close_wizard_form;
using dbmanager::named;

ImportMain::ImportMain(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *from = new QGroupBox(QStringLiteral("Import from: "), this);
    Opt_txt = named(new QRadioButton(QStringLiteral("Text file."), from), "Opt_txt");
    Opt_contacts = named(new QRadioButton(QStringLiteral("Contacts folder (vCard files)."), from), "Opt_contacts");
    Opt_mdb = named(new QRadioButton(QStringLiteral("Database(.mdb)."), from), "Opt_mdb");
    opt_csv = named(new QRadioButton(QStringLiteral("Comma Separated Value File (*.CSV)"), from), "opt_csv");
    qhelp_b = named(new QPushButton(QStringLiteral("?"), from), "qhelp_b");
    // Clicking the small hint button must not take over the default button, so Enter still means
    // Next.
    qhelp_b->setAutoDefault(false);
    qhelp_b->setFixedWidth(28);
    auto *fromLayout = new QVBoxLayout(from);
    fromLayout->addWidget(Opt_txt);
    fromLayout->addWidget(Opt_contacts);
    auto *mdbRow = new QHBoxLayout;
    mdbRow->addWidget(Opt_mdb);
    mdbRow->addWidget(qhelp_b);
    mdbRow->addStretch();
    fromLayout->addLayout(mdbRow);
    fromLayout->addWidget(opt_csv);

    auto *to = new QGroupBox(QStringLiteral("Import to: "), this);
    table_c = named(new QComboBox(to), "table_c");
    auto *toLayout = new QVBoxLayout(to);
    toLayout->addWidget(table_c);

    import_ch =
        named(new QCheckBox(
                  QStringLiteral("Would you like to backup your existing database before importing new data?"), this),
              "import_ch");
    Command1 = named(new QPushButton(QStringLiteral("&Next »"), this), "Command1");
    Command2 = named(new QPushButton(QStringLiteral("Cancel"), this), "Command2");
    help_b = named(new QPushButton(QStringLiteral("&Help"), this), "help_b");
    // Enter triggers Next; Cancel and Help get no auto-default, so moving focus onto them does not
    // change what Enter does.
    Command1->setDefault(true);
    Command2->setAutoDefault(false);
    help_b->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(from);
    layout->addWidget(to);
    layout->addWidget(import_ch);
    layout->addStretch();
    layout->addLayout(buttons);
    // The dialog takes the size of its contents and cannot be resized, in keeping with the
    // fixed-size window hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Command1, &QPushButton::clicked, this, &ImportMain::next);
    connect(Command2, &QPushButton::clicked, this, &ImportMain::cancel);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(42); });
    // F1 opens the same help topic as the Help button.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, [] { core::show_help(42); });
    // Opens the hint window defined at the end of this file, by its screen name.
    connect(qhelp_b, &QPushButton::clicked, this, [] { core::show_modal(QStringLiteral("importMDBhlp_frm")); });
    Opt_txt->setFocus();
    // Runs after table_c exists, because load fills it.
    load();
}

QString ImportMain::historyFile()
{
    return platform::ProgramFolder::file(QStringLiteral("importbackup_history.txt"));
}

void ImportMain::load()
{
    try {
        // Tables come in the order of lastformat, then date_created, and the first one is
        // preselected. On an error, error_trap handles it and the combo keeps whatever was added,
        // possibly nothing, which activated then catches.
        QSqlQuery q = platform::sql::exec(
            core::db_conn(), QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY lastformat, date_created"));
        while (q.next())
            table_c->addItem(q.value(0).toString());
        if (table_c->count() > 0)
            table_c->setCurrentIndex(0);
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("ImportMain"), QStringLiteral("Form_load"));
    }
}

void ImportMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    core::place_centred(this);
    // Deferred, so activated runs after the show event has finished. Its message box then appears
    // over a window already on screen, and the form is never closed from inside showEvent.
    QTimer::singleShot(0, this, &ImportMain::activated);
}

void ImportMain::activated()
{
    if (m_closing || table_c->count() > 0)
        return;
    // Set before the message box, so any later call, from another show or from next or cancel,
    // returns at once.
    m_closing = true;
    core::msgbox(QStringLiteral("Please configure the tables before importing."), core::MsgButtons::Ok, {},
                 core::MsgIcon::Information);
    close_wizard_form(QStringLiteral("ImportMain"));
}

bool ImportMain::backup()
{
    // Without a backup the user must confirm with Yes; No ends Next here.
    if (!import_ch->isChecked()) {
        return core::msgbox(QStringLiteral("You have not opted for backup. Your data is likely to become unusable if "
                                           "the fields imported do not match correctly.\r\nAre you sure you want to "
                                           "proceed?"),
                            core::MsgButtons::YesNo) == core::MsgAnswer::Yes;
    }
    const QString path =
        core::Prompts::instance().saveFile(QString(), QString(), QStringLiteral("Database files (*.mdb)")).trimmed();
    // A cancelled or blank save dialog counts as a failed backup.
    if (path.isEmpty()) {
        core::msgbox(QStringLiteral("Invalid file path"));
        return false;
    }
    try {
        // A consistent copy through the engine; the program's own file is refused.
        core::copy_database_to(path);
        // One line per backup, with the path and the local short-format time, ended by CR LF. If
        // the copy succeeds but this append throws, backup still returns false and Next stops.
        platform::appendTextFile(historyFile(), path + QStringLiteral(" created before importing on ") +
                                                    QLocale().toString(platform::Clock::now(), QLocale::ShortFormat) +
                                                    QStringLiteral("\r\n"));
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Importmain"), QStringLiteral("Command1"));
        return false;
    }
    return true;
}

int ImportMain::contactGroups()
{
    const QString folder = platform::contactsFolder();
    if (!QFileInfo(folder).isDir())
        return 0; // the contacts step asks for the folder
    try {
        // Only LqError is caught here, and it yields 0; a missing folder also gives 0.
        return read_contacts_folder(folder).groups;
    } catch (const platform::LqError &) {
        // Only the notice depends on it: the import reads the folder again and reports a failure.
        return 0;
    }
}

void ImportMain::next()
{
    // The backup question comes before the source-kind check, so it is asked even when no option
    // is selected.
    if (!backup())
        return;
    import_state().import_table = table_c->currentText();
    QString target;
    if (Opt_txt->isChecked())
        target = QStringLiteral("ImportTxt");
    else if (Opt_contacts->isChecked())
        target = QStringLiteral("import");
    else if (Opt_mdb->isChecked())
        target = QStringLiteral("ImportMDB");
    else if (opt_csv->isChecked())
        target = QStringLiteral("ImportCSV1");
    if (target.isEmpty()) {
        core::msgbox(QStringLiteral("Please make a selection from the options given."));
        return;
    }
    // Set before closing, so a deferred activated does nothing.
    m_closing = true;
    close_wizard_form(QStringLiteral("ImportMain"));
    // The groups notice appears after this form closes and before the contacts step shows, and
    // only for the contacts source.
    if (target == QLatin1String("import") && contactGroups() > 0)
        core::msgbox(QStringLiteral("Contact groups in your contacts folder are skipped: only contacts are imported."));
    core::Screens::show(target);
    // Brings the step window to the front.
    if (QWidget *w = core::Screens::find(target)) {
        w->raise();
        w->activateWindow();
    }
}

void ImportMain::cancel()
{
    m_closing = true;
    close_wizard_form(QStringLiteral("ImportMain"));
}

// QDialog calls reject for Escape, so it goes through cancel and closes the form by name instead
// of only hiding the dialog.
void ImportMain::reject()
{
    cancel();
}

// A borderless, pale yellow hint window that is 360 wide, with wrapped plain text and an X button
// that accepts it.
importMDBhlp_frm::importMDBhlp_frm(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 192));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    auto *text = new QLabel(QStringLiteral("*.mdb - Access files are read with mdbtools, SQLite database files "
                                           "directly. Where the list of tables cannot be read, you should know the "
                                           "name of the table you are trying to import"),
                            this);
    text->setObjectName(QStringLiteral("Label1"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    auto *close = new QPushButton(QStringLiteral("X"), this);
    close->setObjectName(QStringLiteral("Command1"));
    close->setDefault(true);
    close->setFixedSize(22, 22);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(text, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    setFixedWidth(360);
}

} // namespace import
