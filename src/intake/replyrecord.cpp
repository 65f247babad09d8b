#include "intake/replyrecord.h"

#include "core/aside.h"
#include "core/database.h"
#include "core/restoring/backupfiles.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>

namespace intake {

using namespace platform;
using core::restoring::syncPath;
using core::restoring::writeNewFile;

namespace {

QString folder()
{
    return ProgramFolder::file(QStringLiteral(".replyrows"));
}

const QRegularExpression &recordName()
{
    static const QRegularExpression name(QStringLiteral(R"(^[0-9]{13}-[0-9a-f]{32}\.row$)"));
    return name;
}

QString claimOf(const QString &record)
{
    return record.left(record.size() - 4) + QStringLiteral(".claim");
}

[[noreturn]] void recordError(const QString &text)
{
    throw LqError(errnum::File, text, QStringLiteral("ReplyRecord"), QStringLiteral("write"));
}

QByteArray encode(const ReplyRow &row)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("to"), row.to},
                                     {QStringLiteral("subject"), row.subject},
                                     {QStringLiteral("body"), row.body},
                                     {QStringLiteral("account"), row.account},
                                     {QStringLiteral("date"), row.date}})
        .toJson(QJsonDocument::Compact);
}

qint64 insertRow(const QSqlDatabase &db, const ReplyRow &row)
{
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                                           "lqx_sentaccount, lqx_sentmailid) VALUES (?, ?, ?, ?, ?, '')"),
                            {row.to, row.subject, row.date, row.body, row.account});
    return q.lastInsertId().toLongLong();
}

// Whether sentid holds row exactly: the record's own write, committed before the record went.
bool holds(const QSqlDatabase &db, qint64 sentid, const ReplyRow &row)
{
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT lqx_to, lqx_subject, lqx_sentdate, lqx_body, lqx_sentaccount, "
                                           "lqx_sentmailid FROM sentitems_tbl WHERE sentid = ?"),
                            {sentid});
    if (!q.next())
        return false;
    const QStringList values = {row.to, row.subject, row.date, row.body, row.account, QString()};
    for (int i = 0; i < values.size(); ++i) {
        if (q.value(i).toString() != values.at(i))
            return false;
    }
    return true;
}

// The records kept in dir, oldest first.
QStringList recordsIn(const QDir &dir)
{
    QStringList paths;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (recordName().match(name).hasMatch())
            paths << dir.filePath(name);
    }
    return paths;
}

// The row number a claim names; 0 when there is none.
qint64 claimed(const QString &claim)
{
    QFile c(claim);
    return c.open(QIODevice::ReadOnly) ? c.readAll().trimmed().toLongLong() : 0;
}

// Inside a write transaction, before a row is inserted: every claim in dir that names no row
// holding its own record's values goes. A claim is on the disk before its transaction's
// commit, so a failed commit or a kill can leave one naming a number this insert takes
// again; with an equal reply's row under it, its record would take that row for its own.
// No other write is open meanwhile: a claim whose row holds its record was committed with it.
void clearStaleClaims(const QSqlDatabase &db, const QString &dir)
{
    bool cleared = false;
    for (const QString &path : recordsIn(QDir(dir))) {
        const QString claim = claimOf(path);
        if (!QFileInfo::exists(claim))
            continue;
        const ReplyRecord record = ReplyRecord::read(path);
        if (!record.valid())
            continue; // never written, so its claim is never read
        const qint64 id = claimed(claim);
        if (id > 0 && holds(db, id, record.row()))
            continue;
        if (!QFile::remove(claim))
            recordError(QStringLiteral("The claim %1 of a waiting reply's record could not be removed.")
                            .arg(QDir::toNativeSeparators(claim)));
        cleared = true;
    }
    if (cleared && !syncPath(dir, true))
        recordError(
            QStringLiteral("The folder %1 could not be written to the disk.").arg(QDir::toNativeSeparators(dir)));
}

