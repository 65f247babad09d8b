#include "dbmanager/recordmodel.h"

#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <algorithm>

namespace dbmanager {

using namespace platform;

namespace {
// A cell's text as the list shows and orders it.
QString textOf(const QString &column)
{
    return QStringLiteral("CAST(coalesce(%1, '') AS TEXT)").arg(column);
}

// What is read of a value: its first length characters and one more, so that a start that
// was cut is told from a value of that length.
QString startOf(const QString &column, qsizetype length = ShownLength)
{
    return QStringLiteral("substr(%1, 1, %2)").arg(textOf(column)).arg(length + 1);
}

bool isCut(const QString &start, qsizetype length = ShownLength)
{
    return start.size() > length;
}

// How much of each value the sort reads: values alike that far, which only their whole
// texts (compared in the database, tens of milliseconds for megabytes) tell apart, are rare.
constexpr qsizetype SortedLength = 65536;
} // namespace

RecordModel::RecordModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordModel::load(const QString &table, bool rebuildColumns)
{
    // Everything is read before the list changes: a load that fails leaves the list, its
    // table and its typed values as they were.
    const bool sameTable = table.compare(m_table, Qt::CaseInsensitive) == 0;
    const QStringList columns = rebuildColumns || !sameTable ? shown_columns(table) : m_columns;
    QVector<qint64> ids = readIds(table, QStringLiteral("message_id DESC"));
    beginResetModel();
    m_table = table;
    m_columns = columns;
    m_ids = std::move(ids);
    m_pages.clear();
    m_edits.clear();
    endResetModel();
}

void RecordModel::clear()
{
    beginResetModel();
    m_table.clear();
    m_columns.clear();
    m_ids.clear();
    m_pages.clear();
    m_edits.clear();
    endResetModel();
}

QVector<qint64> RecordModel::readIds(const QString &table, const QString &orderBy)
{
    QVector<qint64> ids;
    QSqlQuery q = sql::exec(
        core::db_conn(), QStringLiteral("SELECT message_id FROM %1 ORDER BY %2").arg(sql::quoteIdent(table), orderBy));
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

void RecordModel::sortByText(int column, Qt::SortOrder order)
{
    if (m_table.isEmpty() || column < 0 || column > m_columns.size())
        return;
    const QString key = column == 0 ? QStringLiteral("message_id") : sql::quoteIdent(m_columns.at(column - 1));
    const bool asc = order == Qt::AscendingOrder;
    // Cells are text: "10" comes before "9". Equal texts keep the load order, so a reversed
    // sort is the exact mirror. An ORDER BY over whole values copies each into the sorter,
    // seconds for values of megabytes: where there are such, the rows are ordered by the
    // starts of their values, and only rows whose starts are the same and cut are ordered by
    // their whole values.
    QSqlDatabase db = core::db_conn();
    const QString t = sql::quoteIdent(m_table);
    const QString direction = asc ? QStringLiteral("ASC") : QStringLiteral("DESC");
    const QString idDirection = asc ? QStringLiteral("DESC") : QStringLiteral("ASC");
    bool anyLong = false;
    {
        QSqlQuery q = sql::exec(
            db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE length(%2) > %3)").arg(t, key).arg(SortedLength));
        anyLong = q.next() && q.value(0).toInt() == 1;
    }
    QVector<qint64> ids;
    if (!anyLong) {
        ids = readIds(m_table,
                      QStringLiteral("%1 COLLATE NOCASE %2, message_id %3").arg(textOf(key), direction, idDirection));
    } else {
        // Each start read once; only the cut ones come back.
        QStringList starts;
        QSqlQuery q = sql::exec(
            db, QStringLiteral("WITH s AS MATERIALIZED (SELECT message_id, %1 AS start FROM %2) "
                               "SELECT message_id, CASE WHEN length(start) > %3 THEN start END "
                               "FROM s ORDER BY start COLLATE NOCASE %4, message_id %5")
                    .arg(startOf(key, SortedLength), t, QString::number(SortedLength), direction, idDirection));
        while (q.next()) {
            ids.append(q.value(0).toLongLong());
            starts.append(q.value(1).toString());
        }
        for (qsizetype first = 0; first < ids.size();) {
            qsizetype last = first + 1;
            while (last < ids.size() && !starts.at(first).isEmpty() &&
                   starts.at(last).compare(starts.at(first), Qt::CaseInsensitive) == 0)
                ++last;
            if (last - first > 1)
                sortWhole(ids.begin() + first, ids.begin() + last, key, asc);
            first = last;
        }
    }
    beginResetModel();
    m_pages.clear();
    m_ids = std::move(ids);
    endResetModel();
}

void RecordModel::sortWhole(QVector<qint64>::iterator first, QVector<qint64>::iterator last, const QString &key,
                            bool ascending) const
{
    // Compared by the database, as the sort compares: no value of megabytes is read here.
    // Values whose starts were cut are text, never NULL.
    const QString one = QStringLiteral("(SELECT %1 FROM %2 WHERE message_id = ?)").arg(key, sql::quoteIdent(m_table));
    const QString less = QStringLiteral("SELECT %1 COLLATE NOCASE < %1").arg(one);
    QSqlDatabase db = core::db_conn();
    std::stable_sort(first, last, [&](qint64 a, qint64 b) {
        QSqlQuery q = sql::exec(db, less, ascending ? QVariantList{a, b} : QVariantList{b, a});
        return q.next() && q.value(0).toInt() == 1;
    });
}

QStringList RecordModel::headers() const
{
    if (m_table.isEmpty())
        return {};
    return QStringList{QStringLiteral("id")} + m_columns;
}

qint64 RecordModel::idAt(int row) const
{
    return row >= 0 && row < m_ids.size() ? m_ids.at(row) : -1;
}

int RecordModel::rowOfId(qint64 id) const
{
    return static_cast<int>(m_ids.indexOf(id));
}

void RecordModel::fetchPage(int page) const
{
    const int first = page * PageSize;
    const int last = std::min<int>(first + PageSize, m_ids.size());
    QStringList cols{QStringLiteral("message_id")};
    for (const QString &c : m_columns)
        cols.append(startOf(sql::quoteIdent(c)));
    QStringList marks;
    QVariantList binds;
    for (int r = first; r < last; ++r) {
        marks.append(QStringLiteral("?"));
        binds.append(m_ids.at(r));
    }
    QHash<qint64, QStringList> byId;
    try {
        QSqlQuery q =
            sql::exec(core::db_conn(),
                      QStringLiteral("SELECT %1 FROM %2 WHERE message_id IN (%3)")
                          .arg(cols.join(QLatin1Char(',')), sql::quoteIdent(m_table), marks.join(QLatin1Char(','))),
                      binds);
        while (q.next()) {
            QStringList values;
            values.reserve(m_columns.size());
            for (int c = 1; c <= m_columns.size(); ++c)
                values.append(q.value(c).isNull() ? QString() : q.value(c).toString());
            byId.insert(q.value(0).toLongLong(), values);
        }
    } catch (...) {
        // A table that went away under the list shows empty cells; the next load reports it.
    }
    QVector<QStringList> rows;
    rows.reserve(last - first);
    for (int r = first; r < last; ++r) {
        QStringList values = byId.value(m_ids.at(r));
        while (values.size() < m_columns.size())
            values.append(QString());
        rows.append(values);
    }
    m_pages.insert(page, rows);
}

const QStringList &RecordModel::storedRow(int row) const
{
    const int page = row / PageSize;
    if (!m_pages.contains(page))
        fetchPage(page);
    return m_pages[page][row % PageSize];
}

QString RecordModel::cellText(int row, int column) const
{
    if (row < 0 || row >= m_ids.size() || column < 0 || column > m_columns.size())
        return {};
    if (column == 0)
        return QString::number(m_ids.at(row));
    const auto edited = m_edits.constFind(m_ids.at(row));
    if (edited != m_edits.cend()) {
        const auto cell = edited->constFind(m_columns.at(column - 1));
        if (cell != edited->cend())
            return cell.value();
    }
    const QString &start = storedRow(row).at(column - 1);
    return isCut(start) ? stored(row, textOf(sql::quoteIdent(m_columns.at(column - 1)))).toString() : start;
}

QString RecordModel::cellStart(int row, int column) const
{
    if (row < 0 || row >= m_ids.size() || column < 1 || column > m_columns.size())
        return cellText(row, column);
    const auto edited = m_edits.constFind(m_ids.at(row));
    if (edited != m_edits.cend()) {
        const auto cell = edited->constFind(m_columns.at(column - 1));
        if (cell != edited->cend())
            return cell.value().left(ShownLength + 1);
    }
    return storedRow(row).at(column - 1);
}

qsizetype RecordModel::cellLength(int row, int column) const
{
    const QString start = cellStart(row, column);
    if (!isCut(start))
        return start.size();
    const QString name = m_columns.at(column - 1);
    if (m_edits.value(idAt(row)).contains(name))
        return cellText(row, column).size();
    return stored(row, QStringLiteral("length(%1)").arg(textOf(sql::quoteIdent(name)))).toLongLong();
}

bool RecordModel::sameStored(int rowA, int rowB, int column) const
{
    const QString a = cellStart(rowA, column);
    if (a.compare(cellStart(rowB, column), Qt::CaseInsensitive) != 0)
        return false;
    if (!isCut(a) || column < 1)
        return true;
    // Compared by the database, their starts first: values of megabytes are seldom read whole.
    const QString c = sql::quoteIdent(m_columns.at(column - 1));
    QSqlQuery q = sql::exec(core::db_conn(),
                            QStringLiteral("SELECT CASE WHEN substr(a.%1, 1, %2) = substr(b.%1, 1, %2) COLLATE NOCASE "
                                           "THEN a.%1 = b.%1 COLLATE NOCASE ELSE 0 END FROM %3 AS a, %3 AS b "
                                           "WHERE a.message_id = ? AND b.message_id = ?")
                                .arg(c)
                                .arg(SortedLength)
                                .arg(sql::quoteIdent(m_table)),
                            {idAt(rowA), idAt(rowB)});
    return q.next() && q.value(0).toInt() == 1;
}

QVariant RecordModel::stored(int row, const QString &expression) const
{
    QSqlQuery q =
        sql::exec(core::db_conn(),
                  QStringLiteral("SELECT %1 FROM %2 WHERE message_id = ?").arg(expression, sql::quoteIdent(m_table)),
                  {idAt(row)});
    if (!q.next())
        throw LqError(
            errnum::Database,
            QStringLiteral("The record %1 of %2 is no longer in the table.").arg(QString::number(idAt(row)), m_table));
    return q.value(0);
}

void RecordModel::setCellText(int row, int column, const QString &text)
{
    if (row < 0 || row >= m_ids.size() || column < 1 || column > m_columns.size())
        return;
    m_edits[m_ids.at(row)][m_columns.at(column - 1)] = text;
    const QModelIndex i = index(row, column);
    Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
}

bool RecordModel::hasChanges() const
{
    for (auto record = m_edits.cbegin(); record != m_edits.cend(); ++record) {
        const int row = rowOfId(record.key());
        if (row < 0)
            return true;
        const QStringList &starts = storedRow(row);
        for (auto cell = record->cbegin(); cell != record->cend(); ++cell) {
            const qsizetype column = m_columns.indexOf(cell.key());
            if (column < 0 || starts.at(column) != cell.value().left(ShownLength + 1))
                return true;
            if (!isCut(starts.at(column)))
                continue;
            // The same start: the whole value tells; one that cannot be read counts as changed.
            try {
                if (stored(row, textOf(sql::quoteIdent(cell.key()))).toString() != cell.value())
                    return true;
            } catch (const std::exception &) {
                return true;
            }
        }
    }
    return false;
}

void RecordModel::dropEdits()
{
    if (m_edits.isEmpty())
        return;
    m_edits.clear();
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

int RecordModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

int RecordModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_table.isEmpty() ? 0 : static_cast<int>(m_columns.size()) + 1;
}

QVariant RecordModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return shown_text(cellStart(index.row(), index.column()));
}

QVariant RecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QStringList h = headers();
    return section >= 0 && section < h.size() ? QVariant(h.at(section)) : QVariant();
}

} // namespace dbmanager
