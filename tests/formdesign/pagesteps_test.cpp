/*
 * Drives the first wizard steps through their widgets, as a user would: the template chooser, the
 * file-name and account step, the logo step, the colour and title step, and the heading step. It
 * also checks the F1 and Escape keys on every wizard window. Each test opens a screen with open<>,
 * acts through clicks, key presses or prompt answers queued beforehand, and calls settle() so
 * queued screen changes run. It then checks the stored htmlform_tbl row, the shared design state,
 * the messages shown and which steps are loaded. The logo preview sizing helpers are checked on
 * their own, without a fixture.
 */
#include "wizardfixture.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/entry.h"
#include "formdesign/ui/pagesteps.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using namespace formdesign;

namespace {

// An unreadable or missing file reads as empty, so comparing against it fails the expectation
// instead of aborting.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PageStepsTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        // Every test here starts with account 3 Sales, which the file-name step needs before it
        // stores anything.
        addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    }
    // A picture of the given pixel size in the program folder's pictures.
    QString picture(const QString &name, const QSize &size)
    {
        QDir(home()).mkpath(QStringLiteral("pictures"));
        const QString path = homeFile(QStringLiteral("pictures/") + name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        EXPECT_TRUE(image.save(path, "PNG")); // read by its content, whatever the name
        return path;
    }
    builder3_frm *stepFour()
    {
        // The title is cleared so the step opens with an empty title box, which the colour step
        // questions once the colours are given.
        state().form_page_title.clear();
        return open<builder3_frm>(QStringLiteral("builder3_frm"));
    }
};

TEST_F(PageStepsTest, TemplateScreenOpensOnTheFirstTemplateAndEnterGoesOn)
{
    // On opening, the shipped-template option is chosen, the first template is shown with its
    // preview, and the path box is hidden.
    auto *first = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->lqxtemp_o->isChecked());
    EXPECT_EQ(first->template_c->currentText(), QStringLiteral("Template1"));
    EXPECT_TRUE(first->template_c->isVisible());
    EXPECT_FALSE(first->templatepath_t->isVisible());
    EXPECT_FALSE(first->preview_i->pixmap().isNull());

    // Choosing the own-template option swaps the template list for the path box; choosing the
    // shipped option again brings the list back.
    QTest::mouseClick(first->owntemp_o, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(first->template_c->isVisible());
    EXPECT_TRUE(first->templatepath_t->isVisible());
    QTest::mouseClick(first->lqxtemp_o, Qt::LeftButton, {}, QPoint(5, 5));
    first->template_c->setFocus();
    QTest::keyClick(first->template_c, Qt::Key_Down);
    EXPECT_EQ(first->template_c->currentText(), QStringLiteral("Template2"));
    // Return on the window acts as OK: the chosen template is kept in the state and the next step
    // is opened.
    QTest::keyClick(first, Qt::Key_Return);
    settle();
    EXPECT_EQ(state().form_template_name, QStringLiteral("Template2"));
    EXPECT_EQ(loadedSteps(), QStringList{QStringLiteral("builder1_frm")});
}

TEST_F(PageStepsTest, TemplateScreenForgetsThePreviousTitleAndTopBar)
{
    // Values left from a previous design must be cleared when the template screen opens.
    state().form_page_title = QStringLiteral("Old");
    state().form_topbar_color = QStringLiteral("#000000");
    open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    EXPECT_TRUE(state().form_page_title.isEmpty());
    EXPECT_TRUE(state().form_topbar_color.isEmpty());
}

