/*
 * Runs one wizard window in two halves. The layout half reads the typical mail's body off the
 * screen thread and asks whether values sit on separate lines or in one continuous string cut by a
 * chosen separator. Next then divides the body, also off the screen thread, and switches to the
 * field half; step_marker records which half is shown and decides what Next and Back do. In the
 * field half each named field is checked against the map draft and paired with the piece at the
 * chosen position. The pair is handed to the modal add dialog through the draft's pending values,
 * while the reference-code dialog and field reopening fill the same inputs. Preview fields and
 * Finish hand the draft to the preview window, Finish in save mode.
 */
#include "mapping/ui/mapwizardstep4_frm.h"

#include "core/aside.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/bodybox.h"
#include "core/ui/bodyfill.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "mapping/layout.h"
#include "mapping/mapdraft.h"
#include "mapping/mapsave.h"
#include "mapping/typicalmail.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/mapwizardpview_frm.h"
#include "mapping/ui/mapwrefcode_frm.h"
#include "mapping/ui/mapwstep4_add_frm.h"
#include "mapping/ui/wizardsteps.h"
#include "platform/lqerror.h"

#include <QAbstractListModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

namespace mapping {

namespace {
// The object name of this window, also the name close_form is given when the window closes itself.
const QString kName = QStringLiteral("MapWizardStep4_frm");
// The two values step_marker takes: kStep3a while the layout half is shown, kStep3b while the
// field half is.
const QString kStep3a = QStringLiteral("step3a");
const QString kStep3b = QStringLiteral("step3b");
const QString kCaptionA = QStringLiteral("Map mails Wizard-Step3(A)");
const QString kCaptionB = QStringLiteral("Map mails Wizard-Step3(B)");
// Next's caption in the layout half; nextClicked divides the body only while the button's text
// still equals it, ignoring case.
const QString kNext = QStringLiteral("Next»");
const QString kAddField = QStringLiteral("Add this field»");

// A word-wrapped label for the long explanations of both halves.
QLabel *text(const QString &t, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    l->setWordWrap(true);
    return l;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

// The positions of the pieces, each entry made when the box asks for it: a body of many
// lines has as many pieces, and an item apiece would hold the screen thread.
class PositionList : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the list with count rows in one reset; a count beyond int range is clamped, since
    // the model's row count is an int.
    void setCount(qsizetype count)
    {
        beginResetModel();
        m_count = static_cast<int>(std::min<qsizetype>(count, std::numeric_limits<int>::max()));
        endResetModel();
    }
    // A flat list: only the invalid root index has rows.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    // Entries are made on request: row r shows position_entry(r + 1), so row 0 is position 1,
    // matching piece K at element K-1 of body_pieces. Other roles and rows past the count give an
    // empty value.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_count || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return position_entry(index.row() + 1);
    }

private:
    int m_count = 0;
};

// Both halves are built at once; Frame2, Preview fields and Finish start hidden until showPieces
// swaps them in. The constructor ends with load, so the body read starts as soon as the window
// exists.
MapWizardStep4_frm::MapWizardStep4_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(kName);
    setWindowTitle(kCaptionA);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 9));

    body_t = new core::BodyBox(this);
    body_t->setObjectName(QStringLiteral("body_t"));
    body_t->setReadOnly(true);
    // Unwrapped, so each line of the body stays one line in the box; text reaches body_t only
    // through m_bodyFill.
    body_t->setLineWrapMode(QPlainTextEdit::NoWrap);
    body_t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body_t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_bodyFill = new core::BodyFill(body_t);

    // The layout half.
    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    seplines_op = new QRadioButton(QStringLiteral("Separate lines for each value"), Frame1);
    seplines_op->setObjectName(QStringLiteral("seplines_op"));
    allval_op = new QRadioButton(QStringLiteral("All values in continuous string"), Frame1);
    allval_op->setObjectName(QStringLiteral("allval_op"));
    // The group makes the two options exclusive; separate lines is the default, so the separator
    // box starts hidden.
    auto *options = new QButtonGroup(Frame1);
    options->addButton(seplines_op);
    options->addButton(allval_op);
    seplines_op->setChecked(true);
    allval_c = new QComboBox(Frame1);
    allval_c->setObjectName(QStringLiteral("allval_c"));
    // Editable with NoInsert: typed text never becomes an entry, so divideBody must check that the
    // text matches one.
    allval_c->setEditable(true);
    allval_c->setInsertPolicy(QComboBox::NoInsert);
    allval_c->setMinimumWidth(twips(2100));
    allval_c->hide();
    auto *note = new QLabel(
        QStringLiteral("<b>Note:</b> If your web form contains a text-area box, it is important that you read this "
                       "information first. A text-area box is a text box placed in a form where the enquirer can "
                       "enter more than one line of text)."),
        Frame1);
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    textarea_b = button(Frame1, QStringLiteral("textarea_b"), QStringLiteral("Text-area boxes"));
    auto *f1 = new QVBoxLayout(Frame1);
    f1->setContentsMargins(0, 0, 0, 0);
    f1->addWidget(text(QStringLiteral("This is the mail format you have chosen to map to the database. To enable "
                                      "Lumenquill Wizard to interpret this mail, you need to define what information "
                                      "is data and what information is supporting text. You should also inform the "
                                      "wizard where a particular data (e.g., forename) ends, and where the next one "
                                      "begins."),
                       Frame1));
    f1->addWidget(text(QStringLiteral("To start with, choose an option to define whether the mail has values (e.g., "
                                      "forename, surname, etc.,) in separate lines, or they appear in a continuous "
                                      "line."),
                       Frame1));
    f1->addWidget(seplines_op);
    auto *continuous = new QHBoxLayout;
    continuous->addWidget(allval_op);
    continuous->addWidget(allval_c);
    continuous->addStretch();
    f1->addLayout(continuous);
    f1->addWidget(note);
    f1->addWidget(textarea_b, 0, Qt::AlignLeft);

    // The field half.
    Frame2 = new QFrame(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame3 = new QGroupBox(QStringLiteral("Assign"), Frame2);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    field_t = new QLineEdit(Frame3);
    field_t->setObjectName(QStringLiteral("field_t"));
    Line_c = new QComboBox(Frame3);
    Line_c->setObjectName(QStringLiteral("Line_c"));
    // Editable with NoInsert as well, which is why chosenPosition compares the text with the
    // current entry.
    Line_c->setEditable(true);
    Line_c->setInsertPolicy(QComboBox::NoInsert);
    Line_c->setMinimumWidth(twips(1800));
    // Sized by a long entry's length, not by reading every entry.
    Line_c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Line_c->setMinimumContentsLength(12);
    // Every row is taken as one height, so the popup need not measure each of what may be very
    // many rows.
    if (auto *list = qobject_cast<QListView *>(Line_c->view()))
        list->setUniformItemSizes(true);
    // The model belongs to Line_c; showPieces resizes it after each division.
    m_positions = new PositionList(Line_c);
    Line_c->setModel(m_positions);
    code_ch = new QCheckBox(QStringLiteral("Generate reference code"), Frame3);
    code_ch->setObjectName(QStringLiteral("code_ch"));
    values_b = button(Frame3, QStringLiteral("values_b"), QStringLiteral("Values"));
    // Values stays disabled until the reference-code box changes.
    values_b->setEnabled(false);
    // Holds the name of a field being edited again, set by fieldReopened and empty for a new
    // field; it is passed as the edited name to the draft's checks and to both dialogs.
    hidden_t = new QLineEdit(Frame2);
    hidden_t->setObjectName(QStringLiteral("hidden_t"));
    hidden_t->hide();
    auto *assign = new QGridLayout(Frame3);
    assign->addWidget(new QLabel(QStringLiteral("Field:"), Frame3), 0, 0);
    assign->addWidget(field_t, 0, 1);
    assign->addWidget(new QLabel(QStringLiteral("Position:"), Frame3), 0, 2);
    assign->addWidget(Line_c, 0, 3);
    assign->addWidget(code_ch, 1, 1);
    assign->addWidget(values_b, 1, 2);
    auto *f2 = new QVBoxLayout(Frame2);
    f2->setContentsMargins(0, 0, 0, 0);
    f2->addWidget(
        text(QStringLiteral("Define each field you would like to map to the database by giving it a name (for "
                            "example firstname, surname, etc.,) and click the 'Add this field' button to see "
                            "a preview of how the data will be entered. Ensure there are no spaces in the "
                            "fieldnames you give, and they contain no special characters like (,), (.), "
                            "(-), (£), (*), (&), etc.          Select the separator number in which these "
                            "values appear. Similarly add all fields required one by one by clicking 'Add "
                            "this field'."),
             Frame2));
    f2->addWidget(Frame3);
    f2->addWidget(text(QStringLiteral("If you would like to add a reference code for some values, check the box "
                                      "'Generate reference code' and enter the various options. This code will be "
                                      "useful for categorising the request for targeted mailing.  The coded value "
                                      "should have been generated by selecting one or more options for a particular "
                                      "query in your web form, or raised by your site when the form was submitted by "
                                      "the visitor (like an issue no:, order reference, etc). You may add reference "
                                      "codes for as many fields as you need to. "),
                       Frame2));
    Frame2->hide();

    back_b = button(this, QStringLiteral("back_b"), QStringLiteral("«Back"));
    next_b = button(this, QStringLiteral("next_b"), kNext);
    // Wide enough for the longer caption, so Next keeps its size when its text switches between
    // halves.
    next_b->setMinimumWidth(next_b->fontMetrics().horizontalAdvance(kAddField) + 24);
    cancel_b = button(this, QStringLiteral("cancel_b"), QStringLiteral("Quit wizard"));
    help_b = button(this, QStringLiteral("help_b"), QStringLiteral("Help"));
    pfields_b = button(this, QStringLiteral("pfields_b"), QStringLiteral("Preview fields"));
    finish_b = button(this, QStringLiteral("finish_b"), QStringLiteral("Finish"));
    QFont bold = finish_b->font();
    bold.setBold(true);
    finish_b->setFont(bold);
    // Both are shown only in the field half.
    pfields_b->hide();
    finish_b->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(body_t, 1);
    layout->addWidget(Frame1);
    layout->addWidget(Frame2);
    auto *upper = new QHBoxLayout;
    upper->addStretch();
    upper->addWidget(pfields_b);
    upper->addWidget(finish_b);
    layout->addLayout(upper);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(back_b);
    buttons->addWidget(next_b);
    buttons->addStretch();
    buttons->addWidget(cancel_b);
    buttons->addWidget(help_b);
    layout->addLayout(buttons);

    // The separator box follows the option: shown for the continuous string, hidden for separate
    // lines. Only clicks move it, since clicked is not emitted by setChecked.
    connect(allval_op, &QRadioButton::clicked, allval_c, &QWidget::show);
    connect(seplines_op, &QRadioButton::clicked, allval_c, &QWidget::hide);
    connect(textarea_b, &QPushButton::clicked, this, &MapWizardStep4_frm::textareaClicked);
    // Any change of the box, by a click or by another window, enables Values.
    connect(code_ch, &QCheckBox::toggled, values_b, [this] { values_b->setEnabled(true); });
    connect(values_b, &QPushButton::clicked, this, &MapWizardStep4_frm::valuesClicked);
    connect(next_b, &QPushButton::clicked, this, &MapWizardStep4_frm::nextClicked);
    connect(back_b, &QPushButton::clicked, this, &MapWizardStep4_frm::backClicked);
    connect(cancel_b, &QPushButton::clicked, this, &MapWizardStep4_frm::quitClicked);
    core::set_dialog_keys(this, next_b, cancel_b);
    connect(pfields_b, &QPushButton::clicked, this, &MapWizardStep4_frm::previewFieldsClicked);
    connect(finish_b, &QPushButton::clicked, this, &MapWizardStep4_frm::finishClicked);
    // A field reopened through the draft's fieldReopened signal refills the field inputs here.
    connect(&map_draft(), &MapDraft::fieldReopened, this, &MapWizardStep4_frm::fieldReopened);
    wire_help_button(help_b);

    place_wizard_step(this);
    load();
}

