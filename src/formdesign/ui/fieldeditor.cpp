/*
 * Edits one field of the form design at a time, for both the template path and the own-page path,
 * with state().form_field_index choosing the position. The editor keeps the field's hidden details
 * (validation, empty allowed, multiple selection, initial index or maximum length, option values,
 * transfer text, code and label flags) in hidden widgets. advanced_frm and Listval_frm find the
 * open editor by name, copy those widgets in when built and copy them back on Submit or Finish.
 * saveField checks the visible choices and writes them with save_field, then raises the index, and
 * Next or Finish close the window and show the next one. Preview lists the stored field names.
 */
#include "formdesign/ui/fieldeditor.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/modal.h"
#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/widgets.h"
#include "formpublish/formpage.h"
#include "platform/lqerror.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

namespace formdesign {

namespace {

// The source name every handler here passes to core::error_trap.
const QString kSource = QStringLiteral("Step6_frm");

// The whole number at the start of a text, 0 when there is none.
int leadingNumber(const QString &text)
{
    // " 12abc" gives 12, "-3" gives -3, "abc" and "" give 0; a number too long for an int also
    // gives 0, since toInt fails on it.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto m = number.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

void bindF1(QWidget *window, int context)
{
    // F1 anywhere in the window opens help for the given context; advanced_frm uses this in
    // addition to its Help button.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), window);
    f1->setContext(Qt::WindowShortcut);
    QObject::connect(f1, &QShortcut::activated, window, [context] { core::show_help(context); });
}

step6_frm *editorOf(DesignPath path)
{
    // Finds the open editor of the path by its window name; this can be null, and both dialogs
    // check for that.
    return core::Screens::find<step6_frm>(step6_frm::formName(path));
}

} // namespace

QString step6_frm::formName(DesignPath path)
{
    return path == DesignPath::Template ? QStringLiteral("step6_frm") : QStringLiteral("of_stage2_frm");
}

bool step6_frm::isListKind(const QString &kind)
{
    // Matches upper case only, so callers upper-case the kind before asking.
    return kind == QLatin1String("CHECKBOX") || kind == QLatin1String("RADIOBUTTON") || kind == QLatin1String("MENU") ||
           kind == QLatin1String("LIST");
}

QString step6_frm::explanation(const QString &kind)
{
    // Expects the kind in upper case; any other text, including the "Select Field Type"
    // placeholder, yields an empty string that clears Label9.
    if (kind == QLatin1String("CHECKBOX"))
        return QStringLiteral("Checkboxes allow the site user to choose more than one option from a displayed choice. "
                              "Add the various options for this field by selecting Values.");
    if (kind == QLatin1String("TEXTBOX"))
        return QStringLiteral("Text boxes are used for entering a string of text.");
    if (kind == QLatin1String("TEXTAREA"))
        return QStringLiteral("TextArea allows site users to enter more than one line of text in the form.");
    if (kind == QLatin1String("RADIOBUTTON"))
        return QStringLiteral("A Radio button field allows only 1 option to be chosen from a displayed choice. Add "
                              "the various options for this field by selecting Values.");
    if (kind == QLatin1String("MENU"))
        return QStringLiteral("A menu allows users to choose 1 option from a displayed choice. Add the various "
                              "options for this field by selecting Values. Only one option is displayed at a time");
    if (kind == QLatin1String("LIST"))
        return QStringLiteral("A listfield allows users to choose 1 option from a displayed choice. Add the various "
                              "options for this field by selecting Values.");
    return {};
}

step6_frm::step6_frm(DesignPath path, QWidget *parent)
    : WizardStep(formName(path),
                 path == DesignPath::Template ? QStringLiteral("Form Builder") : QStringLiteral("Add form elements"),
                 path == DesignPath::Template ? 61 : 57, parent),
      m_path(path)
{
    const bool own = path == DesignPath::OwnPage;
    // The own-page editor opens as a separate window with minimise and maximise buttons.
    if (own)
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);

