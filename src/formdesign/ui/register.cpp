/*
 * Registers each window of the form building wizard with core::Screens under a name, each with a
 * factory lambda that creates a fresh instance. Windows registered with Screens::Kind::Dialog are
 * marked as dialogs; the rest use registerForm's default kind. The field editor and its two
 * dialogs are registered once for each DesignPath, so each path gets its own screen name and a
 * window bound to that path. Finally it routes formpublish's page opener to the in-program
 * preview.
 */
#include "formdesign/ui/register.h"

#include "core/ui/screens.h"
#include "formdesign/ui/entry.h"
#include "formdesign/ui/fieldeditor.h"
#include "formdesign/ui/finishing.h"
#include "formdesign/ui/pagepreviewwindow.h"
#include "formdesign/ui/pagesteps.h"
#include "formpublish/formpage.h"

#include <QUrl>

namespace formdesign {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(QStringLiteral("formbuilding_frm"), [] { return new formbuilding_frm; });
    Screens::registerForm(QStringLiteral("builder1_frm"), [] { return new builder1_frm; });
    Screens::registerForm(QStringLiteral("builder2_frm"), [] { return new builder2_frm; });
    Screens::registerForm(QStringLiteral("builder3_frm"), [] { return new builder3_frm; });
    Screens::registerForm(QStringLiteral("builder5_frm"), [] { return new builder5_frm; });
    // The field editor and its windows serve both paths, one name per path.
    for (const DesignPath path : {DesignPath::Template, DesignPath::OwnPage}) {
        // The own-page registrations take an "of_" name; the template path keeps the plain name.
        // step6_frm picks its own name through formName(path).
        const bool own = path == DesignPath::OwnPage;
        // path is captured by value, so each factory builds a window for the path it was
        // registered under, not for whichever path the loop reached last.
        Screens::registerForm(step6_frm::formName(path), [path] { return new step6_frm(path); });
        Screens::registerForm(
            own ? QStringLiteral("of_advanced_frm") : QStringLiteral("advanced_frm"),
            [path] { return new advanced_frm(path); }, Screens::Kind::Dialog);
        Screens::registerForm(
            own ? QStringLiteral("of_listval_frm") : QStringLiteral("Listval_frm"),
            [path] { return new Listval_frm(path); }, Screens::Kind::Dialog);
    }
    Screens::registerForm(QStringLiteral("Preview"), [] { return new Preview; });
    Screens::registerForm(QStringLiteral("builder7_frm"), [] { return new builder7_frm; });
    Screens::registerForm(
        QStringLiteral("link_info"), [] { return new link_info; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("meta_form"), [] { return new meta_form; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("help_meta"), [] { return new help_meta; }, Screens::Kind::Dialog);
    Screens::registerForm(QStringLiteral("finish01"), [] { return new finish01; });
    Screens::registerForm(PagePreviewWindow::formName(), [] { return new PagePreviewWindow; });
    // The form previews show in the program's own view, not in a desktop browser that may be missing.
    formpublish::set_url_opener([](const QUrl &url) { show_page_preview(url.toLocalFile()); });
}

} // namespace formdesign
