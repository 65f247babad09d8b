/*
 * Maps each form name to a factory and a kind: the Accounts page opens as a child, and both setup
 * pages open as windows, so Screens::show(name) can build them.
 */
#include "accounts/ui/register.h"

#include "accounts/ui/accounts.h"
#include "accounts/ui/stage1.h"
#include "accounts/ui/stage3.h"
#include "core/ui/screens.h"

namespace accounts {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        Accounts::formName(), [] { return new Accounts; }, Screens::Kind::Child);
    Screens::registerForm(
        Stage1::formName(), [] { return new Stage1; }, Screens::Kind::Window);
    Screens::registerForm(
        Stage3::formName(), [] { return new Stage3; }, Screens::Kind::Window);
}

} // namespace accounts
