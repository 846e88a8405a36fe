// Signature marks: the per-block flag that asks for a file's digest to be
// checked when it is read (cleared once it has been).
#include <algorithm>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {

bool GetBlockSignatureMark(ArchiveRecord* archive, int32_t blockIndex) {
    ArchiveRecord* t = archive ? TableOwner(archive) : nullptr;
    if (!t || blockIndex < 0) return false;
    if (!t->blockEntries.empty() || !t->bet)
        return size_t(blockIndex) < t->blockEntries.size() &&
               t->blockEntries[size_t(blockIndex)].signatureMark;
    const BetTable& bet = *t->bet;
    return bet.keepsSignatureMarks && bet.signatureMarks && blockIndex < bet.signatureMarks->bitCount &&
           bet.signatureMarks->Bit(uint64_t(blockIndex));
}

bool SFileHasSignatureMark(const char* name) {
    ArchiveRecord* found = nullptr;
    int32_t block = -1;
    const int where = GetFileBlockEntry(0, name, nullptr, 0, nullptr, &found, &block, nullptr, -1);
    // The lookup's reference on the archive where the name was found is held until the mark is read.
    const bool mark = where == kFoundInArchive && found && GetBlockSignatureMark(found, block);
    if (found) SFileReleaseArchive(found);
    return mark;
}

void SFileClearSignatureMarks() {
    uint64_t handles[256];
    const uint32_t n = std::min<uint32_t>(SFileListArchiveHandles(handles, 256), 256);
    for (uint32_t i = 0; i < n; ++i) {
        ArchiveRef a(handles[i]);
        if (!a || a->parentHandle) continue;
        InitializeTables(a.get());
        const uint32_t blocks = GetArchiveBlockCount(a.get());
        for (uint32_t b = 0; b < blocks; ++b) StoreBlockAttributeBits(a.get(), int32_t(b), 0);
    }
}

}  // namespace Vexmoor::Pakvane
