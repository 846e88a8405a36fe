/*
 * Drives a status object by hand, with no torrent session: the tests feed it bucket sizes,
 * snapshots, finishes and codes and read back what it derives. Sizes builds three class totals
 * followed by three present counts, and Snapshot builds wanted bytes, done bytes, flags and rate.
 * The order of calls matters in most cases, because classes fill from the difference between
 * reports and an error outlasts later warnings. The last test reads from one thread while another
 * writes.
 */
#include "Agent/Engine/StatusInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Engine/testdata/StatusFixtures.h"

namespace Agent {
namespace {

using Shared::BitTorrent::StatusSnapshot;

using Testing::Sizes;
using Testing::Snapshot;

// Status objects are reference counted; tests hold theirs like an owner does.
struct Held {
    StatusInfo* status = new StatusInfo;
    Held() { status->AddRef(); }
    ~Held() { status->Release(); }
    StatusInfo* operator->() const { return status; }
    StatusInfo& operator*() const { return *status; }
};

// The loop indexes expected at 0, 1 and 2 without a size check, so a caller must pass three
// entries.
void ExpectClasses(const StatusInfo& status, const std::vector<StatusInfo::Class>& expected) {
    for (int i = 0; i < 3; ++i) {
        const StatusInfo::Class got = status.GetClass(i);
        EXPECT_EQ(got.total, expected[i].total) << "class " << i;
        EXPECT_EQ(got.present, expected[i].present) << "class " << i;
        EXPECT_EQ(got.complete, expected[i].complete) << "class " << i;
    }
}

TEST(StatusInfo, NewBytesFillTheLowestClassThatIsNotFull) {
    Held status;
    status->OnStatus(Snapshot(600, 120));
    // Bytes before the sizes count as downloaded but give no progress.
    EXPECT_EQ(status->GetDownloadedBytes(), 120);
    EXPECT_EQ(status->GetProgress(), 0.0);
    EXPECT_FALSE(status->IsValid());

    // The sizes bring their own present counts, and 100 + 50 + 0 = 150 replaces the 120 of the
    // earlier snapshot. Progress is then 150 / 600 = 0.25.
    status->OnBucketSizes(Sizes(100, 200, 300, 100, 50, 0), nullptr);
    EXPECT_EQ(status->GetDownloadedBytes(), 150);
    EXPECT_EQ(status->GetTotalBytes(), 600);
    EXPECT_DOUBLE_EQ(status->GetProgress(), 0.25);
    ExpectClasses(*status, {{100, 100, true}, {200, 50, false}, {300, 0, false}});

    // 400 - 150 leaves 250 new bytes. Class 0 is full, class 1 takes the 150 it lacks, and the
    // other 100 go to class 2.
    status->OnStatus(Snapshot(600, 400));
    EXPECT_DOUBLE_EQ(status->GetProgress(), 400.0 / 600.0);
    ExpectClasses(*status, {{100, 100, true}, {200, 200, true}, {300, 100, false}});

    // Bytes that went missing lower only the downloaded count.
    status->OnStatus(Snapshot(600, 350));
    EXPECT_EQ(status->GetDownloadedBytes(), 350);
    ExpectClasses(*status, {{100, 100, true}, {200, 200, true}, {300, 100, false}});
    // The count rises by 250 from 350, but class 2 kept its 100 and lacks only 200: it must end at
    // exactly 300, not above its total.
    status->OnStatus(Snapshot(600, 600));
    ExpectClasses(*status, {{100, 100, true}, {200, 200, true}, {300, 300, true}});
    EXPECT_DOUBLE_EQ(status->GetProgress(), 1.0);
}

TEST(StatusInfo, NewSizesStartTheCountsAgain) {
    Held status;
    status->OnBucketSizes(Sizes(100, 200, 300, 100, 50, 0), nullptr);
    status->OnStatus(Snapshot(600, 400));
    // Other thresholds: the torrent reports the sizes again.
    status->OnBucketSizes(Sizes(300, 300, 0, 300, 100, 0), nullptr);
    // The second sizes replace the first and are not added to them: 300 + 100 is again 400 bytes,
    // split at other borders. A class with total 0 counts as complete.
    EXPECT_EQ(status->GetDownloadedBytes(), 400);
    ExpectClasses(*status, {{300, 300, true}, {300, 100, false}, {0, 0, true}});
}

TEST(StatusInfo, FinishMakesEveryClassComplete) {
    {
        // A finish before any sizes is valid with totals 0: nothing was wanted, all is there.
        Held status;
        status->OnTorrentFinished();
        EXPECT_TRUE(status->IsValid());
        EXPECT_EQ(status->GetTotalBytes(), 0);
        ExpectClasses(*status, {{0, 0, true}, {0, 0, true}, {0, 0, true}});
        EXPECT_EQ(status->GetProgress(), 1.0);
    }
    {
        Held status;
        status->OnBucketSizes(Sizes(100, 200, 300, 100, 50, 0), nullptr);
        // Only 150 of the 600 bytes are present here, so the finish itself has to raise each class
        // to its total.
        status->OnTorrentFinished();
        ExpectClasses(*status, {{100, 100, true}, {200, 200, true}, {300, 300, true}});
        EXPECT_EQ(status->GetProgress(), 1.0) << "a finish is complete progress before the next status";
    }
}

TEST(StatusInfo, ProgressOfValidStatus) {
    const struct {
        const char* what;
        BucketByteCounts sizes;
        double progress;
        int64_t total;
    } cases[] = {
        {"nothing wanted", Sizes(0, 0, 0, 0, 0, 0), 1.0, 0},
        {"negative sum counts as nothing wanted", Sizes(-5, 0, 0, 0, 0, 0), 1.0, 0},
        {"half present", Sizes(50, 50, 100, 50, 50, 0), 0.5, 200},
        {"all present", Sizes(1, 2, 3, 1, 2, 3), 1.0, 6},
        // Beyond 2^32, where a count read in halves or cut to 32 bits shows at once.
        {"large counts", Sizes(int64_t(3) << 32, int64_t(1) << 32, 0, int64_t(1) << 32, 0, 0), 0.25,
         int64_t(4) << 32},
    };
    for (const auto& each : cases) {
        Held status;
        status->OnBucketSizes(each.sizes, nullptr);
        EXPECT_DOUBLE_EQ(status->GetProgress(), each.progress) << each.what;
        EXPECT_EQ(status->GetTotalBytes(), each.total) << each.what;
    }
}

// Pins the order of precedence when several bits are set: 2 or 4 wins over 1, and 1 wins over 512.
// So 1 | 512 gives 803, and 2 | 512 gives 2213.
TEST(StatusInfo, CodeFromStatusFlags) {
    const struct {
        uint32_t flags;
        int32_t code;
    } cases[] = {
        {0, 0},
        {1, 803},
        {512, 801},
        {1 | 512, 803},
        {2, 2213},
        {4, 2213},
        {2 | 512, 2213},
        {1 | 4, 2213},
        // Tracker rejections, unreachable trackers and port mapping are no code.
        {8 | 32 | 1024, 0},
        {8 | 512, 801},
    };
    for (const auto& each : cases) EXPECT_EQ(CodeFromStatusFlags(each.flags), each.code) << each.flags;
}

TEST(StatusInfo, CodesFromSnapshotFlags) {
    const struct {
        const char* what;
        std::vector<uint32_t> flags;  // one snapshot each
        int32_t code;
    } cases[] = {
        {"no network while disk full", {1 | 512}, 803},
        {"refused while disk full", {2 | 512}, 2213},
        {"a clean snapshot clears a warning", {1, 0}, 0},
        {"a warning replaces a warning", {512, 1}, 803},
        {"an error stays through a warning", {2, 1}, 2213},
        {"an error stays through a clean snapshot", {4, 0}, 2213},
        {"an error stays through a warning, then a clean snapshot", {2, 512, 0}, 2213},
        {"tracker failures are no code", {8 | 32 | 1024}, 0},
    };
    for (const auto& each : cases) {
        Held status;
        // One object takes all snapshots of a row, so the code checked afterwards depends on their
        // order: {2, 1} ends at 2213, while {512, 1} ends at 803.
        for (uint32_t flags : each.flags) status->OnStatus(Snapshot(10, 5, flags));
        EXPECT_EQ(status->GetCode(), each.code) << each.what;
    }
}

TEST(StatusInfo, DirectCodes) {
    Held status;
    status->SetWarning(801);
    EXPECT_EQ(status->GetCode(), 801);
    // The warning came from a file error, not from a flag word: a clean snapshot keeps it.
    status->OnStatus(Snapshot(10, 5));
    EXPECT_EQ(status->GetCode(), 801);
    status->SetError(2212);
    EXPECT_EQ(status->GetCode(), 2212);
    // A storage error stays through a later warning and a stall.
    status->SetWarning(801);
    // Flag 1 alone would give 803; the stored error must win over both the direct warning and this
    // one.
    status->OnStatus(Snapshot(10, 5, 1));
    EXPECT_EQ(status->GetCode(), 2212);
    // A later error is the one reported.
    status->SetError(2210);
    EXPECT_EQ(status->GetCode(), 2210);
}

// Records what UpdateFromFlags asks of a status object.
class RecordingStatus : public StatusInfo {
public:
    // The overrides do not call the base class, so the list shows exactly which calls were made
    // and in what order.
    void SetError(int32_t code) override { calls.push_back("error " + std::to_string(code)); }
    void SetWarning(int32_t code) override { calls.push_back("warning " + std::to_string(code)); }
    std::vector<std::string> calls;
};

TEST(StatusInfo, EachObjectTracksItsOwnWarning) {
    // These objects live on the stack and are not reference counted through Held; their life ends
    // with the test's scope.
    RecordingStatus first;
    RecordingStatus second;
    first.UpdateFromFlags(1);
    // Another download's clean snapshot has no warning of its own to clear.
    second.UpdateFromFlags(0);
    EXPECT_EQ(second.calls, std::vector<std::string>{});
    first.UpdateFromFlags(0);
    // The second clean word must cause no call, since the warning was already cleared by the
    // first.
    first.UpdateFromFlags(0);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"warning 803", "warning 0"}));

    RecordingStatus third;
    // A word with both kinds of flag yields one call, for the error; its warning is not reported
    // beside it.
    third.UpdateFromFlags(2 | 512);
    third.UpdateFromFlags(512);
    EXPECT_EQ(third.calls, (std::vector<std::string>{"error 2213", "warning 801"}));
}

