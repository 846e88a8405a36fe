/*
 * Turns a block into the shortest stored form its listed methods can give, and back, with codecs
 * chosen by a fixed table keyed by the type byte. Compression tries the entries one after another
 * on the same untouched source, keeps the shortest result and falls back to the source bytes when
 * nothing gains; decompression reads the type byte and runs the matching codecs in reverse. Both
 * directions rest on one length rule: a compressed block is strictly shorter than its source, so
 * equal lengths mean stored bytes. Scratch buffers stand in where a codec would otherwise write
 * over bytes still needed.
 */
#include "Packages/Pakvane/Compression/SComp.h"

#include <cstdio>
#include <cstring>

#include "Packages/Pakvane/Compression/ErrorReport.h"
#include "Packages/Pakvane/Compression/SCompDetail.h"
#include "Packages/Pakvane/Compression/ScratchMemory.h"

namespace System_SComp {

namespace {
using Detail::Overlaps;
using Detail::ReportError;
using Detail::ScratchBuffer;

#ifdef VEXMOOR_GAME_BUILD
// Affects compression only: Decompress makes no such test, so LZMA blocks stay readable in this
// build.
constexpr bool kLzmaCompressionEnabled = false;
#else
constexpr bool kLzmaCompressionEnabled = true;
#endif

using CompressFn = bool (*)(void*, uint32_t*, const void*, uint32_t, int32_t*, uint8_t);
using DecompressFn = bool (*)(void*, uint32_t*, const void*, uint32_t);

struct Method {
    uint8_t type;
    CompressFn compress;
    DecompressFn decompress;
};

constexpr Method kZlib{kTypeZlib, &CompressZlib, &DecompressZlib};
constexpr Method kPKWare{kTypePKWare, &CompressPKWare, &DecompressPKWare};
constexpr Method kBZip2{kTypeBZip2, &CompressBZip2, &DecompressBZip2};
constexpr Method kLzma{kTypeLzma, &CompressLzma, &DecompressLzma};
constexpr Method kSparse{kTypeSparse, &CompressSparse, &DecompressSparse};

// The methods of a type byte in compression order; second is null for a
// single method. Decompression runs them in the reverse order.
struct Methods {
    const Method* first = nullptr;
    const Method* second = nullptr;
};

// The byte is matched whole, not as bit flags: 0x12 is LZMA although it equals 0x02 | 0x10, and
// 0x32 is unknown.
Methods MethodsOf(uint8_t type) {
    switch (type) {
        case kTypeZlib:
            return {&kZlib};
        case kTypePKWare:
            return {&kPKWare};
        case kTypeBZip2:
            return {&kBZip2};
        case kTypeLzma:
            return {&kLzma};
        case kTypeSparse:
            return {&kSparse};
        case kTypeSparseZlib:
            return {&kSparse, &kZlib};
        case kTypeSparseBZip2:
            return {&kSparse, &kBZip2};
        default:
            return {};
    }
}

// A sparse pair such as 0x22 counts as having no check although zlib runs last in it, and so does
// type 0, which CompressWith uses for a stored block.
bool CarriesOwnCheck(uint8_t type) {
    return type == kTypeZlib || type == kTypeBZip2 || type == kTypeLzma;
}

void CopyIfElsewhere(void* dst, const void* src, uint32_t length) {
    if (dst != src && length) std::memmove(dst, src, length);
}

// Runs one compressor with room for `input - 1` bytes; true only when its
// output is shorter than that.
bool RunCompressor(const Method& method, uint8_t* out, uint32_t& produced, const uint8_t* in,
                   uint32_t inLength, uint8_t parameter) {
    // Length 0 would wrap the capacity below, and length 1 would leave no room at all. For 100
    // bytes the capacity is 99 and at most 98 may come out, so with its type byte the block is at
    // most 99 long.
    if (inLength < 2) return false;
    const uint32_t capacity = inLength - 1;
    produced = capacity;
    const bool ok = method.compress(out, &produced, in, inLength, nullptr, parameter);
    return ok && produced < capacity;
}
}  // namespace

namespace Detail {

bool CompressWith(bool lzmaAllowed, void* dstArea, uint32_t* dstLength, uint8_t* needsChecksum,
                  const void* srcArea, uint32_t srcLength, uint32_t entryCount, const uint16_t* entries) {
    auto* dst = static_cast<uint8_t*>(dstArea);
    const auto* src = static_cast<const uint8_t*>(srcArea);
    if (needsChecksum) *needsChecksum = 0;
    if (entryCount == 0) {
        CopyIfElsewhere(dst, src, srcLength);
        *dstLength = srcLength;
        if (needsChecksum) *needsChecksum = 1;
        return true;
    }

    // One block-sized slot for each way the output may have to go elsewhere:
    // dst overlapping src, a best result to keep while the next entry runs,
    // the middle result of a two-method entry.
    const bool overlap = Overlaps(dst, *dstLength, src, srcLength);
    bool twoMethods = false;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const Methods m = MethodsOf(static_cast<uint8_t>(entries[i]));
        twoMethods = twoMethods || !m.first || m.second;
    }
    // The worst case needs all three: with overlap, several entries and a pair among them, the
    // best result, the new target and the middle result must exist side by side outside dst.
    const size_t slotCount = size_t{overlap} + size_t{entryCount > 1} + size_t{twoMethods};
    ScratchBuffer scratch(slotCount * srcLength);
    if (slotCount && srcLength && !scratch.data()) return false;
    uint8_t* slots[3] = {};
    for (size_t i = 0; i < slotCount; ++i) slots[i] = scratch.data() + i * srcLength;
    auto freeSlot = [&](const uint8_t* busy1, const uint8_t* busy2) {
        for (size_t i = 0; i < slotCount; ++i) {
            if (slots[i] != busy1 && slots[i] != busy2) return slots[i];
        }
        return static_cast<uint8_t*>(nullptr);
    };

