/*
 * Builds the closing pages of the form wizard. Step 7 collects the links shown at the foot of the
 * online form, with dialogs for adding a link, building meta tags and explaining them, and an end
 * page saves the form and passes on to publishing. Step 7 keeps two list widgets in step: a
 * visible one of link names and a hidden one of addresses. Every add, delete and move changes
 * both, so row i always pairs name i with address i. link_info finds the open step 7 by its
 * registered name and appends to it, so step 7 must be loaded before that dialog's OK. Done saves
 * the pairs and opens finish01, where Save must succeed before Publish moves on to finish02; store
 * errors (LqError) are caught and handed to the error trap with the page's name.
 */
#include "formdesign/ui/finishing.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/modal.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/widgets.h"
#include "formpublish/formpage.h"
#include "platform/lqerror.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace formdesign {

namespace {

// Returns a new, parentless label that word-wraps, for paragraphs of guidance text; the layout it
// is added to takes ownership through Qt's reparenting.
QLabel *wrapped(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// Scales the label's current point size, so with a 10pt font a scale of 1.3 gives a 13pt bold
// heading; the default 1.0 only makes the text bold.
QLabel *boldLabel(const QString &text, double scale = 1.0)
{
    auto *l = new QLabel(text);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    return l;
}

// Registered name of step 7: the constructor passes it to WizardStep and link_info looks the page
// up by it, so both must use this one constant.
const QString kStep7 = QStringLiteral("builder7_frm");

} // namespace

// ---------------------------------------------------------------- Step 7

builder7_frm::builder7_frm(QWidget *parent) : WizardStep(kStep7, QStringLiteral("Form builder"), 62, parent)
{
    links_l = named(new QListWidget, QStringLiteral("links_l"));
    // Parented to the page so it is owned even though it is never placed in a layout; it holds the
    // address for each row of links_l and stays hidden.
    links_name_lh = named(new QListWidget(this), QStringLiteral("links_name_lh"));
    links_name_lh->hide();
    add_b = pushButton(QStringLiteral("add_b"), QStringLiteral("Add..."));
    delete_b = pushButton(QStringLiteral("delete_b"), QStringLiteral("Delete"));
    mup_b = pushButton(QStringLiteral("mup_b"), QStringLiteral("Move up"));
    mdown_b = pushButton(QStringLiteral("mdown_b"), QStringLiteral("Move down"));
    metatags_b = pushButton(QStringLiteral("metatags_b"), QStringLiteral("Meta tags"));
    metaq_b = pushButton(QStringLiteral("metaq_b"), QStringLiteral("?"));
    // Width is derived from the height to make a near-square "?" button, e.g. a hint height of 23
    // gives a width of 27.
    metaq_b->setFixedWidth(metaq_b->sizeHint().height() + 4);
    previietemp_b = pushButton(QStringLiteral("previietemp_b"), QStringLiteral("Preview the template"));
    back_b = pushButton(QStringLiteral("back_b"), QStringLiteral("« Back"));
    Command5 = pushButton(QStringLiteral("Command5"), QStringLiteral("Done !"));
    QFont bold = Command5->font();
    bold.setBold(true);
    Command5->setFont(bold);
    Command5->setDefault(true);
    cancel_b = pushButton(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    help_b = pushButton(QStringLiteral("help_b"), QStringLiteral("&Help"));

    auto *listButtons = new QVBoxLayout;
    listButtons->addWidget(add_b);
    listButtons->addWidget(delete_b);
    listButtons->addWidget(mup_b);
    listButtons->addWidget(mdown_b);
    listButtons->addStretch();
    auto *metaFrame = new QGroupBox;
    auto *metaRow = new QHBoxLayout(metaFrame);
    metaRow->addWidget(metatags_b);
    metaRow->addWidget(metaq_b);
    listButtons->addWidget(metaFrame);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(links_l, 1);
    listRow->addLayout(listButtons);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(previietemp_b);
    buttons->addStretch();
    buttons->addWidget(back_b);
    buttons->addWidget(Command5);
    buttons->addSpacing(12);
    buttons->addWidget(cancel_b);
    buttons->addWidget(help_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel(QStringLiteral("Step 7"), 1.3));
    layout->addWidget(wrapped(QStringLiteral(
        "Now that you have finished building your form, why not ensure this page does not reach a dead-end when "
        "visited on the web. You may do so by adding some links to other main parts of your site.")));
    layout->addWidget(new QLabel(QStringLiteral("These links will appear at the bottom of your online form")));
    layout->addLayout(listRow, 1);
    layout->addLayout(buttons);

    connect(add_b, &QPushButton::clicked, this, &builder7_frm::add_b_Click);
    connect(delete_b, &QPushButton::clicked, this, &builder7_frm::delete_b_Click);
    connect(mup_b, &QPushButton::clicked, this, &builder7_frm::mup_b_Click);
    connect(mdown_b, &QPushButton::clicked, this, &builder7_frm::mdown_b_Click);
    // The meta tag builder is shown modally and unloaded once it closes; nothing on this page
    // depends on its result.
    connect(metatags_b, &QPushButton::clicked, this, [] {
        core::show_modal(QStringLiteral("meta_form"));
        core::Screens::unload(QStringLiteral("meta_form"));
    });
    connect(metaq_b, &QPushButton::clicked, this, [] {
        core::show_modal(QStringLiteral("help_meta"));
        core::Screens::unload(QStringLiteral("help_meta"));
    });
    connect(previietemp_b, &QPushButton::clicked, this, &builder7_frm::previietemp_b_Click);
    // Back returns to the field editor without saving the link list; only Done stores it.
    connect(back_b, &QPushButton::clicked, this, [this] { goTo(QStringLiteral("step6_frm")); });
    connect(Command5, &QPushButton::clicked, this, &builder7_frm::Command5_Click);
    connect(cancel_b, &QPushButton::clicked, this, &builder7_frm::reject);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(62); });

