/*
 * Builds and runs the Labels preference page. The constructor lays out and wires the widgets, then
 * Form_Load fills the Avery and Dymo type and size combos from the catalogue. A program-driven
 * show, or a return to this sub-window from another one, queues Form_Activate, which lists the
 * contact tables and loads the first table's current format and saved names through showdata. The
 * label lines live both in the shared label_lines() array and in List1. New and Save run
 * checksPass and write pageFormat, and OK closes only if save_ok stays true. The activating flag
 * keeps list reloads from counting as a user's choice of saved format.
 */
#include "labels/ui/labelpref.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/prefring.h"
#include "core/ui/screens.h"
#include "labels/ui/add.h"
#include "platform/lqerror.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace labels {

using core::msgbox;
using core::MsgButtons;
using core::MsgIcon;
using core::Screens;

namespace {
// Compared with upper-cased combo text, so the placeholder entry "No saved format found." matches
// it and is never opened or saved over.
const QString kNoSaved = QStringLiteral("NO SAVED FORMAT FOUND.");
// Pixel height shared by the row-number labels and the list items, so each number lines up with
// its row.
constexpr int kRowHeight = 20;

// Names the widget and returns it, so creating and naming fit in one expression.
template <class T> T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    return named(new QPushButton(caption, parent), name);
}