    Step_l = named(new QLabel(QStringLiteral("Step 6.01 :")), QStringLiteral("Step_l"));
    QFont title = Step_l->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.3);
    Step_l->setFont(title);
    fname_c = named(new QComboBox, QStringLiteral("fname_c"));
    fname_c->setMinimumContentsLength(24);
    New_b = pushButton(QStringLiteral("New_b"), QStringLiteral("&New"));
    Command1 = pushButton(QStringLiteral("Command1"), QStringLiteral("Preview Fields "));
    ftype_c = named(new QComboBox, QStringLiteral("ftype_c"));
    ftype_c->addItems({QStringLiteral("Textbox"), QStringLiteral("TextArea"), QStringLiteral("Checkbox"),
                       QStringLiteral("RadioButton"), QStringLiteral("Menu"), QStringLiteral("List")});
    ftype_c->setMinimumContentsLength(24);
    Values_b = pushButton(QStringLiteral("Values_b"), QStringLiteral("Values"));
    advanced_b = pushButton(QStringLiteral("advanced_b"), QStringLiteral("&Advanced"));
    Mail_ch =
        named(new QCheckBox(QStringLiteral("Capture this information for sending mail")), QStringLiteral("Mail_ch"));
    Label9 = named(new QLabel, QStringLiteral("Label9"));
    Label9->setWordWrap(true);
    Label9->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QFont small = Label9->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    Label9->setFont(small);
    Label9->setMinimumWidth(180);
    preview_b = pushButton(QStringLiteral("preview_b"), QStringLiteral("Preview the template"));
    back_b = pushButton(QStringLiteral("back_b"), QStringLiteral("« Back"));
    next_b = pushButton(QStringLiteral("next_b"), QStringLiteral("Next »"));
    cancel_b = pushButton(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    help_b = pushButton(QStringLiteral("help_b"), QStringLiteral("&Help"));
    finish_b = pushButton(QStringLiteral("finish_b"), QStringLiteral("&Finish"));
    next_b->setDefault(true);

    // These widgets are parented to the window but kept out of the layout and hidden; they hold
    // the field's details between the two dialogs and saveField.
    validate_th = named(new QLineEdit(this), QStringLiteral("validate_th"));
    null_chh = named(new QCheckBox(this), QStringLiteral("null_chh"));
    mul_chh = named(new QCheckBox(this), QStringLiteral("mul_chh"));
    ini_index_th = named(new QLineEdit(this), QStringLiteral("ini_index_th"));
    values_lh = named(new QListWidget(this), QStringLiteral("values_lh"));
    query_string_t = named(new QLineEdit(this), QStringLiteral("query_string_t"));
    code_ch = named(new QCheckBox(this), QStringLiteral("code_ch"));
    label_ch = named(new QCheckBox(this), QStringLiteral("label_ch"));
    for (QWidget *hidden : std::initializer_list<QWidget *>{validate_th, null_chh, mul_chh, ini_index_th, values_lh,
                                                            query_string_t, code_ch, label_ch})
        hidden->hide();

    auto letter = [](const char *text) {
        auto *l = new QLabel(QString::fromLatin1(text));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignTop);
        return l;
    };
    auto *grid = new QGridLayout;
    grid->setColumnStretch(2, 1);
    grid->addWidget(letter("a)"), 0, 0);
    auto *a =
        new QLabel(QStringLiteral("Choose a name for the field from the list below, and if necessary create new one."));
    a->setWordWrap(true);
    grid->addWidget(a, 0, 1, 1, 3);
    auto *fieldLabel = new QLabel(QStringLiteral("Field :"));
    fieldLabel->setBuddy(fname_c);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(fieldLabel);
    nameRow->addWidget(fname_c, 1);
    nameRow->addWidget(New_b);
    nameRow->addWidget(Command1);
    grid->addLayout(nameRow, 1, 1, 1, 3);
    grid->addWidget(letter("b)"), 2, 0);
    auto *b = new QLabel(QStringLiteral("Choose the characteristics of above field from the list given below."));
    b->setWordWrap(true);
    grid->addWidget(b, 2, 1, 1, 3);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(ftype_c, 1);
    kindRow->addWidget(Values_b);
    kindRow->addWidget(advanced_b);
    grid->addLayout(kindRow, 3, 1, 1, 3);
    grid->addWidget(letter("c)"), 4, 0);
    grid->addWidget(Mail_ch, 4, 1, 1, 3);

