#include "core/ui/bodybox.h"
#include "core/ui/bodyfill.h"
#include "support/turnwatch.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <ostream>

#include <gtest/gtest.h>

namespace {

QString repeated(const QString &unit, qsizetype chars)
{
    QString s;
    s.reserve(chars + unit.size());
    while (s.size() < chars)
        s += unit;
    return s;
}

struct Body {
    const char *name;
    QString text;
};

// An HTML mail of one paragraph as the intake stores it, a base64 line sent as text, a line of
// characters of two code units and of accented letters written as two characters, and a mail
// of many short lines as a box has always been given.
QList<Body> bodies()
{
    return {
        {"one paragraph of words",
         QStringLiteral("Dear team,\r\n") +
             repeated(QStringLiteral("the quick\u00a0brown fox jumps over the lazy dog; "), 2 * 1024 * 1024) +
             QStringLiteral("\r\nBye\r\n")},
        {"one base64 line", repeated(QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0MTIz+/=="), 2 * 1024 * 1024)},
        {"code units in pairs and marks",
         repeated(QStringLiteral("\U0001F600e\u0301\U0001F4E7\u2028"), 512 * 1024) + QStringLiteral("\nend")},
        {"50,000 short lines", repeated(QStringLiteral("Row of the listing\r\n"), 50000 * 20)},
    };
}

QString lineEndsAsLf(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// A body of one long line, or of many lines, is placed in turns none of which holds the screen
// thread for long, in a box that wraps and in one that does not: each piece adds to the box
// without laying the line out again whole. The box gives the body back as it is, whether read
// or copied, and none of its rows parts a character.
TEST(BodyFill, ALongLineIsPlacedInTurnsThatEachHoldTheScreenBrieflyAndReadsBackAsItIs)
{
    for (const auto wrap : {QPlainTextEdit::WidgetWidth, QPlainTextEdit::NoWrap}) {
        for (const Body &body : bodies()) {
            SCOPED_TRACE(std::string(body.name) + (wrap == QPlainTextEdit::NoWrap ? ", not wrapped" : ", wrapped"));
            core::BodyBox box;
            box.setLineWrapMode(wrap);
            box.setReadOnly(true);
            box.resize(640, 480);
            core::BodyFill fill(&box);
            box.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

            TurnWatch watch;
            fill.show(body.text);
            ASSERT_TRUE(watch.turnUntil([&] { return fill.complete(); }, kScreenTurnBoundMs));
            // Past the last piece too: the box drawn at its start and at its end.
            box.moveCursor(QTextCursor::End);
            ASSERT_TRUE(QTest::qWaitFor([&] { return watch.turns > 20; }));
            EXPECT_LE(watch.longestMs, kScreenTurnBoundMs) << watch.told().toStdString();
            ASSERT_TRUE(fill.complete());

            const QString whole = lineEndsAsLf(body.text);
            EXPECT_TRUE(fill.text() == whole);
            for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next()) {
                if (!b.text().isEmpty()) {
                    ASSERT_FALSE(b.text().front().isLowSurrogate()) << "row " << b.blockNumber();
                    ASSERT_FALSE(b.text().front().isMark()) << "row " << b.blockNumber();
                }
            }
            box.selectAll();
            box.copy();
            EXPECT_TRUE(QApplication::clipboard()->text() == whole);
            // A piece of it across rows, as a user would mark it.
            QTextCursor part(box.document());
            part.setPosition(5000);
            part.setPosition(20000, QTextCursor::KeepAnchor);
            box.setTextCursor(part);
            box.copy();
            const QString copied = QApplication::clipboard()->text();
            EXPECT_GT(copied.size(), 14000);
            EXPECT_TRUE(whole.indexOf(copied) >= 0);
        }
    }
}

} // namespace
