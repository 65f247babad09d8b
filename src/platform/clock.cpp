/*
 * Gives the program one "now", which a test can pin through a static moment. While that moment is
 * invalid, now() and secsSinceEpoch() read the system clock. The file also holds the text forms of
 * dates used in storage: local ISO, UTC ISO and month/day/year. parseDateText tries three input
 * forms in a fixed order and takes the first that matches.
 */
#include "platform/clock.h"

#include <QRegularExpression>

namespace platform {

namespace {
// A function-local static starts as an invalid QDateTime, so the system clock is used until
// setFixed sets a moment.
QDateTime &fixedMoment()
{
    static QDateTime moment;
    return moment;
}
} // namespace

QDateTime Clock::now()
{
    const QDateTime &fixed = fixedMoment();
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

qint64 Clock::secsSinceEpoch()
{
    const QDateTime &fixed = fixedMoment();
    return fixed.isValid() ? fixed.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

void Clock::setFixed(const QDateTime &moment)
{
    fixedMoment() = moment;
}

QString toIso(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString toUtcIso(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss'Z'"));
}

QDateTime fromIso(const QString &text)
{
    return parseDateText(text);
}

QString nowIso()
{
    return toIso(Clock::now());
}

// Month and day have no padding, while the year is zero-padded to four digits.
QString toMdy(const QDate &date)
{
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year(), 4, 10, QLatin1Char('0'));
}

// ISO is tried first, then month/day/year, then RFC 2822. A form whose pattern matches but whose
// values are out of range returns invalid; the later forms are not tried.
QDateTime parseDateText(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return {};
    // This pattern is anchored only at the start, so any text after the minutes or seconds, such
    // as a zone, is ignored.
    static const QRegularExpression iso(
        QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?)"));
    static const QRegularExpression mdy(
        QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{2,4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?$)"));
    auto build = [](int y, int mo, int d, const QString &h, const QString &mi, const QString &s,
                    const QString &ampm) -> QDateTime {
        QDate date(y, mo, d);
        if (!date.isValid())
            return {};
        int hour = h.isEmpty() ? 0 : h.toInt();
        // 12 AM becomes hour 0, 12 PM stays 12, and 3 PM becomes 15. A 13 PM gives 25, which QTime
        // rejects.
        if (!ampm.isEmpty()) {
            const bool pm = ampm.toUpper() == QLatin1String("PM");
            if (hour == 12)
                hour = pm ? 12 : 0;
            else if (pm)
                hour += 12;
        }
        QTime time(hour, mi.isEmpty() ? 0 : mi.toInt(), s.isEmpty() ? 0 : s.toInt());
        if (!time.isValid())
            return {};
        return QDateTime(date, time);
    };
    if (auto m = iso.match(text); m.hasMatch())
        return build(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4), m.captured(5),
                     m.captured(6), {});
    if (auto m = mdy.match(text); m.hasMatch()) {
        int year = m.captured(3).toInt();
        // Two-digit years below 30 fall in the 2000s and the rest in the 1900s: "29" gives 2029
        // and "30" gives 1930.
        if (m.captured(3).size() == 2)
            year += year < 30 ? 2000 : 1900;
        return build(year, m.captured(1).toInt(), m.captured(2).toInt(), m.captured(4), m.captured(5), m.captured(6),
                     m.captured(7));
    }
    // An RFC 2822 date carries its own offset, and it is converted to local time to match the
    // other forms.
    QDateTime rfc = QDateTime::fromString(text, Qt::RFC2822Date);
    if (rfc.isValid())
        return rfc.toLocalTime();
    return {};
}

} // namespace platform
