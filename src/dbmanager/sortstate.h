#pragma once

#include <Qt>

namespace dbmanager {

// The list's sort rule: a click on the column that is the key reverses the
// direction, a click on another column makes it the key, ascending. A reload
// switches sorting off and keeps the key and the direction.
class SortState {
public:
    void click(int column);
    void switchOff() { m_on = false; }

    int column() const { return m_column; }
    Qt::SortOrder order() const { return m_order; }
    bool isOn() const { return m_on; }

private:
    int m_column = 0;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    bool m_on = false;
};

} // namespace dbmanager
