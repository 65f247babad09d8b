/*
 * Drives the second wizard step, fontform_frm, which sets the body and footer fonts, colours and
 * margins. The tests check its prompts, its focus, the shared state and the preview page it writes
 * to preview_path() after each change. Entries are chosen with pick(), text is typed with real key
 * clicks through type(), buttons are clicked and colour answers are queued on prompts. After a
 * Next that passes every check, the step unloads and the last step, preview_w, is shown.
 */
#include "wizardfixture.h"

#include "core/ui/screens.h"
#include "platform/textfile.h"
#include "templates/templatefile.h"
#include "templates/ui/demoform.h"
#include "templates/ui/fontform_frm.h"
#include "templates/ui/preview_w.h"
#include "templates/ui/wizardui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

using namespace templates;

namespace {

class FontformTest : public WizardScreensTest {
protected:
    // Shows, looks up and activates the step, waiting until it is active so that hasFocus() checks
    // hold.
    fontform_frm *open()
    {
        core::Screens::show(fontform_frm::formName());
        auto *step = core::Screens::find<fontform_frm>(fontform_frm::formName());
        EXPECT_TRUE(step);
        step->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(step));
        return step;
    }
    // setCurrentIndex() alone does not emit activated(), which Qt emits only for a user's choice.
    // It is emitted here so the step's handlers run as they would for a pick from the list. A
    // missing entry records a fatal failure and returns from this helper without changing the box.
    static void pick(QComboBox *box, const QString &text)
    {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        Q_EMIT box->activated(i);
    }
    // Focuses the box and selects its text so the typed keys replace it. The keys are sent as key
    // clicks, so the handlers run for each key as they do when a user types.
    static void type(QLineEdit *box, const QString &text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    // Reads the preview page the step wrote last.
    QString preview() const { return platform::readTextFile(preview_path()); }
};

// With only a background colour set, the step starts with Arial, no size and zero margins. Its
// first preview already holds the footer marker and size "1".
TEST_F(FontformTest, NewTemplateOpensWithArialAndNoFooterInThePreview)
{
    demoform::state().bghexa = QStringLiteral("#FFFFFF");
    fontform_frm *step = open();
    EXPECT_EQ(step->windowTitle(), QStringLiteral("Stage2"));
    EXPECT_EQ(step->Label2->text(), QStringLiteral("Choose the font name, size and style "));
    EXPECT_EQ(step->Combo1->currentText(), QStringLiteral("Arial"));
    EXPECT_EQ(step->Combo2->currentText(), QStringLiteral("Size"));
    EXPECT_EQ(step->ftFontName_c->currentText(), QStringLiteral("Arial"));
    EXPECT_EQ(step->tbl_ht_t->text(), QStringLiteral("0"));
    for (QLineEdit *box : {step->Lmar_t, step->tmar_t, step->rmar_t, step->bmar_t})
        EXPECT_EQ(box->text(), QStringLiteral("0"));
    EXPECT_EQ(demoform::state().lmar, QString()); // a bar that never moved stores nothing
    const QString page = preview();
    EXPECT_TRUE(page.contains(QStringLiteral("<!--sfooter-->")));
    EXPECT_TRUE(page.contains(QStringLiteral("face=\"Arial\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("size=\"1\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("bgcolor=\"#FFFFFF\"")));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// Next asks for the missing values one at a time in this order: body size, footer size (with the
// focus in its box), footer colour, then table colour. Each pick rewrites the preview; size 24
// shows as size="6".
TEST_F(FontformTest, NextAsksInOrderThenStoresAndShowsTheLastStep)
{
    fontform_frm *step = open();
    click(step->next);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select the font size"));
    pick(step->Combo2, QStringLiteral("24"));
    EXPECT_TRUE(preview().contains(QStringLiteral("size=\"6\"")));
    click(step->next);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select the font size of the footer"));
    EXPECT_TRUE(step->ftFontSize_c->hasFocus());
    pick(step->ftFontSize_c, QStringLiteral("10"));
    click(step->next);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select the color of the footer text"));
    prompts.answerColour(QColor(255, 0, 0));
    click(step->ftColor_b);
    // The red footer colour is stored in decimal as 255, with red in the lowest byte.
    EXPECT_EQ(demoform::state().footcolor_t, QStringLiteral("255"));
    click(step->next);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select the color of the table for footer"));
    prompts.answerColour(QColor(0, 255, 0));
    click(step->tblColor_b);
    click(step->ftBold_ch);
    pick(step->ftFontName_c, QStringLiteral("Georgia"));
    // Footer size 10 shows as size=2 in the footer line of the preview.
    EXPECT_TRUE(preview().contains(QStringLiteral("<font face='Georgia' size=2 color='#FF0000'><b>Footer text</b>")));

    // A "--" in the footer font name is refused, with the focus left in its box. The name is then
    // set back so that the last Next passes.
    step->ftFontName_c->setEditText(QStringLiteral("x-->y"));
    prompts.clear();
    click(step->next);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Template values cannot contain \";\" or \"--\".")});
    EXPECT_TRUE(step->ftFontName_c->hasFocus());
    step->ftFontName_c->setEditText(QStringLiteral("Georgia"));

    click(step->next);
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(fontform_frm::formName()));
    EXPECT_TRUE(core::Screens::isVisible(preview_w::formName()));
    // Colours are kept both in hex and in decimal; green (0, 255, 0) is 256 · 255 = 65280. The
    // footer table height, left at "0", is stored as "0".
    const WizardState &s = demoform::state();
    EXPECT_EQ(s.fname, QStringLiteral("Arial"));
    EXPECT_EQ(s.fsize, QStringLiteral("24"));
    EXPECT_EQ(s.ftFontName, QStringLiteral("Georgia"));
    EXPECT_EQ(s.ftFontSize, QStringLiteral("10"));
    EXPECT_EQ(s.ftBold, QStringLiteral("bold"));
    EXPECT_EQ(s.ftFontColorVal, QStringLiteral("#FF0000"));
    EXPECT_EQ(s.ftFontColor, QStringLiteral("255"));
    EXPECT_EQ(s.ftTblBgColorVal, QStringLiteral("#00FF00"));
    EXPECT_EQ(s.ftTblBgColor, QStringLiteral("65280"));
    EXPECT_EQ(s.ftTblHt, QStringLiteral("0"));
}

