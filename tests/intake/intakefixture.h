#pragma once

#include "support/peers.h"
#include "support/testhome.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A Maildir of the mail client in a temporary folder, the client configured to
// read it and to send through a real SMTP server on 127.0.0.1, and accounts
// made with plain SQL as the account pages leave them.
class IntakeFixture : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;

    QString maildir() const { return m_maildir.path(); }
    // "" keeps the automation path; another program's name takes the Simple MAPI path.
    void useMailtoHandler(const QString &handler);
    bool startSmtp(const QStringList &extra = {});

    void addAccount(const QString &query, const QString &email);
    // The account "sales" (sales@acme.com) with the map "Leads" for the subject "Web
    // enquiry" and its contact table, no field yet; returns the map's table_id.
    int addSalesWithLeads();
    // The same with the name on the first line and its automatic response switched on.
    void addSalesWithLeadsMap();
    // Writes one message file into new/ and returns its path.
    QString writeMail(const QString &from, const QString &to, const QString &subject, const QString &body,
                      const QDateTime &date, const QString &extraHeaders = {});
    QStringList messageFiles(const QString &folder = {}) const; // the inbox, or a subfolder by its stored name
    int rowCount(const QString &table, const QString &where = {}) const;

    SmtpPeer smtp;

private:
    QTemporaryDir m_maildir;
    int m_serial = 0;
};
