/*
 * Implements the message composer window. The body is written in a plain-text box or an HTML
 * editor. A single mail gets To and Subject boxes, a list mailing gets its address list. The
 * window also carries signature and unsubscribe controls and a toolbar of editor commands. The
 * constructor builds the widgets, records the sending route in the shared ComposerValues, and
 * fills the font and signature lists before marking the editor ready. checkstat decides what shows
 * from the Plain/Html choice, the template box and the template kind. Editor display changes come
 * back asynchronously to refresh the pressed-state pictures and font boxes. Main-menu items, found
 * by name in menuFrm, mirror formats, tables, borders and details.
 */
#include "composer/ui/composer_frm.h"

#include "composer/fontnames.h"

#include "composer/composedbody.h"
#include "composer/composervalues.h"
#include "composer/signatures.h"
#include "composer/templates.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/fulltext.h"
#include "core/ui/menufrm.h"
#include "core/ui/modal.h"
#include "core/ui/screens.h"
#include "core/unsentmail.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace composer {

namespace {

// One picker for the whole program, empty until set_address_picker stores one. While it is empty,
// checkstat disables To_b and To_b_Click does nothing.
AddressPicker &addressPicker()
{
    static AddressPicker p;
    return p;
}

const QString kSource = QStringLiteral("composer_frm");

// Draws the glyph centred on a transparent 20 by 20 pixmap in the given font and colour, so the
// toolbar icons need no image files.
QIcon glyphIcon(const QString &glyph, const QFont &font, const QColor &colour = Qt::black)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

QPushButton *pushButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

void set_address_picker(const AddressPicker &picker)
{
    addressPicker() = picker;
}

composer_frm::composer_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("composer_frm"));
    setWindowTitle(QStringLiteral("Message composer"));
    // With delete-on-close off, closing only hides the form; it is destroyed through the screen
    // registry, as cancel_b_Click arranges.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // It writes the mail of the mailing it was opened for, and of no other.
    recipients::take_mailing_run(this);
    // Every widget pointer used below is created here, so this call must come before the rest of
    // construction.
    buildUi();

    // Load: the sending route first.
    unsub_added = false;
    ComposerValues &values = composer_values();
    // When the probe says yes, the Plain/Html choice is hidden, leaving the plain mode that
    // buildUi checks by default.
    values.use_mapi = probe_use_mapi();
    if (values.use_mapi) {
        Plain_o->hide();
        html_o->hide();
    }
    // Top-left of the main window's client area.
    move(0, 0);
    resize(720, 640);

    // A database or template-folder failure is reported through the error log, and the window
    // still opens.
    try {
        core::db_conn();
        ensure_template_folders();
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("Form_Load"));
    }

    const recipients::CurrentMailing &mailing = recipients::current_mailing();
    // A list mailing shows every row's address in to_l; any other mode shows the typed To and
    // Subject boxes instead.
    if (mailing.mail_list_mode == QLatin1String("FILTEROROPEN")) {
        openmlist_fr->show();
        single_f->hide();
        for (const recipients::RecipientRow &row : mailing.rows)
            to_l->addItem(row.mail);
    } else {
        single_f->show();
        openmlist_fr->hide();
    }

    // The font lists apply nothing until the editor is ready.
    m_editorReady = false;
    lstfontname_c->addItems({QStringLiteral("Arial"), QStringLiteral("Courier"), QStringLiteral("Courier New"),
                             QStringLiteral("Georgia"), QStringLiteral("Helvetica"), QStringLiteral("Times"),
                             QStringLiteral("Times New Roman"), QStringLiteral("Verdana")});
    lstfontname_c->setCurrentText(QStringLiteral("Arial"));
    // Sizes 1 to 7 are listed and handed to SetFontSize as integers; 3 is preselected.
    for (int i = 1; i <= 7; ++i)
        lstfontsize_c->addItem(QString::number(i));
    lstfontsize_c->setCurrentText(QStringLiteral("3"));
    // Each entry's position is the N of menu item tablesub_N. Zero entries carry no command and
    // are skipped by table_click and table_sub_click. Entry 0 is answered by the Insert Table
    // dialog instead.
    m_tableCommands = {platform::decmd::InsertTable, 0, platform::decmd::InsertRow,  platform::decmd::InsertCol,
                       platform::decmd::InsertCell,  0, platform::decmd::DeleteRows, platform::decmd::DeleteCols,
                       platform::decmd::DeleteCells};

    fill_signatures();

    // Until this point the font-name and font-size handlers return at once, so nothing set up
    // above reaches the editor.
    m_editorReady = true;
    // Each button is paired with the command whose Latched state hides it in
    // DHTMLEdit1_DisplayChanged, uncovering its pressed-state picture.
    m_toolbar = {{bold_b, platform::decmd::Bold},
                 {italic_b, platform::decmd::Italic},
                 {uline_b, platform::decmd::Underline},
                 {numlist_b, platform::decmd::OrderList},
                 {bullist_b, platform::decmd::UnorderList},
                 {outdent_b, platform::decmd::Outdent},
                 {indent_b, platform::decmd::Indent},
                 {left_b, platform::decmd::JustifyLeft},
                 {center_b, platform::decmd::JustifyCenter},
                 {right_b, platform::decmd::JustifyRight},
                 {tcolor_b, platform::decmd::SetForeColor}};
    // The first layout follows Plain_o, which starts checked.
    checkstat();

    // What the user writes here is not thrown away unasked, whether the window shows or not.
    core::hold_unsent_work(this, [this]() -> std::optional<core::UnsentWork> {
        // One being unloaded is past the user's reach: its mail went on, or was let go.
        if (core::Screens::find(objectName()) != this || !recipients::windows_of_unqueued_mail().contains(this) ||
            !holdsWrittenMail())
            return std::nullopt;
        // Reached only while the screen registry still maps this form's name to it, its mail is
        // not yet queued, and holdsWrittenMail finds writing. The window title names the held
        // work.
        return core::UnsentWork{core::UnsentWork::Kind::Mail, windowTitle()};
    });
}

