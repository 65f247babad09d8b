#pragma once
// Mail lists with a date column: how their rows sort and how the sorted column
// is marked on the header. The inbox and the sent-mail audit share these.
#include <QIcon>
#include <QString>
#include <QTreeWidgetItem>
#include <Qt>

class QTreeWidget;

namespace intake {

// Rows sort by the text of the column, case-blind; the date column (the one
// titled dateTitle, case-blind) by the key the row keeps under dateKeyRole.
class DatedRow : public QTreeWidgetItem {
public:
    DatedRow(const QStringList &texts, const QString &dateTitle, int dateKeyRole);
    bool operator<(const QTreeWidgetItem &other) const override;

private:
    QString m_dateTitle;
    int m_dateKeyRole;
};

// The header picture of a key: "key1" an arrow down, "key2" an arrow up, else none.
QIcon header_icon(const QString &key);

// Puts the arrow of order on column's header ("key1" down, "key2" up) and
// "keynone" on the others; the key is kept under iconKeyRole of the header item.
void mark_sorted_column(QTreeWidget *list, int column, Qt::SortOrder order, int iconKeyRole);

} // namespace intake
