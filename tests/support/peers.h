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
    // extra: more options of smtp_server.py ("--fail-after N": 421 and hang up at
    // the mail after N, once; "--drop-at N": keep mail N and hang up unanswered, once;
    // "--discard": count only).
    bool start(const QString &user = {}, const QString &password = {}, const QString &rejectRcpt = {},
               const QStringList &extra = {});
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
