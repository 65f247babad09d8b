/*
 * Registers the sending module's screens with core::Screens, and on the first call only adds the
 * process-wide hooks: the start task that offers unfinished mailings, program-end handling, the
 * queue settler, and a backup-restore blocker. The form registrations below run again on every
 * call.
 */
#include "sending/ui/register.h"

#include "core/programend.h"
#include "core/restoring/backup.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "sending/queuesettler.h"
#include "sending/sendqueue.h"
#include "sending/ui/auditorview.h"
#include "sending/ui/newmail.h"
#include "sending/ui/unsub_frm.h"

namespace sending {

void register_screens()
{
    using core::Screens;
    // The static flag keeps the start task, the settler and the blocker from being added twice
    // when register_screens runs again.
    static bool once = false;
    if (!once) {
        once = true;
        core::add_start_task(offer_unfinished_mailings);
        // No mail is handed over while the program ends: its end stops the runs still going.
        core::install_program_end();
        register_queue_settler();
        // The blocker returns its message only while mailing_being_sent() holds, and an empty
        // QString otherwise.
        core::add_restore_blocker([] {
            return mailing_being_sent()
                       ? QStringLiteral("A mailing is being sent. Please wait until it has ended, or stop it, "
                                        "before restoring a backup.")
                       : QString();
        });
    }
    register_auditor_view();
    Screens::registerForm(
        QStringLiteral("unsub_frm"), [] { return new unsub_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("unsubconfirm_frm"), [] { return new unsubconfirm_frm; }, Screens::Kind::Dialog);
    // NewMail is built by make_mailing_manager, not by new, so it opens on the mailing that
    // show_mailing_manager asked for, else on the current one.
    Screens::registerForm(
        QStringLiteral("NewMail"), [] { return make_mailing_manager(); }, Screens::Kind::Window);
    Screens::registerForm(
        QStringLiteral("unsub_help_frm"), [] { return new unsub_help_frm; }, Screens::Kind::Dialog);
}

} // namespace sending
