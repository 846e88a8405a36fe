#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "System/Util/BitArray.h"
#include "System/Util/ByteArray.h"
#include "System/Util/SharedString.h"

namespace {

using namespace Vexmoor::Util;

TEST(BitArrayTest, CreationAndCounting) {
    BitArray thirteen(13);
    EXPECT_EQ(thirteen.byteCount, 2);
    EXPECT_EQ(thirteen.bitCount, 13);
    EXPECT_EQ(thirteen.bytes[0], 0);
    EXPECT_EQ(thirteen.bytes[1], 0);
    EXPECT_EQ(thirteen.cursor, thirteen.bytes);

    const uint8_t source[] = {0xFF, 0x01};
    BitArray nine(source, 16);
    EXPECT_EQ(BitArray::CountSetBits(nine), 9u);
    EXPECT_TRUE(nine.Bit(0));
    EXPECT_TRUE(nine.Bit(8));
    EXPECT_FALSE(nine.Bit(9));

    BitArray none(0), negative(-5);
    EXPECT_EQ(none.byteCount, 0);
    EXPECT_EQ(negative.byteCount, 0);
    EXPECT_EQ(BitArray::CountSetBits(negative), 0u);
}

TEST(BitArrayTest, ByteSpan) {
    const uint8_t base[8] = {};
    int64_t offset = -1, count = -1;
    EXPECT_EQ(BitArray::GetByteSpan(base, 12, 12, &offset, &count), base + 1);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(BitArray::GetByteSpan(base, 7, 16, &offset, &count), base);
    EXPECT_EQ(count, 3);
}

// Reads fields at every bit offset and width from a pattern and checks them
// against a bit-by-bit reference.
TEST(BitArrayTest, GetBitsMatchesBitByBitReading) {
    std::vector<uint8_t> pattern(9);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(0x5A ^ (i * 37));
    BitArray array(pattern.data(), 70);  // the last byte is only partly in the array
    for (int64_t first = 0; first < 70; ++first) {
        for (int64_t width = 1; first + width <= 70; width += 3) {
            uint8_t out[10];
            std::memset(out, 0xEE, sizeof out);
            ASSERT_TRUE(BitArray::GetBits(array, first, width, out));
            for (int64_t b = 0; b < ((width + 7) & ~7); ++b) {
                const bool want = b < width && array.Bit(first + b);
                ASSERT_EQ(bool((out[b >> 3] >> (b & 7)) & 1), want) << first << '+' << width << " bit " << b;
            }
            EXPECT_EQ(out[(width + 7) >> 3], 0xEE) << "wrote past the output";
        }
    }
}

TEST(BitArrayTest, GetBitsRefusesRangesOutsideTheArray) {
    BitArray array(20);
    uint8_t out[8] = {0x11, 0x11};
    EXPECT_FALSE(BitArray::GetBits(array, 15, 6, out));
    EXPECT_FALSE(BitArray::GetBits(array, -1, 2, out));
    EXPECT_FALSE(BitArray::GetBits(array, 0, -3, out));
    EXPECT_FALSE(BitArray::GetBits(array, INT64_MAX, 2, out));
    EXPECT_EQ(out[0], 0x11);
    EXPECT_TRUE(BitArray::GetBits(array, 20, 0, out));
    EXPECT_TRUE(BitArray::GetBits(array, 14, 6, out));
}

// Writes fields at every bit offset into a patterned array and checks that
// exactly the field's bits changed, and that GetBits reads them back.
TEST(BitArrayTest, SetBitsWritesOnlyTheField) {
    std::vector<uint8_t> pattern(9);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(0xA5 ^ (i * 29));
    const uint8_t value[8] = {0x3C, 0xF0, 0x0F, 0x99, 0x66, 0x81, 0x7E, 0xC3};
    for (int64_t first = 0; first < 70; ++first) {
        for (int64_t width = 1; first + width <= 70 && width <= 64; width += 5) {
            BitArray array(pattern.data(), 70);
            ASSERT_TRUE(BitArray::SetBits(&array, first, width, value));
            for (int64_t b = 0; b < 70; ++b) {
                const bool inField = b >= first && b < first + width;
                const int64_t k = b - first;
                const bool want = inField ? (value[k >> 3] >> (k & 7)) & 1 : (pattern[b >> 3] >> (b & 7)) & 1;
                ASSERT_EQ(array.Bit(b), want) << first << '+' << width << " bit " << b;
            }
            EXPECT_EQ(array.bytes[8] & 0xC0, pattern[8] & 0xC0) << "touched bits beyond the array";
        }
    }
    BitArray array(20);
    const uint8_t ones[2] = {0xFF, 0xFF};
    EXPECT_FALSE(BitArray::SetBits(&array, 15, 6, ones));
    EXPECT_FALSE(BitArray::SetBits(&array, -1, 2, ones));
    EXPECT_FALSE(BitArray::SetBits(nullptr, 0, 1, ones));
    EXPECT_EQ(BitArray::CountSetBits(array), 0u);
    EXPECT_TRUE(BitArray::SetBits(&array, 14, 6, ones));
    EXPECT_EQ(BitArray::CountSetBits(array), 6u);
}

TEST(ByteArrayTest, ResizeKeepsThePrefix) {
    ByteArray a;
    EXPECT_EQ(a.Resize(4), 4);
    std::memcpy(a.bytes, "abcd", 4);
    uint8_t* before = a.bytes;
    EXPECT_EQ(a.Resize(4), 4);
    EXPECT_EQ(a.bytes, before);
    EXPECT_EQ(a.Resize(6), 6);
    EXPECT_EQ(std::memcmp(a.bytes, "abcd", 4), 0);
    EXPECT_EQ(a.Resize(2), 2);
    EXPECT_EQ(std::memcmp(a.bytes, "ab", 2), 0);
    EXPECT_EQ(a.Resize(0), 0);
    EXPECT_EQ(a.bytes, nullptr);
}

TEST(InlineArrayTest, MovesBetweenInlineRoomAndHeap) {
    ByteArray4 small;
    EXPECT_TRUE(small.Resize(3));
    EXPECT_TRUE(small.IsInline());
    std::memcpy(small.Data(), "xyz", 3);
    EXPECT_TRUE(small.Resize(10));
    EXPECT_FALSE(small.IsInline());
    EXPECT_EQ(std::memcmp(small.Data(), "xyz", 3), 0);
    EXPECT_EQ(small[9], 0);
    EXPECT_TRUE(small.Resize(4));
    EXPECT_TRUE(small.IsInline());
    EXPECT_EQ(std::memcmp(small.Data(), "xyz", 3), 0);

    Element16Array elements;
    EXPECT_TRUE(elements.Resize(1));
    EXPECT_TRUE(elements.IsInline());
    elements[0][15] = 7;
    EXPECT_TRUE(elements.Resize(3));
    EXPECT_FALSE(elements.IsInline());
    EXPECT_EQ(elements[0][15], 7);
    EXPECT_TRUE(elements.Resize(1));
    EXPECT_TRUE(elements.IsInline());
    EXPECT_EQ(elements[0][15], 7);

    ByteArray4096 page;
    EXPECT_TRUE(page.Resize(4096));
    EXPECT_TRUE(page.IsInline());
    EXPECT_TRUE(page.Resize(4097));
    EXPECT_FALSE(page.IsInline());
}

TEST(WordArrayTest, Normalize) {
    WordArray a{{5, 0, 0}, 1};
    EXPECT_TRUE(a.Normalize());
    EXPECT_EQ(a.words.size(), 1u);
    WordArray b{{5, 6, 0}, 1};
    EXPECT_FALSE(b.Normalize());
    EXPECT_EQ(b.words.size(), 2u);
    WordArray c{{0, 0}, 2};  // never shorter than the minimum, even if zero
    EXPECT_TRUE(c.Normalize());
    EXPECT_EQ(c.words.size(), 2u);
}

TEST(SharedBufferTest, CountsAndFrees) {
    void* data = CreateSharedBuffer(32);
    ASSERT_NE(data, nullptr);
    std::memset(data, 1, 32);
    EXPECT_EQ(SharedBufferCount(data), 1);
    RetainSharedBuffer(data);
    EXPECT_EQ(SharedBufferCount(data), 2);
    ReleaseSharedBuffer(data);
    EXPECT_EQ(SharedBufferCount(data), 1);
    ReleaseSharedBuffer(data);  // freed here; the sanitizer build sees a leak or double free
    ReleaseSharedBuffer(nullptr);
}

TEST(ListTest, FreesEveryNodeAfterTheHead) {
    static int freed;
    freed = 0;
    ListNode head;
    ListNode* a = new ListNode;
    ListNode* b = new ListNode;
    head.next = a;
    a->next = b;
    FreeListAfter(&head, [](ListNode* n) {
        ++freed;
        delete n;
    });
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(head.next, nullptr);
}

TEST(SharedStringTest, OwnershipAndCounts) {
    SharedString empty;
    EXPECT_STREQ(empty.Get(), "");
    EXPECT_EQ(empty.Owner(), nullptr);

    SharedString owned("hello");
    ASSERT_NE(owned.Owner(), nullptr);
    EXPECT_EQ(owned.Owner()->count, 1);
    {
        SharedString copy(owned);
        EXPECT_EQ(copy.Get(), owned.Get());  // the same block, not a copy
        EXPECT_EQ(owned.Owner()->count, 2);
        SharedString assigned;
        assigned = copy;
        EXPECT_EQ(owned.Owner()->count, 3);
        assigned = assigned;  // self-assignment keeps the count
        EXPECT_EQ(owned.Owner()->count, 3);
    }
    EXPECT_EQ(owned.Owner()->count, 1);

    char buffer[] = "borrowed";
    SharedString ref = SharedString::Reference(buffer);
    EXPECT_EQ(ref.Get(), buffer);
    EXPECT_EQ(ref.Owner(), nullptr);
    SharedString fromRef(ref);
    EXPECT_EQ(fromRef.Get(), buffer);

    // Assigning over an owning string drops its block (ASan sees a leak otherwise).
    SharedString other("other");
    other = ref;
    EXPECT_EQ(other.Get(), buffer);
    owned.Reset();
    EXPECT_STREQ(owned.Get(), "");
    EXPECT_EQ(owned.Owner(), nullptr);

    SharedString adopted = SharedString::Adopt(SharedString::CreateOwnerBlock("made"));
    EXPECT_STREQ(adopted.Get(), "made");
    EXPECT_EQ(adopted.Owner()->count, 1);
    SharedString fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.Get(), "");
    EXPECT_STREQ(SharedString(std::string("std")).Get(), "std");
}

}  // namespace
