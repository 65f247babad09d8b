#include "core/ui/startup.h"

#include "core/database.h"
#include "core/install.h"
#include "core/programend.h"
#include "core/prompts.h"
#include "core/restoring/folderidentity.h"
#include "core/singleinstance.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace core {

bool Main()
{
    bool installed = false;
    try {
        if (!open_database()) {
            end_program(1);
            return false;
        }
        // Its backups are known as this folder's by it.
        remember_folder_identity();
        installed = setup_finished();
    } catch (const platform::LqError &e) {
        msgbox(e.description(), MsgButtons::Ok, QString(), MsgIcon::Critical);
        end_program(1);
        return false;
    }

    if (!installed) {
        // The settings store makes its own root on the first write.
        // Without the setup's welcome page its last page still lets the user finish.
        Screens::show(Screens::isRegistered(QStringLiteral("Stage1")) ? QStringLiteral("Stage1")
                                                                      : QStringLiteral("backup_frm"));
        return true;
    }

    try {
        seed_domains();
        record_install_location();
        refresh_domain_tbl();
    } catch (const platform::LqError &e) {
        msgbox(e.description(), MsgButtons::Ok, QString(), MsgIcon::Critical);
        end_program(1);
        return false;
    }
    Screens::show(QStringLiteral("menuFrm"));
    Screens::show(QStringLiteral("frmSplash"));
    return true;
}

namespace {
std::vector<std::function<void()>> &startTasks()
{
    static std::vector<std::function<void()>> tasks;
    return tasks;
}
} // namespace

void add_start_task(std::function<void()> task)
{
    startTasks().push_back(std::move(task));
}

void run_start_tasks()
{
    for (const auto &task : startTasks())
        task();
}

int run_program(QApplication &app, const std::function<void()> &layOut)
{
    // Held until the process ends: the jobs stopped after the loop still write.
    static std::unique_ptr<SingleInstance> guard;
    if (!guard || !guard->held())
        guard = std::make_unique<SingleInstance>(platform::ProgramFolder::path());
    // Before anything of the folder or its database is opened or written.
    if (!guard->acquire()) {
        msgbox(guard->refusal());
        return 1;
    }
    // A database another program holds (a link may lead to any file) is only read, and told
    // before anything is written; the start lets go of the folder before it says so.
    if (const QString held = database_held_elsewhere(); !held.isEmpty()) {
        guard.reset();
        msgbox(held, MsgButtons::Ok, QString(), MsgIcon::Critical);
        return 1;
    }
    // A database the lay-out makes is held before it has its name: a second first start on
    // the folder finds it held, never free.
    platform::ProgramFolder::setNewDatabaseHold([](const QString &file) { return guard->holdNewDatabase(file); });
    try {
        if (layOut)
            layOut();
    } catch (const platform::LqError &e) {
        platform::ProgramFolder::setNewDatabaseHold({});
        msgbox(e.description());
        return 1;
    }
    platform::ProgramFolder::setNewDatabaseHold({});
    // A folder laid out just now has its database from here on.
    if (!guard->holdDatabase()) {
        msgbox(guard->refusal());
        return 1;
    }
    // Once the loop has returned, every job still running is stopped and waited for.
    install_program_end();
    if (!Main())
        return 1;
    const int status = app.exec();
    close_all_windows();
    return status;
}

void close_all_windows()
{
    Screens::unloadAll();
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!w->parentWidget())
            windows.append(w);
    // A window may own another; the pointers tell which are gone already.
    for (const QPointer<QWidget> &w : windows)
        delete w.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace core
