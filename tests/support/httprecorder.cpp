/*
 * Serves registered bodies over loopback HTTP and records each request path. Each accepted socket
 * is owned by the recorder and collects bytes in a request property until the blank line that ends
 * the headers arrives. answer then looks the path up, writes a 200 or a 404, and closes; the
 * socket deletes itself once disconnected.
 */
#include "support/httprecorder.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>

HttpRecorder::HttpRecorder()
{
    // The port defaults to 0, so the system picks a free one; base() reads it back.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString HttpRecorder::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void HttpRecorder::serve(const QString &path, const QByteArray &type, const QByteArray &body)
{
    m_files.insert(path, {type, body});
}

void HttpRecorder::answer(QTcpSocket *socket)
{
    // A request may arrive over several reads, so what came before is kept on the socket itself.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("request", request);
        return;
    }
    socket->setProperty("request", QByteArray());
    // The second word of a request line such as GET /a.png HTTP/1.1 is the path, including any
    // query. Any method is answered the same way, and a line without a second word gives an empty
    // path.
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = first.size() > 1 ? QString::fromLatin1(first.at(1)) : QString();
    m_requests.append(path);
    const auto file = m_files.constFind(path);
    QByteArray reply;
    if (file == m_files.constEnd()) {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        // The exact Content-Length and Connection: close let the client know where the body ends.
        reply = "HTTP/1.1 200 OK\r\nContent-Type: " + file->first +
                "\r\nContent-Length: " + QByteArray::number(file->second.size()) + "\r\nConnection: close\r\n\r\n" +
                file->second;
    }
    socket->write(reply);
    socket->disconnectFromHost();
}

QByteArray png_picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
