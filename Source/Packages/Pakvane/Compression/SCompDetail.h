// Internals of the dispatcher shared with its tests.
#pragma once

#include <cstdint>

namespace System_SComp::Detail {

// Compress with LZMA allowed or refused (the game's build refuses it).
bool CompressWith(bool lzmaAllowed, void* dst, uint32_t* dstLength, uint8_t* needsChecksum, const void* src,
                  uint32_t srcLength, uint32_t entryCount, const uint16_t* entries);

}  // namespace System_SComp::Detail
