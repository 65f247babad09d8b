/*
 * Locates pages of an SQLite file through its dbstat table and overwrites one with seeded noise.
 * The leaf lookups walk dbstat's leaf rows in path order and add up their cell counts, so a
 * running total tells which rows each leaf holds. For the table list, the same totals become LIMIT
 * and OFFSET over sqlite_schema in rowid order, which names what each leaf lists. damagePage then
 * writes the noise over the file at that page's offset.
 */
#include "damagedpage.h"

#include "platform/sqldb.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>

LeafPage logAndUnsubscribesSinceTheBackup(const QSqlDatabase &db)
{
    {
        platform::sql::Transaction tx(db);
        for (int i = 1; i <= 400; ++i)
            platform::sql::exec(
                db, QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_body) VALUES (?, 'After', ?)"),
                {QStringLiteral("r%1@x.com").arg(i), QStringLiteral("Dear reader, ").repeated(8)});
        tx.commit();
    }
    platform::sql::exec(
        db, QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('a@x.com'), ('b@x.com'), ('c@x.com')"));
    // Row 200 counts every row of sentitems_tbl in key order, including any rows already there
    // before these inserts.
    return leafHoldingRow(db, QStringLiteral("sentitems_tbl"), 200);
}

LeafPage leafHoldingRow(const QSqlDatabase &db, const QString &table, int n)
{
    // dbstat walks the tree in key order; its paths sort the same way.
    QSqlQuery q = platform::sql::exec(db,
                                      QStringLiteral("SELECT pageno, ncell FROM dbstat WHERE name = ? AND pagetype = "
                                                     "'leaf' ORDER BY path"),
                                      {table});
    LeafPage leaf;
    while (q.next()) {
        leaf.page = q.value(0).toLongLong();
        leaf.rows = q.value(1).toInt();
        // For leaves of 150, 150 and 100 rows and n = 200, the first fails the test (0 + 150 <
        // 200). The second passes (150 + 150 >= 200) and is returned with rowsBefore 150.
        if (leaf.rowsBefore + leaf.rows >= n)
            return leaf;
        leaf.rowsBefore += leaf.rows;
    }
    // With fewer than n rows in all, the result is an all-zero LeafPage, so page is 0.
    return {};
}

qint64 tableListLeafBefore(const QSqlDatabase &db, const QStringList &tables)
{
    QSqlQuery leaves = platform::sql::exec(db, QStringLiteral("SELECT pageno, ncell FROM dbstat WHERE name = "
                                                              "'sqlite_schema' AND pagetype = 'leaf' ORDER BY path"));
    QList<std::pair<qint64, bool>> listing; // page, lists one of the tables
    int before = 0;
    while (leaves.next()) {
        const int cells = leaves.value(1).toInt();
        // Each leaf's cells are taken as the next rows of sqlite_schema in rowid order, so OFFSET
        // before and LIMIT cells give the names that leaf lists.
        QSqlQuery names = platform::sql::exec(
            db, QStringLiteral("SELECT tbl_name FROM sqlite_schema ORDER BY rowid LIMIT ? OFFSET ?"), {cells, before});
        bool named = false;
        while (names.next())
            named = named || tables.contains(names.value(0).toString(), Qt::CaseInsensitive);
        before += cells;
        listing.append({leaves.value(0).toLongLong(), named});
    }
    // Returns the first leaf that lists none of the tables and has a listing leaf anywhere after
    // it. Flags false, true, false give the first page; flags true, false give 0.
    for (qsizetype i = 0; i < listing.size(); ++i) {
        if (listing[i].second)
            continue;
        for (qsizetype j = i + 1; j < listing.size(); ++j) {
            if (listing[j].second)
                return listing[i].first;
        }
    }
    return 0;
}

qint64 tableListLeafOf(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery leaves = platform::sql::exec(db, QStringLiteral("SELECT pageno, ncell FROM dbstat WHERE name = "
                                                              "'sqlite_schema' AND pagetype = 'leaf' ORDER BY path"));
    int before = 0;
    while (leaves.next()) {
        const int cells = leaves.value(1).toInt();
        // Uses the same running offset as above, here only asking whether the name is among this
        // leaf's cells, regardless of case.
        const qint64 listed = platform::sql::count(
            db,
            QStringLiteral("SELECT count(*) FROM (SELECT name FROM sqlite_schema ORDER BY rowid LIMIT ? OFFSET ?) "
                           "WHERE name = ? COLLATE NOCASE"),
            {cells, before, name});
        if (listed > 0)
            return leaves.value(0).toLongLong();
        before += cells;
    }
    return 0;
}

qint64 rootPageOf(const QSqlDatabase &db, const QString &name)
{
    return platform::sql::count(db, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"), {name});
}

qint64 pageSizeOf(const QSqlDatabase &db)
{
    return platform::sql::count(db, QStringLiteral("PRAGMA page_size"));
}

bool damagePage(const QString &file, qint64 page, qint64 pageSize, quint32 seed)
{
    // A fixed seed gives the same page of noise on every run.
    QByteArray noise(int(pageSize), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &c : noise)
        c = char(generator.bounded(256));
    // Not one of the four page kinds, so that the page is never taken for a sound one.
    noise[0] = char(0xff);
    QFile f(file);
    // Page numbers count from 1, so page n starts at (n - 1) * pageSize: page 3 of a file with
    // 4096-byte pages starts at 8192. The result is false if opening, seeking or a full write
    // fails.
    return f.open(QIODevice::ReadWrite) && f.seek((page - 1) * pageSize) && f.write(noise) == noise.size();
}
