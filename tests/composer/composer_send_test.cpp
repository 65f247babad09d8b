#include "support/peers.h"
#include "support/testhome.h"

#include "composer/composedbody.h"
#include "composer/templates.h"
#include "platform/gmimesupport.h"
#include "platform/mailsender.h"

#include <QFile>
#include <gmime/gmime.h>

using namespace composer;

namespace {

struct Part {
    QByteArray type; // "text/plain", ...
    QByteArray charset;
    QString text;
};

// The leaf parts of a message, in order, decoded.
QList<Part> partsOf(const QByteArray &data, QByteArray *topType)
{
    platform::ensureGMime();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    QList<Part> parts;
    if (message) {
        GMimeContentType *top = g_mime_object_get_content_type(message->mime_part);
        *topType = QByteArray(g_mime_content_type_get_mime_type(top));
        GMimePartIter *it = g_mime_part_iter_new(GMIME_OBJECT(message));
        do {
            GMimeObject *obj = g_mime_part_iter_get_current(it);
            if (!obj || !GMIME_IS_PART(obj))
                continue;
            GMimeContentType *ct = g_mime_object_get_content_type(obj);
            char *mime = g_mime_content_type_get_mime_type(ct);
            Part p;
            p.type = QByteArray(mime);
            g_free(mime);
            p.charset = QByteArray(g_mime_object_get_content_type_parameter(obj, "charset"));
            GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(obj));
            GMimeStream *out = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(content, out);
            GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
            p.text = QString::fromUtf8(reinterpret_cast<const char *>(bytes->data), int(bytes->len));
            g_object_unref(out);
            parts.append(p);
        } while (g_mime_part_iter_next(it));
        g_mime_part_iter_free(it);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return parts;
}

class ComposerSendTest : public TestHome {};

// The composed body goes out as the HTML part, its reading as the text part.
TEST_F(ComposerSendTest, TheComposedBodyTravelsAsHtmlWithItsTextAlternative)
{
    ensure_template_folders();
    const QString html = QStringLiteral(
        "<!-- wizard --><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
        "</head><body><img src=\"http://www.example.com/pics/logo.jpg\"><p><b>Grüße €</b></p>"
        "<p>Ann &amp; Co &lt;ann@x.com&gt;<br>\nSales</p><p>Unsubscribe: Keyword Entry no:</p></body></html>");
    write_composed_body(composed_body_path(), html);
    QFile f(composed_body_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString body = QString::fromUtf8(f.readAll());

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    platform::MailClientConfig config;
    config.maildir = home();
    config.smtpHost = QStringLiteral("127.0.0.1");
    config.smtpPort = peer.port();
    config.fromAddress = QStringLiteral("office@lumen.example");
    platform::OutgoingMail mail;
    mail.to = {QStringLiteral("a@x.com")};
    mail.subject = QStringLiteral("News");
    mail.htmlBody = body;
    mail.textBody = plain_alternative(body);
    platform::SmtpSender(config).send(mail);

    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    QByteArray top;
    const QList<Part> parts = partsOf(got[0].data, &top);
    EXPECT_EQ(top, QByteArray("multipart/alternative"));
    ASSERT_EQ(parts.size(), 2); // no picture part
    EXPECT_EQ(parts[0].type, QByteArray("text/plain"));
    EXPECT_EQ(parts[1].type, QByteArray("text/html"));
    EXPECT_EQ(parts[0].charset.toLower(), QByteArray("utf-8"));
    EXPECT_EQ(parts[1].charset.toLower(), QByteArray("utf-8"));
    QString crlfBody = body;
    crlfBody.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(parts[1].text, crlfBody);
    EXPECT_TRUE(parts[1].text.contains(QStringLiteral("<img src=\"http://www.example.com/pics/logo.jpg\">")));
    EXPECT_TRUE(parts[1].text.contains(QStringLiteral("charset=utf-8")));
    EXPECT_TRUE(parts[0].text.contains(QStringLiteral("Grüße €")));
    EXPECT_TRUE(parts[0].text.contains(QStringLiteral("Ann & Co <ann@x.com>\r\nSales")));
    EXPECT_TRUE(parts[0].text.contains(kKeyword));
}

} // namespace
