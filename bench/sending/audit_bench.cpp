// The sent-mail audit at size: Generate report as the user waits for it in the auditor
// window (click, selection, list, report rows, the list painted) over 50,000 and 100,000
// logged mails of one account, in turn with the way it was first built (row by row,
// re-enacted here) and with the sqlite3 tool doing the window's work (the send times
// read, the period, newest first, the report rows; its list checked against the
// window's); then the audit report rendered to PDF. The longest stretch between two progress calls of the
// rendering shows how long the window would go without events.
// Usage: bench_audit [mails...] (default 50000 100000)
#include "common/runfigures.h"
#include "core/appflags.h"
#include "core/database.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "intake/ui/datedlist.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/register.h"
#include "platform/programfolder.h"
#include "platform/report.h"
#include "platform/sqldb.h"
#include "sending/audit.h"
#include "sending/auditreport.h"
#include "sending/ui/register.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

using namespace sending;
namespace sql = platform::sql;

namespace {

void line(const char *what, double seconds, qint64 count, const char *unit)
{
    std::printf("  %-38s %8.3f s  %10.0f %s/s\n", what, seconds, seconds > 0 ? count / seconds : 0.0, unit);
}

void fill(qint64 mails)
{
    const QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                                  "lqx_sentaccount, lqx_sentmailid, lqx_sentformat, matchid) "
                                  "VALUES (?, ?, ?, ?, ?, 'sales@acme.com', '', NULL)"));
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
    for (qint64 i = 0; i < mails; ++i) {
        insert.bindValue(0, QStringLiteral("user%1@example.com").arg(i));
        insert.bindValue(1, QStringLiteral("Offer %1").arg(i % 97));
        insert.bindValue(2, QLocale::c().toString(start.addSecs(i * 600), QStringLiteral("M/d/yyyy h:mm:ss AP")));
        insert.bindValue(3, QStringLiteral("Dear customer,\r\nour offer number %1.\r\n").arg(i));
        insert.bindValue(4, QStringLiteral("Sales"));
        insert.exec();
    }
    tx.commit();
}

void figures(const char *what, const RunFigures &f, qint64 count)
{
    std::printf("  %-44s min %7.3f s  median %7.3f s  (%.0f mails/s at the median)\n", what, f.min(), f.median(),
                f.median() > 0 ? count / f.median() : 0.0);
}

// The list as the auditor fills it: rows that sort their date column by its key.
void fillList(QTreeWidget &list, const QVector<SentMail> &found, bool keyFromSql)
{
    list.clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(found.size());
    for (const SentMail &m : found) {
        auto *item =
            new intake::DatedRow(QStringList{m.to, m.subject, m.sentdate}, QStringLiteral("SENT"), Qt::UserRole + 2);
        item->setData(0, Qt::UserRole + 1, m.sentid);
        item->setData(2, Qt::UserRole + 2, keyFromSql ? m.sentKey : sent_time_key(m.sentdate));
        items.append(item);
    }
    list.addTopLevelItems(items);
}

