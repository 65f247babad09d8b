#include "core/backup.h"

#include "core/appflags.h"
#include "core/backupfiles.h"
#include "core/carryfacts.h"
#include "core/damagedfile.h"
#include "core/damagedread.h"
#include "core/database.h"
#include "core/install.h"
#include "core/keepreplaced.h"
#include "core/prompts.h"
#include "core/restorebuild.h"
#include "core/restoremark.h"
#include "core/restoreregistry.h"
#include "core/settings.h"
#include "core/unsubsettings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace core {

using namespace platform;

using namespace restoring;

QString restore_database(const QString &source, QStringList *notCarried)
{
    // What is still being written elsewhere would be lost with the file it goes to.
    if (const QString blocked = restore_blocked(); !blocked.isEmpty())
        throw LqError(errnum::Invalid, blocked);
    switch (check_restore_source(source)) {
    case RestoreCheck::Ok:
        break;
    case RestoreCheck::Missing:
        fileError(QStringLiteral("File not found"));
    case RestoreCheck::InUse:
        fileError(QStringLiteral("The chosen file is the database in use."));
    case RestoreCheck::NotOurs:
        throw LqError(errnum::Invalid, QStringLiteral("The chosen file is not a Lumenquill Wizard database."));
    case RestoreCheck::Damaged:
        throw LqError(errnum::Invalid, damaged_backup_text());
    }
    const QString target = database_path();
    const QString part = tempBeside(target);
    const QDir folder(replaced_copy_folder(source));
    const QString stamp = Clock::now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString keptName = folder.filePath(QStringLiteral("mailapp-replaced-%1.mdb").arg(stamp));
    for (int n = 2; QFileInfo::exists(keptName); ++n)
        keptName = folder.filePath(QStringLiteral("mailapp-replaced-%1-%2.mdb").arg(stamp).arg(n));
    QString kept;
    QStringList lines;
    QStringList earlierCopies;
    std::vector<std::unique_ptr<RestoreSettler>> settling = make_restore_settlers();
    // What was being done, for a failure told in plain words.
    QString step = QStringLiteral("reading the backup");
    try {
        // Only the backup's rows come over, into the program's own schema.
        build_restored(source, part);
        if (QFile::exists(target)) {
            step = QStringLiteral("keeping a copy of the replaced database");
            // Another program writing the file would lose its work with it.
            refuseWhileHeld(target);
            if (!folder.exists() && !QDir().mkpath(folder.path()))
                fileError(QStringLiteral("Path not found: cannot create %1").arg(folder.path()));
            settleJournal(target);
            // What work kept beside the file (a mailing's journal) goes into it first, so
            // that it is carried over with the rest.
            for (const auto &settler : settling) {
                try {
                    settler->settleReplaced(target);
                } catch (const std::exception &e) {
                    const auto *lq = dynamic_cast<const LqError *>(&e);
                    lines << (lq ? lq->description() : QString::fromLocal8Bit(e.what())) +
                                 QStringLiteral(" It is kept beside the copy of the replaced database.");
                }
            }
            kept = keptName;
            CarriedFacts facts;
            facts.restoredFile = part;
            facts.replacedFile = target;
            facts.keptCopy = kept;
            QList<qint64> lostPages;
            facts.replacedSound = keepReplaced(kept, &lostPages);
            if (!lostPages.isEmpty())
                lines << QStringLiteral("%1 of the replaced database's pages could not be read from the disk: what "
                                        "they held is left out of its copy and not carried over.")
                             .arg(lostPages.size());
            step = QStringLiteral("carrying over what happened since the backup");
            const QStringList carried = carryFacts(part, kept, facts.replacedSound, &facts.unread);
            for (const auto &settler : settling)
                lines << settler->settleRestored(facts);
            lines << carried;
            // Copies named by the replaced database's own mark that no fetch has looked
            // through yet still know mails answered before that restore.
            try {
                earlierCopies = replaced_copies_in(kept);
            } catch (const LqError &) {
                lines << QStringLiteral("The record of an earlier restore could not be read: enquiries fetched "
                                        "before it may be answered again by the next fetch.");
            }
        }
        step = QStringLiteral("marking the restored database");
        mark_restored(part, kept, earlierCopies);
    } catch (const LqError &e) {
        // The folder as it was: neither the new file nor a copy of the replaced one stays.
        QFile::remove(part);
        if (!kept.isEmpty())
            QFile::remove(kept);
        if (e.number() == errnum::Invalid || e.number() == errnum::File)
            throw; // told in plain words already
        throw LqError(e.number(),
                      QStringLiteral("The backup could not be restored: %1 failed. Nothing was changed.").arg(step),
                      e.source(), e.procedure(), e.engineCode());
    } catch (...) {
        QFile::remove(part);
        if (!kept.isEmpty())
            QFile::remove(kept);
        throw;
    }
    close_database();
    moveOver(part, target);
    // A journal still beside the name belongs to the file just replaced (one too
    // damaged to be played back): it must never be played into the restored one.
    QFile::remove(target + QStringLiteral("-journal"));
    lines << setAsideFilesOf(target, keptName);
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
