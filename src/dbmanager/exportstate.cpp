/*
 * Keeps the wizard's one state in a function-local static, which reset overwrites with defaults,
 * and maps a delimiter list place to its character.
 */
#include "dbmanager/exportstate.h"

namespace dbmanager {

ExportState &export_state()
{
    static ExportState state;
    return state;
}

void reset_export_state()
{
    export_state() = ExportState{};
}

QString delimiter_for_index(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral(":");
    case 2:
        return QStringLiteral(";");
    case 3:
        return QStringLiteral(",");
    default:
        // Place 0 and any unknown place give tab.
        return QStringLiteral("\t");
    }
}

} // namespace dbmanager
