/*
 * Keeps the shared ComposerValues and the sending-route probe as function-local statics; with no
 * probe set, probe_use_mapi answers false.
 */
#include "composer/composervalues.h"

namespace composer {

namespace {
std::function<bool()> &probe()
{
    static std::function<bool()> p;
    return p;
}
} // namespace

ComposerValues &composer_values()
{
    static ComposerValues values;
    return values;
}

bool probe_use_mapi()
{
    return probe() ? probe()() : false;
}

void set_use_mapi_probe(const std::function<bool()> &p)
{
    probe() = p;
}

} // namespace composer
