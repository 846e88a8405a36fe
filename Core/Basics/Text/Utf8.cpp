#include "Core/Basics/Text/Utf8.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

const char* Utf8Decode(const char* p, const char* end, uint32_t* code) {
    const auto first = static_cast<unsigned char>(*p);
    if (IsContinuation(first)) {
        *code = kReplacement;
        return p + 1;
    }
    if (first < 0x80) {
        *code = first;
        return p + 1;
    }
    int following = 0;
    if (first <= 0xDF)
        following = 1;
    else if (first <= 0xEF)
        following = 2;
    else if (first <= 0xF7)
        following = 3;
    else if (first <= 0xFB)
        following = 4;
    else if (first <= 0xFD)
        following = 5;
    if (p + following >= end || following == 0 || following >= 4) {
        *code = kReplacement;
        return p + 1;
    }
    uint32_t value = first & (0x3Fu >> following);
    for (int i = 1; i <= following; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        if (!IsContinuation(byte)) {
            *code = kReplacement;
            return p + i;  // that byte starts the next character
        }
        value = value << 6 | (byte & 0x3F);
    }
    if ((value >= 0xFDD0 && value <= 0xFDEF) || value > 0x10FFFF || (value & 0xFFFE) == 0xFFFE)
        value = kReplacement;
    *code = value;
    return p + following + 1;
}

const char* Utf8FindLeadByte(const char* p, const char* bound) {
    while (p > bound && IsContinuation(static_cast<unsigned char>(*p))) --p;
    return p;
}

bool Utf8Next(Utf8Iterator* iterator) {
    if (iterator->position >= iterator->end) return false;
    iterator->position = Utf8Decode(iterator->position, iterator->end, &iterator->code);
    return true;
}
