/*
 * Builds steps 3, 4 and 5 of the form builder wizard: the logo with its alternative text, the page
 * colours and title, and the heading and body fonts. Each constructor builds its widgets and
 * connections, sizes the step and then runs Form_Load, which fills the fields from
 * read_page_settings. Next checks the input, saves it with store_logo, store_colours or
 * store_heading and moves on with goTo; Back only moves to the previous step. The shared design
 * state carries the top bar colour, page title and field index, and the free helpers convert logo
 * sizes between twips and pixels and font sizes between points and HTML sizes.
 */
#include "formdesign/ui/pagesteps.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/widgets.h"
#include "formpublish/formpage.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace formdesign {

namespace {

// Step heading in the label's own font, bold and 1.3 times its point size; for example, 9 points
// becomes 11.7.
QLabel *stepTitle(const QString &name, const QString &text)
{
    auto *l = named(new QLabel(text), name);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    l->setFont(f);
    return l;
}

QLabel *wrapped(const QString &name, const QString &text)
{
    auto *l = named(new QLabel(text), name);
    l->setWordWrap(true);
    return l;
}

// « Back, Next », Cancel and Help along the bottom, Next the default.
QHBoxLayout *stepButtons(QPushButton *back, QPushButton *next, QPushButton *cancel, QPushButton *help)
{
    next->setDefault(true);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(back);
    row->addWidget(next);
    row->addSpacing(16);
    row->addWidget(cancel);
    row->addWidget(help);
    return row;
}

// Fonts offered in both font boxes; the first, Arial, is what Form_Load shows when the saved page
// has no font.
const QStringList kFonts{QStringLiteral("Arial"),           QStringLiteral("Courier"),   QStringLiteral("Courier New"),
                         QStringLiteral("Georgia"),         QStringLiteral("Helvetica"), QStringLiteral("Mono"),
                         QStringLiteral("Sans-serif"),      QStringLiteral("Serif"),     QStringLiteral("Times"),
                         QStringLiteral("Times New Roman"), QStringLiteral("Verdana")};
// Point sizes in HTML size order: the entry at index i is stored as HTML size i + 1, so 8 is 1, 12
// is 3 and 36 is 7. Both html_size_of_points and points_of_html_size depend on this order and on
// there being seven entries.
const QList<int> kPoints{8, 10, 12, 14, 18, 24, 36};

// Text after the last slash or backslash, so both separators count: C:\logos\a.gif gives a.gif. A
// name with no separator comes back whole, because lastIndexOf gives -1 and mid starts at 0.
QString bareName(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// Starts at the full 1600 twips of width and narrows it in steps of 50 until the proportional
// height is at most 2600. For a 3000 × 6000 twip picture, 1600 gives 3200 and 1300 gives 2600, so
// the result is width 1300 and height 2600. A zero or negative width skips the loop and gives
// width 1600 and height 0.
double getprop_height(double height, double width, double &previewWidth)
{
    double w = 1600;
    if (width > 0)
        while (w > 0 && w * height / width > 2600)
            w -= 50;
    if (w < 0)
        w = 0;
    previewWidth = w;
    return width > 0 ? w * height / width : 0;
}

// Works in twips so that the 1600 × 2600 bounds apply: pixels are multiplied by 15, and the chosen
// size is divided back and rounded. For example, 200 × 400 px becomes 3000 × 6000 twips, which is
// shown as 87 × 173 px. The width always starts at 1600, so a small picture is enlarged: 100 × 50
// px becomes 107 × 53.
QSize logo_preview_size(const QSize &pictureSize)
{
    double w = 0;
    const double h =
        getprop_height(double(pictureSize.height()) * kTwipsPerPixel, double(pictureSize.width()) * kTwipsPerPixel, w);
    return QSize(int(std::lround(w / kTwipsPerPixel)), int(std::lround(h / kTwipsPerPixel)));
}

// For example, pure red gives #FF0000.
QString colour_text(const QColor &colour)
{
    return colour.name(QColor::HexRgb).toUpper();
}

// Position in kPoints plus one. A point size that is not offered, such as 11, falls back to HTML
// size 1.
int html_size_of_points(int points)
{
    const int i = kPoints.indexOf(points);
    return i < 0 ? 1 : i + 1;
}

// Reverses html_size_of_points: "3", with or without spaces around it, gives "12". Text that is
// not a whole number from 1 to 7 gives an empty string, which Form_Load treats as no saved size.
QString points_of_html_size(const QString &htmlSize)
{
    bool ok = false;
    const int n = htmlSize.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > 7)
        return {};
    return QString::number(kPoints[n - 1]);
}

// ---------------------------------------------------------------- Step 3

builder2_frm::builder2_frm(QWidget *parent)
    : WizardStep(QStringLiteral("builder2_frm"), QStringLiteral("Form builder"), 56, parent)
{
    Label1 = stepTitle(QStringLiteral("Label1"), QStringLiteral("Step 3"));
    Label2 = wrapped(QStringLiteral("Label2"),
                     QStringLiteral("To include your logo at the top of the form, select it from the file"));
    Label3 = wrapped(QStringLiteral("Label3"),
                     QStringLiteral("TIP: Ensure that your logo is not too big that takes long to display on the "
                                    "visitor's web page. Images for web should be saved in the *.jpg or *.gif "
                                    "format."));
    // Image1 stays hidden until showLogo has read a picture that has a non-empty preview size.
    Image1 = named(new QLabel, QStringLiteral("Image1"));
    Image1->setFrameShape(QFrame::Box);
    Image1->setScaledContents(true);
    Image1->hide();
    auto *imageBox = new QWidget;
    // Sized for the largest preview, 1600 by 2600 twips, which is 106 by 173 pixels, plus 4. The
    // layout keeps this size whether or not a logo is shown.
    imageBox->setFixedSize(1600 / kTwipsPerPixel + 4, 2600 / kTwipsPerPixel + 4);
    auto *imageLayout = new QVBoxLayout(imageBox);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->addWidget(Image1, 0, Qt::AlignTop | Qt::AlignHCenter);
    upload_t = named(new QLineEdit, QStringLiteral("upload_t"));
    upload_b = button(QStringLiteral("upload_b"), QStringLiteral("&Upload"));
    description_t = named(new QLineEdit, QStringLiteral("description_t"));
    description_b = button(QStringLiteral("description_b"), QStringLiteral("&Description"));
    Label4 = wrapped(QStringLiteral("Label4"),
                     QStringLiteral("*Good HTML always has an alternative text to display for the browsers that "
                                    "cannot display images.  The description could even be your company name."));
    back_b = button(QStringLiteral("back_b"), QStringLiteral("« Back"));
    next_b = button(QStringLiteral("next_b"), QStringLiteral("Next »"));
    cancel_b = button(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"));

    auto *inputs = new QGridLayout;
    inputs->addWidget(upload_t, 0, 0);
    inputs->addWidget(upload_b, 0, 1);
    inputs->addWidget(description_t, 1, 0);
    inputs->addWidget(description_b, 1, 1);
    inputs->addWidget(Label4, 2, 0, 1, 2);
    inputs->setRowStretch(3, 1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(imageBox, 0, Qt::AlignTop);
    middle->addLayout(inputs, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addLayout(middle, 1);
    layout->addLayout(stepButtons(back_b, next_b, cancel_b, help_b));

    connect(upload_b, &QPushButton::clicked, this, &builder2_frm::upload_b_Click);
    connect(description_b, &QPushButton::clicked, this, &builder2_frm::description_b_Click);
    connect(next_b, &QPushButton::clicked, this, &builder2_frm::next_b_Click);
    connect(back_b, &QPushButton::clicked, this, [this] { goTo(QStringLiteral("builder1_frm")); });
    connect(cancel_b, &QPushButton::clicked, this, &builder2_frm::reject);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(56); });

    useStepSize();
    // Form_Load runs last, once every widget it fills exists.
    Form_Load();
}

// Hides the preview first, so a failed read leaves no old logo on show, and returns false when the
// file cannot be decoded as a picture. On success the label is fixed to the size from
// logo_preview_size and stretches the picture to fit, because it scales its contents.
bool builder2_frm::showLogo(const QString &path)
{
    Image1->hide();
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull())
        return false;
    Image1->setPixmap(QPixmap::fromImage(picture));
    const QSize shown = logo_preview_size(picture.size());
    Image1->setFixedSize(shown);
    Image1->setVisible(!shown.isEmpty());
    return true;
}

// Clears the alternative text first, so only a saved description sets it. A saved logo name is
// looked up in the program's logos folder. A logo that no longer reads as a picture is reported as
// error 481, and the throw also skips loading the description.
void builder2_frm::Form_Load()
{
    m_altText.clear();
    try {
        const auto page = read_page_settings();
        if (page && !page->uplgif.isEmpty()) {
            const QString path = platform::ProgramFolder::file(QStringLiteral("logos/") + page->uplgif);
            upload_t->setText(QDir::toNativeSeparators(path));
            if (!showLogo(path))
                throw platform::LqError(481, QStringLiteral("Invalid picture: ") + path);
        }
        if (page && !page->description.isEmpty()) {
            description_t->setText(page->description);
            m_altText = page->description;
        }
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder2_frm"), QStringLiteral("Form_load"));
    }
}

// An empty path means the file dialog was cancelled. upload_t keeps the path even if the picture
// then cannot be read.
void builder2_frm::upload_b_Click()
{
    const QString path = core::Prompts::instance().openFile(
        QString(), QString(), QStringLiteral("jpg (*.jpg);;gif (*.gif);;*.gif , *.jpg (*.gif *.jpg)"));
    if (path.isEmpty())
        return;
    if (!QFileInfo(path).isFile()) {
        core::msgbox(QStringLiteral("Invalid file name"));
        return;
    }
    upload_t->setText(path);
    if (!showLogo(path))
        core::error_trap(481, QStringLiteral("Invalid picture: ") + path, QStringLiteral("Builder2_frm"),
                         QStringLiteral("upload_b"));
}

// The alternative text that Next saves is set only here. Text typed without pressing this button
// is not saved, and a blank description is refused while the earlier text is kept.
void builder2_frm::description_b_Click()
{
    if (description_t->text().trimmed().isEmpty())
        core::msgbox(QStringLiteral("Please enter description"));
    else
        m_altText = description_t->text();
    description_t->setFocus();
}

// Copies the chosen logo into the program's logos folder under its bare name, then saves only that
// name together with the alternative text. An empty upload_t saves an empty logo name. Every
// failure shows a message and stays on this step.
void builder2_frm::next_b_Click()
{
    QString logo = upload_t->text();
    if (!logo.isEmpty()) {
        const QDir target(platform::ProgramFolder::file(QStringLiteral("logos")));
        // Creates logos, with any missing parent folders, if it does not exist yet. Failure is
        // reported as error 75.
        if (!target.exists() && !QDir().mkpath(target.path())) {
            core::error_trap(75, QStringLiteral("Path/File access error: ") + target.path(),
                             QStringLiteral("Builder2_frm"), QStringLiteral("next_b"));
            return;
        }
        const QFileInfo source(logo);
        if (!source.isFile()) {
            core::msgbox(QStringLiteral("Invalid file name"));
            return;
        }
        const QString name = bareName(logo);
        // The bare name must pass the page-name check, because Form_Load later joins the stored
        // name to the logos folder.
        if (!formpublish::valid_page_name(name)) {
            core::msgbox(QStringLiteral("Invalid file name"));
            return;
        }
        const QFileInfo copy(target.filePath(name));
        // Back returns with the logo inside logos itself: nothing to copy then.
        const bool same = copy.exists() && source.canonicalFilePath() == copy.canonicalFilePath();
        if (!same) {
            // An existing file of that name is removed first because QFile::copy does not
            // overwrite. If either the removal or the copy fails, the same read-only message is
            // shown.
            if ((copy.exists() && !QFile::remove(copy.filePath())) ||
                !QFile::copy(source.filePath(), copy.filePath())) {
                core::msgbox(QStringLiteral("File is marked as read-only. Cannot overwrite"));
                return;
            }
        }
        // From here the logo is stored as the name alone, not as the full path.
        logo = name;
    }
    try {
        store_logo(logo, m_altText);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder2_frm"), QStringLiteral("next_b"));
        return;
    }
    goTo(QStringLiteral("builder3_frm"));
}

// ---------------------------------------------------------------- Step 4

builder3_frm::builder3_frm(QWidget *parent)
    : WizardStep(QStringLiteral("builder3_frm"), QStringLiteral("Form builder"), 58, parent)
{
    Label1 = stepTitle(QStringLiteral("Label1"), QStringLiteral("Step 4"));
    Label2 = wrapped(
        QStringLiteral("Label2"),
        QStringLiteral("Choose your preferred background colour for the form.   If you are using logo in the form, "
                       "the background colour will appear white near the logo. This is to ensure that your logo "
                       "stands out. The background will start from just below the location of your logo."));
    bgcolor_t = named(new QLineEdit, QStringLiteral("bgcolor_t"));
    bgcolor_b = button(QStringLiteral("bgcolor_b"), QStringLiteral("Bgcolor"));
    fgcolor_t = named(new QLineEdit, QStringLiteral("fgcolor_t"));
    fgcolor_b = button(QStringLiteral("fgcolor_b"), QStringLiteral("Text Color"));
    top_t = named(new QLineEdit, QStringLiteral("top_t"));
    Top_b = button(QStringLiteral("Top_b"), QStringLiteral("Top bar color"));
    Top_b->setToolTip(QStringLiteral("Background color for top bar and logo"));
    pagetitle_t = named(new QLineEdit, QStringLiteral("pagetitle_t"));
    ptitle_b = button(QStringLiteral("ptitle_b"), QStringLiteral("Page Title"));
    back_b = button(QStringLiteral("back_b"), QStringLiteral("« Back"));
    next_b = button(QStringLiteral("next_b"), QStringLiteral("Next »"));
    cancel_b = button(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"));

    auto *grid = new QGridLayout;
    const QList<QPair<QLineEdit *, QPushButton *>> rows{
        {bgcolor_t, bgcolor_b}, {fgcolor_t, fgcolor_b}, {top_t, Top_b}, {pagetitle_t, ptitle_b}};
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(rows[i].first, i, 0);
        grid->addWidget(rows[i].second, i, 1);
    }
    grid->setColumnStretch(0, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addSpacing(12);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(stepButtons(back_b, next_b, cancel_b, help_b));

    // Only the background button resets the dialog to its preset colour; the other two open on the
    // last colour chosen. The top bar colour goes straight into the shared state, while the
    // background and text colours stay in their boxes until Next.
    connect(bgcolor_b, &QPushButton::clicked, this, [this] { chooseColour(bgcolor_t, true, false); });
    connect(fgcolor_b, &QPushButton::clicked, this, [this] { chooseColour(fgcolor_t, false, false); });
    connect(Top_b, &QPushButton::clicked, this, [this] { chooseColour(top_t, false, true); });
    // Copies the title into the shared state straight away; Next does the same with whatever the
    // box holds then.
    connect(ptitle_b, &QPushButton::clicked, this, [this] { state().form_page_title = pagetitle_t->text(); });
    connect(next_b, &QPushButton::clicked, this, &builder3_frm::next_b_Click);
    connect(back_b, &QPushButton::clicked, this, [this] { goTo(QStringLiteral("builder2_frm")); });
    connect(cancel_b, &QPushButton::clicked, this, &builder3_frm::reject);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(58); });

