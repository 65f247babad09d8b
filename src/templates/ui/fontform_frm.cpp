/*
 * Builds the second wizard step, where the body font, an optional footer table and the four page
 * margins are chosen, and keeps an HTML preview of the result current. The choices live in the
 * WizardState owned by demoform. Some handlers write to it at once: the footer name, size and
 * styles, two of the colours, and the margins. The body font is copied in by storeBody on Back or
 * Next, and the rest of the footer only on Next. Every change calls refreshpreview, which writes
 * the page built from the skeleton to a file and shows it; it does nothing until the constructor
 * has filled the controls. Each margin pairs a text box with a scroll bar, and the two update each
 * other through a guard index.
 */
#include "templates/ui/fontform_frm.h"

#include "composer/fontnames.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"
#include "platform/textfile.h"
#include "templates/templatefile.h"
#include "templates/ui/demoform.h"
#include "templates/ui/preview_w.h"
#include "templates/ui/wizardui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <cmath>

namespace templates {

namespace {

// Placeholders shown in empty font-name and size boxes. The code compares against them to tell
// that nothing was chosen, and storeBody stores an unchosen body name as empty.
const QString fontNameText = QStringLiteral("FontName");
const QString sizeText = QStringLiteral("Size");
// Name of a dynamic property on each combo: true when its text came from the list, false once the
// user types in it.
const char *pickedProperty = "pickedFromList";

// Sets the object name and hands back the same pointer, so a widget can be created and named in
// one expression.
template <class T> T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// Entries of both font-name boxes. The stored name is checked against this list on opening, and
// the same list goes to composer::is_font_name on Next.
const QStringList &fonts()
{
    static const QStringList list = {
        QStringLiteral("Arial"),           QStringLiteral("Courier"),   QStringLiteral("Courier New"),
        QStringLiteral("Georgia"),         QStringLiteral("Helvetica"), QStringLiteral("Mono"),
        QStringLiteral("Sans-serif"),      QStringLiteral("Serif"),     QStringLiteral("Times"),
        QStringLiteral("Times New Roman"), QStringLiteral("Verdana")};
    return list;
}

// Entries of both size boxes. A stored size counts as picked only when it matches one of these
// exactly, so "12" does but "12.0" does not.
const QStringList &sizes()
{
    static const QStringList list = {QStringLiteral("8"),  QStringLiteral("10"), QStringLiteral("12"),
                                     QStringLiteral("14"), QStringLiteral("18"), QStringLiteral("24"),
                                     QStringLiteral("36")};
    return list;
}

// The locale's number test: blanks around, a sign, the decimal separator, an exponent.
std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double n = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(n))
        return std::nullopt;
    return n;
}

// Gives word when the box is ticked and an empty string otherwise, the form in which the state
// keeps styles, e.g. "bold" or "".
QString checked(const QCheckBox *box, const QString &word)
{
    return box->isChecked() ? word : QString();
}

} // namespace