    auto *middle = new QHBoxLayout;
    middle->addLayout(grid, 3);
    middle->addSpacing(12);
    middle->addWidget(Label9, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(preview_b);
    buttons->addStretch();
    buttons->addWidget(back_b);
    buttons->addWidget(next_b);
    buttons->addSpacing(12);
    buttons->addWidget(cancel_b);
    buttons->addWidget(help_b);
    buttons->addWidget(finish_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Step_l);
    layout->addLayout(middle);
    layout->addStretch();
    layout->addLayout(buttons);

    if (own)
        preview_b->hide();

    connect(New_b, &QPushButton::clicked, this, &step6_frm::New_b_Click);
    // Opens the Preview window by its object name.
    connect(Command1, &QPushButton::clicked, this, [] { core::Screens::show(QStringLiteral("Preview")); });
    connect(Values_b, &QPushButton::clicked, this, &step6_frm::Values_b_Click);
    connect(advanced_b, &QPushButton::clicked, this, &step6_frm::advanced_b_Click);
    // clicked fires only on a user click, so setChecked during loading does not trigger the
    // duplicate check.
    connect(Mail_ch, &QCheckBox::clicked, this, &step6_frm::mailClicked);
    connect(preview_b, &QPushButton::clicked, this, &step6_frm::preview_b_Click);
    connect(back_b, &QPushButton::clicked, this, &step6_frm::back_b_Click);
    connect(next_b, &QPushButton::clicked, this, &step6_frm::next_b_Click);
    connect(finish_b, &QPushButton::clicked, this, &step6_frm::finish_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &step6_frm::reject);
    connect(help_b, &QPushButton::clicked, this, [this] { core::show_help(helpContext()); });

    if (own)
        resize(QSize(700, 470).expandedTo(minimumSizeHint()));
    else
        useStepSize();
    Form_Load();
}

void step6_frm::Form_Load()
{
    auto &st = state();
    // Validation 3 is "Anything" in advanced_frm; a new field keeps it unless a name or the stored
    // field sets another.
    validate_th->setText(QStringLiteral("3"));
    const int number = st.form_field_index + 1;
    // Index 0 shows as "01" and index 9 as "10", giving "Step 6.01" on the template path and
    // "Field 01" on the own-page path.
    const QString digits = number < 10 ? QStringLiteral("0") + QString::number(number) : QString::number(number);
    Step_l->setText(m_path == DesignPath::Template ? QStringLiteral("Step 6.") + digits
                                                   : QStringLiteral("Field ") + digits);
    // On the own-page path Back has nowhere to go at the first field, so it starts disabled there.
    back_b->setEnabled(m_path == DesignPath::Template || st.form_field_index > 0);

    // The placeholder sits at index 0, which saveField refuses; kindChosen is called by hand
    // because the signal is connected only afterwards.
    ftype_c->insertItem(0, QStringLiteral("Select Field Type"));
    ftype_c->setCurrentIndex(0);
    kindChosen(0);
    connect(ftype_c, &QComboBox::currentIndexChanged, this, &step6_frm::kindChosen);
    try {
        // The name list is filled before nameChosen is connected, so filling it picks no default
        // kind.
        fname_c->addItem(QStringLiteral("Select Field Name"));
        fname_c->addItems(field_name_list());
        fname_c->setCurrentIndex(0);
        connect(fname_c, &QComboBox::currentIndexChanged, this, &step6_frm::nameChosen);

        // A position with no stored field leaves the window blank, ready for a new field.
        const auto field = read_field(st.form_field_index);
        if (!field)
            return;
        // The stored field comes back as it was stored, its validation included.
        m_loading = true;
        query_string_t->setText(field->ftransfer);
        validate_th->setText(QString::number(field->fvtype));
        null_chh->setChecked(field->Fnull);
        // Compares trimmed upper case, so a stored "radiobutton" finds the "RadioButton" entry; -1
        // means no match, and the box then keeps its current entry.
        const auto match = [](QComboBox *box, const QString &text) {
            const QString wanted = text.trimmed().toUpper();
            for (int i = 0; i < box->count(); ++i)
                if (box->itemText(i).trimmed().toUpper() == wanted)
                    return i;
            return -1;
        };
        // Choosing the name runs nameChosen, which can set a default kind; the stored kind is
        // applied next, so it wins.
        if (const int i = match(fname_c, field->fdesc); i >= 0)
            fname_c->setCurrentIndex(i);
        if (const int i = match(ftype_c, field->fftype); i >= 0)
            ftype_c->setCurrentIndex(i);
        label_ch->setChecked(field->flabel);
        const QString kind = field->fftype.toUpper();
        // Options are read only for the list kinds, by field name.
        if (isListKind(kind))
            values_lh->addItems(read_options(field->fdesc));
        // Fini is the initial selection index for a LIST and the maximum length for a TEXTAREA,
        // which is how advanced_frm labels it.
        if (kind == QLatin1String("LIST")) {
            mul_chh->setChecked(field->Fmul);
            ini_index_th->setText(QString::number(field->Fini));
        } else if (kind == QLatin1String("TEXTAREA")) {
            ini_index_th->setText(QString::number(field->Fini));
        }
        code_ch->setChecked(field->fcode);
        Mail_ch->setChecked(field->fdtype == QLatin1String("yes"));
        m_loading = false;
    } catch (const platform::LqError &e) {
        // Cleared here too, so later name choices can set validation again after a failed load.
        m_loading = false;
        core::error_trap(e, kSource, QStringLiteral("Form_load"));
    }
}

void step6_frm::nameChosen(int index)
{
    // Picks a default kind, and for some names a validation, from a known set of names. "E-mail"
    // gives Textbox with 1 (Email); "Telephone" gives Textbox with 0 (Number); any other name
    // resets the kind to the placeholder.
    const QString name = index < 0 ? QString() : fname_c->itemText(index).toUpper();
    static const QStringList areas{QStringLiteral("ENQUIRY"), QStringLiteral("COMMENTS")};
    static const QStringList boxes{
        QStringLiteral("FIRST NAME"),    QStringLiteral("SURNAME"),       QStringLiteral("JOBTITLE"),
        QStringLiteral("COMPANY"),       QStringLiteral("ADDRESS LINE1"), QStringLiteral("ADDRESS LINE2"),
        QStringLiteral("ADDRESS LINE3"), QStringLiteral("CITY/TOWN"),     QStringLiteral("COUNTY/DISTRICT"),
        QStringLiteral("POSTAL CODE"),   QStringLiteral("COUNTRY")};
    QString kind = QStringLiteral("Select Field Type");
    QString validation;
    if (areas.contains(name))
        kind = QStringLiteral("TextArea");
    else if (boxes.contains(name))
        kind = QStringLiteral("Textbox");
    else if (name == QLatin1String("TELEPHONE") || name == QLatin1String("FACSIMILE")) {
        kind = QStringLiteral("Textbox");
        validation = QStringLiteral("0");
    } else if (name == QLatin1String("E-MAIL")) {
        kind = QStringLiteral("Textbox");
        validation = QStringLiteral("1");
    }
    // findText matches exactly and with case by default; these strings match the entries in
    // ftype_c.
    ftype_c->setCurrentIndex(ftype_c->findText(kind));
    if (!validation.isEmpty() && !m_loading)
        validate_th->setText(validation);
}

void step6_frm::kindChosen(int index)
{
    // Kept in upper case for isListKind and explanation; saveField reads it again from the box.
    m_kind = index < 0 ? QString() : ftype_c->itemText(index).toUpper();
    Label9->setText(explanation(m_kind));
    Values_b->setEnabled(isListKind(m_kind));
    advanced_b->setEnabled(true);
}

void step6_frm::mailClicked(bool checked)
{
    // Only checking is tested; unchecking is always allowed.
    if (!checked)
        return;
    try {
        // Only one field in the form may capture mail, so checking it is refused if a field at any
        // other position already does.
        if (count_capture_elsewhere(state().form_field_index) > 0) {
            core::msgbox(QStringLiteral("Already found"));
            Mail_ch->setChecked(false);
        }
    } catch (const platform::LqError &e) {
        // On a store error the box is unchecked, so the flag is never left on unchecked.
        Mail_ch->setChecked(false);
        core::error_trap(e, kSource, QStringLiteral("Mail_ch"));
    }
}

void step6_frm::New_b_Click()
{
    const QString answer =
        core::inputbox(QStringLiteral("Enter name for field"), QStringLiteral("Add new field")).value_or(QString());
    // An absent answer becomes an empty string and is refused like a blank one.
    if (core::is_blank(answer)) {
        core::msgbox(QStringLiteral("Please give a name for the field"));
        return;
    }
    try {
        // The name goes into the shared list of field names; nothing is added to the combo unless
        // that succeeds.
        if (!add_field_name(answer)) {
            core::msgbox(QStringLiteral("Sorry! This field already exists."));
            return;
        }
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("new_b"));
        return;
    }
    fname_c->addItem(answer);
    // Selecting the new last entry runs nameChosen, which resets the kind to the placeholder
    // unless the name is a known one.
    fname_c->setCurrentIndex(fname_c->count() - 1);
}

