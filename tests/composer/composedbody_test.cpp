/*
 * Unit tests for the composer's free functions that turn colours, recipient lists, user text and
 * templates into the HTML mail body and its plain-text alternative. Each test calls the functions
 * directly with literal inputs. Only the body-file test touches the disk: it writes into a
 * temporary folder and reads the bytes back as UTF-8. Together they pin the exact strings the
 * composer screens rely on, such as the removal-key placeholder, the first-line tag and the
 * generator signature.
 */
#include "composer/composedbody.h"

#include "platform/lqerror.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace composer;

namespace {

TEST(ComposedBody, ColourTextIsRedGreenBlue)
{
    // The integer keeps red in its lowest byte: 255 reads as #FF0000, and 0x123456 splits into red
    // 0x56, green 0x34 and blue 0x12, giving #563412. color_value must use the same order for the
    // round trip to give #C8C864.
    EXPECT_EQ(color_to_html(255), QStringLiteral("#FF0000"));
    EXPECT_EQ(color_to_html(0xFF0000), QStringLiteral("#0000FF"));
    EXPECT_EQ(color_to_html(0x123456), QStringLiteral("#563412"));
    EXPECT_EQ(color_to_html(0), QStringLiteral("#000000"));
    EXPECT_EQ(color_to_html(color_value(QColor(200, 200, 100))), QStringLiteral("#C8C864"));
}

TEST(ComposedBody, SingleRecipientsAreCheckedPartByPart)
{
    struct Case {
        const char *to;
        const char *message;
    };
    const Case cases[] = {
        {"a@x.com;b@y.com", ""},
        {"a@x.com", ""},
        {"", "Please enter email id."},
        {"a@x.com; b@y.com", "The email id  B@Y.COM is not in a valid format."},
        {"a@x.com;", "The email id  is not in a valid format."},
        {";a@x.com", "Please enter valid email id."},
        {"not an address", "Please enter valid email id."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check_single_recipients(QString::fromUtf8(c.to)), QString::fromUtf8(c.message)) << c.to;
}

TEST(ComposedBody, UserTextsGoInEscapedWithTheirBreaks)
{
    // First &, < and > are escaped, then every \r\n, lone \r and lone \n becomes <br> plus a
    // newline. With the flag set, the keyword phrase is matched in any letter case and replaced by
    // the escaped removal-key placeholder.
    EXPECT_EQ(html_insert(QStringLiteral("Ann & Co <ann@x.com>\r\nSales\rEast\nWest"), false),
              QStringLiteral("Ann &amp; Co &lt;ann@x.com&gt;<br>\nSales<br>\nEast<br>\nWest"));
    EXPECT_EQ(html_insert(QStringLiteral("To leave: KEYWORD ENTRY NO: thanks"), true),
              QStringLiteral("To leave: &lt;REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS&gt; thanks"));
    // plain_unsubscribe puts in the raw placeholder. restore_keywords turns either form, in any
    // letter case, back into the keyword phrase.
    EXPECT_EQ(plain_unsubscribe(QStringLiteral("Reply Keyword Entry no:")),
              QStringLiteral("Reply <REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS>"));
    EXPECT_EQ(restore_keywords(QStringLiteral("a &lt;removal_key_goes_here.dont_edit_this&gt; b "
                                              "<REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS>")),
              QStringLiteral("a Keyword Entry no: b Keyword Entry no:"));
}

TEST(ComposedBody, TemplatesArePrepared)
{
    const QString wizard = QStringLiteral("<html><head><title>t</title></head><body>content<!--STARTBODY-->"
                                          "<p>x</p><!--startbody--></body></html>");
    // The two start-body markers differ only in letter case. The first becomes the single
    // first-line tag, and the tag does not follow "content" directly; the second marker is left in
    // place.
    EXPECT_EQ(classify_template(wizard), TemplateClass::WizardMade);
    const QString list = prepare_wizard_made(wizard, false);
    EXPECT_EQ(list.count(kFirstLineTagMixed), 1);
    EXPECT_FALSE(list.contains(QStringLiteral("content&lt;")));
    EXPECT_EQ(list.count(kStartBody), 1); // the second marker stays
    EXPECT_EQ(list.count(kGeneratorValue), 1);
    // Prepared again (a reload): no second tag from the same marker, no second signature.
    EXPECT_EQ(with_generator_signature(list), list);

    // A single mail gets no dynamic first line, so no first-line tag remains in any letter case.
    const QString single = prepare_wizard_made(wizard, true);
    EXPECT_FALSE(single.contains(QStringLiteral("FIRST_LINE"), Qt::CaseInsensitive));

    const QString builtIn = QStringLiteral("<!--LumenquillWizardInbuildTemplate--><body>") + kFirstLineTag;
    EXPECT_EQ(classify_template(builtIn), TemplateClass::BuiltIn);
    // A built-in template passes through unchanged for a list mailing; for a single mail, only its
    // first-line tag is taken out.
    EXPECT_FALSE(prepare_builtin(builtIn, true).contains(kFirstLineTag));
    EXPECT_EQ(prepare_builtin(builtIn, false), builtIn);
    EXPECT_EQ(classify_template(QStringLiteral("<html><body>mine</body></html>")), TemplateClass::NotOurs);
    // Without a head there is no place for the signature, so the text comes back as given.
    EXPECT_EQ(with_generator_signature(QStringLiteral("<p>no head</p>")), QStringLiteral("<p>no head</p>"));
}

TEST(ComposedBody, TheBodyFileIsUtf8AndSaysSo)
{
    struct Case {
        QString html, expected;
    };
    // Both declaration styles are rewritten to utf-8 with their quoting kept. A head without one
    // gets an http-equiv meta right after its opening tag, with the tag's attributes intact.
    const Case cases[] = {
        {QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
                        "</head><body>Grüße €</body></html>"),
         QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                        "</head><body>Grüße €</body></html>")},
        {QStringLiteral("<html><head><meta charset='iso-8859-1'></head><body>x</body></html>"),
         QStringLiteral("<html><head><meta charset='utf-8'></head><body>x</body></html>")},
        {QStringLiteral("<html><head lang=de></head><body>x</body></html>"),
         QStringLiteral("<html><head lang=de><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                        "</head><body>x</body></html>")},
    };
    // Every case writes the same file name, so each case overwrites the last and the read-back
    // shows only that case's output.
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("temp002.htm"));
        write_composed_body(path, c.html);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), c.expected);
    }
    // A path that cannot be opened, here one inside a folder that does not exist, throws LqError.
    EXPECT_THROW(write_composed_body(dir.filePath(QStringLiteral("missing/temp002.htm")), QStringLiteral("x")),
                 platform::LqError);
}

