#pragma once

#include "support/testhome.h"

#include <QString>

// The sample enquiry form of account 3 "Sales" on Template1, as the wizard
// would leave it in the design tables and the designer's state.
class SampleDesignTest : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;
    void loadSampleDesign();
    static QString fixture(const QString &name); // tests/fixtures/formpublish/<name>, read as UTF-8
    QString readHome(const QString &relative) const;
    QStringList openedUrls;
};
