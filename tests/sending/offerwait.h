#pragma once

#include "sending/sendbatch.h"
#include "sending/ui/newmail.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

// The start's offer of unfinished mailings: each run the user accepts goes on its own and
// the next offer follows its end. Returns once no run is under way and every end has been
// handled.
inline void offerUnfinishedAndWait()
{
    sending::offer_unfinished_mailings();
    do {
        // Events are handled meanwhile, as the program's main loop handles them.
        ASSERT_TRUE(QTest::qWaitFor([] { return sending::SendBatch::runsUnderWay() == 0; }, 180000));
        ASSERT_TRUE(sending::SendBatch::waitForWorkers(30000));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (sending::SendBatch::runsUnderWay() > 0);
}
