#include "core/backup.h"

#include "core/appflags.h"
#include "core/damagedfile.h"
#include "core/damagedread.h"
#include "core/database.h"
#include "core/install.h"
#include "core/prompts.h"
#include "core/restoremark.h"
#include "core/settings.h"
#include "core/unsubsettings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace core {

using namespace platform;

namespace {
const QString kBackupName = QStringLiteral("LumenquillWizard.mdb");

[[noreturn]] void fileError(const QString &text)
{
    throw LqError(errnum::File, text);
}

// A sibling of target that nothing else uses.
QString tempBeside(const QString &target)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(fi.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
}

// The file system's rename replaces the target in one step: there is never a
// moment without a complete file under the target's name.
// Flushes a finished copy (or its folder entry) to the disk, so that a power cut
// after the rename cannot leave a half-written database in place of the old one.
void syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void moveOver(const QString &from, const QString &to)
{
    syncPath(from, false);
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdString()), std::filesystem::path(to.toStdString()), ec);
    if (ec) {
        QFile::remove(from);
        fileError(QStringLiteral("Cannot replace %1: %2").arg(to, QString::fromStdString(ec.message())));
    }
    syncPath(QFileInfo(to).absolutePath(), true);
}

void vacuumInto(const QSqlDatabase &db, const QString &target)
{
    sql::exec(db, QStringLiteral("VACUUM INTO ?"), {target});
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists())
        return false;
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (ca == cb)
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(ca.toStdString(), cb.toStdString(), ec);
}

// What happened outside the program since a backup was taken cannot be undone by
// restoring it: mails handed to the server, unsubscribe requests, entry numbers given
// out. These tables carry it; a restore takes their rows over from the database it
// replaces. Keys tell a row the restored file already holds.
enum class Carry {
    Missing, // rows the restored file lacks are added
    Newer,   // the replaced file's rows win (a mailing's progress only moves on)
};
struct CarriedTable {
    const char *table;
    const char *key; // %1: the table's alias
    Carry how;
};
const CarriedTable kCarried[] = {
    {"unsubscribe_tbl", "lower(trim(%1.email))", Carry::Missing},
    {"unsub_entryno", "%1.entryno", Carry::Missing},
    {"match_tbl", "%1.matchid", Carry::Missing},
    {"sentitems_tbl", "%1.sentid", Carry::Missing},
    // The send queue: which mails of a mailing went to the server.
    {"send_mailing_tbl", "%1.mailingid", Carry::Newer},
    {"send_queue_tbl", "%1.queueid", Carry::Newer},
    // Mails the user deleted in the inbox: the intake must not take them again.
    {"lq_deleted_mail",
     "%1.table_name || char(30) || %1.recdate || char(30) || coalesce(%1.email, '') || char(30) || "
     "coalesce(%1.subject, '') || char(30) || %1.body_key",
     Carry::Missing},
};

// The stored spelling of a table in a schema of the connection; "" when none.
QString tableIn(const QSqlDatabase &db, const QString &schema, const QString &table)
{
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' AND "
                                           "name = ? COLLATE NOCASE")
                                .arg(schema),
                            {table});
    return q.next() ? q.value(0).toString() : QString();
}

QStringList columnsIn(const QSqlDatabase &db, const QString &schema, const QString &table)
{
    QStringList out;
    QSqlQuery q = sql::exec(db, QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, sql::quoteIdent(table)));
    while (q.next())
        out << q.value(1).toString();
    return out;
}

QString createTextOf(const QSqlDatabase &db, const QString &schema, const QString &table)
{
    return sql::scalar(db,
                       QStringLiteral("SELECT sql FROM %1.sqlite_master WHERE type = 'table' AND name = ?").arg(schema),
                       {table})
        .toString();
}

// The carried table in the restored file, made alike when the backup has none (the
// send queue is made on first use).
QString tableInRestored(const QSqlDatabase &db, const QString &oldName, const QString &createText)
{
    const QString name = tableIn(db, QStringLiteral("main"), oldName);
    if (!name.isEmpty())
        return name;
    sql::exec(db, createText);
    return oldName;
}

QStringList quoted(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << sql::quoteIdent(n);
    return out;
}