bool step6_frm::saveField()
{
    auto &st = state();
    m_kind = ftype_c->currentText().toUpper();
    try {
        // A name already used by a field at another position is refused; the field at this
        // position may keep its own name.
        if (count_name_elsewhere(fname_c->currentText(), st.form_field_index) > 0) {
            core::msgbox(QStringLiteral("You have already selected this field"));
            return false;
        }
        if (fname_c->currentIndex() <= 0) {
            core::msgbox(QStringLiteral("Please Select Field Name"));
            fname_c->setFocus();
            return false;
        }
        if (ftype_c->currentIndex() <= 0) {
            core::msgbox(QStringLiteral("Please Select Field Type"));
            ftype_c->setFocus();
            return false;
        }
        // Options are passed only for list kinds, and a list kind needs at least one value.
        std::optional<QStringList> options;
        if (isListKind(m_kind)) {
            if (values_lh->count() == 0) {
                core::msgbox(QStringLiteral("Enter Values"));
                Values_b->setFocus();
                return false;
            }
            QStringList values;
            for (int i = 0; i < values_lh->count(); ++i)
                values << values_lh->item(i)->text();
            options = values;
        }
        FieldRow row;
        row.fdesc = fname_c->currentText();
        row.fftype = ftype_c->currentText();
        row.fposition = st.form_field_index;
        row.fcode = code_ch->isChecked();
        row.flabel = label_ch->isChecked();
        row.fdtype = Mail_ch->isChecked() ? QStringLiteral("yes") : QStringLiteral("no");
        // leadingNumber tolerates stray text in the hidden boxes: "250 chars" is stored as 250,
        // and an empty box as 0.
        row.Fini = leadingNumber(ini_index_th->text());
        row.Fmul = mul_chh->isChecked();
        row.Fnull = null_chh->isChecked();
        row.fvtype = leadingNumber(validate_th->text());
        // The account id chosen in builder1_frm; an empty or non-numeric id becomes 0.
        row.fquery = st.form_query_id.trimmed().toLongLong();
        row.ftransfer = query_string_t->text();
        save_field(row, options);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("next_b"));
        return false;
    }
    // The index moves on only after a successful save, so a failed save leaves the editor on the
    // same field.
    st.form_field_index += 1;
    return true;
}