// A typed body font name must name an installed font, compared without regard to case. "ariall" is
// refused, but "courier new" is taken.
TEST_F(FontformTest, ATypedNameThatIsNotAFontIsRefused)
{
    fontform_frm *step = open();
    pick(step->Combo2, QStringLiteral("12"));
    step->ftFontName_c->setEditText(QStringLiteral("FontName")); // no footer
    // name typed -> refused?
    const struct {
        const char *typed;
        bool refused;
    } cases[] = {{"Nosuchfont Pro", true}, {"ariall", true}, {"courier new", false}, {"DejaVu Sans", false}};
    for (const auto &c : cases) {
        prompts.clear();
        type(step->Combo1->lineEdit(), QString::fromUtf8(c.typed));
        // Next is clicked only for the refused names. The box then keeps the last typed name,
        // DejaVu Sans, for the final Next.
        if (c.refused) {
            click(step->next);
            EXPECT_EQ(prompts.messages(),
                      QStringList{QStringLiteral("\"%1\" is not a font on this computer. Please choose a font from "
                                                 "the list.")
                                      .arg(QString::fromUtf8(c.typed))})
                << c.typed;
            EXPECT_TRUE(step->Combo1->hasFocus()) << c.typed;
            EXPECT_TRUE(core::Screens::isLoaded(fontform_frm::formName())) << c.typed;
        }
    }
    click(step->next);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    EXPECT_FALSE(core::Screens::isLoaded(fontform_frm::formName()));
    EXPECT_EQ(demoform::state().fname, QStringLiteral("DejaVu Sans"));
}

