// PKWARE DCL explode, type 0x08 and imploded files.
//
// Stream: byte 0 is the literal mode (0 = literals as 8 raw bits, 1 = coded
// literals), byte 1 the dictionary size as log2 of 64-byte units (4, 5 or 6
// for 1, 2 or 4 KiB). Then a bit stream, low bit of each byte first: a 0 bit
// starts a literal, a 1 bit a copy of a length code (plus extra bits) and a
// distance code: the distance's low bits are 2 raw bits for length 2, else
// as many raw bits as the dictionary size says. Length 519 ends the stream.
#include "Packages/Pakvane/Compression/Explode.h"

#include <array>

#include "Packages/Pakvane/Compression/SComp.h"

namespace System_SComp {

namespace Detail {

namespace {
constexpr uint8_t kLiteralLengths[] = {
    11, 124, 8,  7,  28, 7,  188, 13,  76,  4,   10,  8,   12, 10, 12, 10, 8,  23, 8,  9,  7,  6,  7,  8,  7,
    6,  55,  8,  23, 24, 12, 11,  7,   9,   11,  12,  6,   7,  22, 5,  7,  24, 6,  11, 9,  6,  7,  22, 7,  11,
    38, 7,   9,  8,  25, 11, 8,   11,  9,   12,  8,   12,  5,  38, 5,  38, 5,  11, 7,  5,  6,  21, 6,  10, 53,
    8,  7,   24, 10, 27, 44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
constexpr uint8_t kLengthLengths[] = {2, 35, 36, 53, 38, 23};
constexpr uint8_t kDistanceLengths[] = {2, 20, 53, 230, 247, 151, 248};

constexpr uint16_t kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint8_t kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
}  // namespace

std::span<const uint8_t> LiteralCodeLengths() {
    return kLiteralLengths;
}
std::span<const uint8_t> LengthCodeLengths() {
    return kLengthLengths;
}
std::span<const uint8_t> DistanceCodeLengths() {
    return kDistanceLengths;
}
uint16_t LengthBase(unsigned symbol) {
    return kLengthBase[symbol & 15];
}
uint8_t LengthExtraBits(unsigned symbol) {
    return kLengthExtra[symbol & 15];
}

}  // namespace Detail

namespace {

// A lookup table indexed by the next `Bits` stream bits: each entry holds the
// symbol (high bits) and its code length (low 4 bits).
template <unsigned Bits>
struct DecodeTable {
    std::array<uint16_t, 1u << Bits> entries{};

    explicit DecodeTable(std::span<const uint8_t> compact) {
        uint8_t lengths[256] = {};
        unsigned symbols = 0;
        for (uint8_t b : compact) {
            for (unsigned n = (b >> 4) + 1u; n > 0 && symbols < 256; --n) lengths[symbols++] = b & 15;
        }
        unsigned count[16] = {};
        for (unsigned s = 0; s < symbols; ++s) ++count[lengths[s]];
        unsigned next[16] = {};
        unsigned code = 0;
        count[0] = 0;
        for (unsigned len = 1; len < 16; ++len) {
            code = (code + count[len - 1]) << 1;
            next[len] = code;
        }
        for (unsigned s = 0; s < symbols; ++s) {
            const unsigned len = lengths[s];
            if (len == 0 || len > Bits) continue;
            // Stored inverted, first (highest) code bit first.
            const unsigned inverted = ~next[len]++ & ((1u << len) - 1);
            unsigned stream = 0;
            for (unsigned i = 0; i < len; ++i) stream |= ((inverted >> (len - 1 - i)) & 1u) << i;
            for (unsigned fill = stream; fill < entries.size(); fill += 1u << len) {
                entries[fill] = static_cast<uint16_t>((s << 4) | len);
            }
        }
    }
};

const DecodeTable<13>& LiteralTable() {
    static const DecodeTable<13> table(Detail::LiteralCodeLengths());
    return table;
}
const DecodeTable<7>& LengthTable() {
    static const DecodeTable<7> table(Detail::LengthCodeLengths());
    return table;
}
const DecodeTable<8>& DistanceTable() {
    static const DecodeTable<8> table(Detail::DistanceCodeLengths());
    return table;
}

class BitReader {
public:
    BitReader(const uint8_t* in, const uint8_t* end) : in_(in), end_(end) {}

    // False when the input ends before `count` more bits.
    bool Bits(unsigned count, unsigned& value) {
        if (count_ < count) Refill();
        if (count_ < count) return false;
        value = static_cast<unsigned>(buffer_ & ((1ull << count) - 1));
        buffer_ >>= count;
        count_ -= count;
        return true;
    }

    template <unsigned TableBits>
    bool Decode(const DecodeTable<TableBits>& table, unsigned& symbol) {
        if (count_ < TableBits) Refill();
        // Missing bits read as zero; the entry is only taken when its code
        // fits in the bits that really are there.
        const uint16_t entry = table.entries[buffer_ & ((1u << TableBits) - 1)];
        const unsigned length = entry & 15;
        if (length == 0 || length > count_) return false;
        symbol = entry >> 4;
        buffer_ >>= length;
        count_ -= length;
        return true;
    }

private:
    void Refill() {
        while (count_ <= 56 && in_ < end_) {
            buffer_ |= uint64_t{*in_++} << count_;
            count_ += 8;
        }
    }

    const uint8_t* in_;
    const uint8_t* end_;
    uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

}  // namespace

bool DecompressPKWare(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    if (srcLength < 2) return false;
    const auto* in = static_cast<const uint8_t*>(src);
    const unsigned codedLiterals = in[0];
    const unsigned dictionaryBits = in[1];
    if (codedLiterals > 1 || dictionaryBits < 4 || dictionaryBits > 6) return false;

    const auto& literals = LiteralTable();
    const auto& lengths = LengthTable();
    const auto& distances = DistanceTable();
    BitReader bits(in + 2, in + srcLength);
    auto* out = static_cast<uint8_t*>(dst);
    const uint32_t capacity = *dstLength;
    uint32_t produced = 0;

    for (;;) {
        unsigned isCopy;
        if (!bits.Bits(1, isCopy)) return false;
        if (isCopy) {
            unsigned symbol, extra, low;
            if (!bits.Decode(lengths, symbol) || !bits.Bits(Detail::LengthExtraBits(symbol), extra))
                return false;
            const unsigned length = Detail::LengthBase(symbol) + extra;
            if (length == Detail::kEndLength) break;
            const unsigned lowBits = length == 2 ? 2 : dictionaryBits;
            if (!bits.Decode(distances, symbol) || !bits.Bits(lowBits, low)) return false;
            const uint32_t distance = ((symbol << lowBits) | low) + 1;
            if (distance > produced || length > capacity - produced) return false;
            // Byte by byte: a copy may overlap its own output.
            const uint8_t* from = out + produced - distance;
            for (unsigned i = 0; i < length; ++i) out[produced + i] = from[i];
            produced += length;
        } else {
            unsigned literal;
            const bool ok = codedLiterals ? bits.Decode(literals, literal) : bits.Bits(8, literal);
            if (!ok || produced == capacity) return false;
            out[produced++] = static_cast<uint8_t>(literal);
        }
    }
    *dstLength = produced;
    return true;
}

bool CompressPKWare(void* /*dst*/, uint32_t* dstLength, const void* /*src*/, uint32_t srcLength,
                    int32_t* extra, uint8_t /*parameter*/) {
    // Imploding is not part of this system: report no gain so the entry loses.
    if (extra) *extra = 0;
    if (srcLength > *dstLength) *dstLength = srcLength;
    return false;
}

}  // namespace System_SComp
