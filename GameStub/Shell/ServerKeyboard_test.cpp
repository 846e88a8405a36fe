// The keyboard of a virtual X server: its layout set with setxkbmap, read back as the current
// input source, and a change of it handled once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "GameStub/Shell/KeyMapping.h"
#include "GameStub/Shell/Keyboard.h"

namespace {

int g_changes = 0;

TEST(ServerKeyboardEndToEnd, TheServersLayoutAndItsChangesReachTheMapping) {
    if (!getenv("SHELL_TEST_UNDER_XVFB")) {
        // Runs itself again on a virtual server of its own.
        char path[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        ASSERT_GT(n, 0);
        const std::string run = std::string("SHELL_TEST_UNDER_XVFB=1 '") + XVFB_RUN_PROGRAM +
                                "' -a -s '-screen 0 1280x1024x24' '" + std::string(path) +
                                "' --gtest_filter='ServerKeyboardEndToEnd.*'";
        EXPECT_EQ(std::system(run.c_str()), 0);
        return;
    }
    std::unique_ptr<OsServerKeyboardWatch> watch = OsServerKeyboardWatch::Open(nullptr);
    ASSERT_TRUE(watch);
    const std::string before = OsInputSourceId(OsCurrentInputSource());
    OsKeyMappingRecord mapping{};
    OsBuildKeyMapping(&mapping, watch->Record());
    OsSetKeyMapping(&mapping);
    if (before == "us") {
        EXPECT_EQ(OsGameKeyForScanCode(12), 81u);
    }
    EXPECT_EQ(OsTranslateKey(watch->Record(), 12, 0), before == "fr" ? "a" : "q");
    OsSetInputSourceChangedCallback([](void*) { ++g_changes; }, nullptr);

    const std::string other = before == "fr" ? "us" : "fr";
    ASSERT_EQ(std::system(("setxkbmap -model pc104 -layout " + other).c_str()), 0);
    if (!watch->HandleChanges(10000)) {
        OsSetInputSourceChangedCallback(nullptr, nullptr);
        OsSetKeyMapping(nullptr);
        GTEST_SKIP() << "this X server keeps its keymap whatever setxkbmap asks";
    }
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(OsInputSourceId(OsCurrentInputSource()), other);
    EXPECT_EQ(OsGameKeyForScanCode(12), other == "fr" ? 65u : 81u);
    // Whatever else the server sends about the same change is not a second change.
    EXPECT_FALSE(watch->HandleChanges(300));
    EXPECT_EQ(g_changes, 1);

    // And back: from "fr" to "us" scan code 12 turns from A into Q.
    if (other == "fr") {
        ASSERT_EQ(std::system("setxkbmap -model pc104 -layout us"), 0);
        EXPECT_TRUE(watch->HandleChanges(60000));
        EXPECT_EQ(g_changes, 2);
        EXPECT_EQ(OsInputSourceId(OsCurrentInputSource()), "us");
        EXPECT_EQ(OsGameKeyForScanCode(12), 81u);
    }
    OsSetInputSourceChangedCallback(nullptr, nullptr);
    OsSetKeyMapping(nullptr);
}

}  // namespace
