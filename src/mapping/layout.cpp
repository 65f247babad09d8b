/*
 * Supplies the layout step's separator choices, its user messages and the text handling that turns
 * a sample mail body into numbered pieces. divide_body trims spaces from the body and splits it at
 * the chosen divider. shown_pieces renders those pieces with a "<SeparatorK>" marker after each
 * one. position_entries and position_entry build the position list from the same K values, so
 * piece K and entry K line up. piece_value and remove_all clean the text that is handed on to the
 * field dialogs.
 */
#include "mapping/layout.h"

namespace mapping {

QList<SeparatorEntry> separator_entries()
{
    // The first entry has an empty divider, so choosing it makes divide_body return no pieces. Tab
    // is the only entry whose layout text ("Tab") differs from its divider (the tab character).
    return {
        {QStringLiteral("Select separator"), QString(), QString()},
        {QStringLiteral("Comma(,)"), QStringLiteral(","), QStringLiteral(",")},
        {QStringLiteral("Tab"), QStringLiteral("\t"), QStringLiteral("Tab")},
        {QStringLiteral("Full stop(.)"), QStringLiteral("."), QStringLiteral(".")},
        {QStringLiteral("Hyphen(-)"), QStringLiteral("-"), QStringLiteral("-")},
        {QStringLiteral("Underscore(_)"), QStringLiteral("_"), QStringLiteral("_")},
        {QStringLiteral("Colon(:)"), QStringLiteral(":"), QStringLiteral(":")},
        {QStringLiteral("Semi colon(;)"), QStringLiteral(";"), QStringLiteral(";")},
    };
}

QString line_layout()
{
    return QStringLiteral("Line");
}

QString separator_missing_text()
{
    return QStringLiteral("Please select a separator");
}

QString back_from_fields_text()
{
    return QStringLiteral("You have not saved the mapped format. You will be losing all data if you go back "
                          "from here");
}

QString position_taken_text()
{
    return QStringLiteral("You have already added a field for this position");
}

QString codes_missing_text()
{
    return QStringLiteral("Though you selected to generate Reference code, you haven't specified the values. Please "
                          "specify values to generate code by clicking on the Values button.");
}

QStringList divide_body(const QString &body, const QString &divider)
{
    qsizetype from = 0;
    qsizetype to = body.size();
    // Only the plain space character is trimmed at either end, so line breaks and tabs stay. For
    // example, " a,,b " with "," becomes "a,,b" and then ["a", "", "b"], which is three pieces.
    while (from < to && body.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && body.at(to - 1) == QLatin1Char(' '))
        --to;
    // A body of spaces only, or an empty divider, gives an empty list rather than one empty piece.
    if (from == to || divider.isEmpty())
        return {};
    return body.mid(from, to - from).split(divider, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

QString shown_pieces(const QStringList &pieces, bool continuous)
{
    QString text;
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        QString piece = pieces.at(k);
        piece.remove(QLatin1Char('\r'));
        if (continuous)
            piece.remove(QLatin1Char('\n'));
        // Markers count from 1 to match position_entries. For example, ["a\r\n", "b"] with
        // continuous false gives "a\n  <Separator1>\r\nb  <Separator2>\r\n".
        text += piece + QStringLiteral("  <Separator") + QString::number(k + 1) + QStringLiteral(">\r\n");
    }
    return text;
}

QStringList position_entries(qsizetype count)
{
    QStringList entries;
    // Numbering starts at 1, so entry k names the piece that shown_pieces marked with k.
    entries.reserve(count);
    for (qsizetype k = 1; k <= count; ++k)
        entries.append(position_entry(k));
    return entries;
}

QString position_entry(qsizetype k)
{
    return QStringLiteral("Separator") + QString::number(k);
}

QString piece_value(const QString &piece)
{
    QString value = piece;
    value.remove(QLatin1Char('\n'));
    value.remove(QLatin1Char('\r'));
    return value;
}

QString remove_all(const QString &text, const QString &part, Qt::CaseSensitivity cs)
{
    // An empty part returns the text unchanged instead of being passed to QString::remove.
    if (part.isEmpty())
        return text;
    QString result = text;
    return result.remove(part, cs);
}

} // namespace mapping
