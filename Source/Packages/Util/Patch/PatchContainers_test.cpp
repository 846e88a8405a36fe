/*
 * Builds patches in memory, runs them through the parser and compares the results with values
 * known in advance. Two containers are covered: a legacy one with a 24-byte header, and a chunked
 * one, reported as v2patch, that is searched for PTCH, MD5_ and XFRM chunks. The tests go from
 * parsing, through source verification and applying, to judging whether a patch can make the
 * target it declares. Builder helpers supply the bytes, and a parsed patch points into the buffer
 * it was given, so that buffer must outlive the patch.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Packages/Util/Patch/Difference.h"
#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/PatchSupport.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"

namespace {

using namespace PatchTest;
using Vexmoor::Patch::MakeFourCC;
using Vexmoor::Patch::ParsePatch;
using Vexmoor::Patch::ParsePatchBuffer;
using Vexmoor::Patch::PatchReader;
using PatchPtr = std::unique_ptr<Vexmoor::Patch::Patch>;

// The parsing tests never verify a source against this digest, so it need not match any data.
const uint8_t kMd5[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// The reader is allocated here and handed to ParsePatch without a delete on this side. It borrows
// the storage of bytes, so a caller must not pass a temporary and then use the returned patch.
PatchPtr Parse(const Bytes& bytes, std::string& error) {
    return PatchPtr(ParsePatch(new PatchReader(bytes.data(), uint32_t(bytes.size())), error));
}

// The sizes have four distinct bytes each, so swapped fields or a wrong byte order would show up
// in HeaderFields. The crc belongs to no source, which makes these patches fit for parsing but not
// for applying.
Bytes LegacyOfType(uint8_t type, const Bytes& data = {}) {
    LegacyHeader h;
    h.type = type;
    h.sourceSize = 0x01020304;
    h.targetSize = 0x0A0B0C0D;
    h.crc = 0xDEADBEEF;
    return Legacy(h, data);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) Append(b, p);
    return b;
}

// Takes the bytes by value, so the caller's copy keeps its length. An n above the current size
// would pad with zeros instead of cutting.
Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// One input with its expected outcome. When error is set, the fields after it keep their defaults
// and are not read, because the test moves on after checking the refusal.
struct ParseCase {
    const char* name;
    Bytes bytes;
    const char* error;  // null: parses
    const char* format = nullptr;
    const char* transform = nullptr;
    uint32_t dataOffset = 0;
    int32_t dataLength = 0;
};

// Expected data offsets follow from the chunk sizes: 16 for PTCH, 40 for MD5_ and 12 for the XFRM
// header give 68 when the chunks are back to back. One 12-byte JUNK chunk moves that to 80 and two
// move it to 92. In the legacy container the data starts right after the header, at 24.
std::vector<ParseCase> ParseCases() {
    const Bytes ptch = Ptch(0, 100, 200);
    const Bytes md5 = Md5Chunk(kMd5, kMd5);
    const Bytes xfrm = Xfrm("BSDP", {1, 2, 3});
    // A chunk's size counts its own 8-byte tag and size, so four data bytes make 12. The search
    // steps by this number, and a wrong one would land it off the next tag.
    const Bytes junk = Chunk("JUNK", 12, {9, 9, 9, 9});
    std::vector<ParseCase> cases = {
        {"legacy COPY with data", LegacyOfType(1, {5, 6, 7}), nullptr, "legacy", "COPY", 24, 3},
        {"legacy BSDP of 24 bytes", LegacyOfType(2), nullptr, "legacy", "BSDP", 24, 0},
        {"legacy BSD0", LegacyOfType(4, {0}), nullptr, "legacy", "BSD0", 24, 1},
        {"legacy CPOG", LegacyOfType(16), nullptr, "legacy", "CPOG", 24, 0},
        {"legacy COUP", LegacyOfType(32), nullptr, "legacy", "COUP", 24, 0},
        {"23 bytes", Cut(LegacyOfType(2), 23), "Failed to read old-style header - too short?"},
        {"empty", {}, "Failed to read old-style header - too short?"},
        {"chunked, back to back", Concat({ptch, md5, xfrm}), nullptr, "v2patch", "BSDP", 68, 3},
        {"chunked after a skipped chunk", Concat({junk, ptch, md5, xfrm}), nullptr, "v2patch", "BSDP", 80, 3},
        {"chunked with chunks between", Concat({ptch, junk, md5, junk, xfrm}), nullptr, "v2patch", "BSDP", 92,
         3},
        {"chunked without MD5_", Concat({ptch, xfrm}), "New style patch - couldn't find MD5 chunk"},
        {"chunked without XFRM", Concat({ptch, md5}), "New style patch - couldn't find transform chunk"},
        {"zero-size chunk before MD5_", Concat({ptch, Chunk("JUNK", 0, {}), md5, xfrm}),
         "New style patch - couldn't find MD5 chunk"},
        {"zero-size chunk before XFRM", Concat({ptch, md5, Chunk("JUNK", 0, {}), xfrm}),
         "New style patch - couldn't find transform chunk"},
        // Without PTCH the bytes are read as a legacy header: "JU" is no header size.
        {"zero-size chunk before PTCH", Concat({Chunk("JUNK", 0, {}), ptch, md5, xfrm}),
         "Old style patch - header size mismatch"},
        // 16 + 0xFFFFFFF0 is 0 in 32 bits: the search must not start over.
        {"chunk size that wraps the offset", Concat({ptch, Chunk("JUNK", 0xFFFFFFF0, {}), md5, xfrm}),
         "New style patch - couldn't find MD5 chunk"},
        {"PTCH chunk cut short", Bytes(ptch.begin(), ptch.begin() + 12),
         "New style patch - truncated PTCH chunk"},
        {"MD5_ chunk cut short", Concat({ptch, Bytes(md5.begin(), md5.begin() + 39)}),
         "New style patch - truncated MD5 chunk"},
        {"XFRM header cut short", Concat({ptch, md5, Bytes(xfrm.begin(), xfrm.begin() + 11)}),
         "New style patch - truncated transform chunk"},
        {"XFRM size past the end", Concat({ptch, md5, Bytes(xfrm.begin(), xfrm.end() - 1)}),
         "New style patch - truncated transform chunk"},
        {"XFRM size below its header", Concat({ptch, md5, Chunk("XFRM", 11, {'B', 'S', 'D', 'P'})}),
         "New style patch - truncated transform chunk"},
        {"XFRM of header only", Concat({ptch, md5, Chunk("XFRM", 12, {'C', 'O', 'P', 'Y'})}), nullptr,
         "v2patch", "COPY", 68, 0},
    };
    // 3 and 5 are sums of accepted values (1 + 2 and 1 + 4), so these cases show that the type is
    // matched as a whole number and not tested bit by bit.
    for (uint8_t type : {0, 3, 5, 64}) {
        cases.push_back({"legacy type outside the list", LegacyOfType(type),
                         "Old style patch - Invalid flag for transform type"});
    }
    // One header is repaired a field at a time, which pins the order of the checks: with both
    // fields wrong the header size is reported, then the version, and the type last.
    LegacyHeader bad;
    bad.headerSize = 25;
    bad.version = 5;
    cases.push_back(
        {"wrong header size and version", Legacy(bad, {}), "Old style patch - header size mismatch"});
    bad.headerSize = 24;
    cases.push_back({"wrong version", Legacy(bad, {}), "Old style patch - version mismatch"});
    // With header size 24 and version 4 accepted, the type is the one thing left to refuse.
    bad.version = 4;
    bad.type = 7;
    cases.push_back({"legacy type 7", Legacy(bad, {}), "Old style patch - Invalid flag for transform type"});
    return cases;
}

TEST(ParsePatch, ContainerCases) {
    for (const ParseCase& c : ParseCases()) {
        // The string starts non-empty because a successful parse has to clear it and a failed one
        // has to replace it.
        std::string error = "stale text";
        PatchPtr patch = Parse(c.bytes, error);
        if (c.error) {
            EXPECT_EQ(patch, nullptr) << c.name;
            EXPECT_EQ(error, c.error) << c.name;
            // The overload without an error string must refuse the same input.
            EXPECT_EQ(PatchPtr(ParsePatchBuffer(c.bytes.data(), uint32_t(c.bytes.size()))), nullptr)
                << c.name;
            continue;
        }
        ASSERT_NE(patch, nullptr) << c.name << ": " << error;
        EXPECT_EQ(error, "") << c.name;
        EXPECT_STREQ(patch->GetFormatName(), c.format) << c.name;
        // Five zeroed bytes leave a terminator after the four copied ones, so the code can be
        // compared as a C string.
        char code[5] = {};
        uint32_t type = patch->GetTransformType();
        std::memcpy(code, &type, 4);
        EXPECT_STREQ(code, c.transform) << c.name;
        EXPECT_EQ(patch->GetTransformDataOffset(), c.dataOffset) << c.name;
        // Starting at -1 tells a length that was never written from a real length of 0, which
        // several cases expect.
        int32_t length = -1;
        const uint8_t* data = patch->GetTransformData(length);
        EXPECT_EQ(length, c.dataLength) << c.name;
        // Comparing addresses, not contents, pins that the transform data is a view into the
        // caller's buffer and not a copy.
        EXPECT_EQ(data, c.bytes.data() + c.dataOffset) << c.name;
    }
}

TEST(ParsePatch, HeaderFields) {
    Bytes legacy = LegacyOfType(2);
    PatchPtr patch(ParsePatchBuffer(legacy.data(), uint32_t(legacy.size())));
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->GetSourceSize(), 0x01020304u);
    EXPECT_EQ(patch->GetTargetSize(), 0x0A0B0C0Du);

    // The transform has no data here, yet the patch must still parse and give its header fields.
    Bytes chunked = V2(0x11223344, 0x55667788, kMd5, "BSD0", {});
    patch.reset(ParsePatchBuffer(chunked.data(), uint32_t(chunked.size())));
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->GetSourceSize(), 0x11223344u);
    EXPECT_EQ(patch->GetTargetSize(), 0x55667788u);
    EXPECT_EQ(patch->GetTransformType(), MakeFourCC("BSD0"));
}

// A reader that holds only the first bytes and fetches the rest from its stream.
class PartialStream : public Vexmoor::Patch::IStream {
public:
    // Keeps its own copy of the bytes. With fail set, the length is still reported but every read
    // is refused.
    PartialStream(const Bytes& bytes, bool fail) : bytes_(bytes), fail_(fail) {}
    uint32_t GetLength() override { return uint32_t(bytes_.size()); }
    // The end is computed in 64 bits, since a 32-bit sum of offset and length could wrap to a
    // small number and pass the check. A refused read leaves the destination untouched.
    bool Read(uint32_t offset, uint8_t* destination, uint32_t length) override {
        // Counted before the checks, so failed reads are included.
        ++reads;
        if (fail_ || uint64_t(offset) + length > bytes_.size()) return false;
        std::memcpy(destination, bytes_.data() + offset, length);
        return true;
    }
    int reads = 0;

private:
    Bytes bytes_;
    bool fail_;
};

// Gives the reader a buffer with room for the whole patch but only the first present bytes filled
// in; present must not exceed the size of bytes. The buffer comes from malloc because the owning
// reader releases it with free, and the extra byte keeps the request non-zero for empty input. The
// stream is borrowed and must outlive the reader.
PatchReader* PartialReader(const Bytes& bytes, uint32_t present, PartialStream& stream) {
    auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
    std::memcpy(buffer, bytes.data(), present);
    return new PatchReader(buffer, present, uint32_t(bytes.size()), true, &stream);
}

TEST(ParsePatch, ReaderFetchesMissingBytesFromItsStream) {
    const Bytes source = {1, 2, 3};
    LegacyHeader h;
    h.type = 1;
    h.sourceSize = 3;
    // The checksum has to be right, because Apply refuses a source whose CRC differs from the
    // header's.
    h.crc = uint32_t(crc32(0, source.data(), 3));
    const Bytes legacy = Legacy(h, {'a', 'b', 'c', 'd'});

    PartialStream stream(legacy, false);
    std::string error;
    // The patch is 28 bytes long, 24 of header and 4 of data. With 8 present, the other 20 must
    // come from the stream before Apply can copy the data.
    PatchPtr patch(ParsePatch(PartialReader(legacy, 8, stream), error));
    ASSERT_NE(patch, nullptr) << error;
    Bytes out(4);
    ASSERT_TRUE(patch->Apply(source.data(), 3, out.data(), 4));
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_GE(stream.reads, 1);

    // A stream that cannot deliver leaves no recognisable patch.
    PartialStream failing(legacy, true);
    // With nothing present, even the first bytes need the stream, so parsing ends before either
    // container can be told apart.
    patch.reset(ParsePatch(PartialReader(legacy, 0, failing), error));
    EXPECT_EQ(patch, nullptr);
    EXPECT_EQ(error, "Unknown patch type!");
}

// A range is judged by its end: offset 1 with length 4 ends at 5, past the total of 4. An empty
// range at offset 4 ends exactly at the total and gives a usable, non-null pointer.
TEST(PatchReader, NeverReachesPastTheTotal) {
    const Bytes bytes = {1, 2, 3, 4};
    PatchReader reader(bytes.data(), 4);
    uint8_t out[4];
    EXPECT_TRUE(reader.ReadAt(0, out, 4));
    EXPECT_FALSE(reader.ReadAt(1, out, 4));
    EXPECT_EQ(reader.At(4, 1), nullptr);
    // The sum is 0x1FFFFFFFE, which needs 64 bits to be held in full.
    EXPECT_EQ(reader.At(0xFFFFFFFFull, 0xFFFFFFFFull), nullptr);
    EXPECT_NE(reader.At(4, 0), nullptr);
}

// The two lengths tried cannot both equal the header's source size, yet both get as far as the
// checksum: VerifySource judges the bytes it is given, not their number. The message prints the
// values in lower-case hex.
TEST(VerifySource, LegacyComparesCrc32) {
    const Bytes source = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    LegacyHeader h;
    h.crc = 0xCBF43926;  // the standard check value of "123456789"
    Bytes bytes = Legacy(h, {});
    PatchPtr patch(ParsePatchBuffer(bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(patch, nullptr);
    std::string error = "untouched";
    EXPECT_TRUE(patch->VerifySource(source.data(), 9, error));
    // Success leaves the caller's string alone, unlike ParsePatch, which clears it.
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(patch->VerifySource(source.data(), 8, error));
    EXPECT_EQ(error, "(CRC mismatch: expected 0xcbf43926, actual 0x9ae0daaf.)");
}

TEST(VerifySource, ChunkedComparesMd5) {
    // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72 (RFC 1321 test suite).
    const uint8_t abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                             0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    Bytes bytes = V2(3, 3, abc, "COPY", {});
    PatchPtr patch(ParsePatchBuffer(bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(patch, nullptr);
    std::string error = "untouched";
    // The array runs past the three bytes that are hashed, so reading beyond the given length
    // would change the digest.
    const uint8_t text[] = "abcd";
    EXPECT_TRUE(patch->VerifySource(text, 3, error));
    EXPECT_EQ(error, "untouched");
    // MD5("") = d41d8cd98f00b204e9800998ecf8427e
    EXPECT_FALSE(patch->VerifySource(text, 0, error));
    // Digests are printed in upper-case hex, while the legacy CRC message uses lower case. The
    // exact text is part of what is pinned.
    EXPECT_EQ(error,
              "(MD5 mismatch: expected 0x900150983CD24FB0D6963F7D28E17F72, actual "
              "0xD41D8CD98F00B204E9800998ECF8427E.)");
}

// Supplies a 1000-byte source and a 1003-byte target made from it, plus helpers that wrap data in
// a legacy header valid for that source. A test then varies just the type, the data and the
// declared target size.
class LegacyApply : public ::testing::Test {
protected:
    Bytes source = RandomBytes(1000, 17);
    // Members are initialised in the order they are declared, so source must stay above target.
    // Byte 5 changes in place, while the three bytes inserted at 500 shift the rest: source byte
    // 500 ends up at target byte 503.
    Bytes target = [this] {
        Bytes t = source;
        t[5] ^= 1;
        t.insert(t.begin() + 500, {'n', 'e', 'w'});
        return t;
    }();

    Bytes Make(uint8_t type, const Bytes& data, uint32_t targetSize) {
        LegacyHeader h;
        h.type = type;
        h.sourceSize = uint32_t(source.size());
        h.targetSize = targetSize;
        h.crc = uint32_t(crc32(0, source.data(), uInt(source.size())));
        return Legacy(h, data);
    }
    // The size of out is passed as the capacity, so callers choose it by sizing the vector. A
    // patch that fails to parse is recorded as a test failure, which keeps a test expecting false
    // from passing for that reason.
    bool Apply(const Bytes& patch, const Bytes& src, Bytes& out) {
        PatchPtr p(ParsePatchBuffer(patch.data(), uint32_t(patch.size())));
        EXPECT_NE(p, nullptr);
        return p && p->Apply(src.data(), uint32_t(src.size()), out.data(), uint32_t(out.size()));
    }
};

TEST_F(LegacyApply, DifferencesReproduceTheTarget) {
    const Bytes difference = MakeDifference(source, target);
    const uint32_t size = uint32_t(target.size());
    // Type 2 carries the difference flat and type 4 carries it packed; both must give the same
    // target. PackRle gets 24, the size of the legacy header, for legacy patches and 0 for chunked
    // ones.
    for (const Bytes& patch : {Make(2, difference, size), Make(4, PackRle(difference, 24), size)}) {
        Bytes out(target.size());
        ASSERT_TRUE(Apply(patch, source, out));
        EXPECT_TRUE(out == target);
        // Room beyond the target size is fine: the difference fills the declared target.
        Bytes roomy(target.size() + 10, 0xCC);
        ASSERT_TRUE(Apply(patch, source, roomy));
        EXPECT_TRUE(std::equal(target.begin(), target.end(), roomy.begin()));
        EXPECT_TRUE(Vexmoor::Patch::ApplyPatchBuffer(patch.data(), uint32_t(patch.size()), out.data(),
                                                     uint32_t(out.size()), source.data(),
                                                     uint32_t(source.size())));
    }
    // The difference declares a target other than the header's.
    Bytes out(target.size() + 1);
    // Header and capacity agree on 1004 bytes here, so the refusal can come only from the 1003
    // recorded in the difference.
    EXPECT_FALSE(Apply(Make(2, difference, size + 1), source, out));
}

// Types 1 and 16 both write the patch's own data. With 4 data bytes and room for 6, the last two
// bytes must keep their 0xCC fill.
TEST_F(LegacyApply, CopiesItsDataWhateverTheSource) {
    const Bytes data = {'d', 'a', 't', 'a'};
    for (uint8_t type : {1, 16}) {
        Bytes out(6, 0xCC);
        ASSERT_TRUE(Apply(Make(type, data, 4), source, out));
        EXPECT_EQ(out, (Bytes{'d', 'a', 't', 'a', 0xCC, 0xCC}));
    }
}

// Each patch here parses, so the refusal has to come from Apply.
TEST_F(LegacyApply, Preconditions) {
    const Bytes copy = Make(1, {'d', 'a', 't', 'a'}, 4);
    Bytes wrongSource = source;
    // The length stays the same, so the header's size check passes and the CRC has to catch the
    // change.
    wrongSource[0] ^= 0xFF;
    Bytes shortSource(source.begin(), source.end() - 1);
    struct Case {
        const char* name;
        Bytes patch;
        // Points at one of the vectors above, which must outlive the table.
        const Bytes* source;
        size_t capacity;
    };
    // In the oversized data case, a capacity of 6 covers the declared 4, but the 8 data bytes
    // would still overrun it. The data length therefore needs its own check against the capacity.
    const Case cases[] = {
        {"capacity below the target size", copy, &source, 3},
        {"source length differs from the header", copy, &shortSource, 4},
        {"source CRC differs", copy, &wrongSource, 4},
        {"data larger than the capacity", Make(1, Bytes(8, 'x'), 4), &source, 6},
        {"COUP", Make(32, {}, 0), &source, 4},
        {"damaged difference", Make(2, Bytes(40, 0), 4), &source, 4},
    };
    for (const Case& c : cases) {
        Bytes out(c.capacity);
        EXPECT_FALSE(Apply(c.patch, *c.source, out)) << c.name;
    }
}

TEST(ChunkedApply, ChecksTheSourceAndAppliesItsTransform) {
    const Bytes source = RandomBytes(3000, 23);
    // Dropping the first 100 bytes leaves 2900, each taken from 100 places further on in the
    // source, so a plain copy from the same position would not produce the target.
    Bytes target(source.begin() + 100, source.end());
    target[1000] = 'x';
    uint8_t md5[16];
    Vexmoor::Patch::Detail::SourceMd5(source.data(), source.size(), md5);
    const Bytes difference = MakeDifference(source, target);
    const uint32_t sourceSize = uint32_t(source.size()), targetSize = uint32_t(target.size());

    for (const Bytes& patch : {V2(sourceSize, targetSize, md5, "BSDP", difference),
                               V2(sourceSize, targetSize, md5, "BSD0", PackRle(difference, 0))}) {
        PatchPtr p(ParsePatchBuffer(patch.data(), uint32_t(patch.size())));
        ASSERT_NE(p, nullptr);
        std::string error;
        EXPECT_TRUE(p->VerifySource(source.data(), sourceSize, error)) << error;
        Bytes out(target.size());
        ASSERT_TRUE(p->Apply(source.data(), sourceSize, out.data(), targetSize));
        EXPECT_TRUE(out == target);

        Bytes wrongSource = source;
        // The length still matches and just the last byte differs. Apply has to compare the digest
        // itself and cannot rely on an earlier VerifySource call.
        wrongSource[2999] ^= 1;
        EXPECT_FALSE(p->Apply(wrongSource.data(), sourceSize, out.data(), targetSize));
    }

    // A chunked COPY carries no data and reproduces the source, whereas the legacy COPY writes the
    // data in the patch.
    const Bytes copy = V2(sourceSize, sourceSize, md5, "COPY", {});
    Bytes out(source.size());
    ASSERT_TRUE(Vexmoor::Patch::ApplyPatchBuffer(copy.data(), uint32_t(copy.size()), out.data(), sourceSize,
                                                 source.data(), sourceSize));
    EXPECT_TRUE(out == source);
    // Twenty bytes hold the 16-byte PTCH chunk and half of the next chunk's 8-byte start, so no
    // MD5_ chunk is found and the call reports failure.
    EXPECT_FALSE(
        Vexmoor::Patch::ApplyPatchBuffer(copy.data(), 20, out.data(), sourceSize, source.data(), sourceSize));
}

// What a patch can make is judged from its own data, for every container and transform the
// apply paths take: the declared target is a claim until then.
TEST(CanMakeTarget, JudgesTheClaimByWhatTheDataMakes) {
    const Bytes source = RandomBytes(2000, 5);
    Bytes target(source.begin() + 50, source.end());
    target[700] = 'y';
    const Bytes difference = MakeDifference(source, target);
    uint8_t md5[16];
    Vexmoor::Patch::Detail::SourceMd5(source.data(), source.size(), md5);
    const uint32_t from = uint32_t(source.size()), to = uint32_t(target.size());
    // The crc is left at its default: CanMakeTarget gets the size of the source but not its bytes,
    // so it has nothing to check a sum against.
    const auto legacy = [&](uint8_t type, const Bytes& data, uint32_t targetSize) {
        LegacyHeader h;
        h.type = type;
        h.sourceSize = from;
        h.targetSize = targetSize;
        return Legacy(h, data);
    };
    // For a packed difference the claim must be exact: the data makes 1950 bytes, and both 1951
    // and 1949 are refused. A legacy copy is bounded by its data, so 10 bytes can make 10 but not
    // 11. A chunked copy can make the size of the source and nothing else listed here. COUP parses
    // in both containers, yet the chunked one makes no target.
    const struct {
        const char* what;
        Bytes patch;
        bool makes;
    } cases[] = {
        {"chunked flat difference", V2(from, to, md5, "BSDP", difference), true},
        {"chunked flat difference claiming more than its blocks hold",
         V2(from, uint32_t(difference.size()), md5, "BSDP", difference), false},
        {"chunked packed difference", V2(from, to, md5, "BSD0", PackRle(difference, 0)), true},
        {"chunked packed difference claiming one byte more",
         V2(from, to + 1, md5, "BSD0", PackRle(difference, 0)), false},
        {"chunked copy of the source", V2(from, from, md5, "COPY", {}), true},
        {"chunked copy claiming another size", V2(from, 0x7FFFFFF0, md5, "COPY", {}), false},
        {"chunked transform no one applies", V2(from, to, md5, "COUP", difference), false},
        {"legacy copy within its data", legacy(1, Bytes(10, 'c'), 10), true},
        {"legacy copy claiming more than its data", legacy(1, Bytes(10, 'c'), 11), false},
        {"legacy flat difference", legacy(2, difference, to), true},
        {"legacy packed difference", legacy(4, PackRle(difference, 24), to), true},
        {"legacy packed difference claiming another size", legacy(4, PackRle(difference, 24), to - 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatchPtr p(ParsePatchBuffer(c.patch.data(), uint32_t(c.patch.size())));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Vexmoor::Patch::CanMakeTarget(*p, from), c.makes);
    }
}

}  // namespace

namespace {

// Packers that trim a zero tail leave runs that stop short of the declared length; such
// patches are valid and must apply, while a declared length the difference's header does
// not account for is refused before anything is allocated for it.
TEST(PackedDifference, RunsMayStopShortOfTheDeclaredLength) {
    const Bytes same = RandomBytes(4096, 31);
    // One flipped bit in 1 MiB gives a difference that is almost entirely zeros, the kind of
    // content whose tail a packer can trim.
    Bytes big = RandomBytes(1 << 20, 32);
    Bytes bigChanged = big;
    bigChanged[700000] ^= 0x40;
    struct Case {
        const char* name;
        const Bytes* source;
        const Bytes* target;
    };
    const Case cases[] = {
        {"two identical 4,096-byte files", &same, &same},
        {"a 1 MiB file with one byte changed", &big, &bigChanged},
    };
    for (const Case& c : cases) {
        // The three lengths start at bytes 8, 16 and 24 of the difference and are little-endian,
        // which puts their high halves at 12, 20 and 28.
        Bytes difference = MakeDifference(*c.source, *c.target);
        // Packers write the header's 64-bit lengths whole: their high words are zero.
        for (size_t at : {12, 20, 28})
            std::fill(difference.begin() + long(at), difference.begin() + long(at) + 4, 0);
        const uint32_t sourceSize = uint32_t(c.source->size()), targetSize = uint32_t(c.target->size());
        uint8_t md5[16];
        Vexmoor::Patch::Detail::SourceMd5(c.source->data(), c.source->size(), md5);
        LegacyHeader h;
        h.type = 4;
        h.sourceSize = sourceSize;
        h.targetSize = targetSize;
        h.crc = uint32_t(crc32(0, c.source->data(), uInt(sourceSize)));
        // The first four packed bytes hold the declared length, so the size check below leaves
        // them out. Even at 128 output bytes for each remaining byte, the runs fall short of the
        // full difference.
        const Bytes chunkedPacked = PackRleTrimmed(difference, 0);
        const Bytes legacyPacked = PackRleTrimmed(difference, 24);
        // The runs alone cannot make the declared length: the fill supplies the tail.
        ASSERT_LT((chunkedPacked.size() - 4) * 128, difference.size()) << c.name;
        for (const Bytes& patch :
             {V2(sourceSize, targetSize, md5, "BSD0", chunkedPacked), Legacy(h, legacyPacked)}) {
            // Starting from 0xCC makes a skipped byte visible wherever the target holds another
            // value.
            Bytes out(targetSize, 0xCC);
            EXPECT_TRUE(Vexmoor::Patch::ApplyPatchBuffer(patch.data(), uint32_t(patch.size()), out.data(),
                                                         targetSize, c.source->data(), sourceSize))
                << c.name;
            EXPECT_TRUE(out == *c.target) << c.name;
        }
    }
}

TEST(PackedDifference, DeclaredLengthMustBeTheOneTheHeaderGives) {
    const Bytes source = RandomBytes(2000, 33);
    Bytes target = source;
    target[10] ^= 1;
    const Bytes difference = MakeDifference(source, target);
    // Overwrites the declared length in the first four bytes and leaves the runs as they are. The
    // argument is a copy, so the shared packed vector keeps its true length; it must hold at least
    // four bytes.
    auto withLength = [](Bytes packed, uint32_t length) {
        std::memcpy(packed.data(), &length, 4);
        return packed;
    };
    const Bytes packed = PackRle(difference, 0);
    struct Case {
        const char* name;
        Bytes packed;
        size_t destination;
        bool ok;
    };
    // The last case declares the right length but has no runs after it, so the difference's header
    // would consist of filled zeros. That is refused: the fill may supply a tail but not the
    // header.
    const Case cases[] = {
        {"as packed", packed, target.size(), true},
        {"one byte more declared", withLength(packed, uint32_t(difference.size() + 1)), target.size(), false},
        {"gigabytes declared by a few bytes", withLength(packed, 0x7FFFFFF0u), target.size(), false},
        {"target not the destination's size", packed, target.size() + 1, false},
        {"header left to the fill", withLength(Bytes(4), uint32_t(difference.size())), target.size(), false},
    };
    for (const Case& c : cases) {
        Bytes out(c.destination);
        // Called directly, without a container, so no header check or source digest can be what
        // refuses a case.
        EXPECT_EQ(c.ok, Vexmoor::Patch::ApplyPackedBsdiff(c.packed.data(), c.packed.size(), out.data(),
                                                          out.size(), source.data(), source.size()))
            << c.name;
    }
}

}  // namespace
