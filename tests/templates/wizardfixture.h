#pragma once

#include "support/testhome.h"

#include <QPushButton>
#include <QTest>

// The wizard's screens on a fresh program folder and an empty wizard state.
class WizardScreensTest : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;
    // A check box takes clicks on its box and text only, so it is clicked at its left.
    static void click(QAbstractButton *b)
    {
        if (b->inherits("QCheckBox"))
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
        else
            QTest::mouseClick(b, Qt::LeftButton);
    }
    // Lets the unloads and shows queued by the last click happen.
    static void settle();
};
