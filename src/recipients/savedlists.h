#pragma once

#include "recipients/currentmailing.h"
#include "recipients/mailingtexts.h"

#include <QSqlDatabase>
#include <optional>

namespace recipients {

// A row of mail_list_tbl.
struct SavedList {
    qint64 id = 0;
    QString mname;
    QString mlistdate;
    QString mapaccount;
    QString betweendate;
    QString filtersused;
    QString sub_pre;
    QString sub_field;
    QString sub_suf;
    QString email_pre;
    QString email_field;
    QString email_suf;
};

struct SavedListName {
    qint64 id = 0;
    QString mname;
};

// Names of the saved lists, in the table's order; of one contact table when given.
QVector<SavedListName> saved_list_names(const QSqlDatabase &db);
QVector<SavedListName> saved_list_names_for(const QSqlDatabase &db, const QString &mapaccount);
std::optional<SavedList> saved_list_by_id(const QSqlDatabase &db, qint64 id);
std::optional<SavedList> saved_list_by_name(const QSqlDatabase &db, const QString &name);
// The addresses of a list, in the order saved (unsubscribed ones too).
QStringList saved_list_addresses(const QSqlDatabase &db, qint64 id);

// Whether a name is taken: trimmed, without regard to case.
bool saved_list_exists(const QSqlDatabase &db, const QString &name);
// Stores the mailing under a name: the list row and one row per recipient in row
// order, in one transaction. Returns the new id. The name must be free.
qint64 save_mailing(const QSqlDatabase &db, const CurrentMailing &mailing, const QString &name, const QDate &today);

void amend_address(const QSqlDatabase &db, qint64 listId, const QString &oldAddress, const QString &newAddress);
void delete_address(const QSqlDatabase &db, qint64 listId, const QString &address);
// The list and its recipient rows, together.
void delete_list(const QSqlDatabase &db, qint64 listId);

// Reopening: the list's texts into the mailing and its recipients not unsubscribed
// (trimmed, any case) as rows, the last read on top.
void load_saved_list(CurrentMailing &mailing, const QSqlDatabase &db, const SavedList &list);

// The generator fields of the reopened list's summary frame.
struct GeneratorFields {
    QString sub_pre;
    QString sub_field; // "" when the frame's combo is on its first entry
    QString sub_suf;
    QString email_pre;
    QString email_field;
    QString email_suf;
};

// The unchanged test: generator fields, then the period (compared as dates),
// then the filters text (without regard to case).
bool list_unchanged(const MailingTexts &texts, const GeneratorFields &frame, bool completeList, const QDate &from,
                    const QDate &to, const FilterSlots &filters);

// The reuse branch: the saved recipients mailed again with the frame's generator texts.
void apply_reuse(CurrentMailing &mailing, const GeneratorFields &frame);

} // namespace recipients
