/*
 * Exercises generate_form_page, which fills a chosen template's placeholders from the sample
 * design. It writes the page into a timestamped save folder, or into the html work folder for
 * preview. SetUp fixes the clock so folder names are predictable, useTemplate writes a template of
 * the test's own and selects it, and loadDesignAgain resets the design between cases. The tests
 * check the written files and FTP details text, the filled page, refused page names, a removed
 * account, what the work folder keeps, and each placeholder's rule.
 */
#include "sampledesign.h"

#include "core/formtables.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/formpage.h"
#include "platform/clock.h"
#include "platform/lqerror.h"

#include <QDir>
#include <QFile>

using namespace formdesign;
using namespace formpublish;

namespace {

class FormPageTest : public SampleDesignTest {
protected:
    void SetUp() override
    {
        SampleDesignTest::SetUp();
        loadSampleDesign();
        // The fixed time gives the stamp used in the folder paths below: month, day and four-digit
        // year, then hour and minute on a 24-hour clock, with seconds dropped.
        platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(21, 5, 7)));
    }
    // A template of the test's own making, chosen for the design.
    void useTemplate(const QString &text)
    {
        // The page is built from idea1_chg.htm inside the folder named by form_template_name, so
        // the file must sit under Mine.
        QDir(home()).mkpath(QStringLiteral("forms/templates/Mine"));
        QFile f(homeFile(QStringLiteral("forms/templates/Mine/idea1_chg.htm")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        state().form_template_name = QStringLiteral("Mine");
    }
    QString previewPage()
    {
        // Preview writes html/contact.htm, so that is where the page is read back.
        generate_form_page(false);
        return readHome(QStringLiteral("html/contact.htm"));
    }
    void loadDesignAgain()
    {
        // Accounts and form tables are cleared before reloading, so a change made by one case does
        // not reach the next.
        sql(QStringLiteral("DELETE FROM email_tbl"));
        core::clear_form_tables();
        loadSampleDesign();
    }
    void writeFile(const QString &relative)
    {
        QFile f(homeFile(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte is enough; only the file's name matters to the work folder rule.
        f.write("x");
    }
};

TEST_F(FormPageTest, SaveWritesThePageIntoItsStampedFolderAndBeginsTheList)
{
    generate_form_page(true);

    const QString folder = homeFile(QStringLiteral("forms/forms/Sales/05302002_2105"));
    EXPECT_EQ(state().form_save_folder, folder);
    EXPECT_EQ(state().form_page_file, QStringLiteral("contact.htm"));
    // The FTP text lists the page and then the pictures copied beside it, one per CR LF line.
    EXPECT_EQ(state().ftp_details_text.toStdString(),
              "FTP details for contact.htm\r\n********************************\r\n\r\n\r\n       Files to be "
              "uploaded\r\n\r\ncontact.htm\r\nlogo.gif\r\nt1_corner.jpg\r\n");
    EXPECT_EQ(
        QDir(folder).entryList(QDir::Files, QDir::Name),
        (QStringList{QStringLiteral("contact.htm"), QStringLiteral("logo.gif"), QStringLiteral("t1_corner.jpg")}));
    // The template copy is kept in html under its own name, with no upper-case IDEA1.HTM beside
    // it.
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral("html/idea1_chg.htm"))));
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("html/IDEA1.HTM"))));

    const QString page = readHome(QStringLiteral("forms/forms/Sales/05302002_2105/contact.htm"));
    for (const char *piece :
         {"<title>Contact Acme</title>", "<img src='logo.gif' alt='Acme&#39;s logo'>",
          "<font face='Arial' size='5'><b>Ask us</b></font>", "<META NAME='keywords'  CONTENT='widgets, gadgets'>",
          "bgcolor=\"#FFFFCC\"", "text=\"#000080\"", "bgcolor=\"#336699\"",
          "<font face='Verdana'><font size='2'><form name=cvform  action=cvprocess.asp",
          "value=Reset></td></tr></table></form><!-- EndVeviduvirevodo --></font></font>",
          "<table align=center><tr><td><font face='Verdana' size='2'>&nbsp;&nbsp;<a "
          "href='http://www.acme.com'>Home</a><br></font></td></tr></table>",
          "<!--<xml><data>\r\n<environment><query_id>3</query_id></environment>", "function btnClick()"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(piece))) << piece;
    // Every placeholder is expected to be filled for this design, so no <!--# text remains.
    EXPECT_FALSE(page.contains(QStringLiteral("<!--#")));
    // Building the page leaves form_bgcolor as it was.
    EXPECT_EQ(state().form_bgcolor, QStringLiteral("#FFFFCC"));
}