    useStepSize();
    Form_Load();
}

// Background and text colours come from the saved page settings, while the top bar colour and page
// title come from the shared design state. An error while reading the settings returns early and
// leaves those two boxes unfilled.
void builder3_frm::Form_Load()
{
    try {
        if (const auto page = read_page_settings()) {
            if (!page->bgcolor.isEmpty())
                bgcolor_t->setText(page->bgcolor);
            if (!page->fgcolor.isEmpty())
                fgcolor_t->setText(page->fgcolor);
        }
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder3_frm"), QStringLiteral("Form_load"));
        return;
    }
    top_t->setText(state().form_topbar_color);
    pagetitle_t->setText(state().form_page_title);
}

// With preset, the dialog opens on 200,200,100. A cancelled dialog gives an invalid colour, which
// leaves both the box and the remembered colour unchanged. Choosing white writes #FFFFFF into the
// box, and for the top bar that text is copied into the state at once.
void builder3_frm::chooseColour(QLineEdit *box, bool preset, bool topBar)
{
    if (preset)
        m_dialogColour = QColor(200, 200, 100);
    const QColor chosen = core::Prompts::instance().colour(m_dialogColour, QString());
    if (!chosen.isValid())
        return;
    m_dialogColour = chosen;
    box->setText(colour_text(chosen));
    if (topBar)
        state().form_topbar_color = top_t->text();
}

