// Test-side writers of patch bytes, written from the container and difference
// layouts byte by byte (never through the room's own reader), and a small
// difference generator for round trips.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace PatchTest {

using Bytes = std::vector<uint8_t>;

// resize + memcpy rather than vector::insert, which trips GCC 12's bounds warnings.
inline void PutBytes(Bytes& b, const void* p, size_t n) {
    if (!n) return;
    size_t at = b.size();
    b.resize(at + n);
    std::memcpy(b.data() + at, p, n);
}
inline void Put8(Bytes& b, uint8_t v) {
    b.push_back(v);
}
inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutTag(Bytes& b, const char* tag) {
    PutBytes(b, tag, 4);
}
inline void Append(Bytes& b, const Bytes& more) {
    PutBytes(b, more.data(), more.size());
}

// 32-bit sign-magnitude: bits 0-30 magnitude, bit 31 sign.
inline uint32_t SignMagnitude(int64_t v) {
    return v < 0 ? (0x80000000u | uint32_t(-v)) : uint32_t(v);
}

struct LegacyHeader {
    uint16_t headerSize = 24;
    uint8_t version = 4;
    uint8_t type = 1;
    uint32_t crc = 0;
    uint32_t sourceSize = 0;
    uint32_t targetSize = 0;
};

inline Bytes Legacy(const LegacyHeader& h, const Bytes& data) {
    Bytes b;
    Put16(b, h.headerSize);
    Put8(b, h.version);
    Put8(b, h.type);
    Put32(b, h.crc);
    Put32(b, h.sourceSize);
    Put32(b, h.targetSize);
    for (int i = 0; i < 8; ++i) Put8(b, 0xEE);  // reserved, never read
    Append(b, data);
    return b;
}

inline Bytes Chunk(const char* tag, uint32_t sizeWord, const Bytes& body) {
    Bytes b;
    PutTag(b, tag);
    Put32(b, sizeWord);
    Append(b, body);
    return b;
}

inline Bytes Ptch(uint32_t totalLength, uint32_t sourceSize, uint32_t targetSize) {
    Bytes body;
    Put32(body, sourceSize);
    Put32(body, targetSize);
    return Chunk("PTCH", totalLength, body);
}

inline Bytes Md5Chunk(const uint8_t source[16], const uint8_t second[16]) {
    Bytes body;
    PutBytes(body, source, 16);
    PutBytes(body, second, 16);
    return Chunk("MD5_", 40, body);
}

inline Bytes Xfrm(const char* code, const Bytes& data) {
    Bytes body;
    PutTag(body, code);
    Append(body, data);
    return Chunk("XFRM", uint32_t(12 + data.size()), body);
}

// A chunked patch with its three chunks back to back from offset 0.
inline Bytes V2(uint32_t sourceSize, uint32_t targetSize, const uint8_t md5[16], const char* code,
                const Bytes& data) {
    static const uint8_t kSecond[16] = {0x5E, 0xC0, 0x4D};
    Bytes b = Ptch(uint32_t(16 + 40 + 12 + data.size()), sourceSize, targetSize);
    Append(b, Md5Chunk(md5, kSecond));
    Append(b, Xfrm(code, data));
    return b;
}

struct Triple {
    int64_t x, y, z;
};

// A "BSDIFF40" difference from its parts; the header words are written in
// sign-magnitude with the high words filled with noise (they are never read).
inline Bytes Bsdiff(const std::vector<Triple>& control, const Bytes& diff, const Bytes& extra,
                    int64_t targetLength) {
    Bytes b;
    b.reserve(32 + control.size() * 12 + diff.size() + extra.size());
    static const char kMagic[] = "BSDIFF40";
    PutBytes(b, kMagic, 8);
    Put32(b, SignMagnitude(int64_t(control.size() * 12)));
    Put32(b, 0xA5A5A5A5);
    Put32(b, SignMagnitude(int64_t(diff.size())));
    Put32(b, 0x5A5A5A5A);
    Put32(b, SignMagnitude(targetLength));
    Put32(b, 0xFFFFFFFF);
    for (const Triple& t : control) {
        Put32(b, SignMagnitude(t.x));
        Put32(b, SignMagnitude(t.y));
        Put32(b, SignMagnitude(t.z));
    }
    Append(b, diff);
    Append(b, extra);
    return b;
}