    useStepSize();
    // Runs last, after every widget it fills and every button list_generate enables has been
    // created.
    Form_Load();
}

// Each stored link is appended through addLink so both lists grow together. If reading fails the
// lists keep whatever was added before the throw, and list_generate still runs so the buttons
// match the rows actually present.
void builder7_frm::Form_Load()
{
    try {
        for (const LinkRow &link : read_links())
            addLink(link.link_name, link.link_file);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder7_frm"), QStringLiteral("Form_load"));
    }
    list_generate();
}

void builder7_frm::addLink(const QString &name, const QString &address)
{
    links_l->addItem(name);
    links_name_lh->addItem(address);
}

// Reactivation, e.g. after a modal dialog over step 7 closes, re-derives the button states from
// the current row count before normal event handling.
bool builder7_frm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        list_generate();
    return WizardStep::event(event);
}

// Moving needs at least two rows and deleting at least one: with a single link Delete is enabled
// and both move buttons are disabled; with none all three are disabled.
void builder7_frm::list_generate()
{
    const int n = links_l->count();
    mup_b->setEnabled(n > 1);
    mdown_b->setEnabled(n > 1);
    delete_b->setEnabled(n > 0);
}

// link_info appends the new row itself through addLink, so this method only opens it and refreshes
// the button states afterwards. If the load returns no widget, the reparenting is skipped and the
// dialog is still shown by name.
void builder7_frm::add_b_Click()
{
    if (QWidget *dialog = core::Screens::load(QStringLiteral("link_info")))
        dialog->setParent(this, dialog->windowFlags()); // opens centred on step 7
    core::show_modal(QStringLiteral("link_info"));
    core::Screens::unload(QStringLiteral("link_info"));
    list_generate();
}

void builder7_frm::delete_b_Click()
{
    const int i = links_l->currentRow();
    // A current row must also be selected, because the list can keep a current row after its
    // selection has been cleared; without a selected row nothing is deleted.
    if (i < 0 || !links_l->item(i)->isSelected())
        return;
    // takeItem only detaches the item, so it is deleted explicitly; the same row is removed from
    // the hidden list to keep the name and address pairs aligned.
    delete links_l->takeItem(i);
    delete links_name_lh->takeItem(i);
    list_generate();
}

