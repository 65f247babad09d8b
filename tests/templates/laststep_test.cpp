/*
 * Tests the wizard's last step, preview_w, and the opener, template_Frm. The last step writes the
 * template page to html_mail under home(); when a logo is set, it also copies the logo into html
 * and shows the newtran form. The opener reads a saved page's values back into the shared state
 * and starts the wizard over at the background step. Each case is set up and checked by writing
 * and reading files directly under home(). OpenerTest builds on LastStepTest, so the newtran form
 * is registered for it too.
 */
#include "wizardfixture.h"

#include "core/settings.h"
#include "core/ui/screens.h"
#include "platform/textfile.h"
#include "templates/templatefile.h"
#include "templates/ui/background_frm.h"
#include "templates/ui/demoform.h"
#include "templates/ui/fontform_frm.h"
#include "templates/ui/preview_w.h"
#include "templates/ui/template_frm.h"
#include "templates/ui/templatehlp_frm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using namespace templates;

namespace {

// Returns the file's bytes, or an empty array when it cannot be opened, so a missing file compares
// unequal to any non-empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders, then writes the bytes. A failed open records a fatal failure and stops
// only this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class LastStepTest : public WizardScreensTest {
protected:
    void SetUp() override
    {
        WizardScreensTest::SetUp();
        // The FTP window stands in as a plain registered form.
        core::Screens::registerForm(QStringLiteral("newtran"), [] {
            auto *w = new QWidget;
            w->setObjectName(QStringLiteral("newtran"));
            return w;
        });
    }
    // Sets the values the last step needs to write a page without prompting: the address, the
    // background colour in both forms, and the body font and size.
    void fillState()
    {
        WizardState &s = demoform::state();
        s.imageURL = QStringLiteral("http://www.example.com/pics");
        s.bghexa = QStringLiteral("#FFFFFF");
        s.bgdec = QStringLiteral("16777215");
        s.fname = QStringLiteral("Arial");
        s.fsize = QStringLiteral("12");
    }
    // Shows and finds the last step. It is not activated, because these tests check no focus.
    preview_w *open()
    {
        core::Screens::show(preview_w::formName());
        auto *step = core::Screens::find<preview_w>(preview_w::formName());
        EXPECT_TRUE(step);
        return step;
    }
    QString htmlMail(const QString &name) const { return homeFile(QStringLiteral("html_mail/") + name); }
    // Lists every file under home() at any depth, so a refused save can be shown to have written
    // nothing.
    QStringList allFiles() const
    {
        QStringList files;
        QDirIterator it(home(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
};

// With a logo set, a save writes the page with the logo under the image address and empties html
// of its top-level files while keeping its subfolders. It then copies the logo there, points
// startup_dir at that folder and shows newtran. Afterwards the picture paths and the shared state
// are reset and the step is unloaded.
TEST_F(LastStepTest, OnlyALogoIsHandedToTheFtpWindow)
{
    fillState();
    const QString logo = homeFile(QStringLiteral("pics/logo.gif"));
    writeFile(logo, "GIF89a");
    writeFile(homeFile(QStringLiteral("html/page.htm")), "old page");
    writeFile(homeFile(QStringLiteral("html/images/keep.gif")), "keep");
    demoform::state().logo = logo;
    wizard_logo_picture_path() = logo;
    preview_w *step = open();
    step->viewfile->setText(QStringLiteral("spring"));
    click(step->ok);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    const QString page = platform::readTextFile(htmlMail(QStringLiteral("spring.htm")));
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"http://www.example.com/pics/logo.gif\">")));
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("html/page.htm"))));
    EXPECT_EQ(readAll(homeFile(QStringLiteral("html/images/keep.gif"))), QByteArray("keep"));
    EXPECT_EQ(readAll(homeFile(QStringLiteral("html/logo.gif"))), QByteArray("GIF89a"));
    EXPECT_EQ(core::setting(QStringLiteral("startup_dir")), home() + QStringLiteral("/html/"));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("newtran")));
    EXPECT_EQ(wizard_logo_picture_path(), QString());
    EXPECT_EQ(wizard_bg_picture_path(), QString());
    EXPECT_FALSE(core::Screens::isLoaded(preview_w::formName()));
    EXPECT_EQ(demoform::state(), WizardState());
}

