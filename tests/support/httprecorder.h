#pragma once

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QTcpServer>

// A small web server on 127.0.0.1 in the test's own event loop: it answers GET
// with the body set for the path (404 otherwise) and records every path asked for.
class HttpRecorder : public QObject {
public:
    HttpRecorder();
    bool listening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>"
    QString base() const;
    void serve(const QString &path, const QByteArray &type, const QByteArray &body);
    const QStringList &requests() const { return m_requests; }

private:
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    QMap<QString, QPair<QByteArray, QByteArray>> m_files;
    QStringList m_requests;
};

// A PNG picture of w x h pixels.
QByteArray png_picture(int w, int h);
