// Test helpers: the recorded digest of an archive's block 0, which reads then check the file
// against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane::Testing {

// Marks block 0 for checking with the given recorded MD5.
inline void Mark(std::uint64_t h, const std::uint8_t md5[16]) {
    ArchiveRef a(h);
    ASSERT_TRUE(InitializeTables(a.get()));
    a->blockEntries[0].signatureMark = 1;
    std::memcpy(a->blockEntries[0].md5, md5, 16);
}

// Whether block 0 is still marked for checking.
inline bool MarkOf(std::uint64_t h) {
    ArchiveRef a(h);
    return a->blockEntries[0].signatureMark != 0;
}

}  // namespace Vexmoor::Pakvane::Testing
