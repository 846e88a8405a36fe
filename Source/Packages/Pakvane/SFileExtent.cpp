/*
 * Reports where an archived file's stored bytes lie in the host file, by combining the file's own
 * block entry with the archive start and chunk size kept by the table owner.
 */
#include "Packages/Pakvane/SFileExtent.h"

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/SpaceAllocator.h"

namespace Vexmoor::Pakvane {

bool SFileGetArchiveFileExtent(SFileHandle handle, ArchiveFileExtent* out) {
    FileObject* file = handle ? handle->object : nullptr;
    if (!file || !out || !file->owner) return false;
    ArchiveRecord* root = TableOwner(file->owner);
    if (!root) return false;
    const BlockEntry& block = file->block;
    // The entry's position counts from the start of the archive, so an archive 512 bytes into its
    // host adds 512.
    out->dataOffset = root->archiveStart + block.dataPosition;
    out->storedSize = block.storedSize;
    out->extent =
        uint64_t(StoredSizeWithChunks(int64_t(block.storedSize), int64_t(root->header.md5ChunkSize)));
    out->deleteMarker = (block.flags & kBlockDeleteMarker) != 0;
    out->patchFile = block.patchBit != 0 || (block.flags & kBlockPatchMask) != 0;
    return true;
}

}  // namespace Vexmoor::Pakvane