// Byte-run packing: runs of zeros as a control byte below 0x80, everything else as
// literal runs of up to 128 bytes. The stored length is the data length plus bias.
inline Bytes PackRle(const Bytes& data, uint32_t bias) {
    Bytes b;
    Put32(b, uint32_t(data.size()) + bias);
    size_t i = 0;
    while (i < data.size()) {
        size_t zeros = 0;
        while (i + zeros < data.size() && data[i + zeros] == 0 && zeros < 128) ++zeros;
        if (zeros >= 2 || (zeros == 1 && i + 1 == data.size())) {
            Put8(b, uint8_t(zeros - 1));
            i += zeros;
            continue;
        }
        size_t n = 0;
        while (i + n < data.size() && n < 128 &&
               !(data[i + n] == 0 && i + n + 1 < data.size() && data[i + n + 1] == 0))
            ++n;
        Put8(b, uint8_t(0x80 | (n - 1)));
        PutBytes(b, data.data() + i, n);
        i += n;
    }
    return b;
}

// PackRle as a packer that trims the zero tail writes it: no runs for the zeros at the
// end of the data, which the unpacker's zero fill supplies; the length word is unchanged.
inline Bytes PackRleTrimmed(const Bytes& data, uint32_t bias) {
    size_t end = data.size();
    while (end > 0 && data[end - 1] == 0) --end;
    Bytes b = PackRle(Bytes(data.begin(), data.begin() + long(end)), bias);
    const uint32_t length = uint32_t(data.size()) + bias;
    std::memcpy(b.data(), &length, 4);
    return b;
}

// A small difference generator: indexes every 8-byte window of the source, and
// walks the target taking the longest exact match it finds (continuing at the
// current source position first), extends matches over short changed stretches,
// and emits everything unmatched as extra bytes.
inline Bytes MakeDifference(const Bytes& source, const Bytes& target) {
    constexpr size_t kWindow = 8;
    auto key = [](const uint8_t* p) {
        uint64_t k;
        std::memcpy(&k, p, 8);
        return k;
    };
    std::unordered_map<uint64_t, size_t> index;
    for (size_t i = 0; i + kWindow <= source.size(); ++i) index.emplace(key(&source[i]), i);

    std::vector<Triple> control;
    Bytes diff, extra;
    size_t t = 0;
    int64_t oldPos = 0;    // source position where the pending triple's add starts
    int64_t addLen = 0;    // x of the pending triple
    int64_t extraLen = 0;  // y of the pending triple
    auto matchAt = [&](size_t s, size_t tp) {
        return s + kWindow <= source.size() && tp + kWindow <= target.size() &&
               std::memcmp(&source[s], &target[tp], kWindow) == 0;
    };
    while (t < target.size()) {
        size_t s = SIZE_MAX;
        int64_t cont = oldPos + addLen;
        if (extraLen == 0 && cont >= 0 && matchAt(size_t(cont), t)) {
            s = size_t(cont);
        } else if (t + kWindow <= target.size()) {
            auto it = index.find(key(&target[t]));
            if (it != index.end()) s = it->second;
        }
        if (s == SIZE_MAX) {
            extra.push_back(target[t++]);
            ++extraLen;
            continue;
        }
        if (extraLen > 0 || int64_t(s) != cont) {
            // Close the pending triple and seek to the new match.
            control.push_back({addLen, extraLen, int64_t(s) - (oldPos + addLen)});
            oldPos = int64_t(s);
            addLen = 0;
            extraLen = 0;
        }
        // Extend: exact bytes, and changed stretches of up to 4 bytes followed by a match.
        size_t n = 0;
        while (t + n < target.size() && s + n < source.size()) {
            if (source[s + n] == target[t + n]) {
                ++n;
                continue;
            }
            size_t gap = 1;
            while (gap <= 4 && !matchAt(s + n + gap, t + n + gap)) ++gap;
            if (gap > 4) break;
            n += gap;
        }
        for (size_t i = 0; i < n; ++i) diff.push_back(uint8_t(target[t + i] - source[s + i]));
        addLen += int64_t(n);
        t += n;
    }
    // A triple after the last byte would be left over.
    if (addLen || extraLen) control.push_back({addLen, extraLen, 0});
    return Bsdiff(control, diff, extra, int64_t(target.size()));
}

// Deterministic pseudo-random bytes (xorshift), with some structure so that
// differences have something to find.
inline Bytes RandomBytes(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t s = seed ? seed : 1;
    for (size_t i = 0; i < n; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        b[i] = uint8_t(s >> 24);
    }
    return b;
}

}  // namespace PatchTest
