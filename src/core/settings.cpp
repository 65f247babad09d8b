/*
 * Reads and writes settings in section "main" through platform::Settings, and formats dates. Two
 * of the formats follow the user's locale; sent_date_text uses a fixed C-locale pattern.
 */
#include "core/settings.h"

#include "platform/settings.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace core {

QString setting(const QString &key)
{
    return platform::Settings::get(QStringLiteral("main"), key);
}

void save_setting(const QString &key, const QString &value)
{
    platform::Settings::save(QStringLiteral("main"), key, value);
}

namespace {
QString timeFormat()
{
    // The long time format without its time-zone part.
    QString fmt = QLocale().timeFormat(QLocale::LongFormat);
    // Drops the "t" time-zone letters with any space before them: "h:mm:ss AP t" becomes "h:mm:ss
    // AP".
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    fmt.remove(zone);
    return fmt.trimmed();
}
} // namespace

QString short_date_text(const QDate &date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

QString general_date_text(const QDateTime &moment)
{
    return short_date_text(moment.date()) + QLatin1Char(' ') + QLocale().toString(moment.time(), timeFormat());
}

QString sent_date_text(const QDateTime &moment)
{
    // The C locale keeps "AM"/"PM" and numeric months whatever the user's locale.
    return QLocale::c().toString(moment, QStringLiteral("M/d/yyyy h:mm:ss AP"));
}

} // namespace core