    // The source itself is the first best, so if no entry wins the block is stored as it is, and
    // type 0 makes the caller add a checksum.
    const uint8_t* best = src;
    uint32_t bestLength = srcLength;
    uint8_t bestType = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const uint8_t type = static_cast<uint8_t>(entries[i]);
        const uint8_t parameter = static_cast<uint8_t>(entries[i] >> 8);
        const Methods methods = MethodsOf(type);
        // A bad entry fails the whole call even when an earlier one has won. *dstLength is then
        // unchanged, but dst may already hold trial output.
        if (!methods.first) {
            ReportError(type, "System_SComp::Compress - Unrecognized Compression Type");
            return false;
        }
        if (type == kTypeLzma && !lzmaAllowed) {
            ReportError(kErrorLzmaDisabled, "System_SComp::Compress - Lzma compression isn't enabled");
            return false;
        }

        // dst may be written only while it holds neither source bytes nor the best result. Without
        // overlap the first winner lands in dst, the next entry tries a slot, and if that one wins
        // dst is free again.
        uint8_t* target = (!overlap && best != dst) ? dst : freeSlot(best, nullptr);
        uint32_t produced;
        uint8_t resultType = methods.first->type;
        if (!methods.second) {
            if (!RunCompressor(*methods.first, target + 1, produced, src, srcLength, parameter)) continue;
        } else {
            uint8_t* middle = freeSlot(best, target);
            uint32_t middleLength;
            // No gain in the first stage drops the whole pair; the second method is not tried
            // alone on the source.
            if (!RunCompressor(*methods.first, middle, middleLength, src, srcLength, parameter)) continue;
            if (!RunCompressor(*methods.second, target + 1, produced, middle, middleLength, parameter))
                continue;
            resultType = type;
        }
        // The type byte makes the block produced + 1 long: against a best of 60, 59 produced bytes
        // also give 60, and the later entry takes over.
        if (produced < bestLength) {
            target[0] = resultType;
            best = target;
            bestLength = produced + 1;
            bestType = resultType;
        }
    }

