// bzip2 streams, type 0x10: the buffer-to-buffer interface.
#include <bzlib.h>

#include "Packages/Pakvane/Compression/SComp.h"

namespace System_SComp {

namespace {
constexpr int kBlockSize = 9;  // 900 kB blocks
constexpr int kVerbosity = 0;
constexpr int kDefaultWorkFactor = 0;
constexpr int kNormalMemory = 0;  // not the small-memory decoder
}  // namespace

bool CompressBZip2(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                   uint8_t /*parameter*/) {
    if (extra) *extra = 0;
    unsigned int produced = *dstLength;
    const int result = BZ2_bzBuffToBuffCompress(static_cast<char*>(dst), &produced,
                                                static_cast<char*>(const_cast<void*>(src)), srcLength,
                                                kBlockSize, kVerbosity, kDefaultWorkFactor);
    if (result != BZ_OK) {
        *dstLength = srcLength > *dstLength ? srcLength : *dstLength;
        return false;
    }
    *dstLength = produced;
    return true;
}

bool DecompressBZip2(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    unsigned int produced = *dstLength;
    const int result = BZ2_bzBuffToBuffDecompress(static_cast<char*>(dst), &produced,
                                                  static_cast<char*>(const_cast<void*>(src)), srcLength,
                                                  kNormalMemory, kVerbosity);
    if (result != BZ_OK) return false;
    *dstLength = produced;
    return true;
}

}  // namespace System_SComp
