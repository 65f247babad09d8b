#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/unsubsettings.h"
#include "intake/unsubscribe.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "sending/unsubdata.h"
#include "support/damagedpage.h"
#include "support/testhome.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <limits>

using namespace sending;

namespace {

// Entry numbers are printed in mails to their readers: after a restore over a file whose
// counter could not be read, no number given out before may be given again.
class RestoreCounterTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        ensure_sending_schema(db()); // the indexes on the numbers, as the first mailing makes them
        QDir().mkpath(backups.filePath(QStringLiteral("data")));
        core::save_setting(QStringLiteral("backup"), backups.path());
        backupFile = backups.filePath(QStringLiteral("data/LumenquillWizard.mdb"));
        fresh = backups.filePath(QStringLiteral("fresh.mdb"));
        core::copy_database_to(fresh);
    }

    // Numbers 10300 to 10599, given to r0..r299 in lists of fifty as mailings open.
    QSet<QString> giveNumbers()
    {
        QStringList all;
        for (int i = 0; i < 300; ++i)
            all << QStringLiteral("r%1@x.com").arg(i);
        for (int i = 0; i < 300; i += 50)
            assign_entry_numbers(db(), all.mid(i, 50));
        QSet<QString> given;
        for (const QString &a : all)
            given.insert(entry_number_of(db(), a));
        return given;
    }

    // The leaf of a table or index that holds its n-th entry in key order.
    qint64 leafOf(const QString &name, int n)
    {
        const qint64 page = leafHoldingRow(db(), name, n).page;
        EXPECT_NE(page, 0) << name.toStdString();
        return page;
    }
    // The database replaced by the copy taken before any test changed it.
    void startAgainFromTheFreshCopy()
    {
        core::close_database();
        QFile::remove(core::database_path());
        ASSERT_TRUE(QFile::copy(fresh, core::database_path()));
    }
    // The pages torn, as a crash leaves them, then the backup restored: what it says it
    // could not carry, joined by '|'.
    void tearAndRestore(const QList<qint64> &pages, QString &notCarried)
    {
        const qint64 pageSize = pageSizeOf(db());
        core::close_database();
        for (const qint64 page : pages)
            ASSERT_TRUE(damagePage(core::database_path(), page, pageSize)) << page;
        QStringList lines;
        core::restore_database(backupFile, &lines);
        ASSERT_TRUE(core::open_database());
        notCarried = lines.join(QLatin1Char('|'));
    }
    static qint64 counterOf(const QString &number) { return core::entry_counter(number).value_or(-1); }

    QTemporaryDir backups;
    QString backupFile;
    QString fresh;
};

