#include "Packages/Util/Patch/Difference.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/PatchSupport.h"
#include "System/File/FileError.h"

namespace Vexmoor::Patch {

namespace {

constexpr size_t kDifferenceHeaderSize = 32;
constexpr size_t kControlTripleSize = 12;

// Bits 0-30 magnitude, bit 31 sign; 0x80000000 is zero.
int64_t ReadSignMagnitude(const uint8_t* p) {
    uint32_t word = Detail::ReadLE32(p);
    int64_t magnitude = int64_t(word & 0x7FFFFFFFu);
    return (word & 0x80000000u) ? -magnitude : magnitude;
}

// destination[i] += source[i] for the positions of [oldPosition, oldPosition + count)
// that lie inside the source; the others keep their diff byte.
void AddSource(uint8_t* destination, int64_t count, int64_t oldPosition, const uint8_t* source,
               int64_t sourceLength) {
    int64_t begin = std::max<int64_t>(oldPosition, 0);
    int64_t end = std::min<int64_t>(oldPosition + count, sourceLength);
    if (begin >= end) return;
    uint8_t* out = destination + (begin - oldPosition);
    const uint8_t* in = source + begin;
    int64_t n = end - begin;
    for (int64_t i = 0; i < n; ++i) out[i] = uint8_t(out[i] + in[i]);
}

}  // namespace

bool ApplyBsdiff(const uint8_t* difference, size_t differenceLength, uint8_t* destination,
                 size_t destinationLength, const uint8_t* source, size_t sourceLength) {
    if (differenceLength < kDifferenceHeaderSize || std::memcmp(difference, "BSDIFF40", 8) != 0) return false;

    int64_t controlLength = ReadSignMagnitude(difference + 8);
    int64_t diffLength = ReadSignMagnitude(difference + 16);
    int64_t targetLength = ReadSignMagnitude(difference + 24);
    if (controlLength < 0 || diffLength < 0) return false;
    // Both lengths are below 2^31, so the sum cannot overflow.
    if (uint64_t(kDifferenceHeaderSize) + uint64_t(controlLength) + uint64_t(diffLength) > differenceLength)
        return false;
    if (targetLength < 0 || uint64_t(targetLength) != destinationLength) return false;

    const uint8_t* control = difference + kDifferenceHeaderSize;
    const uint8_t* diff = control + controlLength;
    const uint8_t* extra = diff + diffLength;
    const int64_t extraLength =
        int64_t(differenceLength - kDifferenceHeaderSize) - controlLength - diffLength;
    const int64_t oldLength = int64_t(sourceLength);

    int64_t controlPosition = 0, diffPosition = 0, extraPosition = 0;
    int64_t oldPosition = 0, newPosition = 0;
    while (newPosition < targetLength) {
        if (controlLength - controlPosition < int64_t(kControlTripleSize)) return false;
        const uint8_t* triple = control + controlPosition;
        int64_t x = ReadSignMagnitude(triple);
        int64_t y = ReadSignMagnitude(triple + 4);
        int64_t z = ReadSignMagnitude(triple + 8);
        controlPosition += kControlTripleSize;
        if (x < 0 || y < 0) return false;

        if (x > targetLength - newPosition || x > diffLength - diffPosition) return false;
        std::memcpy(destination + newPosition, diff + diffPosition, size_t(x));
        AddSource(destination + newPosition, x, oldPosition, source, oldLength);
        diffPosition += x;
        newPosition += x;

        if (y > targetLength - newPosition || y > extraLength - extraPosition) return false;
        std::memcpy(destination + newPosition, extra + extraPosition, size_t(y));
        extraPosition += y;
        newPosition += y;

        // x and z are below 2^31 and there are fewer than 2^30 triples: no overflow.
        oldPosition += x + z;
    }
    return controlPosition == controlLength && diffPosition == diffLength && extraPosition == extraLength;
}

namespace {

// Decodes the runs of packed data into out[0, outLength); what the runs do not reach is
// left as it is, and runs beyond the end of the output have nothing left to write. False
// for a literal run past the packed bytes.
bool DecodeRuns(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t outLength) {
    size_t in = 4, written = 0;
    while (in < packedLength && written < outLength) {
        uint8_t c = packed[in++];
        size_t run = std::min<size_t>((c & 0x7F) + 1, outLength - written);
        if (c & 0x80) {
            if (run > packedLength - in) return false;
            std::memcpy(out + written, packed + in, run);
            in += run;
        }
        written += run;
    }
    return true;
}

// The unpacked length that a packed difference must have for a destination of that
// length, read from the difference's own header (the first 32 unpacked bytes) before
// anything is allocated: 32 + control length + target length, since the diff and extra
// blocks together make the target. 0 when the header does not fit the destination.
size_t PackedDifferenceLength(const uint8_t* packed, size_t packedLength, uint32_t bias,
                              size_t destinationLength) {
    if (packedLength < 4) return 0;
    const uint32_t stored = Detail::ReadLE32(packed);
    if (stored < bias) return 0;
    uint8_t header[kDifferenceHeaderSize] = {};
    if (!DecodeRuns(packed, packedLength, header, sizeof header)) return 0;
    if (std::memcmp(header, "BSDIFF40", 8) != 0) return 0;
    const int64_t controlLength = ReadSignMagnitude(header + 8);
    const int64_t diffLength = ReadSignMagnitude(header + 16);
    const int64_t targetLength = ReadSignMagnitude(header + 24);
    if (controlLength < 0 || diffLength < 0 || targetLength < 0) return 0;
    if (uint64_t(targetLength) != destinationLength || diffLength > targetLength) return 0;
    const uint64_t expected = kDifferenceHeaderSize + uint64_t(controlLength) + uint64_t(targetLength);
    return expected == uint64_t(stored - bias) ? size_t(expected) : 0;
}

UniqueBytes UnpackDifference(const uint8_t* packed, size_t& length, uint32_t bias, size_t destinationLength) {
    const size_t expected = PackedDifferenceLength(packed, length, bias, destinationLength);
    if (expected == 0) return nullptr;
    return UnpackRle(packed, length, bias, expected);
}

}  // namespace

UniqueBytes UnpackRle(const uint8_t* packed, size_t& length, uint32_t bias, size_t limit) {
    const size_t packedLength = length;
    if (packedLength < 4) return nullptr;
    uint32_t stored = Detail::ReadLE32(packed);
    if (stored < bias) return nullptr;
    const size_t unpackedLength = stored - bias;
    // The runs may stop short of the declared length (the rest is zeros), so the packed
    // bytes cannot bound it: the caller's limit does.
    if (unpackedLength > limit) return nullptr;

    UniqueBytes out(static_cast<uint8_t*>(std::calloc(std::max<size_t>(unpackedLength, 1), 1)));
    if (!out) return nullptr;
    if (!DecodeRuns(packed, packedLength, out.get(), unpackedLength)) return nullptr;
    length = unpackedLength;
    return out;
}

bool ApplyPackedBsdiff(const uint8_t* packed, size_t packedLength, uint8_t* destination,
                       size_t destinationLength, const uint8_t* source, size_t sourceLength) {
    size_t length = packedLength;
    UniqueBytes difference = UnpackDifference(packed, length, 0, destinationLength);
    if (!difference) return false;
    return ApplyBsdiff(difference.get(), length, destination, destinationLength, source, sourceLength);
}

bool ApplyLegacyDifference(const uint8_t* patch, size_t patchLength, uint8_t* destination,
                           size_t destinationLength, const uint8_t* source, size_t sourceLength) {
    if (patchLength < 32) return false;
    const uint8_t* data = patch + kLegacyHeaderSize;
    size_t dataLength = patchLength - kLegacyHeaderSize;
    switch (patch[3]) {
        case 4: {
            size_t length = dataLength;
            UniqueBytes difference = UnpackDifference(data, length, kLegacyHeaderSize, destinationLength);
            if (!difference) return false;
            return ApplyBsdiff(difference.get(), length, destination, destinationLength, source,
                               sourceLength);
        }
        case 2:
            return ApplyBsdiff(data, dataLength, destination, destinationLength, source, sourceLength);
        default:
            return false;
    }
}

bool ApplyTransform(const uint8_t* xfrmChunk, uint8_t* destination, size_t capacity, const uint8_t* source,
                    size_t sourceLength) {
    uint32_t chunkSize = Detail::ReadLE32(xfrmChunk + 4);
    uint32_t code = Detail::ReadLE32(xfrmChunk + 8);
    if (chunkSize < kXfrmHeaderSize) return false;
    const uint8_t* data = xfrmChunk + kXfrmHeaderSize;
    uint32_t dataLength = chunkSize - kXfrmHeaderSize;

    switch (code) {
        case kTransformBsdp:
            return ApplyBsdiff(data, dataLength, destination, capacity, source, sourceLength);
        case kTransformBsd0:
            return ApplyPackedBsdiff(data, dataLength, destination, capacity, source, sourceLength);
        case kTransformCoup:
            return false;
        case kTransformCopy:
            if (capacity == sourceLength) {
                if (sourceLength) std::memcpy(destination, source, sourceLength);
                return true;
            }
            break;
        default:
            break;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s - apply patch error %u %u %u %u", "ApplyTransform", code, dataLength,
                  unsigned(capacity), unsigned(sourceLength));
    File::AddErrorInfo(1006, text, 4);
    return false;
}

}  // namespace Vexmoor::Patch