bool composer_frm::holdsWrittenMail()
{
    // The To and Subject boxes count only while the single-mail group shows.
    if (!single_f->isHidden() && (!mail_t->text().trimmed().isEmpty() || !subject_t->text().trimmed().isEmpty()))
        return true;
    if (!html_o->isChecked())
        return !body_t->toPlainText().trimmed().isEmpty();
    if (!DHTMLEdit1)
        return false;
    // A document is written once it holds more than the first line's place: text, or what shows
    // without text.
    try {
        // The script removes the first-line placeholder before looking at the text, so a document
        // holding only that tag counts as empty. A picture, table, rule or embedded object counts
        // as written even without text.
        return DHTMLEdit1
            ->evaluate(QStringLiteral(
                "(function () { const b = document.body; if (!b) return false;"
                " const t = (b.innerText || '').replace(/<FIRST_LINE_GOES_HERE\\.DO_NOT_EDIT_THIS>/gi, '').trim();"
                " return t !== '' || b.querySelector('img,table,hr,iframe,object,embed,video,audio,input') !== null;"
                " })()"))
            .toBool();
    } catch (const platform::LqError &) {
        return true; // unknown: asking costs less than losing it
    }
}

void composer_frm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Focus is placed on the first showing only; later showings keep whatever the user last
    // focused.
    if (m_keyboardTaken)
        return;
    m_keyboardTaken = true;
    // Opened, it holds the keyboard where the user writes first: a single mail's To box, else
    // the text. Its frame, once active, gives the focus to what holds it.
    QWidget *first = body_t->isVisibleTo(this) ? static_cast<QWidget *>(body_t) : DHTMLEdit1;
    if (single_f->isVisibleTo(this))
        first = mail_t;
    first->setFocus(Qt::OtherFocusReason);
}

composer_frm::~composer_frm()
{
    // Removed from the unsent-work registry first, so its callback is never asked about a form
    // being destroyed.
    core::forget_unsent_work(this);
    // The editor goes first: answers still on their way must not reach a half-destroyed form.
    delete DHTMLEdit1;
    DHTMLEdit1 = nullptr;
}

