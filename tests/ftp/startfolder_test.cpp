/*
 * Checks where the FTP window's local pane opens: on the folder stored under the startup_dir
 * setting, or at the home folder when that setting is empty. Each test writes the setting before
 * building ftp::newtran and checks the panes right after, so the order matters.
 */
#include "ftpwindowtest.h"

#include "core/settings.h"
#include "platform/programfolder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

using namespace ftpwindowtest;

namespace {

class FtpStartFolder : public FtpWindowTest {};

// The template wizard gathers its pictures in html/ and opens the FTP window there.
TEST_F(FtpStartFolder, TheLocalPaneOpensOnTheHandedOverFolder)
{
    const QString html = platform::ProgramFolder::path() + QStringLiteral("/html/");
    ASSERT_TRUE(QDir().mkpath(html));
    // A name with umlauts and a space, so the listing must show such names unchanged.
    QFile logo(html + QStringLiteral("Grüße logo.gif"));
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    logo.write("GIF89a");
    logo.close();
    core::save_setting(QStringLiteral("startup_dir"), html);

    window = std::make_unique<ftp::newtran>();
    EXPECT_EQ(window->Text2->text(), html);
    EXPECT_EQ(texts(window->ListView4), QStringList{QStringLiteral("Grüße logo.gif")});
    // The place chosen in drv must be the one holding the handed-over folder.
    EXPECT_TRUE(html.startsWith(window->drv->currentData().toString()));
}

TEST_F(FtpStartFolder, WithoutAHandedOverFolderTheLocalPaneOpensAtHome)
{
    core::save_setting(QStringLiteral("startup_dir"), QString());
    window = std::make_unique<ftp::newtran>();
    EXPECT_EQ(window->drv->currentData().toString(), QDir::homePath());
    // The path box ends in a slash, unlike drv's data.
    EXPECT_EQ(window->Text2->text(), QDir::homePath() + QLatin1Char('/'));
}

} // namespace