TEST_F(FormPageTest, UsersLogoNamedLikeTheTemplatePreviewIsPublished)
{
    QFile logo(homeFile(QStringLiteral("logos/preview.jpg")));
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    logo.write("the user's own logo");
    logo.close();
    // The logo preview.jpg takes the place of logo.gif in the list and the folder, and the saved
    // copy holds the user's bytes.
    store_logo(QStringLiteral("preview.jpg"), QStringLiteral("Logo"));
    generate_form_page(true);
    const QString folder = homeFile(QStringLiteral("forms/forms/Sales/05302002_2105"));
    EXPECT_TRUE(
        state().ftp_details_text.endsWith(QStringLiteral("\r\ncontact.htm\r\npreview.jpg\r\nt1_corner.jpg\r\n")))
        << state().ftp_details_text.toStdString();
    QFile saved(QDir(folder).filePath(QStringLiteral("preview.jpg")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("the user's own logo"));
}

TEST_F(FormPageTest, SavesInTheMorningAndEveningKeepTheirOwnFolders)
{
    platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(9, 5, 0)));
    generate_form_page(true);
    // Both saves fall on the same day, at 09:05 and 21:05; the 24-hour hour keeps their folders
    // apart, where a 12-hour clock would give 0905 for both.
    platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(21, 5, 59)));
    generate_form_page(true);
    EXPECT_EQ(QDir(homeFile(QStringLiteral("forms/forms/Sales"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("05302002_0905"), QStringLiteral("05302002_2105")}));
    // save_stamp works on any time it is given, with month and day zero-padded to two digits.
    EXPECT_EQ(save_stamp(QDateTime(QDate(2002, 12, 1), QTime(11, 40, 0))), QStringLiteral("12012002_1140"));
}

TEST_F(FormPageTest, DeletedAccountStopsBeforeAnyFolderIsTouched)
{
    // Account 3 is the one the design's query id names, as the snapshot's query_id shows.
    sql(QStringLiteral("DELETE FROM email_tbl WHERE id = 3"));
    EXPECT_THROW(generate_form_page(true), platform::LqError);
    // The throw comes before the html folder or save folder is created and before form_save_folder
    // is set, and no prompt is shown.
    EXPECT_FALSE(QDir(homeFile(QStringLiteral("html"))).exists());
    EXPECT_FALSE(QDir(homeFile(QStringLiteral("forms/forms/Sales"))).exists());
    EXPECT_TRUE(state().form_save_folder.isEmpty());
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(FormPageTest, PageNamesThatWouldBecomeOtherPathsAreRefused)
{
    // Each name holds a path separator, a drive colon, a wildcard or other reserved character, a
    // leading dot, or a tab; the list also has an empty name and the template's own file name in
    // both cases.
    for (const char *name : {"../evil", "a/b", "a\\b", "c:x", "what?", "star*", "\"q\"", "<x>", "p|q", ".hidden",
                             "IDEA1_CHG", "idea1_chg", "tab\there", ""}) {
        store_htmlfile(QString::fromUtf8(name));
        // Preview must throw for each name, and valid_page_name must agree.
        EXPECT_THROW(generate_form_page(false), platform::LqError) << name;
        EXPECT_FALSE(valid_page_name(QString::fromUtf8(name))) << name;
    }
    EXPECT_FALSE(QDir(homeFile(QStringLiteral("html"))).exists());
    // Blanks and hyphens are accepted.
    EXPECT_TRUE(valid_page_name(QStringLiteral("contact us-2")));
}

TEST_F(FormPageTest, WorkFolderKeepsOnlyPictures)
{
    QDir(home()).mkpath(QStringLiteral("html/sub"));
    // Pictures are judged by their last extension in any case, so LOGO.jpg, banner.Gif, photo.JPEG
    // and logo.old.gif stay while notes and page.htm go; the sub folder is not touched.
    for (const char *name : {"html/LOGO.jpg", "html/banner.Gif", "html/photo.JPEG", "html/logo.old.gif", "html/notes",
                             "html/page.htm", "html/sub/keep.txt"})
        writeFile(QString::fromUtf8(name));
    generate_form_page(false);
    const QStringList left = QDir(homeFile(QStringLiteral("html"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left,
              (QStringList{QStringLiteral("LOGO.jpg"), QStringLiteral("banner.Gif"), QStringLiteral("contact.htm"),
                           QStringLiteral("idea1_chg.htm"), QStringLiteral("logo.gif"), QStringLiteral("photo.JPEG"),
                           QStringLiteral("preview.jpg"), QStringLiteral("t1_corner.jpg")}));
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral("html/sub/keep.txt"))));
    // Preview opens the page once, as a local file URL.
    EXPECT_EQ(openedUrls, QStringList{QUrl::fromLocalFile(homeFile(QStringLiteral("html/contact.htm"))).toString()});
}