    CopyIfElsewhere(dst, best, bestLength);
    *dstLength = bestLength;
    if (needsChecksum) *needsChecksum = CarriesOwnCheck(bestType) ? 0 : 1;
    return true;
}

}  // namespace Detail

bool Compress(void* dst, uint32_t* dstLength, uint8_t* needsChecksum, const void* src, uint32_t srcLength,
              uint32_t entryCount, const uint16_t* entries) {
    return Detail::CompressWith(kLzmaCompressionEnabled, dst, dstLength, needsChecksum, src, srcLength,
                                entryCount, entries);
}

bool Decompress(void* dstArea, uint32_t* dstLength, const void* srcArea, uint32_t srcLength) {
    auto* dst = static_cast<uint8_t*>(dstArea);
    const auto* src = static_cast<const uint8_t*>(srcArea);
    const uint32_t expected = *dstLength;
    if (expected < srcLength || srcLength == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "%s - size error %u %u %u", "Decompress", expected, srcLength,
                      srcLength ? unsigned{src[0]} : 0u);
        ReportError(kErrorSize, text);
        return false;
    }
    // This must come before the type byte is read: stored data may begin with any value, 0x02
    // included.
    if (srcLength == expected) {
        CopyIfElsewhere(dst, src, srcLength);
        return true;
    }

    const uint8_t type = src[0];
    const Methods methods = MethodsOf(type);
    if (!methods.first) {
        ReportError(type, "System_SComp::Decompress - Unrecognized Compression Type");
        return false;
    }
    const uint8_t* input = src + 1;
    const uint32_t inputLength = srcLength - 1;
    // The type byte has been read by now, so only the codec input behind it counts for the
    // overlap.
    const bool overlap = Overlaps(dst, expected, input, inputLength);

    // A pair needs no overlap test: its second method has finished with the input before the first
    // one writes to dst.
    if (methods.second) {
        // The middle result goes to the scratch area, which overlaps nothing.
        ScratchBuffer scratch(expected);
        if (!scratch.data()) return false;
        uint32_t middleLength = expected;
        if (!methods.second->decompress(scratch.data(), &middleLength, input, inputLength)) return false;
        uint32_t produced = expected;
        if (!methods.first->decompress(dst, &produced, scratch.data(), middleLength)) return false;
        *dstLength = produced;
        return true;
    }
    if (!overlap) {
        uint32_t produced = expected;
        if (!methods.first->decompress(dst, &produced, input, inputLength)) return false;
        *dstLength = produced;
        return true;
    }
    // Decoding straight into dst could overwrite input not yet read, so the copy waits until the
    // codec is done.
    ScratchBuffer scratch(expected);
    if (!scratch.data()) return false;
    uint32_t produced = expected;
    if (!methods.first->decompress(scratch.data(), &produced, input, inputLength)) return false;
    std::memcpy(dst, scratch.data(), produced);
    *dstLength = produced;
    return true;
}

bool DecompressImploded(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    // Only equal lengths are special here: unlike in Decompress, a source longer than the output
    // is not refused at this point but goes on to the decoder.
    if (*dstLength == srcLength) {
        CopyIfElsewhere(dst, src, srcLength);
        return true;
    }
    if (!Overlaps(dst, *dstLength, src, srcLength)) return DecompressPKWare(dst, dstLength, src, srcLength);
    ScratchBuffer scratch(*dstLength);
    if (!scratch.data()) return false;
    uint32_t produced = *dstLength;
    if (!DecompressPKWare(scratch.data(), &produced, src, srcLength)) return false;
    std::memcpy(dst, scratch.data(), produced);
    *dstLength = produced;
    return true;
}

}  // namespace System_SComp