// The top bar colour and title are written to the state before any check, so they are kept even
// when a check stops the step. Three colours are required, but an empty title only needs a Yes.
// Only the background and text colours go to store_colours.
void builder3_frm::next_b_Click()
{
    // What the user typed counts as much as what the buttons filled in.
    state().form_topbar_color = top_t->text().trimmed();
    state().form_page_title = pagetitle_t->text();
    if (bgcolor_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("Please select background colour"));
        return;
    }
    if (fgcolor_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("Please select text colour"));
        return;
    }
    if (state().form_topbar_color.isEmpty()) {
        core::msgbox(QStringLiteral("Please select top bar colour"));
        Top_b->setFocus();
        return;
    }
    if (state().form_page_title.trimmed().isEmpty() &&
        core::msgbox(QStringLiteral("You have not entered page title. Continue?"), core::MsgButtons::YesNo) !=
            core::MsgAnswer::Yes)
        return;
    try {
        store_colours(bgcolor_t->text(), fgcolor_t->text());
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder3_frm"), QStringLiteral("next_b"));
        return;
    }
    goTo(QStringLiteral("builder5_frm"));
}

// ---------------------------------------------------------------- Step 5

builder5_frm::builder5_frm(QWidget *parent)
    : WizardStep(QStringLiteral("builder5_frm"), QStringLiteral("Form builder"), 60, parent)
{
    Label1 = stepTitle(QStringLiteral("Label1"), QStringLiteral("Step 5"));
    Label2 = wrapped(QStringLiteral("Label2"), QStringLiteral("Enter a heading you would like to use for your form."));
    heading_t = named(new QLineEdit, QStringLiteral("heading_t"));
    // Editable boxes that never add typed text as a new item, so any font or size can be typed
    // while the offered lists stay fixed.
    auto combo = [](const QString &name) {
        auto *c = named(new QComboBox, name);
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        return c;
    };
    font_c = combo(QStringLiteral("font_c"));
    size_c = combo(QStringLiteral("size_c"));
    font_res_c = combo(QStringLiteral("font_res_c"));
    size_res_c = combo(QStringLiteral("size_res_c"));
    bold_b = button(QStringLiteral("bold_b"), QString());
    italic_b = button(QStringLiteral("italic_b"), QString());
    // Icon buttons that never become the dialog's default, so pressing Enter still goes to Next.
    for (QPushButton *b : {bold_b, italic_b}) {
        b->setFixedSize(32, 32);
        b->setIconSize(QSize(28, 28));
        b->setAutoDefault(false);
    }
    bold_b->setToolTip(QStringLiteral("Bold"));
    italic_b->setToolTip(QStringLiteral("Italic"));
    font_rest_c = named(new QGroupBox, QStringLiteral("font_rest_c"));
    preview_b = button(QStringLiteral("preview_b"), QStringLiteral("Preview the template"));
    back_b = button(QStringLiteral("back_b"), QStringLiteral("« Back"));
    next_b = button(QStringLiteral("next_b"), QStringLiteral("Next »"));
    cancel_b = button(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"));

    auto labelled = [](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };
    auto *headingFont = new QHBoxLayout;
    headingFont->addWidget(labelled(QStringLiteral("Font:"), font_c));
    headingFont->addWidget(font_c, 1);
    headingFont->addWidget(bold_b);
    headingFont->addWidget(italic_b);
    headingFont->addSpacing(12);
    headingFont->addWidget(labelled(QStringLiteral("Size:"), size_c));
    headingFont->addWidget(size_c);
    auto *rest = new QVBoxLayout(font_rest_c);
    rest->addWidget(wrapped(QStringLiteral("Label3"),
                            QStringLiteral("Choose a font style you would like to use in the rest of form.")));
    auto *restFont = new QHBoxLayout;
    restFont->addWidget(labelled(QStringLiteral("Font:"), font_res_c));
    restFont->addWidget(font_res_c, 1);
    restFont->addSpacing(12);
    restFont->addWidget(labelled(QStringLiteral("Size:"), size_res_c));
    restFont->addWidget(size_res_c);
    rest->addLayout(restFont);
    auto *previewRow = new QHBoxLayout;
    previewRow->addWidget(preview_b);
    previewRow->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(heading_t);
    layout->addLayout(headingFont);
    layout->addSpacing(12);
    layout->addWidget(font_rest_c);
    layout->addLayout(previewRow);
    layout->addStretch();
    layout->addLayout(stepButtons(back_b, next_b, cancel_b, help_b));

    // Each click flips the flag and redraws the button from it. The flag, not the button, is what
    // next_b_Click saves.
    connect(bold_b, &QPushButton::clicked, this, [this] {
        m_bold = !m_bold;
        showFlag(bold_b, QStringLiteral("bold"), m_bold);
    });
    connect(italic_b, &QPushButton::clicked, this, [this] {
        m_italic = !m_italic;
        showFlag(italic_b, QStringLiteral("italic"), m_italic);
    });
    connect(preview_b, &QPushButton::clicked, this, &builder5_frm::preview_b_Click);
    connect(next_b, &QPushButton::clicked, this, &builder5_frm::next_b_Click);
    connect(back_b, &QPushButton::clicked, this, [this] { goTo(QStringLiteral("builder3_frm")); });
    connect(cancel_b, &QPushButton::clicked, this, &builder5_frm::reject);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(60); });

    useStepSize();
    Form_Load();
}

