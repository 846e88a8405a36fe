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

UniqueBytes UnpackRle(const uint8_t* packed, size_t& length, uint32_t bias) {
    const size_t packedLength = length;
    if (packedLength < 4) return nullptr;
    uint32_t stored = Detail::ReadLE32(packed);
    if (stored < bias) return nullptr;
    const size_t unpackedLength = stored - bias;
    // Each control byte yields at most 128 bytes; a longer declared output is damage,
    // and refusing it keeps a few packed bytes from asking for gigabytes.
    if (unpackedLength > (packedLength - 4) * 128) return nullptr;

    UniqueBytes out(static_cast<uint8_t*>(std::calloc(std::max<size_t>(unpackedLength, 1), 1)));
    if (!out) return nullptr;

    size_t in = 4, written = 0;
    while (in < packedLength) {
        uint8_t c = packed[in++];
        size_t run = std::min<size_t>((c & 0x7F) + 1, unpackedLength - written);
        if (c & 0x80) {
            if (run > packedLength - in) return nullptr;
            std::memcpy(out.get() + written, packed + in, run);
            in += run;
        }
        // The buffer is zero-filled, so a zero run only advances.
        written += run;
    }
    length = unpackedLength;
    return out;
}

namespace {

// A byte-run packed difference applied where it lies: one run cursor per
// block, each moved to its block's start first. The unpacked length is the
// stored word less the bias.
bool ApplyRunPacked(const uint8_t* packed, size_t packedLength, uint32_t bias, uint8_t* destination,
                    size_t destinationLength, const uint8_t* source, size_t sourceLength) {
    if (packedLength < 4) return false;
    const uint32_t stored = Detail::ReadLE32(packed);
    if (stored < bias) return false;
    const size_t unpackedLength = stored - bias;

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
