/*
 * Registers the FTP window as a child screen named newtran, built anew by its factory.
 */
#include "ftp/ui/register.h"

#include "core/ui/screens.h"
#include "ftp/ui/newtran.h"

namespace ftp {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        QStringLiteral("newtran"), [] { return new newtran; }, Screens::Kind::Child);
}

} // namespace ftp
