// What uploads leave on real servers: vsftpd as Debian runs it, with TLS and small disks.
#include "core/settings.h"
#include "ftp/ftpsession.h"
#include "support/testfiles.h"
#include "support/testhome.h"
#include "vsftpdpeer.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ftp;

namespace {

using testfiles::readAll;
using testfiles::writeFile;

class SiteCopiesTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        session.setStatusCallback([this](const QString &line) { lines << line; });
    }
    void TearDown() override
    {
        session.disconnect();
        TestHome::TearDown();
    }

    // Logs in to vsftpd's /up, the certificate trusted through the CA file setting.
    ::testing::AssertionResult connectTo(const VsftpdPeer &peer)
    {
        if (!peer.certificateFile().isEmpty() && QFile::exists(peer.certificateFile()))
            core::save_setting(QStringLiteral("ftp_cafile"), peer.certificateFile());
        session.setCredentials(peer.host(), QStringLiteral("anonymous"), QStringLiteral("lq@localhost"));
        if (!session.ftp_connect())
            return ::testing::AssertionFailure() << "login: " << session.lastError().toStdString();
        if (!session.changeDir("/up"))
            return ::testing::AssertionFailure() << "/up: " << session.lastError().toStdString();
        return ::testing::AssertionSuccess();
    }

    FtpSession session;
    QStringList lines;
    QTemporaryDir local;
};

QByteArray bytes(int size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + seed * 13) & 0xff);
    return out;
}

} // namespace

// Debian's vsftpd with TLS wants each data connection to take up the control connection's TLS
// session (require_ssl_reuse): every file of a batch arrives, also over TLS 1.3.
TEST_F(SiteCopiesTest, FiveFilesReachVsftpdThatWantsTheTlsSessionTakenUp)
{
    VsftpdPeer peer;
    if (!peer.start({.tls = true}))
        GTEST_SKIP() << peer.why().toStdString();
    ASSERT_TRUE(connectTo(peer));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("f%1.bin").arg(i);
            const QByteArray data = bytes(40000 + i * 1000, i + round);
            writeFile(local.filePath(name), data);
            ASSERT_TRUE(session.upload(local.filePath(name), name.toUtf8(), TransferType::Binary, {}, round > 0))
                << "round " << round << ", " << name.toStdString() << ": " << session.lastError().toStdString();
            EXPECT_EQ(readAll(QDir(peer.folder()).filePath(name)), data) << name.toStdString();
        }
        // A listing takes a data connection too.
        ASSERT_TRUE(session.list()) << session.lastError().toStdString();
    }
    EXPECT_EQ(QDir(peer.folder()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}
