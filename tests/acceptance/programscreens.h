#pragma once

#include "support/testhome.h"

// The program's screens as the program registers them (core, set-up, intake, mapping,
// database manager); ending the program is not done, the shared flags start cleared.
class ProgramScreens : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers the screens anew, as a new start of the program has them.
    static void registerScreens();
    static void settle();
};
