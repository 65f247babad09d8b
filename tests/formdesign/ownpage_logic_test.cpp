/*
 * Tests for the own-page publishing path: reading page bytes and writing them back, choosing where
 * in a page a form may go, rewriting picture references while copying the pictures, merging the
 * form into the user's page with save_own_page, reading a saved page back or refusing it with
 * amend_page, and cleaning the work folder. The save tests write temp.htm with the placeholder
 * (through placeForm or directly), set the font fields in state(), then call save_own_page. The
 * amend tests begin from that saved output after reset_state. Each expected page is the original
 * bytes with formBytes inserted at the place the form went, so any stray byte change outside the
 * form fails the comparison.
 */
#include "ownpagefixture.h"

#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/formblock.h"
#include "formpublish/ownpage.h"
#include "formpublish/snapshot.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>

using namespace formdesign;
using namespace formpublish;

namespace {

// Encodes text as encode_page does for a page whose utf8 flag is false. formBytes uses it so the
// expected form has the same bytes that save_own_page writes into a non-UTF-8 page.
QByteArray cp1252(const QString &text)
{
    return encode_page(text, false);
}

// Fixed save time. save_own_page names the save folder from it down to the minute (MMDDYYYY_HHMM,
// as the first save test expects), so the seconds never show in the folder name.
const QDateTime kNow(QDate(2026, 12, 14), QTime(15, 30, 5));

} // namespace

// Each case gives raw bytes and the utf8 flag and line end page_from_bytes must report. It then
// checks that encode_page turns the decoded text back into exactly those bytes. The BOM survives
// the round trip. A page with only a lone CR reports "\n", as does an empty page, which also
// counts as UTF-8.
TEST(OwnPageText, EncodingAndLineEndsAreKept)
{
    struct Case {
        QByteArray bytes;
        bool utf8;
        const char *lineEnd;
    } cases[] = {
        {QByteArray("caf\xE9\r\nx"), false, "\r\n"},
        {QByteArray("caf\xC3\xA9\nx"), true, "\n"},
        {QByteArray("\xEF\xBB\xBFplain\r\n"), true, "\r\n"},
        {QByteArray("\x80\x81\x9F lone\rcr"), false, "\n"},
        {QByteArray(""), true, "\n"},
    };
    for (const Case &c : cases) {
        const PageText page = page_from_bytes(c.bytes);
        EXPECT_EQ(page.utf8, c.utf8) << c.bytes.toStdString();
        EXPECT_EQ(page.lineEnd, QLatin1String(c.lineEnd)) << c.bytes.toStdString();
        // Read and written back: the same bytes.
        EXPECT_EQ(encode_page(page.text, page.utf8), c.bytes) << c.bytes.toStdString();
    }
    // Characters the non-UTF-8 encoding has become single bytes, and the others become decimal
    // numeric references. A character above the 16-bit range becomes one reference for its whole
    // code point, not two surrogate halves.
    EXPECT_EQ(encode_page(QString::fromUtf8("Caf\u00e9 \u0141uk \u20ac \U0001F600"), false),
              QByteArray("Caf\xE9 &#321;uk \x80 &#128512;"));
}

// valid_form_place accepts a cursor only inside the body and only between complete tags. It
// refuses a cursor in head, inside a tag's attributes, inside any comment (conditional ones too),
// inside script or textarea content, and after </body>.
TEST(OwnPageText, FormIsPlacedOnlyInTheBodyOutsideTags)
{
    // "|" marks the cursor.
    const QString page = QStringLiteral("<html><head><title>T</title><style>p{}</style></head>"
                                        "<body class='a'><p>x</p><!--[if IE]>c<![endif]--><script>a<b;</script>"
                                        "<textarea>t</textarea>end</body></html>");
    // valid is the answer expected from valid_form_place for a cursor placed just after before.
    struct Case {
        const char *before; // the cursor goes after the first occurrence of this text
        bool valid;
    } cases[] = {
        {"<head>", false},
        {"<title>", false},
        {"<style>", false},
        {"<body class=", false},
        {"<body class='a'>", true},
        {"<p", false},
        {"<p>", true},
        {"</p>", true},
        {"<!--", false},
        {"[if IE]>c", false},
        {"<![endif]-->", true},
        {"<script>a", false},
        {"<textarea>", false},
        {"</textarea>", true},
        {"</textarea>end", true},
        {"</body>", false},
        {"</html>", false},
    };
    for (const Case &c : cases) {
        // The cursor goes just past the first match of before: "<p>" puts it between "<p>" and
        // "x". A text that is not found gives -1 plus its length, so every before must occur in
        // page.
        const int offset = page.indexOf(QLatin1String(c.before)) + int(qstrlen(c.before));
        EXPECT_EQ(valid_form_place(page, offset), c.valid) << c.before;
    }
    // With no body element there is no valid place, even between two tags.
    EXPECT_FALSE(valid_form_place(QStringLiteral("<p>no body</p>"), 3));
}

