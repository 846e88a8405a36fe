/*
 * Checks the difference formats byte for byte: flat bsdiff data, its run-length packed form, the
 * legacy wrapper and the chunk transforms. Inputs come from the PatchTest builders; the hand-made
 * ones have expected bytes that can be worked out on paper, the generated ones must rebuild their
 * target. Several tests run one difference through both the flat and the packed path, because the
 * two must accept and refuse alike. Many destinations start out as 0xCC, so that a byte left
 * unwritten shows up. The transform tests also read the shared File error chain, which their
 * fixture clears before and after.
 */
#include "Packages/Util/Patch/Difference.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/PatchSupport.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"
#include "System/File/FileError.h"

namespace {

using namespace PatchTest;
using Vexmoor::Patch::ApplyBsdiff;
using Vexmoor::Patch::ApplyLegacyDifference;
using Vexmoor::Patch::ApplyPackedBsdiff;
using Vexmoor::Patch::ApplyTransform;
using Vexmoor::Patch::UnpackRle;

// The size of destination is passed as the target length, and the difference must declare exactly
// that length. The caller therefore sizes the vector first; nothing here grows it.
bool Apply(const Bytes& difference, Bytes& destination, const Bytes& source) {
    return ApplyBsdiff(difference.data(), difference.size(), destination.data(), destination.size(),
                       source.data(), source.size());
}

TEST(ApplyBsdiff, AddsSourceBytesAndInsertsExtraBytes) {
    const Bytes source = {10, 20, 30, 40, 50};
    // Add 3 bytes from old 0 (+1 each), insert "XY", seek +1, add 1 byte at old 4.
    Bytes d = Bsdiff({{3, 2, 1}, {1, 0, 0}}, {1, 1, 1, 5}, {'X', 'Y'}, 6);
    Bytes out(6);
    ASSERT_TRUE(Apply(d, out, source));
    // The first triple leaves the old position at 3 and its seek of 1 moves it to 4, so the last
    // byte is 50 + 5 = 55. The inserted "XY" does not move the old position.
    EXPECT_EQ(out, (Bytes{11, 21, 31, 'X', 'Y', 55}));
}

TEST(ApplyBsdiff, PositionsOutsideTheSourceKeepTheDiffByte) {
    const Bytes source = {1, 2, 3};
    // x = 5 from old position 1: source holds old 1 and 2 only.
    Bytes past = Bsdiff({{5, 0, 0}}, {100, 100, 100, 100, 100}, {}, 5);
    Bytes out(5);
    ASSERT_TRUE(Apply(past, out, source));
    // The old position starts at 0, so the first three bytes are 100 + 1, 100 + 2 and 100 + 3; old
    // 3 and 4 lie past the source and leave 100.
    EXPECT_EQ(out, (Bytes{101, 102, 103, 100, 100}));

    // A negative seek puts the old position before the source start.
    Bytes before = Bsdiff({{1, 0, -3}, {3, 0, 0}}, {7, 10, 10, 10}, {}, 4);
    // The first byte is 7 + 1 = 8 and leaves the old position at 1, which the seek of -3 turns
    // into -2. The assignment inside the call also resizes out to the four bytes this difference
    // declares.
    ASSERT_TRUE(Apply(before, out = Bytes(4), source));
    EXPECT_EQ(out, (Bytes{8, 10, 10, 11}));  // old -2, -1 outside; old 0 inside
}

TEST(ApplyBsdiff, AdditionWrapsModulo256) {
    const Bytes source = {0xFF, 0x80};
    Bytes d = Bsdiff({{2, 0, 0}}, {0x02, 0x80}, {}, 2);
    Bytes out(2);
    ASSERT_TRUE(Apply(d, out, source));
    // 0xFF + 0x02 is 0x101 and 0x80 + 0x80 is 0x100; just the low byte of each sum is kept, with
    // no carry into the next byte.
    EXPECT_EQ(out, (Bytes{0x01, 0x00}));
}

TEST(ApplyBsdiff, NegativeZeroTargetLengthIsZero) {
    Bytes d = Bsdiff({}, {}, {}, 0);
    // Lengths are stored as sign and magnitude, so the sign bit alone over a zero magnitude is
    // minus zero. It has to be read as 0 and not refused as a negative length.
    d[24] = 0x00, d[25] = 0x00, d[26] = 0x00, d[27] = 0x80;
    Bytes empty, one(1);
    EXPECT_TRUE(Apply(d, empty, {}));
    // The declared length is still 0, so a destination of one byte does not match it.
    EXPECT_FALSE(Apply(d, one, {}));
}

// Every damaged difference fails, whatever the destination already holds.
TEST(ApplyBsdiff, RejectsDamagedDifferences) {
    const Bytes source = {1, 2, 3, 4};
    // One triple that adds 2 and inserts 1: the control block is 12 bytes, the diff block 2, the
    // extra block 1 and the target 3. The cases below each bend one of these numbers or blocks.
    const Bytes good = Bsdiff({{2, 1, 0}}, {0, 0}, {9}, 3);
    // Overwrites four bytes of a copy in little-endian order. Offsets 8, 16 and 24 hold the
    // control, diff and target lengths; 32 and 36 hold the add and insert lengths of the first
    // triple.
    auto withWord = [&](size_t offset, uint32_t word) {
        Bytes d = good;
        for (int i = 0; i < 4; ++i) d[offset + i] = uint8_t(word >> (8 * i));
        return d;
    };
    struct Case {
        const char* name;
        Bytes difference;
        size_t destinationLength;
    };
    // The negative cases keep the right magnitude and set just the sign bit: 0x8000000C is the
    // correct control length 12 with a minus. A reader that dropped the sign would accept them.
    // The last cases hold well-formed lengths that do not add up, since the three blocks and the
    // target must run out together.
    const Case cases[] = {
        {"shorter than the header", Bytes(good.begin(), good.begin() + 31), 3},
        {"wrong magic", withWord(0, 0x58445342), 3},
        {"negative control length", withWord(8, 0x8000000C), 3},
        {"negative diff length", withWord(16, 0x80000002), 3},
        {"control and diff past the end", withWord(16, 0x7FFFFFFF), 3},
        {"control block larger than the difference", withWord(8, 0x7FFFFFF0), 3},
        {"target length differs from the destination", good, 4},
        {"negative target length", withWord(24, 0x80000003), 3},
        {"control block ends inside a triple", withWord(8, 8), 3},
        {"negative add length", withWord(32, 0x80000002), 3},
        {"negative insert length", withWord(36, 0x80000001), 3},
        {"add runs past the target", Bsdiff({{4, 0, 0}}, {0, 0, 0, 0}, {}, 3), 3},
        {"add runs past the diff block", Bsdiff({{3, 0, 0}}, {0, 0}, {0}, 3), 3},
        {"insert runs past the target", Bsdiff({{2, 2, 0}}, {0, 0}, {9, 9}, 3), 3},
        {"insert runs past the extra block", Bsdiff({{1, 2, 0}}, {0}, {9}, 3), 3},
        {"extra byte left over", Bsdiff({{2, 1, 0}}, {0, 0}, {9, 9}, 3), 3},
        {"diff byte left over", Bsdiff({{2, 1, 0}}, {0, 0, 0}, {9}, 3), 3},
        {"control triple left over", Bsdiff({{2, 1, 0}, {0, 0, 0}}, {0, 0}, {9}, 3), 3},
        {"control runs out before the target is written", Bsdiff({{1, 1, 0}}, {0}, {9}, 3), 3},
    };
    // The undamaged difference has to apply first, or the refusals below would prove nothing about
    // the damage.
    Bytes out(3);
    ASSERT_TRUE(Apply(good, out, source));
    for (const Case& c : cases) {
        // The length comes from the case because one of them leaves the difference intact and asks
        // for 4 bytes where it declares 3.
        Bytes destination(c.destinationLength, 0xCC);
        EXPECT_FALSE(Apply(c.difference, destination, source)) << c.name;
        // The packed form is read in place, block by block: the same checks hold.
        const Bytes packed = PackRle(c.difference, 0);
        EXPECT_FALSE(ApplyPackedBsdiff(packed.data(), packed.size(), destination.data(), destination.size(),
                                       source.data(), source.size()))
            << "packed: " << c.name;
    }
}

// Zero diff bytes keep the source byte, and zeros outside the source stay
// zeros, whether the zeros are stored (flat) or stand for a run (packed);
// the added stretch may straddle either end of the source.
TEST(ApplyPackedBsdiff, ZeroRunsAddTheSourceOnlyWhereItLies) {
    const Bytes source = {1, 2, 3};
    struct Case {
        const char* name;
        Bytes difference;
        Bytes expected;
    };
    // A first triple that adds and inserts nothing just sets the old position. With -2, six zero
    // diff bytes cover old -2 to 3, which gives 0, 0, 1, 2, 3, 0. In the literal case old 1 to 4
    // gives 2 + 1, 3 + 1, then the bare diff bytes 1 and 1.
    const Case cases[] = {
        {"straddles both ends", Bsdiff({{0, 0, -2}, {6, 0, 0}}, Bytes(6, 0), {}, 6), {0, 0, 1, 2, 3, 0}},
        {"wholly before the source", Bsdiff({{0, 0, -9}, {4, 0, 0}}, Bytes(4, 0), {}, 4), {0, 0, 0, 0}},
        {"wholly past the source", Bsdiff({{0, 0, 5}, {2, 0, 0}}, Bytes(2, 0), {}, 2), {0, 0}},
        {"literal diff across the end", Bsdiff({{0, 0, 1}, {4, 0, 0}}, {1, 1, 1, 1}, {}, 4), {3, 4, 1, 1}},
    };
    for (const Case& c : cases) {
        // Many expected bytes are zero, so the buffers must not start as zero: a run that was
        // skipped instead of written would otherwise pass.
        Bytes flat(c.expected.size(), 0xCC), packed(c.expected.size(), 0xCC);
        ASSERT_TRUE(Apply(c.difference, flat, source)) << c.name;
        EXPECT_EQ(flat, c.expected) << c.name;
        const Bytes runs = PackRle(c.difference, 0);
        ASSERT_TRUE(ApplyPackedBsdiff(runs.data(), runs.size(), packed.data(), packed.size(), source.data(),
                                      source.size()))
            << c.name;
        EXPECT_EQ(packed, c.expected) << c.name;
    }
}

// Packers may stop writing runs where only zeros remain: the declared length
// is filled with zeros. A literal run that needs bytes past the packed data is
// damage.
TEST(ApplyPackedBsdiff, RunsThatStopShortLeaveZerosAndLiteralsMustBePresent) {
    const Bytes source = RandomBytes(5000, 11);
    Bytes target = source;
    target[10] ^= 1;  // one change near the start: the diff block is zeros after it
    const Bytes difference = MakeDifference(source, target);
    // The trimming below needs a zero tail, which means the difference must not end in a nonzero
    // extra byte.
    ASSERT_EQ(difference.back(), 0);
    Bytes trimmed = difference;
    while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
    Bytes packed = PackRle(trimmed, 0);  // runs for the bytes up to the zero tail...
    const Bytes declared = PackRle(difference, 0);
    // The first four packed bytes are the unpacked length. Packing the trimmed data wrote the
    // shorter length there, so the word of the full packing replaces it.
    std::copy(declared.begin(), declared.begin() + 4, packed.begin());  // ...declaring the whole length
    // Confirms that the runs really stop early; with equal sizes the test would not reach the
    // implied zeros.
    ASSERT_LT(packed.size(), declared.size());

    Bytes out(target.size(), 0xCC);
    ASSERT_TRUE(ApplyPackedBsdiff(packed.data(), packed.size(), out.data(), out.size(), source.data(),
                                  source.size()));
    EXPECT_TRUE(out == target);

    // The header's control length points into a literal run cut off by the end.
    Bytes cut = PackRle(Bsdiff({{2, 1, 0}}, {5, 6}, {9}, 3), 0);
    // The dropped byte is the 9 of the extra block. The length word and the literal run's opcode
    // still count it.
    cut.pop_back();
    Bytes three(3);
    EXPECT_FALSE(ApplyPackedBsdiff(cut.data(), cut.size(), three.data(), three.size(), source.data(), 3));
}

// The name appears in failure messages; source and target are whole file images.
struct RoundTrip {
    const char* name;
    Bytes source;
    Bytes target;
};

// Targets made from their sources the way new file versions are: edits, inserted and
// deleted stretches, moved blocks, growth and shrinkage.
std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> trips;
    Bytes base = RandomBytes(200000, 7);

