/*
 * Pins the exact bundle names, and checks that the launcher's name and the relaunch flag keep one
 * address from call to call.
 */
#include "Launcher/Core/BundleNames.h"

#include <gtest/gtest.h>

#include "Launcher/Core/Relaunch.h"

TEST(BundleNames, AreTheSystemsOwn) {
    EXPECT_STREQ(Kestrin::GetAgentBundleName(), "Agent.app");
    EXPECT_STREQ(Kestrin::GetAppExtension(), "app");
    const char* launcher = Kestrin::GetLauncherBundleName();
    EXPECT_STREQ(launcher, "Vexmoor Launcher.app");
    EXPECT_EQ(Kestrin::GetLauncherBundleName(), launcher);  // the same text, still valid
    int count = 0;
    const char* const* reports = Kestrin::GetReportAppNames(&count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(reports[0], "Faultmark.app");
}

// The flag is shared by the whole process: the first check needs it untouched by earlier tests,
// and the last line puts it back to false for later ones.
TEST(RelaunchFlag, StartsFalseAndKeepsItsAddress) {
    bool* flag = Kestrin::GetRelaunchFlag();
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(*flag);
    EXPECT_EQ(Kestrin::GetRelaunchFlag(), flag);
    EXPECT_EQ(Kestrin::SetRelaunchFlag(true), flag);
    EXPECT_TRUE(*Kestrin::GetRelaunchFlag());
    Kestrin::SetRelaunchFlag(false);
}
