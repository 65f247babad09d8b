/*
 * Builds and runs the modal dialog that edits the automatic response stored for one contact table.
 * The constructor lays out the widgets, fills the map chooser with "Select Map" and then the names
 * from response_tables(), and connects the slots. Choosing a map runs loadmap, which empties every
 * field and then fills them from load_autoresponse when that gives a row. The subject has three
 * kinds, numbered 1 to 3, each with its own frame, and showSubjectKind keeps exactly one frame
 * visible. Update checks the fields of the kind on show and passes an AutoResponse to
 * save_autoresponse.
 */
#include "intake/ui/autoresponder.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "intake/autoresponse.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace intake {

namespace {

// Returns the widget it was given, so a widget can be created and named in one expression.
template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QComboBox *editableCombo(const char *name)
{
    auto *c = named(new QComboBox, name);
    c->setEditable(true);
    // Text the user types stays in the edit field only and is never added to the list of entries.
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

// Selects the last entry equal to text without regard to case; false when none is.
bool selectLastEqual(QComboBox *combo, const QString &text)
{
    // Walks from the end, so when several entries match, the one nearest the bottom wins. For
    // example, with "Hi", "FAO", "hi" and text "HI", index 2 is chosen.
    for (int i = combo->count() - 1; i >= 0; --i) {
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void selectFirst(QComboBox *combo)
{
    if (combo->count() > 0)
        combo->setCurrentIndex(0);
}

// Always the first entry of mapname_c. Both loadmap and autosubmit_s_Click compare it without
// regard to case.
const QString kSelectMap = QStringLiteral("Select Map");

} // namespace

autoresponder::autoresponder(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("autoresponder"));
    setWindowTitle(QStringLiteral("Autoresponder configuration"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    resize(343, 459); // 5145 x 6885 twips to start; the mail body takes any room added

    mapname_c = editableCombo("mapname_c");
    subject_c = named(new QComboBox, "subject_c");
    subject_c->addItems(
        {QStringLiteral("Standard Subject"), QStringLiteral("Dynamic Subject"), QStringLiteral("Support Token")});

    mapsubject_t = named(new QLineEdit, "mapsubject_t");
    subjectprefix_t = named(new QLineEdit, "subjectprefix_t");
    subjectdynamic_c = editableCombo("subjectdynamic_c");
    subjectsuffix_t = named(new QLineEdit, "subjectsuffix_t");
    autosubjectprefix_t = named(new QLineEdit, "autosubjectprefix_t");
    autosubjectstatus_t = named(new QLineEdit, "autosubjectstatus_t");
    autosubjectsuffix_t = named(new QLineEdit, "autosubjectsuffix_t");
    greet_c = editableCombo("greet_c");
    // These three entries are never cleared by loadmap, so they stay available for every map.
    greet_c->addItems({QStringLiteral("Dear"), QStringLiteral("Hi"), QStringLiteral("FAO")});
    flinedyn_c = editableCombo("flinedyn_c");
    mapcontent_t = named(new QPlainTextEdit, "mapcontent_t");
    mapcontent_t->setLineWrapMode(QPlainTextEdit::NoWrap);
    mapcontent_t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mapcontent_t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    enable_c = named(new QCheckBox, "enable_c");
    // A hidden checkbox that holds the enabled state. enable_b flips it, loadmap sets it from the
    // saved row, and Update saves it.
    enable_c->setVisible(false);
    enable_b = named(new QPushButton(QStringLiteral("Enable")), "enable_b");
    autosubmit_s = named(new QPushButton(QStringLiteral("Update")), "autosubmit_s");
    autocancel_s = named(new QPushButton(QStringLiteral("Close")), "autocancel_s");

    auto *top = new QFormLayout;
    top->addRow(new QLabel(QStringLiteral("Mail map name:")), mapname_c);

    auto *subjectFrame = named(new QGroupBox(QStringLiteral("Subject:")), "subject_fr");
    auto *subjectLayout = new QVBoxLayout(subjectFrame);
    auto *kindRow = new QFormLayout;
    kindRow->addRow(new QLabel(QStringLiteral("Subject options:")), subject_c);
    subjectLayout->addLayout(kindRow);

    subjectbox1 = named(new QFrame, "subjectbox1");
    auto *box1 = new QFormLayout(subjectbox1);
    box1->setContentsMargins(0, 0, 0, 0);
    box1->addRow(new QLabel(QStringLiteral("Subject:")), mapsubject_t);

    subjectbox2 = named(new QFrame, "subjectbox2");
    auto *box2 = new QFormLayout(subjectbox2);
    box2->setContentsMargins(0, 0, 0, 0);
    box2->addRow(new QLabel(QStringLiteral("Subject prefix:")), subjectprefix_t);
    box2->addRow(new QLabel(QStringLiteral("Field name:")), subjectdynamic_c);
    box2->addRow(new QLabel(QStringLiteral("Subject suffix:")), subjectsuffix_t);

    subjectbox3 = named(new QFrame, "subjectbox3");
    auto *box3 = new QFormLayout(subjectbox3);
    box3->setContentsMargins(0, 0, 0, 0);
    box3->addRow(new QLabel(QStringLiteral("Subject prefix:")), autosubjectprefix_t);
    box3->addRow(new QLabel(QStringLiteral("Dynamic number:")), autosubjectstatus_t);
    box3->addRow(new QLabel(QStringLiteral("Subject suffix:")), autosubjectsuffix_t);

    // The three boxes share one place; one is shown at a time.
    subjectLayout->addWidget(subjectbox1);
    subjectLayout->addWidget(subjectbox2);
    subjectLayout->addWidget(subjectbox3);

    auto *greetFrame = named(new QGroupBox(QStringLiteral("Greeting:")), "greet_fr");
    auto *greetLayout = new QHBoxLayout(greetFrame);
    greetLayout->addWidget(greet_c);
    greetLayout->addWidget(flinedyn_c, 1);

    auto *bodyFrame = named(new QGroupBox(QStringLiteral("Message body:")), "body_fr");
    auto *bodyLayout = new QVBoxLayout(bodyFrame);
    bodyLayout->addWidget(mapcontent_t);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(enable_c);
    buttons->addWidget(enable_b);
    buttons->addStretch(1);
    buttons->addWidget(autosubmit_s);
    buttons->addWidget(autocancel_s);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(subjectFrame);
    layout->addWidget(greetFrame);
    layout->addWidget(bodyFrame, 1);
    layout->addLayout(buttons);

    // activated is emitted only for a choice the user makes, so the setCurrentIndex calls in this
    // constructor and in loadmap never run these slots.
    connect(mapname_c, qOverload<int>(&QComboBox::activated), this, &autoresponder::mapname_c_Click);
    connect(subject_c, qOverload<int>(&QComboBox::activated), this, &autoresponder::subject_c_Click);
    connect(enable_b, &QPushButton::clicked, this, &autoresponder::enable_b_Click);
    connect(autosubmit_s, &QPushButton::clicked, this, &autoresponder::autosubmit_s_Click);
    connect(autocancel_s, &QPushButton::clicked, this, &autoresponder::autocancel_s_Click);
    core::set_dialog_keys(this, nullptr, autocancel_s);

    // Load: the list of contact tables; the box shows "Select Map", so it is not blank.
    core::db_conn();
    mapname_c->addItem(kSelectMap);
    mapname_c->addItems(response_tables());
    mapname_c->setCurrentIndex(0);
    // Shows the Standard Subject frame before any map is loaded, which hides the other two frames.
    showSubjectKind(1);

    core::place_centred_when_shown(this);
}

void autoresponder::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        core::show_help(4);
        return;
    }
    QDialog::keyPressEvent(event);
}

void autoresponder::showSubjectKind(int kind)
{
    // Any value other than 2 or 3 falls back to 1. A saved SubjectType of 0 or 7, for example,
    // shows the Standard Subject frame with subject_c at index 0.
    if (kind != 2 && kind != 3)
        kind = 1;
    subject_c->setCurrentIndex(kind - 1);
    subjectbox1->setVisible(kind == 1);
    subjectbox2->setVisible(kind == 2);
    subjectbox3->setVisible(kind == 3);
}

int autoresponder::subjectKind() const
{
    // Turns subject_c's index (0 to 2) into the kind number used everywhere else (1 to 3).
    return subject_c->currentIndex() + 1;
}

void autoresponder::subject_c_Click()
{
    showSubjectKind(subjectKind());
}

void autoresponder::mapname_c_Click()
{
    loadmap(mapname_c->currentText());
}

void autoresponder::loadmap(const QString &table)
{
    // Resets the page before anything is loaded, so fields left from the previous map never carry
    // over to the next one, or to "Select Map".
    enable_b->setText(QStringLiteral("Enable"));
    mapcontent_t->clear();
    showSubjectKind(1);
    autosubjectprefix_t->clear();
    autosubjectstatus_t->clear();
    autosubjectsuffix_t->clear();
    mapsubject_t->clear();
    subjectprefix_t->clear();
    subjectsuffix_t->clear();
    subjectdynamic_c->clear();
    flinedyn_c->clear();
    enable_c->setChecked(false);

    // Matches without regard to case, so "select map" typed into the editable box also leaves the
    // page empty.
    if (table.toUpper() == QLatin1String("SELECT MAP"))
        return;

    // Both field pickers list the same column names of the chosen table.
    const QStringList columns = response_columns(table);
    subjectdynamic_c->addItems(columns);
    flinedyn_c->addItems(columns);

    const std::optional<AutoResponse> row = load_autoresponse(table);
    selectFirst(flinedyn_c);
    selectFirst(greet_c);
    // With no saved row, the fields stay empty and the page shows the Standard Subject kind.
    showSubjectKind(row ? row->SubjectType : 1);
    if (!row)
        return;

    // Kinds 2 and 3 both store their middle part in SubjectDynamic. Kind 2 puts it into the
    // field-name picker and kind 3 into the number box. Every other kind fills the plain subject.
    switch (row->SubjectType) {
    case 2:
        subjectprefix_t->setText(row->SubjectPrefix);
        subjectdynamic_c->setEditText(row->SubjectDynamic);
        subjectsuffix_t->setText(row->SubjectSuffix);
        break;
    case 3:
        autosubjectprefix_t->setText(row->SubjectPrefix);
        autosubjectstatus_t->setText(row->SubjectDynamic);
        autosubjectsuffix_t->setText(row->SubjectSuffix);
        break;
    default:
        mapsubject_t->setText(row->Subject);
        break;
    }
    mapcontent_t->setPlainText(row->autocontent);

    selectFirst(subjectdynamic_c);
    selectLastEqual(subjectdynamic_c, row->SubjectDynamic);
    // A greeting of one's own, or none, comes back as it was saved.
    if (!selectLastEqual(greet_c, row->GreetText))
        greet_c->setEditText(row->GreetText);
    selectFirst(flinedyn_c);
    selectLastEqual(flinedyn_c, row->GreetField);

    // The button always offers the opposite of the saved state.
    enable_c->setChecked(row->enable);
    enable_b->setText(row->enable ? QStringLiteral("Disable") : QStringLiteral("Enable"));
}

void autoresponder::enable_b_Click()
{
    // Only the hidden checkbox and the caption change. Nothing is saved until Update.
    const bool on = !enable_c->isChecked();
    enable_c->setChecked(on);
    enable_b->setText(on ? QStringLiteral("Disable") : QStringLiteral("Enable"));
}

void autoresponder::autosubmit_s_Click()
{
    const QString table = mapname_c->currentText();
    // Nothing chosen yet is refused like "Select Map": a response needs its table.
    if (table.toUpper() == QLatin1String("SELECT MAP") || core::is_blank(table)) {
        core::msgbox(QStringLiteral("Please select map"));
        return;
    }
    if (mapcontent_t->toPlainText().isEmpty()) {
        core::msgbox(QStringLiteral("Please enter mail text"));
        mapcontent_t->setFocus();
        return;
    }
    const int kind = subjectKind();
    if (kind == 1 && mapsubject_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("Please enter subject text."));
        mapsubject_t->setFocus();
        return;
    }
    if (kind == 2 && subjectprefix_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("Please enter subject prefix."));
        subjectprefix_t->setFocus();
        return;
    }
    if (kind == 3) {
        if (autosubjectprefix_t->text().isEmpty()) {
            core::msgbox(QStringLiteral("Please enter subject prefix."));
            autosubjectprefix_t->setFocus();
            return;
        }
        bool numeric = false;
        // Spaces around the number are allowed: " 12 " passes, while "12a" and an empty box fail.
        autosubjectstatus_t->text().trimmed().toDouble(&numeric);
        if (!numeric) {
            core::msgbox(QStringLiteral("Please enter numeric value."));
            autosubjectstatus_t->setFocus();
            return;
        }
    }