// Editable with NoInsert: typed text stays as edit text and is never added to the item list.
QComboBox *editableCombo(const QString &name, QWidget *parent)
{
    auto *c = named(new QComboBox(parent), name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

// Picks the first type and, if any, the first size; an empty type list leaves both combos
// untouched.
void selectFirst(QComboBox *type, QComboBox *size)
{
    if (type->count() == 0)
        return;
    type->setCurrentIndex(0);
    if (size->count() > 0)
        size->setCurrentIndex(0);
}
} // namespace

LabelPref::LabelPref(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
    core::prefring::setup_page_frame(this, 11);

    Frame1 = named(new QGroupBox(QStringLiteral("Label"), this), QStringLiteral("Frame1"));
    Avery_o = named(new QRadioButton(QStringLiteral("Avery"), Frame1), QStringLiteral("Avery_o"));
    dymo_o = named(new QRadioButton(QStringLiteral("Dymo"), Frame1), QStringLiteral("dymo_o"));
    Combo2 = editableCombo(QStringLiteral("Combo2"), Frame1);
    Combo4 = editableCombo(QStringLiteral("Combo4"), Frame1);
    Combo2_d = editableCombo(QStringLiteral("Combo2_d"), Frame1);
    Combo4_d = editableCombo(QStringLiteral("Combo4_d"), Frame1);
    // A list without typing: only a chosen table reloads the page, so a typed name
    // would be saved against lines of another table.
    Combo3 = named(new QComboBox(Frame1), QStringLiteral("Combo3"));
    Combo3->setMinimumContentsLength(16);
    for (QComboBox *c : {Combo2, Combo2_d})
        c->setMinimumContentsLength(14);
    for (QComboBox *c : {Combo4, Combo4_d})
        c->setMinimumContentsLength(28);

    auto *typeLabel = new QLabel(QStringLiteral("&Type:"), Frame1);
    typeLabel->setBuddy(Combo2);
    auto *sizeLabel = new QLabel(QStringLiteral("Si&ze:"), Frame1);
    sizeLabel->setBuddy(Combo4);
    auto *tableLabel = new QLabel(QStringLiteral("&Account"), Frame1);
    tableLabel->setBuddy(Combo3);
    auto *labelGrid = new QGridLayout(Frame1);
    auto *makers = new QHBoxLayout;
    makers->addWidget(Avery_o);
    makers->addWidget(dymo_o);
    makers->addStretch(1);
    labelGrid->addLayout(makers, 0, 0, 1, 4);
    labelGrid->addWidget(typeLabel, 1, 0);
    labelGrid->addWidget(Combo2, 1, 1);
    // Each Avery combo shares its grid cell with its Dymo twin; the maker buttons show one of each
    // pair.
    labelGrid->addWidget(Combo2_d, 1, 1);
    labelGrid->addWidget(sizeLabel, 1, 2);
    labelGrid->addWidget(Combo4, 1, 3);
    labelGrid->addWidget(Combo4_d, 1, 3);
    labelGrid->addWidget(tableLabel, 2, 0);
    labelGrid->addWidget(Combo3, 2, 1, 1, 3, Qt::AlignLeft);
    labelGrid->setColumnStretch(3, 1);
    Combo2_d->hide();
    Combo4_d->hide();

    auto *linesFrame = named(new QGroupBox(this), QStringLiteral("Frame2"));
    Label4 = named(new QLabel(QStringLiteral("The fields included for labelling are included in this panel. You may "
                                             "fine-tune your fields using this panel. However you cannot change the "
                                             "code values already assigned to a field in the form. To add fields, "
                                             "click the ADD button and choose the fields from your existing "
                                             "form-mail."),
                              linesFrame),
                   QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    Command5 = button(QStringLiteral("Command5"), QStringLiteral("Add..."), linesFrame);
    Command5->setToolTip(QStringLiteral("Add new field"));
    Command6 = button(QStringLiteral("Command6"), QStringLiteral("Delete"), linesFrame);
    Command6->setToolTip(QStringLiteral("Delete Line"));
    Clear_b = button(QStringLiteral("Clear_b"), QStringLiteral("Clear  "), linesFrame);
    List1 = named(new QListWidget(linesFrame), QStringLiteral("List1"));
    List1->setUniformItemSizes(true);
    // Sized to show exactly kLines rows of kRowHeight plus the frame, with no scroll bar, so the
    // number column beside it stays aligned.
    List1->setFixedHeight(kRowHeight * kLines + 2 * List1->frameWidth() + 2);
    List1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    openLabelset = named(new QComboBox(linesFrame), QStringLiteral("openLabelset"));
    openLabelset->setMinimumContentsLength(20);
    openLabelset->setPlaceholderText(QStringLiteral("Open Label Set"));
    // The filter in eventFilter keeps typing out of this list.
    openLabelset->installEventFilter(this);
    Command7 = button(QStringLiteral("Command7"), QStringLiteral("New"), linesFrame);
    Command7->setToolTip(QStringLiteral("Save in new name"));
    Command8 = button(QStringLiteral("Command8"), QStringLiteral("Save"), linesFrame);
    Command8->setToolTip(QStringLiteral("Save Label format"));

    auto *numbers = new QVBoxLayout;
    numbers->setSpacing(0);
    // The top margin matches the list frame, so "1." sits beside the first row.
    numbers->setContentsMargins(0, List1->frameWidth() + 1, 0, 0);
    for (int i = 1; i <= kLines; ++i) {
        auto *n = new QLabel(QStringLiteral("%1.").arg(i), linesFrame);
        n->setFixedHeight(kRowHeight);
        numbers->addWidget(n);
    }
    numbers->addStretch(1);
    auto *editButtons = new QVBoxLayout;
    editButtons->addWidget(Command5);
    editButtons->addWidget(Command6);
    editButtons->addWidget(Clear_b);
    editButtons->addStretch(1);
    auto *linesRow = new QHBoxLayout;
    linesRow->addLayout(numbers);
    linesRow->addWidget(List1, 1, Qt::AlignTop);
    linesRow->addLayout(editButtons);
    auto *savedRow = new QHBoxLayout;
    savedRow->addWidget(openLabelset, 1);
    savedRow->addWidget(Command7);
    savedRow->addWidget(Command8);
    auto *linesLayout = new QVBoxLayout(linesFrame);
    linesLayout->addWidget(Label4);
    linesLayout->addLayout(linesRow);
    linesLayout->addLayout(savedRow);

    Command1 = button(QStringLiteral("Command1"), QStringLiteral("OK"), this);
    Command2 = button(QStringLiteral("Command2"), QStringLiteral("Cancel"), this);
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"), this);
    Command1->setDefault(true);

    // The page switches of the ring stay hidden: the user leaves through OK,
    // Cancel or the menu.
    Combo1 = named(new QComboBox(this), QStringLiteral("Combo1"));
    core::prefring::setup_selector(Combo1, formName(),
                                   {QStringLiteral("General"), QStringLiteral("Accounts"), QStringLiteral("Labels"),
                                    QStringLiteral("Map mails"), QStringLiteral("Online Form")});
    Command3 = button(QStringLiteral("Command3"), QStringLiteral("&Prev"), this);
    Command4 = button(QStringLiteral("Command4"), QStringLiteral("&Next"), this);
    Combo1->hide();
    Command3->hide();
    Command4->hide();

    auto *left = new QVBoxLayout;
    left->addWidget(Frame1);
    left->addWidget(linesFrame, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(Command1);
    right->addWidget(Command2);
    right->addWidget(help_b);
    right->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);

    connect(Avery_o, &QRadioButton::clicked, this, &LabelPref::Avery_o_Click);
    connect(dymo_o, &QRadioButton::clicked, this, &LabelPref::dymo_o_Click);
    // Choosing a type selects the size at the same index, and the reverse, which relies on both
    // lists being filled in catalogue order; an index past the other list's end is ignored.
    const auto pair = [](QComboBox *from, QComboBox *to) {
        connect(from, &QComboBox::activated, to, [to](int index) {
            if (index >= 0 && index < to->count())
                to->setCurrentIndex(index);
        });
    };
    pair(Combo2, Combo4);
    pair(Combo4, Combo2);
    pair(Combo2_d, Combo4_d);
    pair(Combo4_d, Combo2_d);
    connect(Combo3, &QComboBox::activated, this, &LabelPref::Combo3_Click);
    connect(Command5, &QPushButton::clicked, this, &LabelPref::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &LabelPref::Command6_Click);
    connect(Clear_b, &QPushButton::clicked, this, &LabelPref::Clear_b_Click);
    connect(Command7, &QPushButton::clicked, this, &LabelPref::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &LabelPref::Command8_Click);
    connect(Command1, &QPushButton::clicked, this, &LabelPref::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &LabelPref::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &LabelPref::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &LabelPref::Command4_Click);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(11); });
    // currentIndexChanged also fires on changes made by code, which is why reloads raise
    // activating around them.
    connect(openLabelset, &QComboBox::currentIndexChanged, this, &LabelPref::openLabelset_Click);
    // Escape clicks Cancel and Return or Enter click OK, for any widget inside this page.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, Command2, &QPushButton::click);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, Command1, &QPushButton::click);
    }

    Form_Load();
}

