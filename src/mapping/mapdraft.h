#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace mapping {

// One row of the field list: all cells text, as the wizard steps fill them.
struct MapField {
    QString fieldname;       // as typed, outer spaces included
    QString position;        // "Line" + piece number
    QString ignoreCharacter; // ignore texts joined by "@@@"; "" when none
    QString referenceCode;   // "0" none, "1" fixed codes, "2" dynamic
    QString fieldValue;      // sample value; shown by the preview, never stored
};

// One row of the code list.
struct MapCode {
    QString fieldname;      // the field's name exactly as in the field list
    QString referenceValue; // description
    QString referenceCode;  // code
};

// What the preview's Open hands to the field definition step: the name for its
// name box and for the box naming the field being edited again, the position
// entry to select ("Separator" + piece number) and the state of "Generate
// reference code". The reference-code working values are already set in the draft.
struct FieldReopen {
    QString name;
    QString fieldNumber;
    bool codeTicked = false;
};

// The mail map under construction: the field list, the code list and the working
// values the wizard steps hand to each other. Nothing here touches the database;
// the save (mapsave.h) writes it. One instance lives for the whole run (map_draft()).
class MapDraft : public QObject {
    Q_OBJECT
public:
    explicit MapDraft(QObject *parent = nullptr);

    // --- field list: index 0 is the top row (the field saved last) ---
    const QList<MapField> &fields() const { return m_fields; }
    void insertFieldAtTop(const MapField &field);
    // Removes the first row whose name equals name without regard to case.
    bool removeField(const QString &name);
    // Index of the first row (from the top) whose name equals name; -1 when none.
    int findField(const QString &name, Qt::CaseSensitivity cs) const;
    // Rows from the bottom up: the order in which the fields were last saved.
    QList<MapField> fieldsInSaveOrder() const;

    // --- code list: index 0 is the top row ---
    const QList<MapCode> &codes() const { return m_codes; }
    void insertCodeAtTop(const MapCode &code);
    // Removes every row whose name equals name without regard to case; returns how many.
    int removeCodes(const QString &name);
    // The rows of one field, in list order.
    QList<MapCode> codesOf(const QString &name, Qt::CaseSensitivity cs) const;

    // Empties both lists (the layout step's Next into the field half).
    void clearLists();

    // Tests of the field definition step. Rows whose name equals skipName without
    // regard to case (the field being edited again) are skipped; "" skips nothing.
    bool nameTaken(const QString &name, const QString &skipName) const;
    bool positionTaken(const QString &position, const QString &skipName) const;

    // The add-field dialog's Save: drops the row (and codes) of the field being edited
    // again (editedName, "" for a new field), puts the field at the top, and when
    // fixedCodes is true writes one code row per pair of map_code_descs/map_code_values,
    // each at the top, under field.fieldname.
    void storeField(const MapField &field, const QString &editedName, bool fixedCodes);

    // The preview's Open for the field row named name: restores the reference-code
    // working values from the lists and announces the field (fieldReopened).
    // False when no field has that name.
    bool reopenField(const QString &name);

    // Working values (empty when the program starts; kept between runs).
    QString map_mail_table;
    QString map_message_id;
    QString map_account_id;
    QString map_mail_subject;
    QString map_separator_type;
    QString map_save_separator;
    bool map_preview_save_mode = false;
    QString pending_field_name;
    QString pending_field_value;
    int pending_position_index = 0;
    int map_code_kind = 0;
    bool map_codes_given = false;
    QStringList map_code_descs;
    QStringList map_code_values;
    QString map_account_table;
    QString last_map_name;

    // Back to the state at program start (tests).
    void reset();

Q_SIGNALS:
    void fieldReopened(const mapping::FieldReopen &reopen);

private:
    QList<MapField> m_fields;
    QList<MapCode> m_codes;
};

// The wizard's one map under construction.
MapDraft &map_draft();

// "Line3" -> "Separator3": how the position list names a piece.
QString field_number_of(const QString &position);
// "Separator3" (first "Separator" in any case) -> "Line3".
QString position_of(const QString &fieldNumber);
// "0"/"1"/"2" -> "None", "Fixed values", "Dynamically generated".
QString reference_code_caption(const QString &kind);

} // namespace mapping
