#pragma once

#include "support/testhome.h"

#include <QPushButton>
#include <QTest>

// The wizard's screens on a fresh program folder and an empty wizard state.
class WizardScreensTest : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;
    static void click(QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Lets the unloads and shows queued by the last click happen.
    static void settle();
};