TEST(ComposedBody, PlainAlternativeReadsLikeTheMail)
{
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><title>Title text</title><style>p{color:red}</style></head><body>"
        "<!--firstline-->&lt;FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS&gt;<!--endfirstline-->"
        "<p>Hello <b>Grüße €</b><br>second line</p>"
        "<ul><li>one</li><li>two</li></ul><ol><li>first</li><li>second</li></ol>"
        "<table><tr><td>a</td><td>b</td></tr></table>"
        "<p><a href=\"http://www.example.com/x\">our site</a> <img src=\"http://www.example.com/logo.jpg\"></p>"
        "<script>var hidden = 1;</script>"
        "<p>Keyword Entry no:</p></body></html>");
    // Head, style and script vanish, and images leave nothing. Line breaks become CRLF, list items
    // take "- " or their number, and table cells are joined by tabs with a blank line after the
    // table. Links keep their text, followed by the address in angle brackets.
    const QString text = plain_alternative(html);
    const QString expected = QStringLiteral("<FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS>\r\n"
                                            "Hello Grüße €\r\nsecond line\r\n"
                                            "- one\r\n- two\r\n1. first\r\n2. second\r\n"
                                            "a\tb\r\n\r\n"
                                            "our site <http://www.example.com/x>\r\n"
                                            "Keyword Entry no:");
    EXPECT_EQ(text, expected) << text.toStdString();
    // An image must not leave behind the object-replacement character that rich-text conversion
    // uses for embedded objects.
    EXPECT_FALSE(text.contains(QChar::ObjectReplacementCharacter));
}

} // namespace
