/*
 * Writes the first-run settings: both names without any check, then the installed flag.
 */
#include "accounts/setup.h"

#include "core/settings.h"
#include "platform/clock.h"

namespace accounts {

using namespace platform;

void save_names(const QString &admin, const QString &org)
{
    core::save_setting(QStringLiteral("admin"), admin);
    core::save_setting(QStringLiteral("org"), org);
}

void mark_accounts_configured()
{
    core::save_setting(QStringLiteral("installed"), QStringLiteral("YES"));
    // Only an empty installeddate is filled, so passing the accounts page again keeps the first
    // date.
    if (core::setting(QStringLiteral("installeddate")).isEmpty())
        core::save_setting(QStringLiteral("installeddate"), core::short_date_text(Clock::today()));
}

} // namespace accounts