TEST(StatusInfo, PausedAndRate) {
    Held status;
    status->SetPaused(true);
    EXPECT_TRUE(status->IsPaused());
    status->SetPaused(false);
    EXPECT_FALSE(status->IsPaused());
    status->OnStatus(Snapshot(10, 5, 0, 123456));
    EXPECT_EQ(status->GetDownloadRate(), 123456);
    EXPECT_EQ(status->GetSnapshot().WantedDone(), 5);
}

TEST(StatusInfo, StandardOutputLines) {
    Held status;
    testing::internal::CaptureStdout();
    status->OnTorrentAdded();
    status->OnBucketSizes(Sizes(1000000, 2000000, 3500000, 500000, 0, 0), nullptr);
    status->OnStatus(Snapshot(6500000, 1500000, 0, 250000));
    // Counts print in millions with six decimals, so 500000 bytes become 0.500000. The second line
    // has the present counts before the totals, the third has done, wanted and rate. The
    // comparison is exact, so an extra line or another order of calls fails.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Downloader State change: 1\n"
              "POD Thresholds : 0.500000, 0.000000, 0.000000 / 1.000000, 2.000000, 3.500000\n"
              "1.500000, 6.500000, 0.250000\n");
}

// The owner polls while the session thread writes: every value read is one that was written.
TEST(StatusInfo, OwnerReadsWhileTheSessionWrites) {
    Held status;
    // A value torn between snapshots i and j would be i * 2^32 + j, which leaves a remainder of j
    // - i when divided by 2^32 + 1. It is therefore a multiple of kStep only if both halves belong
    // together.
    constexpr int64_t kStep = (int64_t(1) << 32) + 1;  // both halves change with every snapshot
    constexpr int kSnapshots = 2000;
    status->OnBucketSizes(Sizes(kStep * kSnapshots, 0, 0, 0, 0, 0), nullptr);
    // OnStatus prints a line for a snapshot; the capture keeps those of the loop out of the test's
    // output.
    testing::internal::CaptureStdout();
    std::atomic<bool> done{false};
    std::thread session([&] {
        // The rate is the step number i, so a reader can tell whether the bytes and the rate of a
        // copy come from the same snapshot.
        for (int i = 1; i <= kSnapshots; ++i) status->OnStatus(Snapshot(kStep * kSnapshots, kStep * i, 0, i));
        done.store(true);
    });
    int64_t last = 0;
    bool whole = true;
    // A bad read ends the loop through a flag, not an assertion that returns: leaving the scope
    // with the thread still joinable would terminate the program.
    while (whole && !done.load()) {
        const int64_t downloaded = status->GetDownloadedBytes();
        const StatusSnapshot copy = status->GetSnapshot();
        whole = downloaded % kStep == 0 && downloaded >= last && copy.WantedDone() % kStep == 0 &&
                copy.WantedDone() / kStep == copy.DownloadRate();
        last = downloaded;
    }
    // After the join the last snapshot has been written, so the final values can be compared
    // exactly.
    session.join();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(whole) << "read " << last;
    EXPECT_EQ(status->GetDownloadedBytes(), kStep * kSnapshots);
    EXPECT_TRUE(status->GetClass(0).complete);
}

}  // namespace
}  // namespace Agent
