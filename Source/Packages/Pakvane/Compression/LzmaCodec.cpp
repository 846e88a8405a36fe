// LZMA blocks, type 0x12: 5 bytes of coder properties, the uncompressed
// length as 8 bytes little-endian, then the LZMA stream (no end mark).
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include <cstring>

#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/Compression/ScratchMemory.h"

namespace System_SComp {

namespace {
using Detail::ThreadArena;

constexpr size_t kPropsSize = LZMA_PROPS_SIZE;  // 5
// The stream starts at offset 13: properties fill bytes 0 to 4, the length bytes 5 to 12.
constexpr size_t kHeaderSize = kPropsSize + 8;
constexpr uint32_t kMaxDictionary = 1u << 26;

// The encoder and decoder take their working memory from the calling thread's arena through these
// two callbacks, so the shared table below holds only function pointers and no state of a call.
void* LzmaAlloc(void* /*self*/, size_t size) {
    return ThreadArena::Current().Allocate(size);
}
void LzmaFree(void* /*self*/, void* block) {
    ThreadArena::Current().Free(block);
}
ISzAlloc gArenaAlloc = {&LzmaAlloc, &LzmaFree};

// The smallest power of two above the length, capped.
uint32_t DictionaryFor(uint32_t length) {
    // Length 100 gives 128, an exact power such as 4096 gives 8192, and 0 gives 1; from 2^25 up
    // the result stays at 2^26.
    uint32_t size = 1;
    while (size <= length && size < kMaxDictionary) size <<= 1;
    return size;
}

void PutLength(uint8_t* out, uint64_t length) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
}

uint64_t GetLength(const uint8_t* in) {
    uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = (length << 8) | in[i];
    return length;
}
}  // namespace

bool CompressLzma(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                  uint8_t /*parameter*/) {
    if (extra) *extra = 0;
    const uint32_t capacity = *dstLength;
    // The larger of the two, so the length left behind by a failure never looks like a gain over
    // the source.
    const uint32_t failed = srcLength > capacity ? srcLength : capacity;
    // A capacity of exactly 13 is refused too, as it leaves no byte for the stream. The test also
    // keeps the subtraction for streamSize from wrapping.
    if (capacity <= kHeaderSize) {
        *dstLength = failed;
        return false;
    }
    ThreadArena::Current().Reset();
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.algo = 2;
    props.dictSize = DictionaryFor(srcLength);
    props.fb = 64;

    auto* out = static_cast<uint8_t*>(dst);
    SizeT propsSize = kPropsSize;
    SizeT streamSize = capacity - kHeaderSize;
    const SRes result = LzmaEncode(out + kHeaderSize, &streamSize, static_cast<const Byte*>(src), srcLength,
                                   &props, out, &propsSize, 0, nullptr, &gArenaAlloc, &gArenaAlloc);
    if (result != SZ_OK || propsSize != kPropsSize) {
        *dstLength = failed;
        return false;
    }
    PutLength(out + kPropsSize, srcLength);
    *dstLength = static_cast<uint32_t>(kHeaderSize + streamSize);
    return true;
}

bool DecompressLzma(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    if (srcLength < kHeaderSize) return false;
    const auto* in = static_cast<const uint8_t*>(src);
    // The stored length is only believed within the caller's capacity.
    const uint64_t length = GetLength(in + kPropsSize);
    // Compared in 64 bits, before any narrowing: a stored length of 2^32 + 5 is refused here
    // rather than turning into 5.
    if (length > *dstLength) return false;

    ThreadArena::Current().Reset();
    SizeT produced = static_cast<SizeT>(length);
    SizeT consumed = srcLength - kHeaderSize;
    ELzmaStatus status;
    const SRes result = LzmaDecode(static_cast<Byte*>(dst), &produced, in + kHeaderSize, &consumed, in,
                                   kPropsSize, LZMA_FINISH_END, &status, &gArenaAlloc);
    // The output must match the stored length exactly. That length may be below the capacity, so
    // the caller learns it from *dstLength, which a failure leaves unchanged.
    if (result != SZ_OK || produced != length) return false;
    *dstLength = static_cast<uint32_t>(produced);
    return true;
}

}  // namespace System_SComp