TEST_F(PageStepsTest, TypedTemplateNamesOnlyWhenTheFolderHoldsATemplate)
{
    // Mine gets a template page copied from Template1 while Empty stays empty, so the test can
    // tell a folder holding a template from a bare folder.
    QDir(home()).mkpath(QStringLiteral("forms/templates/Mine"));
    QDir(home()).mkpath(QStringLiteral("forms/templates/Empty"));
    QFile::copy(homeFile(QStringLiteral("forms/templates/Template1/idea1_chg.htm")),
                homeFile(QStringLiteral("forms/templates/Mine/idea1_chg.htm")));
    const struct {
        const char *typed;
        bool accepted;
    } cases[] = {{"Mine", true},          {"Template9", false}, {"Empty", false},
                 {"../Template1", false}, {"", false},          {"Template1/", false}};
    // Each typed name in the list above is tried on a fresh chooser. Path-like names, an empty
    // name and a trailing slash are refused like an unknown folder. Every refusal shows exactly
    // one message and leaves the chooser open with no template name.
    for (const auto &c : cases) {
        prompts.clear();
        state().form_template_name.clear();
        auto *first = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
        first->template_c->setEditText(QString::fromUtf8(c.typed));
        click(first->ok_b);
        settle();
        if (c.accepted) {
            EXPECT_EQ(state().form_template_name, QString::fromUtf8(c.typed));
            EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("builder1_frm")));
        } else {
            EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please choose a template.")}) << c.typed;
            EXPECT_TRUE(state().form_template_name.isEmpty());
            EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("formbuilding_frm")));
        }
        // Unloading between cases makes the next open a fresh screen.
        core::Screens::unloadAll();
        settle();
    }
}

TEST_F(PageStepsTest, MissingPreviewPictureLeavesTheBoxEmptyWithoutAMessage)
{
    QFile::remove(homeFile(QStringLiteral("forms/templates/Template1/preview.jpg")));
    auto *first = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    EXPECT_TRUE(first->preview_i->pixmap().isNull());
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(PageStepsTest, FileNameRefusalsLeaveTheTableEmpty)
{
    // Blank, whitespace-only and ending-only names ask for a name, and @ has a message of its own.
    // The other unsafe characters, a tab, ".." and a leading dot share one message. The template's
    // own page name is refused whatever its case or surrounding spaces, and the message repeats
    // the name trimmed and without its ending.
    const struct {
        const char *typed;
        const char *message;
    } cases[] = {
        {"", "Please enter htmlfile name"},
        {"   ", "Please enter htmlfile name"},
        {".htm", "Please enter htmlfile name"},
        {"a@b", "Special character @ not allowed in file name"},
        {"a/b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a\\b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a:b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a*b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a?b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a\"b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a<b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a|b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a\tb", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"a..b", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {".hidden", "Special characters / \\ : * ? \" < > | not allowed in file name"},
        {"IDEA1_chg.htm", "The name IDEA1_chg is reserved for the template's own page. Please choose another file "
                          "name"},
        {" Idea1_CHG ", "The name Idea1_CHG is reserved for the template's own page. Please choose another file "
                        "name"},
    };
    for (const auto &c : cases) {
        prompts.clear();
        auto *step = open<builder1_frm>(QStringLiteral("builder1_frm"));
        step->contact_t->setText(QString::fromUtf8(c.typed));
        click(step->Command1);
        EXPECT_EQ(prompts.messages(), QStringList{QString::fromUtf8(c.message)}) << c.typed;
        // No refusal writes a row.
        EXPECT_EQ(count(QStringLiteral("htmlform_tbl")), 0) << c.typed;
        EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("builder1_frm")));
        core::Screens::unloadAll();
        settle();
    }
}

TEST_F(PageStepsTest, FileNameIsStoredWithoutItsTypedEnding)
{
    // Spaces are trimmed and one .htm or .html ending, in any case, is removed, so form.htm.htm
    // keeps one ending and the apostrophe is kept.
    const struct {
        const char *typed;
        const char *stored;
    } cases[] = {{"contact.htm", "contact"},
                 {"contact.HTML", "contact"},
                 {"  Joe's page ", "Joe's page"},
                 {"form.htm.htm", "form.htm"}};
    for (const auto &c : cases) {
        // The table is emptied each round so the single-value SELECT reads this case's row.
        sql(QStringLiteral("DELETE FROM htmlform_tbl"));
        auto *step = open<builder1_frm>(QStringLiteral("builder1_frm"));
        step->contact_t->setText(QString::fromUtf8(c.typed));
        click(step->Command1);
        settle();
        EXPECT_EQ(scalar(QStringLiteral("SELECT htmlfile FROM htmlform_tbl")).toString(), QString::fromUtf8(c.stored));
        EXPECT_EQ(loadedSteps(), QStringList{QStringLiteral("builder2_frm")});
        core::Screens::unloadAll();
        settle();
    }
}