TEST_F(FormPageTest, PlaceholdersFollowTheirRules)
{
    // Each case names its rule, a template, a change to the design and the whole expected page.
    // bgcolor is filled at its first two places only, in any case, while FORMCODE in capitals is
    // left alone.
    struct Case {
        const char *label;
        const char *templ;
        std::function<void()> change;
        const char *expected;
    } cases[] = {
        {"bgcolor first two only", "<!--#bgcolor-->|<!--#BGCOLOR-->|<!--#bgcolor-->", [] {},
         "#FFFFCC|#FFFFCC|<!--#bgcolor-->"},
        {"colours in any case", "<!--#TextColor-->/<!--#TOPBARCOLOR-->", [] {}, "#000080/#336699"},
        {"form placeholder exact case only", "<!--#FORMCODE-->", [] {}, "<!--#FORMCODE-->"},
        {"no bgcolor leaves both colours", "<!--#bgcolor-->|<!--#textcolor-->",
         [] { store_colours(QString(), QStringLiteral("#000080")); }, "<!--#bgcolor-->|<!--#textcolor-->"},
        {"empty title removes its placeholder", "[<!--#pagetitlecode-->]", [] { state().form_page_title.clear(); },
         "[]"},
        {"no logo leaves its placeholder", "<!--#imgcode-->", [] { store_logo(QString(), QString()); },
         "<!--#imgcode-->"},
        {"no heading leaves its placeholder", "<!--#titletext-->",
         [] {
             store_heading(QStringLiteral("Arial"), QString(), QStringLiteral("5"), true, false,
                           QStringLiteral("Verdana"), QStringLiteral("2"));
         },
         "<!--#titletext-->"},
        {"heading markup as typed, italic inside bold", "<!--#titletext-->",
         [] {
             store_heading(QStringLiteral("Arial"), QStringLiteral("<u>Hi</u>"), QStringLiteral("5"), true, true,
                           QStringLiteral("Verdana"), QStringLiteral("2"));
         },
         "<font face='Arial' size='5'><b><i><u>Hi</u></i></b></font>"},
        {"no page-text font removes both", "[<!--#restfontstart-->|<!--#restfontend-->]",
         [] {
             store_heading(QStringLiteral("Arial"), QStringLiteral("x"), QStringLiteral("5"), false, false, QString(),
                           QString());
         },
         "[|]"},
        {"only a size", "[<!--#restfontstart-->|<!--#restfontend-->]",
         [] {
             store_heading(QStringLiteral("Arial"), QStringLiteral("x"), QStringLiteral("5"), false, false, QString(),
                           QStringLiteral("3"));
         },
         "[<font size='3'>|</font>]"},
        {"no keywords removes the meta placeholder", "[<!--#metacode-->]",
         [] { write_data(QStringLiteral("keywords"), QString()); }, "[]"},
        {"no links leaves the link placeholder", "<!--#linkcode-->", [] { save_links({}); }, "<!--#linkcode-->"},
        {"snapshot at every placeholder", "<!--#comment-->|<!--#comment-->", [] {}, ""},
    };
    for (const Case &c : cases) {
        // Each case reloads the design and writes its template first, so its change starts from
        // the same data.
        loadDesignAgain();
        useTemplate(QString::fromUtf8(c.templ));
        c.change();
        const QString page = previewPage();
        // The snapshot case counts the data comments instead of matching the long snapshot: two
        // placeholders give two copies.
        if (QByteArray(c.label).startsWith("snapshot"))
            EXPECT_EQ(page.count(QStringLiteral("<!--<xml><data>")), 2) << c.label;
        else
            EXPECT_EQ(page.toStdString(), c.expected) << c.label;
    }
}

} // namespace