// Both rows must be valid. The index to is applied after the take, when the list is one shorter:
// with rows A, B, C, moving A from 0 to 1 takes A (leaving B, C) and inserts at 1, giving B, A, C.
// Making the moved row current lets repeated clicks keep moving it.
void builder7_frm::moveEntry(int from, int to)
{
    QListWidgetItem *name = links_l->takeItem(from);
    QListWidgetItem *address = links_name_lh->takeItem(from);
    links_l->insertItem(to, name);
    links_name_lh->insertItem(to, address);
    links_l->setCurrentRow(to);
}

void builder7_frm::mup_b_Click()
{
    const int i = links_l->currentRow();
    // Row 0 cannot move up, and a current row without a selection is ignored, as in delete.
    if (i <= 0 || !links_l->item(i)->isSelected())
        return;
    moveEntry(i, i - 1);
}

void builder7_frm::mdown_b_Click()
{
    const int i = links_l->currentRow();
    // The last row cannot move down; with three rows only rows 0 and 1 pass.
    if (i < 0 || i >= links_l->count() - 1 || !links_l->item(i)->isSelected())
        return;
    moveEntry(i, i + 1);
}

void builder7_frm::previietemp_b_Click()
{
    try {
        // Preview generates the page with false, as finish01's preview does; only finish01's Save
        // passes true, after copying to the final form.
        formpublish::generate_form_page(false);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder7_frm"), QStringLiteral("previietemp_b"));
    }
}

void builder7_frm::Command5_Click()
{
    // Pairs are collected in the order shown, so the order set with the move buttons is the order
    // saved.
    QList<LinkRow> links;
    for (int i = 0; i < links_l->count(); ++i)
        links << LinkRow{links_l->item(i)->text(), links_name_lh->item(i)->text()};
    try {
        save_links(links);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder7_frm"), QStringLiteral("Command5"));
        // On a failed save the wizard stays on step 7 so the links are not lost.
        return;
    }
    goTo(QStringLiteral("finish01"));
}

// ---------------------------------------------------------------- add a link

link_info::link_info(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("link_info"));
    setWindowTitle(QStringLiteral("Form builder"));
    // Title bar with only a close button; Cancel and the close button both reject without adding a
    // link.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    ldesc_txt = named(new QLineEdit, QStringLiteral("ldesc_txt"));
    lfile_txt = named(new QLineEdit, QStringLiteral("lfile_txt"));
    ldesc_txt->setMinimumWidth(260);
    Command1 = pushButton(QStringLiteral("Command1"), QStringLiteral("OK"));
    Command2 = pushButton(QStringLiteral("Command2"), QStringLiteral("Cancel"));
    Command1->setDefault(true);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Link name"), ldesc_txt);
    form->addRow(QStringLiteral("Web page link(URL)"), lfile_txt);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, &link_info::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &link_info::reject);
    // The size is fixed to the layout's hint, computed once all rows and buttons exist.
    setFixedSize(sizeHint());
}

// Clears both fields on every showing, so each Add starts from empty inputs with the cursor in the
// name field.
void link_info::showEvent(QShowEvent *event)
{
    ldesc_txt->clear();
    lfile_txt->clear();
    ldesc_txt->setFocus();
    QDialog::showEvent(event);
}

void link_info::Command1_Click()
{
    // The name is checked first, then the address; each failure names the empty field, focuses it
    // and keeps the dialog open.
    if (ldesc_txt->text().isEmpty()) {
        core::msgbox(QStringLiteral("Type the links description"));
        ldesc_txt->setFocus();
        return;
    }
    if (lfile_txt->text().isEmpty()) {
        core::msgbox(QStringLiteral("Type the link filename"));
        lfile_txt->setFocus();
        return;
    }
    const QString address = lfile_txt->text();
    if (address.startsWith(QLatin1String("www")) && !address.startsWith(QLatin1String("http")))
        lfile_txt->setText(QStringLiteral("http://") + address);
    // Without an open step 7 the link has nowhere to go, so error 91 is reported and the dialog
    // stays open instead of accepting.
    auto *step = core::Screens::find<builder7_frm>(kStep7);
    if (!step) {
        core::error_trap(91, QStringLiteral("Step 7 is not open"), QStringLiteral("link info"),
                         QStringLiteral("command1 click"));
        return;
    }
    step->addLink(ldesc_txt->text(), lfile_txt->text());
    accept();
}

