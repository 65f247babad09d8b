#include "composer/ui/register.h"

#include "composer/ui/signature.h"
#include "core/prompts.h"
#include "core/ui/screens.h"
#include "platform/ui/htmledit/htmleditor.h"

namespace composer {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        QStringLiteral("Signature"), [] { return new Signature; }, Screens::Kind::Dialog);
    platform::setHtmlEditDialogs({[](const QString &prompt, const QString &title, const QString &value) {
                                      return core::inputbox(prompt, title, value);
                                  },
                                  [](const QString &text) { core::msgbox(text); }});
}

} // namespace composer
