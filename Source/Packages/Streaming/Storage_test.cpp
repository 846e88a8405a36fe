// Storage objects over partial files, fetching from nginx on loopback.
#include "Packages/Streaming/Storage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PathId.h"
#include "Packages/Streaming/testdata/StorageFixture.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/FileError.h"
#include "System/File/FileTestSupport.h"
#include "System/Streaming/FetchSwitch.h"

namespace Vexmoor::Storage {
namespace {

using Testing::kChunk;
using Testing::StorageServerTest;

bool ChainHas(const std::string& text) {
    for (File::ErrorInfo* node = File::GetErrorChain(); node; node = node->next)
        if (std::string(node->message).find(text) != std::string::npos) return true;
    return false;
}

class CountingTarget : public WriteBackTarget {
public:
    void OnWriteQueued() override { ++queued; }
    void OnWriteDone(bool failed) override { failed ? ++failures : ++written; }
    int queued = 0, written = 0, failures = 0;
};

TEST_F(StorageServerTest, RandomReadsFillThePartialFileAndLaterRunsStayLocal) {
    std::mt19937 random(3);
    for (int i = 0; i < 60; ++i) {
        const std::int64_t offset = random() % data_.size();
        const std::int64_t length =
            std::min<std::int64_t>(1 + random() % (3 * kChunk), data_.size() - offset);
        ASSERT_TRUE(Read(offset, length)) << offset << " " << length;
    }
    ASSERT_TRUE(Read(0, static_cast<std::int64_t>(data_.size())));
    object_->FlushAll();
    EXPECT_TRUE(object_->IsWhollyPresent());

    // A second run over the same partial file needs no server.
    Open();
    Streaming::DisableFetch();
    EXPECT_TRUE(object_->IsWhollyPresent());
    EXPECT_TRUE(Read(5, 3 * kChunk));
    EXPECT_TRUE(Read(0, static_cast<std::int64_t>(data_.size())));
    Streaming::EnableFetch();
}

TEST_F(StorageServerTest, ReadsAtAndPastTheEnd) {
    char buffer[100];
    std::int64_t length = 10;
    EXPECT_FALSE(object_->FetchData(static_cast<std::int64_t>(data_.size()), &length, buffer));
    length = 100;
    ASSERT_TRUE(object_->FetchData(static_cast<std::int64_t>(data_.size()) - 7, &length, buffer));
    EXPECT_EQ(7, length);
    EXPECT_EQ(data_.substr(data_.size() - 7), std::string(buffer, 7));
    EXPECT_FALSE(object_->FetchData(0, &length, nullptr));
}

TEST_F(StorageServerTest, AllSlotsBusy) {
    const std::uint32_t most = AllocateLargest(127);
    const std::uint32_t last = AllocateLargest(1);
    ASSERT_NE(0u, most);
    ASSERT_NE(0u, last);
    EXPECT_EQ(0u, AllocateLargest(1));
    EXPECT_EQ(0u, AllocateExact(1));
    // Aligned: written into the partial file at once.
    EXPECT_TRUE(Read(kChunk, 2 * kChunk));
    EXPECT_TRUE(object_->IsRangeLocal(kChunk, 2 * kChunk));
    // Unaligned: needs a slot.
    char buffer[10];
    std::int64_t length = 10;
    EXPECT_FALSE(object_->FetchData(5 * kChunk + 5, &length, buffer));
    EXPECT_TRUE(ChainHas("FetchData - fail to fetch remote unaligned data: offset 81925 amount 10"));
    ReleaseSlots(most);
    ReleaseSlots(last);
    EXPECT_TRUE(Read(5 * kChunk + 5, 10));
}

TEST_F(StorageServerTest, BackgroundStepsQueueWritesForTheRequest) {
    CountingTarget target;
    std::int32_t step = 1, steps = 0;
    while (step == 1 && steps < 100) {
        step = object_->ProcessDataRequest(&target, kChunk, 4 * kChunk + 10);
        ++steps;
    }
    EXPECT_EQ(0, step);
    object_->FlushAll();
    EXPECT_GT(target.queued, 0);
    EXPECT_EQ(target.queued, target.written);
    EXPECT_TRUE(object_->IsRangeLocal(kChunk, 4 * kChunk + 10));
    EXPECT_FALSE(object_->IsRangeLocal(0, kChunk));
    EXPECT_EQ(0, object_->ProcessDataRequest(&target, kChunk, 4 * kChunk + 10));
    EXPECT_EQ(2, object_->ProcessDataRequest(&target, 0, static_cast<std::int64_t>(data_.size()) + 1));
}

// Partial files whose chunks are smaller or larger than a buffer slot: their data
// takes as many slots as its bytes fill, in reads and in background steps alike.
class OtherChunkSizeTest : public StorageServerTest, public ::testing::WithParamInterface<std::int32_t> {
protected:
    void SetUp() override {
        savedChunkSize_ = GetDefaultChunkSize();
        SetDefaultChunkSize(GetParam());
        StorageServerTest::SetUp();
    }
    void TearDown() override {
        StorageServerTest::TearDown();
        SetDefaultChunkSize(savedChunkSize_);
    }
    std::int32_t savedChunkSize_ = 0;
};

TEST_P(OtherChunkSizeTest, ReadsAndBackgroundStepsFillThePartialFile) {
    ASSERT_EQ(GetParam(), object_->Backing()->GetChunkSize());
    std::mt19937 random(11);
    for (int i = 0; i < 40; ++i) {
        const std::int64_t offset = random() % (data_.size() / 2);
        const std::int64_t length =
            std::min<std::int64_t>(1 + random() % (3 * kChunk), data_.size() / 2 - offset);
        ASSERT_TRUE(Read(offset, length)) << offset << " " << length;
    }
    CountingTarget target;
    const std::int64_t half = static_cast<std::int64_t>(data_.size()) / 2;
    std::int32_t step = 1;
    for (int steps = 0; step == 1 && steps < 1000; ++steps)
        step = object_->ProcessDataRequest(&target, half, static_cast<std::int64_t>(data_.size()) - half);
    EXPECT_EQ(0, step);
    ASSERT_TRUE(Read(0, static_cast<std::int64_t>(data_.size())));
    object_->FlushAll();
    EXPECT_EQ(target.queued, target.written);
    EXPECT_EQ(0, target.failures);
    EXPECT_TRUE(object_->IsWhollyPresent());

    Open();
    Streaming::DisableFetch();
    EXPECT_TRUE(Read(0, static_cast<std::int64_t>(data_.size())));
    Streaming::EnableFetch();
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, OtherChunkSizeTest, ::testing::Values(4096, 8192, 65536));

// The pool is process-wide and the case below counts on every slot being free: it starts from an
// empty pool and empties it again for the cases after it.
class SlotPool : public ::testing::Test {
protected:
    void SetUp() override { Streaming::GetPriorityTable().Clear(); }
    void TearDown() override { Streaming::GetPriorityTable().Clear(); }
};

TEST_F(SlotPool, LargestAndExactRuns) {
    // Slots 0-9 taken, 10-19 free, 20 taken, then free to the end.
    const std::uint32_t a = AllocateExact(10);
    ASSERT_EQ(Streaming::PackRun(0, 10), a);
    const std::uint32_t gap = AllocateExact(10);
    const std::uint32_t b = AllocateExact(1);
    ASSERT_EQ(Streaming::PackRun(20, 1), b);
    ReleaseSlots(gap);
    EXPECT_EQ(Streaming::PackRun(21, 12), AllocateExact(12));  // first fit skips the 10-slot gap
    const std::uint32_t small = AllocateLargest(5);
    EXPECT_EQ(Streaming::PackRun(10, 5), small);
    const std::uint32_t large = AllocateLargest(127);
    EXPECT_EQ(Streaming::PackRun(33, 95), large);
    EXPECT_EQ(Streaming::PackRun(15, 5), AllocateLargest(127));
    EXPECT_EQ(0u, AllocateLargest(1));
    // A second reference keeps a slot busy after the first release.
    EXPECT_EQ(Streaming::PackRun(0, 2), AddSlotRefs(a, 0, 2 * kChunk));
    ReleaseSlots(a);
    EXPECT_EQ(Streaming::PackRun(2, 8), AllocateLargest(127));
}

TEST(ServerChoice, DeactivationAndTimeSlots) {
    Streaming::ManifestInfo manifest;
    Streaming::Manifests::ServerItem a("a"), b("b");
    a.location = "http://a.example/";
    a.canDeactivate = 1;
    b.location = "http://b.example/";
    manifest.AddServer("a", a);
    manifest.AddServer("b", b);
    Streaming::Manifests::FileItem item("f");
    item.fileName = "f.bin";
    manifest.AddFileItem(9, item);
    const Time::Timestamp nine = Time::ParseTimeOfDay("9:00");
    bool sawA = false, sawB = false;
    for (int i = 0; i < 50; ++i) {
        const std::string location = Streaming::ChooseServer(&manifest, item, nine);
        sawA = sawA || location == a.location;
        sawB = sawB || location == b.location;
    }
    EXPECT_TRUE(sawA && sawB);
    Streaming::DisableServer(&manifest, "http://A.example/f.bin", 9);
    Streaming::DisableServer(&manifest, "http://b.example/f.bin", 9);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(b.location, Streaming::ChooseServer(&manifest, item, nine));
    EXPECT_EQ("http://b.example/f.bin", Streaming::BuildFileUrl(&manifest, 9));
    EXPECT_EQ(5, Streaming::GetServerMaxRetry(&manifest, "http://b.example/f.bin", 9));
    EXPECT_EQ(10, Streaming::GetServerMaxRetry(&manifest, "http://c.example/f.bin", 9));
    EXPECT_EQ("", Streaming::BuildFileUrl(&manifest, 10));
    // A schedule that starts after the time of day gives no weight.
    manifest.servers["b"]->schedule = {{Time::ParseTimeOfDay("10:00"), 100}};
    EXPECT_EQ("", Streaming::ChooseServer(&manifest, item, nine));
    EXPECT_EQ(b.location, Streaming::ChooseServer(&manifest, item, Time::ParseTimeOfDay("10:30")));
}

}  // namespace
}  // namespace Vexmoor::Storage

