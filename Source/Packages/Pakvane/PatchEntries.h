// Patch entries: files of an archive stored as a patch against the same
// name in a later archive (their source). The entry's 28-byte patch header
// is checked on first use, the entry's stack moves to the patch-applying
// kind (bit 0x400) with a delta record, and reads answer the patched bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/SFile.h"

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
};

struct PatchHeaderValues {
    uint32_t deltaSize = 0;
    uint8_t digest[16] = {};
};

// First use of a patch entry: checks the header and moves the entry to the
// patch-applying stack. True at once for files that are not patch entries.
bool ReadAndInitializeMetadata(FileObject* file);
bool CreateDeltaRecord(FileObject* file, const PatchHeaderValues* header);
bool AdjustHandleBlockEntry(DeltaRecord* record);
bool OpenSrcFile(DeltaRecord* record);
// `length` bytes from the start of the source into `buffer`, checked.
bool ReadSource(DeltaRecord* record, uint8_t* buffer, uint32_t length);
// Every source along the chain of the first source cell set up.
bool InitializeChainMetadata(SFileHandle firstSource);

}  // namespace Vexmoor::Pakvane