void step6_frm::next_b_Click()
{
    if (!saveField())
        return;
    // Closes this step and shows the editor again, so it opens at the new form_field_index.
    closeStep();
    core::Screens::show(WizardStep::formName());
}

void step6_frm::finish_b_Click()
{
    const QString next =
        m_path == DesignPath::Template ? QStringLiteral("builder7_frm") : QStringLiteral("of_stage3_frm");
    // Leaving for a window this build lacks would strand the design.
    if (!core::Screens::isRegistered(next)) {
        core::msgbox(QStringLiteral("The next step of the wizard is not available in this version."));
        return;
    }
    // The current field is saved only when a name is chosen, so Finish on a blank field leaves
    // without saving it.
    if (fname_c->currentIndex() > 0 && !saveField())
        return;
    closeStep();
    core::Screens::show(next);
}

void step6_frm::back_b_Click()
{
    auto &st = state();
    // At the first field the template path returns to builder5_frm, and the own-page path stays.
    if (st.form_field_index <= 0) {
        if (m_path == DesignPath::Template)
            goTo(QStringLiteral("builder5_frm"));
        return;
    }
    // Going back does not save the field being edited.
    st.form_field_index -= 1;
    closeStep();
    core::Screens::show(WizardStep::formName());
}

QString step6_frm::optionsFormName(bool advanced) const
{
    // These names match the object names the dialogs give themselves, which is how show_modal and
    // unload find them.
    if (m_path == DesignPath::Template)
        return advanced ? QStringLiteral("advanced_frm") : QStringLiteral("Listval_frm");
    return advanced ? QStringLiteral("of_advanced_frm") : QStringLiteral("of_listval_frm");
}

void step6_frm::advanced_b_Click()
{
    const QString name = optionsFormName(true);
    // The dialog is unloaded after each use, so every opening builds it afresh and copies the
    // hidden widgets' current values again.
    core::show_modal(name);
    core::Screens::unload(name);
}

void step6_frm::Values_b_Click()
{
    const QString name = optionsFormName(false);
    core::show_modal(name);
    core::Screens::unload(name);
}

void step6_frm::preview_b_Click()
{
    try {
        // Errors from page generation are reported, and the editor stays open.
        formpublish::generate_form_page(false);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("preview_b"));
    }
}

// ---------------------------------------------------------------- Preview

Preview::Preview(QWidget *parent) : QDialog(parent)
{
    // The object name "Preview" is how Command1 and the unloadLater call below find this window.
    setObjectName(QStringLiteral("Preview"));
    setWindowTitle(QStringLiteral("Preview Fields Added"));
    setModal(false);
    fields_l = named(new QListWidget, QStringLiteral("fields_l"));
    command1 = pushButton(QStringLiteral("command1"), QStringLiteral("Close"));
    command1->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Fields Added")));
    layout->addWidget(fields_l, 1);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(command1);
    layout->addLayout(row);
    connect(command1, &QPushButton::clicked, this, &Preview::reject);
    // Every way of closing ends in finished, so the window is always unloaded and the next Preview
    // lists the fields anew.
    connect(this, &QDialog::finished, this, [] { core::Screens::unloadLater(QStringLiteral("Preview")); });
    resize(260, 300);
    try {
        // Lists the stored names in ascending position, so only fields already saved appear.
        fields_l->addItems(field_names());
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("Preview"));
    }
}

// ---------------------------------------------------------------- Options

