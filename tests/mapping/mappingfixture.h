#pragma once

#include "mapping/mapdraft.h"
#include "support/testhome.h"

// A fresh program folder and database, an empty map under construction and this
// subsystem's forms registered.
class MappingTest : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;

    // Account 3 ("Shop", mail table Shop) with the acceptance draft: separator Tab,
    // subject " Price list ", field A (Line1, ignoring "Name:" and "(req)") then
    // field B (Line2, fixed codes x->X1, y->Y1 entered in that order).
    void makeAccount();
    void makeEnquiryDraft();
    // A field as the add-field dialog stores it.
    void addField(const QString &name, const QString &position, const QString &ignore = {}, int codeKind = 0,
                  const QStringList &descs = {}, const QStringList &codes = {});
    void addMail(const QString &subject, const QString &body);

    qint64 rows(const QString &table) const;
    // Tables, map rows and field rows: what every refusal must leave as it was.
    QString databaseFingerprint() const;

    mapping::MapDraft &draft() const { return mapping::map_draft(); }
};
