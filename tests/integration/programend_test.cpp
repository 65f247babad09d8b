#include "core/ui/startup.h"
#include "templates/ui/wizardui.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

const char *kChildVariable = "LQ_PROGRAM_END_CHILD";

// Run in a child process only: a window with a page preview is open when the program
// ends, as the template wizard's step can be. "close" ends as the program does.
TEST(ProgramEndChild, EndsWithAPreviewOpen)
{
    const QByteArray mode = qgetenv(kChildVariable);
    if (mode.isEmpty())
        GTEST_SKIP() << "run by ProgramEnd.NoWebPageOutlivesTheProgram";
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.htm"));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body><p>Preview</p></body></html>");
    f.close();
    auto *window = new QWidget; // a loaded screen: nobody deletes it before the end
    QWebEngineView *view = templates::make_preview_view(QStringLiteral("WebBrowser1"), window);
    window->show();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    templates::show_preview(view, page);
    ASSERT_TRUE(loaded.wait(60000));
    if (mode == "close")
        core::close_all_windows();
}

QString childErrors(const QByteArray &mode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(mode));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ProgramEndChild.EndsWithAPreviewOpen")});
    EXPECT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    return QString::fromLocal8Bit(child.readAllStandardError());
}

TEST(ProgramEnd, NoWebPageOutlivesTheProgram)
{
    const QString warning = QStringLiteral("Release of profile requested but WebEnginePage still not deleted");
    // A window left to the end keeps its page past the engine's profiles...
    EXPECT_TRUE(childErrors("keep").contains(warning));
    // ...the program's end deletes the windows first.
    const QString errors = childErrors("close");
    EXPECT_FALSE(errors.contains(warning)) << errors.toStdString();
}

} // namespace
