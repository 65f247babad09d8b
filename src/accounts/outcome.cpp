/*
 * Turns a refused Outcome into a message box; Done and Ignored outcomes stay silent.
 */
#include "accounts/outcome.h"

namespace accounts {

void show_refusal(const Outcome &outcome)
{
    if (outcome.refused())
        core::msgbox(outcome.message, core::MsgButtons::Ok, {}, outcome.icon);
}

} // namespace accounts