// Without pictures the page is still written, but html, startup_dir and the newtran form are left
// as they were.
TEST_F(LastStepTest, WithoutPicturesHtmlAndTheStartFolderStay)
{
    fillState();
    core::save_setting(QStringLiteral("startup_dir"), QStringLiteral("/earlier/"));
    writeFile(homeFile(QStringLiteral("html/page.htm")), "old page");
    preview_w *step = open();
    step->viewfile->setText(QStringLiteral("plain"));
    click(step->ok);
    settle();
    EXPECT_TRUE(QFile::exists(htmlMail(QStringLiteral("plain.htm"))));
    EXPECT_EQ(readAll(homeFile(QStringLiteral("html/page.htm"))), QByteArray("old page"));
    EXPECT_EQ(core::setting(QStringLiteral("startup_dir")), QStringLiteral("/earlier/"));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("newtran")));
}

// An empty name, any path and a leading dot are refused, and none of them writes a file. ".htm" is
// added even to a name that already ends in it, so "winter.htm" becomes winter.htm.htm.
TEST_F(LastStepTest, NamesThatAreRefused)
{
    fillState();
    preview_w *step = open();
    const QStringList before = allFiles();
    const struct {
        const char *name, *message;
    } cases[] = {{"", "Please enter file name"},
                 {"../x", "Invalid file name"},
                 {"a/b", "Invalid file name"},
                 {".x", "Invalid file name"},
                 {"a\\b", "Invalid file name"}};
    for (const auto &c : cases) {
        prompts.clear();
        step->viewfile->setText(QString::fromLatin1(c.name));
        click(step->ok);
        EXPECT_EQ(prompts.messages(), QStringList{QString::fromLatin1(c.message)}) << c.name;
    }
    EXPECT_EQ(allFiles(), before);
    EXPECT_TRUE(core::Screens::isLoaded(preview_w::formName()));

    step->viewfile->setText(QStringLiteral("winter.htm"));
    click(step->ok);
    EXPECT_TRUE(QFile::exists(htmlMail(QStringLiteral("winter.htm.htm"))));
}

// The check for "--" also runs at save time, on the stored state, and it leaves that state as it
// is.
TEST_F(LastStepTest, ValuesThatWouldBreakTheFileAreRefusedAndNothingIsWritten)
{
    fillState();
    demoform::state().fname = QStringLiteral("x-->y");
    preview_w *step = open();
    step->viewfile->setText(QStringLiteral("broken"));
    click(step->ok);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Template values cannot contain \";\" or \"--\".")});
    EXPECT_FALSE(QFile::exists(htmlMail(QStringLiteral("broken.htm"))));
    EXPECT_EQ(demoform::state().fname, QStringLiteral("x-->y"));
}

// Without the wizhtml.htm skeleton the save prompts twice, writes no page and keeps the step
// loaded.
TEST_F(LastStepTest, MissingSkeletonGoesToTheErrorTrapAndWritesNothing)
{
    fillState();
    QFile::remove(homeFile(QStringLiteral("wizhtml.htm")));
    preview_w *step = open();
    step->viewfile->setText(QStringLiteral("x"));
    click(step->ok);
    EXPECT_EQ(prompts.messages().size(), 2); // the description, then the number
    EXPECT_FALSE(QFile::exists(htmlMail(QStringLiteral("x.htm"))));
    EXPECT_TRUE(core::Screens::isLoaded(preview_w::formName()));
}

// Cancel unloads the step but keeps the shared state and the background path.
TEST_F(LastStepTest, CancelKeepsTheState)
{
    fillState();
    wizard_bg_picture_path() = QStringLiteral("/x/bg.jpg");
    preview_w *step = open();
    click(step->cancel);
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(preview_w::formName()));
    EXPECT_EQ(demoform::state().fname, QStringLiteral("Arial"));
    EXPECT_EQ(wizard_bg_picture_path(), QStringLiteral("/x/bg.jpg"));
}

class OpenerTest : public LastStepTest {
protected:
    template_Frm *openOpener()
    {
        core::Screens::show(template_Frm::formName());
        return core::Screens::find<template_Frm>(template_Frm::formName());
    }
    // Types the file name into the opener's box, clicks Command1, then lets the steps that follow
    // settle.
    void next(template_Frm *opener, const QString &name)
    {
        opener->files_c->setEditText(name);
        click(opener->Command1);
        settle();
    }
};

