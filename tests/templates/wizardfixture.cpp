/*
 * Prepares and clears away the wizard's screens around each test. Web engine settings are made
 * once, when the program starts. Each test then gets fresh template assets, newly registered
 * screens and empty background and logo paths. Teardown unloads every screen and runs pending
 * deletions before the home folder goes.
 */
#include "wizardfixture.h"

#include "core/ui/screens.h"
#include "templates/templatefile.h"
#include "templates/ui/register.h"

#include <QCoreApplication>

namespace {
// The web engine runs offscreen in the test environment.
const bool engineEnvironment = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // This runs during static initialisation, so the attribute is set before any application
    // object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
} // namespace

void WizardScreensTest::SetUp()
{
    TestHome::SetUp();
    templates::install_template_assets();
    core::Screens::reset();
    templates::register_screens();
    // Picture paths chosen by an earlier test would otherwise carry over into this one.
    templates::wizard_bg_picture_path().clear();
    templates::wizard_logo_picture_path().clear();
}

void WizardScreensTest::TearDown()
{
    core::Screens::unloadAll();
    core::Screens::reset();
    // Unloading queues deletions, and these must run before TestHome tears down the folder.
    settle();
    TestHome::TearDown();
}

void WizardScreensTest::settle()
{
    // One pass can post further events, so three rounds of deferred deletes and event processing
    // are run.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
