#include "Packages/Streaming/FileStackLayers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/File/File.h"
#include "System/File/FileTestSupport.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Vexmoor::File {
namespace {

// A marker layer that answers Exists with "directory" for every path.
bool AnswerDirectory(LayerCell*, FileRequest* request) {
    request->answer = KindDirectory;
    return true;
}
constexpr OperationTable MakeMarker() {
    OperationTable t{};
    t.entries[SlotExists] = &AnswerDirectory;
    return t;
}
const OperationTable kMarker = MakeMarker();
const OperationTable kNeverPushed{};

// The stack and the throttle are the process's own: a case that pushes a layer or changes the
// throttle leaves both as a fresh process has them, or every later read in the program is slowed.
struct StackAsFound {
    ~StackAsFound() {
        ResetThrottle();
        DestroyRoot();
    }
};

TEST(FileStackLayers, PushedLayersAreFoundAndAnswerFirst) {
    Testing::TempDir dir;
    const std::string file = dir / "plain";
    Testing::WriteText(file, "x");
    EXPECT_EQ(KindFile, Exists(file.c_str()));

    LayerCell found;
    EXPECT_EQ(nullptr, FindLayerOnRoot(&kNeverPushed, &found)->layer);
    PushLayerOnRoot(&FileStack_PassThrough);
    PushLayerOnRoot(&kMarker);
    FindLayerOnRoot(&FileStack_PassThrough, &found);
    ASSERT_NE(nullptr, found.layer);
    EXPECT_EQ(&FileStack_PassThrough, found.layer->sourceTable);
    ReleaseLayerRef(&found);

    // The marker is on top, so it answers; the pass-through below it still
    // carries every other request to the disk.
    FileRequest exists(SlotExists);
    exists.path = file.c_str();
    ASSERT_TRUE(Dispatch(GetStackRoot(), &exists));
    EXPECT_EQ(KindDirectory, exists.answer);
    Handle* handle = nullptr;
    ASSERT_TRUE(Open(file.c_str(), ModeReadExisting, &handle));
    EXPECT_TRUE(Close(handle));

    EXPECT_FALSE(PopLayerIfTable(GetStackRoot(), &FileStack_PassThrough));  // not the top
    EXPECT_TRUE(PopLayerIfTable(GetStackRoot(), &kMarker));
    EXPECT_EQ(KindFile, Exists(file.c_str()));
    EXPECT_EQ(nullptr, FindLayerOnRoot(&kMarker, &found)->layer);

    DestroyRoot();
    EXPECT_EQ(nullptr, FindLayerOnRoot(&FileStack_PassThrough, &found)->layer);
    EXPECT_EQ(KindFile, Exists(file.c_str()));  // a fresh stack is built on demand
}

TEST(FileStackLayers, PassThroughSkipsSparseSlotsAndAnswersShutdown) {
    LayerCell cell;
    PushLayer(&cell, &FileStack_Terminal);
    PushLayer(&cell, &FileStack_PassThrough);
    FileRequest shutdown(SlotShutdown);
    EXPECT_TRUE(Dispatch(&cell, &shutdown));
    for (Slot slot : {SlotSupportsSparseFiles, SlotSetSparse, SlotZeroSparseRange}) {
        EXPECT_EQ(nullptr, cell.layer->operations[slot]) << slot;
    }
    ReleaseLayerRef(&cell);
}

struct ThrottleCase {
    const char* what;
    std::uint64_t bytes;
    std::int64_t elapsedNs;
    std::uint64_t expectSleptMs;
    std::int64_t expectBalance;  // after the call
};

class ThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ThrottleTest, SleepsWhatTheRateAsks) {
    StackAsFound restore;
    const ThrottleCase& c = GetParam();
    Time::FakeClock clock;
    Time::ScopedClockSource scoped(clock);
    ResetThrottle();
    const std::uint64_t before = Time::GetNanoseconds();
    Throttle(c.bytes, c.elapsedNs);
    const std::uint64_t slept = (Time::GetNanoseconds() - before) / 1000000;
    EXPECT_EQ(c.expectSleptMs, slept) << c.what;
    // The expected time is computed in single precision: allow its rounding.
    EXPECT_NEAR(c.expectBalance, GetThrottleBalance(), 1000) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ThrottleTest,
                         ::testing::Values(ThrottleCase{"one second of bytes in no time", 56888, 0, 1000, 0},
                                           ThrottleCase{"under 10 ms owed is carried", 500, 0, 0, 8789338},
                                           ThrottleCase{"slow reads build at most a second of credit", 56888,
                                                        5000000000LL, 0, -1000000000LL}));

TEST(ThrottleTest, CreditAbsorbsLaterFastReads) {
    StackAsFound restore;
    Time::FakeClock clock;
    Time::ScopedClockSource scoped(clock);
    ResetThrottle();
    Throttle(0, 3000000000LL);  // a stall: one second of credit at most
    const std::uint64_t before = Time::GetNanoseconds();
    Throttle(56888, 0);  // owes one second, paid by the credit
    EXPECT_EQ(before, Time::GetNanoseconds());
    EXPECT_EQ(0, GetThrottleBalance());
    SetThrottleDelay(7);
    Throttle(0, 0);
    EXPECT_EQ(before + 7000000, Time::GetNanoseconds());
}

TEST(FileStackLayers, ReadsThroughThePassThroughLayerAreThrottled) {
    StackAsFound restore;
    Time::FakeClock clock;
    Time::ScopedClockSource scoped(clock);
    ResetThrottle();
    Testing::TempDir dir;
    const std::string file = dir / "data";
    std::string content(56888, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    Testing::WriteText(file, content);

    PushLayerOnRoot(&FileStack_PassThrough);
    Handle* handle = nullptr;
    ASSERT_TRUE(Open(file.c_str(), ModeReadExisting, &handle));
    std::vector<char> buffer(content.size());
    const std::uint64_t before = Time::GetNanoseconds();
    ASSERT_TRUE(ReadBytesAt(handle, buffer.data(), 0, static_cast<std::uint32_t>(buffer.size())));
    const std::uint64_t sleptMs = (Time::GetNanoseconds() - before) / 1000000;
    EXPECT_EQ(content, std::string(buffer.data(), buffer.size()));
    EXPECT_EQ(1000u, sleptMs);
    EXPECT_TRUE(Close(handle));
}

}  // namespace
}  // namespace Vexmoor::File