void composer_frm::buildUi()
{
    auto *root = new QVBoxLayout(this);

    // Addresses: one typed mail, or the generated list.
    single_f = new QGroupBox(this);
    single_f->setObjectName(QStringLiteral("single_f"));
    To_b = pushButton(QStringLiteral("To_b"), QStringLiteral("To:"), single_f);
    mail_t = new QLineEdit(single_f);
    mail_t->setObjectName(QStringLiteral("mail_t"));
    core::keep_input_whole(mail_t);
    subject_t = new QLineEdit(single_f);
    subject_t->setObjectName(QStringLiteral("subject_t"));
    auto *sg = new QGridLayout(single_f);
    sg->addWidget(To_b, 0, 0);
    sg->addWidget(mail_t, 0, 1);
    sg->addWidget(new QLabel(QStringLiteral("Subject: "), single_f), 1, 0, Qt::AlignRight);
    sg->addWidget(subject_t, 1, 1);

    openmlist_fr = new QGroupBox(this);
    openmlist_fr->setObjectName(QStringLiteral("openmlist_fr"));
    to_l = new QListWidget(openmlist_fr);
    to_l->setObjectName(QStringLiteral("to_l"));
    to_l->setMaximumHeight(70);
    auto *ol = new QHBoxLayout(openmlist_fr);
    ol->addWidget(new QLabel(QStringLiteral("To: "), openmlist_fr), 0, Qt::AlignTop);
    ol->addWidget(to_l, 1);
    // Stays hidden until the constructor finds a list mailing.
    openmlist_fr->hide();

    Plain_o = new QRadioButton(QStringLiteral("Plain Text"), this);
    Plain_o->setObjectName(QStringLiteral("Plain_o"));
    Plain_o->setChecked(true);
    html_o = new QRadioButton(QStringLiteral("Html"), this);
    html_o->setObjectName(QStringLiteral("html_o"));
    use_ch = new QCheckBox(QStringLiteral("Use Template"), this);
    use_ch->setObjectName(QStringLiteral("use_ch"));
    Browse_b = pushButton(QStringLiteral("Browse_b"), QStringLiteral("Browse for Template"), this);
    qhelp_b = pushButton(QStringLiteral("qhelp_b"), QStringLiteral("?"), this);
    qhelp_b->setFixedWidth(28);
    ftp_b = pushButton(QStringLiteral("ftp_b"), QStringLiteral("Upload Images"), this);
    Locate_b = pushButton(QStringLiteral("Locate_b"), QStringLiteral("Locate First Line"), this);
    ok_b = pushButton(QStringLiteral("ok_b"), QStringLiteral("OK"), this);
    cancel_b = pushButton(QStringLiteral("cancel_b"), QStringLiteral("Cancel"), this);
    // These four show only when checkstat or use_ch_Click finds the HTML and template state that
    // needs them.
    for (QWidget *w : {static_cast<QWidget *>(Browse_b), static_cast<QWidget *>(qhelp_b), static_cast<QWidget *>(ftp_b),
                       static_cast<QWidget *>(Locate_b)})
        w->hide();

    auto *top = new QHBoxLayout;
    top->addWidget(single_f, 1);
    top->addWidget(openmlist_fr, 1);
    auto *modes = new QGridLayout;
    modes->addWidget(Plain_o, 0, 0);
    modes->addWidget(html_o, 0, 1);
    modes->addWidget(use_ch, 1, 0);
    auto *browseRow = new QHBoxLayout;
    browseRow->addWidget(Browse_b);
    browseRow->addWidget(qhelp_b);
    modes->addLayout(browseRow, 1, 1);
    modes->addWidget(ftp_b, 2, 0);
    modes->addWidget(Locate_b, 2, 1);
    top->addLayout(modes);
    root->addLayout(top);

    sign_fr = new QGroupBox(this);
    sign_fr->setObjectName(QStringLiteral("sign_fr"));
    sign_c = new QComboBox(sign_fr);
    sign_c->setObjectName(QStringLiteral("sign_c"));
    sign_c->setMinimumWidth(180);
    Command4 = pushButton(QStringLiteral("Command4"), QStringLiteral("Configure Signature"), sign_fr);
    unsub_b = pushButton(QStringLiteral("unsub_b"), QStringLiteral("Add Unsubscribe Text"), sign_fr);
    auto *sl = new QHBoxLayout(sign_fr);
    sl->addWidget(sign_c, 1);
    sl->addWidget(Command4);
    sl->addWidget(unsub_b);
    root->addWidget(sign_fr);

    color_f = new QGroupBox(QStringLiteral("Configure Template"), this);
    color_f->setObjectName(QStringLiteral("color_f"));
    bgcolor_t = new QLineEdit(color_f);
    bgcolor_t->setObjectName(QStringLiteral("bgcolor_t"));
    bgcolor_t->setReadOnly(true);
    bgcolor_b = pushButton(QStringLiteral("bgcolor_b"), QStringLiteral("Bgcolor"), color_f);
    fgcolor_t = new QLineEdit(color_f);
    fgcolor_t->setObjectName(QStringLiteral("fgcolor_t"));
    fgcolor_t->setReadOnly(true);
    fgcolor_b = pushButton(QStringLiteral("fgcolor_b"), QStringLiteral("Text Color"), color_f);
    auto *cl = new QHBoxLayout(color_f);
    cl->addWidget(bgcolor_t);
    cl->addWidget(bgcolor_b);
    cl->addSpacing(20);
    cl->addWidget(fgcolor_t);
    cl->addWidget(fgcolor_b);
    cl->addStretch();
    root->addWidget(color_f);

    body_t = new QPlainTextEdit(this);
    body_t->setObjectName(QStringLiteral("body_t"));
    // Long lines wrap on screen only: the mail's text keeps its own line breaks.
    body_t->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    root->addWidget(body_t, 1);

    format_f = new QWidget(this);
    format_f->setObjectName(QStringLiteral("format_f"));
    auto *fl = new QVBoxLayout(format_f);
    fl->setContentsMargins(0, 0, 0, 0);
    // buildToolbar creates the font boxes, toolbar buttons and Menu_b, so it must run before the
    // connections below use them.
    fl->addWidget(buildToolbar());
    DHTMLEdit1 = new platform::HtmlEditor(format_f);
    DHTMLEdit1->setObjectName(QStringLiteral("DHTMLEdit1"));
    // Pictures inserted by web address show as the recipient will see them.
    DHTMLEdit1->setRemotePictures(true);
    DHTMLEdit1->setMinimumHeight(120);
    fl->addWidget(DHTMLEdit1, 1);
    root->addWidget(format_f, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ok_b);
    bottom->addWidget(cancel_b);
    root->addLayout(bottom);

    connect(Plain_o, &QRadioButton::clicked, this, &composer_frm::Plain_o_Click);
    connect(html_o, &QRadioButton::clicked, this, &composer_frm::html_o_Click);
    connect(use_ch, &QCheckBox::clicked, this, &composer_frm::use_ch_Click);
    connect(Browse_b, &QPushButton::clicked, this, &composer_frm::Browse_b_Click);
    connect(bgcolor_b, &QPushButton::clicked, this, &composer_frm::bgcolor_b_Click);
    connect(fgcolor_b, &QPushButton::clicked, this, &composer_frm::fgcolor_b_Click);
    connect(Locate_b, &QPushButton::clicked, this, &composer_frm::Locate_b_Click);
    connect(unsub_b, &QPushButton::clicked, this, &composer_frm::unsub_b_Click);
    // activated fires only on a user's choice, not on setCurrentIndex, which is why
    // choose_signature calls sign_c_Click itself.
    connect(sign_c, qOverload<int>(&QComboBox::activated), this, &composer_frm::sign_c_Click);
    connect(ok_b, &QPushButton::clicked, this, &composer_frm::ok_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &composer_frm::cancel_b_Click);
    connect(Command4, &QPushButton::clicked, this, &composer_frm::Command4_Click);
    connect(ftp_b, &QPushButton::clicked, this, &composer_frm::ftp_b_Click);
    connect(qhelp_b, &QPushButton::clicked, this, &composer_frm::qhelp_b_Click);
    connect(To_b, &QPushButton::clicked, this, &composer_frm::To_b_Click);
    connect(Menu_b, &QPushButton::clicked, this, &composer_frm::Menu_b_Click);
    connect(DHTMLEdit1, &platform::HtmlEditor::displayChanged, this, &composer_frm::DHTMLEdit1_DisplayChanged);
    connect(DHTMLEdit1, &platform::HtmlEditor::documentComplete, this, &composer_frm::DHTMLEdit1_DocumentComplete);
    // Applies a font name only once the editor is ready, and only while its SetFontName status is
    // above 2; errors go to the error log.
    auto applyFontName = [this](const QString &name) {
        if (!m_editorReady)
            return;
        try {
            if (DHTMLEdit1->queryStatus(platform::decmd::SetFontName) > 2)
                DHTMLEdit1->execCommand(platform::decmd::SetFontName, platform::deopt::DontPrompt, name);
        } catch (const platform::LqError &e) {
            core::error_trap(e, kSource, QStringLiteral("lstfontname_c_Click"));
        }
    };
    connect(lstfontname_c, qOverload<int>(&QComboBox::activated), this,
            [this, applyFontName](int index) { applyFontName(lstfontname_c->itemText(index)); });
    // A name typed and confirmed with Enter counts as much as one picked from the list.
    // The box hands Enter to its line edit twice: the name is taken once and handled
    // after the key, when nothing else changes the box any more.
    auto typedFont = std::make_shared<std::optional<QString>>();
    connect(lstfontname_c->lineEdit(), &QLineEdit::returnPressed, this, [this, applyFontName, typedFont] {
        if (*typedFont)
            return;
        *typedFont = lstfontname_c->currentText();
        QTimer::singleShot(0, this, [this, applyFontName, typedFont] {
            const QString typed = typedFont->value_or(QString());
            typedFont->reset();
            QStringList listed;
            for (int i = 0; i < lstfontname_c->count(); ++i)
                listed << lstfontname_c->itemText(i);
            // Listed, generic and installed names pass, and a listed name is sent in its listed
            // spelling: "verdana" is applied as "Verdana".
            if (is_font_name(typed, listed)) {
                applyFontName(listed_font_name(typed, listed));
                return;
            }
            core::msgbox(not_a_font_message(typed));
            // Back to the font of the selection.
            lstfontname_c->setEditText(lstfontname_c->itemText(qMax(0, lstfontname_c->currentIndex())));
            Updatefontcombos();
        });
    });
    connect(lstfontsize_c, qOverload<int>(&QComboBox::activated), this, [this] {
        if (!m_editorReady)
            return;
        bool ok = false;
        const int size = lstfontsize_c->currentText().toInt(&ok);
        // A typed size that is not a whole number is ignored.
        if (!ok)
            return;
        try {
            DHTMLEdit1->execCommand(platform::decmd::SetFontSize, platform::deopt::DontPrompt, size);
        } catch (const platform::LqError &e) {
            core::error_trap(e, kSource, QStringLiteral("lstfontsize_c_Click"));
        }
    });
}

