/*
 * Checks that the preview view shows a local page without fetching the addresses it names and
 * without running its scripts. A local TCP server counts incoming connections. The page points its
 * background, picture and style sheet at that server and tries to set its title from a script.
 */
#include "wizardfixture.h"

#include "platform/textfile.h"
#include "templates/ui/wizardui.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace templates;

namespace {

class PreviewViewTest : public WizardScreensTest {};

// A preview names its pictures by their web address; the view must not fetch them,
// nor run scripts of the page.
TEST_F(PreviewViewTest, LoadsLocalPagesOnlyAndRunsNoScripts)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort then reports for the page's
    // addresses.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            ++connections;
            s->close();
        }
    });
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    const QString page = homeFile(QStringLiteral("page.htm"));
    platform::writeTextFile(page, QStringLiteral("<html><body background=\"%1bg.jpg\"><img src=\"%1logo.gif\">"
                                                 "<script>document.title = 'ran';</script>"
                                                 "<link rel=\"stylesheet\" href=\"%1s.css\"></body></html>")
                                      .arg(address));
    QWidget host;
    QWebEngineView *view = make_preview_view(QStringLiteral("WebBrowser1"), &host);
    host.resize(400, 300);
    host.show();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    show_preview(view, page);
    // Waits up to a minute for loading to finish, then requires that the load succeeded.
    ASSERT_TRUE(loaded.wait(60000));
    EXPECT_TRUE(loaded.first().first().toBool());
    // The extra half second gives late fetches time to reach the server before the connection
    // count is checked.
    QTest::qWait(500);
    EXPECT_EQ(connections, 0);
    EXPECT_NE(view->title(), QStringLiteral("ran"));
}

} // namespace
