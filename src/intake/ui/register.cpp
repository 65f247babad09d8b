#include "intake/ui/register.h"

#include "core/ui/screens.h"
#include "intake/intakesettler.h"
#include "intake/ui/autoresponder.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/mfetchinprogress_frm.h"
#include "intake/ui/showdetails.h"

namespace intake {

void register_screens()
{
    register_intake_settler();
    core::Screens::registerForm(
        QStringLiteral("autoresponder"), [] { return new autoresponder; }, core::Screens::Kind::Dialog);
    core::Screens::registerForm(QStringLiteral("mfetchinprogress_frm"), [] { return new mfetchinprogress_frm; });
    core::Screens::registerForm(QStringLiteral("mailfrm"), [] { return new mailfrm; });
    core::Screens::registerForm(
        QStringLiteral("Showdetails"), [] { return new Showdetails; }, core::Screens::Kind::Child);
}

} // namespace intake
