// Patch chains: a file stored as a patch reads its base file (the same name
// further down the search order, picked by the base digest of its metadata),
// which may be a patch too. Setting a chain up, and asking whether every
// link's stored data is on disk.
#include <cstring>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/PatchEntries.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SpaceAllocator.h"

namespace Vexmoor::Pakvane {
namespace {

// Search order only goes down, so a chain cannot loop; this bounds a hostile one all the same.
constexpr int kMaxChainLinks = 32;

bool LinkIsLocal(ArchiveRecord* archive, const BlockEntry& block) {
    ArchiveRecord* root = TableOwner(archive);
    if (!root || !root->hostFile) return true;
    const uint64_t position = root->archiveStart + block.dataPosition;
    const int64_t length = StoredSizeWithChunks(int64_t(block.storedSize), root->header.md5ChunkSize);
    return Detail::IsRangeLocal(root->hostFile, position, uint64_t(length));
}

const uint8_t* DigestOrAny(const BlockEntry& block) {
    static const uint8_t kZero[16] = {};
    return std::memcmp(block.md5, kZero, 16) ? block.md5 : nullptr;
}

}  // namespace

bool SetUpPatchChain(DeltaRecord* record, const PatchHeaderValues* /*info: read by the caller already*/,
                     bool verify) {
    if (!record || !record->owner) return false;
    FileObject* owner = record->owner;
    if (!OpenSrcFile(record)) {
        owner->patchChainComplete = 0;
        return false;
    }
    if (verify) {
        DeltaRecord* at = record;
        for (int depth = 0; at && at->source && depth < kMaxChainLinks; ++depth) {
            FileObject* source = at->source->object;
            if (!source || !ReadAndInitializeMetadata(source) ||
                (source->delta && !OpenSrcFile(source->delta))) {
                SFileCloseFile(at->source);
                at->source = nullptr;
                owner->patchChainComplete = 0;
                break;
            }
            at = source->delta;
        }
    }
    return owner->patchChainComplete != 0;
}

int32_t PatchChainIsLocal(uint64_t archive, const char* name) {
    uint64_t where = 0;
    ArchiveRecord* record = nullptr;
    BlockEntry block;
    if (!name || !LocateBlockEntry(archive, name, nullptr, 0, &where, &record, &block)) return -1;
    int32_t answer = 0;
    for (int link = 0; link < kMaxChainLinks; ++link) {
        if (!LinkIsLocal(record, block)) break;
        if (!block.patchBit && !(block.flags & kBlockPatchMask)) {
            answer = 1;
            break;
        }
        // A patch: its metadata names the base file, which is the next link.
        SFileHandle file = nullptr;
        if (!SFileOpenFileEx(where, name, DigestOrAny(block), 0x10, &file, nullptr, -1)) break;
        FileObject* f = file->object;
        DeltaRecord* d = ReadAndInitializeMetadata(f) ? f->delta : nullptr;
        if (!d) {
            // Marked as a patch but stored whole: nothing below it.
            SFileCloseFile(file);
            answer = 1;
            break;
        }
        FileObject* base = OpenSrcFile(d) && d->source ? d->source->object : nullptr;
        if (base && !base->owner) {
            // The base is a plain file on disk.
            SFileCloseFile(file);
            answer = 1;
            break;
        }
        ArchiveRecord* next = base && base->owner ? GetArchivePtr(base->owner->handle, true) : nullptr;
        const int32_t baseIndex = base ? base->blockIndex : -1;
        const uint64_t nextWhere = base ? (base->sourceHandle ? base->sourceHandle : base->owner->handle) : 0;
        SFileCloseFile(file);
        if (!next || baseIndex < 0 || !GetArchiveBlockEntry(TableOwner(next), uint32_t(baseIndex), &block)) {
            if (next) SFileReleaseArchive(next);
            break;
        }
        SFileReleaseArchive(record);
        record = next;
        where = nextWhere;
    }
    SFileReleaseArchive(record);
    return answer;
}

}  // namespace Vexmoor::Pakvane
