#pragma once

#include "support/testhome.h"

#include <QStringList>
#include <QWidget>

// Screen tests of the core: the registry holds the core's forms only, ending
// the program is recorded instead of done, the shared flags start cleared.
class CoreScreens : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;

    // A stand-in form of another subsystem that counts how often it is made.
    void fakeForm(const QString &name, int *made = nullptr);
    void markInstalled();
    void addAccount(const QString &query, const QString &email, bool withTable = true);

    int ends = 0;
};

// The inbox window as the Mail Auditor meets it.
class FakeInbox : public QWidget {
    Q_OBJECT
public:
    FakeInbox();
    int sentItemCalls = 0;
    bool auditorAtLoad;
public Q_SLOTS:
    void sitm_click() { ++sentItemCalls; }
};
