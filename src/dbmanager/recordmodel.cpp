#include "dbmanager/recordmodel.h"

#include "core/database.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace dbmanager {

using namespace platform;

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
    // Cells are text: "10" comes before "9". Equal texts keep the load order, so
    // a reversed sort is the exact mirror.
    const QString orderBy = QStringLiteral("CAST(coalesce(%1, '') AS TEXT) COLLATE NOCASE %2, message_id %3")
                                .arg(key, asc ? QStringLiteral("ASC") : QStringLiteral("DESC"),
                                     asc ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    QVector<qint64> ids = readIds(m_table, orderBy);
    beginResetModel();
    m_pages.clear();
    m_ids = std::move(ids);
    endResetModel();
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
        cols.append(sql::quoteIdent(c));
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
    return storedRow(row).at(column - 1);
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
        const QStringList &stored = storedRow(row);
        for (auto cell = record->cbegin(); cell != record->cend(); ++cell) {
            const qsizetype column = m_columns.indexOf(cell.key());
            if (column < 0 || stored.at(column) != cell.value())
                return true;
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
    return cellText(index.row(), index.column());
}

QVariant RecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QStringList h = headers();
    return section >= 0 && section < h.size() ? QVariant(h.at(section)) : QVariant();
}

} // namespace dbmanager
