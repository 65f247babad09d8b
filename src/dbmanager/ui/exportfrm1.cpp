/*
 * First export wizard step: it lists the tables of table_list_tbl, offers the file types and, only
 * for text files, a delimiter, and preselects all three from the shared ExportState. Next writes
 * the choices back into that state, clearing the remembered columns when the table changes, then
 * closes this step and shows export_frm2. When there is no table at all, the first activation
 * after showing reports it and ends the wizard, and m_closing makes that happen only once.
 */
#include "dbmanager/ui/exportfrm1.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "dbmanager/exportstate.h"
#include "dbmanager/ui/exportwizard.h"
#include "dbmanager/ui/wizardstep.h"
#include "platform/sqldb.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace dbmanager {

// Each entry's position is the stored file type: index 1, the text file, is the only one that
// shows the delimiter, and load treats 0 as nothing remembered.
QStringList export_frm1::fileTypes()
{
    // We write an SQLite database and an .xlsx workbook: the captions say so.
    return {QStringLiteral("Database file (.mdb, SQLite database)"), QStringLiteral("Text File(.txt)"),
            QStringLiteral("Excel (.xlsx)"), QStringLiteral("Comma Separated Values(.csv)")};
}

export_frm1::export_frm1(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export stage 1"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Modal when the menu opens it; Previous of step 2 makes it an ordinary window.
    setWindowModality(Qt::ApplicationModal);

    Label2 = named(new QLabel(QStringLiteral("File Export Wizard"), this), "Label2");
    Label2->setStyleSheet(QStringLiteral("color: #404040; font-weight: bold; font-size: 14pt;"));
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    Label4 = named(new QLabel(QStringLiteral("Select Table you want to export"), this), "Label4");
    querytype_c = named(new QComboBox(this), "querytype_c");
    Label1 = named(new QLabel(QStringLiteral("Select the file type you want to export to"), this), "Label1");
    filetype_c = named(new QComboBox(this), "filetype_c");
    filetype_c->addItems(fileTypes());
    Label3 = named(new QLabel(QStringLiteral("Please select your delimiter"), this), "Label3");
    delim_c = named(new QComboBox(this), "delim_c");
    delim_c->addItems({QStringLiteral("Tab"), QStringLiteral("Colon(:)"), QStringLiteral("Semicolon(;)"),
                       QStringLiteral("Comma(,)")});
    Label3->hide();
    delim_c->hide();
    const dbmanager::StepButtons stepButtons = dbmanager::step_buttons(this, QStringLiteral("Cancel"), "cancel_b");
    help_b = stepButtons.help;
    next_b = stepButtons.next;
    cancel_b = stepButtons.cancel;

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addWidget(rule);
    layout->addSpacing(12);
    for (QWidget *w :
         {static_cast<QWidget *>(Label4), static_cast<QWidget *>(querytype_c), static_cast<QWidget *>(Label1),
          static_cast<QWidget *>(filetype_c), static_cast<QWidget *>(Label3), static_cast<QWidget *>(delim_c)})
        layout->addWidget(w);
    layout->addStretch();
    layout->addLayout(stepButtons.row);
    resize(460, 340);
    core::place_wizard_page(this, QStringLiteral("export"));

    // Connected before load, so restoring a remembered file type already toggles the delimiter
    // row.
    connect(filetype_c, &QComboBox::currentIndexChanged, this, &export_frm1::applyDelimiterRule);
    connect(next_b, &QPushButton::clicked, this, &export_frm1::next);
    connect(cancel_b, &QPushButton::clicked, this, &export_frm1::cancel);
    core::set_dialog_keys(this, next_b, cancel_b);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(39); });
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [] { core::show_help(39); });
    load();
}

void export_frm1::load()
{
    try {
        const ExportState &state = export_state();
        // Yes (-1) sorts before no (0): the tables of the last format first, each group oldest first.
        QSqlQuery q = platform::sql::exec(core::db_conn(), QStringLiteral("SELECT table_name FROM table_list_tbl "
                                                                          "ORDER BY lastformat, date_created"));
        // Holds the index of the first row that matches the remembered table case-insensitively.
        // With rows "a" and "contacts" and "Contacts" remembered, match is 1. With no match, or no
        // remembered table, it stays -1 and row 0 is selected.
        int match = -1;
        while (q.next()) {
            const QString name = q.value(0).toString();
            if (match < 0 && !state.export_table.isEmpty() && name.toUpper() == state.export_table.toUpper())
                match = querytype_c->count();
            querytype_c->addItem(name);
        }
        // With no rows nothing is selected, and activated then ends the wizard.
        if (querytype_c->count() > 0)
            querytype_c->setCurrentIndex(match < 0 ? 0 : match);
        // A remembered delimiter is restored only with a nonzero file type; type 0 resets both
        // boxes to their first entries.
        if (state.export_file_type != 0) {
            filetype_c->setCurrentIndex(state.export_file_type);
            delim_c->setCurrentIndex(state.export_delimiter_index);
        } else {
            filetype_c->setCurrentIndex(0);
            delim_c->setCurrentIndex(0);
        }
        // Called directly because setCurrentIndex(0) on a box already at 0 emits no change signal.
        applyDelimiterRule();
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Export_frm1"), QStringLiteral("Form_load"));
    }
}

void export_frm1::applyDelimiterRule()
{
    const bool text = filetype_c->currentIndex() == 1;
    Label3->setVisible(text);
    delim_c->setVisible(text);
}

void export_frm1::activated()
{
    // Returns once the step is closing or has tables. m_closing is set before the message, so the
    // activation changes that the message box itself causes do not show it again.
    if (m_closing || querytype_c->count() > 0)
        return;
    m_closing = true;
    core::msgbox(QStringLiteral("Please configure the tables before exporting."), core::MsgButtons::Ok, {},
                 core::MsgIcon::Information);
    close_wizard_form(QStringLiteral("export_frm1"));
}

void export_frm1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Also when shown through the registry alone, where no activation may follow.
    QTimer::singleShot(0, this, &export_frm1::activated);
}

void export_frm1::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Each time the window becomes active, the check for an empty table list runs again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        activated();
}

void export_frm1::next()
{
    try {
        ExportState &state = export_state();
        const QString table = querytype_c->currentText();
        // A different table, compared case-insensitively, drops the columns picked for the old
        // one, so step 2 starts empty.
        if (table.toUpper() != state.export_table.toUpper())
            state.export_fields.clear();
        state.export_table = table;
        state.export_file_type = filetype_c->currentIndex();
        // The delimiter index and character are stored even when the file type is not text.
        state.export_delimiter_index = delim_c->currentIndex();
        state.export_delimiter = delimiter_for_index(state.export_delimiter_index);
        m_closing = true;
        // This step closes before step 2 is shown.
        close_wizard_form(QStringLiteral("export_frm1"));
        core::Screens::show(QStringLiteral("export_frm2"));
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("Export_frm1"), QStringLiteral("Next_b"));
    }
}

void export_frm1::cancel()
{
    m_closing = true;
    close_wizard_form(QStringLiteral("export_frm1"));
}

void export_frm1::reject()
{
    // Escape goes through cancel instead of QDialog's own reject.
    cancel();
}

void export_frm1::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Every close, the close box included, ends the wizard through cancel.
    cancel();
}

} // namespace dbmanager
