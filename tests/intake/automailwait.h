#pragma once

#include "core/aside.h"
#include "intake/automail.h"

#include <QTest>

#include <gtest/gtest.h>

// The automatic mails of a fetch go on after it: waits until every one has ended and its
// end is logged.
inline void waitForAutomaticMails()
{
    ASSERT_TRUE(
        QTest::qWaitFor([] { return intake::automatic_mails_underway() == 0 && core::aside_underway() == 0; }, 120000));
}
