#include "core/restoring/backup.h"

#include "core/database.h"
#include "core/prompts.h"
#include "core/restoring/backupfiles.h"
#include "core/restoring/carryfacts.h"
#include "core/restoring/keepreplaced.h"
#include "core/restoring/restorebuild.h"
#include "core/restoring/restoremark.h"
#include "core/restoring/restoreregistry.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <vector>

namespace core {

using namespace platform;

using namespace restoring;

namespace {

// Refuses, in plain words, a backup that cannot be restored as it is chosen.
void refuseUnfit(RestoreCheck check)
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
    }
}

// A name in folder for the replaced database's copy that no file has yet.
QString freeKeptName(const QDir &folder)
{
    const QString stamp = Clock::now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString name = folder.filePath(QStringLiteral("mailapp-replaced-%1.mdb").arg(stamp));
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = folder.filePath(QStringLiteral("mailapp-replaced-%1-%2.mdb").arg(stamp).arg(n));
    return name;
}

// Keeps a copy of the database in use (live) as keptName and carries what happened since
// the backup from it into newFile. lines receives what the user is told; earlierCopies
// the copies the replaced database's own mark names. step names what is being done.
void keepAndCarry(const QString &live, const QString &newFile, const QString &keptName, QStringList *lines,
                  QStringList *earlierCopies, QString *step)
{
    *step = QStringLiteral("keeping a copy of the replaced database");
    // Another program writing the file would lose its work with it.
    refuseWhileHeld(live);
    const QString folder = QFileInfo(keptName).absolutePath();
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
    facts.keptCopy = keptName;
    QList<qint64> lostPages;
    facts.replacedSound = keepReplaced(keptName, &lostPages);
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
// belongs to the file replaced (one too damaged to be played back): it goes first, so
// that it is never played into the restored one.
void putInPlace(const QString &newFile, const QString &live)
{
    close_database();
    const QString journal = live + QStringLiteral("-journal");
    if (QFileInfo::exists(journal) && !QFile::remove(journal))
        fileError(QStringLiteral("Cannot remove %1, which would be played into the restored database. Nothing "
                                 "was changed.")
                      .arg(QDir::toNativeSeparators(journal)));
    moveOver(newFile, live);
}

} // namespace

QString restore_database(const QString &source, QStringList *notCarried)
{
    // What is still being written elsewhere would be lost with the file it goes to.
    if (const QString blocked = restore_blocked(); !blocked.isEmpty())
        throw LqError(errnum::Invalid, blocked);
    refuseUnfit(check_backup_file(source));
    const QString live = database_path();
    const QString programFolder = QFileInfo(live).absolutePath();
    const QString keptName = freeKeptName(QDir(replaced_copy_folder(source)));
    // What an earlier restore, killed on its way, left.
    clear_restore_leftovers(programFolder);
    clear_restore_leftovers(QFileInfo(keptName).absolutePath());
    const ReadableBackup backup(source);
    refuseUnfit(check_backup_content(backup.path()));
    const QString newFile = tempBeside(live);
    QString kept;
    QStringList lines;
    QStringList earlierCopies;
    // What was being done, for a failure told in plain words.
    QString step = QStringLiteral("reading the backup");
    const auto discard = [&] {
        // The folders as they were: neither the new file nor a copy of the replaced one stays.
        removeWithJournal(newFile);
        if (!kept.isEmpty())
            removeWithJournal(kept);
    };
    try {
        // Only the backup's rows come over, into the program's own schema.
        build_restored(backup.path(), newFile);
        if (QFile::exists(live)) {
            kept = keptName;
            keepAndCarry(live, newFile, keptName, &lines, &earlierCopies, &step);
        }
        step = QStringLiteral("marking the restored database");
        mark_restored(newFile, kept, earlierCopies);
        putInPlace(newFile, live);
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
    lines << setAsideFilesOf(live, keptName);
    if (notCarried)
        *notCarried = lines;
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