class CopyImagesTest : public OwnPageTest {};

TEST_F(CopyImagesTest, ReferencesBecomeBareNamesAndPicturesAreCopied)
{
    // The site has two different logo.gif files in two folders to force a name clash. It also has
    // names with a space and an ampersand, to check that escapes are undone before the file is
    // looked up.
    const QString site = homeFile(QStringLiteral("site"));
    writeBytes(site + QStringLiteral("/images/logo.gif"), "logo-images");
    writeBytes(site + QStringLiteral("/other/logo.gif"), "logo-other");
    writeBytes(site + QStringLiteral("/img/bg.jpg"), "bg");
    writeBytes(site + QStringLiteral("/pics/a.bmp"), "bmp");
    writeBytes(site + QStringLiteral("/images/my logo.gif"), "my logo");
    writeBytes(site + QStringLiteral("/images/a&b.gif"), "a and b");
    // References resolve against this page's folder. The page file itself never needs to exist.
    const QString page = site + QStringLiteral("/page.htm");
    // Only relative references to pictures that exist are rewritten to bare names and copied.
    // Scheme URLs, protocol-relative and data: URLs, drive paths, root-relative paths, missing
    // files and the .bmp reference are all left as written. Query and fragment stay after the bare
    // name. %20 and &amp; are decoded to find the file but kept in the output. A title attribute
    // that merely contains src= is not touched. A second, different logo.gif becomes logo-2.gif,
    // while a repeat of the same source reuses logo.gif.
    struct Case {
        const char *in;
        const char *out;
        QStringList copied; // name=content
    } cases[] = {
        {R"(<img src="images/logo.gif">)", R"(<img src="logo.gif">)", {"logo.gif=logo-images"}},
        {R"(<img src='images/logo.gif'>)", R"(<img src='logo.gif'>)", {"logo.gif=logo-images"}},
        {R"(<IMG SRC = images\logo.gif alt=x>)", R"(<IMG SRC = logo.gif alt=x>)", {"logo.gif=logo-images"}},
        {R"(<table><tr><td background='img/bg.jpg'>)", R"(<table><tr><td background='logo.gif'>)", {}},
        {R"(<img src="https://x.org/images/a.gif">)", R"(<img src="https://x.org/images/a.gif">)", {}},
        {R"(<img src="ftp://x.org/a.gif">)", R"(<img src="ftp://x.org/a.gif">)", {}},
        {R"(<img src="//cdn.x.org/a.gif">)", R"(<img src="//cdn.x.org/a.gif">)", {}},
        {R"(<img src="data:image/gif;base64,R0lGOD.gif">)", R"(<img src="data:image/gif;base64,R0lGOD.gif">)", {}},
        {R"(<table background="https://x.org/bg.jpg">)", R"(<table background="https://x.org/bg.jpg">)", {}},
        {R"(<body background="C:\pics\bg.jpg">)", R"(<body background="C:\pics\bg.jpg">)", {}},
        {R"(<img src="C:\pics\a.jpg">)", R"(<img src="C:\pics\a.jpg">)", {}},
        {R"(<img src="pics/a.bmp">)", R"(<img src="pics/a.bmp">)", {}},
        {R"(<img src="missing/x.gif">)", R"(<img src="missing/x.gif">)", {}},
        {R"(<img src="/images/logo.gif">)", R"(<img src="/images/logo.gif">)", {}},
        // A value without quotes gets them where the new one needs them.
        {R"(<img src=images/logo.gif?v=2#top alt=x>)",
         R"(<img src="logo.gif?v=2#top" alt=x>)",
         {"logo.gif=logo-images"}},
        {R"(<img src="images/my%20logo.gif">)", R"(<img src="my%20logo.gif">)", {"my logo.gif=my logo"}},
        {R"(<img src="images/a&amp;b.gif" title='src="images/logo.gif"'>)",
         R"(<img src="a&amp;b.gif" title='src="images/logo.gif"'>)",
         {"a&b.gif=a and b"}},
        {R"(<img src="images/logo.gif"><img src="other/logo.gif"><img src="images/logo.gif">)",
         R"(<img src="logo.gif"><img src="logo-2.gif"><img src="logo.gif">)",
         {"logo.gif=logo-images", "logo-2.gif=logo-other"}},
    };
    // The background case shares its name with nothing: bg.jpg.
    cases[3].out = R"(<table><tr><td background='bg.jpg'>)";
    cases[3].copied = {QStringLiteral("bg.jpg=bg")};
    int n = 0;
    for (const Case &c : cases) {
        // Each case copies into its own fresh folder (out1, out2, and so on), so one case's
        // pictures never show up in another case's listing.
        const QString target = homeFile(QStringLiteral("out%1").arg(++n));
        QDir().mkpath(target);
        QStringList pictures;
        EXPECT_EQ(copy_images(QString::fromUtf8(c.in), page, target, &pictures), QString::fromUtf8(c.out)) << c.in;
        QStringList copied;
        // Each copied file is listed as name=content, so a wrong source picked for a clashing name
        // shows as a wrong content, not just a wrong name.
        for (const QString &name : QDir(target).entryList(QDir::Files))
            copied << name + QLatin1Char('=') + QString::fromLatin1(readBytes(QDir(target).filePath(name)));
        QStringList expected = c.copied;
        expected.sort();
        EXPECT_EQ(copied, expected) << c.in;
        // pictures holds one entry per file copied. The repeated-logo case reports two entries
        // although the page has three references.
        EXPECT_EQ(pictures.size(), c.copied.size()) << c.in;
    }
}

// When the target folder is the page's own folder, the picture is not copied over itself. Its
// bytes stay, the reference stays bare, and it is still reported in pictures.
TEST_F(CopyImagesTest, CopyOntoItselfKeepsThePicture)
{
    const QString folder = homeFile(QStringLiteral("saved"));
    writeBytes(folder + QStringLiteral("/logo.gif"), "logo");
    QStringList pictures;
    EXPECT_EQ(
        copy_images(QStringLiteral("<img src=\"logo.gif\">"), folder + QStringLiteral("/page.htm"), folder, &pictures),
        QStringLiteral("<img src=\"logo.gif\">"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/logo.gif")), QByteArray("logo"));
    EXPECT_EQ(pictures, QStringList{QStringLiteral("logo.gif")});
}

// Fixture for save_own_page. It stages temp.htm and the state fields save_own_page reads, and it
// builds the form bytes a save is expected to insert.
class OwnPageSaveTest : public OwnPageTest {
protected:
    // temp.htm as the placing screen leaves it: the page with the placeholder at the marked place.
    QByteArray placeForm(const QString &pagePath)
    {
        // The placeholder goes in at the fixture's marked offset, the same offset the tests later
        // use for formBytes. This keeps temp.htm and the expected page lined up.
        QByteArray page = readBytes(pagePath);
        page.insert(markedOffset(page), own_page_placeholder().toLatin1());
        // The html work folder must exist before temp.htm can be written into it.
        QDir(home()).mkpath(QStringLiteral("html"));
        writeBytes(work_file(QStringLiteral("temp.htm")), page);
        auto &st = state();
        st.own_page_path = pagePath;
        // Font settings the saved form is built with. The four-space colour is passed through as
        // it stands.
        st.own_form_font_name = QStringLiteral("Arial");
        st.own_form_font_size = QStringLiteral("2");
        st.own_form_font_color = QStringLiteral("    ");
        return page;
    }
    // What the saved page must hold in place of the placeholder, in the page's line ends.
    QByteArray formBytes(const char *lineEnd = "\r\n")
    {
        // The expected form is the Start and End marker comments around the validation script text
        // and the template form code, encoded as for a non-UTF-8 page.
        const QString validate = platform::readTextFile(homeFile(QStringLiteral("scripts/validatecode.txt")));
        QByteArray form = cp1252(QStringLiteral("<!--StartVeviduvirevodo-->") + validate +
                                 generate_template_form_code() + QStringLiteral("<!--EndVeviduvirevodo-->"));
        // Normalising to LF first means the next replace cannot turn an existing CR LF into CR CR
        // LF when lineEnd is "\r\n".
        form.replace("\r\n", "\n");
        return form.replace("\n", lineEnd);
    }
};

TEST_F(OwnPageSaveTest, SavedPageIsTheUsersPageWithTheFormAndBareReferences)
{
    // loadOwnDesign and store_htmlfile prepare the design and file name ("enquiry") that
    // save_own_page reads. copyUserPage copies the fixture page together with the pictures it
    // references.
    loadOwnDesign();
    store_htmlfile(QStringLiteral("enquiry"), true);
    const QString user = copyUserPage();
    const QByteArray original = readBytes(user);
    placeForm(user);
    state().form_build_mode = QStringLiteral("build");

    save_own_page(kNow);

    // The folder is forms/forms, then the account name, then the time stamp taken from kNow to the
    // minute.
    const QString folder = homeFile(QStringLiteral("forms/forms/Sales/12142026_1530"));
    EXPECT_EQ(QDir(state().form_save_folder).absolutePath(), QDir(folder).absolutePath());
    EXPECT_EQ(state().form_page_file, QStringLiteral("enquiry.htm"));
    // Expected bytes: the user's page unchanged except for the form at the marked place and the
    // two picture references made bare.
    QByteArray expected = original;
    expected.insert(markedOffset(original), formBytes());
    expected.replace("images/logo.gif", "logo.gif");
    expected.replace("img/bg.jpg", "bg.jpg");
    const QByteArray saved = readBytes(folder + QStringLiteral("/enquiry.htm"));
    EXPECT_EQ(saved, expected);
    // Bytes the encoding already has, a numeric reference the user wrote, and text made of @ and .
    // signs must all come through exactly as the user wrote them.
    EXPECT_TRUE(saved.contains("Caf\xE9"));
    EXPECT_TRUE(saved.contains("&#321;uk"));
    EXPECT_TRUE(saved.contains("Menu @@@@@@@@@...... here"));
    // The page has CR LF line ends, and so has the form written into it.
    EXPECT_GT(saved.count("\r\n"), original.count("\r\n") + 10);
    // Every LF in the saved page belongs to a CR LF, so the form added none of its own.
    EXPECT_EQ(saved.count('\n'), saved.count("\r\n"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/logo.gif")), fixtureBytes(QStringLiteral("images/logo.gif")));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/bg.jpg")), fixtureBytes(QStringLiteral("img/bg.jpg")));
    EXPECT_EQ(readBytes(user), original); // the user's own page is not touched
    // FTP details: a title line naming the page, 32 asterisks, two empty lines, the indented
    // heading, an empty line, then the page and the pictures in the order the page references
    // them, each ended by CR LF.
    EXPECT_EQ(state().ftp_details_text,
              QStringLiteral("FTP details for enquiry.htm\r\n%1\r\n\r\n\r\n       Files to be "
                             "uploaded\r\n\r\nenquiry.htm\r\nlogo.gif\r\nbg.jpg\r\n")
                  .arg(QString(32, QLatin1Char('*'))));

    // The snapshot reads back with the characters the encoding lacks.
    const Snapshot snapshot = read_snapshot(platform::decodeText(saved));
    QStringList values;
    for (const auto &o : snapshot.options)
        values << o.lvalue;
    EXPECT_TRUE(values.contains(QString::fromUtf8("Łuk")));
    EXPECT_TRUE(values.contains(QString::fromUtf8("Café")));
}

TEST_F(OwnPageSaveTest, OutsideTheFormOnlyReferencesToCopiedPicturesChange)
{
    loadOwnDesign();
    store_htmlfile(QStringLiteral("enquiry"), true);
    state().form_build_mode = QStringLiteral("build");
    // copyUserPage lays the pictures beside the page. The page bytes are then replaced, so only
    // the references written below decide what gets copied.
    const QString user = copyUserPage(); // images/logo.gif and img/bg.jpg lie beside it
    // Picture names where no browser takes them for a picture, a picture under the
    // site's root, one on another site, and two the page really shows.
    const QByteArray page = "<html>\r\n<head><title>Caf\xE9</title>\r\n"
                            "<script>var s = \"<img src='images/logo.gif'>\"; var t = 'background=img/bg.jpg';"
                            "</script>\r\n</head>\r\n"
                            "<body background=\"img/bg.jpg\">\r\n"
                            "<!-- old: <img src=\"images/logo.gif\"> -->\r\n"
                            "<p>Write src=images/logo.gif or background=img/bg.jpg in your page.</p>\r\n"
                            "<a href=\"https://other.example/view?src=img/photo.jpg\">photo</a>\r\n"
                            "<img src=\"/images/logo.png\" alt=\"site logo\">\r\n"
                            "<img src=\"https://cdn.example/images/logo.gif\">\r\n"
                            "<img data-src=\"images/logo.gif\" src=\"images/logo.gif\">\r\n"
                            "<textarea>src=\"images/logo.gif\"</textarea>\r\n"
                            "<p>Form below:</p>\r\n\r\n</body>\r\n</html>\r\n";
    writeBytes(user, page);
    placeForm(user);

    save_own_page(kNow);

    // Only two references change: the body's background attribute and the real src of the last
    // img. Its data-src is left alone. Script strings, comments, plain text, a link's query, the
    // root-relative and other-site pictures, and textarea content all stay byte for byte.
    QByteArray expected = page;
    expected.insert(markedOffset(page), formBytes());
    expected.replace("<body background=\"img/bg.jpg\">", "<body background=\"bg.jpg\">");
    expected.replace("data-src=\"images/logo.gif\" src=\"images/logo.gif\">",
                     "data-src=\"images/logo.gif\" src=\"logo.gif\">");
    const QDir folder(state().form_save_folder);
    EXPECT_EQ(readBytes(folder.filePath(QStringLiteral("enquiry.htm"))), expected);
    // Only the page and the two pictures are written, although each picture is also named in
    // places that are not rewritten.
    QStringList files = folder.entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files,
              (QStringList{QStringLiteral("bg.jpg"), QStringLiteral("enquiry.htm"), QStringLiteral("logo.gif")}));
    EXPECT_EQ(readBytes(folder.filePath(QStringLiteral("logo.gif"))), fixtureBytes(QStringLiteral("images/logo.gif")));
    // The picture list follows the order of the rewritten references in the page: the body
    // background (bg.jpg) comes before the img (logo.gif).
    EXPECT_TRUE(state().ftp_details_text.endsWith(QStringLiteral("\r\nenquiry.htm\r\nbg.jpg\r\nlogo.gif\r\n")));
}

TEST_F(OwnPageSaveTest, AmendKeepsAScriptThatHoldsTheFormsMarkerText)
{
    loadOwnDesign();
    store_htmlfile(QStringLiteral("enquiry"), true);
    state().form_build_mode = QStringLiteral("build");
    const QString user = copyUserPage();
    QByteArray page = readBytes(user);
    // A script in head holds the exact Start and End marker texts. amend_page must not mistake it
    // for the form block.
    const QByteArray script = "<script>var start = \"<!--StartVeviduvirevodo-->\", end = "
                              "\"<!--EndVeviduvirevodo-->\";</script>\r\n";
    page.insert(page.indexOf("</head>"), script);
    writeBytes(user, page);
    placeForm(user);
    save_own_page(kNow);
    const QString saved = state().form_save_folder + QStringLiteral("/enquiry.htm");
    const QByteArray first = readBytes(saved);

    // State is cleared so that amend_page rebuilds everything from the saved page alone.
    reset_state();
    amend_page(saved);
    EXPECT_EQ(count(QStringLiteral("form_tbl")), 5);
    const QByteArray temp = readBytes(work_file(QStringLiteral("temp.htm")));
    const QByteArray placeholder = own_page_placeholder().toLatin1();
    EXPECT_TRUE(temp.contains(script));
    EXPECT_EQ(temp.count(placeholder), 1);
    // The real form is searched for after "Form below:" so that the script's copy of the marker is
    // skipped. The placeholder must stand exactly where that form began, with every earlier byte,
    // the script included, unchanged.
    const qsizetype formAt = first.indexOf("<!--StartVeviduvirevodo-->", first.indexOf("<p>Form below:</p>"));
    EXPECT_EQ(temp.indexOf(placeholder), formAt);
    EXPECT_EQ(temp.left(formAt), first.left(formAt));

    auto &st = state();
    st.form_build_mode = QStringLiteral("amend");
    st.own_form_font_name = QStringLiteral("Arial");
    st.own_form_font_size = QStringLiteral("2");
    st.own_form_font_color = QStringLiteral("    ");
    // An amend saves back into the page's own folder, so a day later the same file is overwritten.
    // With no change to the design its bytes must equal the first save.
    save_own_page(kNow.addDays(1));
    EXPECT_EQ(readBytes(saved), first);
}

TEST_F(OwnPageSaveTest, FormTakesTheLineEndsOfThePage)
{
    loadOwnDesign();
    store_htmlfile(QStringLiteral("enquiry"), true);
    state().form_build_mode = QStringLiteral("build");
    struct Case {
        const char *name;
        QByteArray page;
        const char *lineEnd;
    } cases[] = {
        // Windows-1252 pages, as formBytes writes the form.
        {"CR LF", "<html>\r\n<body>\r\n<p>Caf\xE9</p>\r\n<p>Form below:</p>\r\n\r\n</body>\r\n</html>\r\n", "\r\n"},
        {"LF", "<html>\n<body>\n<p>Caf\xE9</p>\n<p>Form below:</p>\n\n</body>\n</html>\n", "\n"},
    };
    // Each case saves a minute later, so each gets its own time-stamped save folder, and a file
    // left by one case cannot be read by the next.
    int minute = 0;
    for (const Case &c : cases) {
        const QString user = homeFile(QStringLiteral("site/lines.htm"));
        writeBytes(user, c.page);
        // The form goes straight after the marker line, including that line's own line end, so it
        // begins on the next line.
        const QByteArray marker = QByteArray("<p>Form below:</p>") + c.lineEnd;
        const int at = int(c.page.indexOf(marker) + marker.size());
        QByteArray temp = c.page;
        // temp.htm is built here instead of through placeForm, because placeForm inserts at
        // markedOffset of the fixture page, not at this case's offset.
        temp.insert(at, own_page_placeholder().toLatin1());
        QDir(home()).mkpath(QStringLiteral("html"));
        writeBytes(work_file(QStringLiteral("temp.htm")), temp);
        auto &st = state();
        st.own_page_path = user;
        st.own_form_font_name = QStringLiteral("Arial");
        st.own_form_font_size = QStringLiteral("2");
        st.own_form_font_color = QStringLiteral("    ");
        save_own_page(kNow.addSecs(60 * ++minute));
        const QByteArray saved = readBytes(QDir(st.form_save_folder).filePath(st.form_page_file));
        QByteArray expected = c.page;
        // The expected form uses this case's line end, so an LF page must receive no CR at all.
        expected.insert(at, formBytes(c.lineEnd));
        EXPECT_EQ(saved, expected) << c.name;
        if (QByteArray(c.lineEnd) == "\r\n")
            EXPECT_EQ(saved.count('\n'), saved.count("\r\n")) << c.name;
        else
            EXPECT_FALSE(saved.contains('\r')) << c.name;
    }
}

TEST_F(OwnPageSaveTest, FailedFormBlockWritesNothing)
{
    loadOwnDesign();
    store_htmlfile(QStringLiteral("enquiry"), true);
    placeForm(copyUserPage());
    state().form_build_mode = QStringLiteral("build");
    // With no account rows the form block cannot be built, so save_own_page throws LqError.
    sql(QStringLiteral("DELETE FROM email_tbl"));
    EXPECT_THROW(save_own_page(kNow), platform::LqError);
    // The throw comes before anything is written: no account folder is created and
    // form_save_folder stays empty.
    EXPECT_FALSE(QDir(homeFile(QStringLiteral("forms/forms/Sales"))).exists());
    EXPECT_TRUE(state().form_save_folder.isEmpty());
}

TEST_F(OwnPageSaveTest, AmendThenSaveIsByteIdenticalAndKeepsThePictures)
{
    loadOwnDesign();
    store_htmlfile(QStringLiteral("enquiry"), true);
    placeForm(copyUserPage());
    state().form_build_mode = QStringLiteral("build");
    save_own_page(kNow);
    const QString saved = state().form_save_folder + QStringLiteral("/enquiry.htm");
    const QByteArray first = readBytes(saved);
    // Rows as stored by the build, kept to compare with what amend_page reads back.
    const QStringList fieldsBefore = dump(QStringLiteral("form_tbl"));
    const QStringList optionsBefore = dump(QStringLiteral("form_sup_tbl"));

    reset_state();
    amend_page(saved);
    // amend_page points own_page_path at the saved page, takes the account id from its snapshot,
    // refills form_tbl, leaves htmlform_tbl empty, and writes a temp.htm holding the placeholder
    // instead of the snapshot comment.
    EXPECT_EQ(state().own_page_path, saved);
    EXPECT_EQ(state().form_query_id, QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("form_tbl")), 5);
    EXPECT_EQ(count(QStringLiteral("htmlform_tbl")), 0);
    QByteArray temp = readBytes(work_file(QStringLiteral("temp.htm")));
    EXPECT_TRUE(temp.contains(own_page_placeholder().toLatin1()));
    EXPECT_FALSE(temp.contains("comment_start"));

    auto &st = state();
    st.form_build_mode = QStringLiteral("amend");
    st.own_form_font_name = QStringLiteral("Arial");
    st.own_form_font_size = QStringLiteral("2");
    st.own_form_font_color = QStringLiteral("    ");
    save_own_page(kNow.addDays(1));
    EXPECT_EQ(readBytes(saved), first);

    // Canonical paths are compared so that a temporary folder reached through a symbolic link
    // still matches.
    EXPECT_EQ(QFileInfo(state().form_save_folder).canonicalFilePath(), QFileInfo(saved).absoluteDir().canonicalPath());
    // Both pictures are still in the folder, with their original bytes, and are still listed for
    // upload after saving the page over itself.
    EXPECT_EQ(readBytes(QFileInfo(saved).absoluteDir().filePath(QStringLiteral("logo.gif"))),
              fixtureBytes(QStringLiteral("images/logo.gif")));
    EXPECT_EQ(readBytes(QFileInfo(saved).absoluteDir().filePath(QStringLiteral("bg.jpg"))),
              fixtureBytes(QStringLiteral("img/bg.jpg")));
    EXPECT_TRUE(state().ftp_details_text.contains(QStringLiteral("\r\nlogo.gif\r\nbg.jpg\r\n")));
    // The fields came back as they were stored (options: same pairs, same order).
    EXPECT_EQ(dump(QStringLiteral("form_sup_tbl")).size(), optionsBefore.size());
    EXPECT_EQ(count(QStringLiteral("form_tbl")), fieldsBefore.size());
}

class AmendRefusalTest : public OwnPageTest {};

TEST_F(AmendRefusalTest, RefusedPagesLeaveTheTablesEmpty)
{
    loadOwnDesign();
    // arg places the inner text, which holds its own %1, into the outer one. own therefore keeps a
    // single %1 inside query_id, and each case fills it with its own account id.
    const QString own = QStringLiteral("<html><body>%1</body></html>")
                            .arg(QStringLiteral("<!--StartVeviduvirevodo--><!--#comment_start--><!--<root>"
                                                "<query_id>%1</query_id></root>--><!--#comment_end-->"
                                                "<form></form><!--EndVeviduvirevodo-->"));
    struct Case {
        const char *name;
        // A null page means the file is never written, so amend_page receives a path that does not
        // exist.
        QString page; // "" = no file
        QString message;
    } cases[] = {
        {"no file", QString(), QStringLiteral("Invalid file")},
        {"no markers", QStringLiteral("<html><body>plain</body></html>"),
         QStringLiteral("Invalid file format. This template does not seem to be a Lumenquill Wizard "
                        "template. Please check")},
        {"start marker in capitals",
         QString(own).arg(3).replace(QStringLiteral("comment_start"), QStringLiteral("COMMENT_START")),
         QStringLiteral("Invalid file format. This template does not seem to be a Lumenquill Wizard "
                        "template. Please check")},
        {"template path",
         QStringLiteral("<body><!--#comment_start--><!--<root><query_id>3</query_id></root>-->"
                        "<!--#comment_end--><form></form><!-- EndVeviduvirevodo --></body>"),
         QStringLiteral("This form was built on a built-in template and cannot be amended here.")},
        {"damaged snapshot", QString(own).arg(QStringLiteral("x3")),
         QStringLiteral("Invalid file format. This template does not seem to be a Lumenquill Wizard "
                        "template. Please check")},
        {"unknown account", QString(own).arg(9),
         QStringLiteral("This account does not exist any more. Please select another file")},
    };
    for (const Case &c : cases) {
        // The tables are filled before each case, so the empty counts afterwards prove that
        // amend_page cleared them even though it refused the page.
        saveLeftOverField();
        store_htmlfile(QStringLiteral("old"), true);
        QString path = homeFile(QStringLiteral("missing.htm"));
        if (!c.page.isNull()) {
            path = homeFile(QStringLiteral("page.htm"));
            writeBytes(path, c.page.toUtf8());
        }
        // Every case must throw AmendRefusal with the exact message. Returning normally fails the
        // case.
        try {
            amend_page(path);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const AmendRefusal &refusal) {
            EXPECT_EQ(refusal.message, c.message) << c.name;
        }
        EXPECT_EQ(count(QStringLiteral("form_tbl")), 0) << c.name;
        EXPECT_EQ(count(QStringLiteral("htmlform_tbl")), 0) << c.name;
        EXPECT_EQ(count(QStringLiteral("form_sup_tbl")), 0) << c.name;
        EXPECT_FALSE(QFile::exists(work_file(QStringLiteral("temp.htm")))) << c.name;
    }
    // The id from the last page's snapshot is left in state although that page was refused.
    EXPECT_EQ(state().form_query_id, QStringLiteral("9"));
}

TEST_F(CopyImagesTest, WorkFolderKeepsOnlyItsPicturesAndSubfolders)
{
    // Kept: gif, jpeg, jpg and bmp names in any letter case. Removed: html, htm, txt, a name with
    // no extension, a name with two dots, and png.
    const QStringList keep = {QStringLiteral("a.GIF"), QStringLiteral("b.jpeg"), QStringLiteral("c.Jpg"),
                              QStringLiteral("d.bmp")};
    const QStringList drop = {QStringLiteral("temp1.html"),     QStringLiteral("page.htm"),
                              QStringLiteral("notes.txt"),      QStringLiteral("notes"),
                              QStringLiteral("logo.small.gif"), QStringLiteral("e.png")};
    for (const QString &name : keep + drop)
        writeBytes(work_file(name), "x");
    writeBytes(work_file(QStringLiteral("sub/inner.txt")), "x");
    // A read-only file is removed as well.
    QFile::setPermissions(work_file(QStringLiteral("page.htm")), QFile::ReadOwner); // read-only goes too
    clean_work_folder();
    QStringList left = QDir(homeFile(QStringLiteral("html"))).entryList(QDir::Files);
    // A case-insensitive sort puts the survivors in keep's order.
    left.sort(Qt::CaseInsensitive);
    EXPECT_EQ(left, keep);
    // Subfolders and their contents, and the forms folder beside the work folder, are left in
    // place.
    EXPECT_TRUE(QFile::exists(work_file(QStringLiteral("sub/inner.txt"))));
    EXPECT_TRUE(QDir(homeFile(QStringLiteral("forms"))).exists());
}
