/*
 * Reads and writes the single unsub_detail row, builds and parses entry numbers from a numbering
 * format and a counter, and decides whether unsubscribe requests are honoured.
 * switch_unsubscribe_requests_on reads the row or falls back to defaults, enables it and rewrites
 * it in one transaction. It then records the start date in settings. Honouring needs both that row
 * and that date.
 */
#include "core/unsubsettings.h"

#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace core {

using namespace platform;

namespace {
const QString kDefaultKeyword = QStringLiteral("UNSUBSCRIBE");
const QString kStartSetting = QStringLiteral("enabledUnsubDate");
} // namespace

// Worked example for counter 301: format 0 gives "10301", format 1 gives "00301", format 2 gives
// "030101" and format 3 gives "00030101".
QString entry_number(int noformat, qint64 counter)
{
    const QString x = QString::number(counter);
    switch (noformat) {
    case 1:
        return QStringLiteral("00") + x;
    case 2:
        return QStringLiteral("0") + x + QStringLiteral("01");
    case 3:
        return QStringLiteral("000") + x + QStringLiteral("01");
    default:
        return QStringLiteral("10") + x;
    }
}

std::optional<qint64> entry_counter(const QString &entryno)
{
    // Each format's leading digits differ, so at most one gives the text back.
    struct Shape {
        int format;
        int prefix;
        int suffix;
    };
    // prefix and suffix count the characters each format adds around the counter. The middle is
    // parsed, the number is rebuilt, and only an exact match counts, which rejects signs, spaces
    // and leading zeros. For "030101", formats 0 and 1 read 101 and rebuild "10101" and "00101",
    // which do not match. Format 2 reads "301" and rebuilds the text, giving 301.
    for (const Shape &f : {Shape{0, 2, 0}, Shape{1, 2, 0}, Shape{2, 1, 2}, Shape{3, 3, 2}}) {
        // At least one character must lie between the prefix and the suffix.
        if (entryno.size() <= f.prefix + f.suffix)
            continue;
        bool ok = false;
        const qint64 counter = entryno.mid(f.prefix, entryno.size() - f.prefix - f.suffix).toLongLong(&ok);
        if (ok && counter >= 0 && entry_number(f.format, counter) == entryno)
            return counter;
    }
    return std::nullopt;
}

std::optional<UnsubDetail> read_unsub_detail(const QSqlDatabase &db)
{
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT unsub_text, unsub_keyword, unsub_fontname, unsub_fontsize, "
                                               "enable_unsub, noformat, msgname, lasttoken FROM unsub_detail"));
    if (!q.next())
        return std::nullopt;
    UnsubDetail d;
    d.unsub_text = q.value(0).toString();
    d.unsub_keyword = q.value(1).toString();
    d.unsub_fontname = q.value(2).toString();
    d.unsub_fontsize = q.value(3).toString();
    d.enable_unsub = sql::isYes(q.value(4));
    // A null noformat reads as -1, which entry_number numbers as format 0.
    d.noformat = q.value(5).isNull() ? -1 : q.value(5).toInt();
    d.msgname = q.value(6).toString();
    // Text read as a number would be 0: counting would start again at numbers given out.
    const QVariant counter = q.value(7);
    // A null counter starts at 300, as the defaults do. A stored integer is kept; any other stored
    // type becomes -1.
    d.lasttoken = counter.isNull() ? 300 : counter.typeId() == QMetaType::LongLong ? counter.toLongLong() : -1;
    return d;
}

void write_unsub_detail(const QSqlDatabase &db, const UnsubDetail &d)
{
    sql::exec(db, QStringLiteral("DELETE FROM unsub_detail"));
    // The VALUES list has no column names, so the order here must follow the table's column order.
    sql::exec(db, QStringLiteral("INSERT INTO unsub_detail VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {sql_value(d.unsub_text), sql_value(d.unsub_keyword), sql_value(d.unsub_fontname),
               sql_value(d.unsub_fontsize), sql::yesNo(d.enable_unsub), d.noformat, sql_value(d.msgname), d.lasttoken});
}

UnsubDetail default_unsub_detail(const QSqlDatabase &db)
{
    UnsubDetail d;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT msg_name, unsubmsg FROM unsub_msg ORDER BY rowid"));
    // With no message types, msgname and unsub_text stay empty.
    if (q.next()) {
        d.msgname = q.value(0).toString();
        d.unsub_text = q.value(1).toString();
    }
    d.unsub_keyword = kDefaultKeyword;
    d.unsub_fontname = QStringLiteral("Arial");
    d.unsub_fontsize = QStringLiteral("2");
    d.enable_unsub = false;
    d.noformat = 0;
    d.lasttoken = 300;
    return d;
}

bool unsubscribe_requests_honoured(const std::optional<UnsubDetail> &detail, const QString &enabledUnsubDate)
{
    // All four conditions must hold. A date or keyword made only of spaces counts as none.
    return detail && detail->enable_unsub && !enabledUnsubDate.trimmed().isEmpty() &&
           !detail->unsub_keyword.trimmed().isEmpty();
}

bool unsubscribe_requests_honoured(const QSqlDatabase &db)
{
    return unsubscribe_requests_honoured(read_unsub_detail(db), setting(kStartSetting));
}

void note_unsubscribe_start(const QDate &today)
{
    if (setting(kStartSetting).isEmpty())
        save_setting(kStartSetting, toMdy(today));
}

void switch_unsubscribe_requests_on(const QSqlDatabase &db, const QDate &today)
{
    {
        // The inner block ends the transaction before the date is noted, so an exception from the
        // writes leaves the start date unset.
        sql::Transaction tx(db);
        // value_or evaluates its argument first, so the query behind the defaults runs even when a
        // row exists.
        UnsubDetail d = read_unsub_detail(db).value_or(default_unsub_detail(db));
        d.enable_unsub = true;
        if (d.unsub_keyword.trimmed().isEmpty())
            d.unsub_keyword = kDefaultKeyword;
        write_unsub_detail(db, d);
        tx.commit();
    }
    note_unsubscribe_start(today);
}

} // namespace core
