/*
 * Builds enquiry mails as raw bytes and writes them into a Maildir for the intake benchmarks.
 * fillEnquiryMaildir makes each mail's "Field: value" body from its index. It then wraps the body
 * in one of three envelopes: plain text, multipart/alternative with quoted-printable parts, or
 * HTML-only, whose markup htmlBody picks by index from five shapes. quotedPrintable leaves line
 * feeds bare so each envelope can turn them into CRLF or <br>. htmlEnquiryFirstLines runs the same
 * five shapes through platform::htmlToText to find the line where the fields start once read as
 * text.
 */
#include "enquirymaildir.h"

#include "platform/htmltext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTimeZone>

#include <stdexcept>

namespace {

// Indexed by i % 7, so the list must keep seven entries; the non-ASCII letters come out of
// quotedPrintable as escapes, e.g. the UTF-8 bytes of ö become =C3=B6.
const char *const cities[] = {"Leeds", "York", "Köln", "Orléans", "Bristol", "Dundee", "Málaga"};

// Single part with LF line ends and 8bit transfer, so the body goes in unencoded.
QByteArray plainMail(int i, const QByteArray &received, const QByteArray &subject, const QByteArray &body)
{
    return "Received: from mx.lumen.example by mail.lumen.example; " + received +
           "\n"
           "From: Client " +
           QByteArray::number(i) + " <client" + QByteArray::number(i) +
           "@client.example>\n"
           "To: sales@lumen.example\n"
           "Subject: " +
           subject +
           "\n"
           "Date: " +
           received +
           "\n"
           "Message-ID: <enquiry" +
           QByteArray::number(i) +
           "@client.example>\n"
           "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n\n" +
           body;
}

// Writes '=' and each byte outside printable ASCII as = and two upper-case hex digits; e.g. '='
// becomes =3D, and a tab (9) becomes =09 because rightJustified supplies the leading zero.
QByteArray quotedPrintable(const QByteArray &text)
{
    QByteArray out;
    for (unsigned char c : text) {
        // The line feed passes through so the callers' replace of "\n" still finds it, while a CR
        // would be escaped as =0D.
        if (c == '\n' || (c >= 32 && c < 127 && c != '='))
            out += char(c);
        else
            out += '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// CRLF line ends; the same body as text/plain and as text/html inside <pre>, both
// quoted-printable. The boundary begins with =_, which encoded parts cannot contain, since every =
// that quotedPrintable writes is followed by two hex digits. This envelope has no Message-ID and
// gives From as a bare address.
QByteArray alternativeMail(int i, const QByteArray &received, const QByteArray &subject, const QByteArray &body)
{
    return "Received: from mx.lumen.example by mail.lumen.example; " + received +
           "\r\n"
           "From: client" +
           QByteArray::number(i) +
           "@client.example\r\n"
           "To: Sales <sales@lumen.example>\r\n"
           "Subject: " +
           subject +
           "\r\n"
           "Date: " +
           received +
           "\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"=_b" +
           QByteArray::number(i) +
           "\"\r\n\r\n"
           "--=_b" +
           QByteArray::number(i) +
           "\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
           quotedPrintable(body).replace("\n", "\r\n") +
           "\r\n"
           "--=_b" +
           QByteArray::number(i) +
           "\r\n"
           "Content-Type: text/html; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
           "<html><body><pre>" +
           quotedPrintable(body).replace("\n", "<br>\r\n") +
           "</pre></body></html>\r\n"
           "--=_b" +
           QByteArray::number(i) + "--\r\n";
}

// The markup is encoded before its line feeds become CRLF, so quotedPrintable never sees a CR to
// escape.
QByteArray htmlMail(int i, const QByteArray &received, const QByteArray &subject, const QByteArray &html)
{
    return "Received: from mx.lumen.example by mail.lumen.example; " + received +
           "\r\n"
           "From: Client " +
           QByteArray::number(i) + " <client" + QByteArray::number(i) +
           "@client.example>\r\n"
           "To: sales@lumen.example\r\n"
           "Subject: " +
           subject +
           "\r\n"
           "Date: " +
           received +
           "\r\n"
           "Message-ID: <enquiry" +
           QByteArray::number(i) +
           "@client.example>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
           quotedPrintable(html).replace("\n", "\r\n") + "\r\n";
}

// The body's "Field: value" lines as one of the HTML shapes, by i.
QByteArray htmlBody(int i, const QList<QPair<QByteArray, QByteArray>> &fields)
{
    QByteArray out;
    // fillEnquiryMaildir passes the mail index, so consecutive mails cycle through all five
    // shapes; htmlEnquiryFirstLines passes 0 to 4 to get each shape once.
    switch (i % 5) {
    case 0: // a form mailer's table
        out = "<html><head><title>Form results</title></head><body bgcolor=\"#ffffff\">\n"
              "<p><font face=\"Arial\" size=\"2\">The following was submitted on the web site:</font></p>\n"
              "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" width=\"100%\">\n";
        // Names and values go in as given; fillEnquiryMaildir has already turned & in values into
        // &amp;.
        for (const auto &[name, value] : fields)
            out += "<tr><td bgcolor=\"#eeeeee\"><font face=\"Arial\" size=\"2\"><b>" + name + ":</b> " + value +
                   "</font></td></tr>\n";
        out += "</table>\n<p><font size=\"1\">Sent by the form mailer</font></p></body></html>\n";
        break;
    case 1: // a form mailer's lines between rules
        out = "<hr>\n";
        for (const auto &[name, value] : fields)
            out += name + ": " + value + "<br>\n";
        out += "<hr>\n";
        break;
    case 2: // a webmail's divs
        out = "<div dir=\"ltr\"><div>Hello,</div><div><br></div>";
        for (const auto &[name, value] : fields)
            out += "<div>" + name + ": " + value + "</div>";
        out += "<div><br></div><div>Thanks</div></div>\n";
        break;
    case 3: // a word processor's paragraphs
        out = "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta http-equiv=Content-Type "
              "content=\"text/html; charset=utf-8\"><style><!--\n"
              "p.MsoNormal, li.MsoNormal, div.MsoNormal {margin:0cm; font-size:11.0pt; "
              "font-family:\"Calibri\",sans-serif;}\n"
              "a:link, span.MsoHyperlink {color:#0563C1; text-decoration:underline;}\n"
              ".MsoChpDefault {font-family:\"Calibri\",sans-serif;}\n"
              "@page WordSection1 {size:612.0pt 792.0pt; margin:72.0pt 72.0pt 72.0pt 72.0pt;}\n"
              "div.WordSection1 {page:WordSection1;}\n--></style><!--[if gte mso 9]><xml><o:shapedefaults "
              "v:ext=\"edit\" spidmax=\"1026\" /></xml><![endif]--></head><body lang=EN-GB><div class=WordSection1>\n"
              "<p class=MsoNormal>Dear Sir or Madam,<o:p></o:p></p><p class=MsoNormal><o:p>&nbsp;</o:p></p>\n";
        for (const auto &[name, value] : fields)
            out += "<p class=MsoNormal>" + name + ": " + value + "<o:p></o:p></p>\n";
        out += "<p class=MsoNormal><o:p>&nbsp;</o:p></p><p class=MsoNormal>Kind "
               "regards<o:p></o:p></p></div></body></html>\n";
        break;
    default: { // a reply above a quoted newsletter
        out = "<div>";
        for (const auto &[name, value] : fields)
            out += name + ": " + value + "<br>";
        out += "</div><blockquote type=\"cite\"><table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" "
               "align=\"center\">\n";
        // Six filler offers follow the fields, so the fields sit above a longer quoted block.
        for (int k = 1; k <= 6; ++k)
            out += "<tr><td style=\"padding:12px\"><h2 style=\"font-size:18px\">Offer " + QByteArray::number(k) +
                   "</h2><p>Folders, pens &amp; paper at spring prices.</p><a href=\"https://lumen.example/o/" +
                   QByteArray::number(k) + "\">Read more</a></td></tr>\n";
        out += "</table></blockquote>\n";
        break;
    }
    }
    return out;
}

} // namespace

void fillEnquiryMaildir(const QString &root, int n, bool html)
{
    const QDir dir(root);
    // mkpath also succeeds on folders that already exist, so a root can be filled again; tmp/ is
    // made but never written.
    for (const char *sub : {"cur", "new", "tmp"}) {
        if (!dir.mkpath(QLatin1String(sub)))
            throw std::runtime_error("cannot create the Maildir");
    }
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (int i = 0; i < n; ++i) {
        // Mail i is dated i seconds after the start, e.g. i = 3 gives 00:00:03, and the same
        // string serves as both the Received and the Date header.
        const QDateTime at = start.addSecs(i);
        const QByteArray received = at.toString(Qt::RFC2822Date).toLatin1();
        // The phone suffix 1000 + i % 9000 always has four digits (i = 9001 gives 1001), so phones
        // repeat every 9000 mails while names and addresses stay unique.
        const QByteArray body = "Name: Client " + QByteArray::number(i) +
                                "\n"
                                "Email: client" +
                                QByteArray::number(i) +
                                "@client.example\n"
                                "City: " +
                                QByteArray(cities[i % 7]) +
                                "\n"
                                "Phone: 0113 496 " +
                                QByteArray::number(1000 + i % 9000) +
                                "\n"
                                "Comment: Please send your price list and the delivery terms for order " +
                                QByteArray::number(i) + ".\n";
        // Every tenth mail (i = 3, 13, 23, ...) carries the subject as a MIME encoded word.
        const QByteArray subject = i % 10 == 3 ? QByteArray("=?UTF-8?Q?Price_request?=") : QByteArray("Price request");
        QByteArray mail;
        if (html) {
            QList<QPair<QByteArray, QByteArray>> fields;
            // The empty piece after the last line feed has no colon and is skipped; mid(colon + 2)
            // drops ": ".
            for (const QByteArray &line : body.split('\n')) {
                if (const qsizetype colon = line.indexOf(':'); colon > 0)
                    fields.append({line.left(colon), line.mid(colon + 2).replace("&", "&amp;")});
            }
            mail = htmlMail(i, received, subject, htmlBody(i, fields));
        } else {
            // One mail in five (i % 5 == 1) is multipart; the rest are plain.
            mail = i % 5 == 1 ? alternativeMail(i, received, subject, body) : plainMail(i, received, subject, body);
        }
        // Maildir names: time, a unique part, the host; read mails carry ":2,S" in cur/.
        const QString name = QStringLiteral("%1.M%2P1.benchhost").arg(at.toSecsSinceEpoch()).arg(i);
        // Odd i goes to cur/ flagged as seen and even i to new/; e.g. i = 3 is written as
        // cur/1704067203.M3P1.benchhost:2,S.
        const QString path = i % 2 ? dir.filePath(QStringLiteral("cur/") + name + QStringLiteral(":2,S"))
                                   : dir.filePath(QStringLiteral("new/") + name);
        QFile file(path);
        // A failed open or a short write throws rather than leaving fewer than n mails.
        if (!file.open(QIODevice::WriteOnly) || file.write(mail) != mail.size())
            throw std::runtime_error("cannot write a mail");
    }
}

// Records, for each shape, the 1-based number of the first line that starts with "Name: Ann". A
// number already present is not added again, so the list keeps the order numbers were first found
// and can hold fewer than five; a shape without such a line adds nothing.
QList<int> htmlEnquiryFirstLines()
{
    QList<int> lines;
    const QList<QPair<QByteArray, QByteArray>> fields{
        {"Name", "Ann"}, {"Email", "ann@x.example"}, {"City", "Leeds"}, {"Phone", "0113"}, {"Comment", "Prices"}};
    for (int shape = 0; shape < 5; ++shape) {
        const QStringList read =
            platform::htmlToText(QString::fromUtf8(htmlBody(shape, fields)), 1 << 20).text.split(QLatin1Char('\n'));
        for (int i = 0; i < read.size(); ++i) {
            if (read.at(i).startsWith(QLatin1String("Name: Ann"))) {
                if (!lines.contains(i + 1))
                    lines.append(i + 1);
                break;
            }
        }
    }
    return lines;
}