// Only files directly in html_mail are listed, whatever their extension, in the order Autumn.htm,
// b.txt, winter.htm. Nothing is chosen at the start.
TEST_F(OpenerTest, ListsTheFilesDirectlyInHtmlMailByName)
{
    for (const char *name : {"winter.htm", "Autumn.htm", "b.txt", "builtin/inner.htm"})
        writeFile(htmlMail(QString::fromLatin1(name)), "x");
    template_Frm *opener = openOpener();
    ASSERT_TRUE(opener);
    QStringList listed;
    for (int i = 0; i < opener->files_c->count(); ++i)
        listed << opener->files_c->itemText(i);
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("Autumn.htm"), QStringLiteral("b.txt"), QStringLiteral("winter.htm")}));
    EXPECT_EQ(opener->files_c->currentText(), QString());
}

// A name that leaves html_mail, such as ../outside.htm, counts as missing even though the file
// exists. noblank.htm has 24 ';'-ended values but no blank before "-->". twelve.htm has the blank
// but only 12 values. Each of these gets its own message, the two differing only in case. Nothing
// is stored and no step opens.
TEST_F(OpenerTest, BadFilesAreRefusedAndChangeNothing)
{
    const QString v = QStringLiteral("v;");
    writeFile(htmlMail(QStringLiteral("plain.htm")), "<html>no values</html>");
    writeFile(htmlMail(QStringLiteral("noblank.htm")), ("<!--values " + v.repeated(24).chopped(1) + ";-->").toUtf8());
    writeFile(htmlMail(QStringLiteral("twelve.htm")), ("<!--values " + v.repeated(12) + " -->").toUtf8());
    writeFile(homeFile(QStringLiteral("outside.htm")), ("<!--values " + v.repeated(24) + " -->").toUtf8());
    template_Frm *opener = openOpener();
    const struct {
        const char *name, *message;
    } cases[] = {{"", "File does not exist"},
                 {"gone.htm", "File does not exist"},
                 {"../outside.htm", "File does not exist"},
                 {"plain.htm", "Invalid File Format."},
                 {"noblank.htm", "Invalid File Format."},
                 {"twelve.htm", "Invalid file format."}};
    for (const auto &c : cases) {
        prompts.clear();
        next(opener, QString::fromLatin1(c.name));
        EXPECT_EQ(prompts.messages(), QStringList{QString::fromLatin1(c.message)}) << c.name;
    }
    EXPECT_TRUE(core::Screens::isLoaded(template_Frm::formName()));
    EXPECT_EQ(demoform::state(), WizardState());
    EXPECT_FALSE(core::Screens::isLoaded(preview_w::formName()));
}

// Twenty-three values with a blank before "-->" are enough. The twenty-third fills the hex table
// colour, while its decimal form keeps what the state held ("77"). The opener then unloads, shows
// the background step and loads the last step hidden, with its name box holding the file name up
// to the first dot.
TEST_F(OpenerTest, TwentyThreeValuesAreReadAndTheNameProposedUpToTheFirstDot)
{
    QString values;
    for (int i = 0; i < 23; ++i)
        values += QStringLiteral("v%1;").arg(i);
    writeFile(htmlMail(QStringLiteral("a.b.htm")), ("<!--values " + values + " -->").toUtf8());
    demoform::state().ftTblBgColor = QStringLiteral("77");
    next(openOpener(), QStringLiteral("a.b.htm"));
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(demoform::state().ftTblBgColorVal, QStringLiteral("v22"));
    EXPECT_EQ(demoform::state().ftTblBgColor, QStringLiteral("77"));
    EXPECT_FALSE(core::Screens::isLoaded(template_Frm::formName()));
    EXPECT_TRUE(core::Screens::isVisible(background_frm::formName()));
    auto *last = core::Screens::find<preview_w>(preview_w::formName());
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->isVisible());
    EXPECT_EQ(last->viewfile->text(), QStringLiteral("a"));
}

