// The sent-mail audit at size: Generate report as the user waits for it in the auditor
// window (click, selection, list, report rows, the list painted) over 50,000 and 100,000
// logged mails of one account, in turn with the way it was first built (row by row,
// re-enacted here) and with the SQLite C library doing the window's work on a connection
// of its own (the same statements, the send time's key from a C function as the
// window's, the rows shown read; its listing and report rows checked against the
// window's); then the audit report rendered to PDF. The longest stretch between two
// progress calls of the rendering shows how long the window would go without events.
// Usage: bench_audit [mails...] (default 50000 100000)
#include "common/runfigures.h"
#include "common/sqlitepeer.h"
#include "core/appflags.h"
#include "core/database.h"
#include "core/settings.h"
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
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

// The send time's key as the window's SQL function gives it, YYYYMMDDHHMMSS, from the
// form the sending writes ("1/10/2002 9:00:00 AM"); NULL for any other text (the window
// reads other forms through its general date parser: the bench writes none).
void peerKey(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const char *end = p ? p + sqlite3_value_bytes(argv[0]) : nullptr;
    auto number = [&](int least, int most, long long *value) {
        int n = 0;
        *value = 0;
        while (p + n < end && n < most && p[n] >= '0' && p[n] <= '9')
            *value = *value * 10 + (p[n++] - '0');
        p += n;
        return n >= least;
    };
    auto expect = [&](char c) { return p < end && *p++ == c; };
    long long month, day, year, hour, minute, second;
    if (!p || !number(1, 2, &month) || !expect('/') || !number(1, 2, &day) || !expect('/') || !number(4, 4, &year) ||
        !expect(' ') || !number(1, 2, &hour) || !expect(':') || !number(2, 2, &minute) || !expect(':') ||
        !number(2, 2, &second) || !expect(' ') || end - p != 2 || !QByteArray("AaPp").contains(p[0]) ||
        (p[1] != 'M' && p[1] != 'm')) {
        sqlite3_result_null(context);
        return;
    }
    const bool pm = p[0] == 'P' || p[0] == 'p';
    hour = hour % 12 + (pm ? 12 : 0);
    sqlite3_result_int64(context, ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second);
}

// The window's work done through the SQLite C library on a connection of its own to
// the same file, statement for statement as Generate report runs them: the old report
// rows deleted, the account's mails of the period listed newest first by their send
// time's key (a C function, as the window's), the mailings that match counted, the
// report rows written in one transaction, the report date set, and the rows the window
// shows read (its list reads a page of 128 rows at a time).
class SqlitePeer {
public:
    explicit SqlitePeer(const QString &path)
        : m_connection(path), m_between((core::short_date_text(QDate(2000, 1, 1)) + QStringLiteral(" and ") +
                                         core::short_date_text(QDate(2030, 12, 31)))
                                            .toUtf8())
    {
        sqlite3_create_function_v2(m_connection.handle(), "peer_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   peerKey, nullptr, nullptr, nullptr);
    }

    // Generate report for account Sales, 1 January 2000 to 31 December 2030; returns the
    // seconds.
    double run()
    {
        sqlite3 *db = m_connection.handle();
        QElapsedTimer t;
        t.start();
        // The report rows and the listing are scratch: deleted without overwriting.
        m_connection.exec("PRAGMA secure_delete = 0");
        m_connection.exec("DELETE FROM printreport_tbl");
        m_connection.exec("DROP TABLE IF EXISTS temp.listing");
        m_connection.exec("PRAGMA secure_delete = 1");
        m_connection.exec("PRAGMA temp.cache_size = -65536");
        {
            SqliteStatement list(db, "CREATE TEMP TABLE listing AS SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, "
                                     "peer_key(lqx_sentdate) AS sentkey FROM sentitems_tbl WHERE lqx_sentaccount = ? "
                                     "AND peer_key(lqx_sentdate) BETWEEN ? AND ? ORDER BY sentkey DESC, sentid DESC");
            list.bind(1, QByteArray("Sales"));
            list.bind(2, 20000101000000LL);
            list.bind(3, 20301231235959LL);
            list.step();
        }
        SqliteStatement count(db, "SELECT ifnull(max(rowid), 0) FROM temp.listing");
        const qint64 listed = count.step() ? count.integer(0) : 0;
        SqliteStatement matching(db, "SELECT count(*) FROM match_tbl WHERE ac_name = ?");
        matching.bind(1, QByteArray("Sales"));
        const qint64 matched = matching.step() ? matching.integer(0) : 0;
        const QByteArray matchText = matched > 0 ? QByteArray::number(matched) : QByteArray("None");
        const QByteArray today = QDate::currentDate().toString(QStringLiteral("M/d/yyyy")).toLatin1();
        m_connection.exec("BEGIN");
        const QByteArray columns = "INSERT INTO printreport_tbl (sentaccount, between1, filtersused, dynsubjectfield, "
                                   "subjectcontains, mailgen, matching, gendate, sentto, sentsubject, sentdate) ";
        for (const char *rows : {"SELECT ?, ?, ?, ?, ?, ?, ?, ?, trim(lqx_to, ' '), trim(lqx_subject, ' '), "
                                 "trim(lqx_sentdate, ' ') FROM temp.listing ORDER BY rowid",
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', '', '')"}) {
            SqliteStatement insert(db, columns + rows);
            insert.bind(1, QByteArray("Sales"));
            insert.bind(2, m_between);
            for (int i = 3; i <= 5; ++i)
                insert.bind(i, QByteArray(""));
            insert.bind(6, listed);
            insert.bind(7, matchText);
            insert.bind(8, today);
            insert.step();
        }
        m_connection.exec("COMMIT");
        SqliteStatement mark(db, "UPDATE lastdate SET gendate = ? WHERE id = 3");
        mark.bind(1, today);
        mark.step();
        SqliteStatement shown(db, "SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, sentkey FROM temp.listing "
                                  "WHERE rowid = ?");
        m_shown.clear();
        for (qint64 row = 1; row <= std::min<qint64>(listed, 128); ++row) {
            shown.reset();
            shown.bind(1, row);
            if (!shown.step())
                break;
            m_shown.push_back({shown.integer(0), shown.text(1), shown.text(2), shown.text(3), shown.integer(4)});
        }
        return t.nsecsElapsed() / 1e9;
    }

    // The whole listing, as windowList writes the window's.
    QByteArray listing()
    {
        QByteArray out;
        SqliteStatement q(m_connection.handle(),
                          "SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, sentkey FROM temp.listing ORDER BY rowid");
        while (q.step())
            out += QByteArray::number(q.integer(0)) + '\t' + QByteArray::fromStdString(q.text(1)) + '\t' +
                   QByteArray::fromStdString(q.text(2)) + '\t' + QByteArray::fromStdString(q.text(3)) + '\t' +
                   QByteArray::number(q.integer(4)) + '\n';
        return out;
    }
    qsizetype rowsShown() const { return qsizetype(m_shown.size()); }

private:
    struct Row {
        qint64 sentid;
        std::string to, subject, sentdate;
        qint64 key;
    };
    SqliteConnection m_connection;
    QByteArray m_between; // the period as the window words it
    std::vector<Row> m_shown;
};

// The window's whole listing (its key included), a line per mail, fields apart by tabs.
QByteArray windowList(const QSqlDatabase &db)
{
    QByteArray out;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, sentkey FROM "
                                               "temp.audit_listing ORDER BY rowid"));
    while (q.next())
        out += QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                           q.value(4).toString()}
                   .join(QLatin1Char('\t'))
                   .toUtf8() +
               "\n";
    return out;
}