fontform_frm::fontform_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Stage2"));
    // The frame gets a title bar without the usual window buttons, so the step is left through
    // Back, Next or Cancel.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    Label1 = named(new QLabel(QStringLiteral("Mail format")), QStringLiteral("Label1"));
    QFont heading = Label1->font();
    heading.setBold(true);
    // The heading is 1.4 times the label's default size, e.g. 9 pt becomes 12.6 pt.
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    Label1->setFont(heading);
    Label2 = named(new QLabel, QStringLiteral("Label2"));

    Frame1 = named(new QGroupBox(QStringLiteral("Mail body")), QStringLiteral("Frame1"));
    // Both body combos start with no entry selected and their placeholder text shown; see
    // makeCombo.
    Combo1 = makeCombo(QStringLiteral("Combo1"), fonts(), fontNameText);
    Combo2 = makeCombo(QStringLiteral("Combo2"), sizes(), sizeText);
    Check1 = named(new QCheckBox(QStringLiteral("&Bold")), QStringLiteral("Check1"));
    Check2 = named(new QCheckBox(QStringLiteral("&Italic")), QStringLiteral("Check2"));
    fgPalette_b = named(new QPushButton(QStringLiteral("Color")), QStringLiteral("fgPalette_b"));
    Label11 = make_swatch(QStringLiteral("Label11"), this);
    Label13 = named(new QLabel, QStringLiteral("Label13"));
    auto *body = new QGridLayout(Frame1);
    body->addWidget(Combo1, 0, 0);
    body->addWidget(Combo2, 0, 1);
    body->addWidget(Check1, 1, 0);
    body->addWidget(Check2, 1, 1);
    auto *bodyColour = new QHBoxLayout;
    bodyColour->addWidget(fgPalette_b);
    bodyColour->addWidget(Label11);
    bodyColour->addWidget(Label13);
    bodyColour->addStretch();
    body->addLayout(bodyColour, 2, 0, 1, 2);

    Label6 = named(new QLabel(QStringLiteral("If you would like to include a standard message within a table at the "
                                             "foot of each HTML mail sent using this template, use this option.")),
                   QStringLiteral("Label6"));
    Label6->setWordWrap(true);

    Frame2 = named(new QGroupBox(QStringLiteral("Mail footer")), QStringLiteral("Frame2"));
    ftFontName_c = makeCombo(QStringLiteral("ftFontName_c"), fonts(), fontNameText);
    ftFontSize_c = makeCombo(QStringLiteral("ftFontSize_c"), sizes(), sizeText);
    ftBold_ch = named(new QCheckBox(QStringLiteral("&Bold")), QStringLiteral("ftBold_ch"));
    ftItalic_ch = named(new QCheckBox(QStringLiteral("&Italic")), QStringLiteral("ftItalic_ch"));
    ftColor_b = named(new QPushButton(QStringLiteral("Color")), QStringLiteral("ftColor_b"));
    Label14 = make_swatch(QStringLiteral("Label14"), this);
    Label12 = named(new QLabel, QStringLiteral("Label12"));
    tbl_ht_t = named(new QLineEdit(QStringLiteral("0")), QStringLiteral("tbl_ht_t"));
    tblColor_b = named(new QPushButton(QStringLiteral("Table color")), QStringLiteral("tblColor_b"));
    Label16 = make_swatch(QStringLiteral("Label16"), this);
    Label15 = named(new QLabel, QStringLiteral("Label15"));
    // The colour labels show the text from color_to_html literally and keep room for it even while
    // empty.
    for (QLabel *l : {Label12, Label13, Label15}) {
        l->setTextFormat(Qt::PlainText);
        l->setMinimumWidth(60);
    }
    auto *footer = new QGridLayout(Frame2);
    footer->addWidget(ftFontName_c, 0, 0);
    footer->addWidget(ftFontSize_c, 0, 1);
    footer->addWidget(ftBold_ch, 1, 0);
    footer->addWidget(ftItalic_ch, 1, 1);
    auto *ftColour = new QHBoxLayout;
    ftColour->addWidget(ftColor_b);
    ftColour->addWidget(Label14);
    ftColour->addWidget(Label12);
    ftColour->addStretch();
    footer->addLayout(ftColour, 2, 0, 1, 2);
    auto *height = new QHBoxLayout;
    auto *heightLabel = new QLabel(QStringLiteral("Table height:"));
    heightLabel->setBuddy(tbl_ht_t);
    height->addWidget(heightLabel);
    height->addWidget(tbl_ht_t);
    footer->addLayout(height, 3, 0, 1, 2);
    auto *tblColour = new QHBoxLayout;
    tblColour->addWidget(tblColor_b);
    tblColour->addWidget(Label16);
    tblColour->addWidget(Label15);
    tblColour->addStretch();
    footer->addLayout(tblColour, 4, 0, 1, 2);

    Frame3 = named(new QGroupBox(QStringLiteral("Preview")), QStringLiteral("Frame3"));
    WebBrowser1 = make_preview_view(QStringLiteral("WebBrowser1"), Frame3);
    auto *previewLayout = new QVBoxLayout(Frame3);
    previewLayout->addWidget(WebBrowser1);

    Frame4 = named(new QGroupBox(QStringLiteral("Margins")), QStringLiteral("Frame4"));
    auto *margins = new QHBoxLayout(Frame4);
    // One row per margin: caption, object names of box and bar, and where to store each pointer.
    // The order Left, Top, Right, Bottom must match the fields in marginField.
    const struct {
        const char *caption, *box, *bar;
        QLineEdit **boxMember;
        QScrollBar **barMember;
    } marginControls[] = {{"Left", "Lmar_t", "VScroll1", &Lmar_t, &VScroll1},
                          {"Top", "tmar_t", "VScroll2", &tmar_t, &VScroll2},
                          {"Right", "rmar_t", "VScroll3", &rmar_t, &VScroll3},
                          {"Bottom", "bmar_t", "VScroll4", &bmar_t, &VScroll4}};
    for (const auto &m : marginControls) {
        auto *box = named(new QLineEdit, QString::fromLatin1(m.box));
        box->setMaximumWidth(48);
        auto *bar = named(new QScrollBar(Qt::Vertical), QString::fromLatin1(m.bar));
        // Margins range from 0 to 100, the same bounds the box checks apply.
        bar->setRange(0, 100);
        // 100 at the top: the up arrow raises the margin.
        bar->setInvertedAppearance(true);
        bar->setInvertedControls(true);
        bar->setFixedHeight(40);
        auto *label = new QLabel(QString::fromLatin1(m.caption));
        label->setBuddy(box);
        margins->addWidget(label);
        margins->addWidget(box);
        margins->addWidget(bar);
        *m.boxMember = box;
        *m.barMember = bar;
        // left is true only for the first entry, since m_margins is empty just then.
        m_margins.append({box, bar, m_margins.isEmpty()});
    }
    margins->addStretch();

    back = named(new QPushButton(QStringLiteral("«Back")), QStringLiteral("back"));
    next = named(new QPushButton(QStringLiteral("Next»")), QStringLiteral("next"));
    // Enter presses Next.
    next->setDefault(true);
    cancel = named(new QPushButton(QStringLiteral("Cancel")), QStringLiteral("cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back);
    buttons->addWidget(next);
    buttons->addWidget(cancel);

    auto *left = new QVBoxLayout;
    left->addWidget(Frame1);
    left->addWidget(Label6);
    left->addWidget(Frame2);
    left->addWidget(Frame4);
    left->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addWidget(Frame3, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);

    // Choices that count at once, then refresh the preview.
    for (QComboBox *box : {Combo1, Combo2, ftFontName_c, ftFontSize_c}) {
        // activated comes from a choice made in the combo, not from setEditText, so only then is
        // the text marked as picked. The footer name and size go to the state at once; the body
        // pair waits for storeBody.
        connect(box, &QComboBox::activated, this, [this, box] {
            box->setProperty(pickedProperty, true);
            WizardState &s = demoform::state();
            if (box == ftFontName_c)
                s.ftFontName = box->currentText();
            else if (box == ftFontSize_c)
                s.ftFontSize = box->currentText();
            refreshpreview();
        });
        // Any keystroke in the edit part clears the flag again, so a typed name counts as not
        // picked until it is chosen from the list.
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [box] { box->setProperty(pickedProperty, false); });
    }
    // The body styles only refresh the preview here, and storeBody copies them into the state
    // later. Unlike toggled, clicked does not fire for the setChecked calls made while opening.
    connect(Check1, &QCheckBox::clicked, this, &fontform_frm::refreshpreview);
    connect(Check2, &QCheckBox::clicked, this, &fontform_frm::refreshpreview);
    // toggled also fires for setChecked during opening, which rewrites ftBold with the stored
    // word. The preview call then returns at once because m_opening is still set.
    connect(ftBold_ch, &QCheckBox::toggled, this, [this](bool on) {
        demoform::state().ftBold = on ? QStringLiteral("bold") : QString();
        refreshpreview();
    });
    connect(ftItalic_ch, &QCheckBox::toggled, this, [this](bool on) {
        demoform::state().ftItalic = on ? QStringLiteral("italic") : QString();
        refreshpreview();
    });
    connect(tbl_ht_t, &QLineEdit::textChanged, this, &fontform_frm::refreshpreview);
    // The body colour is stored at once as a decimal in fgdec; its html text goes to fghexa only
    // on Next.
    connect(fgPalette_b, &QPushButton::clicked, this,
            [this] { chooseColour(Label13, Label11, &demoform::state().fgdec); });
    connect(ftColor_b, &QPushButton::clicked, this,
            [this] { chooseColour(Label12, Label14, &demoform::state().footcolor_t); });
    // There is no field for the table colour; Next reads it back from the Label16 swatch.
    connect(tblColor_b, &QPushButton::clicked, this, [this] { chooseColour(Label15, Label16, nullptr); });
    // i is captured by value, so each lambda keeps its own margin. The filter lets focus loss on
    // each box be checked.
    for (int i = 0; i < m_margins.size(); ++i) {
        connect(m_margins[i].bar, &QScrollBar::valueChanged, this, [this, i](int v) { marginBarMoved(i, v); });
        connect(m_margins[i].box, &QLineEdit::textChanged, this, [this, i] { marginBoxChanged(i); });
        m_margins[i].box->installEventFilter(this);
    }
    connect(back, &QPushButton::clicked, this, &fontform_frm::back_Click);
    connect(next, &QPushButton::clicked, this, &fontform_frm::next_Click);
    connect(cancel, &QPushButton::clicked, this, &fontform_frm::cancel_Click);
    core::set_dialog_keys(this, next, cancel);
    prepare_step(this, 7500, 6165);
    // The step is at least 900 by 600, and larger if its layout needs more.
    resize(size().expandedTo(QSize(900, 600)));

    // Opening: the controls from the state.
    Label2->setText(QStringLiteral("Choose the font name, size and style "));
    // The body font starts on the first list entry, marked picked. The footer name shows that
    // entry too, without the mark, so next_Click treats the footer as in use unless its text is
    // the placeholder.
    Combo1->setEditText(fonts().first());
    Combo1->setProperty(pickedProperty, true);
    ftFontName_c->setEditText(fonts().first());
    // A copy: the setChecked and setText calls below fire handlers that write the live state, and
    // the values still to be read must not change under them.
    const WizardState s = demoform::state();
    // An empty or placeholder name means there was no earlier body choice, so the defaults above
    // stay.
    if (!s.fname.isEmpty() && s.fname != fontNameText) {
        Combo1->setEditText(s.fname);
        Combo1->setProperty(pickedProperty, fonts().contains(s.fname));
        Combo2->setEditText(s.fsize);
        Combo2->setProperty(pickedProperty, sizes().contains(s.fsize));
        Check1->setChecked(s.fbold == QLatin1String("bold"));
        Check2->setChecked(s.fitalic == QLatin1String("italic"));
        // fgdec holds the colour as a decimal string; an empty one gives toUInt 0.
        set_swatch(Label11, colour_of_number(s.fgdec.toUInt()));
        Label13->setText(s.fghexa);
    }
    // Runs after the margin signals are connected, so each box's text also moves its bar and
    // rewrites its field. For example, a stored "12.5" shows as 12.5, sets the bar to 12 and
    // stores "12". A missing value shows as 0.
    for (int i = 0; i < m_margins.size(); ++i) {
        const QString field = marginField(i);
        m_margins[i].box->setText(field.isEmpty() ? QStringLiteral("0") : field);
    }
    if (!s.ftFontName.isEmpty() && s.ftFontName != fontNameText) {
        ftFontName_c->setEditText(s.ftFontName);
        ftFontSize_c->setEditText(s.ftFontSize);
        ftBold_ch->setChecked(s.ftBold == QLatin1String("bold"));
        ftItalic_ch->setChecked(s.ftItalic == QLatin1String("italic"));
        // An unset colour falls back to 0 for the swatch.
        set_swatch(Label14, colour_of_number(s.ftFontColorColour.value_or(0)));
        Label12->setText(s.ftFontColorVal);
        tbl_ht_t->setText(s.ftTblHt);
        set_swatch(Label16, colour_of_number(s.ftTblBgColorColour.value_or(0)));
        Label15->setText(s.ftTblBgColorVal);
    }
    // From here on each change rebuilds the preview; the call below builds the first one.
    m_opening = false;
    refreshpreview();
}

