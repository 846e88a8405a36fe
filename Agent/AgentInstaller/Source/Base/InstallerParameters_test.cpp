/*
 * Checks that a slot keeps its last value while the archive list keeps them all in order, and that
 * indexes just outside the table are refused. The table is static and shared by the tests, so each
 * one clears it first.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"

TEST(InstallerParameters, SlotsListAndClear) {
    ClearInstallerParameters();
    SetInstallerParameter("a.pkv", 20);
    SetInstallerParameter("b.pkv", 20);
    SetInstallerParameter("c.pkv", 20);
    SetInstallerParameter("/first", 30);
    SetInstallerParameter("/second", 30);
    EXPECT_STREQ(GetInstallerParameter(20), "c.pkv");
    EXPECT_EQ(GetInstallerParameterList(), (std::vector<std::string>{"a.pkv", "b.pkv", "c.pkv"}));
    EXPECT_STREQ(GetInstallerParameter(30), "/second");
    EXPECT_STREQ(GetInstallPathParameter(), "/second");
    // Null must empty the slot, not leave "/second" in it.
    SetInstallerParameter(nullptr, 30);
    EXPECT_STREQ(GetInstallerParameter(30), "");
    EXPECT_STREQ(GetInstallPathParameter(), "");

    ClearInstallerParameters();
    for (int i = 0; i < kInstallerParameterCount; ++i) EXPECT_STREQ(GetInstallerParameter(i), "") << i;
    EXPECT_TRUE(GetInstallerParameterList().empty());
}

TEST(InstallerParameters, IndexesOutsideTheTableAreRefusedWithALogLine) {
    std::vector<std::string> lines;
    SetInstallerLogSink([&](const std::string& line) { lines.push_back(line); });
    ClearInstallerParameters();
    SetInstallerParameter("x", 43);
    SetInstallerParameter("x", -1);
    EXPECT_STREQ(GetInstallerParameter(43), "");
    // The sink captures a local vector, so it is removed before that goes away.
    SetInstallerLogSink(nullptr);
    // Two refused writes and one refused read give one line each.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Installer parameter 43 is out of range and was refused. (SetInstallerParameter)");
    for (int i = 0; i < kInstallerParameterCount; ++i) EXPECT_STREQ(GetInstallerParameter(i), "");
}
