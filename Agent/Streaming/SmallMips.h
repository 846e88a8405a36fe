// Small-mip extraction: a DDS image (DXT1, DXT3, DXT5 or uncompressed, with mip chains and
// optional cube maps) cut down to its smallest mip levels, so that a reduced texture of an exact
// size exists before the full one is downloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Writes into `output` (at least `outputSize` bytes) a valid DDS image of exactly `outputSize`
// bytes made of the input's smallest levels. False, with the output unspecified, when the input
// is no DDS image this reads, lies shorter than its header says, or no run of smallest levels
// makes that size.
bool ExtractSmallMips(std::span<const uint8_t> input, uint8_t* output, size_t outputSize);
// The same extraction as the installer's red-mip job asks for it.
inline bool ExtractRedMipData(const uint8_t* source, size_t size, uint8_t* output, size_t outputSize) {
    return ExtractSmallMips(std::span<const uint8_t>(source, size), output, outputSize);
}

// Bytes of the DDS prefix: the magic "DDS " and the 124-byte header.
inline constexpr size_t kDdsPrefixSize = 128;
