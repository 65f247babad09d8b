/*
 * Registers the intake subsystem's forms by name with the screen registry, each with a factory
 * that makes a new instance, and hooks up the intake settler and a startup task.
 */
#include "intake/ui/register.h"

#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "intake/intakesettler.h"
#include "intake/replyrecord.h"
#include "intake/ui/autoresponder.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/mfetchinprogress_frm.h"
#include "intake/ui/showdetails.h"

#include <utility>

namespace intake {

void register_screens()
{
    register_intake_settler();
    static bool once = false;
    // std::exchange sets the flag and returns its old value, so repeated calls add the start task
    // only once.
    if (!std::exchange(once, true)) {
        // Rows of replies an earlier run could not write: the database may take them now.
        core::add_start_task(write_waiting_reply_rows);
    }
    core::Screens::registerForm(
        QStringLiteral("autoresponder"), [] { return new autoresponder; }, core::Screens::Kind::Dialog);
    core::Screens::registerForm(QStringLiteral("mfetchinprogress_frm"), [] { return new mfetchinprogress_frm; });
    core::Screens::registerForm(QStringLiteral("mailfrm"), [] { return new mailfrm; });
    core::Screens::registerForm(
        QStringLiteral("Showdetails"), [] { return new Showdetails; }, core::Screens::Kind::Child);
}

} // namespace intake
