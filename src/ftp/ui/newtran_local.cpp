// The local pane: places, navigation and the folder and file buttons.
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/chosenitem.h"
#include "ftp/ui/newtran.h"
#include "platform/textfile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStorageInfo>
#include <QTreeWidget>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

namespace ftp {

namespace {

// Removes a folder with all it holds; links inside are removed, never followed.
bool removeTree(const QString &path)
{
    // remove_all takes an error_code, so a failure partway sets ec instead of throwing. Success
    // needs no error, nothing left at the path, and no dangling link either: QFileInfo::exists
    // follows links and would miss one, so isSymLink checks for it.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    return !ec && !QFileInfo(path).exists() && !QFileInfo(path).isSymLink();
}

// Used to stop the rename and delete buttons acting on the "." and ".." entries of the folders
// list.
bool isDotEntry(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// Restores the normal pointer on every way out of an operation.
struct BusyPointer {
    // The wait cursor is pushed on Qt's override stack here and popped in the destructor, so each
    // early return pops exactly one. Dialogs push their own arrow cursor on top of it.
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The list always starts with "/", then the home folder unless it is "/". After that come valid
// mounted volumes whose root is under /media/, /mnt/ or /run/media/, skipping "/" and home. Each
// item's data holds the bare root path; the text adds a label. For "/media/usb", when displayName
// equals the root, the label falls back to the last path part: "/media/usb [usb]".
void newtran::fill_drives()
{
    drv->clear();
    drv->addItem(QStringLiteral("/ [Computer]"), QStringLiteral("/"));
    const QString home = QDir::homePath();
    if (home != QLatin1String("/"))
        drv->addItem(home + QStringLiteral(" [Home]"), home);
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        const QString root = v.rootPath();
        if (!v.isValid() || root == QLatin1String("/") || root == home)
            continue;
        // Removable and extra disks, not the system's own mounts.
        const bool place = root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/mnt/")) ||
                           root.startsWith(QLatin1String("/run/media/"));
        if (!place)
            continue;
        const QString label = v.displayName() == root ? QFileInfo(root).fileName() : v.displayName();
        drv->addItem(root + QStringLiteral(" [") + label + QLatin1Char(']'), root);
    }
}

// With no item or empty data it falls back to "/". A slash is appended so names can be
// concatenated straight on: "/home/user" becomes "/home/user/".
QString newtran::driveRoot() const
{
    QString root = drv->currentData().toString();
    if (root.isEmpty())
        root = QStringLiteral("/");
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

// The folder handed over with the window (the publisher's form, the template wizard's
// pictures) shows in the local pane from the start, on the place that holds it.
void newtran::openStartupFolder()
{
    // Nothing happens when the setting is empty or does not name an existing folder.
    QString start = core::setting(QStringLiteral("startup_dir")).trimmed();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        return;
    if (!start.endsWith(QLatin1Char('/')))
        start += QLatin1Char('/');
    // This picks the place with the longest root that prefixes the folder. For "/home/user/site/"
    // with places "/" and "/home/user", "/home/user/" matches and is longer than "/", so index 1
    // wins. Index 0 ("/") matches any absolute path, so it is the fallback.
    int place = 0;
    for (int i = 0; i < drv->count(); ++i) {
        QString root = drv->itemData(i).toString();
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        if (start.startsWith(root) && root.size() > drv->itemData(place).toString().size())
            place = i;
    }
    drv->setCurrentIndex(place);
    getlocal(start);
}

// Both the list and the path box go to the place's root. Every other local operation builds its
// paths from Text2, so the box must be set here.
void newtran::drv_Change()
{
    const QString root = driveRoot();
    getlocal(root);
    Text2->setText(root);
}

// Text2 is expected to end with '/'. The search for ".." starts at size-2 to skip that trailing
// slash: "/home/user/" finds the slash at index 5 and becomes "/home/". At "/" the size check
// leaves the folder as it is.
void newtran::navigateLocal(const QString &entry)
{
    if (entry == QLatin1String(".")) {
        drv_Change();
        return;
    }
    const QString here = Text2->text();
    if (entry == QLatin1String("..")) {
        const int slash = here.lastIndexOf(QLatin1Char('/'), here.size() - 2);
        if (here.size() > 1 && slash >= 0)
            getlocal(here.left(slash + 1));
        return;
    }
    getlocal(here + entry + QLatin1Char('/'));
}

QString newtran::askLocalName(const QString &prompt, const QString &proposed, bool mkdir, bool *ended)
{
    *ended = false;
    // The dialog repeats until a usable name comes back or the user gives up. getname has already
    // trimmed the name. "**" shows the rule again (mkdir lists the allowed characters), and cancel
    // sets *ended.
    for (;;) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const QString name = getname(prompt, QStringLiteral("Enter.."), proposed);
        QApplication::restoreOverrideCursor();
        if (name == QLatin1String("***")) {
            *ended = true;
            return {};
        }
        if (name == QLatin1String("**")) {
            core::msgbox(mkdir ? QStringLiteral("Do not enter any special characters. Enter (A to Z), (0 to 9), _, "
                                                "blank space")
                               : QStringLiteral("Do not enter any special characters."));
            continue;
        }
        // An empty name is never accepted for a new folder. For a rename, Yes asks again, while No
        // refreshes the list and ends with *ended.
        if (name.isEmpty()) {
            if (mkdir) {
                core::msgbox(QStringLiteral("Give some name to Folder"), core::MsgButtons::Ok,
                             QStringLiteral("Enter,,,"));
                continue;
            }
            if (core::msgbox(QStringLiteral("The name you have entered is not valid. Do you want to change then?"),
                             core::MsgButtons::YesNo, QStringLiteral("Check.."),
                             core::MsgIcon::Question) == core::MsgAnswer::Yes)
                continue;
            getlocal(Text2->text());
            *ended = true;
            return {};
        }
        return name;
    }
}

void newtran::Command12_Click()
{
    BusyPointer busy;
    const QTreeWidgetItem *chosen = core::chosen_item(ListView3);
    // With no folder chosen it goes up one level, just as ".." would.
    navigateLocal(chosen ? chosen->text(0) : QStringLiteral(".."));
}

void newtran::Command13_Click()
{
    getlocal(Text2->text());
}

void newtran::Command10_Click()
{
    BusyPointer busy;
    bool ended = false;
    const QString name = askLocalName(QStringLiteral("Enter the name of directory"), {}, true, &ended);
    if (ended)
        return;
    // The folder is made under the current path in Text2. QDir::mkdir returning false is logged
    // and shown with the already-exists message, and the list is left unrefreshed.
    if (QDir().mkdir(Text2->text() + name)) {
        listadd(name + QStringLiteral(" folder created"));
        getlocal(Text2->text());
    } else {
        listadd(name + QStringLiteral(" Folder already exists"));
        core::msgbox(QStringLiteral("This Folder already exists"), core::MsgButtons::Ok,
                     QStringLiteral("Folder exists"));
    }
}

void newtran::Command9_Click()
{
    BusyPointer busy;
    const QTreeWidgetItem *chosen = core::chosen_item(ListView3);
    if (!chosen || isDotEntry(chosen->text(0))) {
        core::msgbox(QStringLiteral("Please select a folder other than . or .."));
        return;
    }
    const QString old = chosen->text(0);
    bool ended = false;
    const QString name = askLocalName(QStringLiteral("Enter the name of new directory"), old, false, &ended);
    if (ended)
        return;
    // The duplicate check uses the folder names in local_dirs, compared case-sensitively.
    // renameNoReplace is then checked for a non-zero result, which is shown as "Permission
    // denied".
    if (local_dirs.contains(name)) {
        core::msgbox(QStringLiteral("Folder already exists. No two folders can have the same name"));
        return;
    }
    if (platform::renameNoReplace(Text2->text() + old, Text2->text() + name) != 0) {
        core::msgbox(QStringLiteral("Permission denied"));
        return;
    }
    getlocal(Text2->text());
}

void newtran::Command20_Click()
{
    BusyPointer busy;
    const QList<QTreeWidgetItem *> sel = selectedInOrder(ListView4);
    // Renaming needs exactly one selected file. selectedInOrder reads the files list in list
    // order.
    if (sel.size() > 1) {
        core::msgbox(QStringLiteral("Cannot change name for more than one file"));
        listadd(QStringLiteral("Cannot change name for more than one file"));
        return;
    }
    if (sel.isEmpty()) {
        core::msgbox(QStringLiteral("Select the file to rename"));
        return;
    }
    const QString old = sel.first()->text(0);
    bool ended = false;
    const QString name = askLocalName(QStringLiteral("Enter the name of new file"), old, false, &ended);
    if (ended)
        return;
    if (local_files.contains(name)) {
        core::msgbox(QStringLiteral("File already exists. No two files can have the same name"));
        listadd(QStringLiteral("File already exists. No two files can have the same name"));
        return;
    }
    if (platform::renameNoReplace(Text2->text() + old, Text2->text() + name) != 0) {
        core::msgbox(QStringLiteral("Permission denied"));
        listadd(QStringLiteral("Permission denied"));
        return;
    }
    getlocal(Text2->text());
}

void newtran::Command8_Click()
{
    BusyPointer busy;
    const QList<QTreeWidgetItem *> sel = selectedInOrder(ListView4);
    if (sel.isEmpty())
        return;
    // The names are copied before any dialog opens, so the loop depends only on the text and not
    // on the items. Each file is confirmed on its own, and No skips just that file. The first
    // remove that fails stops the rest and returns before the list refresh.
    QStringList names;
    for (const QTreeWidgetItem *item : sel)
        names << item->text(0);
    for (const QString &name : names) {
        if (!confirmDelete(name, QStringLiteral("file"), QStringLiteral("Delete?."), core::MsgIcon::None))
            continue;
        if (!QFile::remove(Text2->text() + name)) {
            core::msgbox(QStringLiteral("Permission denied or it may be in use"), core::MsgButtons::Ok,
                         QStringLiteral("Folder exists"));
            return;
        }
    }
    getlocal(Text2->text());
}

void newtran::Command14_Click()
{
    BusyPointer busy;
    // Only the single chosen folder is deleted, together with everything inside it through
    // removeTree. On success a line is logged and the list is reread.
    const QTreeWidgetItem *chosen = core::chosen_item(ListView3);
    if (!chosen)
        return;
    const QString name = chosen->text(0);
    if (isDotEntry(name)) {
        core::msgbox(QStringLiteral("Please select a folder other than . or .."));
        return;
    }
    if (!confirmDelete(name, QStringLiteral("folder"), QStringLiteral("Delete?."), core::MsgIcon::None))
        return;
    if (!removeTree(Text2->text() + name)) {
        core::msgbox(QStringLiteral("Permission denied or it may be in use"), core::MsgButtons::Ok,
                     QStringLiteral("Folder exists"));
        return;
    }
    listadd(name + QStringLiteral(" folder deleted"));
    getlocal(Text2->text());
}

} // namespace ftp
