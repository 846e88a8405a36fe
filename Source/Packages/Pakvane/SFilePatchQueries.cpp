#include "Packages/Pakvane/SFilePatchQueries.h"

namespace Vexmoor::Pakvane {

bool SFileGetArchivePatchMetadata(uint64_t handle, std::string* out) {
    return SFileGetPatchMetadata(handle, out);
}

bool SFileIsPatchArchive(uint64_t handle) {
    return SFileArchiveHasPatchBits(handle);
}

bool SFileIsDeleteMarker(SFileHandle file) {
    return (SFileGetFileFlags(file) & kBlockDeleteMarker) != 0;
}

int64_t SFileGetFileExtent(SFileHandle file) {
    const int64_t stored = SFileGetFileCompressedSize(file);
    if (stored < 0) return -1;
    return stored + SFileComputeChunkMD5Size(GetOwnerArchive(file), stored);
}

}  // namespace Vexmoor::Pakvane
