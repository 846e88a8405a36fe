/*
 * Follows one progress object through nesting, clamping and unwinding, and catches what it reports
 * through a sink on the shared messages record.
 */
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"

#include <gtest/gtest.h>

#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"

namespace {

class InstallProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetInstallerMessages().Reset();
        GetInstallerMessages().SetProgressSink([this](double f) { reported.push_back(f); });
    }
    void TearDown() override { GetInstallerMessages().Reset(); }
    // The throttle of the messages record forwards the next value at once.
    void Unthrottle() {
        // PushRange has already reported a value, so both the list and the throttle start again.
        reported.clear();
        GetInstallerMessages().Reset();
        GetInstallerMessages().SetProgressSink([this](double f) { reported.push_back(f); });
    }
    std::vector<double> reported;
};

TEST_F(InstallProgressTest, RangesNestAndClamp) {
    InstallProgress progress;
    progress.PushRange(0.02f, 0.96f);
    Unthrottle();
    progress.SetFraction(0.5f);
    // 0.02 + 0.5 * 0.96 is 0.5; the sink sees 0.001 more.
    EXPECT_FLOAT_EQ(progress.GetFraction(), 0.5f);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NEAR(reported[0], 0.501, 1e-6);
    EXPECT_NEAR(progress.GetRangeFraction(), 0.5f, 1e-6);

    progress.SetFraction(1.5f);
    // 1.5 counts as 1, which is the range's end: 0.02 + 0.96.
    EXPECT_FLOAT_EQ(progress.GetFraction(), 0.98f);
    progress.Advance(0.25f);  // already at the range's end
    EXPECT_FLOAT_EQ(progress.GetFraction(), 0.98f);

    bool active = true;
    progress.EndRange(active, true);
    EXPECT_FALSE(active);
    // The start is clamped to 0 and the span to 1, so 0.25 stays 0.25 overall.
    progress.PushRange(-1.0f, 2.0f);  // treated as the whole range
    progress.SetFraction(0.25f);
    EXPECT_FLOAT_EQ(progress.GetFraction(), 0.25f);
    progress.PopRange();
    progress.PopRange();  // the bottom range stays
    // Two pops followed one push; reaching 1 needs the bottom range still there.
    progress.SetFraction(1.0f);
    EXPECT_FLOAT_EQ(progress.GetFraction(), 1.0f);
}

}  // namespace
