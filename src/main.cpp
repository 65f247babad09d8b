/*
 * Starts the application. It sets the process options the web engine needs before QApplication
 * exists and reads an optional --home program-folder override. It installs the Qt prompt, help,
 * long-wait and logon services and registers every subsystem's screens. It then hands run_program
 * a step that lays out the program folder and installs the form and template assets, and finishes
 * the outstanding jobs before returning the exit status.
 */
#include "accounts/ui/register.h"
#include "composer/ui/register.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/programend.h"
#include "core/prompts.h"
#include "core/ui/helpwindow.h"
#include "core/ui/longwaitwindow.h"
#include "core/ui/qtprompts.h"
#include "core/ui/register.h"
#include "core/ui/startup.h"
#include "dbmanager/ui/register.h"
#include "formdesign/ui/ownpage_register.h"
#include "formdesign/ui/register.h"
#include "formpublish/assets.h"
#include "formpublish/ui/register.h"
#include "ftp/ui/register.h"
#include "import/ui/register.h"
#include "intake/ui/register.h"
#include "labels/ui/register.h"
#include "mapping/ui/register.h"
#include "platform/programfolder.h"
#include "platform/ui/logondialog.h"
#include "recipients/ui/register.h"
#include "sending/ui/register.h"
#include "templates/templatefile.h"
#include "templates/ui/register.h"

#include <QApplication>
#include <QCommandLineParser>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // The HTML editor's web engine: shared GL contexts must be asked for before
    // the application exists, and Chromium's sandbox cannot start as root.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Applies only when running as effective root and the variable is not already set; a value the
    // user has set is left alone.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumenquill Wizard"));
    QApplication::setOrganizationName(QStringLiteral("corvalabiz"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lumenquill Wizard"));
    parser.addHelpOption();
    QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Use DIR as the program folder."),
                            QStringLiteral("DIR"));
    parser.addOption(home);
    parser.process(app);
    // The override is applied before run_program, so the folder layout and asset installation both
    // use it.
    if (parser.isSet(home))
        platform::ProgramFolder::setOverride(parser.value(home));

    // prompts lives on main's stack for the whole run, and the installed pointer refers to it.
    core::QtPrompts prompts;
    core::Prompts::install(&prompts);
    core::HelpWindow::install();
    core::longwait_frm::install();
    platform::installLogonDialog();
    platform::setFolderChooser(
        [](const QString &title, const QString &dir) { return core::Prompts::instance().folder(title, dir); });

    core::register_screens();
    accounts::register_screens();
    intake::register_screens();
    mapping::register_screens();
    dbmanager::register_screens();
    labels::register_screens();
    recipients::register_screens();
    formdesign::register_screens();
    formdesign::register_ownpage_screens();
    formpublish::register_screens();
    import::register_screens();
    ftp::register_screens();
    sending::register_screens();
    templates::register_screens();
    composer::register_screens();

    const int status = core::run_program(app, [] {
        // The folder is laid out before the form and template assets are installed into it.
        platform::ProgramFolder::ensureLaidOut();
        formpublish::install_form_assets();
        templates::install_template_assets();
    });
    // What the windows started as they closed was stopped at once: it ends here, within the
    // end's deadline, and nothing is left to touch a connection after main.
    core::finish_program_jobs();
    return status;
}