fontform_frm::~fontform_frm()
{
    // The boxes lose the focus while they are taken down; the margin rule must not run then.
    for (const Margin &m : m_margins)
        m.box->removeEventFilter(this);
}

// Editable with NoInsert, so typed text is never added to the list. Index -1 leaves no entry
// selected while the edit part shows the placeholder, and the picked flag starts false.
QComboBox *fontform_frm::makeCombo(const QString &name, const QStringList &entries, const QString &initial)
{
    auto *box = named(new QComboBox, name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(entries);
    box->setCurrentIndex(-1);
    box->setEditText(initial);
    box->setProperty(pickedProperty, false);
    return box;
}

// Also false when the property was never set, since an invalid QVariant converts to false.
bool fontform_frm::picked(const QComboBox *box) const
{
    return box->property(pickedProperty).toBool();
}

// Maps 0 to 3 onto lmar, tmar, rmar and bmar in the state held by demoform, and the reference
// writes straight into it. index must be within 0..3.
QString &fontform_frm::marginField(int index)
{
    WizardState &s = demoform::state();
    QString *fields[] = {&s.lmar, &s.tmar, &s.rmar, &s.bmar};
    return *fields[index];
}

// Reads the body and footer choices from the controls rather than the state, so unsaved choices
// show too; the state supplies the rest, such as the margins.
void fontform_frm::refreshpreview()
{
    if (m_opening)
        return;
    PreviewChoices c;
    c.fontPicked = picked(Combo1);
    c.fontText = Combo1->currentText();
    c.sizePicked = picked(Combo2);
    c.sizeText = Combo2->currentText();
    c.fgColorText = Label13->text();
    c.bold = Check1->isChecked();
    c.italic = Check2->isChecked();
    c.ftFontText = ftFontName_c->currentText();
    c.ftSizeText = ftFontSize_c->currentText();
    c.ftColorText = Label12->text();
    c.tblHeight = tbl_ht_t->text();
    c.tblColorText = Label15->text();
    try {
        // Builds the page from the skeleton, writes it to preview_path and only then shows that
        // file. If any of these steps throws LqError, the view keeps what it last showed.
        platform::writeTextFile(preview_path(), build_preview(read_skeleton(), demoform::state(), c));
    } catch (const platform::LqError &e) {
        // Told once per opening: every choice refreshes the preview.
        if (!m_skeletonReported)
            core::error_trap(e, formName(), QStringLiteral("refreshpreview"));
        m_skeletonReported = true;
        return;
    }
    show_preview(WebBrowser1, preview_path());
}

void fontform_frm::chooseColour(QLabel *text, QLabel *swatch, QString *field)
{
    // The prompt starts from the last colour accepted on this form. An invalid colour means the
    // prompt was cancelled, and nothing changes.
    const QColor chosen = core::Prompts::instance().colour(m_lastColour, QString());
    if (!chosen.isValid())
        return;
    m_lastColour = chosen;
    // n feeds both the html text in the label and, when a field is given, its decimal string.
    const quint32 n = color_value(chosen);
    text->setText(color_to_html(n));
    set_swatch(swatch, chosen);
    if (field)
        *field = QString::number(n);
    refreshpreview();
}

void fontform_frm::marginBarMoved(int index, int value)
{
    // A bar moved by its own box leaves the box's text as typed (12.5 stays 12.5).
    if (m_boxDriving != index) {
        // Blocked so the new text does not run marginBoxChanged and move the bar back.
        QSignalBlocker quiet(m_margins[index].box);
        m_margins[index].box->setText(QString::number(value));
    }
    // The field always takes the bar's whole number, so a typed 12.5 is stored as "12".
    marginField(index) = QString::number(value);
    refreshpreview();
}

// Runs on every text change, whether typed or set. Refused text leaves bar and field unchanged:
// "abc" or "" gives the numbers message, and "150" gives the range message.
void fontform_frm::marginBoxChanged(int index)
{
    const Margin &m = m_margins[index];
    const auto n = number(m.box->text());
    if (!n) {
        core::msgbox(QStringLiteral("Numbers only accepted"));
        return;
    }
    if (*n < 0 || *n > 100) {
        core::msgbox(m.left ? QStringLiteral("Should be a number between 0-100")
                            : QStringLiteral("Should be a number between 0-100"));
        return;
    }
    // m_boxDriving tells marginBarMoved not to overwrite the box. nearbyint rounds a half to even,
    // so 12.5 gives 12 and 13.5 gives 14. When the bar already holds that value no signal fires,
    // and the field is not rewritten.
    m_boxDriving = index;
    m.bar->setValue(static_cast<int>(std::nearbyint(*n)));
    m_boxDriving = -1;
}

// Runs when a margin box loses focus. A number that rounds into 0..100 is kept and sent to the
// bar, e.g. 100.4 gives 100. Anything else, such as 100.6, empty text or letters, brings the
// message and then resets bar and box to 0.
void fontform_frm::marginBoxLeft(int index)
{
    const Margin &m = m_margins[index];
    const auto n = number(m.box->text());
    const double rounded = n ? std::nearbyint(*n) : -1;
    if (n && rounded >= 0 && rounded <= 100) {
        m_boxDriving = index;
        m.bar->setValue(static_cast<int>(rounded));
        m_boxDriving = -1;
        return;
    }
    core::msgbox(QStringLiteral("Should be a number between 1-100"));
    m.bar->setValue(0);
    m.box->setText(QStringLiteral("0"));
}

bool fontform_frm::eventFilter(QObject *watched, QEvent *event)
{
    // Only focus loss on the four margin boxes is acted on. The base result is returned, so the
    // box still receives the event.
    if (event->type() == QEvent::FocusOut)
        for (int i = 0; i < m_margins.size(); ++i)
            if (watched == m_margins[i].box)
                marginBoxLeft(i);
    return QWidget::eventFilter(watched, event);
}

void fontform_frm::storeBody()
{
    WizardState &s = demoform::state();
    // The placeholder name is stored as empty, while the size is stored as shown even when it is
    // still the placeholder.
    s.fname = Combo1->currentText() == fontNameText ? QString() : Combo1->currentText();
    s.fsize = Combo2->currentText();
    s.fbold = checked(Check1, QStringLiteral("bold"));
    s.fitalic = checked(Check2, QStringLiteral("italic"));
}

// Margin and footer choices made through handlers are already in the state; only the body font is
// copied here before going back to the background step.
void fontform_frm::back_Click()
{
    storeBody();
    core::Screens::show(QStringLiteral("background_frm"));
    core::Screens::unloadLater(formName());
}

void fontform_frm::next_Click()
{
    // Checks run in order and stop at the first failure, leaving the form open.
    if (Combo1->currentText() == fontNameText) {
        core::msgbox(QStringLiteral("Please select the font name"));
        return;
    }
    if (Combo2->currentText() == sizeText) {
        core::msgbox(QStringLiteral("Please select the font size"));
        return;
    }
    // The footer counts as wanted when its name box holds anything but the placeholder. Then its
    // size and both colour labels must be set.
    const bool footer = ftFontName_c->currentText() != fontNameText;
    if (footer) {
        if (ftFontSize_c->currentText() == sizeText) {
            core::msgbox(QStringLiteral("Please select the font size of the footer"));
            ftFontSize_c->setFocus();
            return;
        }
        if (Label12->text().isEmpty()) {
            core::msgbox(QStringLiteral("Please select the color of the footer text"));
            return;
        }
        if (Label15->text().isEmpty()) {
            core::msgbox(QStringLiteral("Please select the color of the table for footer"));
            return;
        }
    }
    QList<QLineEdit *> typed = {Combo1->lineEdit(), Combo2->lineEdit()};
    if (footer)
        typed << ftFontName_c->lineEdit() << ftFontSize_c->lineEdit() << tbl_ht_t;
    // Each typed box is given to refuse_unstorable; a true result keeps the step open.
    for (QLineEdit *box : typed)
        if (refuse_unstorable(box))
            return;
    // A typed name must name a font, or the mail would ask for one no reader has.
    QList<QComboBox *> fontBoxes = {Combo1};
    if (footer)
        fontBoxes << ftFontName_c;
    for (QComboBox *box : fontBoxes) {
        if (!composer::is_font_name(box->currentText(), fonts())) {
            core::msgbox(composer::not_a_font_message(box->currentText()));
            // The first box that fails is focused with its text selected for retyping.
            box->setFocus();
            box->lineEdit()->selectAll();
            return;
        }
    }

    // The body font and its html colour are stored first. Footer values are stored only when the
    // footer is used; otherwise the earlier footer fields stay as they were.
    storeBody();
    WizardState &s = demoform::state();
    s.fghexa = Label13->text();
    if (footer) {
        s.ftBold = checked(ftBold_ch, QStringLiteral("bold"));
        s.ftItalic = checked(ftItalic_ch, QStringLiteral("italic"));
        s.ftFontName = ftFontName_c->currentText();
        s.ftFontSize = ftFontSize_c->currentText();
        s.ftFontColorVal = Label12->text();
        // Both colours are read back from their swatches and stored twice, as decimal text and as
        // a number.
        const quint32 fontColour = color_value(swatch_colour(Label14));
        s.ftFontColor = QString::number(fontColour);
        s.ftFontColorColour = fontColour;
        s.ftTblHt = tbl_ht_t->text();
        s.ftTblBgColorVal = Label15->text();
        const quint32 tableColour = color_value(swatch_colour(Label16));
        s.ftTblBgColor = QString::number(tableColour);
        s.ftTblBgColorColour = tableColour;
    }
    // One more build with everything stored, before the preview step is shown.
    refreshpreview();
    // This form is unloaded, then the preview step is loaded and asked to show its page before it
    // appears.
    core::Screens::unloadLater(formName());
    if (auto *last = core::Screens::load<preview_w>(preview_w::formName()))
        last->showPreview();
    core::Screens::show(preview_w::formName());
}

// Only unloads this step; the values already written to the state are left there.
void fontform_frm::cancel_Click()
{
    core::Screens::unloadLater(formName());
}

} // namespace templates
