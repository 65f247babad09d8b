#pragma once

#include "recipients/currentmailing.h"
#include "recipients/mailingtexts.h"

#include <QDate>
#include <QSqlDatabase>
#include <functional>
#include <optional>

namespace recipients {

// What the generator screen passes to OK: the table box's text ("" while it shows
// its placeholder), the period, the four filters (column "" = not chosen) and the
// two generators (field "" = none chosen).
struct GenerateRequest {
    QString table;
    bool completeList = false;
    QDate from;
    QDate to;
    FilterSlots filters;
    QString sub_pre;
    QString sub_field;
    QString sub_suf;
    QString email_pre;
    QString email_field;
    QString email_suf;
};

// A refused request: the message, and where the focus goes.
struct Refusal {
    enum class Focus { None, Table, Value };
    QString message;
    Focus focus = Focus::None;
    int slot = -1; // value box 0..3 for Focus::Value
};

// The account (email_tbl.query) that owns a registered contact table; "" when none.
QString account_for_table(const QSqlDatabase &db, const QString &table);

// "Subject prefix" / "Subject suffix" left in the boxes count as no text.
void drop_placeholders(GenerateRequest &request);
// The checks of OK, in order; nullopt when the request may run.
std::optional<Refusal> check_request(const GenerateRequest &request);

// The contact table's address column: its own column named email (any case), else lqx_email.
QString address_column(const QSqlDatabase &db, const QString &table);

// One selected contact record, in message_id order.
struct SelectedRecord {
    QString message_id;
    QString recdate;
    QString mail;
    QVariant subjectValue;
    QVariant firstLineValue;
};

struct Selection {
    QString table;         // stored spelling
    QString addressColumn; // stored spelling
    QVector<SelectedRecord> records;
};

// Selects the recipients: filters as true starts-with, received day within the
// period (both whole days), non-empty addresses not blocked in unsubscribe_tbl
// (compared by core::address_key). Table and columns are resolved against the database; a name that is
// not there gives a Refusal. Progress is called now and then with the rows read.
struct SelectOutcome {
    std::optional<Refusal> refusal;
    Selection selection;
};
SelectOutcome select_recipients(const QSqlDatabase &db, const GenerateRequest &request,
                                const std::function<void(qint64)> &progress = {});

// Fills the mailing from a selection: rows (inserted at the top), value arrays,
// chain values, match values and the texts. Address repair comes after this.
void apply_new_list(CurrentMailing &mailing, const GenerateRequest &request, const Selection &selection,
                    const QString &account);
// The single-mail branch: no query, arrays and match values untouched.
void apply_single_mail(CurrentMailing &mailing, const GenerateRequest &request, const QString &account);

// Address repair: a row needs it when its address, trimmed, lacks "@" or ".".
bool needs_repair(const QString &address);
bool acceptable_repair(const QString &address);
// Writes the address typed for one row into that row's record (message_id) alone.
void repair_address(const QSqlDatabase &db, const Selection &selection, const QString &messageId,
                    const QString &newAddress);

// Row 2 of lastdate: the day of this run, M/D/YYYY.
void record_run_date(const QSqlDatabase &db, const QDate &today);

} // namespace recipients
