/*
 * One shared ReplyHandover, built on first use, that every caller of reply_handover() reads and
 * writes.
 */
#include "intake/intakestate.h"

namespace intake {

ReplyHandover &reply_handover()
{
    static ReplyHandover handover;
    return handover;
}

} // namespace intake
