#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace sending {

// An append-only record of one mailing's hand-overs and the server's replies, kept
// beside the database. Lines are written without fsync: they outlive a killed
// process (the system holds them), so the database can commit in batches. After a
// restart of the machine lines may be missing, which the boot they were written in
// tells (see SendJournal::Entry::sameBoot). Its first line holds the mailing's token:
// a journal left by another mailing of the same number (a database replaced since)
// is never read into this one, nor written on.
class SendJournal {
public:
    SendJournal(const QSqlDatabase &db, qint64 mailingid);
    // A journal kept under another name (one a restore found beside the database it
    // replaces), read for the mailing of that number in db.
    SendJournal(const QSqlDatabase &db, qint64 mailingid, const QString &path);
    ~SendJournal();
    SendJournal(const SendJournal &) = delete;
    SendJournal &operator=(const SendJournal &) = delete;

    QString path() const { return m_path; }
    // Opens the file for appending and notes the boot; false when it cannot be written.
    // Another mailing's journal found there is set aside first.
    bool open();
    // The mail of the row is about to reach the server whole.
    bool handingOver(qint64 queueid);
    // What became of it: its new state, the time it was accepted, the server's reply.
    bool outcome(qint64 queueid, const QString &state, const QString &date, const QString &detail);
    QString error() const { return m_error; }

    struct Entry {
        bool handedOver = false; // a hand-over with no outcome after it
        QString state;           // the last outcome, "" when none
        QString date;
        QString detail;
    };
    struct Contents {
        bool exists = false;   // a journal of this mailing
        bool foreign = false;  // a journal of another mailing: nothing of it is read
        bool sameBoot = false; // the last run's lines were written since this boot
        QHash<qint64, Entry> rows;
    };
    Contents read() const;
    void remove();
    // Moves another mailing's journal out of the way, beside it; false when it cannot.
    bool setAside();

    // The journals beside a database file, by mailing number.
    static QMap<qint64, QString> filesBeside(const QString &databaseFile);

    // Stands for the identity of this boot of the machine; tests set another to
    // play a restart.
    static QByteArray bootId();
    static void setBootIdForTests(const QByteArray &id);

private:
    bool write(const QByteArray &line);
    // The token in the first line of the file; "" when it has none.
    static QByteArray tokenOf(const QByteArray &contents);
    // The mailing's, "" for a mailing of an earlier release; looked up when first needed.
    QByteArray token() const;

    QString m_path;
    QSqlDatabase m_db;
    qint64 m_mailingid;
    mutable std::optional<QByteArray> m_token;
    int m_fd = -1;
    QString m_error;
};

} // namespace sending