TEST_F(PageStepsTest, SubmitAfterBackUpdatesTheOneRow)
{
    addAccount(5, QStringLiteral("Support"), QStringLiteral("help@acme.com"));
    // The first account, Sales, is preselected.
    auto *step = open<builder1_frm>(QStringLiteral("builder1_frm"));
    EXPECT_EQ(step->query_c->currentText(), QStringLiteral("Sales"));
    step->contact_t->setText(QStringLiteral("contact"));
    step->query_c->setCurrentIndex(1);
    // Return submits the step and records the chosen account's name and id, Support and 5, in the
    // design state.
    QTest::keyClick(step, Qt::Key_Return);
    settle();
    EXPECT_EQ(state().form_query_name, QStringLiteral("Support"));
    EXPECT_EQ(state().form_query_id, QStringLiteral("5"));
    // Going back shows the typed name and the chosen account again.
    click(screen<builder2_frm>(QStringLiteral("builder2_frm"))->back_b);
    settle();
    step = screen<builder1_frm>(QStringLiteral("builder1_frm"));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->contact_t->text(), QStringLiteral("contact"));
    EXPECT_EQ(step->query_c->currentText(), QStringLiteral("Support"));
    step->contact_t->setText(QStringLiteral("enquiry"));
    click(step->Command1);
    // A second submit updates the existing row instead of adding one.
    EXPECT_EQ(dump(QStringLiteral("htmlform_tbl")).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT htmlfile FROM htmlform_tbl")).toString(), QStringLiteral("enquiry"));
}

TEST_F(PageStepsTest, LaterAccountOfTheSameNamePreselected)
{
    // The two accounts' names differ only by case, and so does the stored name. The test expects a
    // case-insensitive match that picks the later account, at index 1.
    addAccount(7, QStringLiteral("sales"), QStringLiteral("s2@acme.com"));
    state().form_query_name = QStringLiteral("SALES");
    auto *step = open<builder1_frm>(QStringLiteral("builder1_frm"));
    EXPECT_EQ(step->query_c->currentIndex(), 1);
}

TEST_F(PageStepsTest, SubmitWithoutAnAccountAsksForOne)
{
    // Without any account the step refuses before writing a row and stays open.
    sql(QStringLiteral("DELETE FROM email_tbl"));
    auto *step = open<builder1_frm>(QStringLiteral("builder1_frm"));
    step->contact_t->setText(QStringLiteral("contact"));
    click(step->Command1);
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("Please add an account (Preferences > Accounts) before building a form.")});
    EXPECT_EQ(count(QStringLiteral("htmlform_tbl")), 0);
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("builder1_frm")));
}

TEST_F(PageStepsTest, CreateNewFormWithoutATemplateUsesTheFirst)
{
    // An empty template name becomes Template1 when the step opens; a name already set is left
    // alone.
    open<builder1_frm>(QStringLiteral("builder1_frm"));
    EXPECT_EQ(state().form_template_name, QStringLiteral("Template1"));
    state().form_template_name = QStringLiteral("Template4");
    core::Screens::unloadAll();
    open<builder1_frm>(QStringLiteral("builder1_frm"));
    EXPECT_EQ(state().form_template_name, QStringLiteral("Template4"));
}

TEST(LogoPreview, SizingRule)
{
    // Each call returns one size and writes the other into w; with 5300 and 100 both come out as
    // zero.
    double w = 0;
    EXPECT_DOUBLE_EQ(getprop_height(2000, 1000, w), 2600);
    EXPECT_DOUBLE_EQ(w, 1300);
    EXPECT_DOUBLE_EQ(getprop_height(400, 800, w), 800);
    EXPECT_DOUBLE_EQ(w, 1600);
    EXPECT_DOUBLE_EQ(getprop_height(5300, 100, w), 0);
    EXPECT_DOUBLE_EQ(w, 0);
    // 1000 x 2000 twips shown 1300 x 2600 twips.
    EXPECT_EQ(logo_preview_size(QSize(200, 400)), QSize(87, 173));
}

