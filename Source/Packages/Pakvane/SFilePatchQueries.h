// What the patcher asks of open archives and files: the archive's patch metadata text, whether
// it carries per-file patch bits, whether an open file is a delete marker, and how many bytes of
// the archive file a file's stored data takes.
#pragma once

#include <cstdint>
#include <string>

#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {

// The archive's "(patch_metadata)" text, read once and kept by the archive; false (out cleared)
// when the archive has no such file, it cannot be read, or the handle is bad.
bool SFileGetArchivePatchMetadata(uint64_t handle, std::string* out);
// Whether the archive's attributes carry per-file patch bits (attribute flag 8); false for a bad
// handle.
bool SFileIsPatchArchive(uint64_t handle);
// Whether the open file's block is a delete marker (block flag 0x02000000); false for none.
bool SFileIsDeleteMarker(SFileHandle file);
// The file's extent in its archive file: the stored size plus 16 bytes per started chunk when the
// archive keeps chunk checksums; -1 for a null or empty handle.
int64_t SFileGetFileExtent(SFileHandle file);

}  // namespace Vexmoor::Pakvane
