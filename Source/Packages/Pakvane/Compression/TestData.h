// Blocks of typical shapes for the compression tests, and a guarded run of a
// decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "System/File/FileError.h"

namespace System_SComp::TestData {

using Bytes = std::vector<uint8_t>;

// Text-like bytes that every codec shrinks.
inline Bytes Text(size_t size) {
    static const char kWords[] = "the quick brown fox jumps over the lazy dog while archives keep sectors ";
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(kWords[(i * 7 + i / 13) % (sizeof kWords - 1)]);
    return out;
}

// Bytes no codec shrinks (a fixed pseudo-random sequence).
inline Bytes Noise(size_t size, uint32_t seed = 12345) {
    Bytes out(size);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// Mostly zero, with short islands of data: the sparse method's case.
inline Bytes Sparse(size_t size) {
    Bytes out(size, 0);
    for (size_t i = 0; i < size; i += 97) {
        for (size_t j = i; j < i + 5 && j < size; ++j)
            out[j] = static_cast<uint8_t>('a' + (j - i) + (i / 97) % 3);
    }
    return out;
}

// Runs decode(dst, &dstLength, src, srcLength) into an area of `capacity` bytes with a guard
// behind it; a write past the capacity fails the test. `out` gets what was decoded, empty after a
// failure.
template <typename Decoder>
bool DecodeGuarded(Decoder decode, const Bytes& stream, uint32_t capacity, Bytes& out) {
    Bytes area(size_t(capacity) + 64, 0xA5);
    uint32_t length = capacity;
    const bool ok = decode(area.data(), &length, stream.data(), static_cast<uint32_t>(stream.size()));
    for (size_t i = capacity; i < area.size(); ++i) {
        if (area[i] != 0xA5) {
            ADD_FAILURE() << "wrote past the capacity at " << i;
            break;
        }
    }
    if (ok) {
        EXPECT_LE(length, capacity);
    }
    area.resize(ok ? length : 0);
    out = area;
    return ok;
}

inline Bytes FromString(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The calling thread's error entries, oldest first.
struct ErrorEntry {
    int32_t code;
    std::string text;
    int32_t level;
};
inline std::vector<ErrorEntry> ErrorEntries() {
    std::vector<ErrorEntry> entries;
    for (auto* e = Vexmoor::File::GetErrorChain(); e; e = e->next) {
        entries.insert(entries.begin(), {e->code, e->message ? e->message : "", e->level});
    }
    return entries;
}
inline void ClearErrors() {
    Vexmoor::File::SetErrorChain(nullptr);
}

}  // namespace System_SComp::TestData