// The report rows as they stand, a line per row in the order written.
QList<QByteArray> reportRows(const QSqlDatabase &db)
{
    QList<QByteArray> out;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT sentaccount, between1, filtersused, dynsubjectfield, "
                                               "subjectcontains, mailgen, matching, sentto, sentsubject, sentdate, "
                                               "gendate FROM printreport_tbl ORDER BY id"));
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < 11; ++i)
            fields.append(q.value(i).toString());
        out.append(fields.join(QLatin1Char('\t')).toUtf8());
    }
    return out;
}

// The first line where two lists differ, told; true when they are the same.
bool sameLines(const char *what, const QList<QByteArray> &peer, const QList<QByteArray> &window)
{
    if (peer == window)
        return true;
    std::printf("  %s differ: %lld lines from the SQLite peer, %lld from the window\n", what,
                static_cast<long long>(peer.size()), static_cast<long long>(window.size()));
    for (qsizetype i = 0; i < std::min(peer.size(), window.size()); ++i)
        if (peer.at(i) != window.at(i)) {
            std::printf("    line %lld: peer %s, window %s\n", static_cast<long long>(i + 1),
                        peer.at(i).trimmed().constData(), window.at(i).trimmed().constData());
            break;
        }
    return false;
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
    SqlitePeer sqlite(core::database_path());
    bool sameList = true, sameReport = true;
    RunFigures before, after, peer;
    Steps steps;
    qint64 found = 0, shown = 0;
    QTreeWidget list;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        QList<QByteArray> windowReport, peerReport;
        // The three in turn, each in another place every run; what the window and the
        // peer wrote is read back after each, untimed.
        for (int k = 0; k < 3; ++k) {
            t.restart();
            switch ((r + k) % 3) {
            case 0:
                shown = generateInWindow(window);
                after.add(t.nsecsElapsed() / 1e9);
                windowReport = reportRows(db);
                break;
            case 1:
                found = generateRowByRow(db, c, list);
                before.add(t.nsecsElapsed() / 1e9);
                break;
            default:
                peer.add(sqlite.run());
                peerReport = reportRows(db);
                break;
            }
        }
        if (sameList)
            sameList = sameLines("the lists", sqlite.listing().split('\n'), windowList(db).split('\n'));
        if (sameReport)
            sameReport = sameLines("the report rows", peerReport, windowReport);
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
    figures("SQLite C library doing the window's work", peer, found);
    std::printf("  window / SQLite peer: %.2fx at the median, %.2fx at the min\n", after.median() / peer.median(),
                after.min() / peer.min());
    {
        auto *view = window->findChild<QAbstractItemView *>(QStringLiteral("LV_sub_si"));
        const QModelIndex last = view->indexAt(QPoint(1, view->viewport()->height() - 1));
        std::printf("  rows in the window's view: %d; rows read for it by the window (a page) and by the peer: "
                    "128 and %lld\n",
                    last.isValid() ? last.row() + 1 : int(view->model()->rowCount()),
                    static_cast<long long>(sqlite.rowsShown()));
    }
    std::printf("  the peer listed the window's rows in the window's order, keys included: %s\n",
                sameList ? "yes" : "NO");
    std::printf("  the peer wrote the window's report rows: %s\n", sameReport ? "yes" : "NO");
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
