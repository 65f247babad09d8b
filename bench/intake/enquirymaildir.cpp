#include "enquirymaildir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <stdexcept>

namespace {

const char *const cities[] = {"Leeds", "York", "Köln", "Orléans", "Bristol", "Dundee", "Málaga"};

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

QByteArray quotedPrintable(const QByteArray &text)
{
    QByteArray out;
    for (unsigned char c : text) {
        if (c == '\n' || (c >= 32 && c < 127 && c != '='))
            out += char(c);
        else
            out += '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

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

} // namespace

void fillEnquiryMaildir(const QString &root, int n)
{
    const QDir dir(root);
    for (const char *sub : {"cur", "new", "tmp"}) {
        if (!dir.mkpath(QLatin1String(sub)))
            throw std::runtime_error("cannot create the Maildir");
    }
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (int i = 0; i < n; ++i) {
        const QDateTime at = start.addSecs(i);
        const QByteArray received = at.toString(Qt::RFC2822Date).toLatin1();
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
        const QByteArray subject = i % 10 == 3 ? QByteArray("=?UTF-8?Q?Price_request?=") : QByteArray("Price request");
        const QByteArray mail =
            i % 5 == 1 ? alternativeMail(i, received, subject, body) : plainMail(i, received, subject, body);
        // Maildir names: time, a unique part, the host; read mails carry ":2,S" in cur/.
        const QString name = QStringLiteral("%1.M%2P1.benchhost").arg(at.toSecsSinceEpoch()).arg(i);
        const QString path = i % 2 ? dir.filePath(QStringLiteral("cur/") + name + QStringLiteral(":2,S"))
                                   : dir.filePath(QStringLiteral("new/") + name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(mail) != mail.size())
            throw std::runtime_error("cannot write a mail");
    }
}
