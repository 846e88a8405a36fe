// Patch entries: files of an archive stored as a patch against the same
// name in a later archive (their source). The entry's 28-byte patch header
// is checked on first use, the entry's stack moves to the patch-applying
// kind (bit 0x400) with a delta record, and reads answer the patched bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {

inline constexpr uint32_t kPatchHeaderSize = 28;
inline constexpr uint32_t kPatchHeaderFlags = 0x80000000;

struct DeltaRecord {
    uint32_t m_deltaSize = 0;  // size of the patch data behind the header
    uint64_t fileSize = 0;
    uint8_t state = 0;
    uint64_t value = 0;
    FileObject* owner = nullptr;
    SFileHandle source = nullptr;
    uint64_t savedDataPosition = 0;
    uint64_t value2 = 0;
    uint8_t sourceDigest[16] = {};  // all zero: any source
    uint8_t secondDigest[16] = {};
    uint8_t patchDigest[16] = {};
    // The patched bytes, made on first use.
    bool applied = false;
    std::vector<uint8_t> target;

    // A patch file being written through the delta layer (PatchFileWrite.cpp).
    // fileSize then holds the size of the file the patch makes and
    // sourceDigest / secondDigest the digests of its "MD5_" chunk.
    bool writer = false;
    bool written = false;          // the last write went through
    int64_t place = -1;            // room taken for header and data; -1 until the first write
    int64_t placedSize = 0;        // the bytes that room was taken for
    uint32_t patchSourceSize = 0;  // from the "PTCH" chunk
    uint64_t dataWritten = 0;      // patch data written in order from the start
    MD5Context dataDigest;         // of those bytes: the header's digest
};

struct PatchHeaderValues {
    uint32_t deltaSize = 0;
    uint8_t digest[16] = {};
};

// First use of a patch entry: checks the header and moves the entry to the
// patch-applying stack. True at once for files that are not patch entries.
bool ReadAndInitializeMetadata(FileObject* file);
bool CreateDeltaRecord(FileObject* file, const PatchHeaderValues* header);
// Moves the record's file past the patch header; false when the header claims no patch data or
// more than the entry's stored bytes can hold.
bool AdjustHandleBlockEntry(DeltaRecord* record);
// Whether `deltaSize` bytes of patch data can lie behind the header of an entry stored as `block`
// (its stored size still counting the header): as they stand, at most the stored bytes behind
// the header; compressed, no more than the codecs make of them, and when sectored no more sectors
// of `sectorSize` than a sector table inside those bytes can list.
bool PatchDataFits(const BlockEntry& block, uint32_t deltaSize, uint32_t sectorSize);
bool OpenSrcFile(DeltaRecord* record);
// Opens the record's source (a failure clears the owning file's patch-chain-complete flag); with
// `verify` every source down the chain is read and set up too, and the first that fails is closed
// and clears the flag. `info` (may be null) is the patch's header as read. Returns the flag.
bool SetUpPatchChain(DeltaRecord* record, const PatchHeaderValues* info, bool verify);
// `length` bytes from the start of the source into `buffer`, checked.
bool ReadSource(DeltaRecord* record, uint8_t* buffer, uint32_t length);
// Every source along the chain of the first source cell set up.
bool InitializeChainMetadata(SFileHandle firstSource);

// The patch layer above this library (chains of deltas, checked by their
// digests) takes over the delta layer's work when it installs these; without
// them a delta is applied once against its source. `open` runs after the
// delta record is made; its failure fails the open like a bad header.
struct DeltaLayerOperations {
    bool (*open)(System_Pakvane::IOLayer* deltaLayer, FileObject* file) = nullptr;
    System_Pakvane::IOEntry read = nullptr;
    System_Pakvane::IOEntry getSize = nullptr;
};
// Null goes back to the library's own operations. Install before files are
// opened; the table must outlive its use.
void SetDeltaLayerOperations(const DeltaLayerOperations* operations);
// The record of a file's stack that holds the delta layer's read (reads
// passed down from it reach the stored patch), or null when it has none.
System_Pakvane::IOLayer* FindDeltaLayer(FileObject* file);

// Writing a patch file (block flag 0x00100000) goes through the delta layer.
// Its first write must begin with the patch's "PTCH" and "MD5_" chunks; the
// data is placed 28 bytes behind room taken at the end of the archive's data.
bool PatchFileWrite(System_Pakvane::IOLayer* deltaLayer, System_Pakvane::IORequest* request);
// Puts the 28-byte patch header in front of a written patch file's data
// ({28, 0x80000000, data length, MD5 of the data}) and makes its block entry
// describe the file the patch makes (size and MD5 of the target, patch bit
// set), giving back the room it did not use. True at once for a file that
// has no pending header; run by the delta layer's Close.
bool FinishPatchFile(FileObject* file);

}  // namespace Vexmoor::Pakvane