TEST_F(PageStepsTest, LogoIsShownToScaleCopiedOnNextAndKeptThroughBack)
{
    // The logo step works on the row created by the file-name step.
    store_htmlfile(QStringLiteral("contact"));
    const QString source = picture(QStringLiteral("logo.gif"), QSize(200, 400));
    // Any logo of the same name left from an earlier run is removed so the copy made by Next can
    // be checked.
    QFile::remove(homeFile(QStringLiteral("logos/logo.gif")));
    auto *step = open<builder2_frm>(QStringLiteral("builder2_frm"));
    prompts.answerPath(source);
    // The file dialog's queued answer fills the path box, and the preview is resized by
    // logo_preview_size, turning 200 x 400 pixels into 87 x 173.
    click(step->upload_b);
    EXPECT_EQ(step->upload_t->text(), source);
    EXPECT_EQ(step->Image1->size(), QSize(87, 173));
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("logos/logo.gif")))); // nothing copied yet
    step->description_t->setText(QStringLiteral("Acme's logo"));
    click(step->description_b);
    // Next copies the picture into logos and stores only its file name, together with the
    // description.
    click(step->next_b);
    settle();
    const QByteArray copied = fileBytes(homeFile(QStringLiteral("logos/logo.gif")));
    EXPECT_EQ(copied, fileBytes(source));
    EXPECT_EQ(scalar(QStringLiteral("SELECT uplgif FROM htmlform_tbl")).toString(), QStringLiteral("logo.gif"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT description FROM htmlform_tbl")).toString(), QStringLiteral("Acme's logo"));

    // After Back, the path box shows the copied file in logos, possibly with native separators.
    click(screen<builder3_frm>(QStringLiteral("builder3_frm"))->back_b);
    settle();
    step = screen<builder2_frm>(QStringLiteral("builder2_frm"));
    EXPECT_EQ(QDir::fromNativeSeparators(step->upload_t->text()), homeFile(QStringLiteral("logos/logo.gif")));
    EXPECT_EQ(step->description_t->text(), QStringLiteral("Acme's logo"));
    // A second Next copies the logo onto itself; the test expects no message and the same bytes as
    // before.
    click(step->next_b);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(fileBytes(homeFile(QStringLiteral("logos/logo.gif"))), copied);
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("builder3_frm")));
}

TEST_F(PageStepsTest, LogoStepMessages)
{
    // A path to a missing file is refused when picked in the dialog and again when typed and
    // submitted with Next. The description button with an empty box then asks for one, and nothing
    // is stored.
    auto *step = open<builder2_frm>(QStringLiteral("builder2_frm"));
    prompts.answerPath(homeFile(QStringLiteral("nothere.gif")));
    click(step->upload_b);
    step->upload_t->setText(homeFile(QStringLiteral("nothere.gif")));
    click(step->next_b);
    click(step->description_b);
    EXPECT_EQ(prompts.messages(), (QStringList{QStringLiteral("Invalid file name"), QStringLiteral("Invalid file name"),
                                               QStringLiteral("Please enter description")}));
    EXPECT_EQ(count(QStringLiteral("htmlform_tbl")), 0);
}

TEST_F(PageStepsTest, NoLogoStoresEmptyNamesAndCopiesNothing)
{
    // With no logo chosen, Next stores one row without a logo or description, even though a
    // description was typed.
    auto *step = open<builder2_frm>(QStringLiteral("builder2_frm"));
    step->description_t->setText(QStringLiteral("typed, not taken"));
    click(step->next_b);
    EXPECT_EQ(dump(QStringLiteral("htmlform_tbl")).size(), 1);
    // IFNULL turns NULL into an empty string, so both NULL and empty values give "/".
    EXPECT_EQ(scalar(QStringLiteral("SELECT IFNULL(uplgif, '') || '/' || IFNULL(description, '') FROM htmlform_tbl"))
                  .toString(),
              QStringLiteral("/"));
}

