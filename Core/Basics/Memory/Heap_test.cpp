/*
 * Exercises the heap through its public calls and, for damaged blocks, by rewriting the words
 * around a block directly. Fixture tests get a fresh locked mspace and a bad-free action that
 * records and returns, so a rejected block adds a report and the test goes on. The death tests run
 * in a child process instead, because there the action ends the process. Several tests depend on
 * chunk order: small blocks allocated one after another from a fresh mspace lie side by side, the
 * last one next to the top chunk.
 */
#include "Core/Basics/Memory/Heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<HeapBadFree> g_reports;
void RecordBadFree(const HeapBadFree& report) {
    g_reports.push_back(report);
}

class HeapTest : public testing::Test {
protected:
    // The actions belong to the process, not to the mspace, so the list is emptied and the
    // recorder installed anew for each test. Corruption keeps its default action, which ends the
    // process.
    HeapTest() : mspace_(MspaceCreate(0, true)) {
        g_reports.clear();
        HeapSetActions(&RecordBadFree, nullptr);
    }
    ~HeapTest() override {
        HeapSetActions(nullptr, nullptr);
        MspaceDestroy(mspace_);
    }
    // The head word of the chunk after a block, and the block's own.
    static size_t& NextHead(void* block) {
        // The usable bytes run into the first word of the next chunk, so the block's end is
        // exactly that chunk's head. With 24 usable bytes the next chunk starts at block + 16 and
        // its head sits at block + 24.
        return *reinterpret_cast<size_t*>(static_cast<char*>(block) + MspaceUsableSize(block));
    }
    static size_t& OwnHead(void* block) { return *reinterpret_cast<size_t*>(static_cast<char*>(block) - 8); }
    static size_t& OwnPreviousSize(void* block) {
        return *reinterpret_cast<size_t*>(static_cast<char*>(block) - 16);
    }

    Mspace* mspace_;
};

// Usable size is the request plus the 8-byte head, rounded up to 16 and at least 32, less the
// head: 25 becomes 33, then 48, so 40 usable; 100 becomes 108, then 112, so 104.
TEST_F(HeapTest, BlocksAreAlignedAndHaveTheirUsableSizes) {
    const struct {
        size_t request;
        size_t usable;
    } cases[] = {{0, 24}, {1, 24}, {24, 24}, {25, 40}, {100, 104}, {1000, 1000}, {300 * 1024, 300 * 1024}};
    for (const auto& c : cases) {
        void* block = MspaceAlloc(mspace_, c.request);
        ASSERT_NE(block, nullptr) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << c.request;
        if (c.request < kHeapMappingThreshold)
            EXPECT_EQ(MspaceUsableSize(block), c.usable) << c.request;
        else
            EXPECT_GE(MspaceUsableSize(block), c.usable) << c.request;
        std::memset(block, 0xAB, MspaceUsableSize(block));
        MspaceFree(mspace_, block);
    }
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(MspaceUsableSize(nullptr), 0u);
}

TEST_F(HeapTest, RequestsAboveTheLargestSizeFail) {
    EXPECT_EQ(MspaceAlloc(mspace_, kHeapMaxRequest + 1), nullptr);
    EXPECT_EQ(MspaceAlloc(mspace_, SIZE_MAX), nullptr);
    EXPECT_EQ(MspaceAlloc(mspace_, kHeapMaxRequest), nullptr);  // no system gives that much
    void* block = MspaceAlloc(mspace_, 10);
    EXPECT_EQ(MspaceResize(mspace_, block, kHeapMaxRequest + 1, true), nullptr);
    EXPECT_EQ(MspaceUsableSize(block), 24u);
    MspaceFree(mspace_, block);
}

