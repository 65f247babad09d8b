/*
 * Tests the stage-3 own-page screen, where the font name, size and colour of the placed form are
 * chosen, previewed, saved, and then handed on to the publisher. The fixture prepares the state
 * stage 1 leaves: an htmlfile record, a work-area temp.htm holding the user's page with the
 * placeholder, the page path, and build mode. The tests check the state fields the screen writes,
 * the preview and saved files, and which screen comes next.
 */
#include "ownpagefixture.h"

#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/of_stage3_frm.h"
#include "formdesign/ui/pagepreview.h"
#include "formpublish/ownpage.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

using namespace formdesign;
using namespace formpublish;

namespace {

class Stage3Test : public OwnPageTest {
protected:
    // Repeats the set-up of a placed form: it stores the design and the htmlfile record and writes
    // temp.htm with the placeholder at the marked offset, all before the screen opens and reads
    // them.
    of_stage3_frm *openWithPlacedForm()
    {
        loadOwnDesign();
        store_htmlfile(QStringLiteral("enquiry"), true);
        const QString user = copyUserPage();
        QByteArray page = readBytes(user);
        page.insert(markedOffset(page), own_page_placeholder().toLatin1());
        QDir(home()).mkpath(QStringLiteral("html"));
        writeBytes(work_file(QStringLiteral("temp.htm")), page);
        state().own_page_path = user;
        state().form_build_mode = QStringLiteral("build");
        return open<of_stage3_frm>(of_stage3_frm::formName());
    }
};

TEST(Stage3FontSize, PointsToHtmlSize)
{
    // Point sizes map to HTML sizes 1 to 7. The size 9, which falls between 8 and 10, gives 1.
    const std::pair<const char *, const char *> cases[] = {{"8", "1"},  {"10", "2"}, {"12", "3"}, {"14", "4"},
                                                           {"18", "5"}, {"24", "6"}, {"36", "7"}, {"9", "1"}};
    for (const auto &[points, size] : cases)
        EXPECT_EQ(of_stage3_frm::htmlFontSize(QLatin1String(points)), QLatin1String(size)) << points;
}

TEST_F(Stage3Test, PreviewSaveAndNext)
{
    auto *w = openWithPlacedForm();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->lstFontName->currentText(), QStringLiteral("Arial"));
    EXPECT_EQ(w->lstFontSize->currentText(), QStringLiteral("8"));
    EXPECT_EQ(w->lstfontcolor1_l->text(), QStringLiteral("    "));

    // Next is refused until the page has been saved.
    click(w->Next_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please save before proceeding"));

    prompts.answerColour(QColor(255, 0, 0));
    click(w->lstfontcolor_c);
    EXPECT_EQ(w->lstfontcolor1_l->text(), QStringLiteral("#FF0000"));
    // An invalid colour stands for a cancelled dialog, so the label keeps "#FF0000".
    prompts.answerColour(QColor()); // cancelled: stays
    click(w->lstfontcolor_c);
    EXPECT_EQ(w->lstfontcolor1_l->text(), QStringLiteral("#FF0000"));
    w->lstFontSize->setCurrentText(QStringLiteral("14"));
    w->lstFontName->setCurrentText(QStringLiteral("Verdana"));

    click(w->Preview_b);
    EXPECT_EQ(w->Preview_b->text(), QStringLiteral("Close preview"));
    EXPECT_TRUE(w->WB1->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->WB1->loadsFinished() > 0; }, 120000))
        << "waiting for the preview to finish loading its page";
    // The preview file holds the start marker. Its logo is referenced relatively and is copied
    // next to it, so the image resolves from the work area.
    const QByteArray preview = readBytes(work_file(QStringLiteral("temp1.html")));
    EXPECT_TRUE(preview.contains("<!--StartVeviduvirevodo-->"));
    EXPECT_TRUE(preview.contains("src=\"logo.gif\""));
    EXPECT_TRUE(QFile::exists(work_file(QStringLiteral("logo.gif"))));
    // Previewing stores the chosen font in the state, with point size 14 converted to HTML size
    // "4".
    EXPECT_EQ(state().own_form_font_size, QStringLiteral("4"));
    EXPECT_EQ(state().own_form_font_name, QStringLiteral("Verdana"));
    EXPECT_EQ(state().own_form_font_color, QStringLiteral("#FF0000"));
    click(w->Preview_b);
    EXPECT_EQ(w->Preview_b->text(), QStringLiteral("Preview"));
    EXPECT_FALSE(w->WB1->isVisible());

    // A successful save disables the button and writes enquiry.htm, containing the colour, to
    // form_save_folder.
    click(w->save_b);
    EXPECT_TRUE(w->pageSaved());
    EXPECT_FALSE(w->save_b->isEnabled());
    const QString saved = QDir(state().form_save_folder).filePath(QStringLiteral("enquiry.htm"));
    EXPECT_TRUE(readBytes(saved).contains("#FF0000"));
    // Enter goes on to the publisher.
    QTest::keyClick(w, Qt::Key_Return);
    settle();
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("finish02")));
    EXPECT_FALSE(core::Screens::isLoaded(of_stage3_frm::formName()));
}

TEST_F(Stage3Test, FailedSaveReportsAndStaysUnsaved)
{
    auto *w = openWithPlacedForm();
    ASSERT_TRUE(w);
    // With no email rows, the save fails: a message is shown, nothing is written, and the page
    // stays unsaved, so Save remains enabled.
    sql(QStringLiteral("DELETE FROM email_tbl"));
    click(w->save_b);
    EXPECT_FALSE(w->pageSaved());
    EXPECT_TRUE(w->save_b->isEnabled());
    EXPECT_FALSE(prompts.messages().isEmpty());
    EXPECT_FALSE(QDir(homeFile(QStringLiteral("forms/forms/Sales"))).exists());
    // Back still returns to the stage-2 screen after the failure.
    click(w->back_b);
    settle();
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("of_stage2_frm")));
}

TEST_F(Stage3Test, ScreensForReview)
{
    // Pictures are written only when the variable names a folder. Otherwise the test is skipped.
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write the pictures";
    auto *w = openWithPlacedForm();
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(QStringLiteral("of_stage3_frm.png"))));
    click(w->Preview_b);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->WB1->loadsFinished() > 0; }, 120000))
        << "waiting for the preview to finish loading its page";
    QTest::qWait(1500);
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(QStringLiteral("of_stage3_frm_preview.png"))));
}

} // namespace
