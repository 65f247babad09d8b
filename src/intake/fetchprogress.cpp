/*
 * One process-wide FetchProgress, built on first use, that every caller of instance() shares.
 */
#include "intake/fetchprogress.h"

namespace intake {

FetchProgress &FetchProgress::instance()
{
    static FetchProgress hub;
    return hub;
}

} // namespace intake
