#pragma once

#include <QTemporaryDir>

class QAction;
namespace core {
class menuFrm;
}

// File > Restore from Backup as the user meets it: the core screens registered (after
// the test's own reset), a backup folder set, the program's end counted instead of done.
class RestoreMenu {
public:
    RestoreMenu();
    ~RestoreMenu();
    RestoreMenu(const RestoreMenu &) = delete;
    RestoreMenu &operator=(const RestoreMenu &) = delete;

    // A backup of the database as it is now, where the restore proposes it.
    void backUp();
    // The main window, its timer stopped (tests tick it themselves), and its menu item.
    core::menuFrm *window();
    QAction *item();

    int ends = 0;

private:
    QTemporaryDir m_backups;
};
