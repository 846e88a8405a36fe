// The trailer that streaming storage keeps behind a partly present archive
// file: 24 bytes ("ptv3", version, identity, 64-bit size, chunk size), with
// the chunk bitmap (bit i of byte i / 8, least significant first) in front of
// it, behind the archive's signature block when there is room for one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane {
namespace {

constexpr uint64_t kTrailerBytes = 24;
constexpr uint32_t kTrailerVersion = 3;
constexpr uint64_t kSignatureBlockBytes = 260;  // "NGIS" and a 2048-bit signature
constexpr uint32_t kBitmapStep = 65536;

uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool CheckStorageTrailer(Vexmoor::File::Handle* disk, uint64_t archiveEnd, uint64_t fileSize) {
    if (!disk || fileSize < archiveEnd || fileSize - archiveEnd < kTrailerBytes) return false;
    const uint64_t count = fileSize - archiveEnd;
    uint8_t t[kTrailerBytes];
    if (!Vexmoor::File::ReadBytesAt(disk, t, int64_t(fileSize - kTrailerBytes), uint32_t(kTrailerBytes)))
        return false;
    const uint32_t chunk = LE32(t + 20);
    const uint64_t size = uint64_t(LE32(t + 12)) | uint64_t(LE32(t + 16)) << 32;
    if (std::memcmp(t, "ptv3", 4) != 0 || LE32(t + 4) != kTrailerVersion || chunk == 0) return false;
    if (size == fileSize) return true;
    if (fileSize < size) return false;
    // The bitmap must lie inside the bytes behind the archive; its length
    // follows from the trailer, so a hostile size cannot make it larger.
    const uint64_t chunks = size / chunk + (size % chunk ? 1 : 0);
    const uint64_t bitmapBytes = (chunks + 7) / 8;
    if (bitmapBytes > count - kTrailerBytes) return false;
    const uint64_t at =
        count >= kSignatureBlockBytes + bitmapBytes + kTrailerBytes ? kSignatureBlockBytes : 0;
    std::vector<uint8_t> bits;
    for (uint64_t done = 0; done < bitmapBytes; done += kBitmapStep) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kBitmapStep, bitmapBytes - done));
        bits.resize(n);
        if (!Vexmoor::File::ReadBytesAt(disk, bits.data(), int64_t(archiveEnd + at + done), n)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t first = (done + i) * 8;
            const uint64_t inByte = std::min<uint64_t>(8, chunks - first);
            const uint8_t need = uint8_t(inByte == 8 ? 0xFF : (1u << inByte) - 1);
            if ((bits[i] & need) != need) return false;
        }
    }
    return true;
}

}  // namespace Vexmoor::Pakvane