// Generate report as it was: every mail read with its body, its time parsed in the
// program, and a report row inserted per mail.
qint64 generateRowByRow(const QSqlDatabase &db, const AuditCriteria &c, QTreeWidget &list)
{
    struct Keyed {
        QDateTime at;
        SentMail mail;
    };
    QVector<Keyed> rows;
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, lqx_body FROM "
                                           "sentitems_tbl WHERE lqx_sentaccount = ?"),
                            {c.account});
    while (q.next()) {
        const QString stored = q.value(3).toString();
        const QDateTime at = sent_time(stored);
        if (!at.isValid() || at.date() < c.from || at.date() > c.to)
            continue;
        rows.append({at,
                     {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), stored,
                      q.value(4).toString(), QString()}});
    }
    std::sort(rows.begin(), rows.end(), [](const Keyed &a, const Keyed &b) {
        return a.at != b.at ? a.at > b.at : a.mail.sentid > b.mail.sentid;
    });
    QVector<SentMail> found;
    found.reserve(rows.size());
    for (Keyed &k : rows)
        found.append(std::move(k.mail));
    fillList(list, found, false);
    const AuditSummary s = audit_summary(db, c, QString(), found.size());
    clear_report_rows(db);
    sql::Transaction tx(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO printreport_tbl (sentaccount, between1, filtersused, dynsubjectfield, "
                                  "subjectcontains, mailgen, matching, sentto, sentsubject, sentdate, gendate) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    auto put = [&](const QString &to, const QString &subject, const QString &sent) {
        const QVariantList values = {
            s.account,  s.between,    s.filters,         s.subjectField, s.subjectContains,         s.mailgen,
            s.matching, to.trimmed(), subject.trimmed(), sent.trimmed(), QStringLiteral("1/1/2024")};
        for (int i = 0; i < values.size(); ++i)
            insert.bindValue(i, values.at(i));
        insert.exec();
    };
    for (const SentMail &m : found)
        put(m.to, m.subject, m.sentdate);
    put(QString(), QString(), QString());
    tx.commit();
    return found.size();
}

// Generate report in the auditor window: the click, then the list painted as the user
// first sees it.
qint64 generateInWindow(QWidget *window)
{
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("genrep_b")), Qt::LeftButton);
    auto *list = window->findChild<QAbstractItemView *>(QStringLiteral("LV_sub_si"));
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    return list->model()->rowCount();
}

// Generate report's database work alone, step by step, as the window does it: where the
// window's time goes.
struct Steps {
    RunFigures clear, list, write;
};

void databaseSteps(const QSqlDatabase &db, const AuditCriteria &c, Steps &steps)
{
    QElapsedTimer t;
    t.start();
    clear_report_rows(db);
    steps.clear.add(t.nsecsElapsed() / 1e9);
    t.restart();
    const qint64 listed = audit_list(db, c);
    steps.list.add(t.nsecsElapsed() / 1e9);
    t.restart();
    write_report_rows(db, true, audit_summary(db, c, QString(), listed));
    steps.write.add(t.nsecsElapsed() / 1e9);
}

// The auditor window of account Sales over the whole period, as the user sets it up.
QWidget *openAuditor()
{
    core::set_auditor_mode(true);
    auto *w = core::Screens::load<intake::mailfrm>(QStringLiteral("mailfrm"));
    w->sitm_click();
    w->show();
    auto *account = w->findChild<QComboBox *>(QStringLiteral("account_c"));
    account->setCurrentIndex(account->findText(QStringLiteral("Sales")));
    Q_EMIT account->activated(account->currentIndex());
    w->findChild<QDateEdit *>(QStringLiteral("DTP1"))->setDate(QDate(2000, 1, 1));
    w->findChild<QDateEdit *>(QStringLiteral("DTP2"))->setDate(QDate(2030, 12, 31));
    QCoreApplication::processEvents();
    return w;
}

