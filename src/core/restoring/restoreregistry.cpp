/*
 * Keeps three process-wide lists: blocker callbacks, named settler factories, and the reasons of
 * RestoreBlock objects still alive. restore_blocked asks a running fetch first, then held blocks,
 * then blockers in order of registration, and an empty answer lets a restore go ahead.
 * make_restore_settlers builds settlers from the registered factories.
 */
#include "core/restoring/restoreregistry.h"

#include "core/appflags.h"

#include <algorithm>

namespace core {

namespace {
std::vector<std::function<QString()>> &blockers()
{
    // A function-local static is built on first use, so registering from another file's static
    // initialisation finds it ready.
    static std::vector<std::function<QString()>> list;
    return list;
}

std::vector<std::pair<QString, std::function<std::unique_ptr<RestoreSettler>()>>> &settlers()
{
    static std::vector<std::pair<QString, std::function<std::unique_ptr<RestoreSettler>()>>> list;
    return list;
}
} // namespace

void add_restore_blocker(std::function<QString()> reason)
{
    blockers().push_back(std::move(reason));
}

QString UnreadRows::howMany() const
{
    if (missing == 0)
        return {};
    // Below zero means the count is unknown: missing -1 gives "some", missing 5 gives "up to 5".
    return missing > 0 ? QStringLiteral("up to %1").arg(missing) : QStringLiteral("some");
}

void RestoreSettler::settleReplaced(const QString &) {}

QStringList RestoreSettler::settleRestored(const CarriedFacts &)
{
    return {};
}

void add_restore_settler(const QString &name, std::function<std::unique_ptr<RestoreSettler>()> make)
{
    // A name registered twice keeps its first factory and the later one is dropped.
    for (const auto &known : settlers())
        if (known.first == name)
            return;
    settlers().emplace_back(name, std::move(make));
}

namespace {
std::vector<QString> &heldBy()
{
    static std::vector<QString> reasons;
    return reasons;
}
} // namespace

RestoreBlock::RestoreBlock(const QString &reason) : m_reason(reason)
{
    heldBy().push_back(m_reason);
}

RestoreBlock::~RestoreBlock()
{
    auto &reasons = heldBy();
    // Removes one equal entry, so two blocks with the same reason each take away only their own.
    reasons.erase(std::find(reasons.begin(), reasons.end(), m_reason));
}

QString restore_blocked()
{
    // A fetch yields to the screen while it writes: the file must stay until it ends.
    if (intake_running())
        return QStringLiteral("Mail is being fetched. Please wait until the fetch has ended before restoring a "
                              "backup.");
    // The front is the oldest block still held.
    if (!heldBy().empty())
        return heldBy().front();
    for (const auto &reason : blockers()) {
        const QString text = reason();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

namespace restoring {

std::vector<std::unique_ptr<RestoreSettler>> make_restore_settlers()
{
    std::vector<std::unique_ptr<RestoreSettler>> settling;
    // Each call makes a new settler from every factory, in order of registration.
    for (const auto &[name, make] : settlers())
        settling.push_back(make());
    return settling;
}

} // namespace restoring

} // namespace core
