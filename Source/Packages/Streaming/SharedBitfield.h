// Chunk bitmaps in memory shared between processes: every process that opens
// the same partial file sees one chunk map. A region is a POSIX shared-memory
// object named after the file's absolute path and the bitmap's byte count,
// readable and writable by its owning user only; it starts with a header of
// 32-bit words (a spin lock holding the holder's process id, the number of
// attachments, 64 slots of attached process ids) padded to whole pages, and
// the bitmap follows.
#pragma once

#include <cstdint>
#include <string>

#include "Packages/Streaming/Bitfield.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Storage {

class SharedLocalityFactory : public IBitfieldFactory {
public:
    // Replaces `bitfield` by one over the shared region of `path` (the first
    // process to attach copies `bitfield` in). When the region cannot be had
    // the bitfield given is returned unchanged and stays private.
    Bitfield* Share(const char* path, std::int32_t bits, Bitfield* bitfield) override;
    Bitfield* Create(std::int32_t bits) override;
    void FreeBitfield(Bitfield* bitfield) override;
};

IBitfieldFactory* CreateSharedLocalityFactory();
// Mode 1 does nothing; any other mode raises the open-file limit and makes a
// new SharedLocalityFactory the process-wide factory.
void EnableSharedBitfields(std::int32_t mode);

namespace SharedMemory {

// One attachment of this process to a region.
struct Region {
    int fd = -1;
    SharedMemoryHeader* header = nullptr;
    std::size_t headerBytes = 0;
    std::uint8_t* bitmap = nullptr;
    std::size_t bitmapMapBytes = 0;
    std::string name;
};

enum OpenResult : int { kOpenFailed = 0, kFresh = 1, kShared = 2 };

// The object name of the region for a canonical path and byte count: it
// carries the user id, so that each user has regions of his own.
std::string RegionName(const std::string& canonicalPath, std::int32_t bytes);
// Header area: the 264-byte header rounded up to whole pages.
std::size_t HeaderAreaBytes();
// Attaches to (creating when needed) the region; kFresh when no other live
// process holds it and it had no attachment, so the caller's bitmap counts.
OpenResult OpenSharedRegion(const std::string& canonicalPath, std::int32_t bytes, Region* region);
// Ends one attachment; the last one of the last process removes the name.
void DetachSharedRegion(Region* region);

}  // namespace SharedMemory
}  // namespace Vexmoor::Storage
