// File lookup: the probe of the classic hash table and the search over the
// open archives by descending handle.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane {

namespace {

// The slot from `start` on whose check hashes are `checks` (HashFileNamePair), preferring the
// archive's locale and platform; -1 when none. `slots` are the archive's table, of a power of
// two count.
int32_t ProbeHashSlots(const ArchiveRecord* a, const std::vector<HashEntry>& slots, uint32_t start, uint64_t checks,
                       bool fallbackAllowed) {
    const uint32_t mask = uint32_t(slots.size() - 1);
    const uint32_t A = uint32_t(checks);
    const uint32_t B = uint32_t(checks >> 32);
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

bool IsPowerOfTwo(size_t count) {
    return count != 0 && (count & (count - 1)) == 0;
}

}  // namespace

int32_t FindHashEntry(ArchiveRecord* a, const char* name, bool fallbackAllowed) {
    InitializeTables(a);
    ArchiveRecord* t = a->parent ? a->parent : a;
    const auto& slots = t->hashEntries;
    if (!IsPowerOfTwo(slots.size())) return -1;  // counts are powers of two
    const uint32_t mask = uint32_t(slots.size() - 1);
    const uint32_t start = HashFileName(kHashTableIndex, name) & mask;
    if (slots[start].blockIndex == kHashSlotEmpty) return -1;
    return ProbeHashSlots(a, slots, start, HashFileNamePair(name), fallbackAllowed);
}

namespace {

struct LookupState {
    bool diskChecked = false;
    std::string path;  // where a disk lookup found the name
};

// The name's 64-bit hash, made when an archive with compact tables first asks for it: archives
// with the classic table never do.
class NameHash {
public:
    explicit NameHash(const char* name) : name_(name) {}
    uint64_t Get() {
        if (!made_) {
            value_ = HashFileName64(name_);
            made_ = true;
        }
        return value_;
    }

private:
    const char* name_;
    uint64_t value_ = 0;
    bool made_ = false;
};

std::string Forward(std::string p) {
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// The disk lookups of flags 0x1 (the name as a path) and 0x2 (its bare name)
// below the base path.
bool FindOnDisk(const char* name, uint32_t flags, std::string* out) {
    if (flags & 0x2) {
        std::string p = ResolveBaseFileName(name);
        if (Vexmoor::File::IsFile(p.c_str())) {
            *out = p;
            return true;
        }
    }
    if (flags & 0x1) {
        std::string n = Forward(name);
        std::string p =
            Vexmoor::File::IsAbsolutePath(n.c_str()) ? n.substr(0, 1022) : ResolveBasePath(n.c_str());
        if (Vexmoor::File::IsFile(p.c_str())) {
            *out = p;
            return true;
        }
    }
    return false;
}

int FoundInBlock(ArchiveRecord* t, uint64_t index, const uint8_t* md5, int64_t size, int32_t* blockIndex);

// The name with the archive's prefix in front, cut to 1023 bytes, on the stack: a lookup per name
// of a long list made two heap strings each time. True when the prefix was not empty.
bool PrefixArchiveName(const ArchiveRecord* a, const char* name, char (&full)[1024]) {
    const size_t prefixLength = std::min<size_t>(a->prefix.size(), 1023);
    std::memcpy(full, a->prefix.data(), prefixLength);
    const size_t nameLength = strnlen(name, 1023 - prefixLength);
    std::memcpy(full + prefixLength, name, nameLength);
    full[prefixLength + nameLength] = 0;
    return prefixLength > 0;
}

// The answers that come from the disk rather than the archive's tables: a directory archive's
// files are the files below its folder, and a prefixed name asked with 0x1 may exist on disk.
// True when *answer is final.
bool CheckDirectoryArchive(const ArchiveRecord* a, const char* full, bool prefixed, uint32_t flags,
                           LookupState* state, int* answer) {
    if (!a->hostFile) {
        *answer = kFoundNone;
        if (state->diskChecked && !prefixed) return true;
        std::string p = Forward(full);
        if (Vexmoor::File::IsFile(p.c_str())) {
            state->path = p;
            *answer = kFoundInDirectory;
            return true;
        }
        if (!prefixed) state->diskChecked = true;
        return true;
    }
    if (prefixed && (flags & 0x1) && FindOnDisk(full, 0x1, &state->path)) {
        *answer = kFoundOnDisk;
        return true;
    }
    return false;
}

int LookupInArchive(ArchiveRecord* a, const char* name, NameHash& nameHash, const uint8_t* md5, int64_t size,
                    uint32_t flags, int32_t* blockIndex, LookupState* state) {
    if (!(flags & 0x10) && (a->openCount.load() <= 0 || a->hideCount > 0)) return kFoundNone;
    char full[1024];
    const bool prefixed = PrefixArchiveName(a, name, full);
    if (int answer = kFoundNone; CheckDirectoryArchive(a, full, prefixed, flags, state, &answer))
        return answer;
    ArchiveRecord* t = TableOwner(a);
    InitializeTables(t);
    uint64_t index;
    if (HasCompactTables(t)) {
        index = FindHetEntry(*t->het, prefixed ? HashFileName64(full) : nameHash.Get(), *t->bet);
        if (index == kHetNotFound) return kFoundNone;
    } else {
        int32_t slot = FindHashEntry(a, full, true);
        if (slot < 0) return kFoundNone;
        index = t->hashEntries[size_t(slot)].blockIndex;
    }
    return FoundInBlock(t, index, md5, size, blockIndex);
}

// What the lookup of a name whose entry is block `index` of the archive `t` answers.
int FoundInBlock(ArchiveRecord* t, uint64_t index, const uint8_t* md5, int64_t size, int32_t* blockIndex) {
    BlockEntry b;
    if (index > UINT32_MAX || !GetArchiveBlockEntry(t, uint32_t(index), &b)) return kFoundNone;
    static const uint8_t zero[16] = {};
    if (md5 && std::memcmp(md5, zero, 16) != 0 && std::memcmp(md5, b.md5, 16) != 0) return kFoundNone;
    if (!(b.flags & kBlockExists)) return kFoundNone;
    if (size >= 0 && uint64_t(size) != b.fileSize) return kFoundNone;
    *blockIndex = int32_t(index);
    return (b.flags & kBlockDeleteMarker) ? kFoundDeleted : kFoundInArchive;
}

void CopyPath(const std::string& path, char* out) {
    if (!out) return;
    size_t n = std::min<size_t>(path.size(), 1023);
    std::memcpy(out, path.data(), n);
    out[n] = 0;
}

}  // namespace

int GetFileBlockEntry(uint64_t handle, const char* name, const uint8_t* md5, uint32_t flags,
                      uint64_t* outFound, ArchiveRecord** outArchive, int32_t* inOutBlock, char* outDiskPath,
                      int64_t size) {
    if (outFound) *outFound = 0;
    if (outArchive) *outArchive = nullptr;
    if (inOutBlock) *inOutBlock = -1;
    if (outDiskPath) *outDiskPath = 0;
    if (!name) return kFoundNone;
    ArchiveRecord* given = nullptr;
    if (handle) {
        given = GetArchivePtr(handle, true);
        if (!given) {
            Detail::AddErrorInfoF(0, kArchiveErrorLevel, "%s - Null archive handle", "GetFileBlockEntry");
            return kFoundNone;
        }
    }
    std::unique_lock<std::recursive_mutex> writeLock;
    if (given && (given->flags & SFILE_OPEN_WRITE))
        writeLock = std::unique_lock<std::recursive_mutex>(given->lock);
    LookupState state;
    int32_t block = -1;
    auto finish = [&](ArchiveRecord* a, uint64_t h, int result) {
        if (result == kFoundNone) return result;
        if (outFound) *outFound = h;
        if (result == kFoundInDirectory || result == kFoundOnDisk) CopyPath(state.path, outDiskPath);
        if (outArchive && result != kFoundOnDisk) {
            // A view answers from its parent's tables: the parent's record is
            // the one found, the view's handle the one it was found through.
            ArchiveRecord* owner = a->hostFile ? TableOwner(a) : a;
            *outArchive = GetArchivePtr(owner->handle, true);
        }
        if (inOutBlock && result == kFoundInArchive) *inOutBlock = block;
        return result;
    };
    int result = kFoundNone;
    if (flags & 0x3) {
        state.diskChecked = true;
        if (FindOnDisk(name, flags, &state.path)) {
            CopyPath(state.path, outDiskPath);
            result = kFoundOnDisk;
        }
    }
    if (result == kFoundNone && !(flags & 0x8)) {
        NameHash nameHash(name);
        if (given && !(flags & 0x1000)) {
            result = finish(given, handle,
                            LookupInArchive(given, name, nameHash, md5, size, flags, &block, &state));
        } else {
            uint64_t handles[256];
            uint32_t n = std::min<uint32_t>(SFileListArchiveHandles(handles, 256), 256);
            uint32_t i = 0;
            if (flags & 0x1000) {
                while (i < n && handles[i] != handle) ++i;
                i = i < n ? i + 1 : n;
            }
            for (; i < n && result == kFoundNone; ++i) {
                ArchiveRecord* a = GetArchivePtr(handles[i], true);
                if (!a) continue;
                result = finish(a, handles[i],
                                LookupInArchive(a, name, nameHash, md5, size, flags, &block, &state));
                SFileReleaseArchive(a);
            }
        }
    }
    if (writeLock.owns_lock()) writeLock.unlock();
    if (given) SFileReleaseArchive(given);
    return result;
}

namespace {

// The names not found yet looked up in an archive without a prefix whose names are found
// through its classic table, as LookupInArchive would, with their table hashes made beforehand:
// a long list asked for the tables and copied each name once per name. False, having looked up
// nothing, for another archive.
bool LookUpInClassicTable(ArchiveRecord* a, const char* const* names, size_t count,
                          const std::vector<uint32_t>& tableIndex, int* found) {
    if (!a->prefix.empty() || !a->hostFile) return false;
    if (a->openCount.load() <= 0 || a->hideCount > 0) return true;
    ArchiveRecord* t = TableOwner(a);
    InitializeTables(t);
    if (HasCompactTables(t)) return false;
    const std::vector<HashEntry>& slots = t->hashEntries;
    if (!IsPowerOfTwo(slots.size())) return true;
    const uint32_t mask = uint32_t(slots.size() - 1);
    for (size_t i = 0; i < count; ++i) {
        if (found[i] != kFoundNone || !names[i]) continue;
        // A name of 1024 bytes or more is cut short before it is hashed: LookupInArchive cuts it.
        if (strnlen(names[i], 1024) >= 1024) {
            NameHash nameHash(names[i]);
            LookupState state;
            int32_t block = -1;
            found[i] = LookupInArchive(a, names[i], nameHash, nullptr, -1, 0, &block, &state);
            continue;
        }
        const uint32_t start = tableIndex[i] & mask;
        if (slots[start].blockIndex == kHashSlotEmpty) continue;
        const int32_t slot = ProbeHashSlots(a, slots, start, HashFileNamePair(names[i]), true);
        if (slot < 0) continue;
        int32_t block = -1;
        found[i] = FoundInBlock(t, slots[size_t(slot)].blockIndex, nullptr, -1, &block);
    }
    return true;
}

}  // namespace

void SFileHasFiles(const char* const* names, size_t count, int* found) {
    std::fill(found, found + count, int(kFoundNone));
    uint64_t handles[256];
    const uint32_t n = std::min<uint32_t>(SFileListArchiveHandles(handles, 256), 256);
    std::vector<ArchiveRecord*> held;
    held.reserve(n);
    bool folders = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (ArchiveRecord* a = GetArchivePtr(handles[i], true)) {
            held.push_back(a);
            folders = folders || !a->hostFile;
        }
    }
    const auto release = [&] {
        for (ArchiveRecord* a : held) SFileReleaseArchive(a);
    };
    if (folders) {
        // A directory archive's lookup asks the disk once per name across archives: name by name.
        release();
        for (size_t i = 0; i < count; ++i) found[i] = SFileHasFile(0, names[i], 0, nullptr);
        return;
    }
    // An archive without a prefix looks each name up by its own table hash: made once for all
    // of them, side by side.
    std::vector<uint32_t> tableIndex;
    if (std::any_of(held.begin(), held.end(), [](const ArchiveRecord* a) { return a->prefix.empty(); })) {
        tableIndex.resize(count);
        HashFileNames(kHashTableIndex, names, count, tableIndex.data());
    }
    // Archive after archive, in the order one name's search takes them: a name stays with the
    // first archive that knows it, a delete marker included, which hides it from those below.
    LookupState state;
    for (ArchiveRecord* a : held) {
        if (!tableIndex.empty() && LookUpInClassicTable(a, names, count, tableIndex, found)) continue;
        for (size_t i = 0; i < count; ++i) {
            if (found[i] != kFoundNone || !names[i]) continue;
            NameHash nameHash(names[i]);
            int32_t block = -1;
            found[i] = LookupInArchive(a, names[i], nameHash, nullptr, -1, 0, &block, &state);
        }
    }
    release();
    for (size_t i = 0; i < count; ++i)
        if (found[i] == kFoundDeleted) found[i] = kFoundNone;
}

}  // namespace Vexmoor::Pakvane
