#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Misspellings the program's messages and captions once carried, and sentences run
// together without a blank.
TEST(ScreenTexts, TheProgramsTextsCarryNoKnownMisspelling)
{
    const QList<QRegularExpression> faults{
        QRegularExpression(QStringLiteral("recie(ve|ver|ved)"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\batleast\\b"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\bdoesnt\\b"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\b(betwwen|butoon|successfuly|generel)\\b"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("!\\.")),
        QRegularExpression(QStringLiteral("[a-z]{2}\\.(Please|Only|Delete\\?)")),
    };
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QStringList found;
    QDirIterator it(QStringLiteral(LQ_TESTS_DIR "/../src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n)
            for (auto m = literal.globalMatch(lines[n]); m.hasNext();) {
                const QString text = m.next().captured(1);
                for (const QRegularExpression &fault : faults)
                    if (fault.match(text).hasMatch())
                        found << QStringLiteral("%1:%2: %3").arg(it.fileName()).arg(n + 1).arg(text);
            }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The help pages name the same controls and messages.
TEST(ScreenTexts, TheHelpPagesCarryNoKnownMisspelling)
{
    static const QRegularExpression fault(
        QStringLiteral("recie(ve|ver|ved)|\\b(atleast|doesnt|betwwen|butoon|successfuly|generel)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    QDirIterator it(QStringLiteral(LQ_TESTS_DIR "/../resources/programfolder/help"), {QStringLiteral("*.html")},
                    QDir::Files);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n)
            if (fault.match(lines[n]).hasMatch())
                found << QStringLiteral("%1:%2: %3").arg(it.fileName()).arg(n + 1).arg(lines[n]);
    }
    EXPECT_GT(files, 10);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace
