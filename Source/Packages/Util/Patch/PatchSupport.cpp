#include "Packages/Util/Patch/PatchSupport.h"

#include <zlib.h>

#include "System/Hash/MD5.h"

namespace Vexmoor::Patch::Detail {

uint32_t SourceCrc32(const uint8_t* data, size_t length) {
    return uint32_t(crc32_z(0L, length ? data : Z_NULL, length));
}

void SourceMd5(const uint8_t* data, size_t length, uint8_t digest[16]) {
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data, length);
    MD5Final(digest, &context);
}

std::string DigestHex(const uint8_t digest[16]) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    return text;
}

}  // namespace Vexmoor::Patch::Detail
