/*
 * Builds and runs the export wizard's third step, where the user names the target file, chooses
 * between creating it and appending to it, and starts the export. exportFile reads the table,
 * fields, delimiter and file type from the shared export state and fills an ExportJob. The job's
 * status and progress callbacks feed the wait box, and the export runs under a restore block while
 * the page's own controls are greyed out. Each way out ends in close_wizard_form, which hides a
 * named form now and unloads it later. m_closing stops closeEvent from closing the page a second
 * time once a slot has started closing it.
 */
#include "dbmanager/ui/exportfrm3.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/restoring/backup.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "dbmanager/exportjob.h"
#include "dbmanager/exportstate.h"
#include "dbmanager/ui/exportwaitbox.h"
#include "dbmanager/ui/exportwizard.h"
#include "dbmanager/ui/wizardstep.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <optional>

namespace dbmanager {

namespace {

// Greys out the page's own controls until it goes.
class ControlsHeld {
public:
    // Only direct children that are enabled and are not windows are taken. A control that was
    // already disabled stays disabled when the holder goes, and the wait box, a window, stays
    // usable.
    explicit ControlsHeld(QWidget *page)
    {
        for (QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!w->isWindow() && w->isEnabled()) {
                w->setEnabled(false);
                m_held.append(w);
            }
        }
    }
    // A control deleted while held is a null QPointer and is skipped.
    ~ControlsHeld()
    {
        for (const QPointer<QWidget> &w : m_held)
            if (w)
                w->setEnabled(true);
    }
    ControlsHeld(const ControlsHeld &) = delete;
    ControlsHeld &operator=(const ControlsHeld &) = delete;

private:
    QList<QPointer<QWidget>> m_held;
};

} // namespace

export_frm3::export_frm3(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Export stage 3"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Label1 = named(new QLabel(QStringLiteral("File Name"), this), "Label1");
    filename_t = named(new QLineEdit(this), "filename_t");
    save_b = named(new QPushButton(QStringLiteral("..."), this), "save_b");
    replace_o = named(new QRadioButton(QStringLiteral("Create new file"), this), "replace_o");
    append_o = named(new QRadioButton(QStringLiteral("Append to existing file"), this), "append_o");
    // Both radio buttons share a parent, so checking one unchecks the other. Only append_o's state
    // is read for the job.
    append_o->setChecked(true);
    note1 = named(new QLabel(QStringLiteral("NOTE:"), this), "note1");
    note1->setStyleSheet(QStringLiteral("color: red;"));
    // We write an SQLite database, not the 2000 format of the other program.
    note2 = named(new QLabel(QStringLiteral("This file will be saved as an SQLite database."), this), "note2");
    previous_b = named(new QPushButton(QStringLiteral("« Previous"), this), "previous_b");
    export_b = named(new QPushButton(QStringLiteral("Export"), this), "export_b");
    QFont bold = export_b->font();
    bold.setBold(true);
    export_b->setFont(bold);
    // Named next_b, but it is labelled and wired as Cancel.
    next_b = named(new QPushButton(QStringLiteral("&Cancel"), this), "next_b");
    help_b = named(new QPushButton(QStringLiteral("&Help"), this), "help_b");
    save_b->setFixedWidth(32);

    auto *file = new QHBoxLayout;
    file->addWidget(filename_t, 1);
    file->addWidget(save_b);
    auto *note = new QHBoxLayout;
    note->addWidget(note1);
    note->addWidget(note2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch();
    buttons->addWidget(previous_b);
    buttons->addWidget(export_b);
    buttons->addWidget(next_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(file);
    layout->addSpacing(8);
    layout->addWidget(replace_o);
    layout->addWidget(append_o);
    layout->addSpacing(8);
    layout->addLayout(note);
    layout->addStretch();
    layout->addLayout(buttons);
    resize(460, 260);
    core::place_wizard_page(this, QStringLiteral("export"));

    // Type 0 is the one saveFilter and with_extension give .mdb, and the SQLite note shows only
    // for it.
    const bool database = export_state().export_file_type == 0;
    note1->setVisible(database);
    note2->setVisible(database);
    // The wait box is made as a window of this page and is placed so that these four buttons stay
    // uncovered.
    m_wait = new tempmsg_frm(this);
    m_wait->keepInView({help_b, previous_b, export_b, next_b});

    connect(save_b, &QPushButton::clicked, this, &export_frm3::save);
    connect(export_b, &QPushButton::clicked, this, &export_frm3::exportFile);
    connect(previous_b, &QPushButton::clicked, this, &export_frm3::previous);
    connect(next_b, &QPushButton::clicked, this, &export_frm3::cancel);
    core::set_dialog_keys(this, export_b, next_b);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(41); });
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [] { core::show_help(41); });
}