void LabelPref::Form_Load()
{
    // Starts with empty shared lines and Avery selected. A catalogue error is trapped, and the
    // combos then stay empty.
    clear_label_lines();
    Avery_o->setChecked(true);
    try {
        const Catalogue catalogue = read_catalogue();
        for (const LabelStock &s : catalogue.avery) {
            Combo2->addItem(s.type);
            Combo4->addItem(s.size);
        }
        for (const LabelStock &s : catalogue.dymo) {
            Combo2_d->addItem(s.type);
            Combo4_d->addItem(s.size);
        }
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("LabelPref"), QStringLiteral("Form_Load"));
    }
    // No stock is selected and the edit text is blank until a saved format or a maker click fills
    // them.
    for (QComboBox *c : {Combo2, Combo4, Combo2_d, Combo4_d}) {
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
}

void LabelPref::setSelector(const QString &text)
{
    // MatchFixedString matches case-insensitively; text not in the list leaves the selector as it
    // is.
    const int i = Combo1->findText(text, Qt::MatchFixedString);
    if (i >= 0)
        Combo1->setCurrentIndex(i);
}

void LabelPref::hookSubWindow()
{
    // The connection is made once. Outside an MDI sub-window m_frame stays null and no hook is
    // made, so only event's show handling reloads the page.
    if (m_frame)
        return;
    m_frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (!m_frame || !m_frame->mdiArea())
        return;
    // Coming back from a message box leaves the same sub-window active: that is
    // no activation, so only a change from another sub-window counts.
    connect(m_frame->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *w) {
        if (!w)
            return;
        // Example: after a message box closes, this sub-window is activated again with
        // m_lastActive already m_frame, so changed is false and nothing reloads.
        const bool changed = w == m_frame && m_lastActive != m_frame;
        m_lastActive = w;
        // Queued so Form_Activate runs after the activation has finished, and only while the page
        // is visible.
        if (changed && isVisible())
            QMetaObject::invokeMethod(this, &LabelPref::Form_Activate, Qt::QueuedConnection);
    });
}

