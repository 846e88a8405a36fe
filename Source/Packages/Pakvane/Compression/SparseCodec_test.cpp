// Sparse blocks against streams written out by hand from the format.
#include <gtest/gtest.h>

#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/Compression/TestData.h"

namespace System_SComp {
namespace {

using TestData::Bytes;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// With the default first value the bytes run from 1 to 200 and repeat, so the block holds no zeros
// and encodes as literals alone.
Bytes Ramp(size_t size, uint8_t first = 1) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(first + i % 200);
    return out;
}

Bytes LengthWord(uint32_t n) {
    return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
}

Bytes Encode(const Bytes& in) {
    // Literals cost one control byte per 128, so a 64th of the input is ample; the 16 covers the
    // length word and the tail. The encoder also never fills its last byte, so some room must stay
    // free.
    Bytes out(in.size() + in.size() / 64 + 16);
    uint32_t length = static_cast<uint32_t>(out.size());
    // Starts at -1 to show that the encoder itself sets it to 0.
    int32_t extra = -1;
    EXPECT_TRUE(CompressSparse(out.data(), &length, in.data(), static_cast<uint32_t>(in.size()), &extra, 0));
    EXPECT_EQ(extra, 0);
    out.resize(length);
    return out;
}

struct EncodeCase {
    const char* name;
    Bytes input;
    Bytes runs;  // what follows the length word
};

TEST(SparseCodec, EncodesRunsExactly) {
    const Bytes ramp129 = Ramp(129);
    const Bytes ramp258 = Ramp(258);
    // A zero run holds 3 to 130 bytes, so a remainder of 1 or 2 cannot be coded. That is why 131
    // splits into 3 and 128 (0x00, 0x7D), while 134 can be 130 and 4. 300 is 130, 130 and 40, the
    // last coded as 37 or 0x25. When at most 3 bytes remain, 0x7F or 0xFF is written whatever
    // their number, and the expander cuts the run.
    const EncodeCase cases[] = {
        {"300 zeros", Bytes(300, 0), {0x7F, 0x7F, 0x25}},
        {"131 zeros", Bytes(131, 0), {0x00, 0x7D}},
        {"133 zeros", Bytes(133, 0), {0x00, 0x7F}},
        {"134 zeros", Bytes(134, 0), {0x7F, 0x01}},
        {"129 literals", ramp129,
         Concat({{0x80, ramp129[0]}, {0xFF}, Bytes(ramp129.begin() + 1, ramp129.end())})},
        {"258 literals", ramp258,
         Concat({{0xFF},
                 Bytes(ramp258.begin(), ramp258.begin() + 128),
                 {0xFF},
                 Bytes(ramp258.begin() + 128, ramp258.begin() + 256),
                 {0x81},
                 Bytes(ramp258.begin() + 256, ramp258.end())})},
        {"zeros then one byte", Concat({Bytes(300, 0), {0x42}}), {0x7F, 0x7F, 0x25, 0xFF, 0x42}},
        {"literals, zeros, a tail", {1, 2, 0, 0, 0, 0, 5}, {0x81, 1, 2, 0x01, 0xFF, 5}},
        {"short zero runs stay literal", {1, 0, 0, 2, 3}, {0x84, 1, 0, 0, 2, 3}},
        {"short zero run at the end", {1, 2, 3, 4, 0, 0}, {0x83, 1, 2, 3, 4, 0x7F}},
        {"three zeros", {0, 0, 0}, {0x7F}},
        {"tail with a byte", {0, 0, 5}, {0xFF, 0, 0, 5}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.input), Concat({LengthWord(static_cast<uint32_t>(c.input.size())), c.runs}));
    }
}

// Calls the sparse codec directly, so streams here carry no type byte and start with the length
// word.
bool Expand(const Bytes& stream, uint32_t capacity, Bytes& out) {
    return TestData::DecodeGuarded(DecompressSparse, stream, capacity, out);
}

struct DecodeCase {
    const char* name;
    Bytes stream;
    uint32_t capacity;
    bool ok;
    Bytes output;
};

