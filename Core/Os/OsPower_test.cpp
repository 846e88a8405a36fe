// The power step reads the state again when a change is signalled, starting from zeros each time.
#include "Core/Os/OsPower.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Platform/IOKit/PowerNotifications.h"

namespace {

// Waits for the watcher's re-read; the bound only ends a hung test.
bool WaitForPercent(uint32_t percent, bool present) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        const OsPowerState state = OsGetPowerState();
        if (state.percent == percent && state.present == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(OsPower, AChangeNotificationReadsTheSourcesAgain) {
    std::string pattern = (std::filesystem::temp_directory_path() / "os-power-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    ASSERT_EQ(system(("mkdir -p '" + root + "/BAT0'").c_str()), 0);
    const auto write = [&](const char* file, const char* text) {
        std::ofstream(root + "/BAT0/" + file) << text << "\n";
    };
    write("type", "Battery");
    write("status", "Discharging");
    write("charge_now", "20");
    write("charge_full", "100");

    OsPowerSetSourceRoot(root.c_str());
    OsPowerStepShutdown();
    OsPowerStepInit();
    EXPECT_EQ(OsGetPowerState().percent, 20u);
    EXPECT_TRUE(OsGetPowerState().present);

    write("charge_now", "55");
    Vexmoor::Platform::IOKit::SignalPowerChange();
    EXPECT_TRUE(WaitForPercent(55, true));

    // A source that went away leaves no stale figures behind.
    ASSERT_EQ(system(("rm -rf '" + root + "/BAT0'").c_str()), 0);
    Vexmoor::Platform::IOKit::SignalPowerChange();
    EXPECT_TRUE(WaitForPercent(0, false));

    OsPowerSetSourceRoot(nullptr);
    OsPowerStepShutdown();
    OsPowerStepInit();
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
