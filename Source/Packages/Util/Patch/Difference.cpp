#include "Packages/Util/Patch/Difference.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Packages/Util/Patch/DifferenceApply.h"
#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/PatchSupport.h"
#include "System/File/FileError.h"

namespace Vexmoor::Patch {

using Detail::kDifferenceHeaderSize;

bool ApplyBsdiff(const uint8_t* difference, size_t differenceLength, uint8_t* destination,
                 size_t destinationLength, const uint8_t* source, size_t sourceLength) {
    Detail::DifferenceLayout layout;
    if (differenceLength < kDifferenceHeaderSize ||
        !Detail::ReadLayout(difference, differenceLength, destinationLength, &layout))
        return false;
    const uint8_t* control = difference + kDifferenceHeaderSize;
    Detail::FlatReader controlBlock(control), diffBlock(control + layout.controlLength),
        extraBlock(control + layout.controlLength + layout.diffLength);
    return Detail::ApplyDifference(layout, controlBlock, diffBlock, extraBlock, destination, source,
                                   sourceLength);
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
    const int64_t controlLength = Detail::ReadSignMagnitude(header + 8);
    const int64_t diffLength = Detail::ReadSignMagnitude(header + 16);
    const int64_t targetLength = Detail::ReadSignMagnitude(header + 24);
    if (controlLength < 0 || diffLength < 0 || targetLength < 0) return 0;
    if (uint64_t(targetLength) != destinationLength || diffLength > targetLength) return 0;
    const uint64_t expected = kDifferenceHeaderSize + uint64_t(controlLength) + uint64_t(targetLength);
    return expected == uint64_t(stored - bias) ? size_t(expected) : 0;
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

namespace {

// A byte-run packed difference applied where it lies: one run cursor per
// block, each moved to its block's start first. The unpacked length is the
// stored word less the bias.
bool ApplyRunPacked(const uint8_t* packed, size_t packedLength, uint32_t bias, uint8_t* destination,
                    size_t destinationLength, const uint8_t* source, size_t sourceLength) {
    // The declared length must be what the difference's own header makes of it.
    if (PackedDifferenceLength(packed, packedLength, bias, destinationLength) == 0) return false;
    const size_t unpackedLength = Detail::ReadLE32(packed) - bias;

    Detail::RunReader control(packed, packedLength);
    uint8_t header[kDifferenceHeaderSize];
    size_t filled = 0;
    const bool read = control.Take(std::min(kDifferenceHeaderSize, unpackedLength), [&](Detail::Piece p) {
        if (p.bytes)
            std::memcpy(header + filled, p.bytes, p.length);
        else
            std::memset(header + filled, 0, p.length);
        filled += p.length;
    });
    Detail::DifferenceLayout layout;
    if (!read || !Detail::ReadLayout(header, unpackedLength, destinationLength, &layout)) return false;

    Detail::RunReader diff = control;
    if (!diff.Skip(size_t(layout.controlLength))) return false;
    Detail::RunReader extra = diff;
    if (!extra.Skip(size_t(layout.diffLength))) return false;
    return Detail::ApplyDifference(layout, control, diff, extra, destination, source, sourceLength);
}

}  // namespace

bool PackedDifferenceMakes(const uint8_t* packed, size_t packedLength, uint32_t bias,
                           size_t destinationLength, size_t sourceLength) {
    return ApplyRunPacked(packed, packedLength, bias, nullptr, destinationLength, nullptr, sourceLength);
}

bool ApplyPackedBsdiff(const uint8_t* packed, size_t packedLength, uint8_t* destination,
                       size_t destinationLength, const uint8_t* source, size_t sourceLength) {
    return ApplyRunPacked(packed, packedLength, 0, destination, destinationLength, source, sourceLength);
}

bool ApplyLegacyDifference(const uint8_t* patch, size_t patchLength, uint8_t* destination,
                           size_t destinationLength, const uint8_t* source, size_t sourceLength) {
    if (patchLength < 32) return false;
    const uint8_t* data = patch + kLegacyHeaderSize;
    size_t dataLength = patchLength - kLegacyHeaderSize;
    switch (patch[3]) {
        case 4:
            return ApplyRunPacked(data, dataLength, kLegacyHeaderSize, destination, destinationLength, source,
                                  sourceLength);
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
