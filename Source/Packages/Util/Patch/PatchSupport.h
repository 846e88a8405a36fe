// Private helpers of the patch room: little-endian reads and the source digests.
// Not for use outside this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexmoor::Patch::Detail {

inline uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t ReadLE16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// CRC-32 (reflected 0xEDB88320, start value 0) of a buffer.
uint32_t SourceCrc32(const uint8_t* data, size_t length);
// MD5 digest of a buffer.
void SourceMd5(const uint8_t* data, size_t length, uint8_t digest[16]);
// 16 bytes as 32 upper-case hexadecimal digits.
std::string DigestHex(const uint8_t digest[16]);

}  // namespace Vexmoor::Patch::Detail
