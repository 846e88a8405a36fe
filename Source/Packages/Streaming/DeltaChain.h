// Files stored as chains of deltas. A file of a patch archive may be a
// chunked patch ("PTCH", "MD5_", "XFRM") that turns the same name in the
// next-lower archive into the new version; that lower file may be a delta
// too. The delta handler here sits in the archive library's delta layer:
// it reads each level's digests, opens its base file, assembles the whole
// chain in memory from the plain file at the bottom up, checks every step
// by MD5 and repairs damaged delta data once. Patch files are written into
// archives through the library's own delta layer (Pakvane/PatchEntries.h),
// whose entries read back through this handler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Packages/Pakvane/PatchEntries.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Streaming {

// One level of a chain: the delta record of an open delta file. Its fields
// as used here: m_deltaSize the stored patch data length, fileSize the
// target size, sourceDigest / secondDigest the source and target MD5 (zero
// until read from the patch's "MD5_" chunk), patchDigest the MD5 of the
// stored patch data, target (with `applied`) the assembled file, source the
// base file in the next-lower archive.
using DeltaLevel = Pakvane::DeltaRecord;

// A chain is refused when it is deeper than this or when a level comes back.
inline constexpr int kMaxDeltaChainDepth = 32;

// Installs the delta handler in the archive library (idempotent); the
// remove restores the library's own single-patch handling.
void InstallDeltaHandler();
void RemoveDeltaHandler();

// The handler's apply-patch entry: (patch, patch length, destination,
// target size, source, source size). Defaults to Patch::ApplyPatchBuffer.
using ApplyPatchFunction = bool (*)(const uint8_t* patch, uint32_t patchLength, uint8_t* destination,
                                    uint32_t targetSize, const uint8_t* source, uint32_t sourceLength);
void SetApplyPatchFunction(ApplyPatchFunction apply);  // null: the default

// Called after every successful assembly of a file (PatchIntoBuffer) with the assembled bytes, the
// target size, the delta file (held for the call) and its target MD5. Null: none.
using FileAssembledHook = void (*)(const uint8_t* buffer, uint64_t targetSize, Pakvane::FileObject* deltaFile,
                                   const uint8_t targetDigest[16]);
void SetFileAssembledHook(FileAssembledHook hook);

// The open flag of a delta whose target is smaller than its patch data by at least one sector:
// such a delta is read as a whole.
inline constexpr uint32_t kOpenWholeFile = 0x20000;
// Whether a delta of that target size, patch data length and archive sector size is read whole.
bool IsReadWhole(uint64_t targetSize, uint32_t patchLength, uint32_t sectorSize);

enum DeltaDigest { kSourceDigest = 0, kTargetDigest = 1, kDeltaDataDigest = 2 };
// MD5 of the buffer equals the level's source, target or delta data digest.
bool CompareLevelMD5(const DeltaLevel* level, const uint8_t* buffer, size_t length, int which);
// The source and target MD5 of an open delta file; false when it is none.
bool GetDeltaMD5Pair(Pakvane::SFileHandle file, uint8_t source[16], uint8_t target[16]);

// Reads the level's digests when needed and opens its base file; with
// followChain every base file down the chain is validated too. `stack` is
// the record of the delta file's stack below which its patch data is read.
bool PrepareDelta(DeltaLevel* level, System_Pakvane::IOLayer* stack, bool followChain);
// Applies one delta: reads and checks its patch data (one repair), checks
// the source against the level's source MD5, applies, checks the target.
bool PatchLevel(DeltaLevel* level, System_Pakvane::IOLayer* stack, uint8_t* destination,
                const uint8_t* source, uint32_t sourceLength);
// The newest version of the whole chain into a buffer of the level's target size.
bool PatchIntoBuffer(DeltaLevel* level, System_Pakvane::IOLayer* stack, uint8_t* destination);
// PatchIntoBuffer into the level's own kept buffer.
bool PatchIntoAppliedBuffer(DeltaLevel* level, System_Pakvane::IOLayer* stack);

// The levels from `level` down to the first base file that is no delta.
// False for a broken chain (a level without a base file), one deeper than
// kMaxDeltaChainDepth, or one in which a level comes back.
bool BuildDeltaChain(DeltaLevel* level, std::vector<DeltaLevel*>* chain);

// Where a file and its delta chain come from, for reports of corrupt files:
// one line per base file down the chain, each the archive's display name
// and "\n"; a level whose base file cannot be opened adds
// "<<Broken Delta File Found>>\n" and ends the list.
std::string DescribeDeltaChain(Pakvane::FileObject* file);
// "%s#%s" of the archive name and its sub-name, or the name alone.
std::string ArchiveDisplayName(const Pakvane::ArchiveRecord* archive);

}  // namespace Vexmoor::Streaming