// Builds one toolbar slot. When a picture is wanted, it is added first and the button second, in
// the same grid cell. raise keeps the button in front, so hiding the button reveals the picture.
// The button is returned; the picture is handed back through the out-parameter.
QToolButton *composer_frm::toolSlot(QHBoxLayout *row, const QString &name, const QString &glyph, const QString &tip,
                                    QToolButton **picture, const QString &pictureName)
{
    // The pressed-state picture lies under its button: hiding the button shows it.
    auto *slot = new QWidget(format_f);
    auto *grid = new QGridLayout(slot);
    grid->setContentsMargins(0, 0, 0, 0);
    QFont font = this->font();
    font.setPointSize(11);
    // Only the bold, italic and underline glyphs take their own style, and only the text-colour
    // glyph is red, so each icon looks like its effect.
    if (name == QLatin1String("bold_b"))
        font.setBold(true);
    if (name == QLatin1String("italic_b"))
        font.setItalic(true);
    if (name == QLatin1String("uline_b"))
        font.setUnderline(true);
    const QIcon icon = glyphIcon(glyph, font, name == QLatin1String("tcolor_b") ? QColor(200, 0, 0) : Qt::black);
    if (picture) {
        auto *pic = new QToolButton(slot);
        pic->setObjectName(pictureName);
        pic->setIcon(icon);
        pic->setToolTip(tip);
        pic->setFixedSize(27, 26);
        pic->setCheckable(true);
        pic->setChecked(true); // the pressed look
        pic->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #404040; background: #dcdcdc; }"));
        grid->addWidget(pic, 0, 0);
        *picture = pic;
    }
    auto *b = new QToolButton(slot);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setToolTip(tip);
    b->setFixedSize(27, 26);
    grid->addWidget(b, 0, 0);
    b->raise();
    row->addWidget(slot);
    return b;
}