    Bytes edited = base;
    // Edits 201 bytes, at 100, 1097 and so on. The XOR value is not zero, so each edited byte
    // really differs from the base.
    for (size_t i = 100; i < edited.size(); i += 997) edited[i] ^= 0x5A;
    trips.push_back({"scattered byte edits", base, edited});

    Bytes spliced(base.begin(), base.begin() + 50000);
    Append(spliced, RandomBytes(3000, 99));
    // Old bytes 50000 to 60000 are left out, which is the deletion; the 3000 bytes appended before
    // this are the insertion.
    spliced.insert(spliced.end(), base.begin() + 60000, base.begin() + 150000);
    // These old bytes are already in the target once. The previous stretch ends at old 150000, so
    // a difference that reuses them must seek backwards by 140000.
    spliced.insert(spliced.end(), base.begin() + 10000, base.begin() + 30000);  // moved back
    trips.push_back({"insert, delete and move", base, spliced});

    Bytes grown = base;
    Append(grown, RandomBytes(70000, 3));
    trips.push_back({"grows", base, grown});
    trips.push_back({"shrinks", base, Bytes(base.begin() + 1000, base.begin() + 120000)});
    trips.push_back({"unrelated", RandomBytes(5000, 1), RandomBytes(6000, 2)});
    // data() of an empty vector may be null, so this trip and the next also cover a null pointer
    // with length zero, as source here and as destination there.
    trips.push_back({"empty source", {}, RandomBytes(300, 5)});
    trips.push_back({"empty target", RandomBytes(300, 5), {}});
    return trips;
}