TEST_F(PageStepsTest, ColourStepRefusesInOrderAndLeavesTheTable)
{
    store_htmlfile(QStringLiteral("contact"));
    const QStringList before = dump(QStringLiteral("htmlform_tbl"));
    // Each Next click meets the first missing value in turn: the background, the text and the top
    // bar colour, and finally the empty-title question, answered No.
    auto *step = stepFour();
    click(step->next_b);
    step->bgcolor_t->setText(QStringLiteral("#FFFFFF"));
    click(step->next_b);
    step->fgcolor_t->setText(QStringLiteral("#000000"));
    click(step->next_b);
    // After the top-bar refusal, focus moves to the top-bar button.
    EXPECT_TRUE(step->Top_b->hasFocus());
    prompts.answerColour(QColor(1, 2, 3));
    // The dialog's answer (1, 2, 3) reaches the design state as #010203 even though the step is
    // then refused.
    click(step->Top_b);
    prompts.answer(core::MsgAnswer::No);
    click(step->next_b);
    EXPECT_EQ(prompts.messages(),
              (QStringList{QStringLiteral("Please select background colour"),
                           QStringLiteral("Please select text colour"), QStringLiteral("Please select top bar colour"),
                           QStringLiteral("You have not entered page title. Continue?")}));
    // A refused step leaves the stored row exactly as it was.
    EXPECT_EQ(dump(QStringLiteral("htmlform_tbl")), before);
    EXPECT_EQ(state().form_topbar_color, QStringLiteral("#010203"));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("builder3_frm")));
}

TEST_F(PageStepsTest, ColourButtonsShareTheDialogsColour)
{
    auto *step = stepFour();
    // An invalid QColor answer cancels the dialog and leaves the box untouched.
    prompts.answerColour(QColor());
    click(step->fgcolor_b); // fresh: no initial colour
    prompts.answerColour(QColor());
    click(step->bgcolor_b); // the preset, then cancelled
    prompts.answerColour(QColor(255, 255, 204));
    click(step->fgcolor_b);
    prompts.answerColour(QColor(0, 0, 128));
    click(step->Top_b);
    const auto &shown = prompts.shown();
    // The first dialog has no starting colour, and the second and third start from (200, 200,
    // 100), which colour_text writes as #C8C864. The fourth starts from the text colour chosen
    // just before.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_FALSE(shown[0].initialColour.isValid());
    EXPECT_EQ(shown[1].initialColour, QColor(200, 200, 100));
    EXPECT_EQ(shown[2].initialColour, QColor(200, 200, 100));
    EXPECT_EQ(shown[3].initialColour, QColor(255, 255, 204));
    // Cancelling leaves the background box empty, and chosen colours are written as upper-case
    // #RRGGBB.
    EXPECT_TRUE(step->bgcolor_t->text().isEmpty());
    EXPECT_EQ(step->fgcolor_t->text(), QStringLiteral("#FFFFCC"));
    EXPECT_EQ(step->top_t->text(), QStringLiteral("#000080"));
    EXPECT_EQ(colour_text(QColor(200, 200, 100)), QStringLiteral("#C8C864"));
}

TEST_F(PageStepsTest, ColoursAndTitleStoredAndShownAgainAfterBack)
{
    store_htmlfile(QStringLiteral("contact"));
    auto *step = stepFour();
    prompts.answerColour(QColor(255, 255, 204));
    click(step->bgcolor_b);
    step->fgcolor_t->setText(QStringLiteral("navy")); // typed by hand, stored as typed
    prompts.answerColour(QColor(0x33, 0x66, 0x99));
    click(step->Top_b);
    step->pagetitle_t->setText(QStringLiteral("Contact Acme"));
    click(step->ptitle_b);
    step->pagetitle_t->setFocus();
    QTest::keyClick(step->pagetitle_t, Qt::Key_Return); // Enter in a box: Next
    settle();
    // The row holds the background and text colours exactly as entered, and the title is kept in
    // the design state.
    EXPECT_EQ(scalar(QStringLiteral("SELECT bgcolor || ' ' || fgcolor FROM htmlform_tbl")).toString(),
              QStringLiteral("#FFFFCC navy"));
    EXPECT_EQ(state().form_page_title, QStringLiteral("Contact Acme"));
    click(screen<builder5_frm>(QStringLiteral("builder5_frm"))->back_b);
    settle();
    step = screen<builder3_frm>(QStringLiteral("builder3_frm"));
    // After Back, the colours and title are shown again, including the top bar colour picked in
    // the dialog.
    EXPECT_EQ(step->bgcolor_t->text(), QStringLiteral("#FFFFCC"));
    EXPECT_EQ(step->top_t->text(), QStringLiteral("#336699"));
    EXPECT_EQ(step->pagetitle_t->text(), QStringLiteral("Contact Acme"));
}