bool LabelPref::event(QEvent *e)
{
    // Only shows made by the program count; spontaneous ones from the window system, such as a
    // restore, do not reload.
    if (e->type() == QEvent::Show && !e->spontaneous()) {
        hookSubWindow();
        // With no sub-window, every such show reloads; with one, a show reloads only if it was not
        // already the last active window.
        if (!m_frame || m_lastActive != m_frame) {
            m_lastActive = m_frame;
            QMetaObject::invokeMethod(this, &LabelPref::Form_Activate, Qt::QueuedConnection);
        }
    }
    return QWidget::event(e);
}

bool LabelPref::eventFilter(QObject *watched, QEvent *e)
{
    // The saved-format list can be chosen from, never edited or searched.
    if (watched == openLabelset && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        const auto *k = static_cast<QKeyEvent *>(e);
        // Delete and every key that produces text are swallowed; Return, Enter, Escape and Tab are
        // let through so the OK and Cancel shortcuts and focus moves still work.
        if (k->key() == Qt::Key_Delete || !k->text().isEmpty()) {
            if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter && k->key() != Qt::Key_Escape &&
                k->key() != Qt::Key_Tab)
                return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void LabelPref::Form_Activate()
{
    QStringList tables;
    try {
        tables = contact_tables();
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("LabelPref"), QStringLiteral("Form_Activate"));
        return;
    }
    // No contact table: the page is hidden and the mapping form opened instead, with nothing
    // loaded.
    if (tables.isEmpty()) {
        Screens::hide(formName());
        msgbox(QStringLiteral("The online fields have not been mapped. Please map the fields."));
        Screens::show(QStringLiteral("Format_mail_frm"));
        return;
    }
    Combo3->clear();
    Combo3->addItems(tables);
    // Activation always goes back to the first table, dropping any earlier choice.
    Combo3->setCurrentIndex(0);
    table_selected = Combo3->currentText();
    clear_label_lines();
    List1->clear();
    // Raised so the index change from clearing openLabelset is not taken as a choice; showdata
    // then keeps it raised as well.
    activating = true;
    openLabelset->clear();
    showdata();
    activating = false;
}

void LabelPref::Combo3_Click()
{
    clear_label_lines();
    activating = true; // emptying the list is no choice of a format
    openLabelset->clear();
    activating = false;
    // Read after the combo has changed, so the add dialog gets the newly chosen table.
    table_selected = Combo3->currentText();
    try {
        showdata();
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Labelpref"), QStringLiteral("Combo3_Click"));
    }
}

// setChecked does not emit clicked, so the matching handler is called directly to swap the combos.
void LabelPref::setMaker(bool dymo)
{
    (dymo ? dymo_o : Avery_o)->setChecked(true);
    if (dymo)
        dymo_o_Click();
    else
        Avery_o_Click();
}

void LabelPref::Avery_o_Click()
{
    Combo2->show();
    Combo4->show();
    Combo2_d->hide();
    Combo4_d->hide();
    selectFirst(Combo2, Combo4);
}

void LabelPref::dymo_o_Click()
{
    Combo2_d->show();
    Combo4_d->show();
    Combo2->hide();
    Combo4->hide();
    selectFirst(Combo2_d, Combo4_d);
}

void LabelPref::showFormat(const QString &ltype, const QString &lsize)
{
    // Edit texts are set after setMaker, because setMaker selects the first stock and these values
    // must overwrite it; editable combos show text that is not in the catalogue too.
    const bool dymo = is_dymo_type(ltype);
    setMaker(dymo);
    (dymo ? Combo2_d : Combo2)->setEditText(ltype);
    (dymo ? Combo4_d : Combo4)->setEditText(lsize);
}

void LabelPref::fillLines(const LabelLines &lines, bool fromFormat)
{
    List1->clear();
    for (int i = 0; i < kLines; ++i) {
        // Lines from a saved format are trimmed, while the current format's lines are kept as
        // given; both are copied to label_lines() so it matches the list.
        const QString text = fromFormat ? lines[i].trimmed() : lines[i];
        label_lines()[i] = text;
        auto *item = new QListWidgetItem(text.isEmpty() ? QStringLiteral(" ") : text);
        item->setSizeHint(QSize(0, kRowHeight));
        List1->addItem(item);
    }
}

void LabelPref::showdata()
{
    const bool wasActivating = activating;
    activating = true;
    try {
        // Without a current format, only the Avery combos are reset, List1 is emptied and
        // label_lines() is left as the caller cleared it.
        if (const auto current = current_format(Combo3->currentText())) {
            showFormat(current->ltype, current->lsize);
            fillLines(current->lines, false);
        } else {
            if (Combo2->count() > 0) {
                Combo2->setCurrentIndex(0);
                Combo4->setCurrentIndex(Combo4->count() > 0 ? 0 : -1);
            }
            List1->clear();
        }
        openLabelset->clear();
        const SavedNames saved = saved_names(Combo3->currentText());
        if (saved.names.isEmpty())
            openLabelset->addItem(QStringLiteral("No saved format found."));
        else
            openLabelset->addItems(saved.names);
        // Restored before the entry is chosen. From Combo3_Click the flag was false, so a
        // resulting index change runs openLabelset_Click and loads that saved format; from
        // Form_Activate it stays true and only the current format shows.
        activating = wasActivating;
        // A negative saved.current means no saved format is current, so entry 0 is chosen.
        openLabelset->setCurrentIndex(saved.current >= 0 ? saved.current : 0);
    } catch (const platform::LqError &e) {
        activating = wasActivating;
        core::error_trap(e, QStringLiteral("LabelPref"), QStringLiteral("Showdata"));
    }
}

void LabelPref::openLabelset_Click()
{
    // Nothing loads during reloads or when the list is emptied (index -1).
    if (activating || openLabelset->currentIndex() < 0)
        return;
    const QString name = openLabelset->currentText();
    if (name.toUpper() == kNoSaved)
        return;
    try {
        // A name that no longer resolves for this table becomes an LqError, so the trap reports
        // it.
        const auto format = find_format(name, Combo3->currentText());
        if (!format)
            throw platform::LqError(platform::errnum::Database,
                                    QStringLiteral("The label format '%1' no longer exists.").arg(name));
        showFormat(format->ltype, format->lsize);
        fillLines(format->lines, true);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("LabelPref"), QStringLiteral("openlabelset_Click"));
    }
}

