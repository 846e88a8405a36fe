// LZMA framing, and damaged or hostile stored blocks of every type.
#include <gtest/gtest.h>
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include <cstdlib>

#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/Compression/TestData.h"

namespace System_SComp {
namespace {

using TestData::Bytes;

void* HeapAlloc(void*, size_t size) {
    return std::malloc(size);
}
void HeapFree(void*, void* p) {
    std::free(p);
}
// The SDK hands the allocator object to both callbacks as their first argument; they ignore it, as
// malloc and free need no state.
ISzAlloc gHeap = {&HeapAlloc, &HeapFree};

// The output buffer is only as large as the input, so blocks passed here must compress well enough
// to fit. `length` goes in twice: by address as the capacity, which becomes the stored size, and
// by value as the source size.
Bytes CompressWithType(const Bytes& in, uint8_t type) {
    Bytes out(in.size());
    uint32_t length = static_cast<uint32_t>(in.size());
    const uint16_t entry = MakeCompressionEntry(type, 0);
    EXPECT_TRUE(Compress(out.data(), &length, nullptr, in.data(), length, 1, &entry));
    out.resize(length);
    return out;
}

// `out` is filled on failure as well, which lets a test check that a refused block delivered
// nothing.
bool Restore(const Bytes& stored, uint32_t expected, Bytes* out = nullptr) {
    Bytes restored;
    const bool ok = TestData::DecodeGuarded(Decompress, stored, expected, restored);
    if (out) *out = restored;
    return ok;
}

// Starts at the highest byte, so that p[0] ends up lowest: 10 27 followed by six zero bytes gives
// 0x2710, or 10000.
uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

TEST(LzmaFraming, PropertiesThenLengthThenStream) {
    struct Case {
        size_t size;
        uint32_t dictionary;  // as the properties record it (the SDK keeps at least 4 KiB)
    };
    // The expected dictionary is the next power of two above the block size, and at least 4096.
    // 4095 and 4096 sit on either side of a step: the first still gets 4096, the second already
    // 8192.
    const Case cases[] = {{100, 4096}, {4095, 4096}, {4096, 8192}, {100000, 131072}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes block = TestData::Text(c.size);
        const Bytes stored = CompressWithType(block, kTypeLzma);
        ASSERT_EQ(stored[0], kTypeLzma);
        // The sum is 93, the single byte in which LZMA packs lc, lp and pb.
        EXPECT_EQ(stored[1], 3 + 9 * 0 + 45 * 2) << "lc 3, lp 0, pb 2";
        // The dictionary size is little-endian: 131072 is stored as 00 00 02 00. The last byte is
        // widened before its shift, since a set top bit would not fit a signed int.
        EXPECT_EQ(uint32_t{stored[2]} | stored[3] << 8 | stored[4] << 16 | uint32_t{stored[5]} << 24,
                  c.dictionary);
        EXPECT_EQ(Le64(&stored[6]), c.size);

        // The SDK's own decoder reads it.
        Bytes out(block.size());
        SizeT outSize = out.size();
        // The 14 bytes before the stream are the type byte, 5 property bytes and 8 length bytes.
        SizeT inSize = stored.size() - 14;
        ELzmaStatus status;
        ASSERT_EQ(LzmaDecode(out.data(), &outSize, stored.data() + 14, &inSize, stored.data() + 1, 5,
                             LZMA_FINISH_END, &status, &gHeap),
                  SZ_OK);
        EXPECT_EQ(out, block);
    }
}

// A block framed by hand around the SDK's encoder with other settings.
Bytes HandFramedLzma(const Bytes& block, bool endMark) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    // Set explicitly to 64 KiB, a size that is not derived from the block, so the reader has to go
    // by the property bytes.
    props.dictSize = 1 << 16;
    // The 1000 spare bytes leave room for the header and for a stream that barely shrinks.
    Bytes stored(block.size() + 1000);
    SizeT streamSize = stored.size() - 14;
    SizeT propsSize = 5;
    EXPECT_EQ(LzmaEncode(stored.data() + 14, &streamSize, block.data(), block.size(), &props,
                         stored.data() + 1, &propsSize, endMark, nullptr, &gHeap, &gHeap),
              SZ_OK);
    stored[0] = kTypeLzma;
    for (int i = 0; i < 8; ++i) stored[6 + i] = static_cast<uint8_t>(uint64_t{block.size()} >> (8 * i));
    // The encoder has replaced streamSize with the bytes it wrote, so this drops the unused tail.
    stored.resize(14 + streamSize);
    return stored;
}

TEST(LzmaFraming, ReadsBlocksFramedByHand) {
    const Bytes block = TestData::Text(10000);
    // With an end mark the stream closes itself; without one only the length field tells where it
    // stops. Both forms must decode.
    for (bool endMark : {false, true}) {
        Bytes out;
        ASSERT_TRUE(Restore(HandFramedLzma(block, endMark), static_cast<uint32_t>(block.size()), &out));
        EXPECT_EQ(out, block);
    }
}

TEST(LzmaFraming, DoesNotTrustTheLengthField) {
    const Bytes block = TestData::Text(10000);
    const Bytes good = HandFramedLzma(block, false);
    struct Case {
        const char* name;
        uint64_t length;
    };
    // The real length is 10000, which is also the capacity. The first three values exceed it, all
    // ones being LZMA's notation for an unknown size. The last two fit but would stop before the
    // stream is finished, and must be refused rather than yield a shortened block.
    const Case cases[] = {{"above the capacity", 10001},
                          {"far above", 0xFFFFFFFFull},
                          {"unknown size", ~0ull},
                          {"below the stream", 5000},
                          {"zero", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only bytes 6 to 13 change, so the properties and the stream stay valid and a refusal can
        // only come from the length.
        Bytes stored = good;
        for (int i = 0; i < 8; ++i) stored[6 + i] = static_cast<uint8_t>(c.length >> (8 * i));
        EXPECT_FALSE(Restore(stored, 10000));
    }
}

TEST(LzmaFraming, ShortOrBadHeaders) {
    const Bytes block = TestData::Text(2000);
    const Bytes good = CompressWithType(block, kTypeLzma);
    // One byte less than the 14-byte header.
    EXPECT_FALSE(Restore(Bytes(good.begin(), good.begin() + 13), 2000)) << "header cut short";
    Bytes badProps = good;
    // The largest valid value is 224, from lc 8, lp 4 and pb 4: 8 + 9 * 4 + 45 * 4.
    badProps[1] = 225;  // lc/lp/pb out of range
    EXPECT_FALSE(Restore(badProps, 2000));
}

struct Damage {
    const char* name;
    Bytes (*apply)(const Bytes&);
};

// Each recipe keeps byte 0, so the damaged block still reaches the codec of its type. They need at
// least two stored bytes to work on.
const Damage kDamages[] = {
    {"cut to half", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + b.size() / 2); }},
    {"last byte cut", [](const Bytes& b) { return Bytes(b.begin(), b.end() - 1); }},
    {"only the type byte and one more", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 2); }},
    {"garbage after the type byte",
     [](const Bytes& b) {
         Bytes g = TestData::Noise(b.size(), 99);
         g[0] = b[0];
         return g;
     }},
    {"zeros after the type byte",
     [](const Bytes& b) {
         Bytes z(b.size(), 0);
         z[0] = b[0];
         return z;
     }},
    {"ones after the type byte",
     [](const Bytes& b) {
         Bytes z(b.size(), 0xFF);
         z[0] = b[0];
         return z;
     }},
};

