#pragma once

#include "sending/audit.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>

namespace sending {

// The auditor's list of sent mails over the connection's listing (audit_list): it holds
// only the order of the rows and reads the rows the view asks for, a page at a time, so
// a listing of many thousand mails costs no more to show than the screen it fills.
class SentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int SentIdRole = Qt::UserRole;      // column 0
    static constexpr int DateKeyRole = Qt::UserRole + 1; // column 2: "YYYYMMDDHHMMSS", "" when no date
    static constexpr int IconKeyRole = Qt::UserRole;     // header: "key1", "key2", "keynone" or ""

    // titles: the window's column titles, the recipient's, the subject's, the send time's.
    explicit SentListModel(const QStringList &titles, QObject *parent = nullptr);

    void clear();
    // The listing now on the connection, of count mails, in listing order.
    void setListing(qint64 count);
    // The mail shown in row; an empty one (sentid 0) when it is no longer listed.
    SentMail mailAt(int row) const;
    // Orders the rows by column as listed_order does and marks that header with the
    // arrow of order ("key1" descending, "key2" ascending, "keynone" the others).
    void sortBy(int column, Qt::SortOrder order);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int listingRow(int row) const { return m_order.isEmpty() ? row : m_order.at(row); }
    const SentMail *cached(int row) const;

    int m_rows = 0;
    QVector<int> m_order; // listing row of each shown row; empty: listing order
    QStringList m_titles;
    QStringList m_iconKeys;
    mutable QHash<int, QVector<SentMail>> m_pages;
};

} // namespace sending
