#pragma once

#include <QDateTime>
#include <QString>

namespace core {

// The program's settings: application "corvalabiz", section "main"; unset reads as "".
QString setting(const QString &key);
void save_setting(const QString &key, const QString &value);

// The platform's "general date" text: the locale's short date and time with seconds.
QString general_date_text(const QDateTime &moment);
QString short_date_text(const QDate &date);
// lqx_sentdate of sentitems_tbl: "1/10/2002 9:00:00 AM", whatever the locale.
QString sent_date_text(const QDateTime &moment);

} // namespace core