TEST(ApplyBsdiff, GeneratedDifferencesReproduceTheirTargets) {
    for (const RoundTrip& trip : RoundTrips()) {
        Bytes difference = MakeDifference(trip.source, trip.target);
        Bytes out(trip.target.size(), 0xCC);
        ASSERT_TRUE(Apply(difference, out, trip.source)) << trip.name;
        EXPECT_TRUE(out == trip.target) << trip.name;

        // The packed form of the same difference must rebuild the same target, so a failure here
        // alone points at the packed reader and not at the generated difference.
        Bytes packed = PackRle(difference, 0);
        Bytes fromPacked(trip.target.size(), 0xCC);
        ASSERT_TRUE(ApplyPackedBsdiff(packed.data(), packed.size(), fromPacked.data(), fromPacked.size(),
                                      trip.source.data(), trip.source.size()))
            << trip.name;
        EXPECT_TRUE(fromPacked == trip.target) << trip.name;
    }
}

// Wraps UnpackRle, whose length argument goes in as the packed size and comes back as the unpacked
// size. Failure and an empty output both return empty Bytes, so ok is what tells them apart; it
// must not be null. The default limit allows 1048576 bytes of output.
Bytes Unpack(const Bytes& packed, uint32_t bias, bool* ok, size_t limit = 1 << 20) {
    size_t length = packed.size();
    auto out = UnpackRle(packed.data(), length, bias, limit);
    *ok = out != nullptr;
    return out ? Bytes(out.get(), out.get() + length) : Bytes();
}