// ---------------------------------------------------------------- Meta Tag Builder

meta_form::meta_form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("meta_form"));
    setWindowTitle(QStringLiteral("Meta Tag Builder"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_keyword_c = named(new QComboBox, QStringLiteral("m_keyword_c"));
    m_desc_t = named(new QPlainTextEdit, QStringLiteral("m_desc_t"));
    // No wrapping with both scroll bars always shown, so long meta content stays on one line; Tab
    // moves focus instead of inserting a tab.
    m_desc_t->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_desc_t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_desc_t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_desc_t->setTabChangesFocus(true);
    add_b = pushButton(QStringLiteral("add_b"), QStringLiteral("Add..."));
    ok_b = pushButton(QStringLiteral("ok_b"), QStringLiteral("OK"));
    cancel_b = pushButton(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    ok_b->setDefault(true);

    auto *example = new QLabel(QStringLiteral("<META NAME=\"author\" CONTENT=\"Your organisation\">"));
    example->setTextFormat(Qt::PlainText);
    QFont mono = example->font();
    mono.setFamily(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::Monospace);
    example->setFont(mono);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Value"), m_keyword_c);
    form->addRow(QStringLiteral("Content"), m_desc_t);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add_b);
    buttons->addWidget(ok_b);
    buttons->addWidget(cancel_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        wrapped(QStringLiteral("Lumenquill Wizard has already added the following tag to your online form:")));
    layout->addWidget(example);
    layout->addLayout(form, 1);
    layout->addLayout(buttons);

    connect(m_keyword_c, &QComboBox::currentIndexChanged, this, &meta_form::keywordChosen);
    connect(add_b, &QPushButton::clicked, this, &meta_form::validate_data);
    // OK closes only when validate_data reports the description was stored; Add stores the current
    // keyword but keeps the dialog open for another.
    connect(ok_b, &QPushButton::clicked, this, [this] {
        validate_data();
        if (m_stored)
            accept();
    });
    connect(cancel_b, &QPushButton::clicked, this, &meta_form::reject);
    resize(440, 300);
    Form_Load();
}

// m_loading makes keywordChosen return early while the combo is filled, so adding items does not
// trigger a store lookup for each one; the first row's description is then set directly. With no
// stored rows the combo and the description stay empty.
void meta_form::Form_Load()
{
    try {
        const QList<MetaRow> rows = read_meta();
        if (rows.isEmpty())
            return;
        const QString first = rows.first().meta_desc;
        m_loading = true;
        for (const MetaRow &row : rows)
            m_keyword_c->addItem(row.meta_name);
        m_keyword_c->setCurrentIndex(0);
        m_loading = false;
        m_desc_t->setPlainText(first);
    } catch (const platform::LqError &e) {
        // The flag is reset on failure too, otherwise every later keyword choice would be ignored.
        m_loading = false;
        core::error_trap(e, QStringLiteral("meta form"), QStringLiteral("form load"));
    }
}

// The description is cleared before the guard, so during loading it stays empty until Form_Load
// sets it; index -1 (an emptied combo) and a keyword with no stored row also leave it empty.
void meta_form::keywordChosen(int index)
{
    m_desc_t->clear();
    if (m_loading || index < 0)
        return;
    try {
        const auto row = read_meta_row(m_keyword_c->itemText(index));
        if (row)
            m_desc_t->setPlainText(row->meta_desc);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("meta form"), QStringLiteral("m_keyword_c"));
    }
}

void meta_form::validate_data()
{
    // Reset first so that a failed check is seen as not stored by the OK handler.
    m_stored = false;
    if (m_desc_t->toPlainText().isEmpty()) {
        core::msgbox(QStringLiteral("Enter the description for the keyword"));
        m_desc_t->setFocus();
        return;
    }
    m_stored = true;
    write_data();
}

void meta_form::write_data()
{
    try {
        // Fully qualified so the store function of the same name is called rather than this
        // member, which would hide it.
        formdesign::write_data(m_keyword_c->currentText(), m_desc_t->toPlainText());
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Meta_form"), QStringLiteral("write_data"));
    }
}