// The window's work done by the sqlite3 tool: the account's mails of the period, read
// for their send time (the text the sending writes, "M/D/YYYY h:mm:ss AM"), newest
// first, listed without their bodies, and the report rows written from the list. The
// list goes to listFile, fields apart by tabs.
double sqlitePeer(const QString &listFile)
{
    // The send time's key (YYYYMMDDHHMMSS) from the positions of its first "/", second
    // "/", blank and ":"; worked out once per mail, then ordered.
    static const QString script = QStringLiteral(
        ".output /dev/null\n"
        "PRAGMA secure_delete = 0;\n"        // the report rows are scratch, as the window treats them
        "PRAGMA temp.cache_size = -65536;\n" // the listing in memory, as the window keeps it
        "CREATE TEMP TABLE keyed AS WITH "
        "a AS (SELECT sentid, lqx_to, lqx_subject, lqx_sentdate AS d, instr(lqx_sentdate, '/') AS p1, "
        "instr(lqx_sentdate, ' ') AS sp FROM sentitems_tbl WHERE lqx_sentaccount = 'Sales'), "
        "b AS (SELECT *, p1 + instr(substr(d, p1 + 1), '/') AS p2, sp + instr(substr(d, sp + 1), ':') AS c1 FROM a) "
        "SELECT sentid, lqx_to, lqx_subject, d AS lqx_sentdate, "
        "((((CAST(substr(d, p2 + 1, 4) AS INT) * 100 + CAST(substr(d, 1, p1 - 1) AS INT)) * 100 + "
        "CAST(substr(d, p1 + 1, p2 - p1 - 1) AS INT)) * 100 + CAST(substr(d, sp + 1, c1 - sp - 1) AS INT) % 12 + "
        "(CASE WHEN upper(substr(d, -2)) = 'PM' THEN 12 ELSE 0 END)) * 100 + CAST(substr(d, c1 + 1, 2) AS INT)) * "
        "100 + CAST(substr(d, c1 + 4, 2) AS INT) AS k FROM b;\n"
        "CREATE TEMP TABLE listing AS SELECT sentid, lqx_to, lqx_subject, lqx_sentdate FROM keyed "
        "WHERE k BETWEEN 20000101000000 AND 20301231235959 ORDER BY k DESC, sentid DESC;\n"
        "BEGIN;\n"
        "DELETE FROM printreport_tbl;\n"
        "INSERT INTO printreport_tbl (sentaccount, between1, filtersused, dynsubjectfield, subjectcontains, "
        "mailgen, matching, gendate, sentto, sentsubject, sentdate) SELECT 'Sales', '1/1/2000 and 12/31/2030', "
        "'', '', '', (SELECT count(*) FROM listing), 'None', '1/1/2024', trim(lqx_to, ' '), "
        "trim(lqx_subject, ' '), trim(lqx_sentdate, ' ') FROM listing ORDER BY rowid;\n"
        "INSERT INTO printreport_tbl (sentaccount, between1, filtersused, dynsubjectfield, subjectcontains, "
        "mailgen, matching, gendate, sentto, sentsubject, sentdate) VALUES ('Sales', '1/1/2000 and 12/31/2030', "
        "'', '', '', (SELECT count(*) FROM listing), 'None', '1/1/2024', '', '', '');\n"
        "COMMIT;\n"
        ".output\n"
        "SELECT sentid, lqx_to, lqx_subject, lqx_sentdate FROM listing ORDER BY rowid;\n");
    QProcess tool;
    tool.setStandardOutputFile(listFile);
    QElapsedTimer t;
    t.start();
    tool.start(QStringLiteral("sqlite3"),
               {QStringLiteral("-list"), QStringLiteral("-separator"), QStringLiteral("\t"), core::database_path()});
    tool.write(script.toUtf8());
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (tool.exitCode() != 0)
        std::printf("  sqlite3 failed: %s\n", tool.readAllStandardError().constData());
    return seconds;
}

// The list the window shows, as sqlite3 writes it (fields apart by tabs).
QByteArray windowList(const QSqlDatabase &db)
{
    QByteArray out;
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT sentid, lqx_to, lqx_subject, lqx_sentdate FROM temp.audit_listing ORDER BY rowid"));
    while (q.next())
        out += QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                   .join(QLatin1Char('\t'))
                   .toUtf8() +
               "\n";
    return out;
}

