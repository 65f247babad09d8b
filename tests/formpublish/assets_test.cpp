/*
 * Checks what install_form_assets lays down in the home folder. Missing templates, scripts and
 * pictures are restored, while a script the user edited is left as it stands. Each of the five
 * templates must carry the shared validation script, every placeholder the page generator fills, a
 * UTF-8 charset, at most two background markers, and its own pictures under template-prefixed
 * names.
 */
#include "support/testhome.h"

#include "formpublish/assets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

namespace {

class FormAssetsTest : public TestHome {};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that is missing or cannot be opened reads as an empty array, so the comparisons that
    // follow fail instead of stopping the run.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(FormAssetsTest, MissingFilesAreAddedAndOwnCopiesKept)
{
    // The templates, the scripts and one picture are removed first so the install has to add them
    // back. The scripts folder is then recreated empty to hold the user's own copy.
    QDir(homeFile(QStringLiteral("forms/templates"))).removeRecursively();
    QDir(homeFile(QStringLiteral("scripts"))).removeRecursively();
    QDir(home()).mkpath(QStringLiteral("scripts"));
    QFile::remove(homeFile(QStringLiteral("bold-up.jpg")));
    QFile own(homeFile(QStringLiteral("scripts/validatecode.txt")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("mine");
    own.close();

    formpublish::install_form_assets();

    // The user's "mine" must survive the install byte for byte, even though a shipped
    // validatecode.txt exists.
    EXPECT_EQ(readAll(homeFile(QStringLiteral("scripts/validatecode.txt"))), QByteArray("mine"));
    for (int i = 1; i <= 5; ++i)
        for (const char *name : {"idea1_chg.htm", "IDEA1.HTM", "preview.jpg"})
            EXPECT_TRUE(
                QFile::exists(homeFile(QStringLiteral("forms/templates/Template%1/").arg(i) + QString::fromUtf8(name))))
                << i << name;
    // Loading the file as an image checks that it is a readable picture, not merely a file that
    // exists.
    EXPECT_FALSE(QImage(homeFile(QStringLiteral("bold-up.jpg"))).isNull());
}

TEST_F(FormAssetsTest, TemplatesCarryTheOneValidationScriptAndAtMostTwoBackgrounds)
{
    const QByteArray script = readAll(homeFile(QStringLiteral("scripts/validatecode.txt")));
    ASSERT_TRUE(script.contains("function btnClick()"));
    const QStringList placeholders = {QStringLiteral("<!--#pagetitlecode-->"), QStringLiteral("<!--#topbarcolor-->"),
                                      QStringLiteral("<!--#imgcode-->"),       QStringLiteral("<!--#titletext-->"),
                                      QStringLiteral("<!--#restfontstart-->"), QStringLiteral("<!--#restfontend-->"),
                                      QStringLiteral("<!--#formcode-->"),      QStringLiteral("<!--#metacode-->"),
                                      QStringLiteral("<!--#linkcode-->"),      QStringLiteral("<!--#comment-->")};
    for (int i = 1; i <= 5; ++i) {
        const QByteArray page = readAll(homeFile(QStringLiteral("forms/templates/Template%1/idea1_chg.htm").arg(i)));
        // The template holds the shared script verbatim, so any change to validatecode.txt has to
        // be carried into all five templates as well.
        EXPECT_TRUE(page.contains(script)) << i;
        EXPECT_TRUE(page.contains("charset=utf-8")) << i;
        // Lower-casing first counts the marker in any letter case, so "<!--#BGCOLOR-->" counts
        // too.
        EXPECT_LE(page.toLower().count("<!--#bgcolor-->"), 2) << i;
        for (const QString &p : placeholders)
            EXPECT_TRUE(page.contains(p.toUtf8())) << i << p.toStdString();
        // Every picture a template names ships beside it, under a name no logo takes.
        const QRegularExpression src(QStringLiteral("src=\"([^\"]+)\""));
        for (const auto &m : src.globalMatch(QString::fromUtf8(page))) {
            // Each src must start with its template's prefix, for example "t3_" in Template3, and
            // the file must exist beside the page.
            EXPECT_TRUE(m.captured(1).startsWith(QStringLiteral("t%1_").arg(i))) << m.captured(1).toStdString();
            EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral("forms/templates/Template%1/").arg(i) + m.captured(1))));
        }
    }
}

} // namespace