advanced_frm::advanced_frm(DesignPath path, QWidget *parent)
    : QDialog(parent), m_editor(editorOf(path)), m_help(path == DesignPath::Template ? 61 : 57)
{
    // These object names are the ones optionsFormName returns for the path.
    setObjectName(path == DesignPath::Template ? QStringLiteral("advanced_frm") : QStringLiteral("of_advanced_frm"));
    setWindowTitle(path == DesignPath::Template ? QStringLiteral("Advanced") : QStringLiteral("Advanced"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    validate_r = new QButtonGroup(this);
    validate_r->setObjectName(QStringLiteral("validate_r"));
    auto *validateBox = new QGroupBox(QStringLiteral("Validate For"));
    auto *validateLayout = new QVBoxLayout(validateBox);
    // The button ids are the stored validation numbers; Currency (4) is listed before Anything
    // (3), so the ids are not in screen order.
    const QList<QPair<int, QString>> shown{{0, QStringLiteral("Number")},
                                           {1, QStringLiteral("Email")},
                                           {2, QStringLiteral("Date")},
                                           {4, QStringLiteral("Currency")},
                                           {3, QStringLiteral("Anything")}};
    for (const auto &[index, text] : shown) {
        auto *option = new QRadioButton(text);
        option->setObjectName(QStringLiteral("validate_r_%1").arg(index));
        validate_r->addButton(option, index);
        validateLayout->addWidget(option);
    }
    // Anything is the default when the editor gives no validation.
    validate_r->button(3)->setChecked(true);
    auto *nullFrame = new QGroupBox;
    null_ch = named(new QCheckBox(QStringLiteral("Allow empty fields")), QStringLiteral("null_ch"));
    auto *nullLayout = new QVBoxLayout(nullFrame);
    nullLayout->addWidget(null_ch);
    mul_la = named(new QLabel(QStringLiteral("Allow Multiple Selection : ")), QStringLiteral("mul_la"));
    Mul_ch = named(new QCheckBox, QStringLiteral("Mul_ch"));
    ini_la = named(new QLabel(QStringLiteral("Initial Selection Index : ")), QStringLiteral("ini_la"));
    ini_t = named(new QLineEdit(QStringLiteral("0")), QStringLiteral("ini_t"));
    ini_t->setAlignment(Qt::AlignRight);
    ini_t->setMaximumWidth(80);
    mul_la->setBuddy(Mul_ch);
    ini_la->setBuddy(ini_t);
    submit_b = pushButton(QStringLiteral("submit_b"), QStringLiteral("Submit"));
    help_b = pushButton(QStringLiteral("help_b"), QStringLiteral("Help"));
    submit_b->setDefault(true);

    auto *options = new QGridLayout;
    options->addWidget(mul_la, 0, 0);
    options->addWidget(Mul_ch, 0, 1);
    options->addWidget(ini_la, 1, 0);
    options->addWidget(ini_t, 1, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(nullFrame);
    right->addLayout(options);
    right->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(validateBox);
    top->addLayout(right);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(submit_b);
    buttons->addWidget(help_b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    // idClicked fires only on a user click; Form_Load records the id checked while loading.
    connect(validate_r, &QButtonGroup::idClicked, this, [this](int id) { m_validation = id; });
    connect(submit_b, &QPushButton::clicked, this, &advanced_frm::submit_b_Click);
    connect(help_b, &QPushButton::clicked, this, [this] { core::show_help(m_help); });
    bindF1(this, m_help);
    Form_Load();
    setFixedSize(sizeHint());
}

void advanced_frm::Form_Load()
{
    // With no editor open, the dialog keeps its defaults and Submit copies nothing.
    if (!m_editor)
        return;
    // The kind comes from the editor's current choice, which may differ from the stored field.
    const QString kind = m_editor->ftype_c->currentText().toUpper();
    if (kind == QLatin1String("LIST")) {
        Mul_ch->setChecked(m_editor->mul_chh->isChecked());
        ini_t->setText(m_editor->ini_index_th->text());
    } else {
        for (QWidget *w : std::initializer_list<QWidget *>{mul_la, ini_la, Mul_ch, ini_t})
            w->hide();
    }
    // A TEXTAREA reuses the initial-index row, relabelled, for its maximum length.
    if (kind == QLatin1String("TEXTAREA")) {
        ini_la->show();
        ini_t->show();
        ini_t->setText(m_editor->ini_index_th->text());
        ini_la->setText(QStringLiteral("Maximum length"));
    }
    null_ch->setChecked(m_editor->null_chh->isChecked());
    // "2" checks Date; "2.6" rounds to 3 (Anything); "7" or "abc" raises error 380 and returns
    // before m_validation is read from the group. An empty text leaves Anything checked.
    const QString validation = m_editor->validate_th->text().trimmed();
    if (!validation.isEmpty()) {
        bool ok = false;
        const double value = validation.toDouble(&ok);
        const long index = ok ? std::lround(value) : -1;
        if (!ok || index < 0 || index > 4) {
            core::error_trap(380, QStringLiteral("Invalid property value: validation type ") + validation,
                             QStringLiteral("advanced"), QStringLiteral("form load"));
            return;
        }
        validate_r->button(int(index))->setChecked(true);
    }
    m_validation = validate_r->checkedId();
}

void advanced_frm::submit_b_Click()
{
    if (m_editor) {
        // Writes only into the editor's hidden widgets; nothing is stored until saveField runs.
        m_editor->validate_th->setText(QString::number(m_validation));
        m_editor->null_chh->setChecked(null_ch->isChecked());
        // The kind is read again at submit, so only the rows that apply to it are copied back.
        const QString kind = m_editor->ftype_c->currentText().toUpper();
        if (kind == QLatin1String("LIST")) {
            m_editor->mul_chh->setChecked(Mul_ch->isChecked());
            m_editor->ini_index_th->setText(ini_t->text());
        } else if (kind == QLatin1String("TEXTAREA")) {
            m_editor->ini_index_th->setText(ini_t->text());
        }
    }
    accept();
}

// ---------------------------------------------------------------- Values

Listval_frm::Listval_frm(DesignPath path, QWidget *parent) : QDialog(parent), m_editor(editorOf(path))
{
    setObjectName(path == DesignPath::Template ? QStringLiteral("Listval_frm") : QStringLiteral("of_listval_frm"));
    setWindowTitle(path == DesignPath::Template ? QStringLiteral("Add Values") : QStringLiteral("Add values"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    values_l = named(new QListWidget, QStringLiteral("values_l"));
    Delete_b = pushButton(QStringLiteral("Delete_b"), QStringLiteral("Delete"));
    value_t = named(new QLineEdit, QStringLiteral("value_t"));
    Add_b = pushButton(QStringLiteral("Add_b"), QStringLiteral("Add"));
    Finish_b = pushButton(QStringLiteral("Finish_b"), QStringLiteral("Finish"));
    // Enter adds the value typed; Finish hands the list back.
    Add_b->setDefault(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(values_l, 0, 0);
    grid->addWidget(Delete_b, 0, 1, Qt::AlignTop);
    grid->addWidget(value_t, 1, 0);
    grid->addWidget(Add_b, 1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Finish_b);
    grid->addLayout(bottom, 2, 0, 1, 2);

    connect(Add_b, &QPushButton::clicked, this, &Listval_frm::Add_b_Click);
    connect(Delete_b, &QPushButton::clicked, this, &Listval_frm::Delete_b_Click);
    connect(Finish_b, &QPushButton::clicked, this, &Listval_frm::Finish_b_Click);

    // Starts from the editor's current values, not from the store.
    if (m_editor)
        for (int i = 0; i < m_editor->values_lh->count(); ++i)
            values_l->addItem(m_editor->values_lh->item(i)->text());
    resize(320, 300);
    // The dialog keeps the 320 by 300 size and cannot be resized.
    setFixedSize(size());
    value_t->setFocus();
}

void Listval_frm::Add_b_Click()
{
    // Only an empty value is refused; a value of spaces or a repeat of an existing value is added.
    if (value_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("Enter Value"));
        value_t->setFocus();
        return;
    }
    values_l->addItem(value_t->text());
    value_t->clear();
    value_t->setFocus();
}

void Listval_frm::Delete_b_Click()
{
    // Deletes only when the current item is also selected; takeItem hands the item over, so it is
    // deleted here.
    if (QListWidgetItem *item = values_l->currentItem(); item && item->isSelected())
        delete values_l->takeItem(values_l->row(item));
}

void Listval_frm::Finish_b_Click()
{
    if (m_editor) {
        // The editor's list is replaced as a whole; closing the dialog any way other than Finish
        // leaves it unchanged.
        m_editor->values_lh->clear();
        for (int i = 0; i < values_l->count(); ++i)
            m_editor->values_lh->addItem(values_l->item(i)->text());
    }
    accept();
}

} // namespace formdesign
