/*
 * First step of the text and CSV import paths; the Mode value sets the title, file filter and
 * delimiter list, and CSV fixes the delimiter to a comma. The user gives a path by typing it or by
 * "...", then Preview reads the file and offers its first row's values as fields. The rows, path
 * and delimiter go into import_state(). Next needs chosen fields, a preview that ran to its end,
 * and the same path the preview read. It then stores the chosen names and positions and shows step
 * 2.
 */
#include "import/ui/importtext.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "dbmanager/ui/fieldpicker.h"
#include "dbmanager/ui/wizardstep.h"
#include "import/importstate.h"
#include "import/textreader.h"
#include "import/ui/importstep.h"
#include "import/ui/register.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace import {

using dbmanager::close_wizard_form;
using dbmanager::named;

// m_mode is set before formName() is called in the body.
ImportTxt::ImportTxt(Mode mode, QWidget *parent) : QWidget(parent, Qt::Window), m_mode(mode)
{
    const bool csv = mode == Mode::Csv;
    setObjectName(formName());
    setWindowTitle(csv ? QStringLiteral("Import CSV file") : QStringLiteral("Import text file"));

    Label1 = named(new QLabel(QStringLiteral("Text file to be imported"), this), "Label1");
    // Typed, pasted or set by "..."; Next goes on only with the file the preview read.
    open_txt_txt = named(new QLineEdit(this), "open_txt_txt");
    open_txt_but = named(new QPushButton(QStringLiteral("..."), this), "open_txt_but");
    open_txt_but->setAutoDefault(false);
    open_txt_but->setFixedWidth(36);
    Label3 = named(new QLabel(QStringLiteral("Please select your delimiter"), this), "Label3");
    delim_c = named(new QComboBox(this), "delim_c");
    if (csv)
        delim_c->addItem(QStringLiteral("Comma(,)"));
    else
        delim_c->addItems({QStringLiteral("Select delimiter"), QStringLiteral("Tab"), QStringLiteral("Colon(:)"),
                           QStringLiteral("Semicolon(;)"), QStringLiteral("Comma(,)"), QStringLiteral("NewLine")});
    // Example: CSV mode has only "Comma(,)" at index 0, while text mode's index 4 is also
    // "Comma(,)" after the placeholder, Tab, Colon and Semicolon. Both start on comma.
    delim_c->setCurrentIndex(csv ? 0 : 4);
    // Stays disabled until a path is typed or "..." is used.
    delim_c->setEnabled(false);
    Label3->setVisible(!csv);
    delim_c->setVisible(!csv);
    Preview_b =
        named(new QPushButton(csv ? QStringLiteral("Preview CSV fields") : QStringLiteral("Preview text fields"), this),
              "Preview_b");
    Preview_b->setAutoDefault(false);

    // PositionKeeping: next() reads each chosen field's position from the picker, not only its
    // text.
    picker = step_picker(this, {}, dbmanager::FieldPickerModel::Config::PositionKeeping,
                         {QStringLiteral("ImportTxt"), QStringLiteral("add_b"), QStringLiteral("importtxt"),
                          QStringLiteral("remove_b click")});

    const dbmanager::StepButtons stepButtons = dbmanager::step_buttons(this, QStringLiteral("Cancel"), "Command1");
    help_b = stepButtons.help;
    next_b = stepButtons.next;
    Command1 = stepButtons.cancel;

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(Label1);
    pathRow->addWidget(open_txt_txt, 1);
    pathRow->addWidget(open_txt_but);
    auto *delimRow = new QHBoxLayout;
    delimRow->addWidget(Label3);
    delimRow->addWidget(delim_c);
    delimRow->addStretch();
    auto *previewRow = new QHBoxLayout;
    previewRow->addWidget(Preview_b);
    previewRow->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pathRow);
    layout->addLayout(delimRow);
    layout->addLayout(previewRow);
    layout->addWidget(picker, 1);
    layout->addLayout(stepButtons.row);
    resize(720, 440); // every step the same, so the wizard does not jump
    core::place_wizard_page(this, QStringLiteral("import"));

    // A typed or pasted path offers the delimiters at once (a disabled list takes no click).
    connect(open_txt_txt, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!text.isEmpty())
            delim_c->setEnabled(true);
    });
    connect(open_txt_but, &QPushButton::clicked, this, &ImportTxt::open_txt_but_Click);
    connect(Preview_b, &QPushButton::clicked, this, &ImportTxt::populate_fields_imp);
    connect(next_b, &QPushButton::clicked, this, &ImportTxt::next);
    connect(Command1, &QPushButton::clicked, this, &ImportTxt::cancel);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(43); });
}

QString ImportTxt::formName() const
{
    return m_mode == Mode::Csv ? QStringLiteral("ImportCSV1") : QStringLiteral("ImportTxt");
}

