/*
 * Drives the first wizard step, background_frm, through its buttons and checks what it prompts,
 * where it leaves the focus, what it stores in demoform's shared state and in the wizard's picture
 * paths, and whether it stays loaded. Answers to the colour and file prompts are queued on the
 * fixture's prompts, and each test compares the messages it recorded. Pictures are small files
 * written under home().
 */
#include "wizardfixture.h"

#include "core/help.h"
#include "core/ui/screens.h"
#include "templates/ui/background_frm.h"
#include "templates/ui/demoform.h"
#include "templates/ui/wizardui.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

using namespace templates;

namespace {

class BackgroundTest : public WizardScreensTest {
protected:
    // Shows the step through core::Screens and looks it up by its form name. A failed lookup only
    // records a failure and returns null.
    background_frm *open()
    {
        core::Screens::show(background_frm::formName());
        auto *step = core::Screens::find<background_frm>(background_frm::formName());
        EXPECT_TRUE(step);
        step->activateWindow(); // focus checks need the active window
        EXPECT_TRUE(QTest::qWaitForWindowActive(step));
        return step;
    }
    // Writes a file at a path relative to home(), making its folders first, and returns the full
    // path. The content is only a GIF header, and a failed open is not reported.
    QString picture(const QString &name)
    {
        const QString path = QDir(home()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("GIF89a");
        return path;
    }
};

TEST_F(BackgroundTest, NewStepIsEmptyAndAsksForTheAddressOnlyForExactlyHttp)
{
    background_frm *step = open();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->windowTitle(), QStringLiteral("Stage1"));
    EXPECT_EQ(step->Text1->text(), QString());
    EXPECT_EQ(step->imgURL_t->text(), QStringLiteral("http://"));

    step->Text2->setText(picture(QStringLiteral("pics/logo.gif")));
    click(step->next);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please specify the URL for the images.")});
    EXPECT_EQ(QApplication::focusWidget(), step->imgURL_t);
    EXPECT_EQ(wizard_logo_picture_path(), QString());