    AutoResponse r;
    r.Mapname = table;
    r.SubjectType = kind;
    // Fields that belong to the kinds not on show are saved empty, so switching kinds and saving
    // drops the other kinds' text.
    r.Subject = kind == 1 ? mapsubject_t->text() : QString();
    r.SubjectPrefix = kind == 2 ? subjectprefix_t->text() : kind == 3 ? autosubjectprefix_t->text() : QString();
    r.SubjectDynamic = kind == 2   ? subjectdynamic_c->currentText()
                       : kind == 3 ? autosubjectstatus_t->text()
                                   : QString();
    r.SubjectSuffix = kind == 2 ? subjectsuffix_t->text() : kind == 3 ? autosubjectsuffix_t->text() : QString();
    r.GreetText = greet_c->currentText();
    r.GreetField = flinedyn_c->currentText();
    // For kind 3 the number typed is also kept as LastToken.
    if (kind == 3)
        r.LastToken = autosubjectstatus_t->text();
    r.autocontent = mapcontent_t->toPlainText();
    r.enable = enable_c->isChecked();
    // A failed save goes to core::error_trap and the dialog stays open with its fields as they
    // were.
    try {
        save_autoresponse(r);
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("autoresponder_frm"), QStringLiteral("autosubmit_s"));
    }
}

void autoresponder::autocancel_s_Click()
{
    close(); // ends a modal run
    // Closes the dialog in any case, but asks core::Screens to unload it only when the screen
    // registered under that name is this dialog.
    if (core::Screens::find(QStringLiteral("autoresponder")) == this)
        core::Screens::unloadLater(QStringLiteral("autoresponder"));
}

} // namespace intake