// Resets the draft's reference-code state, fills the separator list and starts reading the mail
// named by the draft's table and message id.
void MapWizardStep4_frm::load()
{
    step_marker = kStep3a;
    MapDraft &draft = map_draft();
    draft.map_code_kind = 0;
    draft.map_codes_given = false;
    // The entries come in the order of separator_entries, and divideBody indexes that same list,
    // so the two orders must agree.
    for (const SeparatorEntry &entry : separator_entries())
        allval_c->addItem(entry.caption);
    // Entry 0 is refused by divideBody as no separator, so the user has to pick another.
    allval_c->setCurrentIndex(0);
    // The body is read off the screen thread and placed in turns; Next divides the body as
    // read, so it waits for the read, not for the box.
    next_b->setEnabled(false);
    read_mail_body_aside(
        this, draft.map_mail_table, draft.map_message_id,
        [this](QString body) {
            next_b->setEnabled(true);
            // Kept whole so Back can show it again and divideBody can divide it afresh.
            mail_body = std::move(body);
            m_bodyFill->show(mail_body);
        },
        [this](const std::exception &e) {
            // Unread, the body is empty and Next says there is nothing to divide.
            next_b->setEnabled(true);
            core::error_trap(e, QStringLiteral("mapwizardstep45"), QStringLiteral("Command17"));
        });
}