TEST_F(PageStepsTest, TypedTopBarColourAndTitleAreTakenByNext)
{
    store_htmlfile(QStringLiteral("contact"));
    state().form_topbar_color.clear();
    auto *step = stepFour();
    step->bgcolor_t->setText(QStringLiteral("#FFFFFF"));
    step->fgcolor_t->setText(QStringLiteral("#000000"));
    // Typed text, without the dialog or the title button, is taken by Next as the top bar colour
    // and title.
    QTest::keyClicks(step->top_t, QStringLiteral("#336699"));
    QTest::keyClicks(step->pagetitle_t, QStringLiteral("Contact us"));
    QTest::keyClick(step->pagetitle_t, Qt::Key_Return);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(state().form_topbar_color, QStringLiteral("#336699"));
    EXPECT_EQ(state().form_page_title, QStringLiteral("Contact us"));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("builder5_frm")));
}

TEST_F(PageStepsTest, HeadingStepRefusals)
{
    store_htmlfile(QStringLiteral("contact"));
    const QStringList before = dump(QStringLiteral("htmlform_tbl"));
    auto *step = open<builder5_frm>(QStringLiteral("builder5_frm"));
    // The index is set beforehand to show that each refused Next resets it to 0.
    state().form_field_index = 4;
    const struct {
        const char *font, *size, *restFont, *restSize, *message;
    } cases[] = {{"", "18", "Verdana", "10", "Please select font style"},
                 {"Arial", "", "Verdana", "10", "Please select font size"},
                 {"Arial", "18", "", "10", "Please select font style"},
                 {"Arial", "18", "Verdana", "", "Please select font style"}};
    // A missing heading font or size gets its own message, while a missing font or a missing size
    // for the rest of the page both give the font-style message.
    for (const auto &c : cases) {
        prompts.clear();
        step->font_c->setEditText(QString::fromUtf8(c.font));
        step->size_c->setEditText(QString::fromUtf8(c.size));
        step->font_res_c->setEditText(QString::fromUtf8(c.restFont));
        step->size_res_c->setEditText(QString::fromUtf8(c.restSize));
        click(step->next_b);
        EXPECT_EQ(prompts.messages(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(state().form_field_index, 0);
    }
    prompts.clear();
    step->font_c->setEditText(QStringLiteral("Arial"));
    // A size that is not a number passes the checks and reaches the error trap, which shows two
    // messages and stores nothing.
    step->size_c->setEditText(QStringLiteral("big"));
    step->font_res_c->setEditText(QStringLiteral("Verdana"));
    step->size_res_c->setEditText(QStringLiteral("10"));
    click(step->next_b);
    EXPECT_EQ(prompts.messages().size(), 2); // the error trap: description, then number
    EXPECT_EQ(dump(QStringLiteral("htmlform_tbl")), before);
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("builder5_frm")));
}