QWidget *composer_frm::buildToolbar()
{
    auto *bar = new QWidget(format_f);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    lstfontname_c = new QComboBox(bar);
    lstfontname_c->setObjectName(QStringLiteral("lstfontname_c"));
    lstfontname_c->setEditable(true);
    lstfontname_c->setInsertPolicy(QComboBox::NoInsert);
    lstfontname_c->setMinimumWidth(130);
    lstfontsize_c = new QComboBox(bar);
    lstfontsize_c->setObjectName(QStringLiteral("lstfontsize_c"));
    lstfontsize_c->setEditable(true);
    lstfontsize_c->setInsertPolicy(QComboBox::NoInsert);
    lstfontsize_c->setMinimumWidth(48);
    row->addWidget(lstfontname_c);
    row->addWidget(lstfontsize_c);
    row->addSpacing(6);
    bold_b = toolSlot(row, QStringLiteral("bold_b"), QStringLiteral("B"), QStringLiteral("Bold"), &bold_im,
                      QStringLiteral("bold_im"));
    italic_b = toolSlot(row, QStringLiteral("italic_b"), QStringLiteral("I"), QStringLiteral("Italic"), &italic_im,
                        QStringLiteral("italic_im"));
    uline_b = toolSlot(row, QStringLiteral("uline_b"), QStringLiteral("U"), QStringLiteral("Underline"), &uline_im,
                       QStringLiteral("uline_im"));
    tcolor_b =
        toolSlot(row, QStringLiteral("tcolor_b"), QStringLiteral("A"), QStringLiteral("Text colour"), nullptr, {});
    row->addSpacing(6);
    numlist_b = toolSlot(row, QStringLiteral("numlist_b"), QStringLiteral("1."), QStringLiteral("Numbered list"),
                         &numlist_im, QStringLiteral("numlist_im"));
    bullist_b = toolSlot(row, QStringLiteral("bullist_b"), QStringLiteral("\u2022"), QStringLiteral("Bulleted list"),
                         &bullist_im, QStringLiteral("bullist_im"));
    outdent_b = toolSlot(row, QStringLiteral("outdent_b"), QStringLiteral("\u21E4"), QStringLiteral("Decrease indent"),
                         nullptr, {});
    indent_b = toolSlot(row, QStringLiteral("indent_b"), QStringLiteral("\u21E5"), QStringLiteral("Increase indent"),
                        nullptr, {});
    left_b = toolSlot(row, QStringLiteral("left_b"), QStringLiteral("\u2261\u2190"), QStringLiteral("Align left"),
                      &left_im, QStringLiteral("left_im"));
    center_b = toolSlot(row, QStringLiteral("center_b"), QStringLiteral("\u2261"), QStringLiteral("Centre"), &center_im,
                        QStringLiteral("center_im"));
    right_b = toolSlot(row, QStringLiteral("right_b"), QStringLiteral("\u2192\u2261"), QStringLiteral("Align right"),
                       &right_im, QStringLiteral("right_im"));
    row->addSpacing(6);
    Menu_b = pushButton(QStringLiteral("Menu_b"), QStringLiteral("Menu"), bar);
    row->addWidget(Menu_b);
    row->addStretch();

    // Button and picture send the same command, so a click on either toggles the style; showing
    // and hiding is left to DHTMLEdit1_DisplayChanged.
    auto simple = [this](QToolButton *b, int command) {
        connect(b, &QToolButton::clicked, this, [this, command] { runToolCommand(command); });
    };
    simple(bold_b, platform::decmd::Bold);
    simple(bold_im, platform::decmd::Bold);
    simple(italic_b, platform::decmd::Italic);
    simple(italic_im, platform::decmd::Italic);
    simple(uline_b, platform::decmd::Underline);
    simple(uline_im, platform::decmd::Underline);
    simple(outdent_b, platform::decmd::Outdent);
    simple(indent_b, platform::decmd::Indent);
    // A list or alignment button shows its own pressed look and releases the others.
    auto exclusive = [this](QToolButton *b, bool pressing, QToolButton *ownB, QToolButton *ownIm,
                            QList<QToolButton *> others, QList<QToolButton *> otherPictures, int command) {
        connect(b, &QToolButton::clicked, this, [=, this] {
            ownB->setVisible(!pressing);
            if (ownIm)
                ownIm->setVisible(pressing);
            for (QToolButton *o : others)
                o->show();
            for (QToolButton *o : otherPictures)
                o->hide();
            runToolCommand(command);
        });
    };
    // A true flag marks the plain button: clicking it hides the button and shows its picture, and
    // clicking the picture reverses that. Either way, before the command runs, the rival buttons
    // are shown, and for the lists the rival picture is hidden.
    exclusive(numlist_b, true, numlist_b, numlist_im, {bullist_b}, {bullist_im}, platform::decmd::OrderList);
    exclusive(numlist_im, false, numlist_b, numlist_im, {bullist_b}, {bullist_im}, platform::decmd::OrderList);
    exclusive(bullist_b, true, bullist_b, bullist_im, {numlist_b}, {numlist_im}, platform::decmd::UnorderList);
    exclusive(bullist_im, false, bullist_b, bullist_im, {numlist_b}, {numlist_im}, platform::decmd::UnorderList);
    exclusive(left_b, true, left_b, left_im, {center_b, right_b}, {}, platform::decmd::JustifyLeft);
    exclusive(left_im, false, left_b, left_im, {center_b, right_b}, {}, platform::decmd::JustifyLeft);
    exclusive(center_b, true, center_b, center_im, {left_b, right_b}, {}, platform::decmd::JustifyCenter);
    exclusive(center_im, false, center_b, center_im, {left_b, right_b}, {}, platform::decmd::JustifyCenter);
    exclusive(right_b, true, right_b, right_im, {left_b, center_b}, {}, platform::decmd::JustifyRight);
    exclusive(right_im, false, right_b, right_im, {left_b, center_b}, {}, platform::decmd::JustifyRight);
    connect(tcolor_b, &QToolButton::clicked, this, &composer_frm::tcolor_b_Click);
    return bar;
}

