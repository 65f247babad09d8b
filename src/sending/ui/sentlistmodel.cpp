/*
 * A paged table model over a sent-mail listing. setListing gives only a row count, and cached
 * fetches each page of rows through listed_mails the first time a view asks for it. sortBy takes a
 * new order from listed_order, moves the persistent indexes so that selections follow their mails,
 * and sets the header's sort-icon keys. data and headerData serve only from the cached pages and
 * those keys.
 */
#include "sending/ui/sentlistmodel.h"

#include "core/database.h"
#include "intake/ui/datedlist.h"

namespace sending {

namespace {

// Row 300 lies on page 2, at offset 44.
constexpr int kPageRows = 128;
// At most 64 pages, or 8192 mails, are kept before the whole cache is dropped.
constexpr int kPagesKept = 64;

} // namespace

SentListModel::SentListModel(const QStringList &titles, QObject *parent)
    : QAbstractTableModel(parent), m_titles(titles), m_iconKeys(titles.size())
{
}

void SentListModel::clear()
{
    // A zero count empties the model, with its order and cached pages.
    setListing(0);
}

void SentListModel::setListing(qint64 count)
{
    beginResetModel();
    m_rows = int(count);
    m_order.clear();
    m_pages.clear();
    endResetModel();
}

const SentMail *SentListModel::cached(int row) const
{
    // Out-of-range rows give null, which mailAt turns into a default SentMail and data into an
    // empty QVariant.
    if (row < 0 || row >= m_rows)
        return nullptr;
    const int page = row / kPageRows;
    auto it = m_pages.constFind(page);
    if (it == m_pages.constEnd()) {
        // When the cache is full, every page goes, not only the oldest one.
        if (m_pages.size() >= kPagesKept)
            m_pages.clear();
        QVector<int> rows;
        const int first = page * kPageRows;
        // The last page may be short: with 300 rows, page 2 holds rows 256 to 299.
        for (int r = first; r < std::min(m_rows, first + kPageRows); ++r)
            rows.append(listingRow(r));
        QVector<SentMail> mails;
        // The filled-in empty page is still cached, so those rows are not fetched again until the
        // cache is cleared.
        try {
            mails = listed_mails(core::db_conn(), rows);
        } catch (const std::exception &) {
            // The listing is gone (the connection was closed): the rows show empty.
            mails.resize(rows.size());
        }
        it = m_pages.insert(page, mails);
    }
    return &it->at(row - page * kPageRows);
}

SentMail SentListModel::mailAt(int row) const
{
    const SentMail *m = cached(row);
    // It returns a copy, which stays valid after its page is dropped.
    return m ? *m : SentMail();
}

void SentListModel::sortBy(int column, Qt::SortOrder order)
{
    // listed_order runs before layoutAboutToBeChanged, so if it throws, the model is left as it
    // was.
    const QVector<int> sorted = listed_order(core::db_conn(), column, order, m_order);
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selected and current rows follow their mails.
    QVector<int> shownAt(sorted.size());
    // shownAt inverts sorted: for sorted [2,0,1] it is [1,2,0].
    for (int r = 0; r < sorted.size(); ++r)
        shownAt[sorted.at(r)] = r;
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before) {
        const int listing = listingRow(i.row());
        // A persistent index whose listing row is past the new order becomes invalid.
        after.append(listing < shownAt.size() ? index(shownAt.at(listing), i.column()) : QModelIndex());
    }
    m_order = sorted;
    m_rows = int(sorted.size());
    // Pages are keyed by display row, so a new order makes every cached page stale.
    m_pages.clear();
    changePersistentIndexList(before, after);
    // The sorted column gets key1 for descending or key2 for ascending, and every other column
    // gets keynone.
    for (int c = 0; c < m_iconKeys.size(); ++c)
        m_iconKeys[c] = c != column                    ? QStringLiteral("keynone")
                        : order == Qt::DescendingOrder ? QStringLiteral("key1")
                                                       : QStringLiteral("key2");
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int SentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int SentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant SentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Any other role returns at once, without fetching a page.
    if (role != Qt::DisplayRole && role != SentIdRole && role != DateKeyRole)
        return {};
    const SentMail *m = cached(index.row());
    if (!m)
        return {};
    // Each key is given on one fixed column only: sentid on column 0, sentKey on column 2.
    if (role == SentIdRole)
        return index.column() == 0 ? QVariant(m->sentid) : QVariant();
    if (role == DateKeyRole)
        return index.column() == 2 ? QVariant(m->sentKey) : QVariant();
    switch (index.column()) { // the order of audit_list's columns
    case 0:
        return m->to;
    case 1:
        return m->subject;
    case 2:
        return m->sentdate;
    default:
        return {};
    }
}

QVariant SentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_titles.at(section);
    if (role == IconKeyRole)
        return m_iconKeys.at(section);
    if (role == Qt::DecorationRole) {
        const QIcon icon = intake::header_icon(m_iconKeys.at(section));
        // A null icon leaves the header without a decoration.
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    return {};
}

Qt::ItemFlags SentListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

} // namespace sending
