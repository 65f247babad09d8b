#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// One page of a database file overwritten, as a crash that tore a write leaves it.

// A leaf page of a table's b-tree: its number, how many rows it holds and how many
// rows come before it in key order.
struct LeafPage {
    qint64 page = 0;
    int rows = 0;
    int rowsBefore = 0;
};
// The leaf page that holds the n-th row (from 1) of a table in key order; page 0
// when the table has fewer rows.
LeafPage leafHoldingRow(const QSqlDatabase &db, const QString &table, int n);
// What happened since a backup, for a page to be lost: 400 entries of the log of sent
// mails (subject "After") and three unsubscribes (a@, b@, c@x.com). Returns the leaf
// page holding the 200th entry, which has entries before it.
LeafPage logAndUnsubscribesSinceTheBackup(const QSqlDatabase &db);
// A leaf page of the table list that lists none of the tables named, with a leaf after
// it that lists one of them: tearing it loses none of them, yet a reader that gives only
// what precedes the damage misses them. 0 when there is none.
qint64 tableListLeafBefore(const QSqlDatabase &db, const QStringList &tables);
// The leaf page of the table list that lists a table or index; 0 when none does.
qint64 tableListLeafOf(const QSqlDatabase &db, const QString &name);
// The root page of a table or index.
qint64 rootPageOf(const QSqlDatabase &db, const QString &name);
qint64 pageSizeOf(const QSqlDatabase &db);
// Overwrites one page of a database file nobody has open with random bytes that
// SQLite tells as damaged. False when the file cannot be written.
bool damagePage(const QString &file, qint64 page, qint64 pageSize, quint32 seed = 27);