int MapWizardStep4_frm::chosenPosition() const
{
    // With an editable box, typing text that matches no entry leaves currentIndex on the old row,
    // so only the text comparison shows that nothing is chosen.
    const int i = Line_c->currentIndex();
    return i >= 0 && Line_c->itemText(i) == Line_c->currentText() ? i : -1;
}

// In the field half Next adds a field; in the layout half it divides the body.
void MapWizardStep4_frm::nextClicked()
{
    if (step_marker == kStep3b) {
        addThisField();
        return;
    }
    if (next_b->text().toUpper() != kNext.toUpper())
        return;
    // Only throws from setting up the division reach this catch; the job's result is handled in
    // its completion callback.
    try {
        divideBody();
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("mapwizardstep4"), QStringLiteral("nextb click"));
    }
}

void MapWizardStep4_frm::divideBody()
{
    // Separate lines: the body is cut at newlines and line_layout names the layout; the continuous
    // option replaces both with the chosen entry's divider and layout.
    QString divider = QStringLiteral("\n");
    QString layout = line_layout();
    const bool continuous = !seplines_op->isChecked();
    if (continuous) {
        // Typed text that matches no entry leaves none chosen.
        const int entry =
            allval_c->currentText() == allval_c->itemText(allval_c->currentIndex()) ? allval_c->currentIndex() : -1;
        // Entry 0 and typed text matching no entry (-1) both count as no separator chosen.
        if (entry < 1) {
            core::msgbox(separator_missing_text());
            return;
        }
        const SeparatorEntry chosen = separator_entries().at(entry);
        divider = chosen.divider;
        layout = chosen.layout;
    }
    // A long body takes a while to divide and write out piece by piece: that is done off the
    // screen thread, and Next waits for it.
    struct Division {
        QStringList pieces;
        QString shown;
    };
    // Shared so the job and the completion callback reach one result. The body is captured by
    // value, so the job works on its own copy of mail_body.
    auto division = std::make_shared<Division>();
    next_b->setEnabled(false);
    core::run_aside(
        core::JobStage::Mail,
        [division, body = mail_body, divider, continuous](std::stop_token) {
            division->pieces = divide_body(body, divider);
            division->shown = shown_pieces(division->pieces, continuous);
        },
        this,
        [this, division, layout] {
            // Re-enabled before the check, so Next stays usable after an empty division.
            next_b->setEnabled(true);
            // A body that failed to read in load is empty, and it ends up here with no pieces.
            if (division->pieces.isEmpty()) {
                core::error_trap(platform::LqError(platform::errnum::Invalid,
                                                   QStringLiteral("The mail has no text to divide into values.")),
                                 QStringLiteral("mapwizardstep4"), QStringLiteral("nextb click"));
                return;
            }
            showPieces(division->pieces, division->shown, layout);
        });
}

