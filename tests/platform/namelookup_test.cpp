#include "platform/ftpclient.h"
#include "platform/mailsender.h"
#include "support/peers.h"
#include "support/silentnameserver.h"
#include "support/testhome.h"

#include <QElapsedTimer>

#include <functional>
#include <thread>

using namespace platform;

namespace {

class NameLookupTest : public TestHome {};

// The server's host is given by name and the name server never answers. A stop ends a
// mail or an FTP login during the lookup at once all the same, and the mail sender's end
// does not wait for the lookup either: libcurl alone waited as long as the name server took.
TEST_F(NameLookupTest, AStopEndsAMailOrAnFtpLoginDuringALookupThatNeverEnds)
{
    SilentNameServer dns;
    if (dns.where() == SilentNameServer::Unavailable)
        GTEST_SKIP() << dns.why().toStdString();
    if (dns.where() == SilentNameServer::Elsewhere)
        return;

    struct Case {
        const char *what;
        // Runs until stopped; "" when it ended as a stopped call does, else what it did.
        std::function<QString(const QString &host, std::stop_token stop)> run;
    };
    const QString folder = home();
    const std::vector<Case> cases = {
        {"mail",
         [folder](const QString &host, std::stop_token stop) {
             MailClientConfig config = smtpConfig(25, QStringLiteral("office@lumen.example"), folder);
             config.smtpHost = host;
             auto sender = std::make_unique<SmtpSender>(config);
             OutgoingMail mail;
             mail.to = QStringList{QStringLiteral("ann@client.example")};
             mail.subject = QStringLiteral("Offer");
             const SendOutcome out = sender->deliver(mail, std::move(stop));
             sender.reset();
             return out.kind == SendOutcome::Failed && out.text.contains(QStringLiteral("stopped")) ? QString()
                                                                                                    : out.text;
         }},
        {"ftp login",
         [](const QString &host, std::stop_token stop) {
             FtpClient client;
             client.setStopToken(std::move(stop));
             FtpOptions options;
             options.host = host;
             options.user = QStringLiteral("user");
             options.password = QStringLiteral("secret");
             if (client.open(options))
                 return QStringLiteral("logged in");
             return client.failure() == FtpFailure::Stopped ? QString() : client.errorText();
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const QString label = QStringLiteral("lookup%1").arg(i);
        std::stop_source stop;
        QString result = QStringLiteral("not run");
        std::thread work([&] { result = c.run(SilentNameServer::hostName(label), stop.get_token()); });
        const bool asked = dns.waitForQuery(label);
        QElapsedTimer timer;
        timer.start();
        stop.request_stop();
        work.join();
        const qint64 stoppedAfter = timer.elapsed();
        if (!asked)
            GTEST_SKIP() << "name lookups here do not ask the name server of /etc/resolv.conf";
        EXPECT_LT(stoppedAfter, 3000); // the lookup alone takes 30 s
        EXPECT_EQ(result, QString()) << result.toStdString();
    }
}

} // namespace