// Takes the rows of source (the replaced file's table, or the rows of it that could be
// read) into the restored file's table.
void carryRows(const QSqlDatabase &db, const CarriedTable &t, const QString &name, const QString &source,
               const QStringList &sourceColumns)
{
    const QStringList mainColumns = columnsIn(db, QStringLiteral("main"), name);
    QStringList columns;
    for (const QString &c : sourceColumns) {
        if (mainColumns.contains(c, Qt::CaseInsensitive))
            columns << sql::quoteIdent(c);
    }
    if (columns.isEmpty())
        return;
    const QString key = QString::fromLatin1(t.key);
    const QString mainTable = QStringLiteral("main.") + sql::quoteIdent(name);
    if (t.how == Carry::Newer)
        sql::exec(db, QStringLiteral("DELETE FROM %1 AS n WHERE %2 IN (SELECT %3 FROM %4 AS o)")
                          .arg(mainTable, key.arg(QStringLiteral("n")), key.arg(QStringLiteral("o")), source));
    QStringList picked;
    for (const QString &c : columns)
        picked << QStringLiteral("o.") + c;
    sql::exec(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 AS o WHERE NOT EXISTS "
                                 "(SELECT 1 FROM %1 AS n WHERE %5 = %6)")
                      .arg(mainTable, columns.join(QStringLiteral(", ")), picked.join(QStringLiteral(", ")), source,
                           key.arg(QStringLiteral("n")), key.arg(QStringLiteral("o"))));
}

// A damaged file is read through a connection of its own and never attached to the one
// that writes the restored file: once a statement meets a damaged page, SQLite fails
// every later write of that transaction, its commit included.

const RowSpans kEverything = {{kFirstRowid, kLastRowid}};

// The rows of a damaged table that can be read wait in a scratch table of the writing
// connection, then join the restored file as a sound table's rows do.
const QString kStage = QStringLiteral("temp.lq_carry_rows");

void makeStage(const QSqlDatabase &db, const QStringList &columns)
{
    sql::exec(db, QStringLiteral("DROP TABLE IF EXISTS ") + kStage);
    sql::exec(db, QStringLiteral("CREATE TABLE %1 (lq_rowid INTEGER PRIMARY KEY, %2)")
                      .arg(kStage, quoted(columns).join(QStringLiteral(", "))));
}

QSqlQuery stageInsert(const QSqlDatabase &db, int columns)
{
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 VALUES (%2)")
                            .arg(kStage, QStringList(columns + 1, QStringLiteral("?")).join(QStringLiteral(", ")))))
        throw LqError(errnum::Database, insert.lastError().text());
    return insert;
}

void execStaged(QSqlQuery &insert)
{
    if (!insert.exec())
        throw LqError(errnum::Database, insert.lastError().text());
}

// Reads the rows of a damaged table into the stage, stepping over the pages that
// cannot be read. Returns the rowids it could not read.
RowSpans stageReadableRows(const QSqlDatabase &damaged, const QSqlDatabase &db, const QString &table,
                           const QStringList &columns)
{
    QSqlQuery insert = stageInsert(db, int(columns.size()));
    return read_readable_rows(damaged, table, columns, [&](const QSqlQuery &q) {
        for (int i = 0; i <= columns.size(); ++i)
            insert.bindValue(i, q.value(i));
        execStaged(insert);
    });
}

// Rows on unreadable pages whose every column an index still holds (the blocked
// addresses are indexed): staged from the indexes. Returns how many rows of the lost
// spans are still missing, when an index read to its end tells; none otherwise.
std::optional<qint64> stageFromIndexes(const QSqlDatabase &damaged, const QSqlDatabase &db, const QString &table,
                                       const QStringList &columns, const RowSpans &lost)
{
    QStringList indexes;
    {
        QSqlQuery q(damaged);
        if (q.exec(QStringLiteral("PRAGMA index_list(%1)").arg(sql::quoteIdent(table)))) {
            while (q.next())
                indexes << q.value(1).toString();
        }
    }
    QHash<qint64, QVariantList> values;
    QHash<qint64, QSet<int>> known;
    bool counted = false; // an index was read whole: it lists every row
    for (const QString &index : indexes) {
        QList<int> held; // positions in columns
        {
            QSqlQuery q(damaged);
            if (!q.exec(QStringLiteral("PRAGMA index_info(%1)").arg(sql::quoteIdent(index))))
                continue;
            while (q.next()) {
                const int at = int(columns.indexOf(q.value(2).toString()));
                if (q.value(1).toInt() >= 0 && at >= 0)
                    held << at;
            }
        }
        if (held.isEmpty())
            continue;
        QStringList picked;
        for (int at : held)
            picked << sql::quoteIdent(columns.at(at));
        // Only the index's own pages are read: it holds the rowid and these columns.
        QSqlQuery q(damaged);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT rowid, %1 FROM %2 INDEXED BY %3")
                        .arg(picked.join(QStringLiteral(", ")), sql::quoteIdent(table), sql::quoteIdent(index))))
            continue;
        while (q.next()) { // a bad page of the index ends it with what was read
            const qint64 rowid = q.value(0).toLongLong();
            if (!in_spans(lost, rowid))
                continue;
            QVariantList &row = values[rowid];
            row.resize(columns.size());
            QSet<int> &have = known[rowid];
            for (int i = 0; i < held.size(); ++i) {
                row[held.at(i)] = q.value(i + 1);
                have.insert(held.at(i));
            }
        }
        counted = counted || !q.lastError().isValid();
    }
    QSqlQuery insert = stageInsert(db, int(columns.size()));
    qint64 staged = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (known.value(it.key()).size() != columns.size())
            continue;
        insert.bindValue(0, it.key());
        for (int i = 0; i < columns.size(); ++i)
            insert.bindValue(i + 1, it.value().at(i));
        execStaged(insert);
        ++staged;
    }
    return counted ? std::optional<qint64>(values.size() - staged) : std::nullopt;
}

