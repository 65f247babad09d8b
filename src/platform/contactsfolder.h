#pragma once

#include <QString>

namespace platform {

// The contacts folder (setting mailclient/contacts): a folder of vCard files.
QString defaultContactsFolder(); // $XDG_DATA_HOME/contacts
QString contactsFolder();        // the setting, else the default
void saveContactsFolder(const QString &folder);

} // namespace platform
