#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace intake {

// The sentitems_tbl row of a reply the server took, as its values are stored.
struct ReplyRow {
    QString to, subject, body, account, date;
};

// A reply the server took is a fact: its row is kept in the program folder from then until
// the database holds it, across the program's end, and written once only.
class ReplyRecord {
public:
    // Keeps row in the program folder, on the disk before it returns. A record that cannot
    // be written leaves the row in memory only (path() is then "").
    explicit ReplyRecord(const ReplyRow &row);
    // A record kept earlier, as read from its file; valid() is false when it holds no row.
    static ReplyRecord read(const QString &path);

    // The records the program folder holds, oldest first.
    static QStringList kept();
    // Clears what a writer killed on its way left in the folder of records. At the start only.
    static void clearUnfinished();

    bool valid() const { return m_valid; }
    const QString &path() const { return m_path; }
    const ReplyRow &row() const { return m_row; }

    // Writes the row into db unless it is there already (an earlier write of it committed
    // before its record went), then drops the record; db is free of any transaction. Returns
    // its sentid. Throws LqError when the database does not take it now: the record stays.
    qint64 write(const QSqlDatabase &db) const;

private:
    ReplyRecord() = default;
    QString m_path;
    ReplyRow m_row;
    bool m_valid = false;
};

// Writes every reply row that waits for the database without waiting for a database held
// elsewhere: now, then each second from the main loop (never inside other work) while any
// waits. The start calls it for the records an earlier run kept.
void write_waiting_reply_rows();
// Writes record's row now through the program's connection without waiting; when the
// database does not take it, says why and hands it to those tries. From the main loop.
bool write_or_wait(const ReplyRecord &record, QString *why);
// How many rows wait for the database now.
int reply_rows_waiting();

} // namespace intake