// How many rows of the lost spans the restored file lacks, for a table whose rowids
// are its counter (they survive a copy and are never given again): the replaced
// file's counter bounds them. -1 when that cannot be told.
qint64 missingRows(const QSqlDatabase &damaged, const QSqlDatabase &db, const QString &oldName, const QString &name,
                   const RowSpans &spans)
{
    QSqlQuery q(damaged);
    if (!q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?")))
        return -1;
    q.addBindValue(oldName);
    if (!q.exec() || !q.next())
        return -1;
    const qint64 last = q.value(0).toLongLong();
    q.finish();
    qint64 missing = 0;
    for (const RowSpan &s : spans) {
        const qint64 from = std::max<qint64>(s.first, 1);
        const qint64 to = std::min(s.last, last);
        if (to < from)
            continue;
        missing +=
            to - from + 1 -
            sql::count(db, QStringLiteral("SELECT count(*) FROM main.%1 WHERE %2")
                               .arg(sql::quoteIdent(name), spans_condition({{from, to}}, QStringLiteral("rowid"))));
    }
    return missing;
}

// A damaged table: every row that can be read, then rows its indexes hold whole.
// tablesLost: part of the file's table list could not be read, so a table it does not
// list may have been there.
UnreadRows carryDamaged(const QSqlDatabase &damaged, const QSqlDatabase &db, const CarriedTable &t, bool tablesLost)
{
    UnreadRows loss;
    loss.missing = -1;
    QString oldName, name;
    QStringList columns;
    try {
        oldName = tableIn(damaged, QStringLiteral("main"), QString::fromLatin1(t.table));
        if (oldName.isEmpty()) {
            if (tablesLost)
                loss.spans = kEverything;
            return loss;
        }
        columns = columnsIn(damaged, QStringLiteral("main"), oldName);
        name = tableInRestored(db, oldName, createTextOf(damaged, QStringLiteral("main"), oldName));
    } catch (const LqError &) {
        // Its schema cannot be read either.
    }
    if (name.isEmpty() || columns.isEmpty()) {
        loss.spans = kEverything;
        return loss;
    }
    makeStage(db, columns);
    loss.spans = stageReadableRows(damaged, db, oldName, columns);
    const std::optional<qint64> unrecovered = stageFromIndexes(damaged, db, oldName, columns, loss.spans);
    carryRows(db, t, name, kStage, columns);
    sql::exec(db, QStringLiteral("DROP TABLE ") + kStage);
    loss.missing = missingRows(damaged, db, oldName, name, loss.spans);
    if (loss.missing < 0 && unrecovered)
        loss.missing = *unrecovered;
    return loss;
}

// What the user is told of a table that lost rows; "" when nothing the restored file
// lacks was lost. The send queue's settler tells its own.
QString lossText(const QString &table, const UnreadRows &loss)
{
    const QString n = loss.howMany();
    if (loss.spans.isEmpty() || n.isEmpty() || table == QLatin1String("send_mailing_tbl") ||
        table == QLatin1String("send_queue_tbl"))
        return {};
    if (table == QLatin1String("unsubscribe_tbl"))
        return QStringLiteral("Unsubscribe requests: %1 could not be read. Please check the blocked addresses in "
                              "the Subscription Manager before the next mailing.")
            .arg(n);
    if (table == QLatin1String("unsub_entryno"))
        return QStringLiteral("Entry numbers given out: %1 could not be read; an unsubscribe reply quoting one of "
                              "them is not recognised.")
            .arg(n);
    if (table == QLatin1String("match_tbl"))
        return QStringLiteral("Mailings in the audit: %1 could not be read; the audit cannot match their mails to "
                              "their subject field and filters.")
            .arg(n);
    if (table == QLatin1String("lq_deleted_mail"))
        return QStringLiteral("Mails deleted in the inbox: %1 could not be read; the next fetch may take them again.")
            .arg(n);
    if (table == QLatin1String("sentitems_tbl"))
        return QStringLiteral("Log of sent mails: %1 entries could not be read; the audit does not show those mails.")
            .arg(n);
    return QStringLiteral("%1: %2 rows could not be read.").arg(table, n);
}

// The entry-number counter never goes back: a number given out is never given again.
void carryCounter(const QSqlDatabase &replaced, const QString &schema, const QSqlDatabase &db)
{
    if (tableIn(replaced, schema, QStringLiteral("unsub_detail")).isEmpty() ||
        tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
        return;
    QList<QVariantList> rows;
    QVariant highest;
    QVariant honouredKeyword; // requests were honoured under this keyword
    {
        QSqlQuery q = sql::exec(replaced, QStringLiteral("SELECT * FROM %1.unsub_detail").arg(schema));
        const int token = q.record().indexOf(QStringLiteral("lasttoken"));
        const int enabled = q.record().indexOf(QStringLiteral("enable_unsub"));
        const int keyword = q.record().indexOf(QStringLiteral("unsub_keyword"));
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
            if (token >= 0 && (highest.isNull() || q.value(token).toLongLong() > highest.toLongLong()))
                highest = q.value(token);
            if (enabled >= 0 && keyword >= 0 && q.value(enabled).toInt() != 0 &&
                !q.value(keyword).toString().trimmed().isEmpty())
                honouredKeyword = q.value(keyword);
        }
        if (q.lastError().isValid())
            throw LqError(errnum::Database, q.lastError().text());
    }
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM main.unsub_detail")) == 0) {
        for (const QVariantList &row : rows)
            sql::exec(db,
                      QStringLiteral("INSERT INTO main.unsub_detail VALUES (%1)")
                          .arg(QStringList(row.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                      row);
        return;
    }
    if (!highest.isNull())
        sql::exec(db, QStringLiteral("UPDATE main.unsub_detail SET lasttoken = ? WHERE ? > coalesce(lasttoken, 0)"),
                  {highest, highest});
    // Mails that went out since the backup may have told their readers to reply with
    // this keyword: those replies are still honoured.
    if (!honouredKeyword.isNull())
        sql::exec(db, QStringLiteral("UPDATE main.unsub_detail SET enable_unsub = -1, unsub_keyword = ?"),
                  {honouredKeyword});
}

// The highest counter value behind a number the restored file knows: its entry numbers
// (those carried over among them) and the tokens its send queue's mails carry. -1 when
// it knows none.
qint64 highestKnownCounter(const QSqlDatabase &db)
{
    qint64 highest = -1;
    const auto take = [&highest](const QString &entryno) {
        if (const std::optional<qint64> counter = entry_counter(entryno.trimmed()))
            highest = std::max(highest, *counter);
    };
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT entryno FROM main.unsub_entryno"));
    while (q.next())
        take(q.value(0).toString());
    if (!tableIn(db, QStringLiteral("main"), QStringLiteral("send_queue_tbl")).isEmpty()) {
        // A token is the keyword, a blank and the number.
        QSqlQuery t = sql::exec(db, QStringLiteral("SELECT token FROM main.send_queue_tbl"));
        while (t.next())
            take(t.value(0).toString().trimmed().section(QLatin1Char(' '), -1));
    }
    return highest;
}

// Entry numbers the damaged file's indexes still hold, rows unread or not, into highest.
// Returns whether one of them was read to its end: then every number is known.
bool numbersInIndexes(const QSqlDatabase &damaged, qint64 *highest)
{
    const QString table = tableIn(damaged, QStringLiteral("main"), QStringLiteral("unsub_entryno"));
    if (table.isEmpty())
        return false;
    QStringList indexes;
    {
        QSqlQuery q(damaged);
        if (q.exec(QStringLiteral("PRAGMA index_list(%1)").arg(sql::quoteIdent(table)))) {
            while (q.next())
                indexes << q.value(1).toString();
        }
    }
    bool whole = false;
    for (const QString &index : indexes) {
        QSqlQuery q(damaged);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT count(*) FROM pragma_index_info(?) WHERE name = 'entryno' COLLATE "
                                      "NOCASE")))
            continue;
        q.addBindValue(index);
        if (!q.exec() || !q.next() || q.value(0).toInt() == 0)
            continue;
        // Only the index's own pages are read: it holds the number.
        if (!q.exec(QStringLiteral("SELECT entryno FROM %1 INDEXED BY %2")
                        .arg(sql::quoteIdent(table), sql::quoteIdent(index))))
            continue;
        while (q.next()) { // a bad page ends it with what was read
            if (const std::optional<qint64> counter = entry_counter(q.value(0).toString().trimmed()))
                *highest = std::max(*highest, *counter);
        }
        whole = whole || !q.lastError().isValid();
    }
    return whole;
}

