#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

// The program's one source of "now" (local time). Tests fix it.
class Clock {
public:
    static QDateTime now();
    // The same moment as seconds since 1970 UTC, without the time zone lookup now() makes.
    static qint64 secsSinceEpoch();
    static QDate today() { return now().date(); }
    static void setFixed(const QDateTime &moment); // invalid moment: back to the system clock
};

// Date/time columns hold local ISO text so they sort and compare as text.
QString toIso(const QDateTime &moment);
QDateTime fromIso(const QString &text);
// The moment itself, as UTC text: unchanged when the machine's time zone changes.
QString toUtcIso(const QDateTime &moment);
QString nowIso();

// Locale-free M/D/YYYY (no leading zeros), as stored in lastdate.gendate.
QString toMdy(const QDate &date);
// Tolerant reading of dates stored as text: ISO, M/D/YYYY, and a few common forms.
QDateTime parseDateText(const QString &text);

} // namespace platform
