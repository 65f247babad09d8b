/*
 * Serves as the first step of the mail template wizard, a form for a background picture, a logo,
 * the web folder the pictures are fetched from and the mail's background colour. It opens filled
 * from the shared demoform::state(), and the palette button writes the colour number into that
 * state at once. next_Click checks the entries, stores the picture paths and the rest of the
 * state, then shows fontform_frm and unloads this form; cancel only unloads it.
 */
#include "templates/ui/background_frm.h"

#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "templates/templatefile.h"
#include "templates/ui/demoform.h"
#include "templates/ui/wizardui.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace templates {

namespace {

// Sets the object name and hands the widget back, so each widget can be created, named and stored
// in one expression.
template <class T> T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

} // namespace

background_frm::background_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Stage1"));
    // Only a title bar is requested, without the usual window buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    Label5 = named(new QLabel(QStringLiteral("Mail Template Wizard")), QStringLiteral("Label5"));
    QFont heading = Label5->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    Label5->setFont(heading);
    Label4 = named(new QLabel(QStringLiteral("Use this wizard to create mail templates in HTML. With HTML mails you "
                                             "can include your company's corporate identity and display the message "
                                             "like a web page.")),
                   QStringLiteral("Label4"));
    Label4->setWordWrap(true);

    Frame1 = named(new QGroupBox(QStringLiteral("Background image and logo")), QStringLiteral("Frame1"));
    Text1 = named(new QLineEdit, QStringLiteral("Text1"));
    bgBrowse_b = named(new QPushButton(QStringLiteral("...")), QStringLiteral("bgBrowse_b"));
    Text2 = named(new QLineEdit, QStringLiteral("Text2"));
    lgBrowse_b = named(new QPushButton(QStringLiteral("...")), QStringLiteral("lgBrowse_b"));
    imgURL_t = named(new QLineEdit(QStringLiteral("http://")), QStringLiteral("imgURL_t"));
    Label6 = named(new QLabel(QStringLiteral(
                       "If you leave the above path blank, your images will not be visible to mail recipients. "
                       "When HTML mails are opened in a mailbox, images are fetched from the web server through the "
                       "above path to display on the mail page.")),
                   QStringLiteral("Label6"));
    Label6->setWordWrap(true);
    bgPalette_b = named(new QPushButton(QStringLiteral("Palette")), QStringLiteral("bgPalette_b"));
    Label10 = make_swatch(QStringLiteral("Label10"), this);
    Label12 = named(new QLabel, QStringLiteral("Label12"));
    // Plain text, so the colour code shows as written and is never read as markup.
    Label12->setTextFormat(Qt::PlainText);
    Label12->setMinimumWidth(70);
    for (QPushButton *b : {bgBrowse_b, lgBrowse_b})
        b->setFixedWidth(32);

    auto *bgLabel = new QLabel(QStringLiteral("Background Image:"));
    bgLabel->setBuddy(Text1);
    auto *logoLabel = new QLabel(QStringLiteral("Logo:"));
    logoLabel->setBuddy(Text2);
    auto *urlLabel = new QLabel(QStringLiteral("Path for your images in the web server:"));
    urlLabel->setBuddy(imgURL_t);
    auto *grid = new QGridLayout(Frame1);
    grid->addWidget(bgLabel, 0, 0);
    grid->addWidget(Text1, 0, 1);
    grid->addWidget(bgBrowse_b, 0, 2);
    grid->addWidget(logoLabel, 1, 0);
    grid->addWidget(Text2, 1, 1);
    grid->addWidget(lgBrowse_b, 1, 2);
    grid->addWidget(urlLabel, 2, 0, 1, 3);
    grid->addWidget(imgURL_t, 3, 0, 1, 3);
    grid->addWidget(Label6, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto *colourRow = new QHBoxLayout;
    colourRow->addWidget(new QLabel(QStringLiteral("Mail's background colour :")));
    colourRow->addWidget(bgPalette_b);
    colourRow->addWidget(Label10);
    colourRow->addWidget(Label12);
    colourRow->addStretch();

    next = named(new QPushButton(QStringLiteral("Next»")), QStringLiteral("next"));
    next->setDefault(true);
    cancel = named(new QPushButton(QStringLiteral("Cancel")), QStringLiteral("cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(next);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label5);
    layout->addWidget(Label4);
    layout->addWidget(Frame1);
    layout->addLayout(colourRow);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(bgBrowse_b, &QPushButton::clicked, this, &background_frm::bgBrowse_b_Click);
    connect(lgBrowse_b, &QPushButton::clicked, this, &background_frm::lgBrowse_b_Click);
    connect(bgPalette_b, &QPushButton::clicked, this, &background_frm::bgPalette_b_Click);
    connect(next, &QPushButton::clicked, this, &background_frm::next_Click);
    connect(cancel, &QPushButton::clicked, this, &background_frm::cancel_Click);
    core::set_dialog_keys(this, next, cancel);
    prepare_step(this, 7500, 6165);

    // Opening: the state's values, when there are any.
    const WizardState &s = demoform::state();
    if (!s.logo.isEmpty() || !s.bgimage.isEmpty()) {
        Text1->setText(s.bgimage);
        Text2->setText(s.logo);
        imgURL_t->setText(s.imageURL);
    }
    if (!s.bghexa.isEmpty()) {
        Label12->setText(s.bghexa);
        bool ok = false;
        // The swatch prefers the stored colour number. When bgdec is not a whole number, the
        // colour text such as "#FF0000" is parsed instead, and unreadable text gives an invalid
        // colour.
        const quint32 n = s.bgdec.trimmed().toUInt(&ok);
        // A hand-edited number that is not one: the swatch shows the colour text.
        set_swatch(Label10, ok ? colour_of_number(n) : QColor(s.bghexa));
        // The swatch's colour becomes the starting colour of the palette dialog.
        m_lastColour = swatch_colour(Label10);
    }
}

void background_frm::choosePicture(QLineEdit *box)
{
    const QString path = core::Prompts::instance().openFile(
        QString(), QString(), QStringLiteral("*.gif , *.jpg (*.gif *.jpg);;jpg (*.jpg);;gif (*.gif)"));
    // An empty path leaves the box unchanged.
    if (path.isEmpty())
        return;
    // A name that is not an existing file gets a message. An accepted one is stored as an absolute
    // path, the form that pictures_clash and hand_over_pictures compare.
    if (!QFileInfo(path).isFile()) {
        core::msgbox(QStringLiteral("Invalid file name"));
        return;
    }
    box->setText(QFileInfo(path).absoluteFilePath());
}

void background_frm::bgBrowse_b_Click()
{
    choosePicture(Text1);
}

void background_frm::lgBrowse_b_Click()
{
    choosePicture(Text2);
}

void background_frm::bgPalette_b_Click()
{
    const QColor chosen = core::Prompts::instance().colour(m_lastColour, QString());
    // An invalid colour keeps the previous choice.
    if (!chosen.isValid())
        return;
    m_lastColour = chosen;
    const quint32 n = color_value(chosen);
    // bgdec goes into the state at once, whereas bghexa is taken from the label only in
    // next_Click.
    demoform::state().bgdec = QString::number(n);
    Label12->setText(color_to_html(n));
    set_swatch(Label10, chosen);
}

void background_frm::next_Click()
{
    // The image address and the clash test apply only when a picture is named; otherwise only the
    // address box is checked for refused values.
    if (!Text1->text().isEmpty() || !Text2->text().isEmpty()) {
        if (imgURL_t->text() == QLatin1String("http://")) {
            core::msgbox(QStringLiteral("Please specify the URL for the images."));
            imgURL_t->setFocus();
            return;
        }
        // The loop stops at the first box that refuse_unstorable refuses, before anything is
        // stored.
        for (QLineEdit *box : {Text1, Text2, imgURL_t})
            if (refuse_unstorable(box))
                return;
        if (pictures_clash(Text1->text(), Text2->text())) {
            core::msgbox(QStringLiteral("The background image and the logo must have different file names."));
            Text2->setFocus();
            return;
        }
        // The paths are stored only after all picture checks pass; with no picture named, both
        // keep what they held.
        wizard_bg_picture_path() = Text1->text();
        wizard_logo_picture_path() = Text2->text();
    } else if (refuse_unstorable(imgURL_t)) {
        return;
    }
    // The label holds the colour code, so an empty label means no colour was chosen or loaded.
    if (Label12->text().isEmpty()) {
        core::msgbox(QStringLiteral("Please choose the mail's background colour"));
        return;
    }
    // The state is written only once every check has passed, and bghexa comes from the label that
    // the palette or the opening state filled.
    WizardState &s = demoform::state();
    s.bgimage = Text1->text();
    s.logo = Text2->text();
    s.imageURL = imgURL_t->text();
    s.bghexa = Label12->text();
    // The next step is shown before this form is unloaded.
    core::Screens::show(QStringLiteral("fontform_frm"));
    core::Screens::unloadLater(formName());
}

void background_frm::cancel_Click()
{
    core::Screens::unloadLater(formName());
}

} // namespace templates
