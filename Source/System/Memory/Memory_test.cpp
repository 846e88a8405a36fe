/*
 * Checks the allocator interface by comparing whole buffers with results worked out independently,
 * by the standard library or a simple loop. Spare bytes around the filled ranges reveal writes
 * outside them. Blocks are released through the different free forms, which are interchangeable,
 * and the container tests reach the same allocator through its standard-library adapter.
 */
#include "System/Memory/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Vexmoor::Memory {
namespace {

TEST(MemoryTest, ZeroFillFlagGivesZeroedBlocks) {
    // The second value also sets bits 1, 2 and 31, which must not disturb the zero fill asked for
    // by bit 0.
    for (uint32_t flags : {kZeroFill, kZeroFill | 0x80000006u}) {
        auto* block = static_cast<unsigned char*>(Allocate(4096, flags));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << "flags " << flags << " byte " << i;
        block = static_cast<unsigned char*>(Free(block));
        EXPECT_EQ(block, nullptr);
    }
    auto* record = static_cast<unsigned char*>(AllocateSmallRecord());
    ASSERT_NE(record, nullptr);
    for (size_t i = 0; i < kSmallRecordSize; ++i) ASSERT_EQ(record[i], 0);
    FreeUnchecked(record);
}

#if !defined(__SANITIZE_ADDRESS__)
// (The address sanitizer's allocator aborts on such a request instead.)
TEST(MemoryTest, FailedAllocationReturnsNull) {
    // Half the range of size_t, 2^63 - 1 on a 64-bit platform, is more than the system can supply.
    const size_t tooBig = static_cast<size_t>(-1) / 2;
    EXPECT_EQ(Allocate(tooBig, kZeroFill), nullptr);
    EXPECT_EQ(Allocate(tooBig), nullptr);
}
#endif

TEST(MemoryTest, ReallocateKeepsContents) {
    auto* block = static_cast<char*>(AllocateAt(8, 0, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefgh", 8);
    // Growing from 8 bytes to 1 MiB will usually move the block, so the contents have to be
    // carried along. The leading null is the ignored context.
    block = static_cast<char*>(Reallocate(nullptr, block, 1 << 20));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abcdefgh", 8), 0);
    FreeIfSet(nullptr, block);
}

TEST(MemoryTest, FreeFormsAcceptNull) {
    EXPECT_EQ(Free(nullptr), nullptr);
    FreeIfSet(nullptr);
    EXPECT_TRUE(FreeChecked(nullptr));
    EXPECT_TRUE(FreeChecked(Allocate(16)));
    char* held = static_cast<char*>(Allocate(16));
    FreeHeld(held);
    EXPECT_EQ(held, nullptr);
    FreeHeld(held);  // a cleared holder stays untouched
}

TEST(MemoryTest, CopyHandlesOverlapInBothDirections) {
    struct Case {
        size_t from, to, length;
    };
    // Covers overlap in both directions, shifts by a single byte, separate ranges and a copy onto
    // itself.
    const Case cases[] = {{0, 3, 10}, {3, 0, 10}, {0, 1, 15}, {1, 0, 15}, {0, 10, 5}, {4, 4, 8}};
    for (const Case& c : cases) {
        char buffer[32], expected[32];
        for (int i = 0; i < 32; ++i) buffer[i] = expected[i] = static_cast<char>('A' + i);
        std::memmove(expected + c.to, expected + c.from, c.length);
        Copy(buffer + c.to, buffer + c.from, c.length);
        // All 32 bytes are compared, so a change outside the target range fails as well.
        EXPECT_EQ(std::string(buffer, 32), std::string(expected, 32)) << c.from << "->" << c.to;
    }
    Copy(nullptr, nullptr, 0);
}

TEST(MemoryTest, FillTakesLengthBeforeValue) {
    unsigned char buffer[8] = {};
    Fill(buffer + 1, 6, 0xAB);
    const unsigned char expected[8] = {0, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
}

TEST(MemoryTest, FillPatternRepeatsFromThePatternStart) {
    struct Case {
        std::string pattern;
        size_t length;
    };
    // The lengths cover a cut pattern, one exact round and unfinished last rounds. For 1000 bytes
    // the filled part doubles from 10 up to 640 and a final 360 are added; for 65 bytes it reaches
    // 64 and one byte remains.
    const Case cases[] = {{"abc", 10}, {"abc", 2}, {"abc", 3}, {"x", 7}, {"0123456789", 1000}, {"ab", 65}};
    for (const Case& c : cases) {
        std::string expected;
        for (size_t i = 0; i < c.length; ++i) expected += c.pattern[i % c.pattern.size()];
        // One byte more than is filled, to catch a write past the end.
        std::vector<char> buffer(c.length + 1, '#');
        uint8_t last = FillPattern(buffer.data(), c.length, c.pattern.data(), c.pattern.size());
        EXPECT_EQ(std::string(buffer.data(), c.length), expected) << c.pattern << " x " << c.length;
        EXPECT_EQ(buffer[c.length], '#') << "wrote past the end";
        EXPECT_EQ(last, static_cast<uint8_t>(expected.back()));
    }
    char untouched = '#';
    EXPECT_EQ(FillPattern(&untouched, 0, "a", 1), 0);
    EXPECT_EQ(FillPattern(&untouched, 1, "a", 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(MemoryTest, SharedBlockIsFreedWhenItsLastCountGoes) {
    auto* block = static_cast<int32_t*>(Allocate(64));
    ASSERT_NE(block, nullptr);
    block[0] = 2;
    ReleaseSharedBlock(block);
    // The block may still be read here because one count is left; after the next release it must
    // not be touched.
    EXPECT_EQ(block[0], 1);
    ReleaseSharedBlock(block);  // freed here; the sanitizer build catches a leak or a double free
    ReleaseSharedBlock(nullptr);
}

TEST(STLAllocatorTest, ContainersWork) {
    std::vector<int, Sys::STLAllocator<int>> numbers;
    for (int i = 0; i < 1000; ++i) numbers.push_back(i);
    EXPECT_EQ(numbers[999], 999);
    // The map allocates its own node type rather than pairs, so this also uses the allocator's
    // conversion from one element type to another.
    std::map<int, std::string, std::less<int>, Sys::STLAllocator<std::pair<const int, std::string>>> names;
    names[2] = "two";
    EXPECT_EQ(names.at(2), "two");
    Sys::STLAllocator<long> allocator;
    // With an 8-byte long the largest count is a quarter of the maximum divided by two, so this
    // one is refused before the byte size can overflow.
    EXPECT_THROW(allocator.allocate(static_cast<size_t>(-1) / 4), std::bad_array_new_length);
}

}  // namespace
}  // namespace Vexmoor::Memory
