// The parsing engine: stored enquiry mails become contact rows through the mail maps
// of their account, with the map's automatic response.
#include "intake/parsingengine.h"

#include "core/database.h"
#include "core/prompts.h"
#include "intake/automail.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextBoundaryFinder>
#include <cmath>
#include <optional>
#include <vector>

namespace intake {

using namespace platform;

namespace {

QList<MailId> &mailids()
{
    static QList<MailId> table;
    return table;
}

const QString kCrLf = QStringLiteral("\r\n");
const QString kIgnoreJoin = QStringLiteral("@@@");
constexpr int kColumnWidth = 255;
constexpr int kCutWidth = 250;
// Fitting mails committed together; each keeps its own savepoint, so a mail is still
// all or nothing while the disk is synced once per batch instead of once per mail.
constexpr int kBatchSize = 500;

// The longest start of value within width units that ends where a character ends: no
// half of a surrogate pair, no base letter without its combining marks.
QString cutAtCharacter(const QString &value, qsizetype width)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, value);
    characters.setPosition(width);
    if (characters.isAtBoundary())
        return value.left(width);
    const qsizetype at = characters.toPreviousBoundary();
    if (at > 0)
        return value.left(at);
    // One character longer than the width: at least no surrogate is split.
    return value.left(value.at(width - 1).isHighSurrogate() ? width - 1 : width);
}

QString withoutLineBreaks(QString value)
{
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value;
}

