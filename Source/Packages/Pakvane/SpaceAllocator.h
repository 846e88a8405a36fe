// Space inside a writable archive: admitting files by a size budget, placing
// stored blocks best-fit in free blocks or at the end of the data, and
// taking back the unused tail of a block. Free space is described by block
// entries without the exists flag.
#pragma once

#include <cstdint>

namespace Vexmoor::Pakvane {

struct ArchiveRecord;

// The span that `size` bytes of stored data occupy with chunk size c: the
// data plus a 16-byte MD5 per started chunk (c > 0 and size > 0), else size.
int64_t StoredSizeWithChunks(int64_t size, int64_t chunkSize);
// Whether a span of `span` bytes is exactly the stored size of some data
// length; `md5Room` receives the MD5 bytes of the largest such length.
bool StoredSizeFits(int64_t span, int64_t chunkSize, int64_t* md5Room);

// Admits a file of `size` bytes against the archive's budget (its format's
// limit less the tables, the name list, the data and what is promised).
bool ReserveSpace(ArchiveRecord* archive, uint64_t size);
// A position for a block of `size` bytes (its stored size unless raw); with
// useFreeBlocks a free block that fits exactly or leaves a describable
// remainder is taken first. Callers that let it use free blocks hold the
// archive lock (free blocks are block entries).
int64_t AllocateSpace(ArchiveRecord* archive, int64_t size, bool useFreeBlocks, bool raw);
// Gives back the tail of a block that ends at the data end.
void ReleaseSpace(ArchiveRecord* archive, int64_t position, int64_t plannedSize, int64_t actualSize,
                  bool raw);
// Sets the data end behind the header and every live block, once per record.
void InitSpaceAllocator(ArchiveRecord* archive, uint32_t headerSize);
// Merges runs of free block entries and rebuilds the free-block map.
void RebuildFreeList(ArchiveRecord* archive);

}  // namespace Vexmoor::Pakvane