// Types 0 to 2 have their own filter. Any other value, negative included, gets CSV, which matches
// with_extension's fallback to index 3.
QString export_frm3::saveFilter(int fileType)
{
    switch (fileType) {
    case 0:
        return QStringLiteral("SQLite database (*.mdb)");
    case 1:
        return QStringLiteral("Text files (*.txt)");
    case 2:
        return QStringLiteral("Excel workbooks (*.xlsx)");
    default:
        return QStringLiteral("Comma separated values (*.csv)");
    }
}

// A path that already has a suffix is kept, even one that does not belong to this type: "out.dat"
// with type 1 stays "out.dat". "out" becomes "out.txt", and so does "out.", because its trailing
// dot is chopped first.
QString export_frm3::with_extension(const QString &path, int fileType)
{
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    static const char *const extensions[] = {".mdb", ".txt", ".xlsx", ".csv"};
    // An out-of-range type falls back to the CSV extension, as saveFilter's default does.
    const int i = fileType >= 0 && fileType < 4 ? fileType : 3;
    QString named = path;
    if (named.endsWith(QLatin1Char('.')))
        named.chop(1);
    return named + QLatin1String(extensions[i]);
}

void export_frm3::save()
{
    try {
        const QString chosen = core::Prompts::instance().saveFile(QStringLiteral("Export"), filename_t->text(),
                                                                  saveFilter(export_state().export_file_type));
        // A cancelled dialog keeps the name that was there; a name typed without an
        // extension gets the chosen type's.
        if (!chosen.isEmpty())
            filename_t->setText(with_extension(chosen, export_state().export_file_type));
    } catch (const std::exception &e) {
        // Errors are logged under the form and button names instead of leaving the slot.
        core::error_trap(e, QStringLiteral("Export_frm3"), QStringLiteral("Save_b"));
    }
}

void export_frm3::exportFile()
{
    // Only emptiness is checked here. Whether the path can be written is left to the export.
    if (filename_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("Please select filename"));
        return;
    }
    const ExportState &state = export_state();
    ExportJob job;
    job.table = state.export_table;
    // The fields are kept as one comma-joined string. SkipEmptyParts drops empty pieces, so a
    // cleared string gives no fields and "a,,b" gives a and b.
    job.fields = state.export_fields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    job.delimiter = state.export_delimiter;
    // A name typed into the box gets its type's extension as the dialog's does.
    job.target = with_extension(filename_t->text(), state.export_file_type);
    job.append = append_o->isChecked();
    job.status = [this](const QString &text) { m_wait->showText(text); };
    job.progress = [this](qint64 done, qint64 total) { m_wait->showProgress(done, total); };

    ExportEnd end = ExportEnd::Refused;
    // No second press while the wait box repaints. The page's controls, not the page: the wait
    // box, a window of the page, would be greyed out with it.
    std::optional<ControlsHeld> held(std::in_place, this);
    try {
        // The wait box lets events through while the table is read.
        const core::RestoreBlock holding(QStringLiteral("A table is being exported. Please wait until the export has "
                                                        "ended before restoring a backup."));
        end = run_export(static_cast<ExportFileType>(state.export_file_type), job);
    } catch (const std::exception &e) {
        // The wait box is hidden and the controls are given back before the error is reported, so
        // the page is not left greyed out behind the message.
        m_wait->hide();
        held.reset();
        core::error_trap(e, QStringLiteral("Export_frm3"), QStringLiteral("Export_b"));
        return;
    }
    m_wait->hide();
    // The holder is reset here, not left to scope, so the controls are usable again before
    // closeWizard hides the page or before a refused export leaves the user on it.
    held.reset();
    // Completed also clears the chosen fields, so the next export starts with none. Declined
    // closes without clearing them. Refused leaves the page open as it was.
    switch (end) {
    case ExportEnd::Completed:
        export_state().export_fields.clear();
        closeWizard();
        break;
    case ExportEnd::Declined:
        closeWizard();
        break;
    case ExportEnd::Refused:
        break;
    }
}

// The flag is set first so that a close event reaching this page afterwards does not start a
// second close. All three steps are closed, this one last.
void export_frm3::closeWizard()
{
    m_closing = true;
    close_wizard_form(QStringLiteral("export_frm2"));
    close_wizard_form(QStringLiteral("export_frm1"));
    close_wizard_form(QStringLiteral("export_frm3"));
}

// Step 2 is shown before this step is closed, and the chosen fields stay in the export state for
// it.
void export_frm3::previous()
{
    m_closing = true;
    core::Screens::show(QStringLiteral("export_frm2"));
    close_wizard_form(QStringLiteral("export_frm3"));
}

void export_frm3::cancel()
{
    export_state().export_fields.clear();
    closeWizard();
}

// A close that no slot started, such as the title bar's close button, unloads only this step and
// leaves steps 1 and 2 as they are. Accepting the event lets Qt hide the window now, and
// close_wizard_form unloads it afterwards.
void export_frm3::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (!m_closing) {
        m_closing = true;
        close_wizard_form(QStringLiteral("export_frm3"));
    }
}

} // namespace dbmanager
