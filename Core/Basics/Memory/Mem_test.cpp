// The memory interfaces through MemAlloc, MemRealloc and MemFree: zero-filling, the wrapper's tags
// and alignment, the aligned family, the emergency interface, and the fatal paths (in children).
#include "Core/Basics/Memory/Mem.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

#include "Core/Basics/Memory/Heap.h"

namespace {

// Reads the word straight from memory, so the tests check the layout itself and not the wrapper's
// view of it.
uint32_t TagOf(const void* block) {
    uint32_t tag = 0;
    std::memcpy(&tag, static_cast<const char*>(block) - 4, 4);
    return tag;
}

// Checks from up to but not including to; an empty range passes.
bool AllZero(const void* block, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (static_cast<const unsigned char*>(block)[i] != 0) return false;
    return true;
}

// The sizes lie on both sides of the 16-byte step, with 0 and one large request added.
TEST(Mem, BlocksAreTaggedAndSixteenByteAligned) {
    for (size_t size : {0, 1, 15, 16, 17, 100, 1000, 5000, 300000}) {
        void* block = MemAlloc(size, 0);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        // The low byte is the mspace index, 0 for every thread.
        EXPECT_EQ(TagOf(block), 0x646C6D00u) << size;
        EXPECT_GE(MemGetSize(block), size) << size;
        EXPECT_TRUE(MemCurrentInterface()->Validate(block));
        MemFree(block);
    }
    MemFree(nullptr);
}

TEST(Mem, ZeroFilledBlocksAreZeroOverTheirWholeUsableSize) {
    for (size_t size : {0, 1000}) {
        void* dirty = MemAlloc(size, 0);
        // Leaves 0xEE behind in memory the heap is likely to hand out again, so zeros found later
        // come from the flag and not from fresh pages.
        std::memset(dirty, 0xEE, MemGetSize(dirty));
        MemFree(dirty);
        // kMemOperatorNew is 0x41 and so contains the zero-fill bit 0x01; it has to clear the
        // block as well.
        for (uint32_t flags : {kMemZeroFill, kMemOperatorNew}) {
            void* block = MemAlloc(size, flags);
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(AllZero(block, 0, MemGetSize(block))) << size << " " << flags;
            std::memset(block, 0xEE, MemGetSize(block));
            MemFree(block);
        }
    }
}

TEST(Mem, ReallocOfNullAllocatesAndToZeroFrees) {
    void* block = MemRealloc(nullptr, 40, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TagOf(block), 0x646C6D00u);
    void* guard = MemAlloc(40, 0);  // keeps the freed chunk from merging away
    EXPECT_EQ(MemRealloc(block, 0, 0), nullptr);
    // Steps back over the tag room to ask the heap itself; MemGetSize would check the tag of a
    // block that is already free.
    EXPECT_EQ(MspaceUsableSize(static_cast<char*>(block) - kMemTagRoom), 0u);  // free in the heap
    MemFree(guard);
}

// Covers the three ways a block can change size: growing in place, shrinking in place and moving.
// Each step builds on the layout the one before it left.
TEST(Mem, AZeroFillingGrowthInPlaceClearsExactlyTheNewBytes) {
    // A heap of its own, whose layout the test knows: the blocks come from its top chunk in order.
    CMemInterfaceDLmalloc heap;
    CMemInterfaceWrappedHeap memory(&heap);
    auto* block = static_cast<unsigned char*>(memory.Alloc(1000));
    auto* after = static_cast<unsigned char*>(memory.Alloc(3000));
    const size_t oldUsable = memory.GetSize(block);
    // Between the end of one block's usable bytes and the next block lie 8 bytes of the heap's and
    // the 16 of tag room: a usable size of 1000 puts the second block 1024 after the first.
    ASSERT_EQ(after, block + oldUsable + kMemTagRoom + 8);
    std::memset(block, 0xAA, oldUsable);
    std::memset(after, 0xBB, 3000);  // what the grown block will cover, dirty
    memory.Free(after);              // back into the top chunk
    // The same address shows that the block grew over the freed neighbour; a move would not test
    // clearing in place.
    ASSERT_EQ(MemReallocWith(&memory, block, 2000, kMemZeroFill), block);
    const size_t newUsable = memory.GetSize(block);
    EXPECT_GE(newUsable, 2000u);
    // The old bytes must keep 0xAA right up to oldUsable, and zeros must begin there, over the
    // 0xBB left by the neighbour.
    for (size_t i = 0; i < oldUsable; ++i) ASSERT_EQ(block[i], 0xAA) << i;
    EXPECT_TRUE(AllZero(block, oldUsable, newUsable));
    // Shrinking in place clears behind the new size.
    std::memset(block, 0xAA, newUsable);
    ASSERT_EQ(MemReallocWith(&memory, block, 500, kMemZeroFill), block);
    for (size_t i = 0; i < 500; ++i) ASSERT_EQ(block[i], 0xAA) << i;
    EXPECT_TRUE(AllZero(block, 500, memory.GetSize(block)));
    // Moving keeps the contents and clears behind them.
    void* wall = memory.Alloc(32);
    (void)wall;
    // The wall allocated behind the shrunken block stands in the way of growth, so 30000 bytes
    // force a move. Only the first 500 bytes still hold 0xAA, as the shrink cleared the rest.
    auto* moved = static_cast<unsigned char*>(MemReallocWith(&memory, block, 30000, kMemZeroFill));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (size_t i = 0; i < 500; ++i) ASSERT_EQ(moved[i], 0xAA);
    EXPECT_TRUE(AllZero(moved, 500, memory.GetSize(moved)));
    memory.Free(moved);
}

// It is block + offset that falls on the alignment, not the block: with align 64 and offset 8 the
// block lies 56 past a multiple of 64. Offset 3 gives an odd address, where the distance word is
// unaligned.
TEST(Mem, AlignedBlocksPutTheirOffsetOnTheAlignment) {
    CMemInterface* memory = MemCurrentInterface();
    const struct {
        size_t size, align, offset;
    } cases[] = {{100, 64, 8}, {1, 16, 0}, {1000, 4096, 100}, {0, 256, 3}};
    for (const auto& c : cases) {
        auto* block = static_cast<char*>(memory->AllocAligned(c.size, c.align, c.offset));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block + c.offset) % c.align, 0u) << c.size << " " << c.align;
        EXPECT_GE(memory->GetSizeAligned(block), c.size);
        std::memset(block, 0x5A, c.size);
        // ReallocAligned takes its new block before freeing the old one, so this is always a real
        // move, and both alignment and contents have to survive it.
        auto* moved = static_cast<char*>(memory->ReallocAligned(block, c.size + 500, c.align, c.offset));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(moved + c.offset) % c.align, 0u);
        for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(moved[i], 0x5A);
        memory->FreeAligned(moved);
    }
    // 48 & 47 is 32, not 0, so the request is refused before anything is allocated.
    EXPECT_EQ(memory->AllocAligned(10, 48, 0), nullptr);  // not a power of two
}