void run(qint64 mails, int runs)
{
    QTemporaryDir home;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    fill(mails);
    std::printf("%lld logged mails of account Sales, the whole period; Generate report (selection, list shown, "
                "report rows), %d runs in turn; load average: %s\n",
                static_cast<long long>(mails), runs, loadAverage().constData());
    const QSqlDatabase db = core::db_conn();

    AuditCriteria c;
    c.account = QStringLiteral("Sales");
    c.from = QDate(2000, 1, 1);
    c.to = QDate(2030, 12, 31);
    sql::exec(db, QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES ('Sales', "
                                 "'sales@acme.com', '')"));
    QWidget *window = openAuditor();
    const QString peerList = home.filePath(QStringLiteral("peer.csv"));
    bool sameList = true;
    RunFigures before, after, peer;
    Steps steps;
    qint64 found = 0, shown = 0;
    QTreeWidget list;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        // The three in turn, each in another place every run.
        for (int k = 0; k < 3; ++k) {
            t.restart();
            switch ((r + k) % 3) {
            case 0:
                shown = generateInWindow(window);
                after.add(t.nsecsElapsed() / 1e9);
                break;
            case 1:
                found = generateRowByRow(db, c, list);
                before.add(t.nsecsElapsed() / 1e9);
                break;
            default:
                peer.add(sqlitePeer(peerList));
                break;
            }
        }
        QFile listed(peerList);
        listed.open(QIODevice::ReadOnly);
        const QList<QByteArray> peerLines = listed.readAll().split('\n');
        const QList<QByteArray> windowLines = windowList(db).split('\n');
        if (sameList && peerLines != windowLines) {
            sameList = false;
            std::printf("  the lists differ: %lld lines from sqlite3, %lld in the window\n",
                        static_cast<long long>(peerLines.size()), static_cast<long long>(windowLines.size()));
            for (qsizetype i = 0; i < std::min(peerLines.size(), windowLines.size()); ++i)
                if (peerLines.at(i) != windowLines.at(i)) {
                    std::printf("    line %lld: sqlite3 %s, window %s\n", static_cast<long long>(i + 1),
                                peerLines.at(i).trimmed().constData(), windowLines.at(i).trimmed().constData());
                    break;
                }
        }
        databaseSteps(db, c, steps);
    }
    if (shown != found)
        std::printf("  the window listed %lld mails, the re-enactment %lld\n", static_cast<long long>(shown),
                    static_cast<long long>(found));
    figures("as first built: row by row, bodies read", before, found);
    figures("auditor window: Generate report, list shown", after, shown);
    std::printf("    its database work alone (medians): old report rows deleted %.3f s, selection listed %.3f s, "
                "report rows written %.3f s\n",
                steps.clear.median(), steps.list.median(), steps.write.median());
    figures("sqlite3 doing the window's work", peer, found);
    std::printf("  window / sqlite3: %.2fx at the median, %.2fx at the min\n", after.median() / peer.median(),
                after.min() / peer.min());
    std::printf("  sqlite3 listed the window's rows in the window's order: %s\n", sameList ? "yes" : "NO");
    // A header click over the whole list: ordered again and the screen repainted.
    auto *shownList = window->findChild<QAbstractItemView *>(QStringLiteral("LV_sub_si"));
    auto *header = shownList->findChild<QHeaderView *>();
    for (int column : {1, 0, 2}) {
        QElapsedTimer t;
        t.start();
        Q_EMIT header->sectionClicked(column);
        QCoreApplication::processEvents();
        shownList->viewport()->repaint();
        std::printf("  %-44s %7.3f s\n",
                    qPrintable(QStringLiteral("sorted by a click on \"%1\"")
                                   .arg(shownList->model()->headerData(column, Qt::Horizontal).toString())),
                    t.nsecsElapsed() / 1e9);
    }
    core::Screens::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QElapsedTimer t;
    t.restart();
    auto report = build_audit_report(db);
    const double build = t.nsecsElapsed() / 1e9;
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    t.restart();
    const int pages = platform::write_report_pdf(*report, home.filePath(QStringLiteral("audit.pdf")),
                                                 platform::default_page_layout(), [&](int, int) {
                                                     longest = std::max(longest, gap.nsecsElapsed());
                                                     gap.restart();
                                                     return true;
                                                 });
    line("report read back", build, report->rowCount(), "rows");
    line("report to PDF", t.nsecsElapsed() / 1e9, pages, "pages");
    std::printf("  %-38s %8.3f s\n", "longest stretch between progress calls", longest / 1e9);
    core::close_database();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::register_screens();
    intake::register_screens();
    sending::register_screens();
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toLongLong());
    if (sizes.isEmpty())
        sizes = {50000, 100000};
    for (qint64 n : sizes)
        run(n, 5);
    return 0;
}