// Runs a command without the editor's prompt; failures are logged under "toolbar".
void composer_frm::runToolCommand(int command)
{
    try {
        DHTMLEdit1->execCommand(command, platform::deopt::DontPrompt);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("toolbar"));
    }
}

bool composer_frm::singleMail() const
{
    // Read from the current mailing on each call, never cached.
    return recipients::current_mailing().single_mail;
}

QString composer_frm::programFile(const QString &relative) const
{
    return platform::ProgramFolder::file(relative);
}

QAction *composer_frm::mainMenuItem(const QString &name) const
{
    // Null when the main menu window is not registered or lacks the item, so every caller checks
    // before use.
    auto *main = core::Screens::find<core::menuFrm>(QStringLiteral("menuFrm"));
    return main ? main->item(name) : nullptr;
}

void composer_frm::fill_signatures()
{
    sign_c->clear();
    // Index 0 is a prompt, not a signature; after a database failure it is the only entry.
    sign_c->addItem(QStringLiteral("Select Signature"));
    try {
        sign_c->addItems(signature_titles());
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("fill_signatures"));
    }
    sign_c->setCurrentIndex(0);
}

void composer_frm::choose_signature(const QString &title)
{
    // MatchFixedString compares without letter case. A result of 0 or below means no match or the
    // prompt row, and nothing changes. A match is applied as if the user had picked it.
    const int index = sign_c->findText(title, Qt::MatchFixedString);
    if (index <= 0)
        return;
    sign_c->setCurrentIndex(index);
    sign_c_Click(index);
}

void composer_frm::checkstat()
{
    const bool html = html_o->isChecked();
    // The upload and template-help buttons are enabled only when their screens are registered.
    ftp_b->setEnabled(core::Screens::isRegistered(QStringLiteral("newtran")));
    qhelp_b->setEnabled(core::Screens::isRegistered(QStringLiteral("templatehlp_frm")));
    To_b->setEnabled(static_cast<bool>(addressPicker()));
    // Plain mode shows the text box, and a ticked template box is unticked along with its browse
    // and help buttons.
    if (!html) {
        body_t->show();
        ftp_b->hide();
        use_ch->hide();
        if (use_ch->isChecked()) {
            use_ch->setChecked(false);
            Browse_b->hide();
            qhelp_b->hide();
        }
        color_f->hide();
        format_f->hide();
        Browse_b->hide();
        return;
    }
    ftp_b->show();
    use_ch->show();
    format_f->show();
    body_t->hide();
    if (!use_ch->isChecked()) {
        Browse_b->hide();
        qhelp_b->hide();
        color_f->hide();
        return;
    }
    Browse_b->show();
    qhelp_b->show();
    // Any template kind other than mytemplate, none included, shows the colour panel and hides
    // Locate_b. mytemplate hides the panel; Locate_b then shows for a list mailing unless
    // template_source is "wizard". A single mail leaves Locate_b as it was.
    if (composer_values().template_kind.compare(QLatin1String("mytemplate"), Qt::CaseInsensitive) != 0) {
        color_f->show();
        Locate_b->hide();
        return;
    }
    color_f->hide();
    if (!singleMail())
        Locate_b->setVisible(template_source.compare(QLatin1String("wizard"), Qt::CaseInsensitive) != 0);
}

void composer_frm::Plain_o_Click()
{
    checkstat();
    // The plain box starts empty each time plain is chosen; the HTML document is left as it was.
    body_t->clear();
    Locate_b->hide();
}

void composer_frm::html_o_Click()
{
    checkstat();
    // Each switch to HTML starts a fresh document: empty for a single mail, or the escaped
    // first-line tag for a list mailing, which holdsWrittenMail does not count as writing.
    DHTMLEdit1->setDocumentHtml(singleMail() ? QString() : kFirstLineTag);
}

void composer_frm::use_ch_Click()
{
    if (use_ch->isChecked()) {
        Browse_b->show();
        qhelp_b->show();
        // Ticking only shows the browse and help buttons and clears any chosen template kind;
        // checkstat is not rerun here.
        composer_values().template_kind.clear();
        return;
    }
    Browse_b->hide();
    qhelp_b->hide();
    checkstat();
}