namespace Vexmoor::Streaming {
namespace {

Time::Timestamp At(const char* text) {
    return Time::ParseTimeOfDay(text);
}

TEST(ServerSchedule, TimeSlotsKeepTheScheduleOrdered) {
    struct Slot {
        const char *start, *end;
        std::int32_t usage;
    };
    struct Case {
        const char* what;
        std::vector<Slot> slots;
        std::vector<std::pair<const char*, std::int32_t>> expected;
    };
    const Case cases[] = {
        {"day slot", {{"8:00", "10:00", 50}}, {{"0:00", 100}, {"8:00", 50}, {"10:00", 100}}},
        {"all day", {{"3:00", "3:00", 7}}, {{"0:00", 7}}},
        {"wraps past midnight", {{"22:00", "2:00", 30}}, {{"0:00", 30}, {"2:00", 100}, {"22:00", 30}}},
        {"two slots",
         {{"8:00", "10:00", 50}, {"12:00", "13:00", 0}},
         {{"0:00", 100}, {"8:00", 50}, {"10:00", 100}, {"12:00", 0}, {"13:00", 100}}},
    };
    for (const Case& c : cases) {
        Manifests::ServerItem server("s");
        for (const Slot& slot : c.slots) {
            Manifests::TimeslotItem item("t");
            item.startTime = At(slot.start);
            item.endTime = At(slot.end);
            item.usage = slot.usage;
            AddTimeslotToSchedule(&server, item);
        }
        ASSERT_EQ(c.expected.size(), server.schedule.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(At(c.expected[i].first), server.schedule[i].timeOfDay) << c.what << " " << i;
            EXPECT_EQ(c.expected[i].second, server.schedule[i].usage) << c.what << " " << i;
        }
    }
    // The weight follows the schedule: inside the zero-usage slot a server is never chosen.
    ManifestInfo manifest;
    Manifests::ServerItem server("s");
    server.location = "http://s.example/";
    Manifests::TimeslotItem slot("t");
    slot.startTime = At("12:00");
    slot.endTime = At("13:00");
    slot.usage = 0;
    AddTimeslotToSchedule(&server, slot);
    manifest.AddServer("s", server);
    Manifests::FileItem item("f");
    EXPECT_EQ("", ChooseServer(&manifest, item, At("12:30")));
    EXPECT_EQ(server.location, ChooseServer(&manifest, item, At("13:30")));
}

}  // namespace
}  // namespace Vexmoor::Streaming
