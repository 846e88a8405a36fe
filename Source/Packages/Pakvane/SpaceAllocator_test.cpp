#include "Packages/Pakvane/SpaceAllocator.h"

#include <gtest/gtest.h>

#include <set>

#include "Packages/Pakvane/ArchiveRecord.h"

namespace Vexmoor::Pakvane {
namespace {

TEST(StoredSize, ChunkMD5sAreCountedPerStartedChunk) {
    struct Case {
        int64_t size, chunk, stored;
    } cases[] = {{100, 0, 100},      {0, 1024, 0},       {1, 1024, 17},
                 {1024, 1024, 1040}, {1025, 1024, 1057}, {4096, 4096, 4112}};
    for (const Case& c : cases)
        EXPECT_EQ(StoredSizeWithChunks(c.size, c.chunk), c.stored) << c.size << "/" << c.chunk;
}

TEST(StoredSize, SpansFitOnlyWhenSomeLengthHasThatStoredSize) {
    struct Case {
        int64_t span, chunk;
        bool fits;
        int64_t room;
    } cases[] = {{1057, 1024, true, 32}, {1041, 1024, false, 32}, {1040, 1024, true, 16},
                 {17, 1024, true, 16},   {16, 1024, false, 16},   {12345, 0, true, 0}};
    for (const Case& c : cases) {
        int64_t room = -1;
        EXPECT_EQ(StoredSizeFits(c.span, c.chunk, &room), c.fits) << c.span;
        EXPECT_EQ(room, c.room) << c.span;
    }
}

struct Allocator : testing::Test {
    ArchiveRecord a;
    void SetUp() override { a.header.formatVersion = 1; }
    int32_t AddBlock(uint64_t position, uint64_t stored, bool live) {
        BlockEntry b;
        b.dataPosition = position;
        b.storedSize = stored;
        b.flags = live ? kBlockExists : 0;
        a.blockEntries.push_back(b);
        return int32_t(a.blockEntries.size() - 1);
    }
};

TEST_F(Allocator, FreeBlocksServeBestFitAndKeepTheRemainder) {
    AddBlock(32, 100, true);
    int32_t freeIndex = AddBlock(132, 100, false);
    AddBlock(232, 50, true);
    InitSpaceAllocator(&a, 32);
    EXPECT_EQ(a.space.dataEnd, 282);
    // A request of 60 takes the free block's start; 40 stay free after it.
    EXPECT_EQ(AllocateSpace(&a, 60, true, false), 132);
    EXPECT_EQ(a.blockEntries[size_t(freeIndex)].dataPosition, 192u);
    EXPECT_EQ(a.blockEntries[size_t(freeIndex)].storedSize, 40u);
    // Exactly the remainder consumes it.
    EXPECT_EQ(AllocateSpace(&a, 40, true, false), 192);
    EXPECT_EQ(a.blockEntries[size_t(freeIndex)].storedSize, 0u);
    EXPECT_TRUE(a.space.freeBlocks.empty());
    // Nothing free is left: appended at the data end.
    EXPECT_EQ(AllocateSpace(&a, 10, true, false), 282);
    EXPECT_EQ(a.space.dataEnd, 292);
    // Without free-block use every request appends.
    AddBlock(400, 500, false);
    RebuildFreeList(&a);
    EXPECT_EQ(AllocateSpace(&a, 10, false, false), 292);
}

TEST_F(Allocator, RemaindersThatCannotBeDescribedAreSkipped) {
    a.header.md5ChunkSize = 1024;
    // A free block of stored size 3000 spans 3048. A request of 942 (span
    // 958) would leave 2090, which no data length has as its stored size;
    // a request of 1 (span 17) leaves 3031 = 2983 + 48.
    AddBlock(0, 2000, true);
    int32_t f = AddBlock(2032, 3000, false);
    InitSpaceAllocator(&a, 32);
    const int64_t end = a.space.dataEnd;
    EXPECT_EQ(AllocateSpace(&a, 942, true, false), end);
    EXPECT_EQ(AllocateSpace(&a, 1, true, false), 2032);
    EXPECT_EQ(a.blockEntries[size_t(f)].dataPosition, 2032u + 17u);
    EXPECT_EQ(a.blockEntries[size_t(f)].storedSize, 2983u);
}

TEST_F(Allocator, ReleaseMovesTheDataEndOnlyForTheLastBlock) {
    InitSpaceAllocator(&a, 32);
    int64_t p = AllocateSpace(&a, 100, false, false);
    int64_t q = AllocateSpace(&a, 100, false, false);
    ReleaseSpace(&a, p, 100, 0, false);  // not at the end: nothing changes
    EXPECT_EQ(a.space.dataEnd, q + 100);
    ReleaseSpace(&a, q, 100, 40, false);
    EXPECT_EQ(a.space.dataEnd, q + 40);
    ReleaseSpace(&a, q, 40, 0, false);
    EXPECT_EQ(a.space.dataEnd, q);
}

TEST_F(Allocator, TheDataEndNeverGoesBelowTheFloor) {
    a.space.floor = 500;
    InitSpaceAllocator(&a, 32);
    EXPECT_EQ(a.space.dataEnd, 500);
    int64_t p = AllocateSpace(&a, 100, false, false);
    ReleaseSpace(&a, p, 100, 0, false);
    EXPECT_EQ(a.space.dataEnd, 500);
}

TEST_F(Allocator, FreeBlocksBehindTheLastLiveBlockAreNotHandedOutTwice) {
    AddBlock(32, 100, true);
    AddBlock(132, 100, false);  // free, behind every live block
    InitSpaceAllocator(&a, 32);
    EXPECT_EQ(a.space.dataEnd, 232);
    EXPECT_EQ(AllocateSpace(&a, 100, true, false), 132);
    EXPECT_EQ(AllocateSpace(&a, 100, true, false), 232);
}

TEST_F(Allocator, RunsOfFreeBlocksMergeAndSplitWhenUndescribable) {
    a.header.md5ChunkSize = 1024;
    AddBlock(0, 10, true);
    int32_t f1 = AddBlock(26, 1000, false);  // span 1016
    int32_t f2 = AddBlock(1042, 10, false);  // span 26; together 1042: does not fit
    AddBlock(1068, 10, true);
    RebuildFreeList(&a);
    EXPECT_EQ(a.blockEntries[size_t(f1)].storedSize, 994u);  // span 1010
    EXPECT_EQ(a.blockEntries[size_t(f2)].dataPosition, 26u + 1010u);
    EXPECT_EQ(a.blockEntries[size_t(f2)].storedSize, 16u);  // span 32
    EXPECT_EQ(a.space.freeBlocks.size(), 2u);

    // A run that fits becomes one block; the others are emptied.
    ArchiveRecord b;
    for (auto [pos, size] : {std::pair<uint64_t, uint64_t>{0, 100}, {100, 50}, {150, 25}}) {
        BlockEntry e;
        e.dataPosition = pos;
        e.storedSize = size;
        b.blockEntries.push_back(e);
    }
    RebuildFreeList(&b);
    EXPECT_EQ(b.blockEntries[0].storedSize, 175u);
    EXPECT_EQ(b.blockEntries[1].storedSize, 0u);
    EXPECT_EQ(b.blockEntries[2].storedSize, 0u);
}

TEST_F(Allocator, OnlyFreeBlocksThatTouchMerge) {
    // An emptied entry at 0 (the first session's empty list file) and a
    // freed block behind the header: the merged block must not start at 0.
    int32_t empty = AddBlock(0, 0, false);
    AddBlock(32, 100, true);
    int32_t f1 = AddBlock(132, 100, false);
    AddBlock(232, 0, true);  // an empty file between two free blocks
    int32_t f2 = AddBlock(232, 50, false);
    int32_t f3 = AddBlock(300, 40, false);  // 18 bytes after f2: not one run
    AddBlock(340, 10, true);
    RebuildFreeList(&a);
    EXPECT_EQ(a.blockEntries[size_t(empty)].storedSize, 0u);
    EXPECT_EQ(a.blockEntries[size_t(f1)].dataPosition, 132u);
    EXPECT_EQ(a.blockEntries[size_t(f1)].storedSize, 150u);
    EXPECT_EQ(a.blockEntries[size_t(f2)].storedSize, 0u);
    EXPECT_EQ(a.blockEntries[size_t(f3)].dataPosition, 300u);
    EXPECT_EQ(a.blockEntries[size_t(f3)].storedSize, 40u);
    EXPECT_EQ(a.space.freeBlocks, (std::set<std::pair<int64_t, int32_t>>{{40, f3}, {150, f1}}));
    // Nothing is ever handed out below the first block.
    EXPECT_EQ(AllocateSpace(&a, 150, true, false), 132);
}

TEST_F(Allocator, HeldBackBlocksMergeButAreNotReused) {
    AddBlock(0, 100, false);
    AddBlock(100, 100, false);
    AddBlock(200, 10, true);
    AddBlock(210, 50, false);
    a.space.heldBack.insert(1);
    RebuildFreeList(&a);
    // The held block and its free neighbour are one block that stays held.
    EXPECT_EQ(a.blockEntries[0].storedSize, 200u);
    EXPECT_EQ(a.blockEntries[1].storedSize, 0u);
    EXPECT_EQ(a.space.heldBack, (std::set<int32_t>{0}));
    ASSERT_EQ(a.space.freeBlocks.size(), 1u);
    EXPECT_EQ(a.space.freeBlocks.begin()->second, 3);
}

TEST_F(Allocator, ReservationsFollowTheFormatsBudget) {
    a.header.formatVersion = 0;
    InitSpaceAllocator(&a, 32);
    // 4 GiB less 64 KiB less what is already there.
    EXPECT_FALSE(ReserveSpace(&a, 0xFFFFFFFFull - 65536));
    EXPECT_TRUE(ReserveSpace(&a, 0xFFFFFFFFull - 65536 - 32));
    EXPECT_FALSE(ReserveSpace(&a, 1));
    a.header.formatVersion = 1;
    EXPECT_TRUE(ReserveSpace(&a, 0xFFFFFFFFull));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
