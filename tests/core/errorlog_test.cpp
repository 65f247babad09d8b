/*
 * Tests error_trap, which appends each error to errorlog.txt, shows its description and number,
 * and runs the registered cleanups. It also tests show_help's choice of page from a context
 * number. Each test works in TestHome's fresh home, and a fixed clock fixes the logged times.
 */
#include "core/errorlog.h"
#include "core/help.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>

namespace {

class ErrorLogTest : public TestHome {
protected:
    QByteArray logBytes() const
    {
        QFile f(homeFile(QStringLiteral("errorlog.txt")));
        // A log that was never written reads as empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(ErrorLogTest, TwoErrorsGiveTheExactLog)
{
    platform::Clock::setFixed(QDateTime(QDate(2002, 1, 20), QTime(15, 4, 5)));
    core::error_trap(platform::LqError(-2147217900, QStringLiteral("Syntax error")), QStringLiteral("Mailfrm"),
                     QStringLiteral("write_data"));
    platform::Clock::setFixed(QDateTime(QDate(2002, 1, 21), QTime(9, 0, 1)));
    core::error_trap(platform::LqError(53, QStringLiteral("File not found")), QStringLiteral("newtran"),
                     QStringLiteral("Form_load"));

    // Each entry begins with CRLF, then the date as M/d/yy h:mm:ss AM/PM, the number, the
    // description, the form and the procedure, one per line. The second entry is appended, and the
    // log ends with no line break.
    EXPECT_EQ(logBytes(), QByteArray("\r\n1/20/02 3:04:05 PM\r\n-2147217900\r\nSyntax error\r\nMailfrm\r\nwrite_data"
                                     "\r\n\r\n1/21/02 9:00:01 AM\r\n53\r\nFile not found\r\nnewtran\r\nForm_load"));
    // The description, then the number, each in its own box with the program's title.
    EXPECT_EQ(prompts.messages(), (QStringList{QStringLiteral("Syntax error"), QStringLiteral("-2147217900"),
                                               QStringLiteral("File not found"), QStringLiteral("53")}));
    EXPECT_EQ(prompts.titles().first(), QStringLiteral("Lumenquill Wizard"));
}

TEST_F(ErrorLogTest, LabelsNotSetRepeatThePreviousOnes)
{
    core::error_trap(1, QStringLiteral("first"), QStringLiteral("Exit_frm"), QStringLiteral("Timer1"));
    core::error_trap(2, QStringLiteral("second"), QString(), QString());
    // Cut at '\n', entry one fills indices 0 to 5 (0 is the empty line that starts it) and entry
    // two fills 6 to 11. So 10 and 11 are the repeated form and procedure, and only the last line
    // lacks its '\r'.
    const QList<QByteArray> lines = logBytes().split('\n');
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines.at(10), QByteArray("Exit_frm\r"));
    EXPECT_EQ(lines.at(11), QByteArray("Timer1"));
}

TEST_F(ErrorLogTest, CleanupsRunAndTheirFailuresAreIgnored)
{
    int closed = 0;
    core::add_error_cleanup([&closed] { ++closed; });
    core::add_error_cleanup([] { throw std::runtime_error("already closed"); });
    // The second cleanup throws, yet the first one still counts and the log is still written.
    core::error_trap(3, QStringLiteral("x"), QStringLiteral("s"), QStringLiteral("p"));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(logBytes().isEmpty());
}

TEST_F(ErrorLogTest, HelpOpensTheContextPageOrTheDefaultAndNothingWhenMissing)
{
    QStringList opened;
    core::set_help_viewer([&opened](const QString &page) { opened.append(QFileInfo(page).fileName()); });
    const QString dir = homeFile(QStringLiteral("help"));
    ASSERT_TRUE(QFile::exists(QDir(dir).filePath(QStringLiteral("index.html"))));

    core::show_help(0);
    core::show_help(4);
    // Context 0 and a page that does not exist both open index.html, while 4 opens 4.html.
    core::show_help(987654);
    EXPECT_EQ(opened.first(), QStringLiteral("index.html"));
    EXPECT_EQ(opened.at(1), QStringLiteral("4.html"));
    EXPECT_EQ(opened.at(2), QStringLiteral("index.html"));

    QDir(dir).removeRecursively();
    // With the help folder gone, the viewer is not called at all, so the count stays at 3.
    core::show_help(4);
    EXPECT_EQ(opened.size(), 3);
    core::set_help_viewer(nullptr);
}

} // namespace
