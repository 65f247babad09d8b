#pragma once

#include "contacttablefixture.h"
#include "recipients/listgen.h"

// Table Leads of account Sales (City, Product); unsubscribe_tbl holds
// "Carl@X.com " and a NULL; six contacts, the fifth without an address.
class LeadsTest : public ContactTableTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A contact table (City, Product) of an account of its own, registered for that account.
    void addAccountTable(const QString &account, const QString &table) const;
    qint64 addContact(const QString &mail, const QString &city, const QString &recdate,
                      const QString &product = {}) const;
    // From 3/1/2024 to 3/5/2024 on Leads, no filter.
    static recipients::GenerateRequest request();
    // The message_ids of the mailing's rows, in row order.
    QStringList rowIds() const;
};
