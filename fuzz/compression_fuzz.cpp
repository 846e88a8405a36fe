// Stored blocks from outside: Decompress and the imploded-file reader must
// fail cleanly on anything, never read or write out of bounds; and whatever
// Compress makes of the bytes must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Packages/Pakvane/Compression/SComp.h"

namespace {
constexpr uint32_t kMaxOutput = 1u << 18;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Two bytes of expected length, then the stored block.
    const uint32_t expected = (uint32_t{data[0]} | uint32_t{data[1]} << 8) * 4 % kMaxOutput;
    const uint8_t* block = data + 2;
    const uint32_t blockSize = static_cast<uint32_t>(size - 2);

    // Exactly sized buffers, so that the sanitizer sees any overrun.
    std::vector<uint8_t> out(expected);
    uint32_t length = expected;
    System_SComp::Decompress(out.data(), &length, block, blockSize);
    length = expected;
    System_SComp::DecompressImploded(out.data(), &length, block, blockSize);

    // In place: the stored bytes at the start of the output area.
    if (blockSize <= expected) {
        std::vector<uint8_t> area(expected);
        std::memcpy(area.data(), block, blockSize);
        length = expected;
        System_SComp::Decompress(area.data(), &length, area.data(), blockSize);
    }

    // Round trip with a list chosen by the first byte.
    static const uint16_t kLists[][2] = {
        {0x0002, 0x0010}, {0x0012, 0x0020}, {0x0022, 0x0030}, {0x0102, 0x0220}};
    const auto& list = kLists[data[0] % 4];
    std::vector<uint8_t> stored(blockSize);
    uint32_t storedSize = blockSize;
    uint8_t needsChecksum;
    if (!System_SComp::Compress(stored.data(), &storedSize, &needsChecksum, block, blockSize, 2, list))
        abort();
    if (storedSize > blockSize) abort();
    std::vector<uint8_t> restored(blockSize);
    uint32_t restoredSize = blockSize;
    if (!System_SComp::Decompress(restored.data(), &restoredSize, stored.data(), storedSize)) abort();
    if (restoredSize != blockSize || std::memcmp(restored.data(), block, blockSize) != 0) abort();
    return 0;
}
