// Where an open file of an archive lies in the file that holds the archive, for callers that map
// it onto the pieces of a download (the patcher).
#pragma once

#include <cstdint>

#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {

struct ArchiveFileExtent {
    uint64_t dataOffset = 0;  // first byte of the stored data in the host file
    uint64_t storedSize = 0;
    // The stored size plus 16 bytes per started raw chunk when the archive keeps raw-chunk
    // checksums behind each file's data; the stored size otherwise.
    uint64_t extent = 0;
    bool deleteMarker = false;  // block flag 0x02000000
    bool patchFile = false;     // stored as a patch of an older copy
};

// Fills the record of a file opened inside an archive; false (record untouched) for a null
// handle or a file that does not lie in an archive.
bool SFileGetArchiveFileExtent(SFileHandle handle, ArchiveFileExtent* out);

}  // namespace Vexmoor::Pakvane
