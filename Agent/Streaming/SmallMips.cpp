/*
 * Cuts a DDS image down to its smallest mip levels by choosing how many of them add up to exactly
 * the requested size. The header is checked first, then the size of every level is worked out from
 * level 0 down and held against the input's length. Levels are then added from the smallest up
 * until the total matches, and only after that is the output written: the patched header, then the
 * tail of each face's chain.
 */
#include "Agent/Streaming/SmallMips.h"

#include <cstring>
#include <vector>

namespace {

// Assembled byte by byte, so neither the host's byte order nor the alignment of the address
// matters.
uint32_t Read32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Write32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Clearing the lowest set bit leaves nothing when at most one bit was set: 8 & 7 is 0, 6 & 5 is 4.
// Zero passes as well.
bool IsPowerOfTwoOrZero(uint32_t value) {
    return (value & (value - 1)) == 0;
}

// Byte offsets from the start of the image, so they include the four bytes of the magic.
constexpr size_t kFlags = 8, kHeight = 12, kWidth = 16, kPitch = 20, kMipCount = 28, kFormatFlags = 80,
                 kFourCC = 84, kBitCount = 88, kCaps2 = 112;
constexpr uint32_t kCubeMap = 0x200, kFourCCFlag = 4, kLinearSize = 0x80000, kPitchFlag = 8;

}  // namespace

bool ExtractSmallMips(std::span<const uint8_t> input, uint8_t* output, size_t outputSize) {
    if (outputSize <= kDdsPrefixSize || !output) return false;
    if (input.size() < kDdsPrefixSize || std::memcmp(input.data(), "DDS ", 4) != 0 ||
        Read32(&input[4]) != 124)
        return false;
    const uint8_t* header = input.data();
    const uint64_t faces = (Read32(header + kCaps2) & kCubeMap) ? 6 : 1;

    bool blocks = false;
    uint64_t unitBytes = 0;  // per 4 x 4 block, or per pixel
    if (Read32(header + kFormatFlags) == kFourCCFlag) {
        const uint8_t* code = header + kFourCC;
        if (std::memcmp(code, "DXT1", 4) == 0)
            unitBytes = 8;
        else if (std::memcmp(code, "DXT3", 4) == 0 || std::memcmp(code, "DXT5", 4) == 0)
            unitBytes = 16;
        else
            return false;
        blocks = true;
    } else {
        const uint32_t bitCount = Read32(header + kBitCount);
        if (bitCount < 8) return false;
        unitBytes = bitCount / 8;
    }

    const uint32_t width = Read32(header + kWidth);
    const uint32_t height = Read32(header + kHeight);
    const uint32_t mipCount = Read32(header + kMipCount);
    // The limit of 32 also keeps the later shifts by the number of dropped levels below the width
    // of a uint32_t.
    if (!IsPowerOfTwoOrZero(width) || !IsPowerOfTwoOrZero(height) || mipCount < 1 || mipCount > 32)
        return false;

    // Level sizes, from level 0 down, never past what the input can hold (so no sum overflows).
    const uint64_t available = input.size() - kDdsPrefixSize;
    std::vector<uint64_t> levels;
    uint64_t chain = 0;
    uint64_t w = width, h = height;
    for (uint32_t level = 0; level < mipCount; ++level) {
        uint64_t size;
        if (blocks)
            size = ((w + 3) / 4 * 4) * ((h + 3) / 4 * 4) / 16 * unitBytes;
        else
            size = w * h;
        // Dividing instead of multiplying keeps a huge bit count from overflowing the product
        // before it is compared.
        if (!blocks && size != 0 && unitBytes > available / size) return false;
        if (!blocks) size *= unitBytes;
        if (size > available || chain + size > available) return false;
        chain += size;
        levels.push_back(size);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // So far the chain was measured for one face; a cube map must hold it six times.
    if (chain > available / faces) return false;

    uint64_t sum = kDdsPrefixSize;
    uint32_t kept = 0;
    while (sum != outputSize) {
        // Overshooting means that the wanted size falls between two runs of levels. With
        // single-face DXT5 levels ending in 16 and 16 bytes, 144 and 160 can be met but 152
        // cannot.
        if (sum > outputSize || kept == mipCount) return false;
        sum += faces * levels[mipCount - 1 - kept];
        ++kept;
    }
    if (kept == 0) return false;

    std::memcpy(output, header, kDdsPrefixSize);
    std::memcpy(output, "DDS ", 4);
    Write32(output + 4, 124);
    const uint32_t dropped = mipCount - kept;
    // A side that shifts down to zero stays at 1, as in the level loop: an 8 x 2 image without its
    // first two levels becomes 2 x 1.
    const uint32_t newHeight = (height >> dropped) ? (height >> dropped) : 1;
    const uint32_t newWidth = (width >> dropped) ? (width >> dropped) : 1;
    Write32(output + kHeight, newHeight);
    Write32(output + kWidth, newWidth);
    const uint32_t flags = Read32(header + kFlags);
    if (flags & kLinearSize)
        Write32(output + kPitch, newWidth * newHeight);
    else if (flags & kPitchFlag)
        Write32(output + kPitch, Read32(header + kPitch) >> dropped);
    Write32(output + kMipCount, kept);

    const uint64_t keptBytes = (outputSize - kDdsPrefixSize) / faces;
    uint8_t* out = output + kDdsPrefixSize;
    for (uint64_t face = 0; face < faces; ++face) {
        // Each face stores its largest level first, so the kept levels are the last keptBytes of
        // that face's chain. For an 8 x 8 DXT1 cube cut to two levels, the chain is 56 bytes and
        // copying starts 40 bytes into each face.
        const uint8_t* from = input.data() + kDdsPrefixSize + face * chain + (chain - keptBytes);
        std::memcpy(out, from, keptBytes);
        out += keptBytes;
    }
    return true;
}