TEST(SparseCodec, ExpandsHandMadeStreamsAndRefusesDamagedOnes) {
    // In the mixed case 2 literals, 3 zeros and 1 literal make 6, and the final run of 130 is cut
    // to the one byte missing. Where the runs end early, only 4 of 9 bytes appear and the block is
    // refused. A stream needs at least five bytes, so a bare length word is refused as well.
    const DecodeCase cases[] = {
        {"zero run cut to the length", {0, 0, 0, 2, 0x7F}, 10, true, {0, 0}},
        {"literal run cut to the input", {0, 0, 0, 3, 0xFF, 7, 8, 9}, 10, true, {7, 8, 9}},
        {"literal run cut to the length", {0, 0, 0, 2, 0x83, 1, 2, 3, 4}, 10, true, {1, 2}},
        {"mixed", {0, 0, 0, 7, 0x81, 1, 2, 0x00, 0x80, 3, 0x7F}, 7, true, {1, 2, 0, 0, 0, 3, 0}},
        {"input after the length is ignored", {0, 0, 0, 1, 0x80, 1, 0x80, 2}, 4, true, {1}},
        {"length zero", {0, 0, 0, 0, 0x7F}, 4, true, {}},
        {"length above the capacity", {0, 0, 0, 11, 0x7F, 0x7F}, 10, false, {}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 100, false, {}},
        {"shorter than five bytes", {0, 0, 0, 1}, 10, false, {}},
        {"runs end before the length", {0, 0, 0, 9, 0x80, 1, 0x00}, 10, false, {}},
        {"literal run missing its bytes", {0, 0, 0, 4, 0x83}, 10, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_EQ(Expand(c.stream, c.capacity, out), c.ok);
        // Output is compared only on success, since a refused stream may already have written part
        // of it.
        if (c.ok) {
            EXPECT_EQ(out, c.output);
        }
    }
}

TEST(SparseCodec, RoundTripsMixturesOfRunsAndGivesUpAtTheCapacity) {
    // The fixed seed makes every run use the same 300 blocks, so a failing round can be repeated.
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        Bytes block;
        const int pieces = 1 + next() % 8;
        for (int p = 0; p < pieces; ++p) {
            const size_t zeros = next() % 300;
            const size_t literals = next() % 300;
            block.resize(block.size() + zeros, 0);
            // The shift binds before the or: the top byte gets its lowest bit set and so can never
            // be zero, which keeps the literal part free of zero runs.
            for (size_t i = 0; i < literals; ++i) block.push_back(static_cast<uint8_t>(next() >> 24 | 1));
        }
        const Bytes stream = Encode(block);
        Bytes out;
        ASSERT_TRUE(Expand(stream, static_cast<uint32_t>(block.size()), out));
        ASSERT_EQ(out, block) << "round " << round;

        // With room for one byte less than the stream needs, the encoder gives up.
        Bytes tight(stream.size());
        // The encoder refuses a write that would use up the capacity exactly, so an area as long
        // as the finished stream is already too small for it.
        uint32_t length = static_cast<uint32_t>(stream.size());
        EXPECT_FALSE(CompressSparse(tight.data(), &length, block.data(), static_cast<uint32_t>(block.size()),
                                    nullptr, 0));
        // On giving up, the length is set to the larger of the input length and the capacity,
        // never to the amount written.
        EXPECT_GE(length, stream.size());
    }
}

TEST(SparseCodec, DecompressRefusesALengthWordAboveTheExpectedSize) {
    // Eight stored bytes are fewer than the expected 100, so the type byte is used. The three runs
    // could yield 390 bytes, more than the whole area, so only the check of the length word keeps
    // the bytes behind the first 100 untouched.
    const Bytes stored = {kTypeSparse, 0, 0, 0x10, 0x00, 0x7F, 0x7F, 0x7F};  // claims 4096 bytes
    Bytes area(100 + 32, 0xA5);
    uint32_t length = 100;
    EXPECT_FALSE(Decompress(area.data(), &length, stored.data(), static_cast<uint32_t>(stored.size())));
    for (size_t i = 100; i < area.size(); ++i) ASSERT_EQ(area[i], 0xA5);
}

}  // namespace
}  // namespace System_SComp
