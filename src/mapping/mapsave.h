#pragma once

#include "core/prompts.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace mapping {

class MapDraft;

// The save's messages, exactly as the user sees them.
QString invalid_map_name_text();    // "Invalid query name. Special characters, keywords not allowed"
QString map_exists_text();          // the three lines on a name already in use by a map
QString no_fields_text();           // "No fields added yet."
QString field_name_missing_text();  // "Please enter a field name and then click Add this field"
QString field_name_reserved_text(); // "This name has been reserved for ... Kindly use another name."
QString field_name_invalid_text();  // "Please define field names without the following characters ..."
QString field_name_taken_text();    // "You have already added a field by this name"

// Why a save (or a field) is refused; no text when it may go on.
struct Refusal {
    QString text;
    core::MsgIcon icon = core::MsgIcon::None;
    bool refused() const { return !text.isEmpty(); }
};

// The map-name tests. The name is trimmed first. Refused with the invalid-name
// message (critical icon): no valid name, a reserved word, a name kept by the engine,
// or a name already held by a table or other object that is not a registered contact
// table (an account's mail table, a fixed table). Refused with the three-line message
// (no icon): a name registered in table_list_tbl, compared without regard to case.
Refusal check_map_name(const QSqlDatabase &db, const QString &typedName);

// The field-name tests of the field definition step, in its order: exactly empty;
// reserved word or one of the contact table's own columns (the name trimmed first);
// not a valid name. "" when the name may be used.
QString field_name_refusal(const QSqlDatabase &db, const QString &typedName);

// Every test the save makes before it writes: the map name, then the fields of the
// draft (at least one; each name acceptable and, trimmed, unique without regard to case).
Refusal check_save(const QSqlDatabase &db, const MapDraft &draft, const QString &typedName);

// The account mail table of the draft's account (email_tbl.table_name by
// map_account_id); throws LqError when the account is gone.
QString account_mail_table(const QSqlDatabase &db, const QString &accountId);

// Writes the header row, the contact table (a copy of model_tbl), and for every field
// from the earliest saved on its format_tbl row, its fixed codes and its column, all
// in one transaction. Returns the new table_id. On any error nothing is written and
// LqError is thrown. Run check_save first.
int write_map(const QSqlDatabase &db, const MapDraft &draft, const QString &typedName, int accountId);

// The whole save after check_save passed: finds the account's mail table, writes the
// map (write_map), sets map_account_table and last_map_name (as typed), then applies
// the new map to the account's stored mails and runs the regular parse of new mails.
// Returns the new table_id; throws LqError (before the commit nothing is written). step is
// called now and then while the mails are parsed, between their commits.
int save_map(const QSqlDatabase &db, MapDraft &draft, const QString &typedName, const std::function<void()> &step = {});

} // namespace mapping