TEST_F(PageStepsTest, HeadingSizesStoredAsHtmlSizesAndShownAgainAsPoints)
{
    store_htmlfile(QStringLiteral("contact"));
    auto *step = open<builder5_frm>(QStringLiteral("builder5_frm"));
    // With nothing stored, the lists start at their first entries, and eleven fonts are offered.
    EXPECT_EQ(step->font_c->currentText(), QStringLiteral("Arial")); // nothing stored yet: the first
    EXPECT_EQ(step->size_c->currentText(), QStringLiteral("8"));
    EXPECT_EQ(step->font_c->count(), 11);
    step->heading_t->setText(QStringLiteral("  Ask us "));
    step->font_c->setCurrentText(QStringLiteral("Arial"));
    step->size_c->setCurrentText(QStringLiteral("18"));
    // Bold once and italic twice leave bold on and italic off, stored as -1 and 0.
    click(step->bold_b);
    click(step->italic_b);
    click(step->italic_b);
    step->font_res_c->setCurrentText(QStringLiteral("Verdana"));
    step->size_res_c->setEditText(QStringLiteral("11")); // not offered: size 1
    // The heading is stored trimmed, the 18-point size as HTML size 5 and the unoffered 11 as size
    // 1.
    click(step->next_b);
    settle();
    EXPECT_EQ(dump(QStringLiteral("htmlform_tbl")).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT heading || '|' || fontname || '|' || fontsize || '|' || fontbold || '|' || "
                                    "fontitalic || '|' || font_res_name || '|' || font_res_size FROM htmlform_tbl"))
                  .toString(),
              QStringLiteral("Ask us|Arial|5|-1|0|Verdana|1"));
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("step6_frm")));
    core::Screens::unloadAll();
    settle();
    step = open<builder5_frm>(QStringLiteral("builder5_frm"));
    // On reopening, size 5 is shown as 18 again, while size 1 comes back as 8 rather than the
    // typed 11.
    EXPECT_EQ(step->size_c->currentText(), QStringLiteral("18"));
    EXPECT_EQ(step->size_res_c->currentText(), QStringLiteral("8"));
    EXPECT_TRUE(step->boldFlag());
    EXPECT_FALSE(step->italicFlag());
    // The bold and italic buttons show pictures instead of text.
    EXPECT_FALSE(step->bold_b->icon().isNull()); // the shipped pictures
    EXPECT_TRUE(step->bold_b->text().isEmpty());
    EXPECT_EQ(step->heading_t->text(), QStringLiteral("Ask us"));
}

TEST_F(PageStepsTest, PreviewBuildsThePageWithoutSaving)
{
    // Preview reads the template, the account and the stored file name.
    state().form_template_name = QStringLiteral("Template1");
    state().form_query_id = QStringLiteral("3");
    state().form_query_name = QStringLiteral("Sales");
    store_htmlfile(QStringLiteral("contact"));
    auto *step = open<builder5_frm>(QStringLiteral("builder5_frm"));
    // Preview writes the page under html and opens its URL once, without creating the account's
    // folder under forms/forms.
    click(step->preview_b);
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_TRUE(openedUrls.first().endsWith(QStringLiteral("html/contact.htm")));
    EXPECT_FALSE(QDir(homeFile(QStringLiteral("forms/forms/Sales"))).exists());

    // With a missing template, the preview fails through the error trap, which shows two messages
    // and records the screen and handler names.
    state().form_template_name = QStringLiteral("Gone");
    click(step->preview_b);
    EXPECT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("Builder5_frm"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("preview_b"));
}

} // namespace

namespace {

// A plain fixture: the key tests need only the wizard setup.
class WizardKeysTest : public WizardTest {};

TEST_F(WizardKeysTest, F1OpensEachWindowsHelpAndEscapeClosesOnlyIt)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    QStringList pages;
    // The help viewer is replaced so F1 records the page asked for instead of showing it; the
    // viewer is reset to empty after the loop.
    core::set_help_viewer([&pages](const QString &page) { pages << page; });
    // Each window is paired with the number its help page name ends with.
    const struct {
        const char *form;
        int context;
    } cases[] = {{"formbuilding_frm", 53}, {"builder1_frm", 54}, {"builder2_frm", 56},
                 {"builder3_frm", 58},     {"builder5_frm", 60}, {"step6_frm", 61},
                 {"of_stage2_frm", 57},    {"builder7_frm", 62}, {"finish01", 63}};
    for (const auto &c : cases) {
        pages.clear();
        const QString name = QString::fromLatin1(c.form);
        QWidget *w = open<QWidget>(name);
        ASSERT_TRUE(w) << c.form;
        QTest::keyClick(w, Qt::Key_F1);
        ASSERT_EQ(pages.size(), 1) << c.form;
        EXPECT_TRUE(pages.first().endsWith(QStringLiteral("%1.html").arg(c.context))) << pages.first().toStdString();
        // Escape closes the window, and because it is the only one open, no step stays loaded.
        QTest::keyClick(w, Qt::Key_Escape);
        settle();
        EXPECT_TRUE(loadedSteps().isEmpty()) << c.form;
    }
    core::set_help_viewer({});
}

} // namespace
