/*
 * Converts a mailing's settings to and from the texts a saved list stores: filter slots, the
 * period and single dates. It also reads the installed-date setting tolerantly. Builders and
 * readers come in pairs, so read_period_text and parse_filters_text accept what period_text and
 * build_filters_text produce.
 */
#include "recipients/mailingtexts.h"

#include "platform/clock.h"

#include <QLocale>
#include <QRegularExpression>

namespace recipients {

QString build_filters_text(const FilterSlots &slots)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        if (slots[i].column.isEmpty())
            continue;
        text += QStringLiteral(",Filter%1:%2=%3").arg(i + 1).arg(slots[i].column, slots[i].value);
    }
    // mid(1) drops the comma before the first piece; when no slot is used the result is empty.
    return text.mid(1);
}

FilterSlots parse_filters_text(const QString &text)
{
    FilterSlots slots;
    // A marker counts only at the start or after a comma, so "Filter2:" inside a value with no
    // comma before it stays part of that value.
    static const QRegularExpression marker(QStringLiteral("(?:^|,)Filter([1-4]):"),
                                           QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = marker.globalMatch(text);
    struct Mark {
        int slot;
        qsizetype start;
        qsizetype bodyStart;
    };
    QVector<Mark> marks;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        marks.append({m.captured(1).toInt() - 1, m.capturedStart(0), m.capturedEnd(0)});
    }
    for (int i = 0; i < marks.size(); ++i) {
        // Each body runs to the comma of the next marker, or to the end of the text.
        const qsizetype end = i + 1 < marks.size() ? marks[i + 1].start : text.size();
        const QString body = text.mid(marks[i].bodyStart, end - marks[i].bodyStart);
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue; // no column/value pair: cannot be read
        // When a slot number appears twice, the later piece overwrites the earlier one.
        slots[marks[i].slot] = {body.left(eq), body.mid(eq + 1)};
    }
    return slots;
}

QString date_text(const QDate &date)
{
    return platform::toMdy(date);
}

QDate read_date_text(const QString &text)
{
    return platform::parseDateText(text).date();
}

QString period_text(bool completeList, const QDate &from, const QDate &to)
{
    if (completeList)
        return kCompleteList;
    return date_text(from) + QStringLiteral(" and ") + date_text(to);
}

Period read_period_text(const QString &text)
{
    Period p;
    if (text.trimmed().compare(kCompleteList, Qt::CaseInsensitive) == 0) {
        p.complete = true;
        p.valid = true;
        return p;
    }
    // Splits on "and" in any case; only the first two parts are read, and fewer than two leave the
    // period invalid.
    const QStringList parts = text.split(QStringLiteral("and"), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    if (parts.size() >= 2) {
        p.from = read_date_text(parts.at(0));
        p.to = read_date_text(parts.at(1));
        p.valid = p.from.isValid() && p.to.isValid();
    }
    return p;
}

QDate read_installed_date(const QString &input, const QDate &today)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return today;
    // The fixed stored form is tried first, then the formats below in order; the first that gives
    // a valid date wins.
    QDate d = read_date_text(text);
    if (d.isValid())
        return d;
    const QLocale locale;
    const QStringList formats = {locale.dateFormat(QLocale::ShortFormat),
                                 QStringLiteral("dd.MM.yy"),
                                 QStringLiteral("d.M.yyyy"),
                                 QStringLiteral("dd.MM.yyyy"),
                                 QStringLiteral("dd/MM/yy"),
                                 QStringLiteral("yyyy/MM/dd")};
    for (const QString &f : formats) {
        d = QDate::fromString(text, f);
        if (d.isValid()) {
            // Two-digit years mean this century.
            if (!f.contains(QStringLiteral("yyyy")) && d.year() < 2000)
                d = d.addYears(100);
            return d;
        }
    }
    // Text that no format can read falls back to today, as empty text does.
    return today;
}

} // namespace recipients
