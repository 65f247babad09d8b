#include "import/ui/register.h"

#include "core/ui/screens.h"
#include "import/ui/importcontacts.h"
#include "import/ui/importmain.h"
#include "import/ui/importmdb.h"
#include "import/ui/importstep2.h"
#include "import/ui/importtext.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace import {

using core::Screens;

void register_screens()
{
    Screens::registerForm(
        QStringLiteral("ImportMain"), [] { return new ImportMain; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("importMDBhlp_frm"), [] { return new importMDBhlp_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(QStringLiteral("ImportTxt"), [] { return new ImportTxt(ImportTxt::Mode::Text); });
    Screens::registerForm(QStringLiteral("ImportCSV1"), [] { return new ImportTxt(ImportTxt::Mode::Csv); });
    Screens::registerForm(QStringLiteral("ImportMDB"), [] { return new ImportMDB; });
    Screens::registerForm(QStringLiteral("import"), [] { return new ImportContacts; });
    Screens::registerForm(QStringLiteral("ImportTxt_Step2"), [] { return new ImportStep2(ImportStep2::Path::Text); });
    Screens::registerForm(QStringLiteral("ImportCSV2"), [] { return new ImportStep2(ImportStep2::Path::Csv); });
    Screens::registerForm(QStringLiteral("ImportMDB_step2"),
                          [] { return new ImportStep2(ImportStep2::Path::Database); });
    Screens::registerForm(QStringLiteral("import_step2"), [] { return new ImportStep2(ImportStep2::Path::Contacts); });
}

void close_import_form(const QString &name)
{
    QPointer<QWidget> form = Screens::find(name);
    if (!form)
        return;
    form->hide();
    // Deleting a window inside its own button's click is unsafe; unload it right after,
    // unless it was shown again meanwhile.
    QTimer::singleShot(0, qApp, [name, form] {
        if (form && Screens::find(name) == form && !form->isVisible())
            Screens::unload(name);
    });
}

} // namespace import
