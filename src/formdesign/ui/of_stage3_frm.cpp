/*
 * Builds the own-page path's last wizard step: font face, size and colour choices, Save and
 * Preview buttons, and a page preview that stays hidden until asked for. Preview and Save both
 * first copy the three choices into the shared design state through storeFontValues, so the page
 * they produce uses what is on screen at that moment. Preview is a toggle: one click asks
 * formpublish for a preview file, grows the window and shows the file, and the next click hides
 * the preview and shrinks the window back. Next moves on to finish02 only after a save has
 * succeeded; Back returns to of_stage2_frm.
 */
#include "formdesign/ui/of_stage3_frm.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/placement.h"
#include "formdesign/designstate.h"
#include "formdesign/ui/pagepreview.h"
#include "formpublish/ownpage.h"
#include "platform/clock.h"
#include "platform/lqerror.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace formdesign {

namespace {
// Only the width is used. The closed height always comes from minimumSizeHint, so it follows
// whatever the controls need.
const QSize kClosedSize(620, 0); // the height the controls need
const QSize kOpenSize(1000, 720);
} // namespace

// Maps a point size to its 1-based place in the list below. For example, "12" is index 2, which
// gives "3", and "36" gives "7". Surrounding spaces are trimmed. Any text not in the list gives
// "1".
QString of_stage3_frm::htmlFontSize(const QString &points)
{
    // These must stay the same as the items of lstFontSize, because that combo's current text is
    // what gets passed in here.
    static const QStringList sizes = {QStringLiteral("8"),  QStringLiteral("10"), QStringLiteral("12"),
                                      QStringLiteral("14"), QStringLiteral("18"), QStringLiteral("24"),
                                      QStringLiteral("36")};
    const int i = int(sizes.indexOf(points.trimmed()));
    return QString::number(i < 0 ? 1 : i + 1);
}