// Rebuilds List1 from label_lines() as it stands, with no trimming and no space shown for empty
// lines.
void LabelPref::showdata_add()
{
    List1->clear();
    for (const QString &line : label_lines()) {
        auto *item = new QListWidgetItem(line);
        item->setSizeHint(QSize(0, kRowHeight));
        List1->addItem(item);
    }
}

void LabelPref::Command5_Click()
{
    // Nothing happens if the dialog cannot be loaded; show returns at once rather than blocking
    // like exec.
    auto *dialog = Screens::load<add>(add::formName());
    if (!dialog)
        return;
    dialog->Form_Load(table_selected);
    // Modal over the whole program; the page goes on when its OK or Cancel closes it.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void LabelPref::Command6_Click()
{
    const int row = List1->currentRow();
    // Delete needs a current row that is also selected; a current but deselected row is refused.
    if (row < 0 || !List1->currentItem() || !List1->currentItem()->isSelected()) {
        msgbox(QStringLiteral("Please make a selection and then click Delete."), MsgButtons::Ok,
               QStringLiteral("Preferences"), MsgIcon::Critical);
        return;
    }
    // A row past kLines is blanked in the list only, as the shared array has no slot for it.
    if (row < kLines)
        label_lines()[row].clear();
    List1->item(row)->setText(QString());
}

void LabelPref::Clear_b_Click()
{
    clear_label_lines();
    // Only the texts are blanked, so List1 keeps its row count and pageFormat still reads each
    // row.
    for (int i = 0; i < List1->count(); ++i)
        List1->item(i)->setText(QString());
}

bool LabelPref::checksPass()
{
    // The checks run in order: lines, then stock available for the checked maker, then the type
    // name. The first refusal is shown and stops the save.
    if (const QString refusal = check_lines(label_lines()); !refusal.isEmpty()) {
        msgbox(refusal, MsgButtons::Ok);
        return false;
    }
    if ((dymo_o->isChecked() && Combo2_d->count() == 0) || (Avery_o->isChecked() && Combo2->count() == 0)) {
        msgbox(QStringLiteral("No label formats available"), MsgButtons::Ok);
        return false;
    }
    const QString ltype = (dymo_o->isChecked() ? Combo2_d : Combo2)->currentText();
    if (const QString refusal = check_type_name(ltype); !refusal.isEmpty()) {
        msgbox(refusal, MsgButtons::Ok, QString(), MsgIcon::Information);
        return false;
    }
    return true;
}

// Lines are read from List1, trimmed, not from label_lines(); rows the list lacks keep the
// LabelFormat default.
LabelFormat LabelPref::pageFormat(const QString &name) const
{
    LabelFormat f;
    const bool dymo = dymo_o->isChecked();
    f.ltype = (dymo ? Combo2_d : Combo2)->currentText();
    f.lsize = (dymo ? Combo4_d : Combo4)->currentText();
    f.recdesc = name.trimmed();
    f.table_name = Combo3->currentText().trimmed();
    for (int i = 0; i < kLines && i < List1->count(); ++i)
        f.lines[i] = List1->item(i)->text().trimmed();
    return f;
}

void LabelPref::Command7_Click()
{
    if (!checksPass()) {
        save_ok = false;
        return;
    }
    QString name;
    // Re-asks while the name is blank; cancelling returns without changing save_ok.
    for (;;) {
        const std::optional<QString> answer =
            core::inputbox(QStringLiteral("Enter a name for this Label format: "), QStringLiteral("Save"));
        if (!answer)
            return;
        name = answer->trimmed();
        if (!name.isEmpty())
            break;
        msgbox(QStringLiteral("Name for the Label format cannot be left blank"), MsgButtons::Ok, QString(),
               MsgIcon::Information);
    }
    try {
        // Checked by name alone, without the table, before anything is written; a duplicate stops
        // the save.
        if (name_exists(name)) {
            msgbox(QStringLiteral("Name already exists"), MsgButtons::Ok);
            save_ok = false;
            return;
        }
        insert_new_format(pageFormat(name));
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Labelpref"), QStringLiteral("Command7"));
        return;
    }
    // The page closes only after a successful insert.
    Screens::unloadLater(formName());
}

void LabelPref::Command8_Click()
{
    // With only the placeholder or an empty list, there is no format to save over, so the user is
    // sent to New.
    if (openLabelset->currentText().toUpper() == kNoSaved || openLabelset->count() == 0) {
        msgbox(QStringLiteral("Click new to save "), MsgButtons::Ok);
        save_ok = false;
        return;
    }
    if (!checksPass()) {
        save_ok = false;
        return;
    }
    try {
        // Writes over the saved format named by the current entry of openLabelset.
        save_format(pageFormat(openLabelset->currentText()));
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Labelpref"), QStringLiteral("Command8"));
    }
}

void LabelPref::Command1_Click()
{
    // Set first so only a refusal in Command8_Click, which clears it, keeps the page open; an
    // LqError trapped there leaves it true.
    save_ok = true;
    Command8_Click();
    if (save_ok)
        Screens::unloadLater(formName());
}

void LabelPref::Command2_Click()
{
    Screens::unloadLater(formName());
}

void LabelPref::Command3_Click()
{
    // The hidden Prev switch steps the preference ring to the Accounts page.
    core::prefring::step(formName(), QStringLiteral("Accounts"));
}

void LabelPref::Command4_Click()
{
    // The hidden Next switch steps to the mail mapping form.
    core::prefring::step(formName(), QStringLiteral("Format_mail_frm"));
}

} // namespace labels
