/*
 * Keeps the picker's available and chosen lists, each paired index by index with a key list, and
 * moves entries between them. The host fills the lists and sets selections, which validRows trims,
 * deduplicates and sorts. add and remove act on those selections and end in finish, which
 * re-evaluates the arrows and leaves only row 0 of each list selected. In the position-keeping
 * form a parallel positions list follows each change to the chosen list. up and down move only the
 * current chosen row, and the selection follows it.
 */
#include "dbmanager/fieldpickermodel.h"

#include <algorithm>

namespace dbmanager {

QString FieldPickerModel::messageText(Message message)
{
    switch (message) {
    case Message::SelectAField:
        return QStringLiteral("Please Select a field");
    case Message::AlreadySelected:
        return QStringLiteral("You have already selected the field");
    case Message::NothingToRemove:
        return QStringLiteral("No field to be removed");
    case Message::None:
        break;
    }
    return {};
}

FieldPickerModel::FieldPickerModel(Config config) : m_config(config) {}

void FieldPickerModel::setAvailable(const QStringList &names)
{
    setAvailable(names, names);
}

void FieldPickerModel::addAvailable(const QString &name)
{
    addAvailable(name, name);
}

void FieldPickerModel::setChosen(const QStringList &names, const QStringList &positions)
{
    setChosen(names, positions, names);
}

void FieldPickerModel::setAvailable(const QStringList &names, const QStringList &keys)
{
    m_available = names;
    // Keys whose count differs from the names are dropped and the names serve as keys, so the two
    // lists stay aligned index by index.
    m_availableKeys = keys.size() == names.size() ? keys : names;
    m_availableSel.clear();
}

void FieldPickerModel::addAvailable(const QString &name, const QString &key)
{
    m_available.append(name);
    m_availableKeys.append(key);
}

void FieldPickerModel::setChosen(const QStringList &names, const QStringList &positions, const QStringList &keys)
{
    m_chosen = names;
    m_chosenKeys = keys.size() == names.size() ? keys : names;
    m_positions = positions;
    // Pads with empty texts so that every chosen index has a position: 3 names with 1 position
    // gives {p, "", ""}. The full form does not pad.
    if (m_config == Config::PositionKeeping)
        while (m_positions.size() < m_chosen.size())
            m_positions.append(QString());
    m_chosenSel.clear();
    m_current = -1;
}

QList<int> FieldPickerModel::validRows(const QList<int> &rows, qsizetype size)
{
    QList<int> valid;
    // Drops rows out of range and repeated ones, then sorts: {4, 1, 1, 9} with size 5 gives {1,
    // 4}. remove relies on this ascending order.
    for (int r : rows)
        if (r >= 0 && r < size && !valid.contains(r))
            valid.append(r);
    std::sort(valid.begin(), valid.end());
    return valid;
}

void FieldPickerModel::setAvailableSelection(const QList<int> &rows)
{
    m_availableSel = validRows(rows, m_available.size());
}

void FieldPickerModel::setChosenSelection(const QList<int> &rows, int current)
{
    m_chosenSel = validRows(rows, m_chosen.size());
    // The current row is kept only if it is among the valid selected rows; otherwise it is the
    // first selected row, or -1 when none is selected.
    if (current >= 0 && m_chosenSel.contains(current))
        m_current = current;
    else
        m_current = m_chosenSel.isEmpty() ? -1 : m_chosenSel.first();
}

void FieldPickerModel::evaluateArrows()
{
    // Only the full form sets the arrows, so in the position-keeping form they stay false.
    if (m_config == Config::Full)
        m_arrows = m_chosen.size() > 1;
}

// Closing step of Add and Remove: arrows, then only the first item of each list selected.
void FieldPickerModel::finish()
{
    evaluateArrows();
    m_availableSel.clear();
    m_chosenSel.clear();
    m_current = -1;
    if (!m_chosen.isEmpty()) {
        m_chosenSel = {0};
        m_current = 0;
    }
    if (!m_available.isEmpty())
        m_availableSel = {0};
}

FieldPickerModel::Message FieldPickerModel::add()
{
    Message said = Message::None;
    if (m_availableSel.isEmpty()) {
        // The position-keeping form says so only when there is nothing to select.
        if ((m_config == Config::Full && !m_quiet) || m_available.isEmpty())
            said = Message::SelectAField;
    } else {
        for (int row : m_availableSel) {
            const QString &name = m_available.at(row);
            const QString &key = m_availableKeys.at(row);
            // Duplicates are told by key and compared case-sensitively, so two names with the same
            // key count as one field.
            if (m_chosenKeys.contains(key, Qt::CaseSensitive)) {
                // Ends at once: what was appended stays, and nothing is reselected.
                return Message::AlreadySelected;
            }
            if (!m_chosen.isEmpty())
                m_chosenSel.append(int(m_chosen.size()));
            m_chosen.append(name);
            m_chosenKeys.append(key);
            if (m_config == Config::PositionKeeping)
                m_positions.append(QString::number(row + 1));
        }
    }
    finish();
    return said;
}

FieldPickerModel::Message FieldPickerModel::remove()
{
    Message said = Message::None;
    if (m_chosen.isEmpty()) {
        said = Message::NothingToRemove;
    } else {
        // Removes from the highest selected row down so that lower indices stay valid. For
        // selection {1, 3}, removing 1 first would shift the old row 3 to row 2.
        for (auto it = m_chosenSel.crbegin(); it != m_chosenSel.crend(); ++it) {
            m_chosen.removeAt(*it);
            m_chosenKeys.removeAt(*it);
            // In the full form, positions are only what setChosen was given, so the list may be
            // shorter than chosen.
            if (m_config == Config::PositionKeeping && *it < m_positions.size())
                m_positions.removeAt(*it);
        }
    }
    finish();
    return said;
}

void FieldPickerModel::up()
{
    const int p = m_current;
    // There is nothing to move for the top row, for no current row (-1), or for a row out of
    // range.
    if (p <= 0 || p >= m_chosen.size())
        return;
    m_chosen.swapItemsAt(p - 1, p);
    m_chosenKeys.swapItemsAt(p - 1, p);
    // Positions are swapped only when that list reaches row p.
    if (p < m_positions.size())
        m_positions.swapItemsAt(p - 1, p);
    // The selection follows the moved entry, so repeated Up calls keep moving the same field.
    m_chosenSel = {p - 1};
    m_current = p - 1;
}

void FieldPickerModel::down()
{
    const int p = m_current;
    // There is nothing to move for the last row or for no current row.
    if (p < 0 || p + 1 >= m_chosen.size())
        return;
    m_chosen.swapItemsAt(p, p + 1);
    m_chosenKeys.swapItemsAt(p, p + 1);
    if (p + 1 < m_positions.size())
        m_positions.swapItemsAt(p, p + 1);
    m_chosenSel = {p + 1};
    m_current = p + 1;
}

} // namespace dbmanager