TEST(Mem, RequestsAboveTheLargestSizeFailOrEndInTheOutOfMemoryPath) {
    EXPECT_EQ(MemAlloc(SIZE_MAX, kMemMayFail), nullptr);
    // With both flags set the failed request must give null and not try to clear it.
    EXPECT_EQ(MemAlloc(kHeapMaxRequest, kMemMayFail | kMemZeroFill), nullptr);
    void* block = MemAlloc(10, 0);
    // Adding the 16 bytes of tag room would wrap this size round to 7; it has to be refused before
    // the sum is made.
    EXPECT_EQ(MemRealloc(block, SIZE_MAX - 8, kMemMayFail), nullptr);
    EXPECT_EQ(TagOf(block), 0x646C6D00u);  // the old block stays
    MemFree(block);
    EXPECT_EXIT(MemAlloc(SIZE_MAX, 0), testing::ExitedWithCode(1),
                "Fatal error 0x20010013: Out of memory \\(18,446,744,073,709,551,615 bytes\\)");
}

TEST(Mem, TheWrapperDescribesABlocksTag) {
    CMemInterface* memory = MemCurrentInterface();
    char buffer[256];
    CMemText text{buffer, sizeof buffer, 0};
    memory->Describe(nullptr, text);
    EXPECT_STREQ(buffer, "(NULL)");
    auto* block = static_cast<char*>(MemAlloc(32, 0));
    // Resetting the length makes the next text start over at the front of the buffer.
    text.length = 0;
    memory->Describe(block, text);
    // Nothing follows the two lines, because the heap's own Describe adds no text.
    EXPECT_STREQ(buffer, "Mspace: 0\nMagic:  'dlm' (should be 'dlm')\n");
    EXPECT_TRUE(memory->Validate(block));
    // The tag's bytes lie in memory from -4 as 00, 'm', 'l', 'd', lowest first. The byte 1 is not
    // printable and shows as '?'.
    block[-3] = '\x01';  // the 'm' byte
    text.length = 0;
    memory->Describe(block, text);
    EXPECT_STREQ(buffer, "Mspace: 0\nMagic:  'dl?' (should be 'dlm')\n");
    EXPECT_FALSE(memory->Validate(block));  // no report
    // The tag must be whole again before MemFree, which would otherwise end the test process.
    block[-3] = 'm';
    MemFree(block);
}

