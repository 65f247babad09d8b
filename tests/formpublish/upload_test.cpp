// The publisher's upload list, carried out by the FTP session against a real server.
#ifdef LQ_HAVE_FTP
#include "sampledesign.h"
#include "support/peers.h"

#include "formdesign/designstate.h"
#include "formpublish/formpage.h"
#include "formpublish/publisher.h"
#include "ftp/ftpsession.h"
#include "platform/clock.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>

using namespace formdesign;
using namespace formpublish;

namespace {

class UploadTest : public SampleDesignTest {};

// An unreadable file yields "<missing>" instead of empty bytes, so a missing file never matches an
// empty one.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_F(UploadTest, ListedFilesLandByteIdentical)
{
    loadSampleDesign();
    platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(21, 5, 7)));
    generate_form_page(true);
    generate_script(HostType::Unix, QString(), QString(), QStringLiteral("cgi-bin/"));

    // The files named between the list's heading and its closing stars.
    const QStringList lines = platform::readTextFile(ftp_details_path()).split(QStringLiteral("\r\n"));
    // The file names start two lines after the heading, past a blank line, and run until the next
    // empty line.
    const int first = int(lines.indexOf(QStringLiteral("       Files to be uploaded"))) + 2;
    QStringList files;
    QString script;
    for (int i = first; i < lines.size() && !lines.at(i).isEmpty(); ++i) {
        // The script line carries a copy note, so its first space-separated word is taken as the
        // file name.
        if (lines.at(i).contains(QStringLiteral(" (Copy this script file alone to ")))
            script = lines.at(i).section(QLatin1Char(' '), 0, 0);
        else
            files << lines.at(i);
    }
    ASSERT_EQ(files, (QStringList{QStringLiteral("contact.htm"), QStringLiteral("logo.gif"),
                                  QStringLiteral("t1_corner.jpg")}));
    ASSERT_EQ(script, QStringLiteral("cvprocess.pl"));

    FtpPeer server;
    ASSERT_TRUE(server.start());
    ftp::FtpSession session;
    // The server address is given as host and port in one string.
    session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("user"),
                           QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    const QDir saved(state().form_save_folder);
    // The page and images go to the server root in binary mode, so the bytes cannot change in
    // transfer.
    for (const QString &name : files)
        ASSERT_TRUE(session.put(saved.filePath(name), name.toUtf8(), ftp::TransferType::Binary)) << name.toStdString();
    // The script alone goes into cgi-bin, as the list's note asks.
    ASSERT_TRUE(session.goToFolder(QStringLiteral("cgi-bin")));
    ASSERT_TRUE(session.put(saved.filePath(script), script.toUtf8(), ftp::TransferType::Binary));
    session.disconnect();

    // Every file stored by the server must match the saved copy byte for byte, including the
    // script under cgi-bin.
    const QDir root(server.root());
    for (const QString &name : files)
        EXPECT_EQ(bytesOf(root.filePath(name)), bytesOf(saved.filePath(name))) << name.toStdString();
    EXPECT_EQ(bytesOf(root.filePath(QStringLiteral("cgi-bin/cvprocess.pl"))), bytesOf(saved.filePath(script)));
}

} // namespace
#endif
