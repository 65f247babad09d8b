#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A name server that takes every query and answers none. It cannot be put before the
// test's own process, so the current test runs again, alone, in a child process that
// unshare(1) starts in network and mount namespaces of its own (before any of its threads):
// there /etc/resolv.conf names 127.0.0.1 only, where this object's socket takes the
// queries. Needs root and unshare; elsewhere the test is skipped.
//
//     SilentNameServer dns;
//     if (dns.where() == SilentNameServer::Unavailable)
//         GTEST_SKIP() << dns.why().toStdString();
//     if (dns.where() == SilentNameServer::Elsewhere)
//         return; // the child ran the test; its failures are this test's
//     ... the test's work, looking up names that never resolve
class SilentNameServer {
public:
    enum Where {
        Here,        // in the child: the name server is up
        Elsewhere,   // in the test's process: the child has run the test
        Unavailable, // it cannot be made here (why() says)
    };
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer &) = delete;
    SilentNameServer &operator=(const SilentNameServer &) = delete;

    Where where() const { return m_where; }
    QString why() const { return m_why; }
    // A host name that only the name server could resolve; label sets it apart from others.
    static QString hostName(const QString &label);
    // Waits up to timeoutMs for a query naming label to reach the server.
    bool waitForQuery(const QString &label, int timeoutMs = 30000);

private:
    void runChild();
    void setUp();
    Where m_where = Unavailable;
    QString m_why;
    QTemporaryDir m_dir;
    int m_socket = -1;
};