TEST_F(RestoreCounterTest, NoNumberIsGivenTwiceWhateverOfTheNumbersCouldBeRead)
{
    struct Case {
        const char *what;
        bool detailInBackup; // the backup was taken after the settings were first saved
        QStringList damaged; // leaves overwritten besides the counter's: the numbers, indexes of them
        QStringList whole;   // tables and indexes overwritten at their root: nothing of them reads
        QString told;        // what the user is told of the numbers; "" when all could be read
        bool countKnown;     // how many numbers were lost can still be told
    };
    const QString lost = QStringLiteral("Entry numbers given out: up to ");
    const QStringList numbersAndTheirIndex = {QStringLiteral("unsub_entryno"), QStringLiteral("unsub_entryno_entryno")};
    const Case cases[] = {
        {"the numbers, the index of numbers and the counter", true, numbersAndTheirIndex, {}, lost, true},
        {"the numbers and the counter; the indexes whole",
         true,
         {QStringLiteral("unsub_entryno")},
         {},
         QString(),
         true},
        {"the numbers, the index of numbers and the counter of a backup taken before any number",
         false,
         numbersAndTheirIndex,
         {},
         lost,
         true},
        {"every number and the whole index of numbers: only how many is known",
         true,
         {},
         numbersAndTheirIndex,
         lost,
         true},
        {"the numbers, both their indexes and the counter",
         true,
         {QStringLiteral("unsub_entryno"), QStringLiteral("unsub_entryno_entryno"),
          QStringLiteral("unsub_entryno_email")},
         {},
         QStringLiteral("Entry numbers given out: some could not be read"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        startAgainFromTheFreshCopy();
        if (HasFatalFailure())
            return;
        sql(QStringLiteral("DELETE FROM unsub_detail"));
        if (c.detailInBackup)
            write_unsub_detail(db(), default_unsub_detail(db())); // counter 300
        core::copy_database_to(backupFile);
        if (!c.detailInBackup)
            write_unsub_detail(db(), default_unsub_detail(db()));
        const QSet<QString> given = giveNumbers();
        ASSERT_EQ(given.size(), 300);
        ASSERT_TRUE(given.contains(QStringLiteral("10300")) && given.contains(QStringLiteral("10599")));
        QList<qint64> pages = {rootPageOf(db(), QStringLiteral("unsub_detail"))};
        for (const QString &name : c.damaged)
            pages << leafOf(name, 200);
        for (const QString &name : c.whole)
            pages << rootPageOf(db(), name);
        QString joined;
        tearAndRestore(pages, joined);
        if (HasFatalFailure())
            return;
        if (c.told.isEmpty()) {
            EXPECT_FALSE(joined.contains(QStringLiteral("Entry numbers"))) << joined.toStdString();
        } else {
            EXPECT_TRUE(joined.contains(c.told)) << joined.toStdString();
        }
        EXPECT_EQ(joined.contains(QStringLiteral("may be given out again")), !c.countKnown) << joined.toStdString();

        // The next contacts get numbers nobody had, past every number still known.
        qint64 highestRead = -1;
        for (const QString &number : given) {
            if (scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno WHERE entryno = ?"), {number}).toInt() > 0)
                highestRead = std::max(highestRead, counterOf(number));
        }
        const QStringList next = {QStringLiteral("new1@y.com"), QStringLiteral("new2@y.com")};
        EXPECT_EQ(assign_entry_numbers(db(), next), 2);
        for (const QString &a : next) {
            const QString number = entry_number_of(db(), a);
            if (c.countKnown) {
                EXPECT_FALSE(given.contains(number)) << a.toStdString() << " got " << number.toStdString();
            }
            EXPECT_GT(counterOf(number), highestRead) << a.toStdString() << " got " << number.toStdString();
        }
    }
}

// A counter set by hand (text, or at the end of the numbers) in the backup or in the database
// it replaces is not counted on: the next mailing's numbers follow every number given out,
// and a reply quoting one is read. Where no number could follow those given, the restore is
// refused and nothing changes.
TEST_F(RestoreCounterTest, ACounterSetByHandIsNotCountedOnAfterARestore)
{
    const QVariant atTheEnd(std::numeric_limits<qint64>::max());
    const QVariant text(QStringLiteral("abc"));
    struct Case {
        const char *what;
        QVariant inBackup;   // the backup's counter; null: as counted
        QVariant inReplaced; // the replaced database's; null: as counted
        bool numberAtTheEnd; // a number at the end of the numbers was given before the backup
    };
    const Case cases[] = {
        {"the backup's counter at the end of the numbers", atTheEnd, {}, false},
        {"the backup's counter as text", text, {}, false},
        {"the replaced database's counter at the end of the numbers", {}, atTheEnd, false},
        {"the replaced database's counter as text", {}, text, false},
        {"the backup's counter as text, a number given at the end of the numbers", text, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        startAgainFromTheFreshCopy();
        if (HasFatalFailure())
            return;
        // Numbers from 100 on: a counter that counted from 0 again would give them again.
        UnsubDetail detail = default_unsub_detail(db());
        detail.lasttoken = 0;
        write_unsub_detail(db(), detail);
        QSet<QString> given = giveNumbers();
        if (c.numberAtTheEnd) {
            sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('end@x.com', ?)"),
                {core::entry_number(0, std::numeric_limits<qint64>::max())});
        }
        const qint64 counted = scalar(QStringLiteral("SELECT lasttoken FROM unsub_detail")).toLongLong();
        if (!c.inBackup.isNull())
            sql(QStringLiteral("UPDATE unsub_detail SET lasttoken = ?"), {c.inBackup});
        core::copy_database_to(backupFile);
        sql(QStringLiteral("UPDATE unsub_detail SET lasttoken = ?"), {counted});
        // Numbers given since the backup, in the database the restore replaces.
        QStringList since;
        for (int i = 0; i < 20; ++i)
            since << QStringLiteral("s%1@x.com").arg(i);
        ASSERT_EQ(assign_entry_numbers(db(), since), 20);
        for (const QString &a : since)
            given.insert(entry_number_of(db(), a));
        if (!c.inReplaced.isNull())
            sql(QStringLiteral("UPDATE unsub_detail SET lasttoken = ?"), {c.inReplaced});
        const qint64 rowsBefore = scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno")).toLongLong();
        core::close_database();
        QStringList lines;
        if (c.numberAtTheEnd) {
            try {
                core::restore_database(backupFile, &lines);
                ADD_FAILURE() << "the backup was restored";
            } catch (const platform::LqError &e) {
                EXPECT_TRUE(e.description().contains(QStringLiteral("no new entry number could follow them")))
                    << e.description().toStdString();
            }
            ASSERT_TRUE(core::open_database());
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno")).toLongLong(), rowsBefore);
            continue;
        }
        core::restore_database(backupFile, &lines);
        ASSERT_TRUE(core::open_database());

        // The next mailing: ten new contacts.
        QStringList next;
        for (int i = 0; i < 10; ++i)
            next << QStringLiteral("n%1@y.com").arg(i);
        ASSERT_EQ(assign_entry_numbers(db(), next), 10);
        for (const QString &a : next) {
            const QString number = entry_number_of(db(), a);
            EXPECT_FALSE(given.contains(number)) << a.toStdString() << " got " << number.toStdString();
            given.insert(number);
            EXPECT_EQ(intake::entry_number(QStringLiteral("UNSUBSCRIBE ") + number, QStringLiteral("UNSUBSCRIBE")),
                      number)
                << a.toStdString() << " got " << number.toStdString();
            EXPECT_TRUE(core::entry_counter(number)) << a.toStdString() << " got " << number.toStdString();
        }
    }
}

// The same damage twice, numbers given between the two restores: the first restore stepped
// the counter past the numbers it could not read, so the numbers given since the backup no
// longer follow its counter without a gap. No number is given twice; where the second
// restore cannot tell how far the numbers went (the numbers given since the first restore
// are lost with its counter), the user is told.
TEST_F(RestoreCounterTest, RestoresInARowOverDamagedNumbersGiveNoNumberTwice)
{
    struct Case {
        const char *what;
        bool lastLeaf;     // the second damage takes the leaves holding the last numbers given
        bool firstCounter; // the first damage takes the counter too
    };
    const Case cases[] = {
        {"the second damage in the middle of the numbers", false, true},
        {"the second damage on the numbers given since the first restore", true, true},
        {"the first damage leaves the counter, the second takes the numbers given since", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        startAgainFromTheFreshCopy();
        if (HasFatalFailure())
            return;
        write_unsub_detail(db(), default_unsub_detail(db()));
        core::copy_database_to(backupFile);
        QSet<QString> given = giveNumbers();
        ASSERT_EQ(given.size(), 300);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // The counter, and the leaves of the numbers and of their index holding one entry.
            const int n = round == 1 && c.lastLeaf
                              ? int(scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno")).toInt())
                          : round == 1 ? 100
                                       : 200;
            QList<qint64> pages = {leafOf(QStringLiteral("unsub_entryno"), n),
                                   leafOf(QStringLiteral("unsub_entryno_entryno"), n)};
            if (round == 1 || c.firstCounter)
                pages << rootPageOf(db(), QStringLiteral("unsub_detail"));
            QString joined;
            tearAndRestore(pages, joined);
            if (HasFatalFailure())
                return;
            const bool told = joined.contains(QStringLiteral("may be given out again"));
            EXPECT_EQ(told, round == 1 && c.lastLeaf) << joined.toStdString();
            // Ten new contacts.
            QStringList next;
            for (int i = 0; i < 10; ++i)
                next << QStringLiteral("n%1.%2@y.com").arg(round).arg(i);
            ASSERT_EQ(assign_entry_numbers(db(), next), 10);
            if (told)
                continue;
            for (const QString &a : next) {
                const QString number = entry_number_of(db(), a);
                EXPECT_FALSE(given.contains(number)) << a.toStdString() << " got " << number.toStdString();
                given.insert(number);
            }
        }
    }
}

} // namespace
