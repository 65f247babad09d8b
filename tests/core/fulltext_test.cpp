/*
 * Checks core::keep_input_whole on a QLineEdit. A paste or keystroke that would take the box past
 * its maxLength is refused whole and reported through the installed prompts. Input that fits is
 * taken unchanged.
 */
#include "core/ui/fulltext.h"

#include "support/scriptedprompts.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class KeepInputWholeTest : public testing::Test {
protected:
    // Routing prompts into the scripted object lets each case read back the messages shown.
    // TearDown uninstalls it before the member is destroyed.
    void SetUp() override { core::Prompts::install(&prompts); }
    void TearDown() override { core::Prompts::install(nullptr); }
    ScriptedPrompts prompts;
};

// An input the box would cut leaves the box as it was, and the user is told; one it keeps
// whole is taken as it comes.
TEST_F(KeepInputWholeTest, AnInputTheBoxWouldCutIsNotTakenAndIsTold)
{
    struct Case {
        const char *name;
        int maxLength;
        QString held;
        QString pasted; // empty: a key typed instead
        QString after;
    };
    const QString letter = QString(38013, QLatin1Char('m'));
    const QList<Case> cases = {
        {"a paste past the end", 10, QStringLiteral("abc"), QStringLiteral("0123456789"), QStringLiteral("abc")},
        {"a key in a full box", 10, QStringLiteral("0123456789"), QString(), QStringLiteral("0123456789")},
        {"a letter of 38,013 characters", 32767, QStringLiteral("To: "), letter, QStringLiteral("To: ")},
        {"a paste that fits", 10, QStringLiteral("abc"), QStringLiteral("0123456"), QStringLiteral("abc0123456")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clear();
        QLineEdit box;
        box.setMaxLength(c.maxLength);
        core::keep_input_whole(&box);
        box.setText(c.held);
        // The cursor moves to the end without selecting, so a paste appends: abc plus 0123456789
        // would make 13 characters against a limit of 10.
        box.end(false);
        if (c.pasted.isEmpty()) {
            QTest::keyClick(&box, Qt::Key_Q);
        } else {
            QGuiApplication::clipboard()->setText(c.pasted);
            box.paste();
        }
        QCoreApplication::processEvents();
        // Sizes are compared first, and equality is checked without printing, so a mismatch in the
        // 38,013-character case reports lengths rather than dumping both strings.
        EXPECT_EQ(box.text().size(), c.after.size());
        EXPECT_TRUE(box.text() == c.after);
        // Refusal is expected when the combined length is over the limit, or when a key was typed,
        // since every key case starts from a full box; 3 + 7 = 10 fits exactly.
        const bool cut = c.held.size() + c.pasted.size() > c.maxLength || c.pasted.isEmpty();
        const QString told = QStringLiteral("This box holds at most %1 characters: what was put in was not taken.")
                                 .arg(QLocale().toString(c.maxLength));
        EXPECT_EQ(prompts.messages(), cut ? QStringList{told} : QStringList{});
    }
}

} // namespace