// Enter always goes to Next here, and Next then checks the preview.
void ImportTxt::keyPressEvent(QKeyEvent *event)
{
    if (step_key(
            event, 43, [this] { cancel(); }, next_b))
        return;
    QWidget::keyPressEvent(event);
}

// A cancelled dialog keeps the old path text. The delimiter list is enabled in either case, and
// the available fields are cleared, so Preview must run again.
void ImportTxt::open_txt_but_Click()
{
    delim_c->setEnabled(false);
    picker->setAvailable({});
    const QString filter =
        m_mode == Mode::Csv ? QStringLiteral("Comma Separated Values (*.csv)") : QStringLiteral("Text files (*.txt)");
    const QString chosen = core::Prompts::instance().openFile(QString(), QString(), filter);
    if (!chosen.isEmpty())
        open_txt_txt->setText(chosen);
    delim_c->setEnabled(true);
}

// Matches the shown text case-insensitively. The "Select delimiter" placeholder returns a null
// QChar, which populate_fields_imp refuses.
QChar ImportTxt::chosenDelimiter() const
{
    const QString shown = delim_c->currentText().toUpper();
    if (shown == QLatin1String("TAB"))
        return QLatin1Char('\t');
    if (shown == QLatin1String("COLON(:)"))
        return QLatin1Char(':');
    if (shown == QLatin1String("SEMICOLON(;)"))
        return QLatin1Char(';');
    if (shown == QLatin1String("COMMA(,)"))
        return QLatin1Char(',');
    if (shown == QLatin1String("NEWLINE"))
        return QLatin1Char('\n');
    return {};
}

void ImportTxt::populate_fields_imp()
{
    // Only a preview that ran to its end lets Next go on.
    m_previewOk = false;
    // Cleared before any check, so a failed preview leaves no fields from an earlier file.
    picker->setAvailable({});
    const QString path = open_txt_txt->text();
    if (path.isEmpty()) {
        core::msgbox(QStringLiteral("Please select file name"));
        open_txt_txt->setFocus();
        return;
    }
    const QChar delimiter = chosenDelimiter();
    if (delimiter.isNull()) {
        core::msgbox(QStringLiteral("Please select delimiter"));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        core::msgbox(QStringLiteral("File not found"));
        return;
    }
    try {
        // May throw. The stored state and m_preview* are only updated after a successful read.
        const QList<TextRow> rows = read_delimited_file(path, delimiter);
        // Fields chosen from another file or delimiter would find the wrong values.
        if (path != m_previewPath || delimiter != m_previewDelimiter)
            picker->setChosen({});
        ImportState &state = import_state();
        state.import_text_path = path;
        state.import_rows = rows;
        state.import_delimiter = delimiter;
        m_previewPath = path;
        m_previewDelimiter = delimiter;
        // The first row's values become the field names; an empty file offers none.
        picker->setAvailable(rows.isEmpty() ? QStringList() : rows.first().fields);
        m_previewOk = true;
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("ImportTxt"), QStringLiteral("populate_fields_imp"));
    }
}

void ImportTxt::next()
{
    // Checked before the preview state, so this message comes first.
    if (picker->chosen().isEmpty()) {
        core::msgbox(QStringLiteral("Please select fields to import"));
        return;
    }
    ImportState &state = import_state();
    state.import_field_names = picker->chosen();
    if (!m_previewOk)
        return;
    // A path typed or pasted after the preview: its fields have not been read.
    const QString path = open_txt_txt->text();
    if (path.isEmpty()) {
        core::msgbox(QStringLiteral("Please select file name"));
        open_txt_txt->setFocus();
        return;
    }
    // An exact string comparison against the previewed path; any edit after Preview, even to the
    // same file, sends the user back to Preview.
    if (path != m_previewPath) {
        if (!QFileInfo(path).isFile())
            core::msgbox(QStringLiteral("File not found"));
        else
            core::msgbox(QStringLiteral("The fields shown are not those of this file. Please press \"%1\" first.")
                             .arg(Preview_b->text()));
        open_txt_txt->setFocus();
        return;
    }
    // Rebuilt from scratch each time, one int per chosen field, in the picker's chosen order.
    state.import_positions.clear();
    for (const QString &p : picker->positions())
        state.import_positions.append(p.toInt());
    // These names match ImportStep2::formName() for the same mode; the form is unloaded before it
    // is shown.
    const QString step2 = m_mode == Mode::Csv ? QStringLiteral("ImportCSV2") : QStringLiteral("ImportTxt_Step2");
    core::Screens::unload(step2);
    core::Screens::show(step2);
    // Hidden, not closed: ImportStep2::back shows this form again with its path and choices.
    hide();
}

void ImportTxt::cancel()
{
    close_wizard_form(formName());
}

// A window close takes the same route as Cancel.
void ImportTxt::closeEvent(QCloseEvent *event)
{
    event->ignore();
    cancel();
}

} // namespace import
