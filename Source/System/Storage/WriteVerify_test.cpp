#include "System/Storage/WriteVerify.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Vexmoor::Storage {
namespace {

// A file in memory; it can be told to fail writes or to corrupt what it hands back.
struct MemoryTarget : WriteVerifyTarget {
    std::string bytes;
    int writes = 0;
    bool failWrite = false;
    bool corruptRead = false;
    bool Write(const void* data, int64_t offset, uint32_t length) override {
        ++writes;
        if (failWrite) return false;
        if (bytes.size() < size_t(offset) + length) bytes.resize(size_t(offset) + length);
        memcpy(bytes.data() + offset, data, length);
        return true;
    }
    bool Read(void* buffer, int64_t offset, uint32_t length, uint32_t* read) override {
        const size_t available = size_t(offset) < bytes.size() ? bytes.size() - size_t(offset) : 0;
        *read = uint32_t(std::min<size_t>(length, available));
        memcpy(buffer, bytes.data() + offset, *read);
        if (corruptRead && *read) static_cast<char*>(buffer)[0] ^= 1;
        return true;
    }
};

TEST(Adler32From0, KnownValues) {
    // Started with 0 rather than 1: the low half is the plain byte sum.
    EXPECT_EQ(Adler32From0("", 0), 0u);
    EXPECT_EQ(Adler32From0("a", 1), (97u << 16) | 97u);
    EXPECT_EQ(Adler32From0("abc", 3), ((97u + 195u + 294u) << 16) | 294u);
    std::string big(100000, '\xff');
    uint32_t a = 0, b = 0;
    for (unsigned char c : big) a = (a + c) % 65521, b = (b + a) % 65521;
    EXPECT_EQ(Adler32From0(big.data(), big.size()), (b << 16) | a);
}

// The sum is taken many bytes at a step; it must equal zlib's byte loop at every length around a
// step and a reduction, from every start inside a buffer, and on bytes that make the sums largest.
TEST(Adler32From0, MatchesZlibAtStepAndReductionEdges) {
    std::vector<uint8_t> random(3 << 20);
    uint32_t seed = 12345;
    for (uint8_t& byte : random) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const std::vector<uint8_t> full(random.size(), 0xFF);
    const std::vector<uint8_t>* const fills[] = {&random, &full};
    const size_t lengths[] = {
        1, 31, 32, 33, 63, 64, 5535, 5536, 5537, 5568, 11072, 65536, 1 << 20, (1 << 20) + 7, 3 << 20};
    for (const std::vector<uint8_t>* bytes : fills) {
        for (size_t length : lengths) {
            for (size_t offset : {size_t(0), size_t(1), size_t(13)}) {
                if (offset + length > bytes->size()) continue;
                const uint8_t* at = bytes->data() + offset;
                EXPECT_EQ(Adler32From0(at, length), uint32_t(adler32_z(0, at, length)))
                    << "length " << length << " offset " << offset << (bytes == &full ? " (0xFF)" : "");
            }
        }
    }
}

TEST(WriteVerify, RejectsMisalignedWritesBeforeWriting) {
    struct Case {
        int64_t offset;
        uint32_t length;
        bool ok;
    } cases[] = {
        {10, 512, false},   // before the data start
        {100, 512, false},  // not a whole unit past it
        {16, 100, false},   // short of the end and not a whole number of units
        {16, 1024, true},   // whole units
        {3600, 600, true},  // reaching the end: any length
    };
    for (const Case& c : cases) {
        WriteVerifyState state{16, 512, 4096, {}};
        MemoryTarget target;
        std::string data(c.length, 'd');
        EXPECT_EQ(WriteVerified(&state, &target, data.data(), c.offset, c.length), c.ok) << c.offset;
        EXPECT_EQ(target.writes, c.ok ? 1 : 0) << c.offset;
    }
}

TEST(WriteVerify, VerifiesEveryUnitAndGrowsTheSize) {
    WriteVerifyState state{0, 256, 0, {}};
    MemoryTarget target;
    std::string data(256 * 40 + 10, 'x');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    ASSERT_TRUE(WriteVerified(&state, &target, data.data(), 0, uint32_t(data.size())));
    EXPECT_EQ(state.size, int64_t(data.size()));
    ASSERT_GE(state.groups.size(), 2u);  // 41 units need two groups
    for (uint32_t unit = 0; unit < 41; ++unit) EXPECT_FALSE(IsUnitPending(&state, unit)) << unit;
    EXPECT_EQ(state.groups[1].checksums[8], Adler32From0(data.data() + 40 * 256, 10));
}

TEST(WriteVerify, BadReadBackLeavesTheUnitPending) {
    WriteVerifyState state{0, 512, 0, {}};
    MemoryTarget target;
    target.corruptRead = true;
    std::string data(1024, 'z');
    EXPECT_FALSE(WriteVerified(&state, &target, data.data(), 0, 1024));
    EXPECT_TRUE(IsUnitPending(&state, 0));
    target.corruptRead = false;
    target.failWrite = true;
    EXPECT_FALSE(WriteVerified(&state, &target, data.data(), 0, 1024));
}

TEST(WriteVerify, LargeUnitsUseTheHeap) {
    WriteVerifyState state{0, 65536, 0, {}};
    MemoryTarget target;
    std::string data(65536 * 2, 'h');
    EXPECT_TRUE(WriteVerified(&state, &target, data.data(), 0, uint32_t(data.size())));
}

TEST(RecordUnitChecksum, GroupsGrowByDoubling) {
    WriteVerifyState state;
    RecordUnitChecksum(&state, 0, 5);
    EXPECT_EQ(state.groups.size(), 1u);
    RecordUnitChecksum(&state, 32 * 5 + 3, 9);
    EXPECT_EQ(state.groups.size(), 8u);
    EXPECT_EQ(state.groups[5].pending, 0x80000000u >> 3);
    EXPECT_EQ(state.groups[5].checksums[3], 9u);
}

// Cutting the file to a unit count keeps exactly the marks and checksums of
// the units below it, also inside the group that holds the new end.
TEST(TruncateUnits, KeepsTheUnitsBelowTheNewEnd) {
    struct {
        uint32_t units;
        size_t groups;
        std::vector<uint32_t> pending;  // units still marked
    } cases[] = {
        {100, 4, {0, 5, 31, 32, 63, 70}},  // nothing beyond: all kept
        {64, 2, {0, 5, 31, 32, 63}},       // whole groups beyond dropped
        {40, 2, {0, 5, 31, 32}},           // part of the last group cleared
        {32, 1, {0, 5, 31}},
        {6, 1, {0, 5}},
        {5, 1, {0}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        WriteVerifyState state;
        for (uint32_t u : {0u, 5u, 31u, 32u, 63u, 70u}) RecordUnitChecksum(&state, u, 1000 + u);
        TruncateUnits(&state, c.units);
        EXPECT_EQ(state.groups.size(), c.groups);
        std::vector<uint32_t> pending;
        for (uint32_t u = 0; u < 128; ++u)
            if (IsUnitPending(&state, u)) pending.push_back(u);
        EXPECT_EQ(pending, c.pending);
        for (size_t g = 0; g < state.groups.size(); ++g)
            for (uint32_t k = 0; k < 32; ++k) {
                const uint32_t u = uint32_t(g * 32 + k);
                const bool kept = std::find(c.pending.begin(), c.pending.end(), u) != c.pending.end();
                EXPECT_EQ(state.groups[g].checksums[k], kept ? 1000 + u : 0u) << u;
            }
    }
}

}  // namespace
}  // namespace Vexmoor::Storage