// Loads the picture named after the flag with -down.jpg or -up.jpg from the program folder, and
// records the state in the button's "down" property.
void builder5_frm::showFlag(QPushButton *b, const QString &picture, bool down)
{
    const QString file =
        platform::ProgramFolder::file(picture + (down ? QStringLiteral("-down.jpg") : QStringLiteral("-up.jpg")));
    const QPixmap pixmap(file);
    b->setIcon(QIcon(pixmap));
    // Without the pictures the button still says what it does.
    b->setText(pixmap.isNull() ? (picture == QLatin1String("bold") ? QStringLiteral("B") : QStringLiteral("I"))
                               : QString());
    b->setProperty("down", down);
}

// Resets the flags and fills the lists before reading the settings. The index of -1 leaves every
// box empty, so with no saved page nothing is chosen and both flags are off. A saved page with a
// missing font or an unusable size falls back to Arial or 8 points.
void builder5_frm::Form_Load()
{
    m_bold = false;
    m_italic = false;
    showFlag(bold_b, QStringLiteral("bold"), false);
    showFlag(italic_b, QStringLiteral("italic"), false);
    QStringList points;
    for (int p : kPoints)
        points << QString::number(p);
    for (QComboBox *c : {font_c, font_res_c})
        c->addItems(kFonts);
    for (QComboBox *c : {size_c, size_res_c})
        c->addItems(points);
    for (QComboBox *c : {font_c, font_res_c, size_c, size_res_c})
        c->setCurrentIndex(-1);
    try {
        const auto page = read_page_settings();
        if (!page)
            return;
        font_c->setCurrentText(page->fontname.isEmpty() ? kFonts.first() : page->fontname);
        font_res_c->setCurrentText(page->font_res_name.isEmpty() ? kFonts.first() : page->font_res_name);
        // Stored sizes are HTML sizes and are shown as points; a stored "5" shows as 18.
        const QString size = points_of_html_size(page->fontsize);
        size_c->setCurrentText(size.isEmpty() ? points.first() : size);
        const QString restSize = points_of_html_size(page->font_res_size);
        size_res_c->setCurrentText(restSize.isEmpty() ? points.first() : restSize);
        if (!page->heading.isEmpty())
            heading_t->setText(page->heading);
        m_bold = page->fontbold;
        m_italic = page->fontitalic;
        showFlag(bold_b, QStringLiteral("bold"), m_bold);
        showFlag(italic_b, QStringLiteral("italic"), m_italic);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder5_frm"), QStringLiteral("Form_load"));
    }
}

