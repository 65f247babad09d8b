#pragma once

#include "contacttablefixture.h"

// The audit's fixture: account "Sales" (contact table Enquiries with City, the one
// with lastformat yes), its mailing 1 by City = Leeds, and five logged mails:
// ann, bob and cy of Sales in winter 2001/2002, one of Support, one of Sales in 2003.
class AuditFixture : public ContactTableTest {
protected:
    void SetUp() override;
    qint64 logMail(const QString &to, const QString &subject, const QString &sent, const QString &account,
                   const QString &format = {}, const QVariant &matchid = {}, const QString &body = {}) const;
    qint64 salesId = 0;
};