// A write transaction taken at once (BEGIN IMMEDIATE): records are written one at a time,
// whichever thread tries. Rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(const QSqlDatabase &db) : m_db(db) { sql::exec(m_db, QStringLiteral("BEGIN IMMEDIATE")); }
    ~WriteTransaction()
    {
        if (!m_done && sql::inTransaction(m_db))
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    }
    void commit()
    {
        sql::exec(m_db, QStringLiteral("COMMIT"));
        m_done = true;
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

private:
    QSqlDatabase m_db;
    bool m_done = false;
};

} // namespace

ReplyRecord::ReplyRecord(const ReplyRow &row) : m_row(row), m_valid(true)
{
    const QString dir = folder();
    const bool made = !QFileInfo::exists(dir);
    if (made && (!QDir().mkdir(dir) || !syncPath(QFileInfo(dir).absolutePath(), true)))
        return;
    const QString name = QStringLiteral("%1-%2.row")
                             .arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0'))
                             .arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString path = QDir(dir).filePath(name);
    const QString part = path + QStringLiteral(".tmp");
    // Whole under its name or not there: a kill leaves at most a .tmp the start clears.
    if (writeNewFile(part, encode(row), 0600) != 0 || renameNoReplace(part, path) != 0 || !syncPath(dir, true)) {
        QFile::remove(part);
        if (QFile::exists(path) && QFile::remove(path))
            syncPath(dir, true);
        return;
    }
    m_path = path;
}

ReplyRecord ReplyRecord::read(const QString &path)
{
    ReplyRecord record;
    record.m_path = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return record;
    const QJsonObject o = QJsonDocument::fromJson(f.read(64 << 20)).object();
    const auto text = [&o](const char *key) { return o.value(QLatin1String(key)).toString(); };
    record.m_row = {text("to"), text("subject"), text("body"), text("account"), text("date")};
    record.m_valid = o.value(QLatin1String("date")).isString() && o.value(QLatin1String("to")).isString();
    return record;
}

QStringList ReplyRecord::kept()
{
    return recordsIn(QDir(folder()));
}

void ReplyRecord::clearUnfinished()
{
    const QDir dir(folder());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        // A record never renamed into place, and a claim whose record went after its row was in.
        if (name.endsWith(QLatin1String(".row.tmp")) ||
            (name.endsWith(QLatin1String(".claim")) &&
             !dir.exists(name.left(name.size() - 6) + QStringLiteral(".row"))))
            QFile::remove(dir.filePath(name));
    }
}

qint64 ReplyRecord::write(const QSqlDatabase &db) const
{
    if (m_path.isEmpty()) {
        WriteTransaction t(db);
        clearStaleClaims(db, folder());
        const qint64 id = insertRow(db, m_row);
        t.commit();
        return id;
    }
    const QString dir = QFileInfo(m_path).absolutePath();
    const QString claim = claimOf(m_path);
    const auto drop = [&] {
        // The record first: a claim alone says nothing, a record alone would be written again.
        QFile::remove(m_path);
        syncPath(dir, true);
        QFile::remove(claim);
    };
    qint64 id = 0;
    {
        WriteTransaction t(db);
        // Taken in turn with every other try. The claim is read before the record is looked
        // for: a claim goes only after its record, so a record found without one was never
        // committed, and a record gone was written by a try that came first.
        const qint64 earlier = claimed(claim);
        if (!QFile::exists(m_path))
            return earlier;
        if (earlier > 0 && holds(db, earlier, m_row)) {
            drop();
            return earlier;
        }
        // This record's own claim too, when it names no row of its own.
        clearStaleClaims(db, dir);
        id = insertRow(db, m_row);
        // The row's number is on the disk before the row is: a kill after the commit finds the
        // row written, not one to write again.
        if (writeNewFile(claim, QByteArray::number(id), 0600) != 0)
            recordError(QStringLiteral("The record of the reply to %1 could not be written in %2.")
                            .arg(m_row.to, QDir::toNativeSeparators(dir)));
        try {
            t.commit();
        } catch (...) {
            // Not committed while the transaction is still open (another program reads the
            // database): the claim goes before the number is free for the next insert. One the
            // database ended by itself stays for the next insert to judge by the table.
            if (sql::inTransaction(db) && QFile::remove(claim))
                syncPath(dir, true);
            throw;
        }
    }
    drop();
    return id;
}