// Runs for every division: the draft's lists and code state are cleared, so fields added under an
// earlier division do not carry over.
void MapWizardStep4_frm::showPieces(const QStringList &pieces, const QString &shown, const QString &layout)
{
    MapDraft &draft = map_draft();
    draft.map_separator_type = layout;
    body_pieces = pieces;
    // One position per piece; index 0, which is position 1, is chosen first.
    m_positions->setCount(pieces.size());
    Line_c->setCurrentIndex(0);
    draft.clearLists();
    draft.map_code_kind = 0;
    draft.map_codes_given = false;
    m_bodyFill->show(shown);

    Frame1->hide();
    Frame2->show();
    pfields_b->show();
    setWindowTitle(kCaptionB);
    finish_b->show();
    next_b->setText(kAddField);
    step_marker = kStep3b;
    field_t->setFocus();
}

// Checks run in order: the name against the database, its use by another field, the position's
// use, and that codes were submitted when the code box is ticked. The first failure shows its
// message and stops; otherwise name, value and index go to the add dialog through the draft's
// pending values.
void MapWizardStep4_frm::addThisField()
{
    MapDraft &draft = map_draft();
    const QString name = field_t->text();
    try {
        const QString refusal = field_name_refusal(core::db_conn(), name);
        if (!refusal.isEmpty()) {
            core::msgbox(refusal);
            field_t->setFocus();
            return;
        }
        if (draft.nameTaken(name, hidden_t->text())) {
            core::msgbox(field_name_taken_text());
            return;
        }
        // The position check goes by the box's text, while the value is taken by index below;
        // typed text that matches no entry is stopped there when its index is -1.
        if (draft.positionTaken(position_of(Line_c->currentText()), hidden_t->text())) {
            core::msgbox(position_taken_text());
            return;
        }
        if (code_ch->isChecked() && !draft.map_codes_given) {
            core::msgbox(codes_missing_text());
            values_b->setFocus();
            return;
        }
        const int index = chosenPosition();
        // A mismatch goes to the error trap below rather than to a prompt.
        if (index < 0 || index >= body_pieces.size())
            throw platform::LqError(platform::errnum::Invalid, QStringLiteral("Invalid property value"));
        draft.pending_field_name = name;
        // Index 0 holds piece 1, as in PositionList.
        draft.pending_field_value = piece_value(body_pieces.at(index));
        draft.pending_position_index = index;

        // Unloading first makes sure a new dialog is built, because its constructor reads the
        // pending name and value set just above.
        core::Screens::unload(QStringLiteral("MapWStep4_Add_frm"));
        auto *dialog = core::Screens::load<MapWStep4_Add_frm>(QStringLiteral("MapWStep4_Add_frm"));
        if (!dialog)
            return;
        // Given after construction; the dialog's Save uses these for the position, the edited name
        // and the code state.
        dialog->setStepInputs({Line_c->currentText(), hidden_t->text(), code_ch->isChecked()});
        const int result = dialog->exec();
        core::Screens::unload(QStringLiteral("MapWStep4_Add_frm"));
        if (result == QDialog::Accepted) {
            // The field is stored: the next position is offered and the inputs start afresh.
            if (index < Line_c->count() - 1)
                Line_c->setCurrentIndex(index + 1);
            field_t->clear();
            code_ch->setChecked(false);
            // Must follow setChecked(false): unticking a ticked box fires toggled, whose handler
            // enables Values.
            values_b->setEnabled(false);
            // Cleared once the field is stored, so the next field must give its own codes before
            // it can be added with the box ticked.
            draft.map_codes_given = false;
            draft.map_code_kind = 0;
            hidden_t->clear();
        }
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("mapwizardstep4"), QStringLiteral("nextb click"));
        return;
    }
    field_t->setFocus();
}