of_stage3_frm::of_stage3_frm(QWidget *parent) : WizardStep(formName(), QStringLiteral("My form-preview"), 72, parent)
{
    lstFontName = new QComboBox;
    lstFontName->setObjectName(QStringLiteral("lstFontName"));
    QStringList faces = {QStringLiteral("Arial"),           QStringLiteral("Courier"),   QStringLiteral("Courier New"),
                         QStringLiteral("Georgia"),         QStringLiteral("Helvetica"), QStringLiteral("Mono"),
                         QStringLiteral("Sans-serif"),      QStringLiteral("Serif"),     QStringLiteral("Times"),
                         QStringLiteral("Times New Roman"), QStringLiteral("Verdana")};
    // The list is sorted case-insensitively, so the default below is looked up by its name rather
    // than by a fixed position.
    faces.sort(Qt::CaseInsensitive);
    lstFontName->addItems(faces);
    lstFontName->setCurrentIndex(int(faces.indexOf(QStringLiteral("Arial"))));
    lstFontSize = new QComboBox;
    lstFontSize->setObjectName(QStringLiteral("lstFontSize"));
    lstFontSize->addItems({QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("14"),
                           QStringLiteral("18"), QStringLiteral("24"), QStringLiteral("36")});
    lstfontcolor_c = button(QStringLiteral("lstfontcolor_c"), QStringLiteral("Color"));
    lstfontcolor_l = new QLabel;
    lstfontcolor_l->setObjectName(QStringLiteral("lstfontcolor_l"));
    lstfontcolor_l->setFixedSize(24, 24);
    lstfontcolor_l->setFrameShape(QFrame::Box);
    lstfontcolor_l->setAutoFillBackground(true);
    // Once a colour is picked, this label holds it as upper-case #RRGGBB. storeFontValues saves
    // this label's text as the colour, so before any pick the blank text is what gets saved.
    lstfontcolor1_l = new QLabel(QStringLiteral("    "));
    lstfontcolor1_l->setObjectName(QStringLiteral("lstfontcolor1_l"));
    lstfontcolor1_l->setMinimumWidth(70);
    save_b = button(QStringLiteral("save_b"), QStringLiteral("Save"));
    Preview_b = button(QStringLiteral("Preview_b"), QStringLiteral("Preview"));
    WB1 = new PagePreview;
    WB1->setObjectName(QStringLiteral("WB1"));
    // The preview has stretch factor 1 in the layout, so it takes the extra room when Preview
    // grows the window.
    WB1->hide();
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"));
    back_b = button(QStringLiteral("back_b"), QStringLiteral("« Back  "));
    Next_b = button(QStringLiteral("Next_b"), QStringLiteral("Next »"));

    auto *choices = new QHBoxLayout;
    auto *faceLabel = new QLabel(QStringLiteral("Font"));
    faceLabel->setBuddy(lstFontName);
    choices->addWidget(faceLabel);
    choices->addWidget(lstFontName, 1);
    auto *sizeLabel = new QLabel(QStringLiteral("Size"));
    sizeLabel->setBuddy(lstFontSize);
    choices->addWidget(sizeLabel);
    choices->addWidget(lstFontSize);
    choices->addWidget(lstfontcolor_c);
    choices->addWidget(lstfontcolor_l);
    choices->addWidget(lstfontcolor1_l);
    auto *actions = new QHBoxLayout;
    actions->addWidget(save_b);
    actions->addWidget(Preview_b);
    actions->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch(1);
    buttons->addWidget(back_b);
    buttons->addWidget(Next_b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addLayout(actions);
    layout->addWidget(WB1, 1);
    layout->addLayout(buttons);
    // Starts at the closed width and the controls' height, and never goes below the minimum size
    // hint.
    resize(QSize(kClosedSize.width(), minimumSizeHint().height()).expandedTo(minimumSizeHint()));

    // Save is the default button until a save succeeds; after that, Next takes over.
    save_b->setDefault(true);
    connect(lstfontcolor_c, &QPushButton::clicked, this, &of_stage3_frm::lstfontcolor_c_Click);
    connect(Preview_b, &QPushButton::clicked, this, &of_stage3_frm::Preview_b_Click);
    connect(save_b, &QPushButton::clicked, this, &of_stage3_frm::save_b_Click);
    connect(Next_b, &QPushButton::clicked, this, &of_stage3_frm::Next_b_Click);
    connect(back_b, &QPushButton::clicked, this, &of_stage3_frm::back_b_Click);
    connect(help_b, &QPushButton::clicked, this, [this] { core::show_help(helpContext()); });
}

void of_stage3_frm::lstfontcolor_c_Click()
{
    // A cancelled prompt gives an invalid colour. In that case the swatch, the text and m_colour
    // all stay as they were.
    const QColor chosen = core::Prompts::instance().colour(m_colour, QString());
    if (!chosen.isValid())
        return;
    m_colour = chosen;
    QPalette p = lstfontcolor_l->palette();
    p.setColor(QPalette::Window, chosen);
    lstfontcolor_l->setPalette(p);
    // For example, pure red is shown as "#FF0000".
    lstfontcolor1_l->setText(chosen.name(QColor::HexRgb).toUpper());
}

void of_stage3_frm::storeFontValues()
{
    // For example, a size of "14" is stored as "4", and the face name is stored exactly as listed.
    auto &st = state();
    st.own_form_font_name = lstFontName->currentText();
    st.own_form_font_size = htmlFontSize(lstFontSize->currentText());
    st.own_form_font_color = lstfontcolor1_l->text();
}

void of_stage3_frm::Preview_b_Click()
{
    storeFontValues();
    // The button's text is the toggle's state. Any text other than "Preview" (case ignored) means
    // the preview is open, so this click closes it.
    if (Preview_b->text().toUpper() != QLatin1String("PREVIEW")) {
        Preview_b->setText(QStringLiteral("Preview"));
        WB1->hide();
        resize(QSize(kClosedSize.width(), minimumSizeHint().height()).expandedTo(minimumSizeHint()));
        return;
    }
    try {
        // If preview_own_page throws, neither the button nor the window has changed yet, so the
        // preview stays closed and error_trap reports the error.
        const QString path = formpublish::preview_own_page();
        Preview_b->setText(QStringLiteral("Close preview"));
        WB1->show();
        resize(kOpenSize);
        setGeometry(core::fit_on_screen(geometry(), this)); // grown where it stands, inside the screen
        WB1->showFile(path);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("of_stage3_frm"), QStringLiteral("Preview_b"));
    }
}

void of_stage3_frm::save_b_Click()
{
    storeFontValues();
    try {
        // Saving uses the platform clock's current time. A failure returns before m_pageSaved is
        // set, so Next keeps refusing.
        formpublish::save_own_page(platform::Clock::now());
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("of_stage3_frm"), QStringLiteral("Save_b"));
        return;
    }
    // Only a save that did not throw reaches this point. Save is then disabled in this window, and
    // Enter and focus pass to Next.
    m_pageSaved = true;
    save_b->setEnabled(false);
    Next_b->setDefault(true);
    Next_b->setFocus();
}

void of_stage3_frm::Next_b_Click()
{
    // Refuses with a message until save_b_Click has succeeded at least once.
    if (!m_pageSaved) {
        core::msgbox(QStringLiteral("Please save before proceeding"));
        return;
    }
    goTo(QStringLiteral("finish02"));
}

void of_stage3_frm::back_b_Click()
{
    goTo(QStringLiteral("of_stage2_frm"));
}

} // namespace formdesign
