/*
 * Turns bytes or zero-terminated text into 32-bit and 64-bit hash values, and builds the starting
 * permutation of an RC4 state from a key. The plain text forms supply a start value or a measured
 * length and pass the work on. The lookup2 entry points share one templated worker, and the
 * single-result lookup3 functions call the two-result ones with a second seed of zero. Arithmetic
 * is unsigned and wraps by design, so constants, shifts and the order of steps are all part of the
 * resulting values.
 */
#include "System/Hash/Hash.h"

#include <cctype>
#include <cstring>

namespace Vexmoor::String {

namespace {

// The cast comes first because toupper is undefined for negative values other than EOF, and char
// may be signed. Case mapping follows the current C locale; in the "C" locale only a-z change.
inline uint8_t Upper(char c) {
    return uint8_t(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

uint32_t HashFNV32(const char* text) {
    return HashFNV32From(text, kFNV32OffsetBasis);
}

// Bytes are read as unsigned so that each xor touches just the low 8 bits; a sign-extended byte of
// 0x80 or more would flip the upper bits too. The terminator is not hashed, and null or empty text
// returns start unchanged. For "a" from the standard basis, 0x811C9DC5 ^ 0x61 = 0x811C9DA4, and
// the multiplication gives 0xE40C292C.
uint32_t HashFNV32From(const char* text, uint32_t start) {
    uint32_t h = start;
    if (text != nullptr)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
            h = (h ^ *p) * kFNV32Prime;
    return h;
}

// Multiplying before the xor means the last byte changes only the low 8 bits of the result. "a"
// from the standard basis gives 0x050C5D7E, unlike the 0xE40C292C of HashFNV32From.
uint32_t HashFNV1From(const char* text, uint32_t start) {
    uint32_t h = start;
    if (text != nullptr)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
            h = (h * kFNV32Prime) ^ *p;
    return h;
}

uint64_t HashFNV64(const char* text) {
    return HashFNV64From(text, kFNV64OffsetBasis);
}

uint64_t HashFNV64From(const char* text, uint64_t start) {
    uint64_t h = start;
    if (text != nullptr)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
            h = (h ^ *p) * kFNV64Prime;
    return h;
}

// Hashes exactly length bytes, zero bytes included, and does not look for a terminator. 'g' and
// 'G' both go in as 0x47, so spellings that differ in case alone give the same value. Null text
// returns the basis whatever the length.
uint32_t HashNoCase32N(const char* text, size_t length) {
    uint32_t h = kFNV32OffsetBasis;
    if (text != nullptr)
        for (size_t i = 0; i < length; ++i) h = (h ^ Upper(text[i])) * kFNV32Prime;
    return h;
}

uint64_t HashNoCase64N(const char* text, size_t length) {
    uint64_t h = kFNV64OffsetBasis;
    if (text != nullptr)
        for (size_t i = 0; i < length; ++i) h = (h ^ Upper(text[i])) * kFNV64Prime;
    return h;
}

// The view needs no terminator, since its size is passed along. A default-constructed view gives
// the 64-bit basis.
uint64_t HashNoCase64(std::string_view text) {
    return HashNoCase64N(text.data(), text.size());
}

uint64_t HashNoCase64Text(const char* text) {
    return text != nullptr ? HashNoCase64N(text, std::strlen(text)) : kFNV64OffsetBasis;
}

}  // namespace Vexmoor::String

namespace Vexmoor::Hash {

namespace {

// k must be 1 to 31, because 0 would shift right by the full 32 bits, which is undefined. The
// calls below use constants from 4 to 25.
inline uint32_t Rot(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

// Bytes 78 56 34 12 give 0x12345678 on any host. Each byte is widened before shifting, as a
// promoted int could overflow in the shift by 24.
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// clang-format off
// lookup2's mix.
inline void Mix2(uint32_t& a, uint32_t& b, uint32_t& c) {
    // Each step can be undone from the other two values, so different triples stay different after
    // mixing.
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

// lookup3's mix and final.
inline void Mix3(uint32_t& a, uint32_t& b, uint32_t& c) {
    // Rotations lose no bits, so this mix can be undone as well, which keeps earlier blocks
    // distinct.
    a -= c; a ^= Rot(c, 4);  c += b;
    b -= a; b ^= Rot(a, 6);  a += c;
    c -= b; c ^= Rot(b, 8);  b += a;
    a -= c; a ^= Rot(c, 16); c += b;
    b -= a; b ^= Rot(a, 19); a += c;
    c -= b; c ^= Rot(b, 4);  b += a;
}

inline void Final3(uint32_t& a, uint32_t& b, uint32_t& c) {
    // Run once, after the last bytes are added. b gets its last change one line before c; the
    // callers hand out c as the first hash and b as the second.
    c ^= b; c -= Rot(b, 14);
    a ^= c; a -= Rot(c, 11);
    b ^= a; b -= Rot(a, 25);
    c ^= b; c -= Rot(b, 16);
    a ^= c; a -= Rot(c, 4);
    b ^= a; b -= Rot(a, 14);
    c ^= b; c -= Rot(b, 24);
}

// clang-format on

template <bool kFoldLower>
uint32_t Lookup2Bytes(const uint8_t* k, size_t length, uint32_t initval) {
    // Folding while reading avoids a lower-cased copy of the text. It covers ASCII A-Z whatever
    // the locale, so 0x41 becomes 0x61, unlike Upper, which goes the other way through toupper.
    auto byte = [](uint8_t v) -> uint32_t {
        if (kFoldLower && v >= 'A' && v <= 'Z') return uint32_t(v + ('a' - 'A'));
        return v;
    };
    uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = initval;
    size_t len = length;
    // A full 12 bytes are still taken here, leaving a tail of 0 to 11: 27 bytes make two blocks
    // and a tail of 3.
    for (; len >= 12; k += 12, len -= 12) {
        a += byte(k[0]) + (byte(k[1]) << 8) + (byte(k[2]) << 16) + (byte(k[3]) << 24);
        b += byte(k[4]) + (byte(k[5]) << 8) + (byte(k[6]) << 16) + (byte(k[7]) << 24);
        c += byte(k[8]) + (byte(k[9]) << 8) + (byte(k[10]) << 16) + (byte(k[11]) << 24);
        Mix2(a, b, c);
    }
    // Adds the whole length, not the remainder. A one-byte key "a" and the same key followed by a
    // zero byte add equal tails, and differ here by 1 against 2.
    c += uint32_t(length);
    switch (len) {  // the low byte of c holds the length
        case 11:
            c += byte(k[10]) << 24;
            [[fallthrough]];
        case 10:
            c += byte(k[9]) << 16;
            [[fallthrough]];
        case 9:
            c += byte(k[8]) << 8;
            [[fallthrough]];
        case 8:
            b += byte(k[7]) << 24;
            [[fallthrough]];
        case 7:
            b += byte(k[6]) << 16;
            [[fallthrough]];
        case 6:
            b += byte(k[5]) << 8;
            [[fallthrough]];
        case 5:
            b += byte(k[4]);
            [[fallthrough]];
        case 4:
            a += byte(k[3]) << 24;
            [[fallthrough]];
        case 3:
            a += byte(k[2]) << 16;
            [[fallthrough]];
        case 2:
            a += byte(k[1]) << 8;
            [[fallthrough]];
        case 1:
            a += byte(k[0]);
            break;
        default:
            break;
    }
    // Runs even when the tail is empty, because the length was added after the last block's mix.
    Mix2(a, b, c);
    return c;
}

}  // namespace

uint32_t Lookup2(const void* data, size_t length, uint32_t initval) {
    return Lookup2Bytes<false>(static_cast<const uint8_t*>(data), length, initval);
}

uint32_t Lookup2Text(const char* text, uint32_t initval) {
    if (text == nullptr) text = "";
    return Lookup2Bytes<false>(reinterpret_cast<const uint8_t*>(text), std::strlen(text), initval);
}

uint32_t Lookup2TextLower(const char* text, uint32_t initval) {
    if (text == nullptr) text = "";
    return Lookup2Bytes<true>(reinterpret_cast<const uint8_t*>(text), std::strlen(text), initval);
}

void hashword2(const uint32_t* k, size_t length, uint32_t* pc, uint32_t* pb) {
    uint32_t a, b, c;
    // The word count becomes a byte count, so 5 words start from the same value as 20 bytes in
    // hashlittle2. The first seed enters all three values, the second just c.
    a = b = c = 0xdeadbeef + (uint32_t(length) << 2) + *pc;
    c += *pb;
    // Stops with up to three words left, so the last block goes through Final3 instead of Mix3: 6
    // words are one mix and a tail of 3.
    for (; length > 3; length -= 3, k += 3) {
        a += k[0];
        b += k[1];
        c += k[2];
        Mix3(a, b, c);
    }
    switch (length) {
        case 3:
            c += k[2];
            [[fallthrough]];
        case 2:
            b += k[1];
            [[fallthrough]];
        case 1:
            a += k[0];
            Final3(a, b, c);
            break;
        // Length 0 skips Final3 and returns the start values; with both seeds zero, each result is
        // 0xdeadbeef.
        default:
            break;
    }
    *pc = c;
    *pb = b;
}

uint32_t hashword(const uint32_t* k, size_t length, uint32_t initval) {
    uint32_t c = initval, b = 0;
    hashword2(k, length, &c, &b);
    return c;
}

void hashlittle2(const void* key, size_t length, uint32_t* pc, uint32_t* pb) {
    const uint8_t* k = static_cast<const uint8_t*>(key);
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + uint32_t(length) + *pc;
    c += *pb;

    // Whole 12-byte blocks, read byte-wise so no alignment or read past the end matters.
    for (; length > 12; length -= 12, k += 12) {
        a += Load32(k);
        b += Load32(k + 4);
        c += Load32(k + 8);
        Mix3(a, b, c);
    }
    // 24 bytes leave 12 here, and 30 bytes leave 6, which fill a and the low half of b.
    switch (length) {  // the last block, 0 to 12 bytes
        case 12:
            c += uint32_t(k[11]) << 24;
            [[fallthrough]];
        case 11:
            c += uint32_t(k[10]) << 16;
            [[fallthrough]];
        case 10:
            c += uint32_t(k[9]) << 8;
            [[fallthrough]];
        case 9:
            c += k[8];
            [[fallthrough]];
        case 8:
            b += uint32_t(k[7]) << 24;
            [[fallthrough]];
        case 7:
            b += uint32_t(k[6]) << 16;
            [[fallthrough]];
        case 6:
            b += uint32_t(k[5]) << 8;
            [[fallthrough]];
        case 5:
            b += k[4];
            [[fallthrough]];
        case 4:
            a += uint32_t(k[3]) << 24;
            [[fallthrough]];
        case 3:
            a += uint32_t(k[2]) << 16;
            [[fallthrough]];
        case 2:
            a += uint32_t(k[1]) << 8;
            [[fallthrough]];
        case 1:
            a += k[0];
            Final3(a, b, c);
            break;
        // Reached for an empty key alone, since the loop leaves at least one byte of any other.
        case 0:
            break;  // zero-length tail: nothing left to add
    }
    *pc = c;
    *pb = b;
}

uint32_t hashlittle(const void* key, size_t length, uint32_t initval) {
    uint32_t c = initval, b = 0;
    hashlittle2(key, length, &c, &b);
    return c;
}

// The table is set to the identity and both indices to 0 before the key is looked at. A null or
// empty key stops there, which also keeps the modulo below from dividing by zero.
void RC4SetKey(RC4State* state, const uint8_t* key, size_t length) {
    for (int n = 0; n < 256; ++n) state->s[n] = uint8_t(n);
    state->i = 0;
    state->j = 0;
    if (key == nullptr || length == 0) return;
    uint8_t j = 0;
    for (int n = 0; n < 256; ++n) {
        // The key repeats as needed and j wraps at 256. For "Key", j runs 75, 177, then 300 - 256
        // = 44. The swaps keep s a permutation, and the local j leaves state->j at 0 for the key
        // stream.
        j = uint8_t(j + state->s[n] + key[size_t(n) % length]);
        const uint8_t t = state->s[n];
        state->s[n] = state->s[j];
        state->s[j] = t;
    }
}

}  // namespace Vexmoor::Hash