namespace {

// Rows whose record could not be kept in the program folder wait here, for that folder only.
struct Waiting {
    QString folder;
    QList<ReplyRecord> unrecorded;
    QTimer *timer = nullptr;
};

Waiting &waiting()
{
    static Waiting w;
    return w;
}

// Writes row through db without waiting for a database held elsewhere; false when it waits on.
bool writeNow(const QSqlDatabase &db, const ReplyRecord &record, QString *why)
{
    sqlite3 *handle = sql::sqliteHandle(db);
    if (!handle)
        return false;
    sqlite3_busy_timeout(handle, 0);
    bool written = false;
    try {
        record.write(db);
        written = true;
    } catch (const LqError &e) {
        if (why)
            *why = e.description();
    }
    sqlite3_busy_timeout(handle, sql::kBusyTimeoutMs);
    return written;
}

// The rows waiting for the program folder in use.
Waiting &waitingHere()
{
    Waiting &w = waiting();
    if (w.folder != ProgramFolder::path()) {
        w.folder = ProgramFolder::path();
        w.unrecorded.clear();
    }
    return w;
}

// The program's connection while a row may be written through it: open, and never inside a
// transaction of the screen's (its all-or-nothing is not ours to end). Invalid otherwise.
QSqlDatabase freeConnection(QString *why)
{
    try {
        const QSqlDatabase db = core::db_conn();
        if (db.isValid() && db.isOpen() && !sql::inTransaction(db))
            return db;
    } catch (const LqError &e) {
        if (why)
            *why = e.description();
    }
    return {};
}

void writeWaiting()
{
    Waiting &w = waitingHere();
    if (const QSqlDatabase db = freeConnection(nullptr); db.isValid()) {
        for (const QString &path : ReplyRecord::kept()) {
            const ReplyRecord record = ReplyRecord::read(path);
            if (record.valid() && !writeNow(db, record, nullptr))
                break;
        }
        while (!w.unrecorded.isEmpty() && writeNow(db, w.unrecorded.first(), nullptr))
            w.unrecorded.removeFirst();
    }
    if (reply_rows_waiting() == 0) {
        if (w.timer)
            w.timer->stop();
        return;
    }
    if (!w.timer) {
        w.timer = new QTimer(QCoreApplication::instance());
        w.timer->setInterval(1000);
        // Through the screen's one way back: never inside other work, such as a restore's.
        QObject::connect(w.timer, &QTimer::timeout, w.timer, [] { core::land_on_screen(writeWaiting); });
    }
    if (!w.timer->isActive())
        w.timer->start();
}

} // namespace

void write_waiting_reply_rows()
{
    ReplyRecord::clearUnfinished();
    writeWaiting();
}

bool write_or_wait(const ReplyRecord &record, QString *why)
{
    Waiting &w = waitingHere();
    if (const QSqlDatabase db = freeConnection(why); db.isValid() && writeNow(db, record, why))
        return true;
    if (record.path().isEmpty())
        w.unrecorded << record;
    writeWaiting();
    return false;
}

int reply_rows_waiting()
{
    const Waiting &w = waiting();
    int count = 0;
    for (const QString &path : ReplyRecord::kept())
        count += ReplyRecord::read(path).valid() ? 1 : 0;
    return count + (w.folder == ProgramFolder::path() ? int(w.unrecorded.size()) : 0);
}

} // namespace intake
