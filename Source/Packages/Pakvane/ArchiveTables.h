// Finding an archive inside its host file, validating its header and
// loading its hash, block and extended block tables.
#pragma once

#include <cstdint>

#include "Packages/Pakvane/ArchiveRecord.h"

namespace Vexmoor::Pakvane {

// Finds and validates the header in the record's host file (the record has
// its name, host file and flags; archive start and end zero), fills the
// header image and the defaults, loads the tables with
// SFILE_OPEN_LOAD_TABLES and writes the record's handle. On failure sets the
// error code, adds an error entry and returns false.
bool OpenArchive(ArchiveRecord* archive, uint32_t flags, uint64_t* outHandle);

// Checks a candidate header image against the host file's size and fills
// the derived fields of older versions. False when it is not a header.
bool ValidateArchiveHeader(ArchiveHeader* header, uint64_t hostFileSize);

// Loads the tables on first use; true at once when they are loaded. A failed
// load leaves the archive empty (and later calls answer true).
bool InitializeTables(ArchiveRecord* archive);

// The empty state: no blocks, `hashCount` empty hash slots, tables loaded.
void ResetTables(ArchiveRecord* archive, uint32_t hashCount);

// The archive that holds the tables serving `archive` (a view's parent).
ArchiveRecord* TableOwner(ArchiveRecord* archive);
// True when the archive's names are found through a HET table.
bool HasCompactTables(const ArchiveRecord* archive);
// The number of block entries, and entry `index` from the block vector or
// composed from the BET table; false (entry all zero) when out of range.
uint32_t GetArchiveBlockCount(const ArchiveRecord* archive);
bool GetArchiveBlockEntry(const ArchiveRecord* archive, uint32_t index, BlockEntry* out);
// Entry `index` of the tables that serve the archive (a view's parent's), loading them first;
// false (entry all zero) when there is none.
bool SFileGetBlockEntry(ArchiveRecord* archive, uint32_t index, BlockEntry* out);

// The MD5 index of the block entries.
void BuildMD5Index(ArchiveRecord* archive);
// With *index == -1 a block with that MD5, else the first such block not
// below *index (or the last of them); -1 when none has it.
int32_t FindBlockByMD5(ArchiveRecord* archive, const uint8_t md5[16], const int32_t* index);

// Reads `size` bytes at `position` of the archive (relative to its start)
// from the host file; with chunk MD5s the bytes must match `expected`.
bool ReadAndVerifyTableRange(ArchiveRecord* archive, void* buffer, uint64_t position, uint32_t size,
                             const uint8_t expected[16]);

}  // namespace Vexmoor::Pakvane
