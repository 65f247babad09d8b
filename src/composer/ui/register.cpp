/*
 * The Signature dialog and the composer window are registered with the screen registry. A
 * single-mail address picker is installed for the composer. The HTML editor's input and message
 * prompts are routed to core::inputbox and core::msgbox.
 */
#include "composer/ui/register.h"

#include "composer/ui/composer_frm.h"
#include "composer/ui/signature.h"
#include "core/prompts.h"
#include "core/ui/screens.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/ui/selmailids_frm.h"

namespace composer {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        QStringLiteral("Signature"), [] { return new Signature; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("composer_frm"), [] { return new composer_frm; }, Screens::Kind::Child);
    // The single-mail address picker hands its To text to its opener.
    set_address_picker([]() -> std::optional<QString> {
        // Without the recipients screen registered, the picker behaves as if cancelled.
        if (!Screens::isRegistered(QStringLiteral("selmailids_frm")))
            return std::nullopt;
        auto *picker = Screens::load<recipients::selmailids_frm>(QStringLiteral("selmailids_frm"));
        if (!picker)
            return std::nullopt;
        std::optional<QString> to;
        // The handler writes into the local to. Because exec blocks until the picker closes, to
        // holds the picked text afterwards, or stays nullopt if the handler never ran.
        picker->setToHandler([&to](const QString &text) { to = text; });
        picker->exec();
        Screens::unload(QStringLiteral("selmailids_frm"));
        return to;
    });
    platform::setHtmlEditDialogs({[](const QString &prompt, const QString &title, const QString &value) {
                                      return core::inputbox(prompt, title, value);
                                  },
                                  [](const QString &text) { core::msgbox(text); }});
}

} // namespace composer
