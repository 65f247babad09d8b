#pragma once

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace sending {

// An append-only record of one mailing's hand-overs and the server's replies, kept
// beside the database. Lines are written without fsync: they outlive a killed
// process (the system holds them), so the database can commit in batches. After a
// restart of the machine lines may be missing, which the boot they were written in
// tells (see SendJournal::Entry::sameBoot).
class SendJournal {
public:
    SendJournal(const QSqlDatabase &db, qint64 mailingid);
    ~SendJournal();
    SendJournal(const SendJournal &) = delete;
    SendJournal &operator=(const SendJournal &) = delete;

    QString path() const { return m_path; }
    // Opens the file for appending and notes the boot; false when it cannot be written.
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
        bool exists = false;
        bool sameBoot = false; // the last run's lines were written since this boot
        QHash<qint64, Entry> rows;
    };
    Contents read() const;
    void remove();

    // Stands for the identity of this boot of the machine; tests set another to
    // play a restart.
    static QByteArray bootId();
    static void setBootIdForTests(const QByteArray &id);

private:
    bool write(const QByteArray &line);

    QString m_path;
    int m_fd = -1;
    QString m_error;
};

} // namespace sending
