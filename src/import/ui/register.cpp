/*
 * Binds each import screen name to a factory lambda that builds a fresh window of the matching
 * class, so the screen registry can create them by name. Several names share one class and differ
 * only in the argument passed to its constructor: the text and CSV first steps both build
 * ImportTxt, and the four second steps all build ImportStep2.
 */
#include "import/ui/register.h"

#include "core/ui/screens.h"
#include "import/ui/importcontacts.h"
#include "import/ui/importmain.h"
#include "import/ui/importmdb.h"
#include "import/ui/importstep2.h"
#include "import/ui/importtext.h"

namespace import {

using core::Screens;

void register_screens()
{
    // Only these first two registrations pass Screens::Kind::Dialog; the rest use registerForm's
    // default kind.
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

} // namespace import