// In the field half, after the user confirms, returns to the layout half with the undivided body;
// in the layout half it closes this window, forgets the chosen mail and shows the previous step.
void MapWizardStep4_frm::backClicked()
{
    if (step_marker == kStep3b) {
        if (core::msgbox(back_from_fields_text(), core::MsgButtons::OkCancel) != core::MsgAnswer::Ok)
            return;
        showFirstHalf();
        return;
    }
    close_form(this, kName);
    map_draft().map_mail_table.clear();
    map_draft().map_message_id.clear();
    core::Screens::show(QStringLiteral("mapWizardStep3_frm"));
}

void MapWizardStep4_frm::showFirstHalf()
{
    Frame1->show();
    Frame2->hide();
    pfields_b->hide();
    finish_b->hide();
    next_b->setText(kNext);
    setWindowTitle(kCaptionA);
    m_bodyFill->show(mail_body);
    step_marker = kStep3a;
}

// Also unloads the reference-code dialog, which is not modal and may still be open.
void MapWizardStep4_frm::quitClicked()
{
    if (!may_quit_wizard(QStringLiteral("mapwizardstep4")))
        return;
    core::Screens::unload(QStringLiteral("MapWRefcode_frm"));
    close_form(this, kName);
}

// Acts only while the code box is ticked, although any change of the box enables the button.
void MapWizardStep4_frm::valuesClicked()
{
    if (!code_ch->isChecked())
        return;
    const QString name = QStringLiteral("MapWRefcode_frm");
    // Pressed again while the dialog is open: brought forward as it is.
    if (core::Screens::isLoaded(name)) {
        core::Screens::show(name);
        return;
    }
    auto *dialog = core::Screens::load<MapWRefcode_frm>(name);
    if (!dialog)
        return;
    // Cancelling the dialog unticks the box and then disables Values, in that order, because
    // unticking enables Values through the toggled handler.
    connect(dialog, &MapWRefcode_frm::cancelled, this, [this] {
        code_ch->setChecked(false);
        values_b->setEnabled(false);
    });
    // The dialog restores an earlier choice only for a field being edited again, found by
    // hidden_t's name.
    dialog->loadFor(code_ch->isChecked(), hidden_t->text());
    core::Screens::show(name);
}

