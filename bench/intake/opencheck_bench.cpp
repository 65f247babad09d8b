// The database check at start-up: opening mailapp.mdb as the program did before
// (plain open) beside the open with its quick check, on a database holding many
// contacts. Not a test.
// Usage: bench_opencheck [CONTACTS ...]   (default 100000)
#include "core/database.h"
#include "enquirymap.h"
#include "platform/programfolder.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace platform;

namespace {

// Gives the Sales mail table and the Enquiries contact table n matching rows each, so the file
// reaches the size a store of that many contacts takes. Each mail is inserted with lqx_processed
// -1, and its contact row repeats the mail's fields. All inserts run inside tx, which is committed
// once at the end.
void fillContacts(int n)
{
    QSqlDatabase db = core::db_conn();
    addEnquiryAccountAndMap(db);
    sql::Transaction tx(db);
    QSqlQuery mail(db);
    mail.prepare(QStringLiteral("INSERT INTO Sales (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, "
                                "lqx_processed) VALUES ('Price request', ?, ?, 'new', ?, -1)"));
    QSqlQuery contact(db);
    contact.prepare(
        QStringLiteral("INSERT INTO Enquiries (lqx_subject, lqx_RecDate, lqx_email, lqx_status, Name, "
                       "Email, City, Phone, Comment) VALUES ('Price request', ?, ?, 'new', ?, ?, ?, ?, ?)"));
    // Each row is one second later than the one before it, starting from a fixed UTC midnight, so
    // row 90 gets 00:01:30 on that day.
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (int i = 0; i < n; ++i) {
        const QString when = start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString address = QStringLiteral("visitor%1@example.org").arg(i);
        const QString name = QStringLiteral("Visitor Number %1").arg(i);
        // The city cycles through 500 values. The phone takes i % 10000, padded to four digits, so
        // row 12345 gives 2345 and row 7 gives 0007.
        const QString city = QStringLiteral("City %1").arg(i % 500);
        const QString phone = QStringLiteral("+44 20 7946 %1").arg(i % 10000, 4, 10, QLatin1Char('0'));
        const QString comment = QStringLiteral("Please send the price list for model %1 and delivery terms.").arg(i);
        mail.addBindValue(when);
        mail.addBindValue(address);
        // The body holds the same five fields as "Field: value" lines ending in CRLF, in the order
        // of the contact columns.
        mail.addBindValue(QStringLiteral("Name: %1\r\nEmail: %2\r\nCity: %3\r\nPhone: %4\r\nComment: %5\r\n")
                              .arg(name, address, city, phone, comment));
        // A failed insert ends the process with status 1 and prints nothing.
        if (!mail.exec())
            std::exit(1);
        // The bind order follows the seven placeholders: the address is bound twice, once for
        // lqx_email and once for Email.
        for (const QString &v : {when, address, name, address, city, phone, comment})
            contact.addBindValue(v);
        if (!contact.exec())
            std::exit(1);
    }
    mail.finish();
    contact.finish();
    tx.commit();
}

// Takes the vector by value so the caller's samples stay unsorted. With an even count it returns
// the upper middle; with the seven rounds used here it returns the fourth smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("LUMENQUILL_HOME");
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {100000};

    for (int n : sizes) {
        // Each size gets its own program folder and a new database file.
        QTemporaryDir home;
        ProgramFolder::setOverride(home.path());
        const QString path = QDir(home.path()).filePath(QStringLiteral("mailapp.mdb"));
        createDatabase(path);
        fillContacts(n);
        // The connection is closed before timing, so both kinds of open start from a closed file.
        core::close_database();
        const double mb = QFileInfo(path).size() / 1e6;

        constexpr int kRounds = 7;
        std::vector<double> plain;
        std::vector<double> checked;
        for (int r = 0; r < kRounds; ++r) {
            QElapsedTimer t;
            t.start();
            { // as the start did before: open, journal mode, first statement
                QSqlDatabase db = sql::openSqlite(path, QStringLiteral("bench_plain"));
                sql::scalar(db, QStringLiteral("SELECT count(*) FROM email_tbl"));
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("bench_plain"));
            plain.push_back(t.nsecsElapsed() / 1e6);

            // Both timings end with the same count on email_tbl, so their difference is only the
            // way the file is opened.
            t.restart();
            // If the program's open fails, the bench stops with status 1.
            if (!core::open_database())
                return 1;
            sql::scalar(core::db_conn(), QStringLiteral("SELECT count(*) FROM email_tbl"));
            checked.push_back(t.nsecsElapsed() / 1e6);
            core::close_database();
        }
        // The check's cost is reported as the difference of the two medians.
        std::printf("contacts=%-7d file=%6.1f MB  plain open %8.2f ms  open with quick_check %8.2f ms  "
                    "(check adds %.2f ms; median of %d, warm page cache)\n",
                    n, mb, median(plain), median(checked), median(checked) - median(plain), kRounds);
        std::fflush(stdout);
    }
    return 0;
}
