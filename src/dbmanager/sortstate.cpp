/*
 * Applies one header click to the sort rule; every click leaves sorting on, and only switchOff
 * turns it off.
 */
#include "dbmanager/sortstate.h"

namespace dbmanager {

void SortState::click(int column)
{
    if (column == m_column)
        m_order = m_order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else {
        m_column = column;
        m_order = Qt::AscendingOrder;
    }
    m_on = true;
}

} // namespace dbmanager
