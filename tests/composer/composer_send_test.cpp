/*
 * Writes a composed body with write_composed_body, reads the file back, and sends it by SMTP to a
 * local test peer with plain_alternative of it as the text part. The test then splits the received
 * message into its MIME parts and checks the structure. It expects one multipart/alternative
 * message with a text part first, an HTML part second, both in UTF-8, and no separate part for the
 * remote picture.
 */
#include "support/mimeparts.h"
#include "support/peers.h"
#include "support/testhome.h"

#include "composer/composedbody.h"
#include "composer/templates.h"
#include "platform/mailsender.h"

#include <QFile>

using namespace composer;

namespace {

class ComposerSendTest : public TestHome {};

// The composed body goes out as the HTML part, its reading as the text part.
TEST_F(ComposerSendTest, TheComposedBodyTravelsAsHtmlWithItsTextAlternative)
{
    ensure_template_folders();
    // The body carries a windows-1252 meta, non-ASCII letters, entities, a <br> followed by a
    // newline, and a remote image. The checks can then see the charset rewritten, the entities
    // read as text and the image kept as a link.
    const QString html = QStringLiteral(
        "<!-- wizard --><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
        "</head><body><img src=\"http://www.example.com/pics/logo.jpg\"><p><b>Grüße €</b></p>"
        "<p>Ann &amp; Co &lt;ann@x.com&gt;<br>\nSales</p><p>Unsubscribe: Keyword Entry no:</p></body></html>");
    write_composed_body(composed_body_path(), html);
    QFile f(composed_body_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Sent as the file holds it after write_composed_body, not as the string above.
    const QString body = QString::fromUtf8(f.readAll());

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    const platform::MailClientConfig config = smtpConfig(peer.port(), QStringLiteral("office@lumen.example"), home());
    platform::OutgoingMail mail;
    mail.to = {QStringLiteral("a@x.com")};
    mail.subject = QStringLiteral("News");
    mail.htmlBody = body;
    mail.textBody = plain_alternative(body);
    platform::SmtpSender(config).send(mail);

    // Waits for one message to reach the peer.
    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    QByteArray top;
    const QList<MimePart> parts = mime_parts(got[0].data, &top);
    EXPECT_EQ(top, QByteArray("multipart/alternative"));
    ASSERT_EQ(parts.size(), 2); // no picture part
    EXPECT_EQ(parts[0].type, QByteArray("text/plain"));
    EXPECT_EQ(parts[1].type, QByteArray("text/html"));
    EXPECT_EQ(parts[0].charset.toLower(), QByteArray("utf-8"));
    EXPECT_EQ(parts[1].charset.toLower(), QByteArray("utf-8"));
    QString crlfBody = body;
    // The message carries CRLF line ends, so the expected HTML replaces each \n with \r\n. Apart
    // from that, the HTML part must equal the file's body exactly.
    crlfBody.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(parts[1].text, crlfBody);
    EXPECT_TRUE(parts[1].text.contains(QStringLiteral("<img src=\"http://www.example.com/pics/logo.jpg\">")));
    EXPECT_TRUE(parts[1].text.contains(QStringLiteral("charset=utf-8")));
    EXPECT_TRUE(parts[0].text.contains(QStringLiteral("Grüße €")));
    // In the text part the entities become plain characters, and the <br> with its newline becomes
    // a single CRLF before the next line.
    EXPECT_TRUE(parts[0].text.contains(QStringLiteral("Ann & Co <ann@x.com>\r\nSales")));
    EXPECT_TRUE(parts[0].text.contains(kKeyword));
}

} // namespace
