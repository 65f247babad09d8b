/*
 * Gives tree rows a sort order where the date column compares a stored key and every other column
 * compares its text without regard to case. It also maps header icon keys to the style's arrow
 * pictures and marks the sorted column on the header.
 */
#include "intake/ui/datedlist.h"

#include <QApplication>
#include <QStyle>
#include <QTreeWidget>

namespace intake {

QIcon header_icon(const QString &key)
{
    if (key == QLatin1String("key1"))
        return QApplication::style()->standardIcon(QStyle::SP_ArrowDown);
    if (key == QLatin1String("key2"))
        return QApplication::style()->standardIcon(QStyle::SP_ArrowUp);
    return {};
}

DatedRow::DatedRow(const QStringList &texts, const QString &dateTitle, int dateKeyRole)
    : QTreeWidgetItem(texts), m_dateTitle(dateTitle.toUpper()), m_dateKeyRole(dateKeyRole)
{
}

bool DatedRow::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *list = treeWidget();
    const int c = list ? list->sortColumn() : 0;
    // The header title is upper-cased on each compare against the title upper-cased once in the
    // constructor. A row outside any tree compares column 0 as text.
    if (list && list->headerItem()->text(c).toUpper() == m_dateTitle)
        return data(c, m_dateKeyRole).toString() < other.data(c, m_dateKeyRole).toString();
    return text(c).compare(other.text(c), Qt::CaseInsensitive) < 0;
}

void mark_sorted_column(QTreeWidget *list, int column, Qt::SortOrder order, int iconKeyRole)
{
    for (int c = 0; c < list->columnCount(); ++c) {
        QString key = QStringLiteral("keynone");
        // A column number outside the list's range leaves every header marked "keynone".
        if (c == column)
            key = order == Qt::DescendingOrder ? QStringLiteral("key1") : QStringLiteral("key2");
        list->headerItem()->setData(c, iconKeyRole, key);
        list->headerItem()->setIcon(c, header_icon(key));
    }
}

} // namespace intake