    // Any other text passes the address check; the colour check follows.
    for (const QString &url : {QStringLiteral("HTTP://"), QString(), QStringLiteral("http://www.example.com/pics")}) {
        prompts.clear();
        step->imgURL_t->setText(url);
        click(step->next);
        EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please choose the mail's background colour")})
            << url.toStdString();
    }
    // The logo path was stored once the address passed, although the colour check then kept the
    // step open. The empty background field stores nothing.
    EXPECT_EQ(wizard_logo_picture_path(), step->Text2->text());
    EXPECT_EQ(wizard_bg_picture_path(), QString());
    EXPECT_TRUE(core::Screens::isLoaded(background_frm::formName()));
}

// The first colour answer leaves the label empty. Red is stored in decimal with red in the lowest
// byte: 255 + 256·0 + 65536·0 = 255.
TEST_F(BackgroundTest, ColourAndNextStoreTheStateAndCloseTheStep)
{
    background_frm *step = open();
    ASSERT_TRUE(step);
    prompts.answerColour(QColor()); // cancelled
    click(step->bgPalette_b);
    EXPECT_EQ(step->Label12->text(), QString());
    prompts.answerColour(QColor(255, 0, 0));
    click(step->bgPalette_b);
    EXPECT_EQ(step->Label12->text(), QStringLiteral("#FF0000"));
    EXPECT_EQ(demoform::state().bgdec, QStringLiteral("255"));

    const QString bg = picture(QStringLiteral("pics/bg.jpg"));
    step->Text1->setText(bg);
    step->imgURL_t->setText(QStringLiteral("http://www.example.com/pics"));
    click(step->next);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    EXPECT_FALSE(core::Screens::isLoaded(background_frm::formName()));
    // After settle() the step has closed and stored every field, with the logo stored as empty.
    const WizardState &s = demoform::state();
    EXPECT_EQ(s.bgimage, bg);
    EXPECT_EQ(s.logo, QString());
    EXPECT_EQ(s.imageURL, QStringLiteral("http://www.example.com/pics"));
    EXPECT_EQ(s.bghexa, QStringLiteral("#FF0000"));
    EXPECT_EQ(wizard_bg_picture_path(), bg);

    // Reopened, the step shows what was stored.
    step = open();
    EXPECT_EQ(step->Text1->text(), bg);
    EXPECT_EQ(step->imgURL_t->text(), QStringLiteral("http://www.example.com/pics"));
    EXPECT_EQ(step->Label12->text(), QStringLiteral("#FF0000"));
    EXPECT_EQ(swatch_colour(step->Label10), QColor(255, 0, 0));
}

// A background path set earlier stays when the background field is empty. Blue (0, 0, 255) is
// stored as 65536 · 255 = 16711680.
TEST_F(BackgroundTest, NoPicturesLeavesThePicturePathsAlone)
{
    wizard_bg_picture_path() = QStringLiteral("/earlier/bg.jpg");
    background_frm *step = open();
    prompts.answerColour(QColor(0, 0, 255));
    click(step->bgPalette_b);
    click(step->next);
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(wizard_bg_picture_path(), QStringLiteral("/earlier/bg.jpg"));
    EXPECT_EQ(demoform::state().bgdec, QStringLiteral("16711680"));
}

// A ';' in the address is refused, and the focus goes back to its box. Pictures named p.jpg in two
// folders are also refused, because only their file names are compared. The step stays open and
// stores no picture.
TEST_F(BackgroundTest, RefusedValuesAndClashingPictureNames)
{
    background_frm *step = open();
    prompts.answerColour(QColor(0, 0, 255));
    click(step->bgPalette_b);
    step->Text1->setText(picture(QStringLiteral("a/p.jpg")));
    step->imgURL_t->setText(QStringLiteral("a;b"));
    click(step->next);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Template values cannot contain \";\" or \"--\"."));
    EXPECT_EQ(QApplication::focusWidget(), step->imgURL_t);

    step->imgURL_t->setText(QStringLiteral("http://x.com"));
    step->Text2->setText(picture(QStringLiteral("b/p.jpg")));
    click(step->next);
    EXPECT_EQ(prompts.lastMessage(),
              QStringLiteral("The background image and the logo must have different file names."));
    EXPECT_TRUE(core::Screens::isLoaded(background_frm::formName()));
    EXPECT_EQ(demoform::state().bgimage, QString());
    EXPECT_EQ(wizard_bg_picture_path(), QString());
}

// A cancelled path prompt and a path to a file that does not exist both keep the typed text. Only
// the second one prompts.
TEST_F(BackgroundTest, ChoosingPictures)
{
    background_frm *step = open();
    step->Text1->setText(QStringLiteral("typed"));
    prompts.answerPath(QString()); // cancelled
    click(step->bgBrowse_b);
    EXPECT_EQ(step->Text1->text(), QStringLiteral("typed"));
    prompts.answerPath(QDir(home()).filePath(QStringLiteral("missing.gif")));
    click(step->bgBrowse_b);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Invalid file name")});
    EXPECT_EQ(step->Text1->text(), QStringLiteral("typed"));
    const QString logo = picture(QStringLiteral("pics/logo.gif"));
    prompts.answerPath(logo);
    click(step->lgBrowse_b);
    EXPECT_EQ(step->Text2->text(), logo);
}

TEST_F(BackgroundTest, NewTemplateUnloadsTheHolderAndDiscardsTheState)
{
    demoform::state().bgimage = QStringLiteral("/x/bg.jpg");
    demoform::state().footcolor_t = QStringLiteral("255");
    core::Screens::unload(demoform::formName());
    EXPECT_EQ(demoform::state(), WizardState());
    background_frm *step = open();
    EXPECT_EQ(step->imgURL_t->text(), QStringLiteral("http://"));
}

} // namespace

namespace {

TEST_F(BackgroundTest, F1ShowsHelpContextFour)
{
    QString shownPage;
    core::set_help_viewer([&shownPage](const QString &page) { shownPage = page; });
    background_frm *step = open();
    QTest::keyClick(step->Text1, Qt::Key_F1);
    // Reset before the checks, so that no viewer holding a reference to the local shownPage is
    // left set after the test returns.
    core::set_help_viewer(nullptr);
    EXPECT_FALSE(shownPage.isEmpty());
    EXPECT_EQ(shownPage, core::help_page(4));
}

} // namespace
