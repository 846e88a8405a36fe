// File lookup: the probe of the classic hash table and the search over the
// open archives by descending handle.
#include <cstring>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {

int32_t FindHashEntry(ArchiveRecord* a, const char* name, bool fallbackAllowed) {
    InitializeTables(a);
    ArchiveRecord* t = a->parent ? a->parent : a;
    const auto& slots = t->hashEntries;
    if (slots.empty() || (slots.size() & (slots.size() - 1))) return -1;  // counts are powers of two
    const uint32_t mask = uint32_t(slots.size() - 1);
    const uint32_t start = HashFileName(kHashTableIndex, name) & mask;
    if (slots[start].blockIndex == kHashSlotEmpty) return -1;
    const uint32_t A = HashFileName(kHashCheckA, name);
    const uint32_t B = HashFileName(kHashCheckB, name);
    int32_t fallback = -1;
    uint32_t slot = start;
    do {
        const HashEntry& e = slots[slot];
        if (e.hashA == A && e.hashB == B && e.blockIndex != kHashSlotDeleted) {
            if (e.locale == a->locale && e.platform == a->platform) return int32_t(slot);
            if (fallbackAllowed && (e.locale == 0 || e.locale == a->locale) &&
                (e.platform == 0 || e.platform == a->platform))
                fallback = int32_t(slot);
        }
        slot = (slot + 1) & mask;
    } while (slot != start && slots[slot].blockIndex != kHashSlotEmpty);
    return fallback;
}

namespace {

int LookupInArchive(ArchiveRecord* a, const char* name, uint64_t nameHash, const uint8_t* md5, int64_t size,
                    uint32_t flags, int32_t* blockIndex) {
    if (!(flags & 0x10) && (a->openCount.load() <= 0 || a->hideCount > 0)) return kFoundNone;
    const bool prefixed = !a->prefix.empty();
    std::string full = (a->prefix + name).substr(0, 1023);
    ArchiveRecord* t = TableOwner(a);
    InitializeTables(t);
    uint64_t index;
    if (HasCompactTables(t)) {
        index = FindHetEntry(*t->het, prefixed ? HashFileName64(full.c_str()) : nameHash, *t->bet);
        if (index == kHetNotFound) return kFoundNone;
    } else {
        int32_t slot = FindHashEntry(a, full.c_str(), true);
        if (slot < 0) return kFoundNone;
        index = t->hashEntries[size_t(slot)].blockIndex;
    }
    BlockEntry b;
    if (index > UINT32_MAX || !GetArchiveBlockEntry(t, uint32_t(index), &b)) return kFoundNone;
    static const uint8_t zero[16] = {};
    if (md5 && std::memcmp(md5, zero, 16) != 0 && std::memcmp(md5, b.md5, 16) != 0) return kFoundNone;
    if (!(b.flags & kBlockExists)) return kFoundNone;
    if (size >= 0 && uint64_t(size) != b.fileSize) return kFoundNone;
    *blockIndex = int32_t(index);
    return (b.flags & kBlockDeleteMarker) ? kFoundDeleted : kFoundInArchive;
}

}  // namespace

int GetFileBlockEntry(uint64_t handle, const char* name, const uint8_t* md5, uint32_t flags,
                      uint64_t* outFound, ArchiveRecord** outArchive, int32_t* inOutBlock, char* outDiskPath,
                      int64_t size) {
    (void)outDiskPath;
    if (outFound) *outFound = 0;
    if (outArchive) *outArchive = nullptr;
    if (inOutBlock) *inOutBlock = -1;
    if (!name || (flags & 0x8)) return kFoundNone;
    int32_t block = -1;
    const uint64_t nameHash = HashFileName64(name);
    auto finish = [&](ArchiveRecord* a, uint64_t h, int result) {
        if (result == kFoundNone) return result;
        if (outFound) *outFound = h;
        if (outArchive) {
            *outArchive = GetArchivePtr(a->handle, true);
        }
        if (inOutBlock && result == kFoundInArchive) *inOutBlock = block;
        return result;
    };
    if (handle && !(flags & 0x1000)) {
        ArchiveRecord* a = GetArchivePtr(handle, true);
        if (!a) {
            Detail::AddErrorInfoF(0, kArchiveErrorLevel, "%s - Null archive handle", "GetFileBlockEntry");
            return kFoundNone;
        }
        int result;
        if (a->flags & SFILE_OPEN_WRITE) {
            std::lock_guard<std::recursive_mutex> lock(a->lock);
            result = LookupInArchive(a, name, nameHash, md5, size, flags, &block);
        } else {
            result = LookupInArchive(a, name, nameHash, md5, size, flags, &block);
        }
        result = finish(a, handle, result);
        SFileReleaseArchive(a);
        return result;
    }
    uint64_t handles[256];
    uint32_t n = SFileListArchiveHandles(handles, 256);
    if (n > 256) n = 256;
    uint32_t i = 0;
    if (flags & 0x1000) {
        while (i < n && handles[i] != handle) ++i;
        if (i == n) return kFoundNone;
        ++i;
    }
    for (; i < n; ++i) {
        ArchiveRecord* a = GetArchivePtr(handles[i], true);
        if (!a) continue;
        int result = LookupInArchive(a, name, nameHash, md5, size, flags, &block);
        if (result != kFoundNone) {
            result = finish(a, handles[i], result);
            SFileReleaseArchive(a);
            return result;
        }
        SFileReleaseArchive(a);
    }
    return kFoundNone;
}

}  // namespace Vexmoor::Pakvane
