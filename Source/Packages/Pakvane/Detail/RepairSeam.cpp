/*
 * Each handler ignores its arguments and returns false, so the caller's buffer keeps whatever was
 * read into it.
 */
#include "Packages/Pakvane/Detail/RepairSeam.h"

namespace Vexmoor::Pakvane::Detail {

bool HandlePKVHeaderV3Error(FileObject*, void*, int64_t, uint32_t) {
    return false;
}

bool HandlePKVHeaderError(FileObject*, int64_t, uint32_t) {
    return false;
}

bool HandleLoadAndVerify(ArchiveRecord*, void*, int64_t, uint32_t, const uint8_t*) {
    return false;
}

}  // namespace Vexmoor::Pakvane::Detail
