/*
 * Gives bounds-checked access to a patch that may be only partly in memory. At, ReadAt and Whole
 * go through EnsureAvailable, which pulls missing bytes from the stream into the same buffer, and
 * FindChunk walks the chunks on top of At. The bytes below available_ are always the filled
 * prefix.
 */
#include <cstdlib>
#include <cstring>

#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/PatchSupport.h"

namespace Vexmoor::Patch {

namespace {

class NullStream final : public IStream {
public:
    uint32_t GetLength() override { return 0; }
    bool Read(uint32_t, uint8_t*, uint32_t) override { return false; }
};

}  // namespace

IStream& GetNullStream() {
    // Never destroyed: readers may outlive static destruction order.
    static NullStream* instance = new NullStream;
    return *instance;
}

PatchReader::PatchReader(const uint8_t* buffer, uint32_t length)
    : buffer_(const_cast<uint8_t*>(buffer)),  // never written: available == total
      available_(length),
      total_(length),
      owns_buffer_(false),
      source_(&GetNullStream()) {}

// The buffer must have room for total bytes, since fetched bytes are written into it. An available
// count above total is clamped.
PatchReader::PatchReader(uint8_t* buffer, uint32_t available, uint32_t total, bool ownsBuffer,
                         IStream* source)
    : buffer_(buffer),
      available_(available < total ? available : total),
      total_(total),
      owns_buffer_(ownsBuffer),
      source_(source ? source : &GetNullStream()) {}

PatchReader::~PatchReader() {
    if (owns_buffer_) std::free(buffer_);
}

bool PatchReader::EnsureAvailable(uint64_t offset, uint64_t length) {
    uint64_t end = offset + length;  // both come from 32-bit values: no wrap
    if (end > total_) return false;
    if (end <= available_) return true;
    // Reads just the gap: with 8 bytes present and 24 needed, 16 are fetched at offset 8. On
    // failure available_ stays put, so a later call asks from the same place.
    if (!source_->Read(available_, buffer_ + available_, uint32_t(end - available_))) return false;
    available_ = uint32_t(end);
    return true;
}

const uint8_t* PatchReader::At(uint64_t offset, uint64_t length) {
    return EnsureAvailable(offset, length) ? buffer_ + offset : nullptr;
}

bool PatchReader::ReadAt(uint64_t offset, void* destination, uint64_t length) {
    const uint8_t* p = At(offset, length);
    if (!p) return false;
    if (length) std::memcpy(destination, p, size_t(length));
    return true;
}

const uint8_t* PatchReader::Whole() {
    return At(0, total_);
}

// On failure, offset and header keep their old values.
bool PatchReader::FindChunk(uint32_t tag, uint64_t& offset, uint32_t header[2]) {
    uint64_t at = offset;
    while (at + 8 <= total_) {
        const uint8_t* p = At(at, 8);
        if (!p) return false;
        uint32_t chunkTag = Detail::ReadLE32(p);
        uint32_t size = Detail::ReadLE32(p + 4);
        if (chunkTag == tag) {
            header[0] = chunkTag;
            header[1] = size;
            offset = at;
            return true;
        }
        if (chunkTag == kTagPtch) {
            at += kPtchChunkSize;  // the container's chunks follow its header
        } else if (size == 0) {
            // A zero size would keep the search at the same chunk forever.
            return false;
        } else {
            // The position is 64-bit, so a huge size goes past the end instead of wrapping to an
            // earlier chunk.
            at += size;
        }
    }
    return false;
}

}  // namespace Vexmoor::Patch
