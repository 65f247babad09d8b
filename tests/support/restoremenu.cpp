/*
 * Sets up File > Restore from Backup for tests: construction registers the screens, counts each
 * requested program end in ends, makes a data folder in a temporary directory and saves it as the
 * backup setting. Destruction removes the end handler.
 */
#include "restoremenu.h"

#include "core/programend.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"

#include <QAction>
#include <QDir>
#include <QTimer>

RestoreMenu::RestoreMenu()
{
    core::register_screens();
    core::set_program_end_handler([this](int) { ++ends; });
    QDir().mkpath(m_backups.filePath(QStringLiteral("data")));
    core::save_setting(QStringLiteral("backup"), m_backups.path());
}

RestoreMenu::~RestoreMenu()
{
    core::set_program_end_handler(nullptr);
}

void RestoreMenu::backUp()
{
    core::copy_database_to(m_backups.filePath(QStringLiteral("data/LumenquillWizard.mdb")));
}

core::menuFrm *RestoreMenu::window()
{
    auto *w = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    if (w)
        w->Timer1->stop();
    return w;
}

QAction *RestoreMenu::item()
{
    core::menuFrm *w = window();
    // Null when the main window could not be loaded.
    return w ? w->findChild<QAction *>(QStringLiteral("rst_bkp")) : nullptr;
}