// The ignore texts of a field; nullopt when the field row holds none at all (an error of the map).
std::optional<QStringList> ignoreTexts(const QVariant &fignore)
{
    if (fignore.isNull())
        return std::nullopt;
    const QString joined = fignore.toString();
    if (joined.isEmpty())
        return QStringList();
    return joined.split(kIgnoreJoin, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// A mail as the engine reads it from its account mail table.
struct StoredMail {
    qint64 id = 0;
    QVariant subject;
    QVariant recdate;
    QVariant email;
    QString body; // a body without value is the empty text
};

std::vector<StoredMail> readMails(const QSqlDatabase &db, const QString &mailTable, bool unprocessedOnly,
                                  const ParseStep &step = {})
{
    QString sql = QStringLiteral("SELECT message_id, lqx_subject, lqx_recdate, lqx_Email, lqx_body FROM %1")
                      .arg(sql::quoteIdent(mailTable));
    if (unprocessedOnly)
        sql += QStringLiteral(" WHERE coalesce(lqx_processed, 0) = 0");
    sql += QStringLiteral(" ORDER BY message_id");
    std::vector<StoredMail> mails;
    QSqlQuery q = sql::exec(db, sql);
    while (q.next()) {
        StoredMail m;
        m.id = q.value(0).toLongLong();
        m.subject = q.value(1);
        m.recdate = q.value(2);
        m.email = q.value(3);
        m.body = q.value(4).toString();
        mails.push_back(std::move(m));
        if (step)
            step();
    }
    return mails;
}

QList<MapField> readFields(const QSqlDatabase &db, int tableId)
{
    QList<MapField> fields;
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT fname, fposition, finclude, fignore FROM format_tbl WHERE table_id = ? ORDER BY id"),
        {tableId});
    while (q.next()) {
        MapField f;
        f.fname = q.value(0).toString();
        f.fposition = q.value(1).toString();
        f.finclude = sql::isYes(q.value(2));
        f.fignore = q.value(3);
        fields.append(f);
    }
    return fields;
}

MailMap mapFromRow(const QSqlQuery &q)
{
    MailMap m;
    m.table_id = q.value(0).toInt();
    m.table_name = q.value(1).toString();
    m.query_id = q.value(2).toInt();
    m.seperator = q.value(3).toString();
    m.subject = q.value(4);
    return m;
}

const QString kMapColumns = QStringLiteral("table_id, table_name, query_id, seperator, subject");

QList<MailMap> readMaps(const QSqlDatabase &db, int accountId)
{
    QList<MailMap> maps;
    {
        QSqlQuery q = sql::exec(
            db, QStringLiteral("SELECT %1 FROM table_list_tbl WHERE query_id = ? ORDER BY table_id").arg(kMapColumns),
            {accountId});
        while (q.next())
            maps.append(mapFromRow(q));
    }
    for (MailMap &m : maps)
        m.fields = readFields(db, m.table_id);
    return maps;
}

// Several fitting mails per commit; see kBatchSize. A savepoint rather than BEGIN, so
// that a caller's own transaction, if any, simply holds the batch.
class Batch {
public:
    explicit Batch(const QSqlDatabase &db)
        : m_db(db), m_begin(sql::prepare(db, QStringLiteral("SAVEPOINT lq_batch"))),
          m_commit(sql::prepare(db, QStringLiteral("RELEASE lq_batch"))),
          m_rollback(sql::prepare(db, QStringLiteral("ROLLBACK TO lq_batch")))
    {
    }
    ~Batch()
    {
        // Only a savepoint that still exists is touched: SQLite may have ended the
        // transaction itself (a full disk), and then there is nothing to undo.
        if (m_open && sql::inTransaction(m_db)) {
            m_rollback.exec();
            m_commit.exec();
        }
    }
    void begin()
    {
        if (m_open)
            return;
        sql::run(m_begin, {});
        m_open = true;
        m_count = 0;
    }
    void added()
    {
        if (++m_count >= kBatchSize)
            commit();
    }
    void commit()
    {
        if (!m_open)
            return;
        try {
            sql::run(m_commit, {});
        } catch (...) {
            if (!sql::inTransaction(m_db))
                m_open = false;
            throw;
        }
        m_open = false;
    }
    // The transaction is gone with the batch's work; nothing is left to commit or undo.
    void lost() { m_open = false; }
    bool alive() const { return !m_open || sql::inTransaction(m_db); }
    bool open() const { return m_open; }

private:
    QSqlDatabase m_db;
    QSqlQuery m_begin;
    QSqlQuery m_commit;
    QSqlQuery m_rollback;
    bool m_open = false;
    int m_count = 0;
};

// The writes of one map: statements prepared once, each fitting mail stored and marked
// under its own savepoint.
class MapWriter {
public:
    MapWriter(const QSqlDatabase &db, const MailMap &map, const QString &mailTable) : m_db(db)
    {
        // Every name below is one the database itself holds, written quoted.
        m_contactTable = sql::findTable(db, map.table_name);
        if (m_contactTable.isEmpty())
            return;
        const QStringList system{QStringLiteral("lqx_subject"), QStringLiteral("lqx_RecDate"),
                                 QStringLiteral("lqx_email"), QStringLiteral("lqx_status")};
        QStringList columns;
        for (const QString &name : system) {
            const QString c = sql::findColumn(db, m_contactTable, name);
            if (c.isEmpty())
                return;
            columns.append(c);
        }
        // A field's column; a field written twice keeps its last value, as the
        // field-by-field writes did.
        QHash<QString, int> slotOf;
        for (int i = 0; i < map.fields.size(); ++i) {
            const QString c = sql::findColumn(db, m_contactTable, core::trim_spaces(map.fields.at(i).fname));
            if (c.isEmpty())
                return;
            const QString key = c.toLower();
            if (!slotOf.contains(key)) {
                slotOf.insert(key, columns.size());
                columns.append(c);
            }
            m_fieldSlot.append(slotOf.value(key));
        }
        m_columnCount = columns.size();

        QStringList quoted;
        for (const QString &c : columns)
            quoted.append(sql::quoteIdent(c));
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks.append(QStringLiteral("?"));
        m_insert = sql::prepare(
            db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(sql::quoteIdent(m_contactTable), quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        m_mark = sql::prepare(
            db, QStringLiteral("UPDATE %1 SET lqx_processed = ? WHERE message_id = ?").arg(sql::quoteIdent(mailTable)));
        m_savepoint = sql::prepare(db, QStringLiteral("SAVEPOINT lq_mail"));
        m_release = sql::prepare(db, QStringLiteral("RELEASE lq_mail"));
        m_rollbackTo = sql::prepare(db, QStringLiteral("ROLLBACK TO lq_mail"));
        m_usable = true;
    }

    // Without its contact table or one of its columns the map cannot store anything.
    bool usable() const { return m_usable; }
    const QString &contactTable() const { return m_contactTable; }

    // The whole contact row and the processed mark, or neither. Returns the row's id.
    qint64 store(const StoredMail &mail, const QStringList &values)
    {
        sql::run(m_savepoint, {});
        try {
            QVariantList binds(m_columnCount);
            binds[0] = mail.subject;
            binds[1] = mail.recdate;
            binds[2] = mail.email;
            binds[3] = QStringLiteral("new");
            for (int i = 0; i < values.size(); ++i)
                binds[m_fieldSlot.at(i)] = values.at(i).isNull() ? QStringLiteral("") : values.at(i);
            sql::run(m_insert, binds);
            const qint64 rowId = m_insert.lastInsertId().toLongLong();
            sql::run(m_mark, {sql::Yes, mail.id});
            sql::run(m_release, {});
            return rowId;
        } catch (...) {
            // Undo this mail only; the batch goes on. When SQLite has already rolled
            // the whole transaction back, its savepoints are gone: the caller learns it.
            if (sql::inTransaction(m_db)) {
                m_rollbackTo.exec();
                m_release.exec();
            }
            throw;
        }
    }

private:
    QSqlDatabase m_db;
    QString m_contactTable;
    QList<int> m_fieldSlot; // field index -> bind slot
    int m_columnCount = 0;
    bool m_usable = false;
    QSqlQuery m_insert;
    QSqlQuery m_mark;
    QSqlQuery m_savepoint;
    QSqlQuery m_release;
    QSqlQuery m_rollbackTo;
};

QString textOf(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// The value of one column of the row just stored; the column must be one the table has.
QString contactValue(const QSqlDatabase &db, const QString &contactTable, qint64 rowId, const QString &column)
{
    const QString real = sql::findColumn(db, contactTable, core::trim_spaces(column));
    if (real.isEmpty())
        throw LqError(errnum::Database, QStringLiteral("No column '%1' in '%2'.").arg(column, contactTable));
    return textOf(sql::scalar(db,
                              QStringLiteral("SELECT %1 FROM %2 WHERE message_id = ?")
                                  .arg(sql::quoteIdent(real), sql::quoteIdent(contactTable)),
                              {rowId}));
}

QString numberText(double n)
{
    if (std::floor(n) == n && std::fabs(n) < 9.0e15)
        return QString::number(static_cast<qint64>(n));
    return QString::number(n, 'g', 15);
}

// The automatic response of a map for the contact row just stored, when one is enabled.
class Responder {
public:
    Responder(const QSqlDatabase &db, const QString &contactTable) : m_db(db), m_contactTable(contactTable)
    {
        m_read = sql::prepare(db, QStringLiteral("SELECT SubjectType, Subject, SubjectPrefix, SubjectDynamic, "
                                                 "SubjectSuffix, GreetText, GreetField, LastToken, autocontent, enable "
                                                 "FROM autocontent WHERE Mapname = ? LIMIT 1"));
    }

    // The enabled row of the map, read afresh for every mail (its LastToken moves).
    std::optional<QSqlRecord> enabledRow()
    {
        sql::run(m_read, {m_contactTable});
        std::optional<QSqlRecord> row;
        if (m_read.next() && sql::isYes(m_read.value(9)))
            row = m_read.record();
        m_read.finish();
        return row;
    }

    void send(const QSqlRecord &row, qint64 rowId, const StoredMail &mail)
    {
        OutgoingMail out;
        out.to = QStringList{textOf(mail.email)};
        out.autoReply = true;
        const QVariant type = row.value(0);
        const QString prefix = textOf(row.value(2));
        const QString suffix = textOf(row.value(4));
        switch (type.isNull() ? 0 : type.toInt()) {
        case 1:
            if (row.value(1).isNull())
                throw LqError(errnum::Invalid, QStringLiteral("The response has no subject."));
            out.subject = row.value(1).toString();
            break;
        case 2:
            out.subject = prefix + QLatin1Char(' ') + contactValue(m_db, m_contactTable, rowId, textOf(row.value(3))) +
                          QLatin1Char(' ') + suffix;
            break;
        case 3: {
            const QVariant token = row.value(7);
            if (token.isNull())
                throw LqError(errnum::Invalid, QStringLiteral("The response has no running number."));
            const double n = token.toDouble();
            out.subject = prefix + QLatin1Char(' ') + numberText(n) + QLatin1Char(' ') + suffix;
            // Raised before sending: a failed send does not hand the number out again.
            const double next = n + 1;
            const QVariant stored = (std::floor(next) == next) ? QVariant(static_cast<qint64>(next)) : QVariant(next);
            sql::exec(m_db, QStringLiteral("UPDATE autocontent SET LastToken = ? WHERE Mapname = ?"),
                      {stored, m_contactTable});
            break;
        }
        default:
            break;
        }
        const QString greeting = textOf(row.value(5));
        if (greeting.isEmpty()) {
            if (row.value(8).isNull())
                throw LqError(errnum::Invalid, QStringLiteral("The response has no text."));
            out.textBody = row.value(8).toString();
        } else {
            out.textBody = greeting + QLatin1Char(' ') +
                           contactValue(m_db, m_contactTable, rowId, textOf(row.value(6))) + kCrLf + kCrLf +
                           textOf(row.value(8));
        }
        send_automatic_mail(out);
    }

private:
    QSqlDatabase m_db;
    QString m_contactTable;
    QSqlQuery m_read;
};

// One map over a snapshot of mails. Errors in the work on one mail drop that mail for
// this map without a word; errors of the run itself (a commit) go to the caller.
int applyMap(const QSqlDatabase &db, const MailMap &map, const QString &mailTable, const std::vector<StoredMail> &mails,
             bool respond, const ParseStep &step)
{
    if (mails.empty())
        return 0;
    MapWriter writer(db, map, mailTable);
    if (!writer.usable())
        return 0;
    std::optional<Responder> responder;
    if (respond)
        responder.emplace(db, writer.contactTable());
    const QString separator = map_separator(map.seperator);
    Batch batch(db);
    int stored = 0;
    for (const StoredMail &mail : mails) {
        if (step && !batch.open())
            step();
        const QStringList pieces = split_body(mail.body, separator);
        if (!mail_fits(map, mail.subject, pieces))
            continue;
        const QStringList values = field_values(map, pieces);
        batch.begin();
        qint64 rowId = 0;
        try {
            rowId = writer.store(mail, values);
        } catch (const std::exception &) {
            // The first error of a transaction SQLite ended (a full disk) ends the run:
            // it is what the user must see, and nothing more can be written in it.
            if (!batch.alive()) {
                batch.lost();
                throw;
            }
            continue; // this mail stays unprocessed and is tried again by the next run
        }
        ++stored;
        if (!responder) {
            batch.added();
            continue;
        }
        std::optional<QSqlRecord> row;
        try {
            row = responder->enabledRow();
        } catch (const std::exception &) {
            // The mail keeps its row and its mark; only the response is lost.
        }
        if (!row) {
            batch.added();
            continue;
        }
        // Nothing is answered before its contact row is safely stored; a failing commit
        // is the run's error, not a lost response.
        batch.commit();
        try {
            responder->send(*row, rowId, mail);
        } catch (const std::exception &) {
            // The mail keeps its row and its mark; only the response is lost.
        }
    }
    batch.commit();
    return stored;
}

// A registered account mail table (email_tbl) that exists; its stored spelling.
QString accountTable(const QSqlDatabase &db, const QString &name)
{
    const bool registered = sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE table_name = ?"),
                                       {core::sql_value(name)}) > 0;
    const QString real = registered ? sql::findTable(db, core::sql_value(name)) : QString();
    if (real.isEmpty())
        throw LqError(errnum::Database, QStringLiteral("The account mail table '%1' could not be found.").arg(name));
    return real;
}

} // namespace

// ---- rules

QString map_separator(const QString &seperator)
{
    if (seperator.toUpper() == QLatin1String("LINE"))
        return kCrLf;
    if (seperator == QLatin1String("Tab"))
        return QStringLiteral("\t");
    return seperator;
}

QStringList split_body(const QString &body, const QString &separator)
{
    if (body.isEmpty())
        return {};
    if (separator.isEmpty())
        return {body};
    return body.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

int piece_number(const QString &fposition)
{
    bool ok = false;
    const int k = core::trim_spaces(fposition.mid(4)).toInt(&ok);
    return ok && k >= 1 ? k : -1;
}

bool subject_fits(const QVariant &mapSubject, const QVariant &mailSubject)
{
    return core::trim_spaces(textOf(mapSubject)).compare(core::trim_spaces(textOf(mailSubject)), Qt::CaseInsensitive) ==
           0;
}

bool mail_fits(const MailMap &map, const QVariant &mailSubject, const QStringList &pieces)
{
    if (!subject_fits(map.subject, mailSubject))
        return false;
    // A map without fields would turn every mail of its subject into an empty contact.
    if (map.fields.isEmpty())
        return false;
    for (const MapField &f : map.fields) {
        // A broken field row (bad piece number, no ignore value) fits nothing.
        const int k = piece_number(f.fposition);
        if (k < 1 || pieces.size() < k)
            return false;
        QString value = withoutLineBreaks(core::trim_spaces(pieces.at(k - 1)));
        if (!f.finclude && value.left(f.fname.size()).compare(core::trim_spaces(f.fname), Qt::CaseInsensitive) != 0)
            return false;
        const auto ignores = ignoreTexts(f.fignore);
        if (!ignores)
            return false;
        for (const QString &text : *ignores) {
            if (text.isEmpty())
                continue; // always found, removes nothing
            if (!value.contains(text, Qt::CaseInsensitive))
                return false;
            value.remove(text, Qt::CaseInsensitive);
        }
    }
    return true;
}

QStringList field_values(const MailMap &map, const QStringList &pieces)
{
    QStringList values;
    for (const MapField &f : map.fields) {
        const int k = piece_number(f.fposition);
        QString value = (k >= 1 && k <= pieces.size()) ? core::trim_spaces(pieces.at(k - 1)) : QString();
        // Cuts work on the piece as split; line breaks go afterwards.
        if (!f.finclude && !f.fname.isEmpty()) {
            const int at = value.indexOf(f.fname, 0, Qt::CaseInsensitive);
            if (at >= 0)
                value.remove(at, f.fname.size());
        }
        for (const QString &text : ignoreTexts(f.fignore).value_or(QStringList()))
            if (!text.isEmpty())
                value.remove(text, Qt::CaseInsensitive);
        value = core::trim_spaces(withoutLineBreaks(value));
        if (value.size() > kColumnWidth)
            value = cutAtCharacter(value, kCutWidth);
        values.append(value);
    }
    return values;
}

// ---- engine

const QList<MailId> &mailid_table()
{
    return mailids();
}

void load_mailids()
{
    QList<MailId> accounts;
    {
        QSqlQuery q =
            sql::exec(core::db_conn(), QStringLiteral("SELECT email, table_name, id FROM email_tbl ORDER BY id"));
        while (q.next())
            accounts.append(MailId{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
    }
    mailids() = accounts;
    if (accounts.isEmpty())
        core::msgbox(QStringLiteral("Mail ids not yet configured"), core::MsgButtons::Ok);
}

void process_new_mails(const ParseStep &step)
{
    load_mailids();
    if (mailids().isEmpty())
        return;
    const QSqlDatabase db = core::db_conn();
    // A response goes once its contact row and processed mark are on disk. Inside a
    // transaction of other work, the batch's commit is only a savepoint's release and that
    // work may still roll the rows back: the mail would be answered again by the next run.
    // The mails wait for a run of their own.
    if (sql::inTransaction(db))
        return;
    const QList<MailId> accounts = mailids();
    const AutoMailRound responses;
    for (const MailId &account : accounts) {
        const QString mailTable = sql::findTable(db, account.table_name);
        if (mailTable.isEmpty())
            throw LqError(errnum::Database,
                          QStringLiteral("The account mail table '%1' could not be found.").arg(account.table_name));
        const QList<MailMap> maps = readMaps(db, account.id);
        if (maps.isEmpty())
            continue;
        // One read of the account's unprocessed mails serves all of its maps; a mail
        // that two maps fit gets a row from each.
        const std::vector<StoredMail> mails = readMails(db, mailTable, true, step);
        for (const MailMap &map : maps)
            applyMap(db, map, mailTable, mails, true, step);
    }
}

void process_mails_taken_again(const MailId &account, const QList<qint64> &messageIds)
{
    const QSqlDatabase db = core::db_conn();
    const QString mailTable = sql::findTable(db, account.table_name);
    const QList<MailMap> maps = readMaps(db, account.id);
    if (mailTable.isEmpty() || maps.isEmpty() || messageIds.isEmpty())
        return;
    const QSet<qint64> wanted(messageIds.cbegin(), messageIds.cend());
    std::vector<StoredMail> mails = readMails(db, mailTable, true);
    std::erase_if(mails, [&wanted](const StoredMail &m) { return !wanted.contains(m.id); });
    for (const MailMap &map : maps)
        applyMap(db, map, mailTable, mails, false, {});
}

void apply_mail_format(const QString &map_name, const QString &mail_table, const ParseStep &step)
{
    const QSqlDatabase db = core::db_conn();
    const QString mailTable = accountTable(db, mail_table);
    sql::exec(db, QStringLiteral("UPDATE %1 SET lqx_body = '' WHERE lqx_body IS NULL").arg(sql::quoteIdent(mailTable)));
    MailMap map;
    {
        QSqlQuery q =
            sql::exec(db, QStringLiteral("SELECT %1 FROM table_list_tbl WHERE table_name = ?").arg(kMapColumns),
                      {core::sql_value(map_name)});
        if (!q.next())
            throw LqError(3021, QStringLiteral("The mail map '%1' could not be found.").arg(core::sql_value(map_name)));
        map = mapFromRow(q);
    }
    map.fields = readFields(db, map.table_id);
    applyMap(db, map, mailTable, readMails(db, mailTable, false, step), false, step);
}

} // namespace intake