TEST(UnpackRle, RunsLiteralsAndBias) {
    struct Case {
        const char* name;
        Bytes packed;
        uint32_t bias;
        bool ok;
        Bytes unpacked;
    };
    // After the four-byte length, an opcode below 0x80 stands for opcode + 1 zeros, and one from
    // 0x80 up for (opcode & 0x7F) + 1 literal bytes. The mixed case reads 0x81 as two literals 7
    // and 8, 0x01 as two zeros and 0x80 as one literal 9, five bytes in all. The last case
    // declares 0x40000000 bytes, far over the default limit.
    const Case cases[] = {
        {"zero run 0x05 gives six zeros", {6, 0, 0, 0, 0x05}, 0, true, Bytes(6, 0)},
        {"literal run 0x85 takes six bytes",
         {6, 0, 0, 0, 0x85, 1, 2, 3, 4, 5, 6},
         0,
         true,
         {1, 2, 3, 4, 5, 6}},
        {"mixed runs", {5, 0, 0, 0, 0x81, 7, 8, 0x01, 0x80, 9}, 0, true, {7, 8, 0, 0, 9}},
        {"zero run cut at the end of the output", {3, 0, 0, 0, 0x7F}, 0, true, Bytes(3, 0)},
        // A literal run cut to the room left: its remaining bytes are read as runs.
        {"literal run cut at the end of the output", {2, 0, 0, 0, 0x83, 1, 2, 3, 4}, 0, true, {1, 2}},
        {"legacy length carries the header size", {24 + 2, 0, 0, 0, 0x81, 4, 5}, 24, true, {4, 5}},
        {"output not covered by runs stays zero", {4, 0, 0, 0, 0x80, 3}, 0, true, {3, 0, 0, 0}},
        {"empty output", {0, 0, 0, 0}, 0, true, {}},
        {"no runs at all: four zero bytes", {4, 0, 0, 0}, 0, true, Bytes(4, 0)},
        {"stored length below the bias", {23, 0, 0, 0, 0x00}, 24, false, {}},
        {"literal run past the packed data", {6, 0, 0, 0, 0x85, 1, 2}, 0, false, {}},
        {"no length word", {6, 0, 0}, 0, false, {}},
        {"more output than the caller allows", {0, 0, 0, 0x40, 0x7F}, 0, false, {}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        Bytes out = Unpack(c.packed, c.bias, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(out, c.unpacked) << c.name;
    }
}

TEST(UnpackRle, BuilderRoundTrip) {
    Bytes data = RandomBytes(5000, 11);
    // One opcode covers at most 128 zeros, so these 800 need at least seven runs in a row.
    std::fill(data.begin() + 100, data.begin() + 900, 0);  // long zero runs
    // A single zero among literals and a zero as the very last byte are the short ends of the same
    // rule.
    data[2000] = 0;
    data.back() = 0;
    for (uint32_t bias : {0u, 24u}) {
        bool ok = false;
        EXPECT_EQ(Unpack(PackRle(data, bias), bias, &ok), data);
        EXPECT_TRUE(ok);
    }
}

TEST(ApplyLegacyDifference, DispatchesOnTheTypeByte) {
    const Bytes source = {1, 2, 3};
    const Bytes target = {2, 3, 4, 'n'};
    // Adding 1 to each source byte gives 2, 3, 4, and the inserted 'n' completes the target.
    Bytes difference = Bsdiff({{3, 1, 0}}, {1, 1, 1}, {'n'}, 4);
    LegacyHeader h;
    h.targetSize = 4;
    h.sourceSize = 3;

    h.type = 2;
    Bytes bsdp = Legacy(h, difference);
    h.type = 4;
    // Inside the legacy container the stored length counts the 24 header bytes as well, hence the
    // bias; the flat form above has no such word.
    Bytes bsd0 = Legacy(h, PackRle(difference, 24));
    h.type = 1;
    Bytes copy = Legacy(h, difference);

    for (const Bytes* patch : {&bsdp, &bsd0}) {
        Bytes out(4);
        ASSERT_TRUE(ApplyLegacyDifference(patch->data(), patch->size(), out.data(), 4, source.data(), 3));
        EXPECT_EQ(out, target);
    }
    Bytes out(4);
    // A legacy copy holds no difference, so it is refused here even though its bytes would parse
    // as one; LegacyPatch::Apply does the copying itself.
    EXPECT_FALSE(ApplyLegacyDifference(copy.data(), copy.size(), out.data(), 4, source.data(), 3));
    // 31 bytes hold the 24-byte legacy header but not the 32-byte difference header behind it.
    EXPECT_FALSE(ApplyLegacyDifference(bsdp.data(), 31, out.data(), 4, source.data(), 3));
    // A packed legacy difference whose length word lacks the header size is damaged.
    h.type = 4;
    // The difference is 32 + 12 + 3 + 1 = 48 bytes. Taking the 24 off its unbiased length leaves
    // 24, less than the difference header alone.
    Bytes unbiased = Legacy(h, PackRle(difference, 0));
    EXPECT_FALSE(ApplyLegacyDifference(unbiased.data(), unbiased.size(), out.data(), 4, source.data(), 3));
}

// The error chain outlives a single test, so it is emptied on both sides: an old entry would break
// the null checks here, and a new one could leak into other tests.
class ApplyTransformTest : public ::testing::Test {
protected:
    void SetUp() override { Vexmoor::File::SetErrorChain(nullptr); }
    void TearDown() override { Vexmoor::File::SetErrorChain(nullptr); }
    static const Vexmoor::File::ErrorInfo* Reported() { return Vexmoor::File::GetErrorChain(); }
};

TEST_F(ApplyTransformTest, CopiesTheSourceWhenLengthsAgree) {
    const Bytes source = RandomBytes(10, 4);
    Bytes chunk = Xfrm("COPY", {});
    Bytes out(10);
    // No chunk length is passed, so the chunk's own size word is what bounds its data. An empty
    // "COPY" means the target is the source itself.
    ASSERT_TRUE(ApplyTransform(chunk.data(), out.data(), 10, source.data(), 10));
    EXPECT_EQ(out, source);
    EXPECT_EQ(Reported(), nullptr);
}

TEST_F(ApplyTransformTest, UnsupportedTransformsFailWithTheirTrace) {
    const Bytes source(10, 1);
    struct Case {
        const char* code;
        size_t dataLength;
        size_t capacity;
        const char* text;  // null: fails without a trace
    };
    // The numbers in the text are the transform code in decimal, the data length, the capacity and
    // the source length. 1498435395 is 0x59504F43, the code of "COPY". A copy fails when capacity
    // and source length differ in either direction.
    const Case cases[] = {
        {"COPY", 0, 11, "ApplyTransform - apply patch error 1498435395 0 11 10"},
        {"COPY", 3, 9, "ApplyTransform - apply patch error 1498435395 3 9 10"},
        {"CPOG", 5, 10, "ApplyTransform - apply patch error 1196380227 5 10 10"},
        {"ABCD", 0, 10, "ApplyTransform - apply patch error 1145258561 0 10 10"},
        {"COUP", 4, 10, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, because the check on next below expects exactly one entry.
        Vexmoor::File::SetErrorChain(nullptr);
        Bytes chunk = Xfrm(c.code, Bytes(c.dataLength, 0));
        // 11 is the largest capacity in the table, so the buffer is big enough for each case.
        Bytes out(11);
        EXPECT_FALSE(ApplyTransform(chunk.data(), out.data(), c.capacity, source.data(), source.size()))
            << c.code;
        if (c.text) {
            ASSERT_NE(Reported(), nullptr) << c.code;
            EXPECT_STREQ(Reported()->message, c.text);
            EXPECT_EQ(Reported()->code, 1006);
            EXPECT_EQ(Reported()->level, 4);
            EXPECT_EQ(Reported()->next, nullptr) << "one entry a failure";
        } else {
            EXPECT_EQ(Reported(), nullptr) << c.code;
        }
    }
}

TEST_F(ApplyTransformTest, AppliesPlainAndPackedDifferences) {
    const Bytes source = RandomBytes(4000, 21);
    Bytes target = source;
    target[10] = 0;
    // Grows the target to 4300 bytes with a stretch of zeros that the source lacks, so it cannot
    // be a plain copy.
    target.insert(target.begin() + 2000, 300, 0);
    Bytes difference = MakeDifference(source, target);
    for (auto [code, data] : {std::pair{"BSDP", difference}, std::pair{"BSD0", PackRle(difference, 0)}}) {
        Bytes chunk = Xfrm(code, data);
        Bytes out(target.size());
        ASSERT_TRUE(ApplyTransform(chunk.data(), out.data(), out.size(), source.data(), source.size()))
            << code;
        EXPECT_TRUE(out == target) << code;
        // The capacity is the target length the difference must declare.
        Bytes bigger(target.size() + 1);
        EXPECT_FALSE(
            ApplyTransform(chunk.data(), bigger.data(), bigger.size(), source.data(), source.size()));
    }
    EXPECT_EQ(Reported(), nullptr);
}

}  // namespace
