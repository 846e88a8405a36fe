// Difference application: the "BSDIFF40" difference (32-bit sign-magnitude
// control words, uncompressed blocks), its byte-run packed form and the two
// apply paths of the patch containers. Whole buffers in memory; no state is
// kept between calls. The destination may hold partial output after a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Vexmoor::Patch {

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using UniqueBytes = std::unique_ptr<uint8_t[], FreeDeleter>;

// Applies a difference; the difference's target length must equal destinationLength.
// True only when every control, diff and extra byte was consumed exactly.
bool ApplyBsdiff(const uint8_t* difference, size_t differenceLength, uint8_t* destination,
                 size_t destinationLength, const uint8_t* source, size_t sourceLength);

// Unpacks byte-run packed data. On entry length is the packed length (its 4-byte
// length word included); on success it becomes the unpacked length, which is the
// stored word minus bias (24 for legacy patches, 0 for chunked ones). The output is
// zero-filled, so runs that stop short leave zeros. Null when the data is damaged
// (shorter than the length word, a word below the bias, a literal run past the packed
// bytes) or when the unpacked length exceeds `limit`, checked before allocating.
UniqueBytes UnpackRle(const uint8_t* packed, size_t& length, uint32_t bias, size_t limit);

// Whether a byte-run packed difference (its length word less `bias` is the
// unpacked length) makes exactly destinationLength bytes from a source of that
// length, walked without a destination and without allocating: the claimed
// target of a tiny record is checked against what its data can make.
bool PackedDifferenceMakes(const uint8_t* packed, size_t packedLength, uint32_t bias,
                           size_t destinationLength, size_t sourceLength);

// UnpackRle with bias 0, then ApplyBsdiff on the unpacked difference. The unpacked
// length must be the one the difference's header gives (32 + control length + target
// length, the target equal to destinationLength); it is read before the buffer is made.
bool ApplyPackedBsdiff(const uint8_t* packed, size_t packedLength, uint8_t* destination,
                       size_t destinationLength, const uint8_t* source, size_t sourceLength);

// Applies the difference of a whole legacy patch (header included) by its type byte:
// 2 a difference, 4 a packed difference; anything else fails.
bool ApplyLegacyDifference(const uint8_t* patch, size_t patchLength, uint8_t* destination,
                           size_t destinationLength, const uint8_t* source, size_t sourceLength);

// Applies an "XFRM" chunk; the chunk's size word must describe bytes that are really
// present (as they are for a chunk of a parsed patch). Unsupported codes and a "COPY"
// whose capacity differs from the source length push error 1006 onto the thread's
// error chain; "COUP" fails silently. Does not check the source digest.
bool ApplyTransform(const uint8_t* xfrmChunk, uint8_t* destination, size_t capacity, const uint8_t* source,
                    size_t sourceLength);

}  // namespace Vexmoor::Patch
