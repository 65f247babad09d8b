/*
 * Runs acceptance tests against the program's full set of screens. SetUp clears the map draft and
 * shared flags, replaces the program-end handler with one that ignores its code, then registers
 * each module's screens. TearDown first drops the screens and delivers deferred deletes, then
 * undoes the rest before the test home goes.
 */
#include "programscreens.h"

#include "accounts/ui/register.h"
#include "core/appflags.h"
#include "core/programend.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "dbmanager/ui/register.h"
#include "intake/ui/register.h"
#include "mapping/mapdraft.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/register.h"

#include <QCoreApplication>

using core::Screens;

void ProgramScreens::SetUp()
{
    TestHome::SetUp();
    mapping::map_draft().reset();
    core::reset_app_flags();
    core::set_program_end_handler([](int) {});
    registerScreens();
}

void ProgramScreens::TearDown()
{
    Screens::reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mapping::set_hourglass(false);
    mapping::map_draft().reset();
    core::set_program_end_handler(nullptr);
    core::reset_app_flags();
    TestHome::TearDown();
}

void ProgramScreens::registerScreens()
{
    // Cleared first, so a second call starts from no registrations at all.
    Screens::reset();
    core::register_screens();
    accounts::register_screens();
    intake::register_screens();
    mapping::register_screens();
    dbmanager::register_screens();
}

void ProgramScreens::settle()
{
    // Three rounds, so deletes posted while handling events are delivered too.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