TEST_F(HeapTest, ANonMovingResizeThatCannotGrowLeavesTheBlockAsItWas) {
    char* block = static_cast<char*>(MspaceAlloc(mspace_, 100));
    void* after = MspaceAlloc(mspace_, 100);  // keeps the block from growing in place
    for (int i = 0; i < 100; ++i) block[i] = char(i);
    EXPECT_EQ(MspaceResize(mspace_, block, 5000, false), nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], char(i));
    EXPECT_EQ(MspaceUsableSize(block), 104u);
    // Shrinking stays, and so does growing into the top chunk.
    EXPECT_EQ(MspaceResize(mspace_, block, 40, false), block);
    // 40 plus the head is exactly 48, so rounding adds nothing. The rest of the old 112-byte chunk
    // goes back to the mspace, which is why just 40 bytes are compared after the move.
    EXPECT_EQ(MspaceUsableSize(block), 40u);
    EXPECT_EQ(MspaceResize(mspace_, after, 5000, false), after);
    EXPECT_GE(MspaceUsableSize(after), 5000u);
    // Moving keeps the contents.
    char* moved = static_cast<char*>(MspaceResize(mspace_, block, 5000, true));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(moved[i], char(i));
    MspaceFree(mspace_, moved);
    MspaceFree(mspace_, after);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(HeapTest, AMappedBlockStaysWhenItShrinksALittleAndMovesWhenItBecomesSmall) {
    char* block = static_cast<char*>(MspaceAlloc(mspace_, 300 * 1024));
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, 300 * 1024);
    EXPECT_EQ(MspaceResize(mspace_, block, 299 * 1024, false), block);
    // 100 bytes is far below the mapping threshold, so the block would have to become an ordinary
    // chunk, which means moving; without canMove the mapping stays as it is.
    EXPECT_EQ(MspaceResize(mspace_, block, 100, false), nullptr);
    char* small = static_cast<char*>(MspaceResize(mspace_, block, 100, true));
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small, block);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(small[i], 7);
    EXPECT_EQ(MspaceUsableSize(small), 104u);
    MspaceFree(mspace_, small);
}

TEST_F(HeapTest, BadBlocksAreReportedWithTheirCheckNumber) {
    // The outer two stay allocated so that the freed middle chunk can't merge with a neighbour and
    // keeps its own head, which the second free then reads as not in use.
    void* before = MspaceAlloc(mspace_, 24);
    void* block = MspaceAlloc(mspace_, 24);
    void* after = MspaceAlloc(mspace_, 24);
    MspaceFree(mspace_, block);
    ASSERT_TRUE(g_reports.empty());
    MspaceFree(mspace_, block);  // again, both neighbours in use
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].checkNumber, kBadFreeNotInUse);
    EXPECT_EQ(g_reports[0].mspace, mspace_);
    EXPECT_EQ(g_reports[0].leastAddress, MspaceLeastAddress(mspace_));
    EXPECT_EQ(g_reports[0].chunk, static_cast<char*>(block) - 16);

    EXPECT_EQ(MspaceResize(mspace_, block, 10, true), nullptr);  // a free block
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].checkNumber, kBadFreeResize);

    NextHead(before) &= ~size_t(1);  // the next chunk says this one is free
    MspaceFree(mspace_, before);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2].checkNumber, kBadFreeNextDisagrees);
    NextHead(before) |= 1;

    OwnHead(after) &= ~size_t(1);  // "the chunk before is free", and it lies below every chunk
    // The free steps back by this size to find the chunk before: 2^40 bytes is 1 TiB, far more
    // than the mspace spans, so the result falls below the least address.
    OwnPreviousSize(after) = size_t(1) << 40;
    MspaceFree(mspace_, after);
    ASSERT_EQ(g_reports.size(), 4u);
    EXPECT_EQ(g_reports[3].checkNumber, kBadFreePrevious);
}

// The block runs in a child process, whose exit status and standard error are matched, so the exit
// doesn't end the test run.
TEST(HeapDeathTest, ADoubleFreeEndsInTheReportWithItsCheckNumberAndLeastAddress) {
    EXPECT_EXIT(
        {
            HeapSetActions(nullptr, nullptr);  // the heap's own report
            Mspace* mspace = MspaceCreate(0, true);
            void* a = MspaceAlloc(mspace, 24);
            void* b = MspaceAlloc(mspace, 24);
            void* c = MspaceAlloc(mspace, 24);
            (void)a;
            (void)c;
            MspaceFree(mspace, b);
            MspaceFree(mspace, b);
        },
        testing::ExitedWithCode(1), "check 5248\\) in mspace 0x[0-9a-f]+, least address 0x[0-9a-f]+");
}

