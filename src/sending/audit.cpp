/*
 * Queries and reports over the log of sent mails kept in SQLite. audit_list registers custom SQL
 * functions and a collation on the connection. It then builds the temporary table audit_listing
 * from the account's mails that match the period and conditions, newest first. audit_select,
 * listed_mails and listed_order read that table by rowid, and write_report_rows copies it into
 * printreport_tbl. audit_list must therefore run on the same connection before those readers, and
 * each run replaces the previous listing. The send date is text in more than one form, so period
 * checks and ordering use a number built from the time the text reads as.
 */
#include "sending/audit.h"

#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "recipients/mailingtexts.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <algorithm>

#include <sqlite3.h>

namespace sending {

using namespace platform;

// All forms go to the general parser. An invalid QDateTime means the text reads as no date.
QDateTime sent_time(const QString &text)
{
    return parseDateText(text);
}

// Example: a text read as 10 Jan 2002 09:00:00 gives "20020110090000", and an unreadable one gives
// an empty string. The fixed width makes text order agree with time order.
QString sent_time_key(const QString &text)
{
    const QDateTime t = sent_time(text);
    return t.isValid() ? t.toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
}

// A subject field with any index other than 0, or any filter with a positive index, calls for the
// match_tbl subquery. Otherwise no mailing condition is added.
bool AuditCriteria::mailingCondition() const
{
    if (subcopyIndex != 0)
        return true;
    return std::any_of(filters.begin(), filters.end(), [](const Filter &f) { return f.index > 0; });
}

// The three lines are separated by carriage returns alone.
QString SentMail::header() const
{
    return QStringLiteral("To:  ") + to + QLatin1Char('\r') + QStringLiteral("Sub:   ") + subject + QLatin1Char('\r') +
           QStringLiteral("Date:  ") + sentdate;
}

namespace {

// The mailing subquery: the account's mailings with the chosen subject field and filters.
QString matchConditions(const AuditCriteria &c, QVariantList &binds)
{
    // The account is always a condition. Each further condition appends its SQL and its values in
    // the same order, so the ? marks and binds stay paired. A filter with index 0 or less is
    // skipped, and filter i uses the columns filter(i+1) and fval(i+1).
    QString where = QStringLiteral("ac_name = ?");
    binds << core::sql_value(c.account);
    if (c.subcopyIndex != 0) {
        where += QStringLiteral(" AND sub_contains = ?");
        binds << core::sql_value(c.subcopyText);
    }
    for (int i = 0; i < 4; ++i) {
        const AuditCriteria::Filter &f = c.filters[i];
        if (f.index <= 0)
            continue;
        where += QStringLiteral(" AND filter%1 = ? AND fval%1 = ?").arg(i + 1);
        binds << core::sql_value(f.field) << core::sql_value(f.value);
    }
    return where;
}

} // namespace

namespace {

// Reads up to most digits from p into value and returns how many were read. When p does not start
// with a digit, it returns 0 and value is 0.
int digitsAt(const char *p, const char *end, int most, int *value)
{
    int n = 0;
    *value = 0;
    while (p + n < end && n < most && p[n] >= '0' && p[n] <= '9')
        *value = *value * 10 + (p[n++] - '0');
    return n;
}

// The key of the form the sending writes ("1/10/2002 9:00:00 AM"), read without the
// general parser; false for any other form, which the general parser then reads.
bool sendingFormKey(const char *text, int size, qint64 *key)
{
    const char *p = text;
    const char *end = text + size;
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // number accepts between least and most digits and fails when one more digit follows, so "123"
    // in a two-digit field fails instead of being split.
    auto number = [&](int least, int most, int *value) {
        const int n = digitsAt(p, end, most, value);
        p += n;
        return n >= least && (p == end || *p < '0' || *p > '9');
    };
    // expect moves p even on a mismatch. Any failure returns false at once, so the move has no
    // effect.
    auto expect = [&](char c) { return p < end && *p++ == c; };
    // After the seconds and a space, exactly two characters must remain: the AM or PM marker.
    if (!number(1, 2, &month) || !expect('/') || !number(1, 2, &day) || !expect('/') || !number(4, 4, &year) ||
        !expect(' ') || !number(1, 2, &hour) || !expect(':') || !number(2, 2, &minute) || !expect(':') ||
        !number(2, 2, &second) || !expect(' ') || end - p != 2)
        return false;
    const char a = p[0], m = p[1];
    if ((m != 'M' && m != 'm') || (a != 'A' && a != 'a' && a != 'P' && a != 'p'))
        return false;
    const bool pm = a == 'P' || a == 'p';
    // Example: 12:30:00 AM becomes hour 0, 12:30:00 PM stays 12, and 9:00:00 PM becomes 21.
    if (hour == 12)
        hour = pm ? 12 : 0;
    else if (pm)
        hour += 12;
    // Values such as 2/30/2002 or hour 13 with PM are refused here and fall through to the general
    // parser.
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return false;
    *key = ((((qint64(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
    return true;
}

// lq_sent_key(text): sent_time_key in SQL as the number YYYYMMDDHHMMSS, NULL for a
// text that reads as no date.
void sentKeyFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    // A NULL value gives a NULL key, which BETWEEN never matches, so such mails stay out of the
    // listing.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const int size = sqlite3_value_bytes(argv[0]);
    qint64 key = 0;
    // The fast path is tried first. Only other forms pay for the conversion to QString and the
    // general parse.
    if (sendingFormKey(text, size, &key)) {
        sqlite3_result_int64(context, key);
        return;
    }
    const QString k = sent_time_key(QString::fromUtf8(text, size));
    if (k.isEmpty())
        sqlite3_result_null(context);
    else
        sqlite3_result_int64(context, k.toLongLong());
}

// lq_contains(text, piece): the piece stands in the text, in any case (not only A to Z).
void containsFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto *piece = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    // NULL in either argument gives 0, not NULL.
    const bool found = text && piece &&
                       QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))
                           .contains(QString::fromUtf8(piece, sqlite3_value_bytes(argv[1])), Qt::CaseInsensitive);
    sqlite3_result_int(context, found ? 1 : 0);
}

// lq_nocase: texts compared as the list compares them, in any case (not only A to Z).
int noCaseCollation(void *, int size1, const void *text1, int size2, const void *text2)
{
    const auto *a = static_cast<const unsigned char *>(text1);
    const auto *b = static_cast<const unsigned char *>(text2);
    const int common = std::min(size1, size2);
    int i = 0;
    // The plain-ASCII start is compared byte by byte with only A to Z folded. The loop stops at
    // the first byte of 0x80 or above in either text.
    for (; i < common && a[i] < 0x80 && b[i] < 0x80; ++i) {
        const int ca = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
        const int cb = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Example: "ab" against "AB" ends here as equal, and "ab" against "abc" ends here as less.
    if (i == common) // one is the start of the other
        return size1 == size2 ? 0 : (size1 < size2 ? -1 : 1);
    // Past the equal plain-ASCII start, the general comparison decides.
    return QString::fromUtf8(reinterpret_cast<const char *>(a + i), size1 - i)
        .compare(QString::fromUtf8(reinterpret_cast<const char *>(b + i), size2 - i), Qt::CaseInsensitive);
}

// Throws when the connection has no SQLite handle. Every direct engine call in this code gets its
// handle through here.
sqlite3 *sqliteOf(const QSqlDatabase &db)
{
    if (sqlite3 *connection = platform::sql::sqliteHandle(db))
        return connection;
    throw LqError(errnum::Database, QStringLiteral("The database connection is not SQLite."));
}

// Rows of the scratch tables (the listing, the report rows) are copies of logged mails
// that stay in the log: overwriting them on delete, as the engine does for every table
// here, would only cost time. The connection's own setting comes back afterwards.
class ScratchDelete {
public:
    // The current setting is read before it is switched off, and is kept for the destructor.
    explicit ScratchDelete(const QSqlDatabase &db)
        : m_db(db), m_was(sql::scalar(db, QStringLiteral("PRAGMA secure_delete")).toInt())
    {
        sql::exec(m_db, QStringLiteral("PRAGMA secure_delete = 0"));
    }
    // The restore uses a plain QSqlQuery whose result is not checked.
    ~ScratchDelete()
    {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA secure_delete = %1").arg(m_was));
    }
    ScratchDelete(const ScratchDelete &) = delete;
    ScratchDelete &operator=(const ScratchDelete &) = delete;

private:
    QSqlDatabase m_db;
    int m_was;
};

// Registration runs again on every call. Both functions are flagged deterministic, so SQLite may
// use them where that flag is required. A failure in any of the three registrations throws the
// engine's error.
void addAuditFunctions(const QSqlDatabase &db)
{
    sqlite3 *connection = sqliteOf(db);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    if (sqlite3_create_function_v2(connection, "lq_sent_key", 1, flags, nullptr, sentKeyFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(connection, "lq_contains", 2, flags, nullptr, containsFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK ||
        sqlite3_create_collation_v2(connection, "lq_nocase", SQLITE_UTF8, nullptr, noCaseCollation, nullptr) !=
            SQLITE_OK)
        throw sql::engineError(connection);
}

} // namespace

qint64 audit_list(const QSqlDatabase &db, const AuditCriteria &c)
{
    addAuditFunctions(db);
    QVariantList binds;
    // Binds are collected in the same order as the ? marks the where clause gains.
    QString where = QStringLiteral("lqx_sentaccount = ?");
    binds << core::sql_value(c.account);
    if (c.subcopyIndex > 0) {
        where += QStringLiteral(" AND lqx_sentformat = ?");
        binds << core::sql_value(c.subcopyText);
    }
    // matchConditions appends its own binds after those already collected, in step with its text's
    // place in the clause.
    if (c.mailingCondition())
        where +=
            QStringLiteral(" AND matchid IN (SELECT matchid FROM match_tbl WHERE %1)").arg(matchConditions(c, binds));
    if (!c.subjectContains.isEmpty()) {
        where += QStringLiteral(" AND lq_contains(lqx_subject, ?)");
        binds << c.subjectContains;
    }
    // The send time is text in more than one form: the period and the order are
    // decided on the time it reads as, not on the text. The listing stays in a
    // table of the connection, in list order, for the report rows made from it.
    const auto dayKey = [](const QDate &d) { return qint64(d.year()) * 10000 + d.month() * 100 + d.day(); };
    // The period bounds are made as keys: from starts at the first second of its day, and to adds
    // 235959 for its last second. Example: 1 Mar 2002 to 31 Mar 2002 gives 20020301000000 and
    // 20020331235959. These two binds go last because the BETWEEN follows the where clause.
    binds << dayKey(c.from) * 1000000 << dayKey(c.to) * 1000000 + 235959;
    {
        // The old listing is dropped with secure_delete off. The scope ends before the new table
        // is created, so the setting is back for it.
        const ScratchDelete scratch(db);
        sql::exec(db, QStringLiteral("DROP TABLE IF EXISTS temp.audit_listing"));
    }
    // Room for the listing in memory (64 MB at most): a large one would otherwise spill
    // into a temporary file just before the report rows and the list read it back.
    sql::exec(db, QStringLiteral("PRAGMA temp.cache_size = -65536"));
    // Ordering by sentkey and then sentid, both descending, puts the newest first and breaks equal
    // times by the larger id.
    sql::exec(db,
              QStringLiteral("CREATE TEMP TABLE audit_listing AS SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, "
                             "lq_sent_key(lqx_sentdate) AS sentkey FROM sentitems_tbl WHERE %1 AND "
                             "lq_sent_key(lqx_sentdate) BETWEEN ? AND ? ORDER BY sentkey DESC, sentid DESC")
                  .arg(where),
              binds);
    // A new table numbers its rows from 1 in insertion order.
    return sql::scalar(db, QStringLiteral("SELECT ifnull(max(rowid), 0) FROM temp.audit_listing")).toLongLong();
}

namespace {

// Reads listed mails straight from the engine: many thousand rows would otherwise
// spend most of their time in the driver's per-value conversions.
class ListingReader {
public:
    // A failed prepare throws the engine's error. The destructor still finalizes, which SQLite
    // accepts for a null statement.
    ListingReader(const QSqlDatabase &db, const char *statement) : m_connection(sqliteOf(db))
    {
        if (sqlite3_prepare_v2(m_connection, statement, -1, &m_statement, nullptr) != SQLITE_OK)
            fail();
    }
    ~ListingReader() { sqlite3_finalize(m_statement); }
    ListingReader(const ListingReader &) = delete;
    ListingReader &operator=(const ListingReader &) = delete;

    sqlite3_stmt *statement() const { return m_statement; }
    // The next row into m; false at the end.
    bool next(SentMail *m)
    {
        // Any step result other than a row or done throws. The same SentMail is overwritten field
        // by field on each call.
        const int step = sqlite3_step(m_statement);
        if (step == SQLITE_DONE)
            return false;
        if (step != SQLITE_ROW)
            fail();
        m->sentid = sqlite3_column_int64(m_statement, 0);
        m->to = text(1);
        m->subject = text(2);
        m->sentdate = text(3);
        // A NULL key gives an empty sentKey, the same as sent_time_key gives for no date.
        if (sqlite3_column_type(m_statement, 4) == SQLITE_NULL) {
            m->sentKey.clear();
        } else {
            m->sentKey = QString::number(sqlite3_column_int64(m_statement, 4));
            // Padding to 14 digits keeps the key's text the same width as sent_time_key's.
            if (m->sentKey.size() < 14) // a year before 1000
                m->sentKey.prepend(QString(14 - m->sentKey.size(), QLatin1Char('0')));
        }
        return true;
    }
    [[noreturn]] void fail() const { throw sql::engineError(m_connection); }

private:
    // A NULL column gives an empty string.
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }
    sqlite3 *m_connection;
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace

QVector<SentMail> audit_select(const QSqlDatabase &db, const AuditCriteria &c)
{
    QVector<SentMail> out;
    // audit_list builds the listing, and its row count sizes the vector before the rows are read
    // back in listing order.
    out.reserve(int(audit_list(db, c)));
    ListingReader reader(db, "SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, sentkey FROM temp.audit_listing "
                             "ORDER BY rowid");
    SentMail m;
    while (reader.next(&m))
        out.append(m);
    return out;
}

// rows holds 0-based positions in the listing, and each rowid is one more. Each position fills the
// entry at the same index. A position with no row leaves that entry default, because next returns
// false.
QVector<SentMail> listed_mails(const QSqlDatabase &db, const QVector<int> &rows)
{
    ListingReader reader(db, "SELECT sentid, lqx_to, lqx_subject, lqx_sentdate, sentkey FROM temp.audit_listing "
                             "WHERE rowid = ?");
    QVector<SentMail> out(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        // The reset comes before each bind so the statement can run again.
        sqlite3_reset(reader.statement());
        sqlite3_bind_int64(reader.statement(), 1, qint64(rows.at(i)) + 1);
        reader.next(&out[i]);
    }
    return out;
}

namespace {

// lq_listed_pos(rowid): where the listing row stands in the present order.
void listedPosFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    // A row outside the positions vector keeps its own index as its position. Example: with
    // positions {1, 2, 0}, rowid 1 gives 1.
    const auto *positions = static_cast<const QVector<int> *>(sqlite3_user_data(context));
    const qint64 row = sqlite3_value_int64(argv[0]) - 1;
    sqlite3_result_int64(context, row >= 0 && row < positions->size() ? positions->at(int(row)) : row);
}

} // namespace

// Returns the listing's 0-based rows sorted by one column. present gives the rows in their current
// order, and its positions break ties so equal keys keep that order. Column 0 sorts addresses and
// column 1 subjects, both with NULL read as empty and compared with lq_nocase. Any other column
// sorts by the send key.
QVector<int> listed_order(const QSqlDatabase &db, int column, Qt::SortOrder order, const QVector<int> &present)
{
    addAuditFunctions(db);
    sqlite3 *connection = sqliteOf(db);
    const qint64 count =
        sql::scalar(db, QStringLiteral("SELECT ifnull(max(rowid), 0) FROM temp.audit_listing")).toLongLong();
    // Ties keep the present order, as a stable sort keeps them.
    QVector<int> positions(static_cast<qsizetype>(count));
    for (int k = 0; k < positions.size(); ++k)
        positions[k] = k;
    // Example: present {2, 0, 1} sets positions[2]=0, positions[0]=1 and positions[1]=2. Rows
    // missing from present keep their own index, and out-of-range entries are ignored.
    for (int p = 0; p < present.size(); ++p)
        if (present.at(p) >= 0 && present.at(p) < positions.size())
            positions[present.at(p)] = p;
    // The function reads positions through its user-data pointer, so it must be removed before
    // positions goes out of scope. The guard below does that on every exit, including a throw.
    if (sqlite3_create_function_v2(connection, "lq_listed_pos", 1, SQLITE_UTF8, &positions, listedPosFunction, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        throw sql::engineError(connection);
    const auto unregister = qScopeGuard([connection] {
        // Registering the name again with no callbacks removes lq_listed_pos from the connection.
        sqlite3_create_function_v2(connection, "lq_listed_pos", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    });
    const char *key = column == 0   ? "ifnull(lqx_to, '') COLLATE lq_nocase"
                      : column == 1 ? "ifnull(lqx_subject, '') COLLATE lq_nocase"
                                    : "sentkey";
    const QByteArray statement = QByteArray("SELECT rowid FROM temp.audit_listing ORDER BY ") + key +
                                 (order == Qt::DescendingOrder ? " DESC" : " ASC") + ", lq_listed_pos(rowid)";
    sqlite3_stmt *query = nullptr;
    if (sqlite3_prepare_v2(connection, statement.constData(), -1, &query, nullptr) != SQLITE_OK)
        throw sql::engineError(connection);
    // The guard finalizes the statement on every exit path, including the throw after a failed
    // step.
    const auto finish = qScopeGuard([query] { sqlite3_finalize(query); });
    QVector<int> out;
    out.reserve(int(count));
    int step = SQLITE_ROW;
    // The rowid minus one gives back the 0-based row that listed_mails expects.
    while ((step = sqlite3_step(query)) == SQLITE_ROW)
        out.append(int(sqlite3_column_int64(query, 0) - 1));
    if (step != SQLITE_DONE)
        throw sql::engineError(connection);
    return out;
}

QString sent_body(const QSqlDatabase &db, qint64 sentid)
{
    return sql::scalar(db, QStringLiteral("SELECT lqx_body FROM sentitems_tbl WHERE sentid = ?"), {sentid}).toString();
}

// Example: filters 1, 2 and 3 give ",Filter1:a=x,Filter2:b=y\r\nFilter3:c=z", while filters 1 and
// 3 alone give ",Filter1:a=x,Filter3:c=z". The text starts with a comma unless filter 3 is the
// first one set.
QString build_filter_text(const AuditCriteria &c)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        const AuditCriteria::Filter &f = c.filters[i];
        if (f.index <= 0)
            continue;
        // Filters 3 and 4 go on the second line; filter 3 after filter 1 alone still
        // needs its comma.
        if (i != 2 || (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n"))))
            text += QLatin1Char(',');
        text += QStringLiteral("Filter%1:").arg(i + 1) + f.field + QLatin1Char('=') + f.value;
        if (i == 1)
            text += QStringLiteral("\r\n");
    }
    return text;
}

// The leading comma that build_filter_text adds is dropped. A text without one is returned as it
// is.
QString shorten_filter_text(const QString &text)
{
    return text.startsWith(QLatin1Char(',')) ? text.mid(1) : text;
}

// The line break becomes a comma, so all filters fit on one line in the report field.
QString filters_used_text(const QString &shownText)
{
    return QString(shownText).replace(QStringLiteral("\r\n"), QStringLiteral(","));
}

QString matching_text(const QSqlDatabase &db, const AuditCriteria &c)
{
    QVariantList binds;
    const QString where = matchConditions(c, binds);
    // A count of 0 or less is shown as "None".
    const qint64 n = sql::count(db, QStringLiteral("SELECT count(*) FROM match_tbl WHERE ") + where, binds);
    return n <= 0 ? QStringLiteral("None") : QString::number(n);
}

AuditSummary audit_summary(const QSqlDatabase &db, const AuditCriteria &c, const QString &shownFilterText,
                           qint64 listed)
{
    AuditSummary s;
    s.account = c.account;
    s.between = core::short_date_text(c.from) + QStringLiteral(" and ") + core::short_date_text(c.to);
    s.filters = shownFilterText;
    // A subject field whose text is "select" in any case counts as none chosen and is shown empty.
    s.subjectField = c.subcopyText.toUpper() == QLatin1String("SELECT") ? QString() : c.subcopyText;
    s.subjectContains = c.subjectContains;
    s.mailgen = listed;
    s.matching = matching_text(db, c);
    return s;
}

// With perMail, one row per listed mail is written, carrying the summary values plus that mail's
// recipient, subject and date, in listing order. In every case, one more summary row with empty
// mail columns follows. Both inserts share one transaction and are committed together.
void write_report_rows(const QSqlDatabase &db, bool perMail, const AuditSummary &summary)
{
    const QVariantList values = {core::sql_value(summary.account),
                                 core::sql_value(summary.between),
                                 core::sql_value(filters_used_text(summary.filters)),
                                 core::sql_value(summary.subjectField),
                                 core::sql_value(summary.subjectContains),
                                 summary.mailgen,
                                 core::sql_value(summary.matching),
                                 toMdy(Clock::today())};
    const QString columns = QStringLiteral("INSERT INTO printreport_tbl (sentaccount, between1, filtersused, "
                                           "dynsubjectfield, subjectcontains, mailgen, matching, gendate, sentto, "
                                           "sentsubject, sentdate) ");
    sql::Transaction tx(db);
    // The values enter as sql_quote leaves them: trimmed of spaces.
    if (perMail)
        sql::exec(db,
                  columns + QStringLiteral("SELECT ?, ?, ?, ?, ?, ?, ?, ?, trim(lqx_to, ' '), trim(lqx_subject, ' '), "
                                           "trim(lqx_sentdate, ' ') FROM temp.audit_listing ORDER BY rowid"),
                  values);
    // The eight summary values bind to the eight ? marks in either statement.
    sql::exec(db, columns + QStringLiteral("VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', '', '')"), values);
    tx.commit();
}

void clear_report_rows(const QSqlDatabase &db)
{
    const ScratchDelete scratch(db);
    sql::exec(db, QStringLiteral("DELETE FROM printreport_tbl"));
}

void delete_sent_mails(const QSqlDatabase &db, const QVector<qint64> &sentids)
{
    // All deletes share one transaction. A failed delete throws before the commit is reached.
    sql::Transaction tx(db);
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM sentitems_tbl WHERE sentid = ?"));
    for (qint64 id : sentids) {
        del.bindValue(0, id);
        if (!del.exec())
            throw sql::engineError(del.lastError());
    }
    tx.commit();
}

void mark_report_date(const QSqlDatabase &db, const QDate &today)
{
    // Row 3 of lastdate holds the last report date, which audit_default_from reads back as the
    // next default start.
    sql::exec(db, QStringLiteral("UPDATE lastdate SET gendate = ? WHERE id = 3"), {toMdy(today)});
}

// The default start is the last report date from row 3, when it reads as a valid date other than
// the one excluded date. Otherwise, and on any std::exception while reading, the installed date
// from the setting is used.
QDate audit_default_from(const QSqlDatabase &db, const QString &installedSetting, const QDate &today)
{
    try {
        const QDate last =
            parseDateText(sql::scalar(db, QStringLiteral("SELECT gendate FROM lastdate WHERE id = 3")).toString())
                .date();
        if (last.isValid() && last != QDate(1976, 8, 13))
            return last;
    } catch (const std::exception &) {
        // No row 3 (or no table): the installation date decides.
    }
    return recipients::read_installed_date(installedSetting, today);
}

} // namespace sending
