#include "core/restoring/backup.h"

#include "core/database.h"
#include "core/prompts.h"
#include "core/restoring/backupfiles.h"
#include "core/restoring/carryfacts.h"
#include "core/restoring/folderidentity.h"
#include "core/restoring/keepreplaced.h"
#include "core/restoring/restorebuild.h"
#include "core/restoring/restoremark.h"
#include "core/restoring/restoreregistry.h"
#include "core/singleinstance.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <vector>

namespace core {

using namespace platform;

using namespace restoring;

namespace {

// Refuses, in plain words, a backup (source) that cannot be restored as it is chosen.
void refuseUnfit(RestoreCheck check, const QString &source)
{
    switch (check) {
    case RestoreCheck::Ok:
        return;
    case RestoreCheck::Missing:
        fileError(QStringLiteral("File not found"));
    case RestoreCheck::InUse:
        fileError(QStringLiteral("The chosen file is the database in use."));
    case RestoreCheck::NotOurs:
        throw LqError(errnum::Invalid, QStringLiteral("The chosen file is not a Lumenquill Wizard database."));
    case RestoreCheck::Damaged:
        throw LqError(errnum::Invalid, damaged_backup_text());
    case RestoreCheck::Unfinished:
        throw LqError(errnum::Invalid, unfinished_backup_text(source));
    }
}

// The names for the replaced database's copy in folder, from the nth on: the time, then
// the time with -2, -3, ... where the earlier ones are taken.
std::function<QString(int)> keptNames(const QDir &folder)
{
    const QString stamp = Clock::now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    return [folder, stamp](int n) {
        return n <= 1 ? folder.filePath(QStringLiteral("mailapp-replaced-%1.mdb").arg(stamp))
                      : folder.filePath(QStringLiteral("mailapp-replaced-%1-%2.mdb").arg(stamp).arg(n));
    };
}

// Keeps a copy of the database in use (live) under the first free of keptNames, which
// kept receives, and carries what happened since the backup from it into newFile. lines
// receives what the user is told; earlierCopies the copies the replaced database's own
// mark names. step names what is being done.
void keepAndCarry(const QString &live, const QString &newFile, const std::function<QString(int)> &keptNames,
                  QString *kept, QStringList *lines, QStringList *earlierCopies, QString *step)
{
    *step = QStringLiteral("keeping a copy of the replaced database");
    // Another program writing the file would lose its work with it.
    refuseWhileHeld(live);
    const QString folder = QFileInfo(keptNames(1)).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        fileError(QStringLiteral("Path not found: cannot create %1").arg(folder));
    settleJournal(live);
    // What work kept beside the file (a mailing's journal) goes into it first, so that it
    // is carried over with the rest.
    std::vector<std::unique_ptr<RestoreSettler>> settling = make_restore_settlers();
    for (const auto &settler : settling) {
        try {
            settler->settleReplaced(live);
        } catch (const std::exception &e) {
            const auto *lq = dynamic_cast<const LqError *>(&e);
            *lines << (lq ? lq->description() : QString::fromLocal8Bit(e.what())) +
                          QStringLiteral(" It is kept beside the copy of the replaced database.");
        }
    }
    CarriedFacts facts;
    facts.restoredFile = newFile;
    facts.replacedFile = live;
    QList<qint64> lostPages;
    facts.replacedSound = keepReplaced(keptNames, kept, &lostPages);
    facts.keptCopy = *kept;
    const QString &keptName = *kept;
    if (!lostPages.isEmpty())
        *lines << QStringLiteral("%1 of the replaced database's pages could not be read from the disk: what they "
                                 "held is left out of its copy and not carried over.")
                      .arg(lostPages.size());
    *step = QStringLiteral("carrying over what happened since the backup");
    const QStringList carried = carryFacts(newFile, keptName, facts.replacedSound, &facts.unread);
    for (const auto &settler : settling)
        *lines << settler->settleRestored(facts);
    *lines << carried;
    // Copies named by the replaced database's own mark that no fetch has looked through
    // yet still know mails answered before that restore.
    try {
        *earlierCopies = replaced_copies_in(keptName);
    } catch (const LqError &) {
        *lines << QStringLiteral("The record of an earlier restore could not be read: enquiries fetched before it "
                                 "may be answered again by the next fetch.");
    }
}

// Puts newFile in the place of the database in use (live). A journal still beside live
// belongs to the file replaced (one too damaged to be played back): it is never played
// into the restored one. Returns whether the folder's new entry reached the disk.
bool putInPlace(Temporary &newFile, const QString &live)
{
    close_database();
    // The running program's hold goes with the name: no other start takes the new file.
    DatabaseHoldMove hold(newFile.path(), live);
    const bool synced = moveInPlace(newFile, live);
    hold.done();
    return synced;
}

} // namespace

QString restore_database(const QString &source, QStringList *notCarried)
{
    // What is still being written elsewhere would be lost with the file it goes to.
    if (const QString blocked = restore_blocked(); !blocked.isEmpty())
        throw LqError(errnum::Invalid, blocked);
    refuseUnfit(check_backup_file(source), source);
    const QString live = database_path();
    const QString programFolder = QFileInfo(live).absolutePath();
    const QString keptFolder = replaced_copy_folder(source);
    const std::function<QString(int)> keptNameFor = keptNames(QDir(keptFolder));
    // What an earlier restore, killed on its way, left.
    tell_kept_aside(clear_restore_leftovers(programFolder) + clear_restore_leftovers(keptFolder));
    const ReadableBackup backup(source);
    refuseUnfit(check_backup_content(backup.path()), source);
    // A backup of another program folder brings that folder's accounts and mails: only when
    // the user says so. The folder knows its own id without its database (which may be the
    // damaged one), and keeps it either way; never another folder's.
    const FolderIdentity ours = this_folder_identity();
    const FolderIdentity theirs = folder_identity_in(backup.path());
    // A backup that names no folder may be any folder's that shared the backup folder under an
    // earlier release: the folder's own only where the folder itself has never had an id.
    if ((theirs.known() && theirs.id != ours.id) || (!theirs.known() && !ours.noneYet)) {
        const QString where = QDir::toNativeSeparators(theirs.folder);
        const QString here = QDir::toNativeSeparators(programFolder);
        QString text;
        if (!theirs.known())
            text = QStringLiteral("The chosen backup names no program folder (an earlier release made it, or a "
                                  "folder whose database could not take its id): it may be the backup of another "
                                  "program folder that shares the backup folder, whose accounts, contacts and mails "
                                  "would take the place of this folder's (%1).")
                       .arg(here);
        else if (ours.earlier.contains(theirs.id))
            text = QStringLiteral("The chosen backup was made of the program folder %1 before this folder (%2) was "
                                  "found to be a copy of it, or moved to another disk or computer: it may hold the "
                                  "other copy's accounts, contacts and mails, which would take the place of this "
                                  "folder's.")
                       .arg(where, here);
        else if (!ours.known())
            text = QStringLiteral("The chosen backup was made of the program folder %1, and this folder's (%2) own "
                                  "id cannot be read: it may be another folder's backup, whose accounts, contacts "
                                  "and mails would take the place of this folder's.")
                       .arg(where, here);
        else
            text = QStringLiteral("The chosen backup was made of another program folder (%1), not of this one (%2). "
                                  "Restoring it puts that folder's accounts, contacts and mails in place of this "
                                  "folder's.")
                       .arg(where, here);
        if (msgbox(text + QStringLiteral("\n\nRestore it all the same?"), MsgButtons::YesNoDefaultNo,
                   QStringLiteral("Restore from Backup"), MsgIcon::Warning) != MsgAnswer::Yes)
            throw LqError(errnum::Invalid, QStringLiteral("The backup of the other program folder was not restored. "
                                                          "Nothing was changed."));
    }
    Temporary temporary(live);
    const QString &newFile = temporary.path();
    QString kept; // set once the copy is ours
    bool synced = false;
    QStringList lines;
    QStringList earlierCopies;
    // What was being done, for a failure told in plain words.
    QString step = QStringLiteral("reading the backup");
    const auto discard = [&] {
        // The folders as they were: neither the new file nor a copy of the replaced one stays
        // (but a new file whose move left the old file's journal aside, for the next start).
        if (!temporary.kept())
            removeWithJournal(newFile);
        if (!kept.isEmpty())
            removeWithJournal(kept);
    };
    try {
        // Only the backup's rows come over, into the program's own schema.
        build_restored(backup.path(), newFile);
        if (ours.known()) {
            OwnConnection made(QStringLiteral("restore_identity"));
            write_folder_identity(sql::openSqlite(newFile, made.name()), ours);
        }
        if (QFile::exists(live))
            keepAndCarry(live, newFile, keptNameFor, &kept, &lines, &earlierCopies, &step);
        step = QStringLiteral("marking the restored database");
        mark_restored(newFile, kept, earlierCopies);
        synced = putInPlace(temporary, live);
    } catch (const LqError &e) {
        discard();
        if (e.number() == errnum::Invalid || e.number() == errnum::File)
            throw; // told in plain words already
        // Only the new file is written in these steps: the backup and the replaced file are read.
        if (isWriteFailure(e.engineCode()))
            throw LqError(
                e.number(),
                QStringLiteral("The backup could not be restored: writing the new database in %1 failed (%2). "
                               "Nothing was changed.")
                    .arg(QDir::toNativeSeparators(programFolder),
                         whyNotWritten(programFolder, e.engineCode(), e.description())),
                e.source(), e.procedure(), e.engineCode());
        throw LqError(e.number(),
                      QStringLiteral("The backup could not be restored: %1 failed. Nothing was changed.").arg(step),
                      e.source(), e.procedure(), e.engineCode());
    } catch (...) {
        discard();
        throw;
    }
    lines << setAsideFilesOf(live, kept.isEmpty() ? keptNameFor(1) : kept);
    if (notCarried)
        *notCarried = lines;
    if (!synced) {
        // In place, but not surely on the disk: never told as done.
        QString text = QStringLiteral("The backup was put in place of the database, but the folder %1 could not be "
                                      "written to the disk: if the computer stops before it is, the replaced "
                                      "database may come back.")
                           .arg(QDir::toNativeSeparators(programFolder));
        if (!kept.isEmpty())
            text += QStringLiteral(" The replaced database is kept as %1.").arg(QDir::toNativeSeparators(kept));
        if (!lines.isEmpty())
            text += QStringLiteral("\n\nNot everything that happened since the backup could be carried over from "
                                   "the replaced database:\n\n- ") +
                    lines.join(QStringLiteral("\n- "));
        throw LqError(errnum::File, text + QStringLiteral("\n\nPlease restart the application."));
    }
    return kept;
}

void tell_not_carried(const QStringList &notCarried, const QString &kept)
{
    if (notCarried.isEmpty())
        return;
    QString text = QStringLiteral("Not everything that happened since the backup could be carried over from the "
                                  "replaced database:\n\n- ") +
                   notCarried.join(QStringLiteral("\n- "));
    if (!kept.isEmpty())
        text += QStringLiteral("\n\nThe replaced database is kept as:\n%1").arg(QDir::toNativeSeparators(kept));
    msgbox(text, MsgButtons::Ok, QStringLiteral("Restore from Backup"), MsgIcon::Warning);
}

} // namespace core
