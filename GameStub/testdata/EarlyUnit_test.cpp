// A unit linked ahead of the stub's operators, so that its static objects are made before that
// unit's: the anchor the build puts first into it has started the Core by then, and lets it go
// only after they are gone.
#include <gtest/gtest.h>

#include "Core/Runtime/Start/CoreStart.h"

namespace {

struct Early {
    Early() : coreStarted(CoreGetErrorLock() != nullptr && CoreStartTick() != 0) {}
    ~Early() {
        // Past the end of the test run: a Core already shut down fails the process.
        if (CoreIsShuttingDown()) _exit(3);
    }
    bool coreStarted;
} g_early;

TEST(StubUnitAnchor, AUnitsStaticObjectsFindTheCoreStarted) {
    EXPECT_TRUE(g_early.coreStarted);
}

}  // namespace