TEST_F(FontformTest, MarginBoxesAndBars)
{
    fontform_frm *step = open();
    // Typing a decimal moves the bar and stores the rounded number, with halves going to the even
    // one: 12.5 gives 12 and 13.5 gives 14. The box keeps the text as it was typed.
    type(step->tmar_t, QStringLiteral("12.5"));
    EXPECT_EQ(step->VScroll2->value(), 12);
    EXPECT_EQ(demoform::state().tmar, QStringLiteral("12"));
    EXPECT_TRUE(preview().contains(QStringLiteral("margin-top: 12px")));
    step->bmar_t->setFocus(); // leaving keeps what was typed
    EXPECT_EQ(step->tmar_t->text(), QStringLiteral("12.5"));
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    type(step->bmar_t, QStringLiteral("13.5"));
    EXPECT_EQ(step->VScroll4->value(), 14);

    // Moving a bar writes its box and the state.
    step->VScroll2->setValue(100);
    EXPECT_EQ(step->tmar_t->text(), QStringLiteral("100"));
    EXPECT_EQ(demoform::state().tmar, QStringLiteral("100"));

    // A value over 100 is refused with the 0-100 message while typing, yet the box keeps "250".
    // Letters get their own message.
    type(step->Lmar_t, QStringLiteral("250"));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Should be a number between 0-100"));
    prompts.clear();
    type(step->rmar_t, QStringLiteral("250"));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Should be a number between 0-100"));
    EXPECT_EQ(step->rmar_t->text(), QStringLiteral("250"));
    step->rmar_t->setText(QStringLiteral("abc"));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Numbers only accepted"));
    // Once the bar has moved, a box left holding 250 is checked against 1-100. The first message
    // says so, and the box, its bar and the stored right margin go back to 0.
    step->VScroll3->setValue(30);
    step->rmar_t->setText(QStringLiteral("250"));
    prompts.clear();
    step->Lmar_t->setFocus(); // rmar_t had the focus until the bar moved
    step->rmar_t->setFocus();
    step->tmar_t->setFocus();
    EXPECT_EQ(prompts.messages().value(0), QStringLiteral("Should be a number between 1-100"));
    EXPECT_EQ(step->rmar_t->text(), QStringLiteral("0"));
    EXPECT_EQ(step->VScroll3->value(), 0);
    EXPECT_EQ(demoform::state().rmar, QStringLiteral("0"));
}

// A stored state fills every control when the step opens, and the preview shows it: size 12 as
// size="3", the bold body in <b>, and the table height as height='30'. The colour numbers keep red
// in the lowest byte, so 0xFF0000 shows as blue (0, 0, 255).
TEST_F(FontformTest, ReopenedStateFillsTheControlsAndBackStoresTheBody)
{
    WizardState &s = demoform::state();
    s.fname = QStringLiteral("Verdana");
    s.fsize = QStringLiteral("12");
    s.fbold = QStringLiteral("bold");
    s.fgdec = QStringLiteral("255");
    s.fghexa = QStringLiteral("#FF0000");
    s.lmar = QStringLiteral("5");
    s.ftFontName = QStringLiteral("Times");
    s.ftFontSize = QStringLiteral("8");
    s.ftItalic = QStringLiteral("italic");
    s.ftFontColorVal = QStringLiteral("#0000FF");
    s.ftFontColorColour = 0xFF0000;
    s.ftTblHt = QStringLiteral("30");
    s.ftTblBgColorVal = QStringLiteral("#00FF00");
    s.ftTblBgColorColour = 0x00FF00;
    fontform_frm *step = open();
    EXPECT_EQ(step->Combo1->currentText(), QStringLiteral("Verdana"));
    EXPECT_TRUE(step->Check1->isChecked());
    EXPECT_EQ(swatch_colour(step->Label11), QColor(255, 0, 0));
    EXPECT_EQ(step->Label13->text(), QStringLiteral("#FF0000"));
    EXPECT_EQ(step->Lmar_t->text(), QStringLiteral("5"));
    EXPECT_EQ(step->VScroll1->value(), 5);
    EXPECT_TRUE(step->ftItalic_ch->isChecked());
    EXPECT_EQ(swatch_colour(step->Label14), QColor(0, 0, 255));
    EXPECT_EQ(step->tbl_ht_t->text(), QStringLiteral("30"));
    const QString page = preview();
    EXPECT_TRUE(page.contains(QStringLiteral("face=\"Verdana\" color=\"#FF0000\" size=\"3\"><b>")));
    EXPECT_TRUE(page.contains(QStringLiteral("height='30'")));

    // Unticking bold and setting the font box to "FontName", then clicking Back, stores both as
    // empty and closes the step.
    click(step->Check1);
    step->Combo1->setEditText(QStringLiteral("FontName"));
    click(step->back);
    settle();
    EXPECT_EQ(s.fname, QString());
    EXPECT_EQ(s.fbold, QString());
    EXPECT_FALSE(core::Screens::isLoaded(fontform_frm::formName()));
}

} // namespace