// 999 and 1000 stand on either side of the first comma, and 1048576 needs two.
TEST(Mem, TheOutOfMemoryMessageGroupsTheSize) {
    const struct {
        size_t size;
        const char* text;
    } cases[] = {{0, ""},
                 {5, "(5 bytes)"},
                 {999, "(999 bytes)"},
                 {1000, "(1,000 bytes)"},
                 {1048576, "(1,048,576 bytes)"}};
    for (const auto& c : cases) {
        char text[32];
        MemOutOfMemoryMessage(c.size, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(MemDeathTest, AClobberedTagEndsInHeapCorruption) {
    for (const char* operation : {"free", "size", "realloc"}) {
        // Each operation runs in a child process. Should it return, _exit(0) gives status 0 where
        // 1 is expected, and the test fails.
        EXPECT_EXIT(
            {
                auto* block = static_cast<char*>(MemAlloc(64, 0));
                block[-2] = 'x';
                if (std::string(operation) == "free") MemFree(block);
                if (std::string(operation) == "size") MemGetSize(block);
                if (std::string(operation) == "realloc") MemRealloc(block, 100, 0);
                _exit(0);
            },
            testing::ExitedWithCode(1), "Heap Corruption")
            << operation;
    }
    EXPECT_EXIT(
        {
            void* before = MemAlloc(64, 0);  // both neighbours in use
            void* block = MemAlloc(64, 0);
            void* after = MemAlloc(64, 0);
            (void)before;
            (void)after;
            MemFree(block);
            MemFree(block);
            _exit(0);
        },
        testing::ExitedWithCode(1), "Heap Corruption");
}

// The switch cannot be undone, so it happens in a child and the other tests keep the heap. The
// checks gather in one flag, and status 2 for a failed one stays distinct from the 1 of the fatal
// paths.
TEST(MemDeathTest, TheEmergencyInterfaceTakesOverForGood) {
    EXPECT_EXIT(
        {
            void* old = MemAlloc(100, 0);
            const size_t oldSize = MemGetSize(old);
            MemUseEmergencyInterface();
            bool good = MemCurrentInterface() == MemEmergencyInterface();
            MemFree(old);  // does nothing
            good = good && MemGetSize(old) == oldSize;
            good = good && MspaceUsableSize(static_cast<char*>(old) - kMemTagRoom) != 0;
            MemStats stats;
            MemGetStats(stats);
            good = good && stats.counter[4] >= 4u << 20 && stats.counter[5] == stats.counter[4];
            // A freed block comes back whole for a smaller request.
            void* block = MemAlloc(64, 0);
            good = good && reinterpret_cast<uintptr_t>(block) % 16 == 0;
            MemFree(block);
            void* again = MemAlloc(16, 0);
            good = good && again == block && MemGetSize(again) == 64;
            // Freed twice, it is handed out once.
            MemFree(again);
            MemFree(again);
            void* first = MemAlloc(64, 0);
            void* second = MemAlloc(64, 0);
            good = good && first != second;
            void* zeroed = MemAlloc(200, kMemZeroFill);
            good = good && AllZero(zeroed, 0, 200);
            void* moved = MemRealloc(old, 300, 0);  // a heap block: copied, left allocated
            good = good && std::memcmp(moved, old, 100) == 0 && MemGetSize(old) == oldSize;
            _exit(good ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// The address space kept small, allocation ends in the out-of-memory path, once, with status 1.
void LimitAddressSpace() {
    // The first number in statm is the size of the whole address space, in pages.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    // Set from the present size, so the child has 64 MiB left to use however much the test program
    // has mapped already.
    const rlim_t limit = pages * size_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
    const rlimit value{limit, limit};
    setrlimit(RLIMIT_AS, &value);
}

TEST(MemDeathTest, ExhaustionEndsInTheOutOfMemoryPathWithStatusOne) {
    // The message must name the 1,048,576 bytes asked for, not the size with the tag room or the
    // larger retries added.
    EXPECT_EXIT(
        {
            LimitAddressSpace();
            for (;;) MemAlloc(1 << 20, 0);
        },
        testing::ExitedWithCode(1), "Fatal error 0x20010013: Out of memory \\(1,048,576 bytes\\)");
    // At most three such blocks fit into the first 4 MiB chunk, as headers take some of it. Each
    // later one maps 1,052,672 bytes of its own, until mmap fails and the emergency interface
    // itself takes the out-of-memory path.
    EXPECT_EXIT(
        {
            LimitAddressSpace();
            MemUseEmergencyInterface();
            for (;;) MemAlloc(1 << 20, 0);
        },
        testing::ExitedWithCode(1), "Out of memory \\(1,048,576 bytes\\)");
}
#endif

}  // namespace
