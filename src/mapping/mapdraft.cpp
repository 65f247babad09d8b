/*
 * Holds the wizard's single map under construction: a field list and a code list, each newest
 * first, plus working values that the steps hand on to each other. storeField replaces an edited
 * field's row and codes, and it writes fixed codes from map_code_descs and map_code_values.
 * reopenField goes the other way: it reloads those working values from the code list, then emits
 * fieldReopened. The name and position checks ignore case and can skip the row being edited. The
 * free functions convert "Line" positions to and from "Separator" entries and map a stored code
 * kind to its caption.
 */
#include "mapping/mapdraft.h"

#include <QRegularExpression>

namespace mapping {

MapDraft::MapDraft(QObject *parent) : QObject(parent) {}

void MapDraft::insertFieldAtTop(const MapField &field)
{
    // Prepending keeps index 0 as the newest field. fieldsInSaveOrder reverses this order.
    m_fields.prepend(field);
}

bool MapDraft::removeField(const QString &name)
{
    // The match ignores case, so "Name" removes a row named "name". Only the first matching row is
    // removed.
    const int i = findField(name, Qt::CaseInsensitive);
    if (i < 0)
        return false;
    m_fields.removeAt(i);
    return true;
}

int MapDraft::findField(const QString &name, Qt::CaseSensitivity cs) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).fieldname.compare(name, cs) == 0)
            return i;
    return -1;
}

QList<MapField> MapDraft::fieldsInSaveOrder() const
{
    QList<MapField> order;
    order.reserve(m_fields.size());
    // For example, saving A and then B leaves the list as [B, A], and this returns [A, B].
    for (auto it = m_fields.crbegin(); it != m_fields.crend(); ++it)
        order.append(*it);
    return order;
}

void MapDraft::insertCodeAtTop(const MapCode &code)
{
    m_codes.prepend(code);
}

int MapDraft::removeCodes(const QString &name)
{
    // removeIf returns a qsizetype count, which is narrowed to int here.
    return int(
        m_codes.removeIf([&name](const MapCode &c) { return c.fieldname.compare(name, Qt::CaseInsensitive) == 0; }));
}

QList<MapCode> MapDraft::codesOf(const QString &name, Qt::CaseSensitivity cs) const
{
    QList<MapCode> found;
    for (const MapCode &c : m_codes)
        if (c.fieldname.compare(name, cs) == 0)
            found.append(c);
    return found;
}

void MapDraft::clearLists()
{
    m_fields.clear();
    m_codes.clear();
}

bool MapDraft::nameTaken(const QString &name, const QString &skipName) const
{
    for (const MapField &f : m_fields) {
        // Skipping the edited field lets a field be saved again under its own name or position
        // without being reported as taken.
        if (!skipName.isEmpty() && f.fieldname.compare(skipName, Qt::CaseInsensitive) == 0)
            continue;
        if (f.fieldname.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool MapDraft::positionTaken(const QString &position, const QString &skipName) const
{
    for (const MapField &f : m_fields) {
        if (!skipName.isEmpty() && f.fieldname.compare(skipName, Qt::CaseInsensitive) == 0)
            continue;
        if (f.position.compare(position, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void MapDraft::storeField(const MapField &newField, const QString &editedName, bool fixedCodes)
{
    const MapField field = newField; // may be a row of the list itself
    // The copies are taken before removeField runs, because the arguments may refer into m_fields,
    // and removing rows would invalidate them.
    const QString edited = editedName;
    if (!edited.isEmpty()) {
        removeField(edited);
        removeCodes(edited);
    }
    insertFieldAtTop(field);
    if (fixedCodes) {
        // Only complete pairs are written. For example, 3 descriptions and 2 values give 2 code
        // rows. Because each row is prepended, the code list holds the pairs in reverse of their
        // input order.
        const qsizetype n = qMin(map_code_descs.size(), map_code_values.size());
        for (qsizetype i = 0; i < n; ++i)
            insertCodeAtTop({field.fieldname, map_code_descs.at(i), map_code_values.at(i)});
    }
}

bool MapDraft::reopenField(const QString &name)
{
    // The lookup here is case-sensitive, unlike in removeField and nameTaken.
    const int i = findField(name, Qt::CaseSensitive);
    if (i < 0)
        return false;
    const MapField &f = m_fields.at(i);
    // The position is converted for the position list, so "Line3" becomes "Separator3".
    FieldReopen reopen{f.fieldname, field_number_of(f.position), false};
    const QString caption = reference_code_caption(f.referenceCode);
    // Kind "1" sets map_code_kind to 1 and rebuilds the description and value lists from the code
    // rows. Kind "2" sets it to 2 and leaves the lists as they are. Any other kind changes no
    // working value and leaves codeTicked false.
    if (caption.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0) {
        reopen.codeTicked = true;
        map_codes_given = true;
        if (caption.compare(QLatin1String("Fixed values"), Qt::CaseInsensitive) == 0) {
            map_code_kind = 1;
            map_code_descs.clear();
            map_code_values.clear();
            // codesOf returns the codes newest first, so the rebuilt lists come out in the reverse
            // of the order in which storeField wrote them.
            for (const MapCode &c : codesOf(f.fieldname, Qt::CaseInsensitive)) {
                map_code_descs.append(c.referenceValue);
                map_code_values.append(c.referenceCode);
            }
        } else {
            map_code_kind = 2;
        }
    }
    Q_EMIT fieldReopened(reopen);
    return true;
}

void MapDraft::reset()
{
    clearLists();
    map_mail_table.clear();
    map_message_id.clear();
    map_account_id.clear();
    map_mail_subject.clear();
    map_separator_type.clear();
    map_save_separator.clear();
    map_preview_save_mode = false;
    pending_field_name.clear();
    pending_field_value.clear();
    pending_position_index = 0;
    map_code_kind = 0;
    map_codes_given = false;
    map_code_descs.clear();
    map_code_values.clear();
    map_account_table.clear();
    last_map_name.clear();
}

MapDraft &map_draft()
{
    // A function-local static, built on the first call and shared by every caller for the rest of
    // the run.
    static MapDraft draft;
    return draft;
}

QString field_number_of(const QString &position)
{
    QString text = position;
    // Every "Line" is replaced, and case matters.
    return text.replace(QLatin1String("Line"), QLatin1String("Separator"));
}

QString position_of(const QString &fieldNumber)
{
    QString text = fieldNumber;
    // Only the first "Separator" is replaced, in any case. 9 is its length, so "separator12"
    // becomes "Line12". Text without it is returned as it is.
    const int at = text.indexOf(QLatin1String("Separator"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.replace(at, 9, QStringLiteral("Line"));
    return text;
}

QString reference_code_caption(const QString &kind)
{
    // The kind is trimmed, so " 1 " gives "Fixed values". Empty or any other text gives "None".
    const QString k = kind.trimmed();
    if (k == QLatin1String("1"))
        return QStringLiteral("Fixed values");
    if (k == QLatin1String("2"))
        return QStringLiteral("Dynamically generated");
    return QStringLiteral("None");
}

} // namespace mapping
