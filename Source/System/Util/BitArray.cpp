#include "System/Util/BitArray.h"

#include <cstring>

#include "System/Memory/Memory.h"

namespace Vexmoor::Util {

namespace {

constexpr int32_t ByteCountFor(int32_t bits) {
    return bits <= 0 ? 0 : int32_t((int64_t(bits) + 7) >> 3);
}

struct BitCounts {
    uint8_t of[256];
    constexpr BitCounts() : of() {
        for (int v = 0; v < 256; ++v) of[v] = uint8_t((v & 1) + of[v >> 1]);
    }
};
constexpr BitCounts kBitCounts;

void FreeBytes(void* pointer) {
    Vexmoor::Memory::FreeIfSet(pointer);
}

}  // namespace

BitArray::BitArray(int32_t count) : bitCount(count < 0 ? 0 : count), byteCount(ByteCountFor(count)) {
    if (byteCount > 0)
        bytes = static_cast<uint8_t*>(Vexmoor::Memory::Allocate(size_t(byteCount), Memory::kZeroFill));
    if (bytes == nullptr) bitCount = byteCount = 0;
    cursor = bytes;
    freeBytes = &FreeBytes;
}

BitArray::BitArray(const uint8_t* source, int32_t count)
    : bitCount(count < 0 ? 0 : count), byteCount(ByteCountFor(count)) {
    if (byteCount > 0) bytes = static_cast<uint8_t*>(Vexmoor::Memory::Allocate(size_t(byteCount), 0));
    if (bytes == nullptr) {
        bitCount = byteCount = 0;
    } else if (source != nullptr) {
        std::memcpy(bytes, source, size_t(byteCount));
    } else {
        std::memset(bytes, 0, size_t(byteCount));
    }
    cursor = bytes;
    freeBytes = &FreeBytes;
}

BitArray::~BitArray() {
    if (freeBytes != nullptr && bytes != nullptr) freeBytes(bytes);
}

uint64_t BitArray::CountSetBits(const BitArray& array) {
    uint64_t total = 0;
    for (int32_t i = 0; i < array.byteCount; ++i) total += kBitCounts.of[array.bytes[i]];
    return total;
}

const uint8_t* BitArray::GetByteSpan(const uint8_t* base, int64_t firstBit, int64_t lastBit,
                                     int64_t* byteOffset, int64_t* byteCount) {
    const int64_t offset = firstBit >> 3;
    if (byteOffset != nullptr) *byteOffset = offset;
    if (byteCount != nullptr) *byteCount = (lastBit >> 3) - offset + 1;
    return base + offset;
}

bool BitArray::GetBits(const BitArray& array, int64_t firstBit, int64_t count, uint8_t* output) {
    if (count == 0) return true;
    if (output == nullptr || firstBit < 0 || count < 0 || firstBit > int64_t(array.bitCount) - count)
        return false;

    const int shift = int(firstBit & 7);
    const uint8_t* in = array.bytes + (firstBit >> 3);
    const uint8_t* end = array.bytes + array.byteCount;
    const int64_t outBytes = (count + 7) >> 3;
    for (int64_t j = 0; j < outBytes; ++j) {
        unsigned value = in[j] >> shift;
        if (shift != 0 && in + j + 1 < end) value |= unsigned(in[j + 1]) << (8 - shift);
        output[j] = uint8_t(value);
    }
    if (const int rest = int(count & 7)) output[outBytes - 1] &= uint8_t((1u << rest) - 1);
    return true;
}

bool BitArray::SetBits(BitArray* array, int64_t firstBit, int64_t count, const uint8_t* source) {
    if (count == 0) return true;
    if (array == nullptr || source == nullptr || firstBit < 0 || count < 0 ||
        firstBit > int64_t(array->bitCount) - count)
        return false;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t n = firstBit + i;
        const uint8_t mask = uint8_t(1u << (n & 7));
        if ((source[i >> 3] >> (i & 7)) & 1)
            array->bytes[n >> 3] |= mask;
        else
            array->bytes[n >> 3] &= uint8_t(~mask);
    }
    return true;
}

}  // namespace Vexmoor::Util
