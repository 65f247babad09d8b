/*
 * One shared DesignState, made on first use; reset_state restores its defaults.
 */
#include "formdesign/designstate.h"

namespace formdesign {

DesignState &state()
{
    static DesignState s;
    return s;
}

void reset_state()
{
    state() = DesignState{};
}

} // namespace formdesign