void composer_frm::DHTMLEdit1_DisplayChanged()
{
    // One answer for the whole toolbar, without waiting in the event handler.
    QList<int> commands;
    for (const ToolEntry &e : m_toolbar)
        commands.append(e.command);
    // The QPointer lets an answer that arrives after the form is gone be dropped.
    QPointer<composer_frm> self(this);
    DHTMLEdit1->displayStateAsync(commands, [self](const platform::DisplayState &state) {
        if (!self)
            return;
        for (const ToolEntry &e : self->m_toolbar)
            e.button->setVisible(state.statuses.value(e.command) != platform::destatus::Latched);
        self->applyFontState(state);
        Q_EMIT self->toolbarUpdated();
    });
}

// Reads the same font state synchronously. Name and size are fetched only when their status is
// Enabled or Latched, and any editor error leaves the boxes untouched.
void composer_frm::Updatefontcombos()
{
    using namespace platform;
    try {
        DisplayState state;
        state.fontNameStatus = DHTMLEdit1->queryStatus(decmd::GetFontName);
        if (state.fontNameStatus == destatus::Enabled || state.fontNameStatus == destatus::Latched)
            state.fontName = DHTMLEdit1->execCommand(decmd::GetFontName).toString();
        state.fontSizeStatus = DHTMLEdit1->queryStatus(decmd::GetFontSize);
        if (state.fontSizeStatus == destatus::Enabled || state.fontSizeStatus == destatus::Latched)
            state.fontSize = DHTMLEdit1->execCommand(decmd::GetFontSize).toInt();
        applyFontState(state);
    } catch (const platform::LqError &) {
        // A value the editor cannot give leaves the lists as they are.
    }
}

void composer_frm::applyFontState(const platform::DisplayState &state)
{
    using namespace platform;
    // A known value is shown. Mixed blanks the box but leaves it enabled, and any other status
    // blanks and disables it. A size of 0 or less shows blank.
    const bool nameKnown = state.fontNameStatus == destatus::Enabled || state.fontNameStatus == destatus::Latched;
    lstfontname_c->setCurrentText(nameKnown ? state.fontName : QString());
    lstfontname_c->setEnabled(nameKnown || state.fontNameStatus == destatus::Mixed);
    const bool sizeKnown = state.fontSizeStatus == destatus::Enabled || state.fontSizeStatus == destatus::Latched;
    lstfontsize_c->setCurrentText(sizeKnown && state.fontSize > 0 ? QString::number(state.fontSize) : QString());
    lstfontsize_c->setEnabled(sizeKnown || state.fontSizeStatus == destatus::Mixed);
}

void composer_frm::DHTMLEdit1_DocumentComplete()
{
    unsetCursor();
    m_templateLoading = false;
    // Each loaded document gets the form's border and detail settings again.
    DHTMLEdit1->setShowBorders(m_showBorders);
    DHTMLEdit1->setShowDetails(m_showDetails);
    const QStringList names =
        DHTMLEdit1->execCommand(platform::decmd::GetBlockFmtNames, platform::deopt::DontPrompt).toStringList();
    // Takes at most 16 block-format names. Each fills m_formatCaptions[i] and, when the menu
    // exists, relabels menu item formatsub_i.
    for (int i = 0; i < names.size() && i < 16; ++i) {
        if (m_formatCaptions.size() <= i)
            m_formatCaptions.append(QString());
        m_formatCaptions[i] = names.at(i);
        if (QAction *a = mainMenuItem(QStringLiteral("formatsub_%1").arg(i)))
            a->setText(names.at(i));
    }
}

void composer_frm::findtext_composer_click()
{
    try {
        DHTMLEdit1->execCommand(platform::decmd::FindText, platform::deopt::Default);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("findtext_composer_click"));
    }
}

void composer_frm::borders_composer()
{
    // Flips the editor's present setting and stores it, so the next DocumentComplete applies the
    // same choice; the menu tick follows.
    m_showBorders = !DHTMLEdit1->showBorders();
    DHTMLEdit1->setShowBorders(m_showBorders);
    if (QAction *a = mainMenuItem(QStringLiteral("borders_composer")))
        a->setChecked(m_showBorders);
}

void composer_frm::docdetails_composer()
{
    m_showDetails = !DHTMLEdit1->showDetails();
    DHTMLEdit1->setShowDetails(m_showDetails);
    if (QAction *a = mainMenuItem(QStringLiteral("docdetails_composer")))
        a->setChecked(m_showDetails);
}

void composer_frm::composer_insert_picture()
{
    core::msgbox(QStringLiteral("Please make sure to insert images with universal path"));
    try {
        DHTMLEdit1->execCommand(platform::decmd::Image, platform::deopt::Default);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("composer_insert_picture"));
    }
}

void composer_frm::composer_insert_anchor()
{
    try {
        DHTMLEdit1->execCommand(platform::decmd::Hyperlink, platform::deopt::Default);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("composer_insert_anchor"));
    }
}