void builder5_frm::next_b_Click()
{
    // The shared field index goes back to 0 first, even when a check below then stops the step.
    state().form_field_index = 0;
    if (font_c->currentText().trimmed().isEmpty()) {
        core::msgbox(QStringLiteral("Please select font style"));
        font_c->setFocus();
        return;
    }
    if (size_c->currentText().trimmed().isEmpty()) {
        core::msgbox(QStringLiteral("Please select font size"));
        size_c->setFocus();
        return;
    }
    if (font_res_c->currentText().trimmed().isEmpty() || size_res_c->currentText().trimmed().isEmpty()) {
        core::msgbox(QStringLiteral("Please select font style"));
        return;
    }
    bool okHeading = false;
    bool okRest = false;
    const int headingPoints = size_c->currentText().trimmed().toInt(&okHeading);
    const int restPoints = size_res_c->currentText().trimmed().toInt(&okRest);
    // Sizes that are not whole numbers are reported as error 13. A number that is not offered,
    // such as 16, passes and is stored as HTML size 1, while 14 is stored as "4".
    if (!okHeading || !okRest) {
        core::error_trap(13, QStringLiteral("Type mismatch: the size must be a number"), QStringLiteral("Builder5_frm"),
                         QStringLiteral("next_b"));
        return;
    }
    try {
        store_heading(font_c->currentText(), heading_t->text(), QString::number(html_size_of_points(headingPoints)),
                      m_bold, m_italic, font_res_c->currentText(), QString::number(html_size_of_points(restPoints)));
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder5_frm"), QStringLiteral("next_b"));
        return;
    }
    goTo(QStringLiteral("step6_frm"));
}

// Calls generate_form_page with false and reports any LqError it throws. Nothing typed on this
// step is stored before the call.
void builder5_frm::preview_b_Click()
{
    try {
        formpublish::generate_form_page(false);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Builder5_frm"), QStringLiteral("preview_b"));
    }
}

} // namespace formdesign