const uint8_t kAllTypes[] = {kTypeZlib,   kTypeBZip2,      kTypeLzma,       kTypePKWare,
                             kTypeSparse, kTypeSparseZlib, kTypeSparseBZip2};

TEST(DamagedBlocks, FailWithoutWritingPastTheOutput) {
    const Bytes block = TestData::Sparse(6000);
    for (uint8_t type : kAllTypes) {
        // CompressPKWare always returns false, so this type needs a ready-made block.
        Bytes stored = type == kTypePKWare
                           ? Bytes{kTypePKWare, 0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}
                           : CompressWithType(block, type);
        ASSERT_EQ(stored[0], type);
        for (const auto& d : kDamages) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", " << d.name);
            // Success is only acceptable with a length the caller sees is wrong
            // (a zeroed sparse block says it holds 0 bytes).
            Bytes out;
            if (Restore(d.apply(stored), static_cast<uint32_t>(block.size()), &out)) {
                EXPECT_NE(out.size(), block.size());
            }
        }
    }
}

TEST(DamagedBlocks, ZlibStreamsCatchEveryFlippedByte) {
    const Bytes block = TestData::Text(3000);
    const Bytes stored = CompressWithType(block, kTypeZlib);
    // The byte before the Adler-32 trailer may end in unused padding bits.
    const size_t padding = stored.size() - 5;
    // Starts at 1 to leave the type byte alone. In a block of 100 bytes the trailer is 96 to 99,
    // and the skipped byte is 95.
    for (size_t i = 1; i < stored.size(); ++i) {
        if (i == padding) continue;
        Bytes damaged = stored;
        damaged[i] ^= 0x10;
        EXPECT_FALSE(Restore(damaged, static_cast<uint32_t>(block.size()))) << "at " << i;
    }
}

