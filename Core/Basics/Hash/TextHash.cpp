#include "Core/Basics/Hash/TextHash.h"

#include "Core/Basics/Text/CString.h"

namespace {

uint32_t Rotate(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= c;
    a ^= Rotate(c, 4);
    c += b;
    b -= a;
    b ^= Rotate(a, 6);
    a += c;
    c -= b;
    c ^= Rotate(b, 8);
    b += a;
    a -= c;
    a ^= Rotate(c, 16);
    c += b;
    b -= a;
    b ^= Rotate(a, 19);
    a += c;
    c -= b;
    c ^= Rotate(b, 4);
    b += a;
}

void Final(uint32_t& a, uint32_t& b, uint32_t& c) {
    c ^= b;
    c -= Rotate(b, 14);
    a ^= c;
    a -= Rotate(c, 11);
    b ^= a;
    b -= Rotate(a, 25);
    c ^= b;
    c -= Rotate(b, 16);
    a ^= c;
    a -= Rotate(c, 4);
    b ^= a;
    b -= Rotate(a, 14);
    c ^= b;
    c -= Rotate(b, 24);
}

uint32_t Word(const uint8_t* k) {
    return uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 | uint32_t(k[3]) << 24;
}

}  // namespace

uint32_t TextHash(const void* text, size_t length, uint32_t seed) {
    uint32_t a, b, c;
    a = b = c = uint32_t(length) + seed;
    const auto* k = static_cast<const uint8_t*>(text);
    while (length > 12) {
        a += Word(k);
        b += Word(k + 4);
        c += Word(k + 8);
        Mix(a, b, c);
        length -= 12;
        k += 12;
    }
    switch (length) {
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
            break;
        case 0:
            return c;
    }
    Final(a, b, c);
    return c;
}

void TextHashNoCase(uint32_t* hash, TextRange text) {
    uint32_t h = kTextHashSeed;
    for (const char* piece = text.begin; piece < text.end; piece += 256) {
        const size_t length = size_t(text.end - piece) < 256 ? size_t(text.end - piece) : 256;
        CStringN<257> folded({piece, piece + length});
        folded.ToLower();
        h = TextHash(folded.Text(), folded.Length(), h);
    }
    *hash = h;
}