void CorruptionAllocatesAgain(const char*, const char*);
Mspace* g_corrupted = nullptr;
// 5000 bytes is far from the bin holding the broken link, so this request can succeed while that
// list is damaged. Status 3 tells this exit from the default action's status 1.
void CorruptionAllocatesAgain(const char* message, const char* detail) {
    // The lock is held by this thread: taking it again must not hang.
    void* block = MspaceAlloc(g_corrupted, 5000);
    fprintf(stderr, "%s / %s / %s\n", message, detail, block ? "allocated" : "none");
    _exit(3);
}

// A freed chunk keeps its bin link in the first word of the former block, so writing 0x10 there
// breaks the list, and the second 100-byte request meets it. The small block in between keeps the
// freed chunk from merging into the top chunk instead of going to a bin.
TEST(HeapDeathTest, TheCorruptionActionMayUseTheHeapAgainOnItsThread) {
    EXPECT_EXIT(
        {
            HeapSetActions(nullptr, &CorruptionAllocatesAgain);
            g_corrupted = MspaceCreate(0, true);
            void* a = MspaceAlloc(g_corrupted, 100);
            void* keep = MspaceAlloc(g_corrupted, 24);
            (void)keep;
            MspaceFree(g_corrupted, a);                               // into its bin
            *static_cast<void**>(a) = reinterpret_cast<void*>(0x10);  // its link, broken
            MspaceAlloc(g_corrupted, 100);
        },
        testing::ExitedWithCode(3), "Heap Corruption / Memory corrupt / allocated");
}

TEST_F(HeapTest, TheFootprintGrowsWithUseAndDestroyReleasesEverySegment) {
    const size_t empty = MspaceFootprint(mspace_);
    EXPECT_GT(empty, 0u);
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(MspaceAlloc(mspace_, 40 * 1024));
    blocks.push_back(MspaceAlloc(mspace_, 1 << 20));  // a mapping of its own
    const size_t used = MspaceFootprint(mspace_);
    EXPECT_GT(used, empty + 200 * 40 * 1024);
    // Freed, the segments go back after enough large frees.
    for (void* block : blocks) MspaceFree(mspace_, block);
    EXPECT_LT(MspaceFootprint(mspace_), used - (1 << 20) + 4096);
    // One round for each free in the check rate, so the count runs out and the empty segments are
    // looked for.
    for (size_t i = 0; i < kHeapReleaseCheckRate; ++i) MspaceFree(mspace_, MspaceAlloc(mspace_, 2000));
    const size_t trimmed = MspaceFootprint(mspace_);
    EXPECT_LT(trimmed, used / 2);
    for (int i = 0; i < 20; ++i) blocks[size_t(i)] = MspaceAlloc(mspace_, 40 * 1024);
    const size_t held = MspaceFootprint(mspace_);
    EXPECT_EQ(MspaceDestroy(mspace_), held);
    // The fixture's destructor destroys mspace_ as well, so it must name a live mspace.
    mspace_ = MspaceCreate(0, true);
}

TEST_F(HeapTest, EightThreadsShareOneMspace) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t, &failures] {
            std::mt19937 random{uint32_t(t)};
            std::vector<std::pair<unsigned char*, size_t>> live;
            for (int i = 0; i < 20000; ++i) {
                // At most 64 blocks are live per thread; a full list or an even draw frees one
                // instead, and an even draw on an empty list does nothing.
                if (live.size() < 64 && (random() & 1)) {
                    const size_t size = 1 + random() % 3000;
                    auto* block = static_cast<unsigned char*>(MspaceAlloc(mspace_, size));
                    if (block == nullptr) {
                        ++failures;
                        continue;
                    }
                    std::memset(block, t, size);
                    live.emplace_back(block, size);
                } else if (!live.empty()) {
                    const size_t at = random() % live.size();
                    auto [block, size] = live[at];
                    // Each thread fills its blocks with its own number, so another value means
                    // something else wrote into a live block.
                    for (size_t k = 0; k < size; ++k)
                        if (block[k] != t) {
                            ++failures;
                            break;
                        }
                    MspaceFree(mspace_, block);
                    live[at] = live.back();
                    live.pop_back();
                }
            }
            for (auto [block, size] : live) MspaceFree(mspace_, block);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(g_reports.empty());
}

}  // namespace