// LZMA and sparse carry no check of their own (sectors get Adler-32 for the
// sparse kinds) and bzip2 ignores the padding bits of its last byte; a
// flipped byte must still never overrun the output.
TEST(DamagedBlocks, FlippedBytesInUncheckedStreamsStayInBounds) {
    const Bytes block = TestData::Sparse(5000);
    for (uint8_t type : {kTypeBZip2, kTypeLzma, kTypeSparse, kTypeSparseZlib, kTypeSparseBZip2}) {
        SCOPED_TRACE(int(type));
        const Bytes stored = CompressWithType(block, type);
        int refused = 0;
        for (size_t i = 1; i < stored.size(); ++i) {
            // Flips the lowest bit, the highest bit, then the whole byte, at every position after
            // the type.
            for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
                Bytes damaged = stored;
                damaged[i] ^= mask;
                Bytes out;
                // Either refused with nothing, or at most the expected size.
                if (Restore(damaged, static_cast<uint32_t>(block.size()), &out)) {
                    EXPECT_LE(out.size(), block.size()) << "byte " << i;
                } else {
                    EXPECT_TRUE(out.empty()) << "byte " << i;
                    ++refused;
                }
            }
        }
        // Damage that the format can see is reported, not decoded into garbage.
        EXPECT_GT(refused, 0);
    }
}

TEST(DamagedBlocks, ExpectedSizeBelowTheRealOutputFails) {
    const Bytes block = TestData::Sparse(6000);
    for (uint8_t type : {kTypeZlib, kTypeBZip2, kTypeLzma, kTypeSparse, kTypeSparseZlib, kTypeSparseBZip2}) {
        SCOPED_TRACE(int(type));
        const Bytes stored = CompressWithType(block, type);
        EXPECT_FALSE(Restore(stored, 3000));
        // One byte short catches an off-by-one at the end of the output, which the much smaller
        // 3000 would not show.
        EXPECT_FALSE(Restore(stored, static_cast<uint32_t>(block.size() - 1)));
    }
}

TEST(DamagedBlocks, ExpectedSizeAboveTheRealOutputReportsWhatWasProduced) {
    const Bytes block = TestData::Sparse(6000);
    for (uint8_t type : {kTypeZlib, kTypeBZip2, kTypeLzma, kTypeSparse, kTypeSparseZlib}) {
        SCOPED_TRACE(int(type));
        Bytes out;
        // 9000 is only the capacity; the decoder must bring the length down to 6000. For bzip2
        // that is 9000 less the 3000 left in avail_out.
        ASSERT_TRUE(Restore(CompressWithType(block, type), 9000, &out));
        EXPECT_EQ(out, block);
    }
}

// A block may be stored with bytes after its zlib stream (a sector's padding): the stream's end
// ends the block, and what follows is not read.
TEST(DamagedBlocks, BytesAfterAZlibStreamAreNotRead) {
    const Bytes block = TestData::Text(3000);
    // The parentheses in the last tail matter: it is 64 bytes of 0xA5, where braces would make two
    // bytes.
    for (const Bytes& tail : {Bytes{0}, Bytes{0xFF, 0x12, 0x34}, Bytes(64, 0xA5)}) {
        Bytes stored = CompressWithType(block, kTypeZlib);
        stored.insert(stored.end(), tail.begin(), tail.end());
        Bytes out;
        ASSERT_TRUE(Restore(stored, static_cast<uint32_t>(block.size()), &out)) << tail.size();
        EXPECT_EQ(out, block);
    }
}

TEST(DamagedBlocks, CodecFailuresAddNoErrorEntry) {
    // The error chain belongs to the thread and may hold entries from earlier tests, so it is
    // emptied before the final check.
    TestData::ClearErrors();
    EXPECT_FALSE(Restore({kTypeZlib, 1, 2, 3, 4}, 100));
    EXPECT_FALSE(Restore({kTypeSparseZlib, 1, 2, 3, 4}, 100));
    EXPECT_TRUE(TestData::ErrorEntries().empty());
}

}  // namespace
}  // namespace System_SComp
