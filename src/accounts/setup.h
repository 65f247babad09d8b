#pragma once

#include <QString>

namespace accounts {

// The first-run setup's own writes.

// The welcome page's names, saved as typed.
void save_names(const QString &admin, const QString &org);

// The accounts page is passed: installed = "YES"; installeddate keeps the first date.
void mark_accounts_configured();

} // namespace accounts
