/*
 * Unit tests for the template functions: colour and size conversion, picture addresses, filling
 * the skeleton page's markers into a template or preview, the values comment that stores the 24
 * listed wizard fields and reading it back, name checks, and handling files in the test home. The
 * helpers read and write raw bytes. fullState returns a state with every listed field and both
 * numeric colours set. TemplateFileTest reads the shipped skeleton wizhtml.htm from the test home
 * each time it is asked.
 */
#include "support/testhome.h"

#include "platform/lqerror.h"
#include "platform/textfile.h"
#include "templates/templatefile.h"

#include <QDir>
#include <QFile>

using namespace templates;

namespace {

// Returns the file's bytes, or an empty array if it cannot be opened, so a missing file never
// equals non-empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are created first. A failed ASSERT in this void helper returns from the helper,
// not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every field is filled. The colour numbers equal their decimal texts, and footcolor_t matches
// ftFontColor, so no piece of the values comment is empty.
WizardState fullState()
{
    WizardState s;
    s.bgimage = QStringLiteral("/home/ann/pics/bg.jpg");
    s.logo = QStringLiteral("/home/ann/pics/logo.gif");
    s.imageURL = QStringLiteral("http://x.com/img");
    s.bghexa = QStringLiteral("#FFFFC0");
    s.fghexa = QStringLiteral("#000080");
    s.fname = QStringLiteral("Verdana");
    s.fsize = QStringLiteral("12");
    s.fbold = QStringLiteral("bold");
    s.fitalic = QStringLiteral("italic");
    s.lmar = QStringLiteral("10");
    s.tmar = QStringLiteral("20");
    s.rmar = QStringLiteral("30");
    s.bmar = QStringLiteral("40");
    s.bgdec = QStringLiteral("12648447");
    s.fgdec = QStringLiteral("8388608");
    s.ftFontName = QStringLiteral("Arial");
    s.ftFontSize = QStringLiteral("10");
    s.ftBold = QStringLiteral("bold");
    s.ftItalic = QStringLiteral("italic");
    s.ftFontColorVal = QStringLiteral("#FF0000");
    s.ftFontColor = QStringLiteral("255");
    s.ftTblHt = QStringLiteral("40");
    s.ftTblBgColorVal = QStringLiteral("#00FF00");
    s.ftTblBgColor = QStringLiteral("65280");
    s.footcolor_t = QStringLiteral("255");
    s.ftFontColorColour = 255;
    s.ftTblBgColorColour = 65280;
    return s;
}

class TemplateFileTest : public TestHome {
protected:
    // Read anew on each call, so a test that rewrites wizhtml.htm sees its own copy.
    QString skeleton() const { return platform::readTextFile(homeFile(QStringLiteral("wizhtml.htm"))); }
};

// Red is the low byte and blue the high byte: 255 gives #FF0000 and 0x123456 gives #563412.
// color_value and colour_of_number convert the same layout to and from QColor.
TEST(TemplateColours, ColorToHtmlSwapsRedAndBlue)
{
    const struct {
        quint32 number;
        const char *html;
    } cases[] = {{255, "#FF0000"}, {0xFF0000, "#0000FF"}, {0x123456, "#563412"}, {0, "#000000"}, {0xFFFFFF, "#FFFFFF"}};
    for (const auto &c : cases)
        EXPECT_EQ(color_to_html(c.number), QString::fromLatin1(c.html)) << c.number;
    EXPECT_EQ(color_value(QColor(0x12, 0x34, 0x56)), 0x12u + 256u * 0x34u + 65536u * 0x56u);
    EXPECT_EQ(colour_of_number(0x563412), QColor(0x12, 0x34, 0x56));
}

// Only the seven listed point sizes map to HTML sizes 1 to 7. Other numbers such as 16, words and
// the empty text all give 1. Surrounding blanks are trimmed first, so " 36 " gives 7.
TEST(TemplateSizes, PointsToHtmlSize)
{
    const struct {
        const char *points;
        int size;
    } cases[] = {{"8", 1},  {"10", 2}, {"12", 3},   {"14", 4},  {"18", 5}, {"24", 6},
                 {"36", 7}, {"16", 1}, {"Size", 1}, {"abc", 1}, {"", 1},   {" 36 ", 7}};
    for (const auto &c : cases)
        EXPECT_EQ(html_size(QString::fromLatin1(c.points)), c.size) << c.points;
}

// Only the picture's file name is kept, cut after a slash or a backslash. It is joined to the
// folder URL with a slash unless the URL already ends in one. A trailing backslash counts as an
// ending, and a blank after the slash stays in the address. An empty URL gives /bg.jpg, with the
// name trimmed.
TEST(TemplatePictures, AddressIsTheFileNameUnderTheFolder)
{
    const struct {
        const char *picture, *url, *address;
    } cases[] = {
        {"/home/ann/pics/bg.jpg", "http://x.com/img/", "http://x.com/img/bg.jpg"},
        {"/home/ann/pics/bg.jpg", "http://x.com/img", "http://x.com/img/bg.jpg"},
        {"/home/ann/pics/bg.jpg", "http://x.com/img\\", "http://x.com/img\\bg.jpg"},
        {"/home/ann/pics/bg.jpg", "http://x.com/img/ ", "http://x.com/img/ bg.jpg"},
        {"C:\\pics\\logo.gif", "http://x.com", "http://x.com/logo.gif"},
        {" bg.jpg ", "", "/bg.jpg"},
        // Blanks and umlauts of the file name are percent-encoded (UTF-8).
        {"/home/ann/my pics/Grüße Logo.png", "http://x.com/img", "http://x.com/img/Gr%C3%BC%C3%9Fe%20Logo.png"},
        {"C:\\Bilder\\Bär#1.gif", "http://x.com/", "http://x.com/B%C3%A4r%231.gif"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(picture_address(QString::fromUtf8(c.picture), QString::fromUtf8(c.url)), QString::fromUtf8(c.address))
            << c.picture << " " << c.url;
}

// An absolute path becomes a file URL with blanks encoded, so the preview shows the picture from
// disk. A bare name is joined to the URL as in the template.
TEST(TemplatePictures, PreviewShowsLocalPicturesFromDiskAndJoinsTheRest)
{
    EXPECT_EQ(preview_picture_reference(QStringLiteral("/home/ann/my pics/bg.jpg"), QStringLiteral("http://x.com")),
              QStringLiteral("file:///home/ann/my%20pics/bg.jpg"));
    EXPECT_EQ(preview_picture_reference(QStringLiteral("bg.jpg"), QStringLiteral("http://x.com/")),
              QStringLiteral("http://x.com/bg.jpg"));
    EXPECT_EQ(preview_picture_reference(QStringLiteral("bg.jpg"), QStringLiteral("http://x.com")),
              QStringLiteral("http://x.com/bg.jpg"));
}

// The shipped skeleton must hold every marker that building fills, and the body marker exactly
// once, compared without regard to case.
TEST_F(TemplateFileTest, ShippedSkeletonCarriesEveryMarker)
{
    const QString page = skeleton();
    for (const char *marker :
         {"<!--values commentvalues -->", "background= \"<!--bgimage-->\"", "<!--bgcolor-->", "<!--logo-->",
          "<!--fname-->", "<!--fgcolor-->", "<!--fsize-->", "<!--lmar-->", "<!--tmar-->", "<!--rmar-->", "<!--bmar-->",
          "<!--bold-->", "<!--cbold-->", "<!--italic-->", "<!--citalic-->", "<!--sfooter-->", "<!--footervalues-->",
          "<!--displaystring-->", "charset=utf-8"})
        EXPECT_TRUE(page.contains(QString::fromLatin1(marker))) << marker;
    EXPECT_EQ(page.count(QStringLiteral("<!--startbody-->"), Qt::CaseInsensitive), 1);
}

// With all listed fields set, the comment holds 24 values, each followed by a semicolon, with a
// blank before the closing -->.
TEST_F(TemplateFileTest, ValuesCommentHoldsTheTwentyFourValues)
{
    WizardState s;
    for (int i = 0; i < WizardState::listedCount; ++i)
        s.listed(i) = QStringLiteral("value");
    const QString page = build_template(skeleton(), s);
    EXPECT_TRUE(
        page.contains(QStringLiteral("<!--values ") + QStringLiteral("value;").repeated(24) + QStringLiteral(" -->")));
}

// Without a background, a logo or a footer font, the background attribute and the picture are
// dropped, leaving extra blanks in the body tag. The footer, body and display markers stay in
// place for later filling.
TEST_F(TemplateFileTest, NoPicturesAndNoFooter)
{
    WizardState s = fullState();
    s.bgimage.clear();
    s.logo.clear();
    s.ftFontName.clear();
    const QString page = build_template(skeleton(), s);
    EXPECT_TRUE(page.contains(QStringLiteral("<body   bgcolor=\"#FFFFC0\">"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("bgimage")));
    EXPECT_FALSE(page.contains(QStringLiteral("<!--logo-->")));
    EXPECT_FALSE(page.contains(QStringLiteral("<img")));
    EXPECT_TRUE(page.contains(QStringLiteral("<!--sfooter-->")));
    EXPECT_TRUE(page.contains(QStringLiteral("<!--footervalues-->")));
    EXPECT_TRUE(page.contains(QStringLiteral("<!--startbody-->")));
    EXPECT_TRUE(page.contains(QStringLiteral("<!--displaystring-->")));
}

// Empty or blank margins are written as 0px in both the template and the preview, so no bare px
// unit is left behind.
TEST_F(TemplateFileTest, MarginsLeftAtTheShownZeroAreWrittenAsZero)
{
    WizardState s = fullState();
    s.lmar.clear();
    s.tmar = QStringLiteral(" ");
    s.bmar.clear();
    const QString expected =
        QStringLiteral("margin-left: 0px; margin-top: 0px; margin-right: 30px; margin-bottom: 0px;");
    EXPECT_TRUE(build_template(skeleton(), s).contains(expected));
    EXPECT_TRUE(build_preview(skeleton(), s, PreviewChoices{}).contains(expected));
    EXPECT_FALSE(build_template(skeleton(), s).contains(QStringLiteral(": px")));
}

// A picture path containing blanks and umlauts appears in the page only in percent-encoded form.
TEST_F(TemplateFileTest, PictureAddressesInThePageArePercentEncoded)
{
    WizardState s = fullState();
    s.logo = QStringLiteral("/home/ann/Bilder/Grüße Logo.gif");
    s.bgimage = QStringLiteral("/home/ann/Bilder/Hintergrund Öl.jpg");
    const QString page = build_template(skeleton(), s);
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"http://x.com/img/Gr%C3%BC%C3%9Fe%20Logo.gif\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("background= \"http://x.com/img/Hintergrund%20%C3%96l.jpg\"")));
    EXPECT_FALSE(page.contains(QStringLiteral("Grüße Logo.gif\"")));
}

// fsize 12 gives HTML size 3, while 16 falls back to 1 and 36 gives 7. Without bold and italic,
// the opening markers and the closing markers stay, with the closing ones in reverse order.
TEST_F(TemplateFileTest, FilledMarkers)
{
    WizardState s = fullState();
    const QString page = build_template(skeleton(), s);
    EXPECT_TRUE(page.contains(QStringLiteral("background= \"http://x.com/img/bg.jpg\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"http://x.com/img/logo.gif\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<font face=\"Verdana\" color=\"#000080\" size=\"3\"><b><i>")));
    EXPECT_TRUE(page.contains(QStringLiteral("margin-left: 10px; margin-top: 20px; margin-right: 30px; "
                                             "margin-bottom: 40px;")));
    EXPECT_TRUE(page.contains(
        QStringLiteral("<table align='<!--align-->' height='40' width=99%><tr><td bgcolor='#00FF00'><!--startfooter-->"
                       "<font face='Arial' size=2 color='#FF0000'><b><i></b></i></font></td></tr></table>")));
    // The footer values comment carries the font, size, colour, bold, italic and decimal colour,
    // in that order.
    EXPECT_TRUE(page.contains(QStringLiteral("<!--fval--><!--Arial;10;#FF0000;bold;italic;255-->")));

    s.fsize = QStringLiteral("16");
    EXPECT_TRUE(build_template(skeleton(), s).contains(QStringLiteral("size=\"1\"")));
    s.fsize = QStringLiteral("36");
    EXPECT_TRUE(build_template(skeleton(), s).contains(QStringLiteral("size=\"7\"")));
    s.fbold.clear();
    s.fitalic.clear();
    const QString plain = build_template(skeleton(), s);
    EXPECT_TRUE(plain.contains(QStringLiteral("<!--bold--><!--italic-->")));
    EXPECT_TRUE(plain.contains(QStringLiteral("<!--citalic--><!--cbold-->")));
}

// Markers are found without regard to case, and every occurrence is filled. An empty background
// removes the whole attribute, so <BODY BACKGROUND= "<!--BGIMAGE-->"> becomes <BODY  > with two
// blanks.
TEST_F(TemplateFileTest, MarkersInCapitalsAndEveryOccurrence)
{
    const QString skel = QStringLiteral("<!--VALUES COMMENTVALUES --><!--FName--> <!--fname--> <!--BGCOLOR--> "
                                        "<BODY BACKGROUND= \"<!--BGIMAGE-->\"> <!--LOGO--><!--logo-->");
    const WizardState s = fullState();
    const QString page = build_template(skel, s);
    EXPECT_EQ(page.count(QStringLiteral("Verdana")), 3); // twice as a marker, once in the values
    EXPECT_FALSE(page.contains(QStringLiteral("fname"), Qt::CaseInsensitive));
    EXPECT_TRUE(page.contains(QStringLiteral("<!--VALUES ") + values_text(s) + QStringLiteral(" -->")));
    EXPECT_TRUE(page.contains(QStringLiteral("BACKGROUND= \"http://x.com/img/bg.jpg\"")));
    EXPECT_EQ(page.count(QStringLiteral("<img src=")), 2);

    WizardState none = s;
    none.bgimage.clear();
    EXPECT_TRUE(build_template(skel, none).contains(QStringLiteral("<BODY  >")));
}

// Text placed in attributes is escaped, the single quote as &#39;, and the footer height is also
// trimmed. The values comment keeps the raw text, so it reads back unchanged.
TEST_F(TemplateFileTest, MarkupValuesAreEscapedAndTheValuesCommentKeepsThemRaw)
{
    WizardState s = fullState();
    s.ftFontName = QStringLiteral("O'Brien");
    s.fname = QStringLiteral("A<b>\"&");
    s.ftTblHt = QStringLiteral(" 4'0 ");
    const QString page = build_template(skeleton(), s);
    EXPECT_TRUE(page.contains(QStringLiteral("face='O&#39;Brien'")));
    EXPECT_TRUE(page.contains(QStringLiteral("height='4&#39;0'")));
    EXPECT_TRUE(page.contains(QStringLiteral("face=\"A&lt;b&gt;&quot;&amp;\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("O'Brien;10;")));
    EXPECT_TRUE(page.contains(QStringLiteral(";A<b>\"&;12;")));
}

// A semicolon would split a value, and -- or --!> could end the comment early; line breaks and
// tabs are refused as well. first_unstorable_value reports the listed index, 2 for imageURL, and
// build_template throws LqError with this message.
TEST_F(TemplateFileTest, ValuesThatWouldBreakTheCommentAreRefused)
{
    for (const QString &bad : {QStringLiteral("a;b"), QStringLiteral("x-->y"), QStringLiteral("x--!>y"),
                               QStringLiteral("a\nb"), QStringLiteral("a\tb")}) {
        EXPECT_FALSE(is_storable_value(bad)) << bad.toStdString();
        WizardState s = fullState();
        s.imageURL = bad;
        EXPECT_EQ(first_unstorable_value(s), 2);
        try {
            build_template(skeleton(), s);
            ADD_FAILURE() << "built with " << bad.toStdString();
        } catch (const platform::LqError &e) {
            EXPECT_EQ(e.description(), QStringLiteral("Template values cannot contain \";\" or \"--\"."));
        }
    }
    // A single dash and non-ASCII letters are accepted.
    EXPECT_TRUE(is_storable_value(QStringLiteral("Times New Roman - bold")));
    EXPECT_TRUE(is_storable_value(QStringLiteral("/home/ann/büro/a b.jpg")));
}

// For each variation, the page built from a state is written to a file, its values are read into a
// fresh state, and that state is built and written again. The second file must equal the first
// byte for byte, so reading loses nothing that building uses.
TEST_F(TemplateFileTest, BuildReadBuildGivesTheSameBytes)
{
    struct Case {
        const char *name;
        std::function<void(WizardState &)> change;
    };
    const std::vector<Case> cases = {
        {"full", [](WizardState &) {}},
        {"no pictures",
         [](WizardState &s) {
             s.bgimage.clear();
             s.logo.clear();
         }},
        {"no footer",
         [](WizardState &s) {
             s.ftFontName.clear();
             s.ftFontColor.clear();
             s.footcolor_t.clear();
             s.ftFontColorColour.reset();
         }},
        {"margins empty",
         [](WizardState &s) {
             s.lmar.clear();
             s.tmar.clear();
             s.rmar.clear();
             s.bmar.clear();
         }},
        {"umlaut and blanks",
         [](WizardState &s) { s.bgimage = QStringLiteral("/home/ann/Bilder für uns/grün bg.jpg"); }},
    };
    for (const Case &c : cases) {
        WizardState s = fullState();
        c.change(s);
        const QString first = build_template(skeleton(), s);
        const QString path = template_path(QStringLiteral("rt"));
        write_template_file(path, first);
        const ReadValues read = read_values(platform::readTextFile(path));
        ASSERT_EQ(read.result, ReadValues::Result::Ok) << c.name;
        WizardState back;
        apply_values(read.pieces, back);
        EXPECT_EQ(back.listedValues(), s.listedValues()) << c.name;
        build_template(skeleton(), back);
        write_template_file(path, build_template(skeleton(), back));
        EXPECT_EQ(readAll(path), first.toUtf8()) << c.name;
    }
}

// A comment counts only if it starts with the values word in any case and ends with a blank before
// -->. The pieces are the text split at semicolons, so n semicolons give n+1 pieces, and fewer
// than 14 pieces is TooFew. Only the first comment is read: its 24 semicolons give 25 pieces,
// whatever follows it.
TEST(TemplateValues, ReadingTheValuesComment)
{
    const QString v24 = QStringLiteral("a;").repeated(24);
    const struct {
        QString text;
        ReadValues::Result result;
        qsizetype pieces;
    } cases[] = {
        {QStringLiteral("<html>no comment</html>"), ReadValues::Result::NoComment, 0},
        {QStringLiteral("<!--values ") + v24.chopped(1) + QStringLiteral(";-->"), ReadValues::Result::NoComment, 0},
        {QStringLiteral("<!--values ") + QStringLiteral("a;").repeated(12) + QStringLiteral(" -->"),
         ReadValues::Result::TooFew, 13},
        {QStringLiteral("<!--values ") + QStringLiteral("a;").repeated(13) + QStringLiteral(" -->"),
         ReadValues::Result::Ok, 14},
        {QStringLiteral("<!--VALUES ") + QStringLiteral("a;").repeated(23) + QStringLiteral(" -->"),
         ReadValues::Result::Ok, 24},
        {QStringLiteral("x<!--values ") + v24 + QStringLiteral(" --> <!--values b; -->"), ReadValues::Result::Ok, 25},
        {QStringLiteral("<!--values"), ReadValues::Result::NoComment, 0},
    };
    for (const auto &c : cases) {
        const ReadValues r = read_values(c.text);
        EXPECT_EQ(r.result, c.result) << c.text.toStdString();
        // Piece counts are checked only when a comment was found.
        if (c.result != ReadValues::Result::NoComment) {
            EXPECT_EQ(r.pieces.size(), c.pieces) << c.text.toStdString();
        }
    }
}

// Piece i goes to listed field i, so piece 0 goes to bgimage and piece 22 to ftTblBgColorVal.
// Piece 20 sets ftFontColor, its number and footcolor_t. Piece 23 sets ftTblBgColor and its
// number.
TEST(TemplateValues, ApplyingPiecesSetsTextsColoursAndEmptiesWhatIsMissing)
{
    WizardState s = fullState();
    s.footcolor_t = QStringLiteral("1");
    QStringList pieces;
    for (int i = 0; i < 24; ++i)
        pieces << QStringLiteral("p%1").arg(i);
    pieces[20] = QStringLiteral("123");
    pieces[23] = QStringLiteral("456");
    pieces << QString();
    apply_values(pieces, s);
    EXPECT_EQ(s.bgimage, QStringLiteral("p0"));
    EXPECT_EQ(s.ftTblBgColorVal, QStringLiteral("p22"));
    EXPECT_EQ(s.ftFontColor, QStringLiteral("123"));
    EXPECT_EQ(s.ftFontColorColour, 123u);
    EXPECT_EQ(s.ftTblBgColor, QStringLiteral("456"));
    EXPECT_EQ(s.ftTblBgColorColour, 456u);
    EXPECT_EQ(s.footcolor_t, QStringLiteral("123"));

    // An empty piece 20 or 23 leaves the field; one that is not a number leaves the colour.
    pieces[20] = QString();
    pieces[23] = QStringLiteral("blue");
    apply_values(pieces, s);
    EXPECT_EQ(s.ftFontColor, QStringLiteral("123"));
    EXPECT_EQ(s.ftFontColorColour, 123u);
    EXPECT_EQ(s.ftTblBgColor, QStringLiteral("blue"));
    EXPECT_EQ(s.ftTblBgColorColour, 456u);

    // 14 pieces: the fields beyond them are emptied.
    apply_values(pieces.mid(0, 14), s);
    // Piece 13 is the last one given, so bgdec is set and every later field is emptied, including
    // the stored colour number.
    EXPECT_EQ(s.bgdec, QStringLiteral("p13"));
    EXPECT_EQ(s.fgdec, QString());
    EXPECT_EQ(s.ftFontName, QString());
    EXPECT_EQ(s.ftFontColor, QString());
    EXPECT_FALSE(s.ftFontColorColour.has_value());
    EXPECT_EQ(s.footcolor_t, QString());
}

// The proposed name is the text before the first dot, and empty when the name starts with a dot. A
// valid name is not empty, has no slash, backslash, line break or leading dot, and may contain
// blanks, umlauts and later dots.
TEST(TemplateNames, ProposedAndValidNames)
{
    EXPECT_EQ(proposed_name(QStringLiteral("winter.htm")), QStringLiteral("winter"));
    EXPECT_EQ(proposed_name(QStringLiteral("a.b.htm")), QStringLiteral("a"));
    EXPECT_EQ(proposed_name(QStringLiteral(".x.htm")), QString());
    EXPECT_EQ(proposed_name(QStringLiteral("plain")), QStringLiteral("plain"));
    const struct {
        const char *name;
        bool valid;
    } cases[] = {{"spring", true}, {"winter.htm", true}, {"a b ü", true}, {"../x", false}, {"a/b", false},
                 {"a\\b", false},  {".x", false},        {"", false},     {"a\nb", false}, {"..", false}};
    for (const auto &c : cases)
        EXPECT_EQ(valid_template_name(QString::fromUtf8(c.name)), c.valid) << c.name;
}

// Handing over deletes the files directly in html but keeps its subfolders. A picture already
// lying in html is kept, and the logo is copied in. A missing picture is passed over and the call
// still succeeds, but with no picture given at all it returns false.
TEST_F(TemplateFileTest, PicturesHandedOverKeepSubfoldersAndNamedPictures)
{
    const QString html = homeFile(QStringLiteral("html"));
    writeFile(html + QStringLiteral("/old.htm"), "old");
    writeFile(html + QStringLiteral("/sub/keep.txt"), "keep");
    writeFile(home() + QStringLiteral("/pics/logo.gif"), "GIF89a");
    writeFile(html + QStringLiteral("/bg.jpg"), "JPEG");

    // The background already lies in html: it must survive the clean-up.
    ASSERT_TRUE(hand_over_pictures(html + QStringLiteral("/bg.jpg"), home() + QStringLiteral("/pics/logo.gif")));
    EXPECT_FALSE(QFile::exists(html + QStringLiteral("/old.htm")));
    EXPECT_EQ(readAll(html + QStringLiteral("/sub/keep.txt")), QByteArray("keep"));
    EXPECT_EQ(readAll(html + QStringLiteral("/bg.jpg")), QByteArray("JPEG"));
    EXPECT_EQ(readAll(html + QStringLiteral("/logo.gif")), QByteArray("GIF89a"));

    // A picture that is gone is passed over.
    EXPECT_TRUE(hand_over_pictures(QString(), home() + QStringLiteral("/pics/gone.gif")));
    // The logo copied by the first call is gone, because the clean-up ran again.
    EXPECT_FALSE(QFile::exists(html + QStringLiteral("/logo.gif")));
    EXPECT_FALSE(hand_over_pictures(QString(), QString()));
}

// Pictures clash only when two different paths share a file name. The same path, or an empty
// second path, does not clash.
TEST(TemplatePictures, SameFileNameFromTwoFoldersClashes)
{
    EXPECT_TRUE(pictures_clash(QStringLiteral("/a/p.jpg"), QStringLiteral("/b/p.jpg")));
    EXPECT_FALSE(pictures_clash(QStringLiteral("/a/p.jpg"), QStringLiteral("/a/p.jpg")));
    EXPECT_FALSE(pictures_clash(QStringLiteral("/a/p.jpg"), QStringLiteral("/a/q.jpg")));
    EXPECT_FALSE(pictures_clash(QStringLiteral("/a/p.jpg"), QString()));
}

TEST_F(TemplateFileTest, AssetsAddWhatIsMissingAndKeepOwnFiles)
{
    QDir(homeFile(QStringLiteral("html_mail"))).removeRecursively();
    QDir(homeFile(QStringLiteral("html"))).removeRecursively();
    QFile::remove(homeFile(QStringLiteral("wizhtml.htm")));
    install_template_assets();
    EXPECT_TRUE(QFileInfo(homeFile(QStringLiteral("html_mail"))).isDir());
    EXPECT_TRUE(QFileInfo(homeFile(QStringLiteral("html"))).isDir());
    EXPECT_EQ(readAll(homeFile(QStringLiteral("wizhtml.htm"))), readAll(QStringLiteral(":/programfolder/wizhtml.htm")));

    writeFile(homeFile(QStringLiteral("wizhtml.htm")), "mine");
    install_template_assets();
    EXPECT_EQ(readAll(homeFile(QStringLiteral("wizhtml.htm"))), QByteArray("mine"));
}

// Files of any extension in html_mail are listed, sorted without regard to case. Files in
// subfolders are left out.
TEST_F(TemplateFileTest, TemplatesListedByNameWithoutCaseAndWithoutSubfolders)
{
    const QString dir = homeFile(QStringLiteral("html_mail"));
    for (const char *name : {"b.htm", "A.htm", "c.txt", "sub/inner.htm"})
        writeFile(dir + QLatin1Char('/') + QString::fromLatin1(name), "x");
    EXPECT_EQ(list_templates(),
              (QStringList{QStringLiteral("A.htm"), QStringLiteral("b.htm"), QStringLiteral("c.txt")}));
}

// The preview uses what the controls show rather than the state. A typed font counts only when
// picked, so otherwise the fname marker stays. Size 24 gives 6, and the footer's Size text falls
// back to 1. Pictures are shown as file URLs, the sample texts Content and Footer text are filled
// in, and the values comment is left as its marker.
TEST_F(TemplateFileTest, PreviewFillsWhatTheControlsShow)
{
    WizardState s = fullState();
    s.fbold.clear();
    s.fitalic.clear();
    PreviewChoices c;
    c.fontPicked = false;
    c.fontText = QStringLiteral("Typed");
    c.sizePicked = true;
    c.sizeText = QStringLiteral("24");
    c.fgColorText = QStringLiteral("#112233");
    c.bold = true;
    c.ftFontText = QStringLiteral("Georgia");
    c.ftSizeText = QStringLiteral("Size");
    c.ftColorText = QStringLiteral("#FF0000");
    c.tblHeight = QStringLiteral("0");
    c.tblColorText = QStringLiteral("#00FF00");
    const QString page = build_preview(skeleton(), s, c);
    EXPECT_TRUE(page.contains(QStringLiteral("background= \"file:///home/ann/pics/bg.jpg\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"file:///home/ann/pics/logo.gif\">")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("face=\"<!--fname-->\" color=\"#112233\" size=\"6\"><b><!--italic-->Content")));
    EXPECT_TRUE(page.contains(QStringLiteral("<font face='Georgia' size=1 color='#FF0000'><b><i>Footer text</b></i>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<!--values commentvalues -->")));
    c.fontPicked = true;
    EXPECT_TRUE(build_preview(skeleton(), s, c).contains(QStringLiteral("face=\"Typed\"")));
}

} // namespace