// ---------------------------------------------------------------- explanation pop-up

help_meta::help_meta(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("help_meta"));
    // Frameless tool window drawn as a pale yellow note with black text; the style sheet adds a
    // one-pixel border around the class.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::Tool);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 192));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setStyleSheet(QStringLiteral("help_meta { border: 1px solid black; }"));
    ok_b = pushButton(QStringLiteral("ok_b"), QStringLiteral("OK"));
    QFont bold = ok_b->font();
    bold.setBold(true);
    ok_b->setFont(bold);
    ok_b->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel(QStringLiteral("Meta tags:")));
    // Fixed explanation text, one label per line, so the lines break where written rather than by
    // wrapping.
    for (const char *line : {"Meta tags are keywords and other", "information about the web page that allow",
                             "search engines to list on the world wide web."})
        layout->addWidget(new QLabel(QString::fromLatin1(line)));
    layout->addWidget(ok_b, 0, Qt::AlignHCenter);
    connect(ok_b, &QPushButton::clicked, this, &help_meta::accept);
    setFixedSize(sizeHint());
    core::place_centred_when_shown(this);
}

// ---------------------------------------------------------------- end page

finish01::finish01(QWidget *parent) : WizardStep(QStringLiteral("finish01"), QStringLiteral("Form builder"), 63, parent)
{
    preview_b = pushButton(QStringLiteral("preview_b"), QStringLiteral("Preview of the finished form"));
    publish_b = pushButton(QStringLiteral("publish_b"), QStringLiteral("Publish the finished form"));
    cancel_b = pushButton(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    save_b = pushButton(QStringLiteral("save_b"), QStringLiteral("Save"));
    help_b = pushButton(QStringLiteral("help_b"), QStringLiteral("&Help"));
    save_b->setDefault(true);

    auto *congratulations = boldLabel(QStringLiteral("Congratulations!"), 1.4);
    congratulations->setAlignment(Qt::AlignHCenter);
    auto *actions = new QVBoxLayout;
    actions->addWidget(preview_b);
    actions->addWidget(publish_b);
    auto *actionRow = new QHBoxLayout;
    actionRow->addStretch();
    actionRow->addLayout(actions);
    actionRow->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_b);
    buttons->addWidget(save_b);
    buttons->addWidget(help_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(congratulations);
    layout->addSpacing(8);
    layout->addWidget(wrapped(QStringLiteral(
        "You have now successfully built an online form. The next step is to upload the form to your web site. "
        "Lumenquill Wizard enables you to publish your form provided your web host has allowed the publishing and "
        "execution of formMail scripts from your site.")));
    layout->addWidget(wrapped(
        QStringLiteral("If you are not sure, it is advisable to contact your web host before proceeding further. You "
                       "may save this form and return to publish it when you are ready.")));
    layout->addSpacing(12);
    layout->addLayout(actionRow);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(preview_b, &QPushButton::clicked, this, &finish01::preview_b_Click);
    connect(publish_b, &QPushButton::clicked, this, &finish01::publish_b_Click);
    connect(save_b, &QPushButton::clicked, this, &finish01::save_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &finish01::reject);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(63); });
    useStepSize();
    // Enter saves first; once saved it publishes.
    save_b->setFocus();
}

// Copies the design to the final form and then generates the final page; only if both succeed is
// Save disabled and Publish made the default. A failure leaves Save enabled so it can be retried.
void finish01::save_b_Click()
{
    try {
        copy_to_final_form();
        formpublish::generate_form_page(true);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Finish01"), QStringLiteral("save_b"));
        return;
    }
    save_b->setEnabled(false);
    publish_b->setDefault(true);
    publish_b->setFocus();
}

void finish01::preview_b_Click()
{
    try {
        formpublish::generate_form_page(false);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Finish01"), QStringLiteral("preview_b"));
    }
}

void finish01::publish_b_Click()
{
    // Save's enabled state is the only record of a successful save, so Publish refuses to continue
    // while Save can still be clicked.
    if (save_b->isEnabled()) {
        core::msgbox(QStringLiteral("Please save before proceeding"));
        return;
    }
    goTo(QStringLiteral("finish02"));
}

} // namespace formdesign
