#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace core {

// Windows of other subsystems that hold a mail written and not yet sent tell here where it
// waits (their window titles), so that what would throw it away asks first. One teller per
// name: registered again, it replaces the one before.
void add_unsent_mail_teller(const QString &name, std::function<QStringList()> windows);
// The titles of the windows holding such a mail now, each once.
QStringList windows_of_unsent_mail();

// What would throw an unsent mail away.
enum class UnsentMailLoss { ProgramEnd, Restore };
// Names the windows holding an unsent mail and asks whether to go on (No under Enter); true
// when none holds one or the user goes on.
bool may_lose_unsent_mail(UnsentMailLoss loss);

} // namespace core
