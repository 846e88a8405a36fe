// PKWARE DCL explode against streams written bit by bit from the format, and
// against a small imploder kept here for round trips.
#include "Packages/Pakvane/Compression/Explode.h"

#include <gtest/gtest.h>

#include <map>

#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/Compression/TestData.h"

namespace System_SComp {
namespace {

using TestData::Bytes;

// Packs bits given in stream order (the first bit goes to the low bit of the
// first byte) behind a two-byte header.
Bytes Pack(uint8_t codedLiterals, uint8_t dictionaryBits, const std::vector<int>& bits) {
    Bytes out = {codedLiterals, dictionaryBits};
    for (size_t i = 0; i < bits.size(); ++i) {
        if (i % 8 == 0) out.push_back(0);
        out.back() |= static_cast<uint8_t>((bits[i] & 1) << (i % 8));
    }
    return out;
}

std::vector<int> RawLiteral(uint8_t byte) {
    std::vector<int> bits = {0};
    for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
    return bits;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The end code: a copy flag, length symbol 15 (code 1111111, stored inverted
// as seven 0 bits) and its 8 extra bits all set: 264 + 255 = 519.
const std::vector<int> kEnd = {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};

bool Explode(const Bytes& stream, uint32_t capacity, Bytes& out) {
    return TestData::DecodeGuarded(DecompressPKWare, stream, capacity, out);
}

std::string AsText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST(Explode, HandMadeStreams) {
    // 'A', 'I', then a copy of length 11 from distance 2, then the end:
    // length symbol 8 (code 11010, stored 00101) with extra bit 1 = 10 + 1;
    // distance symbol 0 (code 00, stored 11) with 4 low bits 0001: 1 + 1.
    const Bytes aiai = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};
    // A copy of length 2 takes 2 low distance bits: length symbol 1 (code
    // 010, stored 101), distance symbol 0 (stored 11), low bits 01: 1 + 1.
    const Bytes abab = Pack(0, 6, Join({RawLiteral('a'), RawLiteral('b'), {1, 1, 0, 1, 1, 1, 1, 0}, kEnd}));
    // Coded literal ' ': the only 4-bit literal code, 0000, stored 1111.
    const Bytes space = {0x01, 0x04, 0x3E, 0xE0, 0x1F};
    // Length 3 is symbol 0 (code 00, stored 11); with dictionary bits 5 the
    // distance 3 is symbol 0 and 5 low bits 00010.
    const Bytes xyz = Pack(0, 5,
                           Join({RawLiteral('x'),
                                 RawLiteral('y'),
                                 RawLiteral('z'),
                                 {1, 1, 1, 1, 1, 0, 1, 0, 0, 0},
                                 {1, 1, 1, 1, 1, 0, 1, 0, 0, 0},
                                 kEnd}));
    // Distance symbol 1 (code 0100, stored 1011): (1 << 4 | 0) + 1 = 17.
    Bytes seventeen;
    std::vector<int> bits;
    for (int i = 0; i < 17; ++i) {
        const auto lit = RawLiteral(static_cast<uint8_t>('a' + i));
        bits.insert(bits.end(), lit.begin(), lit.end());
        seventeen.push_back(static_cast<uint8_t>('a' + i));
    }
    bits = Join({bits, {1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0}, kEnd});
    seventeen.insert(seventeen.end(), {'a', 'b', 'c'});

    struct Case {
        const char* name;
        Bytes stream;
        std::string output;
    };
    const Case cases[] = {
        {"AIAI", aiai, "AIAIAIAIAIAIA"},
        {"length 2", abab, "abab"},
        {"coded literal", space, " "},
        {"copies of length 3", xyz, "xyzxyzxyz"},
        {"distance symbol 1", Pack(0, 4, bits), AsText(seventeen)},
        {"only the end", Pack(1, 6, kEnd), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_TRUE(Explode(c.stream, 100, out));
        EXPECT_EQ(AsText(out), c.output);
    }
}

TEST(Explode, RefusesDamagedStreams) {
    const Bytes aiai = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};
    struct Case {
        const char* name;
        Bytes stream;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"empty", {}, 100},
        {"header only, no end", {0x00, 0x04}, 100},
        {"one byte", {0x00}, 100},
        {"literal mode 2", {0x02, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}, 100},
        {"dictionary bits 3", {0x00, 0x03, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}, 100},
        {"dictionary bits 7", {0x00, 0x07, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}, 100},
        {"end code cut off", Bytes(aiai.begin(), aiai.end() - 1), 100},
        {"copy before any output", Pack(0, 4, Join({{1, 1, 0, 1, 1, 1, 1, 0}, kEnd})), 100},
        {"copy from too far back", Pack(0, 4, Join({RawLiteral('a'), {1, 1, 0, 1, 1, 1, 1, 0}, kEnd})), 100},
        {"copy past the capacity", aiai, 12},
        {"literal past the capacity", aiai, 1},
        {"no room at all", aiai, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_FALSE(Explode(c.stream, c.capacity, out));
    }
}

TEST(Explode, GarbageNeverWritesPastTheCapacity) {
    for (uint32_t seed = 1; seed < 400; ++seed) {
        Bytes stream = TestData::Noise(8 + seed % 300, seed);
        stream[0] = static_cast<uint8_t>(seed & 1);
        stream[1] = static_cast<uint8_t>(4 + seed % 3);
        Bytes out;
        // Noise never ends with the end code inside the room it is given.
        EXPECT_FALSE(Explode(stream, seed % 700, out)) << "seed " << seed;
        EXPECT_TRUE(out.empty()) << "seed " << seed;
    }
}

// Expands one compact code-length table.
std::vector<int> Lengths(std::span<const uint8_t> compact) {
    std::vector<int> lengths;
    for (uint8_t b : compact) lengths.insert(lengths.end(), (b >> 4) + 1, b & 15);
    return lengths;
}

TEST(Explode, CodeTablesAreCompletePrefixCodes) {
    struct Case {
        const char* name;
        std::span<const uint8_t> compact;
        size_t symbols;
    };
    const Case cases[] = {{"literals", Detail::LiteralCodeLengths(), 256},
                          {"lengths", Detail::LengthCodeLengths(), 16},
                          {"distances", Detail::DistanceCodeLengths(), 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lengths = Lengths(c.compact);
        ASSERT_EQ(lengths.size(), c.symbols);
        // Kraft sum exactly 1, in units of 2^-16.
        uint32_t sum = 0;
        for (int len : lengths) {
            ASSERT_GE(len, 1);
            sum += 1u << (16 - len);
        }
        EXPECT_EQ(sum, 1u << 16);
    }
    EXPECT_EQ(Detail::LengthBase(15) + (1u << Detail::LengthExtraBits(15)) - 1, Detail::kEndLength);
}

// A plain imploder: greedy matches within the dictionary, codes built from
// the tables by canonical assignment.
class Imploder {
public:
    Imploder(bool coded, unsigned dictionaryBits) : coded_(coded), dictionaryBits_(dictionaryBits) {
        literal_ = Codes(Detail::LiteralCodeLengths());
        length_ = Codes(Detail::LengthCodeLengths());
        distance_ = Codes(Detail::DistanceCodeLengths());
    }

    Bytes Implode(const Bytes& in) {
        bits_.clear();
        const size_t window = 64u << dictionaryBits_;
        for (size_t pos = 0; pos < in.size();) {
            size_t bestLength = 0, bestDistance = 0;
            for (size_t d = 1; d <= window && d <= pos; ++d) {
                size_t n = 0;
                while (n < 518 && pos + n < in.size() && in[pos + n] == in[pos + n - d]) ++n;
                if (n == 2 && d > 256) continue;  // length 2 reaches 256 back at most
                if (n > bestLength) bestLength = n, bestDistance = d;
            }
            if (bestLength >= 2) {
                Copy(bestLength, bestDistance);
                pos += bestLength;
            } else {
                Literal(in[pos++]);
            }
        }
        Copy(Detail::kEndLength, 0);
        return Pack(coded_ ? 1 : 0, static_cast<uint8_t>(dictionaryBits_), bits_);
    }

private:
    struct Code {
        unsigned bits;
        unsigned length;
    };

    static std::vector<Code> Codes(std::span<const uint8_t> compact) {
        const auto lengths = Lengths(compact);
        std::vector<Code> codes(lengths.size());
        unsigned code = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            for (size_t s = 0; s < lengths.size(); ++s) {
                if (static_cast<unsigned>(lengths[s]) == len) codes[s] = {code++, len};
            }
            code <<= 1;
        }
        return codes;
    }

    void Put(const Code& c) {
        for (unsigned i = c.length; i-- > 0;) bits_.push_back(((c.bits >> i) & 1) ^ 1);
    }
    void Raw(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) bits_.push_back((value >> i) & 1);
    }
    void Literal(uint8_t byte) {
        bits_.push_back(0);
        if (coded_) {
            Put(literal_[byte]);
        } else {
            Raw(byte, 8);
        }
    }
    void Copy(size_t length, size_t distance) {
        bits_.push_back(1);
        unsigned symbol = 15;
        while (Detail::LengthBase(symbol) > length) --symbol;
        // Symbol 0 is length 3 and symbol 1 is length 2.
        if (length == 2) symbol = 1;
        if (length == 3) symbol = 0;
        Put(length_[symbol]);
        Raw(static_cast<unsigned>(length - Detail::LengthBase(symbol)), Detail::LengthExtraBits(symbol));
        if (length == Detail::kEndLength) return;
        const unsigned low = length == 2 ? 2 : dictionaryBits_;
        const size_t d = distance - 1;
        Put(distance_[d >> low]);
        Raw(static_cast<unsigned>(d & ((1u << low) - 1)), low);
    }

    bool coded_;
    unsigned dictionaryBits_;
    std::vector<Code> literal_, length_, distance_;
    std::vector<int> bits_;
};

TEST(Explode, RoundTripsEveryModeAndDictionarySize) {
    Bytes allBytes(512);
    for (size_t i = 0; i < allBytes.size(); ++i) allBytes[i] = static_cast<uint8_t>(i * 37);
    const std::vector<Bytes> blocks = {TestData::Text(5000), TestData::Sparse(3000), allBytes,
                                       TestData::Noise(700), Bytes(2000, 'q')};
    for (bool coded : {false, true}) {
        for (unsigned dict : {4u, 5u, 6u}) {
            Imploder imploder(coded, dict);
            for (const auto& block : blocks) {
                SCOPED_TRACE(testing::Message() << coded << " " << dict << " " << block.size());
                const Bytes stream = imploder.Implode(block);
                Bytes out;
                ASSERT_TRUE(Explode(stream, static_cast<uint32_t>(block.size()), out));
                EXPECT_EQ(out, block);
                // One byte less room fails instead of cutting the output.
                EXPECT_FALSE(Explode(stream, static_cast<uint32_t>(block.size() - 1), out));
            }
        }
    }
}

TEST(Explode, ThroughTheDispatcherAndTheImplodedFileReader) {
    const Bytes block = TestData::Text(3000);
    const Bytes stream = Imploder(true, 6).Implode(block);
    ASSERT_LT(stream.size(), block.size());

    Bytes stored = {kTypePKWare};
    stored.insert(stored.end(), stream.begin(), stream.end());
    Bytes out(block.size());
    uint32_t length = static_cast<uint32_t>(block.size());
    ASSERT_TRUE(Decompress(out.data(), &length, stored.data(), static_cast<uint32_t>(stored.size())));
    EXPECT_EQ(out, block);

    // Imploded files have no type byte; the stream may sit inside the output.
    Bytes area(block.size(), 0);
    std::copy(stream.begin(), stream.end(), area.begin() + 10);
    length = static_cast<uint32_t>(block.size());
    ASSERT_TRUE(
        DecompressImploded(area.data(), &length, area.data() + 10, static_cast<uint32_t>(stream.size())));
    EXPECT_EQ(length, block.size());
    EXPECT_EQ(area, block);

    // Equal lengths are a stored block.
    const Bytes plain = {0x00, 0x04, 0x82, 0x24};
    out.assign(4, 0);
    length = 4;
    ASSERT_TRUE(DecompressImploded(out.data(), &length, plain.data(), 4));
    EXPECT_EQ(out, plain);
}

}  // namespace
}  // namespace System_SComp
