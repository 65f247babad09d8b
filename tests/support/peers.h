#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Real servers on 127.0.0.1 for the tests, started from tests/peers/ with
// /usr/bin/python3 and stopped when the object goes.
class PeerProcess {
public:
    ~PeerProcess();
    int port() const { return m_port; }
    bool running() const { return m_port > 0; }

protected:
    bool start(const QString &script, const QStringList &args);

private:
    QProcess m_process;
    int m_port = 0;
};

struct ReceivedMail {
    QString mailFrom;
    QStringList rcptTo;
    QByteArray data; // the message as it crossed the wire
};

class SmtpPeer : public PeerProcess {
public:
    // With a user, the server demands AUTH. Recipients starting with rejectRcpt get 550.
    bool start(const QString &user = {}, const QString &password = {}, const QString &rejectRcpt = {});
    // Waits up to timeoutMs for at least n messages; returns what arrived.
    QList<ReceivedMail> received(int n = 0, int timeoutMs = 5000) const;

private:
    QTemporaryDir m_dir;
};

class FtpPeer : public PeerProcess {
public:
    bool start(const QString &user = QStringLiteral("user"), const QString &password = QStringLiteral("secret"));
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

// The standard library's CGI web server over a folder (scripts in cgi-bin/);
// the scripts see this process's environment.
class CgiPeer : public PeerProcess {
public:
    bool start(const QString &dir);
};

struct HttpReply {
    bool ok = false;    // the exchange completed
    QString error;      // what failed when it did not
    int status = 0;     // the status line's code
    QByteArray headers; // as received, the script's own lines among them
    QByteArray body;
    QByteArray header(const QByteArray &name) const; // first value, "" when absent
};

// A plain HTTP client for the tests (libcurl), with the headers given as lines.
HttpReply httpRequest(const QString &method, const QString &url, const QByteArray &body = {},
                      const QList<QByteArray> &headers = {});
