#pragma once

#include "core/restoring/backup.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace core::restoring {

// Takes the facts from outside over from replaced into restored (a file of its own).
// A damaged file gives what can still be read; what it cannot give is returned as
// lines for the user, and in unread, table by table.
QStringList carryFacts(const QString &restored, const QString &replaced, bool replacedSound,
                       QHash<QString, UnreadRows> *unread);

} // namespace core::restoring
