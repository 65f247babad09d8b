/*
 * Tests the one-line HTML page that shows the fetch animation on a background colour, and the
 * writing of that page to fetchmailanimation.html in the home folder.
 */
#include "core/fetchpage.h"
#include "support/testhome.h"

#include <QFile>

namespace {

class FetchPageTest : public TestHome {};

TEST_F(FetchPageTest, PageIsOneLineWithTheColourAsSixUpperCaseDigits)
{
    struct Row {
        QColor colour;
        const char *hex;
    };
    // Each channel is two upper-case hex digits: 1,2,3 gives 010203, and 0xef gives EF.
    const Row rows[] = {{QColor(0xD4, 0xD0, 0xC8), "D4D0C8"},
                        {QColor(255, 255, 0), "FFFF00"},
                        {QColor(1, 2, 3), "010203"},
                        {QColor(0xef, 0xef, 0xef), "EFEFEF"}};
    for (const Row &row : rows) {
        EXPECT_EQ(core::fetch_animation_html(row.colour),
                  QStringLiteral("<html> <body bgcolor=") + QLatin1String(row.hex) +
                      QStringLiteral(" leftmargin=0 topmargin=0 marginwidth=0 marginheight=0> <img "
                                     "src=otl-to-lqx.gif></body></html>"));
    }
}

TEST_F(FetchPageTest, WritingOverwritesTheFileWithoutALineBreak)
{
    core::write_fetch_animation_page(QColor(0xD4, 0xD0, 0xC8));
    // The second write replaces the first page completely, and the path it returns is the home
    // folder's file.
    const QString path = core::write_fetch_animation_page(QColor(255, 255, 0));
    EXPECT_EQ(path, homeFile(QStringLiteral("fetchmailanimation.html")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, core::fetch_animation_html(QColor(255, 255, 0)).toUtf8());
    // The page's bytes are its UTF-8 text exactly, with no newline added at the end.
    EXPECT_FALSE(bytes.endsWith('\n'));
}

} // namespace