// The replaced file's counter could not be read. A number given out may be known to
// the restored file now, or lie on what could not be read: the counter goes past the
// highest number known, then one step for each number that could not be read, so that
// no number is ever given twice.
QString stepCounter(const QSqlDatabase &damaged, const QSqlDatabase &db, const UnreadRows &entries)
{
    if (tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
        return {};
    qint64 highest = highestKnownCounter(db);
    const bool allKnown = numbersInIndexes(damaged, &highest);
    const qint64 unread = allKnown || entries.spans.isEmpty() ? 0 : entries.missing;
    // Numbers given since the backup went on from its counter.
    const std::optional<UnsubDetail> detail = read_unsub_detail(db);
    const qint64 counter = detail ? detail->lasttoken : default_unsub_detail(db).lasttoken;
    const qint64 next = std::max(counter, highest + 1) + std::max<qint64>(unread, 0);
    if (next > counter) {
        if (detail) {
            sql::exec(db, QStringLiteral("UPDATE main.unsub_detail SET lasttoken = ?"), {next});
        } else {
            // The backup was taken before any number was given: its first would be one
            // given already.
            UnsubDetail fresh = default_unsub_detail(db);
            fresh.lasttoken = next;
            write_unsub_detail(db, fresh);
        }
    }
    if (unread >= 0)
        return {};
    return QStringLiteral("The counter of entry numbers could not be read, nor how many numbers were given out: "
                          "numbers given out since the backup may be given out again.");
}

// A sound replaced file, attached as "old": every table comes over whole.
void carrySound(const QSqlDatabase &db)
{
    for (const CarriedTable &t : kCarried) {
        const QString oldName = tableIn(db, QStringLiteral("old"), QString::fromLatin1(t.table));
        if (oldName.isEmpty())
            continue;
        const QString name = tableInRestored(db, oldName, createTextOf(db, QStringLiteral("old"), oldName));
        carryRows(db, t, name, QStringLiteral("old.") + sql::quoteIdent(oldName),
                  columnsIn(db, QStringLiteral("old"), oldName));
    }
    carryCounter(db, QStringLiteral("old"), db);
}

// A damaged replaced file: each table on its own, every row that can be read, and no
// table's damage takes another's rows with it. tablesLost: part of its table list could
// not be read. Returns what the user is told; unread receives the rows each table lost.
QStringList carryDamagedFile(const QSqlDatabase &damaged, const QSqlDatabase &db, bool tablesLost,
                             QHash<QString, UnreadRows> *unread)
{
    QStringList lines;
    UnreadRows entries;
    for (const CarriedTable &t : kCarried) {
        const QString table = QString::fromLatin1(t.table);
        const UnreadRows loss = carryDamaged(damaged, db, t, tablesLost);
        if (!loss.spans.isEmpty())
            unread->insert(table, loss);
        if (table == QLatin1String("unsub_entryno"))
            entries = loss;
        if (const QString text = lossText(table, loss); !text.isEmpty())
            lines << text;
    }
    bool counterRead = true;
    try {
        if (tableIn(damaged, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
            counterRead = !tablesLost;
        else
            carryCounter(damaged, QStringLiteral("main"), db);
    } catch (const LqError &) {
        counterRead = false;
    }
    if (!counterRead) {
        if (const QString text = stepCounter(damaged, db, entries); !text.isEmpty())
            lines << text;
    }
    return lines;
}

// Takes the facts from outside over from replaced into restored (a file of its own).
// A damaged file gives what can still be read; what it cannot give is returned as
// lines for the user, and in unread, table by table.
QStringList carryFacts(const QString &restored, const QString &replaced, bool replacedSound,
                       QHash<QString, UnreadRows> *unread)
{
    const QString name = QStringLiteral("restore_carry_") + QUuid::createUuid().toString(QUuid::Id128);
    QStringList lines;
    try {
        {
            QSqlDatabase db = sql::openSqlite(restored, name);
            if (replacedSound) {
                sql::exec(db, QStringLiteral("ATTACH DATABASE ? AS old"), {replaced});
                {
                    sql::Transaction tx(db);
                    carrySound(db);
                    tx.commit();
                }
                sql::exec(db, QStringLiteral("DETACH DATABASE old"));
            } else {
                // A file that is no database at all gives nothing.
                std::unique_ptr<DamagedFile> damaged;
                try {
                    damaged = std::make_unique<DamagedFile>(replaced);
                } catch (const LqError &) {
                }
                sql::Transaction tx(db);
                if (damaged) {
                    lines = carryDamagedFile(damaged->db(), db, damaged->tablesLost(), unread);
                } else {
                    lines << QStringLiteral("Nothing could be read from the replaced database: mails sent, "
                                            "unsubscribe requests and entry numbers given out since the backup "
                                            "are not carried over.");
                    for (const CarriedTable &t : kCarried)
                        unread->insert(QString::fromLatin1(t.table), {kEverything, 0});
                }
                tx.commit();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    return lines;
}

// A consistent copy of the database file in use; a damaged one is copied as it is.
// Returns whether the copy went through SQLite (the file was sound).
// A process killed in the middle of a commit leaves its journal beside the file.
// It is played back now, into the file it belongs to, so that the copy kept is
// whole; played back later, it would write the old file's pages into the restored one.
void settleJournal(const QString &path)
{
    const QString name = QStringLiteral("restore_settle_") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")); // a damaged file is told later
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

bool keepReplaced(const QString &target)
{
    const QString name = QStringLiteral("restore_keep_") + QUuid::createUuid().toString(QUuid::Id128);
    bool sound = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database_path());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            try {
                vacuumInto(db, target);
                sound = true;
            } catch (const LqError &) {
                QFile::remove(target);
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!sound && !QFile::copy(database_path(), target))
        fileError(QStringLiteral("Cannot keep a copy of the database in %1").arg(target));
    syncPath(target, false);
    return sound;
}

void copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        fileError(QStringLiteral("Cannot create the folder %1").arg(to));
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (fi.isDir()) {
            if (!QDir().mkpath(target))
                fileError(QStringLiteral("Cannot create the folder %1").arg(target));
            continue;
        }
        if (QFileInfo::exists(target) && !QFile::remove(target))
            fileError(QStringLiteral("Permission denied: %1").arg(target));
        if (!QFile::copy(path, target))
            fileError(QStringLiteral("Cannot copy %1 to %2").arg(path, target));
    }
}
} // namespace

FolderCheck check_backup_folder(const QString &typed, QString *folder)
{
    const QString f = trim_spaces(typed);
    if (folder)
        *folder = f;
    if (f.isEmpty())
        return FolderCheck::Empty;
    if (!QDir::isAbsolutePath(f))
        return FolderCheck::Relative;
    if (QDir::cleanPath(f) == QDir::rootPath())
        return FolderCheck::Root;
    return FolderCheck::Ok;
}

void create_folder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        fileError(QStringLiteral("Path not found: cannot create %1").arg(folder));
}

void prepare_backup_folder(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &sub : {QStringLiteral("data"), QStringLiteral("html")}) {
        if (!dir.exists(sub) && !dir.mkpath(sub))
            fileError(QStringLiteral("Path not found: cannot create %1").arg(dir.filePath(sub)));
    }
}

bool finish_setup_tables()
{
    QSqlDatabase db = db_conn();
    QStringList queries;
    {
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT query FROM email_tbl ORDER BY id"));
        while (q.next())
            queries.append(q.value(0).toString());
    }
    if (queries.isEmpty())
        return false;
    // All or nothing: a failure leaves no half-made set of tables that would make
    // every later run of the setup fail on the first one.
    sql::Transaction tx(db);
    for (const QString &query : queries)
        sql::cloneTable(db, QStringLiteral("model_for_first"), query);
    mark_setup_finished();
    tx.commit();
    return true;
}

QString proposed_backup_file()
{
    const QString backup = setting(QStringLiteral("backup"));
    if (!backup.isEmpty()) {
        const QDir data(QDir(backup).filePath(QStringLiteral("data")));
        if (data.exists())
            return data.filePath(kBackupName);
    }
    return kBackupName;
}

QString backup_html_folder()
{
    return QDir(setting(QStringLiteral("backup"))).filePath(QStringLiteral("html")) + QLatin1Char('/');
}

void copy_database_to(const QString &target)
{
    if (sameFile(target, database_path()))
        fileError(QStringLiteral("Cannot copy %1 onto itself").arg(database_path()));
    const QString part = tempBeside(target);
    try {
        vacuumInto(db_conn(), part);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    moveOver(part, target);
}

void copy_forms_to(const QString &htmlFolder)
{
    const QDir forms(ProgramFolder::file(QStringLiteral("forms")));
    if (!forms.exists())
        throw LqError(76, QStringLiteral("Path not found"));
    const QStringList subfolders = forms.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &sub : subfolders)
        copyTree(forms.filePath(sub), QDir(htmlFolder).filePath(sub));
}

namespace {
std::vector<std::function<QString()>> &blockers()
{
    static std::vector<std::function<QString()>> list;
    return list;
}

std::vector<std::pair<QString, std::function<std::unique_ptr<RestoreSettler>()>>> &settlers()
{
    static std::vector<std::pair<QString, std::function<std::unique_ptr<RestoreSettler>()>>> list;
    return list;
}

// Files of the replaced database's own, named after it (a mailing's journal), that
// nothing played into it: they go with its kept copy, never read into the restored one.
// Returns what the user is told of one that cannot be moved.
QStringList setAsideFilesOf(const QString &target, const QString &keptName)
{
    QStringList lines;
    const QFileInfo fi(target);
    const QString prefix = fi.fileName() + QLatin1Char('-');
    for (const QString &file : fi.absoluteDir().entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString suffix = file.mid(prefix.size() - 1);
        if (suffix == QLatin1String("-journal")) // SQLite's own: settled before the copy was kept
            continue;
        const QString from = fi.absoluteDir().filePath(file);
        QDir().mkpath(QFileInfo(keptName).absolutePath());
        if (!QFile::rename(from, keptName + suffix) && !QFile::remove(from))
            lines << QStringLiteral("%1 could not be moved beside the copy of the replaced database.").arg(from);
    }
    return lines;
}
} // namespace

void add_restore_blocker(std::function<QString()> reason)
{
    blockers().push_back(std::move(reason));
}

QString UnreadRows::howMany() const
{
    if (missing == 0)
        return {};
    return missing > 0 ? QStringLiteral("up to %1").arg(missing) : QStringLiteral("some");
}

void RestoreSettler::settleReplaced(const QString &) {}

QStringList RestoreSettler::settleRestored(const CarriedFacts &)
{
    return {};
}

void add_restore_settler(const QString &name, std::function<std::unique_ptr<RestoreSettler>()> make)
{
    for (const auto &known : settlers())
        if (known.first == name)
            return;
    settlers().emplace_back(name, std::move(make));
}

namespace {
std::vector<QString> &heldBy()
{
    static std::vector<QString> reasons;
    return reasons;
}
} // namespace

RestoreBlock::RestoreBlock(const QString &reason) : m_reason(reason)
{
    heldBy().push_back(m_reason);
}

RestoreBlock::~RestoreBlock()
{
    auto &reasons = heldBy();
    reasons.erase(std::find(reasons.begin(), reasons.end(), m_reason));
}

QString restore_blocked()
{
    // A fetch yields to the screen while it writes: the file must stay until it ends.
    if (intake_running())
        return QStringLiteral("Mail is being fetched. Please wait until the fetch has ended before restoring a "
                              "backup.");
    if (!heldBy().empty())
        return heldBy().front();
    for (const auto &reason : blockers()) {
        const QString text = reason();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

RestoreCheck check_restore_source(const QString &path)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile())
        return RestoreCheck::Missing;
    if (sameFile(path, database_path()))
        return RestoreCheck::InUse;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.read(16) != QByteArray("SQLite format 3\0", 16))
        return RestoreCheck::NotOurs;
    f.close();
    const QString name = QStringLiteral("restore_check_") + QUuid::createUuid().toString(QUuid::Id128);
    bool ours = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            try {
                ours = !sql::findTable(db, QStringLiteral("install_tbl")).isEmpty() &&
                       !sql::findTable(db, QStringLiteral("email_tbl")).isEmpty();
            } catch (const LqError &) {
                ours = false;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ours ? RestoreCheck::Ok : RestoreCheck::NotOurs;
}

QString replaced_copy_folder(const QString &source)
{
    const QString proposed = proposed_backup_file();
    if (QFileInfo(proposed).isAbsolute())
        return QFileInfo(proposed).absolutePath();
    return QFileInfo(source).absolutePath();
}

QString restore_database(const QString &source, QStringList *notCarried)
{
    // What is still being written elsewhere would be lost with the file it goes to.
    if (const QString blocked = restore_blocked(); !blocked.isEmpty())
        throw LqError(errnum::Invalid, blocked);
    switch (check_restore_source(source)) {
    case RestoreCheck::Ok:
        break;
    case RestoreCheck::Missing:
        fileError(QStringLiteral("File not found"));
    case RestoreCheck::InUse:
        fileError(QStringLiteral("The chosen file is the database in use."));
    case RestoreCheck::NotOurs:
        throw LqError(errnum::Invalid, QStringLiteral("The chosen file is not a Lumenquill Wizard database."));
    }
    const QString target = database_path();
    const QString part = tempBeside(target);
    const QString name = QStringLiteral("restore_copy_") + QUuid::createUuid().toString(QUuid::Id128);
    const QDir folder(replaced_copy_folder(source));
    const QString stamp = Clock::now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString keptName = folder.filePath(QStringLiteral("mailapp-replaced-%1.mdb").arg(stamp));
    for (int n = 2; QFileInfo::exists(keptName); ++n)
        keptName = folder.filePath(QStringLiteral("mailapp-replaced-%1-%2.mdb").arg(stamp).arg(n));
    QString kept;
    QStringList lines;
    QStringList earlierCopies;
    std::vector<std::unique_ptr<RestoreSettler>> settling;
    for (const auto &[name, make] : settlers())
        settling.push_back(make());
    try {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(source);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open())
                throw LqError(errnum::Database, QStringLiteral("Cannot open %1").arg(source));
            vacuumInto(db, part);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (QFile::exists(target)) {
            if (!folder.exists() && !QDir().mkpath(folder.path()))
                fileError(QStringLiteral("Path not found: cannot create %1").arg(folder.path()));
            settleJournal(target);
            // What work kept beside the file (a mailing's journal) goes into it first, so
            // that it is carried over with the rest.
            for (const auto &settler : settling) {
                try {
                    settler->settleReplaced(target);
                } catch (const std::exception &e) {
                    const auto *lq = dynamic_cast<const LqError *>(&e);
                    lines << (lq ? lq->description() : QString::fromLocal8Bit(e.what())) +
                                 QStringLiteral(" It is kept beside the copy of the replaced database.");
                }
            }
            kept = keptName;
            CarriedFacts facts;
            facts.restoredFile = part;
            facts.replacedFile = target;
            facts.keptCopy = kept;
            facts.replacedSound = keepReplaced(kept);
            const QStringList carried = carryFacts(part, kept, facts.replacedSound, &facts.unread);
            for (const auto &settler : settling)
                lines << settler->settleRestored(facts);
            lines << carried;
            // Copies named by the replaced database's own mark that no fetch has looked
            // through yet still know mails answered before that restore.
            try {
                earlierCopies = replaced_copies_in(kept);
            } catch (const LqError &) {
                lines << QStringLiteral("The record of an earlier restore could not be read: enquiries fetched "
                                        "before it may be answered again by the next fetch.");
            }
        }
        mark_restored(part, kept, earlierCopies);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        QFile::remove(part);
        throw;
    }
    close_database();
    moveOver(part, target);
    // A journal still beside the name belongs to the file just replaced (one too
    // damaged to be played back): it must never be played into the restored one.
    QFile::remove(target + QStringLiteral("-journal"));
    lines << setAsideFilesOf(target, keptName);
    if (notCarried)
        *notCarried = lines;
    return kept;
}

void tell_not_carried(const QStringList &notCarried, const QString &kept)
{
    if (notCarried.isEmpty())
        return;
    QString text = QStringLiteral("Not everything that happened since the backup could be carried over from the "
                                  "replaced database:\n\n- ") +
                   notCarried.join(QStringLiteral("\n- "));
    if (!kept.isEmpty())
        text += QStringLiteral("\n\nThe replaced database is kept as:\n%1").arg(QDir::toNativeSeparators(kept));
    msgbox(text, MsgButtons::Ok, QStringLiteral("Restore from Backup"), MsgIcon::Warning);
}

} // namespace core
