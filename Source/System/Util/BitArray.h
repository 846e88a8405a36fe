// Bit fields stored least significant bit first: bit n is bit (n mod 8) of
// byte (n div 8). The archive library's compact tables read their packed
// entries through this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vexmoor::Util {

struct BitArray {
    using FreeFunction = void (*)(void*);

    // bitCount zero bits (a negative count is taken as 0).
    explicit BitArray(int32_t bitCount);
    // bitCount bits copied from source: (bitCount + 7) / 8 bytes are read.
    BitArray(const uint8_t* source, int32_t bitCount);
    // Frees the bytes through freeBytes.
    ~BitArray();
    BitArray(const BitArray&) = delete;
    BitArray& operator=(const BitArray&) = delete;

    // The number of set bits over all byteCount bytes.
    static uint64_t CountSetBits(const BitArray& array);
    // base + firstBit / 8; stores that byte offset and the count of bytes the
    // bits firstBit..lastBit touch.
    static const uint8_t* GetByteSpan(const uint8_t* base, int64_t firstBit, int64_t lastBit,
                                      int64_t* byteOffset, int64_t* byteCount);
    // Copies bitCount bits from firstBit on into output, least significant bit
    // first; the last output byte keeps its remaining bits low and zeros above.
    // False, with nothing written, when the range leaves the array.
    static bool GetBits(const BitArray& array, int64_t firstBit, int64_t bitCount, uint8_t* output);

    // Writes the bitCount low bits of source (least significant bit first) at
    // firstBit, keeping the other bits of the bytes touched. False, with
    // nothing written, when the range leaves the array.
    static bool SetBits(BitArray* array, int64_t firstBit, int64_t bitCount, const uint8_t* source);

    bool Bit(int64_t n) const { return (bytes[n >> 3] >> (n & 7)) & 1; }

    uint8_t* bytes = nullptr;
    int32_t bitCount = 0;
    int32_t byteCount = 0;
    uint8_t* cursor = nullptr;  // the first byte at creation
    FreeFunction freeBytes = nullptr;
};

}  // namespace Vexmoor::Util