// May throw from the database lookup; both callers trap the error and stop.
QString MapWizardStep4_frm::accountEmail() const
{
    return account_email_of_table(core::db_conn(), map_draft().map_mail_table);
}

void MapWizardStep4_frm::previewFieldsClicked()
{
    // Preview fields opens the preview without save mode; Finish opens it in save mode.
    map_draft().map_preview_save_mode = false;
    QString email;
    try {
        email = accountEmail();
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("mapwizardstep4"), QStringLiteral("pfields_b"));
        return;
    }
    MapWizardPView_frm::showPreview(QStringLiteral("Preview Fields"), email);
    field_t->setFocus();
}

void MapWizardStep4_frm::finishClicked()
{
    MapDraft &draft = map_draft();
    // The layout chosen at the last division is the one saved.
    draft.map_save_separator = draft.map_separator_type;
    draft.map_preview_save_mode = true;
    QString email;
    try {
        email = accountEmail();
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("mapwizardstep4"), QStringLiteral("finish_b"));
        return;
    }
    MapWizardPView_frm::showPreview(QStringLiteral("Save Map"), email);
}

void MapWizardStep4_frm::textareaClicked()
{
    if (auto *panel = qobject_cast<QDialog *>(core::Screens::load(QStringLiteral("textarea_frm"))))
        panel->exec();
}

// Fills the inputs for a field edited again; hidden_t takes the name, which marks the edit for the
// checks and the dialogs. The position is matched by text, ignoring case; if none matches, Line_c
// keeps its current entry.
void MapWizardStep4_frm::fieldReopened(const FieldReopen &reopen)
{
    field_t->setText(reopen.name);
    hidden_t->setText(reopen.name);
    for (int i = 0; i < Line_c->count(); ++i) {
        if (Line_c->itemText(i).compare(reopen.fieldNumber, Qt::CaseInsensitive) == 0) {
            Line_c->setCurrentIndex(i);
            break;
        }
    }
    // A change of the tick enables Values through the toggled handler; an unchanged tick leaves
    // Values as it was.
    code_ch->setChecked(reopen.codeTicked);
    field_t->setFocus();
}

} // namespace mapping
