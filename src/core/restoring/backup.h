#pragma once

#include "core/restoring/damagedread.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace core {

// The backup folder (setting `backup`) with its `data` and `html` subfolders.

enum class FolderCheck { Ok, Empty, Root, Relative };
// The checks of the setup's last page; folder receives the typed text trimmed of spaces.
FolderCheck check_backup_folder(const QString &typed, QString *folder);
// Creates the folder with every missing parent. Throws LqError.
void create_folder(const QString &folder);
// Creates `data` and `html` where missing; existing ones keep their content. Throws LqError.
void prepare_backup_folder(const QString &folder);
// Makes every account's mail table from `model_for_first` and marks the setup
// finished, all in one transaction. Returns false (nothing done) when there is no account.
bool finish_setup_tables();

// What the exit backup's save dialog proposes: {backup}/data/LumenquillWizard-<id>.mdb when
// that folder exists, else the bare name; <id> tells the program folder (FolderIdentity,
// known without its database), and a folder without one yet proposes LumenquillWizard.mdb.
QString proposed_backup_file();
// What the restore's open dialog proposes: that file where it exists, else the backup of an
// earlier release (LumenquillWizard.mdb) in that folder where it exists, else the folder.
QString proposed_restore_file();
QString backup_html_folder(); // {backup}/html/

// A consistent copy of the live database (through SQLite, not the file), replacing
// target only once the copy is complete; what lay beside the file replaced goes with it.
// A target that is a link is written where the link leads. Throws LqError.
void copy_database_to(const QString &target);
// Copies every subfolder of the program's `forms` folder, with its tree, into
// htmlFolder, overwriting files there. Throws LqError (no `forms` folder included).
void copy_forms_to(const QString &htmlFolder);

// Work that must end before the database may be replaced (a mailing being sent) tells
// here what to say while it runs, "" while it does not.
void add_restore_blocker(std::function<QString()> reason);
// What stands in the way of a restore now (a fetch, a mailing, an import or export);
// "" when nothing does.
QString restore_blocked();
// Work that holds the database while it yields to the screen (an import, an export)
// stands in the way of a restore while it lives; reason is what the user is told.
class RestoreBlock {
public:
    explicit RestoreBlock(const QString &reason);
    ~RestoreBlock();
    RestoreBlock(const RestoreBlock &) = delete;
    RestoreBlock &operator=(const RestoreBlock &) = delete;

private:
    QString m_reason;
};
// Rows of a carried table that a restore could not read from a damaged replaced database.
struct UnreadRows {
    RowSpans spans;
    qint64 missing = 0;      // rows of them the restored file lacks; -1 when that cannot be told
    QString howMany() const; // "up to N" or "some"; "" when none is missing
};

// What a restore has carried over into the file that is to replace the database.
struct CarriedFacts {
    QString restoredFile; // not in use yet
    QString replacedFile; // the database being replaced; files kept beside it lie there
    QString keptCopy;     // the replaced database's copy
    bool replacedSound = true;
    QHash<QString, UnreadRows> unread; // tables that lost rows, by name
};

// Work that keeps rows or files of its own beside the database (a mailing's queue and
// journal) settles them around a restore. A settler is made for each restore.
class RestoreSettler {
public:
    virtual ~RestoreSettler() = default;
    // Before the replaced database is kept: plays what is kept beside it into it, so
    // that it is carried over with the rest. Throws, with a text for the user, what it
    // cannot play; the restore sets such files aside with the replaced database's copy.
    virtual void settleReplaced(const QString &databaseFile);
    // Once the facts are carried: settles the work's rows in the restored file.
    // Returns what the user is told.
    virtual QStringList settleRestored(const CarriedFacts &facts);
};
// Registers a settler once under its name: registering again (screens registered
// anew) changes nothing.
void add_restore_settler(const QString &name, std::function<std::unique_ptr<RestoreSettler>()> make);

enum class RestoreCheck { Ok, Missing, InUse, NotOurs, Damaged, Unfinished };
// A file may be restored when it exists, is not mailapp.mdb itself, and is an
// SQLite database holding `install_tbl` and `email_tbl`, not damaged, without the
// journal of a change never finished beside it (Unfinished: only a writer may play it
// back). The restore itself checks the rest of what the program needs.
RestoreCheck check_restore_source(const QString &path);
// What the user is told of a damaged backup.
QString damaged_backup_text();
// What the user is told of a backup beside which (beside the file its link leads to) lies
// the journal of a change never finished.
QString unfinished_backup_text(const QString &backup);
// Where a restore keeps the database it replaces: the backups' data folder, else the
// chosen file's folder.
QString replaced_copy_folder(const QString &source);
// Replaces mailapp.mdb by a database laid out from the program's own schema that holds
// the rows of source's tables the program knows (nothing else of source runs or stays);
// a source without what the program needs is refused. What happened outside the
// program since the backup (mails handed to the server, unsubscribe requests, entry
// numbers given out) is taken over from the database it replaces, which is kept as a
// dated copy in replaced_copy_folder. From a damaged database every fact that can be
// read is taken; notCarried receives a line for the user on each that could not be.
// db_conn is closed; the old file stays until the new one is complete. Returns the
// kept copy's path ("" when there was no database). Throws LqError in plain words,
// nothing changed, no copy left: also while another program writes the database, and
// when the new file cannot be written (its folder and why named). Copies are written
// under temporary names; what a restore killed on its way left is cleared by the next.
QString restore_database(const QString &source, QStringList *notCarried = nullptr);
// Tells the user what a restore could not carry over; nothing when all came.
void tell_not_carried(const QStringList &notCarried, const QString &kept);

} // namespace core