void composer_frm::Format_click()
{
    QString current;
    try {
        current = DHTMLEdit1->execCommand(platform::decmd::GetBlockFmt).toString();
    } catch (const platform::LqError &) {
        return; // the format cannot be read: the menu stays as it is
    }
    m_checkedFormats.clear();
    // Ticks the one format item whose caption equals the current block format. Captions come from
    // the menu, else from m_formatCaptions, and an empty caption never matches.
    for (int i = 0; i < 16; ++i) {
        QAction *a = mainMenuItem(QStringLiteral("formatsub_%1").arg(i));
        const QString caption = a ? a->text() : m_formatCaptions.value(i);
        const bool checked = !caption.isEmpty() && caption == current;
        if (checked)
            m_checkedFormats.append(caption);
        if (a) {
            a->setEnabled(true);
            a->setChecked(checked);
        }
    }
}

void composer_frm::formatsub_click(int index)
{
    // The menu's caption wins over the stored one when the menu exists. A SetBlockFmt status below
    // 3 does nothing.
    QString caption = index < m_formatCaptions.size() ? m_formatCaptions.at(index) : QString();
    if (QAction *a = mainMenuItem(QStringLiteral("formatsub_%1").arg(index)))
        caption = a->text();
    try {
        if (DHTMLEdit1->queryStatus(platform::decmd::SetBlockFmt) < 3)
            return;
        DHTMLEdit1->execCommand(platform::decmd::SetBlockFmt, platform::deopt::DontPrompt, caption);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("formatsub_click"));
    }
}

void composer_frm::table_click()
{
    for (int i = 0; i < m_tableCommands.size(); ++i) {
        if (m_tableCommands.at(i) == 0)
            continue;
        bool on = false;
        try {
            // A status query that fails leaves the command off.
            on = DHTMLEdit1->queryStatus(m_tableCommands.at(i)) > 2;
        } catch (const platform::LqError &) {
        }
        // Insert Table needs its dialog.
        if (i == 0)
            on = on && core::Screens::isRegistered(QStringLiteral("InsertTableDlg"));
        // m_tableEnabled keeps each state even when the main menu is absent.
        m_tableEnabled[i] = on;
        if (QAction *a = mainMenuItem(QStringLiteral("tablesub_%1").arg(i)))
            a->setEnabled(on);
    }
}

void composer_frm::table_sub_click(int index)
{
    if (index == 0) {
        core::show_modal(QStringLiteral("InsertTableDlg"));
        return;
    }
    // Out-of-range indexes and entries without a command are ignored.
    if (index < 0 || index >= m_tableCommands.size() || m_tableCommands.at(index) == 0)
        return;
    try {
        DHTMLEdit1->execCommand(m_tableCommands.at(index), platform::deopt::Default);
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("table_sub_click"));
    }
}

void composer_frm::Menu_b_Click()
{
    auto *main = core::Screens::find<core::menuFrm>(QStringLiteral("menuFrm"));
    // The menu pops up at the mouse position, and only when the main window and its composer menu
    // exist.
    if (main && main->composer_mnu)
        main->composer_mnu->popup(QCursor::pos());
}

void composer_frm::tcolor_b_Click()
{
    // A cancel ends the action with no change.
    const QColor chosen = core::Prompts::instance().colour(QColor(Qt::black), QStringLiteral("Text Color"));
    // The colour goes through the platform number to "#RRGGBB": QColor(200, 0, 0) becomes 200,
    // then "#C80000".
    if (!chosen.isValid())
        return;
    m_dialogColour = chosen;
    try {
        DHTMLEdit1->execCommand(platform::decmd::SetForeColor, platform::deopt::DontPrompt,
                                color_to_html(color_value(chosen)));
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("tcolor_b_Click"));
    }
}

void composer_frm::Command4_Click()
{
    set_sign_from_composer(true);
    core::show_modal(QStringLiteral("Signature"));
}

void composer_frm::ftp_b_Click()
{
    // Shown without waiting, unlike the help and signature screens, which open modally.
    core::Screens::show(QStringLiteral("newtran"));
}

void composer_frm::qhelp_b_Click()
{
    core::show_modal(QStringLiteral("templatehlp_frm"));
}

void composer_frm::To_b_Click()
{
    if (!addressPicker())
        return;
    // The To box changes only when addresses were handed over.
    const std::optional<QString> to = addressPicker()();
    // A cancelled picker (no value) or an empty answer leaves the To box as it is.
    if (!to || to->isEmpty())
        return;
    // The box would keep only the start of a longer text: the mail would go to fewer
    // addresses than were chosen, the last one cut.
    if (to->size() > mail_t->maxLength()) {
        // The address count is the number of semicolons plus one: three addresses joined by two
        // semicolons report 3.
        core::msgbox(QStringLiteral("The %1 chosen addresses take %2 characters, more than the To box holds (%3). "
                                    "Nothing was put in the To box. Please choose fewer addresses.")
                         .arg(QLocale().toString(to->count(QLatin1Char(';')) + 1), QLocale().toString(to->size()),
                              QLocale().toString(mail_t->maxLength())));
        return;
    }
    mail_t->setText(*to);
}

void composer_frm::cancel_b_Click()
{
    // Unloading is left to the screen registry and happens later, not inside this click.
    core::Screens::unloadLater(objectName());
}

} // namespace composer
