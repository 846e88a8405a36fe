/*
 * Checks the message record in three areas: which progress reports get through, how texts and
 * codes survive later calls and Reset, and how a cancel behaves while another thread changes the
 * callback table. Each test works on the fixture's own record, not on the process-wide one.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"

#include <gtest/gtest.h>

#include <thread>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "System/Time/Clock.h"

namespace {

class InstallerMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes first so that no status callback is left when the impediment, which Reset
        // keeps, is cleared.
        messages.Reset();
        messages.ClearImpediment();
    }
    InstallerMessages messages;
};

}  // namespace

TEST_F(InstallerMessagesTest, ProgressReachesTheReceiverOncePerSecondUnlessItGrewByOnePercent) {
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource scoped(clock);
    std::vector<double> seen;
    messages.SetProgressSink([&](double f) { seen.push_back(f); });
    messages.SetProgress(0.100f);
    clock.AdvanceMilliseconds(100);
    messages.SetProgress(0.105f);
    clock.AdvanceMilliseconds(100);
    // Growth is measured from the last forwarded value, 0.100, not from the dropped 0.105, so
    // 0.011 is enough to pass within the same second.
    messages.SetProgress(0.111f);
    clock.AdvanceMilliseconds(2000);
    messages.SetProgress(0.111f);  // the same value again, seconds later
    clock.AdvanceMilliseconds(1500);
    messages.SetProgress(0.05f);  // a fall after a second
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FLOAT_EQ(float(seen[0]), 0.100f);
    EXPECT_FLOAT_EQ(float(seen[1]), 0.111f);
    EXPECT_FLOAT_EQ(float(seen[2]), 0.05f);
}

TEST_F(InstallerMessagesTest, TextsCodesAndImpediments) {
    std::vector<int32_t> states;
    messages.SetStatusCallback([&](int32_t s) { states.push_back(s); });
    messages.SetErrorMessage(2160, "first");
    messages.SetErrorMessage(0, "second");
    EXPECT_EQ(messages.GetErrorCode(), 2160);
    EXPECT_EQ(messages.GetMessage(InstallerMessages::kError), "second");
    messages.SetImpediment(802, "Insert disc");
    EXPECT_EQ(messages.GetMessage(InstallerMessages::kImpediment), "Insert disc");
    EXPECT_EQ(messages.GetMessage(7), "");
    messages.SetUninstallPath("/Games/X");
    EXPECT_EQ(messages.GetUninstallPath(), "/Games/X/Uninstall.exe");
    messages.SetRequirementTexts("NewerOperatingSystem", "", "");
    // Empty arguments must leave slot 0 as the previous call set it.
    messages.SetRequirementTexts("", "", "MacOSXRequiredMemory");
    EXPECT_EQ(messages.GetRequirementText(0), "NewerOperatingSystem");
    EXPECT_EQ(messages.GetRequirementText(2), "MacOSXRequiredMemory");

    GetInstallerLocalization().Clear();
    GetInstallerLocalization().Set("Installing%s", "Installing %s%n%s");
    // The braces name the table entry set above. The single argument fills the first %s, and the
    // rest of the entry, %n%s, stays as it is.
    messages.SetProgressMessage("Data.pkv", "{Installing%s}");
    EXPECT_EQ(messages.GetMessage(InstallerMessages::kProgressMessage), "Installing Data.pkv%n%s");
    GetInstallerLocalization().Clear();

    messages.Reset();
    EXPECT_EQ(messages.GetImpediment(), 802) << "Reset keeps the impediment";
    EXPECT_EQ(messages.GetErrorCode(), 0);
    EXPECT_EQ(messages.GetMessage(InstallerMessages::kError), "");
    EXPECT_EQ(messages.GetRequirementText(0), "");
    messages.ClearImpediment();
    EXPECT_EQ(states, (std::vector<int32_t>{802})) << "the callback went with Reset";
}

namespace {
// Cancel callbacks are plain function pointers and cannot capture, so they count in globals, which
// each use must zero first. They are atomic because the callbacks run on the host thread.
std::atomic<int> g_firstRuns{0}, g_secondRuns{0};
void First(void* context) {
    g_firstRuns++;
    *static_cast<int*>(context) = 1;
}
void Second(void*) {
    g_secondRuns++;
}
// A run's callback, registered and removed while a cancel walks the list.
void RunCallback(void*) {}
}  // namespace

TEST_F(InstallerMessagesTest, ACancelFromAnotherThreadRunsEachCallbackOnce) {
    int firstContext = 0, replaced = 0;
    g_firstRuns = 0;
    g_secondRuns = 0;
    messages.AddCancelCallback(&First, &replaced);
    // The second registration replaces the first context, so only firstContext is set to 1 and
    // replaced stays 0.
    messages.AddCancelCallback(&First, &firstContext);  // one context per function
    messages.AddCancelCallback(&Second, nullptr);
    // A run registering and removing its callback meanwhile must not disturb the walk.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            messages.AddCancelCallback(&RunCallback, nullptr);
            messages.RemoveCancelCallback(&RunCallback);
        }
    });
    std::thread host([&] { messages.RequestCancel(); });
    // Joining the host first keeps the churn going for the whole cancel. The churn thread ends
    // only once stop is set, so that must come before its own join.
    host.join();
    stop = true;
    churn.join();
    EXPECT_TRUE(messages.IsCancelRequested());
    EXPECT_EQ(g_firstRuns.load(), 1);
    EXPECT_EQ(g_secondRuns.load(), 1);
    EXPECT_EQ(firstContext, 1);
    EXPECT_EQ(replaced, 0);

    messages.RemoveCancelCallback(&Second);
    // First is still registered and runs again here; only the count of the removed Second must
    // stay at 1.
    messages.RequestCancel();
    EXPECT_EQ(g_secondRuns.load(), 1);
}
