/*
 * Holds the set-up wizard's backup-folder page and the backup taken on exit. The page builds its
 * own layout and fills the folder field from the "backup" setting. Next checks the folder, can
 * create it, prepares it, saves it with the install location, closes the page, finishes the setup
 * tables and then calls Main(). Back returns to Stage3. backup_on_exit asks for a target file,
 * copies the database there, and copies the forms into an html folder.
 */
#include "core/ui/backup_frm.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace core {

namespace {
const QString kPage = QStringLiteral("backup_frm");

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

backup_frm::backup_frm(QWidget *parent) : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(kPage);
    setWindowTitle(QStringLiteral("Backup"));

    Label1 = new QLabel(QStringLiteral("Please choose a folder where you would like the backup copy of Lumenquill "
                                       "Wizard to be located:"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Folder_t = new QLineEdit(this);
    Folder_t->setObjectName(QStringLiteral("Folder_t"));
    browserforfolders = button(QStringLiteral("browserforfolders"), QStringLiteral("Browse"), this);
    back_b = button(QStringLiteral("back_b"), QStringLiteral("« Back"), this);
    next_b = button(QStringLiteral("next_b"), QStringLiteral("Next »"), this);
    next_b->setDefault(true);
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"), this);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(Folder_t, 1);
    folderRow->addWidget(browserforfolders);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch(1);
    buttons->addWidget(back_b);
    buttons->addWidget(next_b);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(Label1);
    layout->addSpacing(8);
    layout->addLayout(folderRow);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setFixedSize(561, 338);
    // The set-up's last page: where its pages were.
    place_wizard_page(this, QStringLiteral("set-up"));

    connect(browserforfolders, &QPushButton::clicked, this, &backup_frm::browserforfolders_Click);
    connect(next_b, &QPushButton::clicked, this, &backup_frm::next_b_Click);
    // Wires the dialog keys to next_b, so Next is the page's default action.
    set_dialog_keys(this, next_b, nullptr);
    connect(back_b, &QPushButton::clicked, this, &backup_frm::back_b_Click);
    connect(help_b, &QPushButton::clicked, this, [] { show_help(4); });
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [] { show_help(4); });

    // An unset backup setting leaves the field empty.
    Folder_t->setText(setting(QStringLiteral("backup")));
}

QString backup_frm::BrowseForFolder(const QString &start)
{
    return Prompts::instance().folder(QStringLiteral("Choose the folder for the backup copies"), start);
}

void backup_frm::browserforfolders_Click()
{
    QString start = Folder_t->text();
    // One trailing slash is dropped unless the text is just "/": "/home/a/" becomes "/home/a".
    if (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    const QString picked = BrowseForFolder(start);
    // An empty answer leaves the field as it was.
    if (!picked.isEmpty())
        Folder_t->setText(picked);
}

void backup_frm::next_b_Click()
{
    QString folder;
    // check_backup_folder writes the folder to use into folder. Each refusal shows a message and
    // keeps the page open with nothing saved.
    switch (check_backup_folder(Folder_t->text(), &folder)) {
    case FolderCheck::Empty:
        msgbox(QStringLiteral("Invalid Path"));
        return;
    case FolderCheck::Root:
        msgbox(QStringLiteral("Please specify a folder"));
        return;
    case FolderCheck::Relative:
        msgbox(QStringLiteral("Invalid path"));
        return;
    case FolderCheck::Ok:
        break;
    }
    // Records whether the page was already unloaded, so a later failure can show it again.
    bool pageClosed = false;
    try {
        if (!QFileInfo(folder).isDir()) {
            // Declining leaves the page open and saves nothing.
            if (msgbox(QStringLiteral("Do you want to create a new folder called ") + folder + QStringLiteral(" ?"),
                       MsgButtons::YesNo, QString(), MsgIcon::Question) != MsgAnswer::Yes)
                return;
            create_folder(folder);
        }
        prepare_backup_folder(folder);
        // Settings are saved only once the folder has been prepared without error.
        save_setting(QStringLiteral("backup"), folder);
        save_setting(QStringLiteral("install_location"), platform::ProgramFolder::path());
        Screens::unloadLater(kPage);
        pageClosed = true;
        // Nothing is marked finished without an account: the setup starts over.
        finish_setup_tables();
    } catch (const platform::LqError &e) {
        error_trap(e, QStringLiteral("Backup_frm"), QStringLiteral("next_b"));
        // With the page already gone no window would be left: offer the page again.
        if (pageClosed)
            Screens::show(kPage);
        return;
    }
    // Reached only when no LqError was thrown.
    Main();
}

void backup_frm::back_b_Click()
{
    // The page is unloaded before Stage3 shows.
    Screens::unloadLater(kPage);
    Screens::show(QStringLiteral("Stage3"));
}

void backup_on_exit()
{
    try {
        QString proposed = proposed_backup_file();
        QString target;
        // Repeats until the chosen name is new or overwriting it is confirmed. A refusal offers
        // the same name again as the proposal.
        for (;;) {
            target = Prompts::instance().saveFile(QStringLiteral("Backup"), proposed, QStringLiteral("*.mdb"));
            // Cancelling returns before anything is copied.
            if (target.isEmpty())
                return;
            if (!QFileInfo::exists(target))
                break;
            if (msgbox(QStringLiteral("File already exists! Overwrite?"), MsgButtons::YesNo, QString(),
                       MsgIcon::Question) == MsgAnswer::Yes)
                break;
            proposed = target;
        }
        // The database is copied before the forms, so a failure with the forms still leaves the
        // database copy.
        copy_database_to(target);

        // Without a backup folder the forms go beside the database copy.
        QString html = backup_html_folder();
        // No backup folder set: a target of "/media/usb/b.mdb" puts the forms in
        // "/media/usb/html/".
        if (setting(QStringLiteral("backup")).isEmpty())
            html = QFileInfo(target).absoluteDir().filePath(QStringLiteral("html")) + QLatin1Char('/');
        if (!QFileInfo(html).isDir()) {
            // The user first gets a notice, then a question; declining stops with the database
            // already copied.
            msgbox(QStringLiteral("Folder ") + html + QStringLiteral(" does not exist! Unable to take backup!"));
            if (msgbox(QStringLiteral("Do you want to create a new folder called ") + html + QStringLiteral(" ?"),
                       MsgButtons::YesNo, QString(), MsgIcon::Question) != MsgAnswer::Yes)
                return;
            create_folder(html);
        }
        copy_forms_to(html);
    } catch (const platform::LqError &e) {
        // Logged with empty form and control names.
        error_trap(e, QString(), QString());
    }
}

} // namespace core