// Reopening a saved template and going through every step writes it again unchanged.
TEST_F(OpenerTest, ReopenedTemplateSavesByteIdentical)
{
    const QString bg = homeFile(QStringLiteral("pics/snow bg.jpg"));
    const QString logo = homeFile(QStringLiteral("pics/logo.gif"));
    writeFile(bg, "JPEG");
    writeFile(logo, "GIF89a");
    WizardState s;
    s.bgimage = bg;
    s.logo = logo;
    s.imageURL = QStringLiteral("http://www.example.com/pics");
    s.bghexa = QStringLiteral("#C0FFFF");
    s.bgdec = QString::number(color_value(QColor(0xC0, 0xFF, 0xFF)));
    s.fghexa = QStringLiteral("#000080");
    s.fgdec = QString::number(color_value(QColor(0, 0, 0x80)));
    s.fname = QStringLiteral("Georgia");
    s.fsize = QStringLiteral("14");
    s.fitalic = QStringLiteral("italic");
    s.lmar = QStringLiteral("10");
    s.tmar = QStringLiteral("0");
    s.rmar = QStringLiteral("10");
    s.bmar = QStringLiteral("5");
    s.ftFontName = QStringLiteral("Verdana");
    s.ftFontSize = QStringLiteral("8");
    s.ftBold = QStringLiteral("bold");
    s.ftFontColorVal = QStringLiteral("#FF0000");
    s.ftFontColor = QStringLiteral("255");
    s.ftTblHt = QStringLiteral("40");
    s.ftTblBgColorVal = QStringLiteral("#00FF00");
    s.ftTblBgColor = QStringLiteral("65280");
    s.footcolor_t = QStringLiteral("255");
    // build_template on the skeleton gives the bytes that a fresh save of this state must
    // reproduce.
    const QByteArray saved = build_template(read_skeleton(), s).toUtf8();
    writeFile(htmlMail(QStringLiteral("winter.htm")), saved);

    // Opening the page and clicking Next on both steps, without touching any control, reaches the
    // last step with the name "winter" proposed.
    next(openOpener(), QStringLiteral("winter.htm"));
    auto *first = core::Screens::find<background_frm>(background_frm::formName());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Text1->text(), bg);
    click(first->next);
    settle();
    auto *second = core::Screens::find<fontform_frm>(fontform_frm::formName());
    ASSERT_TRUE(second);
    click(second->next);
    settle();
    auto *last = core::Screens::find<preview_w>(preview_w::formName());
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(last->viewfile->text(), QStringLiteral("winter"));

    // An existing page asks before it is overwritten. Answered No, the step stays open and the
    // file is untouched.
    prompts.answer(core::MsgAnswer::No);
    click(last->ok);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("File already exists. Overwrite?"));
    EXPECT_TRUE(core::Screens::isLoaded(preview_w::formName()));
    EXPECT_EQ(readAll(htmlMail(QStringLiteral("winter.htm"))), saved);

    // The file is changed first so that a rewrite can be seen. Answered Yes, the save writes the
    // saved bytes again, copies the background picture, space and all, into html and shows
    // newtran.
    writeFile(htmlMail(QStringLiteral("winter.htm")), "changed");
    prompts.answer(core::MsgAnswer::Yes);
    click(last->ok);
    settle();
    EXPECT_EQ(readAll(htmlMail(QStringLiteral("winter.htm"))), saved);
    EXPECT_FALSE(core::Screens::isLoaded(preview_w::formName()));
    EXPECT_EQ(readAll(homeFile(QStringLiteral("html/snow bg.jpg"))), QByteArray("JPEG"));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("newtran")));
}

// The help panel names the real html_mail and forms/forms folders in native form. Each exec() runs
// its own event loop, so the click and the Escape are queued with a zero timer to reach the panel
// while that loop runs. Command1 accepts the panel and Escape rejects it.
TEST_F(LastStepTest, HelpPanelNamesTheRealFolders)
{
    templatehlp_frm panel;
    EXPECT_EQ(panel.Label3->text(), QDir::toNativeSeparators(home() + QStringLiteral("/html_mail")));
    EXPECT_EQ(panel.Label5->text(), QDir::toNativeSeparators(home() + QStringLiteral("/forms/forms")));
    QTimer::singleShot(0, &panel, [&panel] { QTest::mouseClick(panel.Command1, Qt::LeftButton); });
    EXPECT_EQ(panel.exec(), QDialog::Accepted);
    QTimer::singleShot(0, &panel, [&panel] { QTest::keyClick(&panel, Qt::Key_Escape); });
    EXPECT_EQ(panel.exec(), QDialog::Rejected);
}

} // namespace
