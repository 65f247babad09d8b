#pragma once

#include "dbmanager/records.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVector>

namespace dbmanager {

// The record list of one contact table. Column 0 is the record's message_id
// ("id"), then the shown columns. Only the ids are read when the list loads;
// the values are read a page at a time when a view asks for them, so a table
// of any size lists at once, and of each value only its start: a value of
// megabytes is read whole only where it is asked for whole. Typed cell values
// live here until they are saved.
class RecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordModel(QObject *parent = nullptr);

    // Loads the rows newest first; rebuildColumns also reads the columns anew.
    // Throws LqError; the list is then left as it was.
    void load(const QString &table, bool rebuildColumns);
    void clear(); // no columns, no rows, no table
    // Orders the rows by the whole text of their cells in the column (letter case ignored).
    void sortByText(int column, Qt::SortOrder order);

    QString table() const { return m_table; }
    QStringList headers() const; // "id" then the shown columns
    QStringList shownColumns() const { return m_columns; }
    qint64 idAt(int row) const;
    int rowOfId(qint64 id) const;                // -1 when not listed
    QString cellText(int row, int column) const; // the whole value, as typed or stored
    // The value's first ShownLength + 1 characters: all of it when it is not longer.
    QString cellStart(int row, int column) const;
    qsizetype cellLength(int row, int column) const; // in characters
    // The two rows' stored values are the same, letter case ignored as the sort ignores it.
    bool sameStored(int rowA, int rowB, int column) const;
    // Changes the list only; the database is written by Save Changes.
    void setCellText(int row, int column, const QString &text);
    const CellEdits &edits() const { return m_edits; }
    // Some typed cell differs from what the table holds.
    bool hasChanges() const;
    void dropEdits();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // What the list shows: the start of a long value (shown_text).
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static constexpr int PageSize = 256;

private:
    static QVector<qint64> readIds(const QString &table, const QString &orderBy);
    const QStringList &storedRow(int row) const; // the starts of the shown columns' values
    // The stored value, whole, of a cell whose start was cut.
    QVariant stored(int row, const QString &expression) const; // expression over the row
    // Orders the rows ids[first, last) whose starts are equal by their whole values.
    void sortWhole(QVector<qint64>::iterator first, QVector<qint64>::iterator last, const QString &key,
                   bool ascending) const;
    void fetchPage(int page) const;

    QString m_table;
    QStringList m_columns;
    QVector<qint64> m_ids;
    mutable QHash<int, QVector<QStringList>> m_pages;
    CellEdits m_edits;
};

} // namespace dbmanager
