/*
 * Checks the program's texts against a fixed list of known misspellings, grammar slips and
 * sentences run together, and fails with one "file:line: text" entry per hit. Source files are
 * first cut into the texts the compiler sees, with neighbouring string literals joined, so that a
 * slip split over two literals is still matched. Help pages and tips are matched line by line
 * instead. Each test also demands a least number of files, so that a wrong folder cannot pass with
 * nothing found.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Misspellings and grammar slips the program's messages, captions and help pages once
// carried, and sentences run together without a blank.
QList<QRegularExpression> knownFaults()
{
    // Most patterns ignore case; the last three go without it because they tell small letters from
    // capitals.
    const auto nocase = QRegularExpression::CaseInsensitiveOption;
    return {
        QRegularExpression(QStringLiteral("recie(ve|ver|ved)"), nocase),
        QRegularExpression(QStringLiteral("\\b(atleast|doesnt|betwwen|butoon|successfuly|generel)\\b"), nocase),
        QRegularExpression(QStringLiteral("\\b(lenght|adavanced|deleteing)\\b"), nocase),
        QRegularExpression(QStringLiteral("\\bchose an option\\b"), nocase),
        QRegularExpression(QStringLiteral("\\bwould be file\\b"), nocase),
        QRegularExpression(QStringLiteral("\\bmore easier\\b"), nocase),
        QRegularExpression(QStringLiteral("\\bloos(e|ing) all\\b"), nocase),
        QRegularExpression(QStringLiteral("\\btaken care off\\b"), nocase),
        QRegularExpression(QStringLiteral("\\b(files exists|does not exists|already exits|already exist)\\b"), nocase),
        QRegularExpression(QStringLiteral("\\bno two (file|folder) \\b"), nocase),
        QRegularExpression(QStringLiteral("\\b(textarea|menu|listfield) allow\\b"), nocase),
        QRegularExpression(QStringLiteral("\\baddress\\(s\\)"), nocase),
        QRegularExpression(QStringLiteral("\\bfor eg\\b"), nocase),
        // One spelling of the program's name (the mail folder it keeps is a stored name, not text).
        QRegularExpression(QStringLiteral("\\blumen[ -]quill\\b"), nocase),
        QRegularExpression(QStringLiteral("[a-z] , [a-z]|[a-z] \\. [A-Z]")),
        QRegularExpression(QStringLiteral("!\\.")),
        QRegularExpression(QStringLiteral("[a-z]{2}\\.(Please|Only|Delete\\?)")),
    };
}

// Each text of the sources as the compiler joins it: string literals that follow one
// another, also across lines, are one text.
QList<QPair<int, QString>> sourceTexts(const QString &source)
{
    // One double-quoted literal on one line: a backslash and the character after it are taken as a
    // pair, so an escaped quote does not end it; capture 1 is the content, escapes left as
    // written.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QList<QPair<int, QString>> texts;
    // -1 until the first literal has been seen.
    qsizetype lastEnd = -1;
    for (auto m = literal.globalMatch(source); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        // Joined only when nothing but blanks lies between the last literal and this one: "abc"
        // "def" becomes "abcdef", while a comma or comment between them starts a new text.
        const bool joined = lastEnd >= 0 && !texts.isEmpty() &&
                            source.mid(lastEnd, match.capturedStart() - lastEnd).trimmed().isEmpty();
        if (joined)
            texts.last().second += match.captured(1);
        else
            texts.append({int(source.left(match.capturedStart()).count(QLatin1Char('\n'))) + 1, match.captured(1)});
        lastEnd = match.capturedEnd();
    }
    return texts;
}

TEST(ScreenTexts, TheProgramsTextsCarryNoKnownMisspelling)
{
    const QList<QRegularExpression> faults = knownFaults();
    QStringList found;
    // Walks every .cpp and .h below the sources folder, subfolders included.
    QDirIterator it(QStringLiteral(LQ_TESTS_DIR "/../src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        for (const auto &[line, text] : sourceTexts(QString::fromUtf8(f.readAll())))
            for (const QRegularExpression &fault : faults)
                if (fault.match(text).hasMatch())
                    found << QStringLiteral("%1:%2: %3").arg(it.fileName()).arg(line).arg(text);
    }
    // Keeps a wrong or empty folder from passing with an empty list.
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The help pages and the tips name the same controls and messages.
TEST(ScreenTexts, TheHelpPagesCarryNoKnownMisspelling)
{
    const QList<QRegularExpression> faults = knownFaults();
    QStringList found;
    QDirIterator it(QStringLiteral(LQ_TESTS_DIR "/../resources/programfolder"),
                    {QStringLiteral("*.html"), QStringLiteral("*.tip")}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        ++files;
        // Each line is matched on its own, with no joining as for the sources.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n)
            for (const QRegularExpression &fault : faults)
                if (fault.match(lines[n]).hasMatch())
                    found << QStringLiteral("%1:%2: %3").arg(it.fileName()).arg(n + 1).arg(lines[n]);
    }
    EXPECT_GT(files, 10);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace
