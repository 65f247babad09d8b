#pragma once

#include <QDate>
#include <QString>
#include <array>

namespace recipients {

// One filter slot: a column and the beginning of its value. An empty column: unused.
struct FilterSlot {
    QString column;
    QString value;
};
using FilterSlots = std::array<FilterSlot, 4>;

inline const QString kCompleteList = QStringLiteral("Complete mailing list");

// "Filter1:City=Lon,Filter3:Country=UK": one piece per used slot, in slot order.
QString build_filters_text(const FilterSlots &slots);
// Each piece goes to the slot its number names: column up to the first "=", value
// up to the next ",FilterN:" (so values holding ",", ":" or "=" come back whole).
FilterSlots parse_filters_text(const QString &text);

// Dates the mailing stores as text: fixed M/D/YYYY, whatever the locale.
QString date_text(const QDate &date);
// Reads such a text back tolerantly; invalid when it is no date.
QDate read_date_text(const QString &text);
// "M/D/YYYY and M/D/YYYY", or "Complete mailing list".
QString period_text(bool completeList, const QDate &from, const QDate &to);
struct Period {
    bool complete = false;
    QDate from;
    QDate to;
    bool valid = false; // both dates read
};
Period read_period_text(const QString &text);

// The setting installeddate, written in the locale's short form by the setup:
// read tolerantly, and today when it is no date.
QDate read_installed_date(const QString &text, const QDate &today);

} // namespace recipients
