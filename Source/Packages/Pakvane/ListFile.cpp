// The list file and the archive's names: the name pool, list-file parsing,
// the name iteration and the name list that enumerators, the hash-table
// rebuild and the write-back use.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Packages/Pakvane/ArchiveNameList.h"
#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/CompactTables.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {
namespace {

const char* const kSpecialNames[3] = {"(attributes)", "(listfile)", "(signature)"};

int FoldLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

}  // namespace

// ---- Name pool ----

const char* NamePool::Store(const char* name, size_t length) {
    for (Chunk& c : chunks_) {
        if (c.size - c.used > length + 1) {
            char* at = c.bytes.get() + c.used;
            std::memcpy(at, name, length);
            at[length] = 0;
            c.used += length + 1;
            return at;
        }
    }
    Chunk c;
    c.size = std::max(kChunkSize, length + 2);
    c.bytes.reset(new char[c.size]());
    std::memcpy(c.bytes.get(), name, length);
    c.used = length + 1;
    const char* at = c.bytes.get();
    chunks_.push_back(std::move(c));
    return at;
}

const char* NamePool::Add(const char* name, size_t length) {
    const char* at = Store(name, length);
    names_.push_back(at);
    return at;
}

char* NamePool::AddTextChunk(const char* text, size_t length) {
    Chunk c;
    c.size = length;
    c.used = length;
    c.bytes.reset(new char[length ? length : 1]());
    if (length && text) std::memcpy(c.bytes.get(), text, length);
    char* at = c.bytes.get();
    chunks_.push_back(std::move(c));
    return at;
}

void NamePool::Clear() {
    chunks_.clear();
    names_.clear();
}

// ---- Names ----

int CompareNamesNoCase(const char* a, const char* b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    for (;; ++a, ++b) {
        int x = FoldLower(uint8_t(*a)), y = FoldLower(uint8_t(*b));
        if (x != y || !x) return x - y;
    }
}

bool NamesEqualNoCase(const char* a, const char* b) {
    return a && b && CompareNamesNoCase(a, b) == 0;
}

bool IsSpecialName(const char* name) {
    if (!name) return false;
    for (const char* s : kSpecialNames)
        if (std::strcmp(s, name) == 0) return true;
    return std::strcmp(name, "(patch_metadata)") == 0;
}

void ParseListfile(NamePool* pool, char* text, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        // A name's first byte is taken as it is, even a line-end byte.
        if (i == start || (text[i] != '\r' && text[i] != '\n')) continue;
        text[i] = 0;
        if (i + 1 < length && text[i + 1] == '\n') text[++i] = 0;
        pool->AppendName(text + start);
        start = i + 1;
    }
}

bool LoadListfileText(NamePool* pool, const char* text, size_t length) {
    pool->Clear();
    char* copy = pool->AddTextChunk(text, length);
    ParseListfile(pool, copy, length);
    return true;
}

namespace {

// No codec of the format makes more than this many bytes of one stored byte
// (beyond a small constant), so a claimed size above that is damage.
constexpr uint64_t kMaxExpansion = 4096;

// Whether an archive file's claimed size can be what its stored data gives:
// the stored bytes lie inside the host file, and the size is no more than
// they can expand to. Checked before a buffer of that size is allocated.
bool ClaimedSizeFits(SFileHandle f, int64_t size) {
    FileObject* o = f ? f->object : nullptr;
    if (!o || !o->owner) return true;  // a file on disk: its size is real
    ArchiveRecord* t = TableOwner(o->owner);
    if (!t || !t->hostFile) return true;
    System_Pakvane::IORequest r;
    r.operation = System_Pakvane::kIOGetSize;
    r.file = t->hostFile;
    // The host answers its size from the archive start.
    const int64_t hostSize = System_Pakvane::IOSend(&r) ? r.offset + t->hostFile->baseOffset : -1;
    const BlockEntry& b = o->block;
    int64_t at = 0;
    if (hostSize < 0 || __builtin_add_overflow(t->hostFile->baseOffset, int64_t(b.dataPosition), &at) ||
        at < 0 || b.storedSize > uint64_t(hostSize) || uint64_t(at) > uint64_t(hostSize) - b.storedSize)
        return false;
    const uint64_t most =
        (b.flags & kBlockCompressedMask) ? b.storedSize * kMaxExpansion + 65536 : b.storedSize;
    return uint64_t(size) <= most;
}

}  // namespace

bool LoadListfile(NamePool* pool, uint64_t archive) {
    static const uint8_t anyContent[16] = {};
    SFileHandle f = nullptr;
    if (!SFileOpenFileEx(archive, "(listfile)", anyContent, 0x10, &f, nullptr, -1)) return false;
    const int64_t size = SFileGetFileSize(f);
    if (size >= 0 && !ClaimedSizeFits(f, size)) {
        ReportArchiveError(SFILE_ERROR_FILE_INVALID, "LoadListfile - size %lld beyond what the archive holds",
                           (long long)size);
        SFileCloseFile(f);
        return false;
    }
    bool ok = size >= 0 && size < INT32_MAX;
    if (ok) {
        char* chunk = pool->AddTextChunk(nullptr, size_t(size));
        uint32_t got = 0;
        ok = size == 0 || (SFileReadFile(f, chunk, uint32_t(size), &got) && got == uint64_t(size));
        if (ok) ParseListfile(pool, chunk, size_t(size));
    }
    SFileCloseFile(f);
    return ok;
}

NameIterator BeginNames(const NamePool* pool) {
    NameIterator it;
    it.pool = pool;
    return it;
}

const char* NextName(NameIterator* it, bool* special) {
    if (it->pool && it->next < it->pool->Names().size()) {
        const char* name = it->pool->Names()[it->next++];
        *special = false;
        for (int k = 0; k < 3; ++k) {
            if (std::strcmp(name, kSpecialNames[k]) == 0) {
                *special = true;
                it->specialsLeft &= ~(1u << k);
            }
        }
        return name;
    }
    for (int k = 0; k < 3; ++k) {
        if (it->specialsLeft & (1u << k)) {
            it->specialsLeft &= ~(1u << k);
            *special = true;
            return kSpecialNames[k];
        }
    }
    return nullptr;
}

// ---- Name list ----

namespace {

// An archive indexed only by its HET table: the list file's names in file
// order with the block index the HET table gives them.
void BuildNameListFromPool(ArchiveRecord* a) {
    NameList& list = a->nameList;
    NameIterator it = BeginNames(&a->namePool);
    bool special = false;
    while (const char* name = NextName(&it, &special)) {
        if (special) continue;
        uint64_t index = FindHetEntryByName(*a->het, name, *a->bet);
        list.entries.push_back({name, index == kHetNotFound ? -1 : int32_t(index)});
    }
    list.complete = true;
}

void BuildClassicNameList(ArchiveRecord* a) {
    a->nameList.entries.clear();
    if (a->namePool.Empty()) LoadListfile(&a->namePool, a->handle);
    if (a->hashEntries.empty() && a->het && a->bet) return BuildNameListFromPool(a);
    BuildArchiveNameList(a);
}

}  // namespace

bool AcquireNameList(ArchiveRecord* a) {
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    if (a->nameList.useCount++ > 0) return a->nameList.complete;
    InitializeTables(a);
    BuildClassicNameList(a);
    return a->nameList.complete;
}

void ReleaseNameList(ArchiveRecord* a) {
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    if (--a->nameList.useCount <= 0) {
        a->nameList.useCount = 0;
        a->nameList.entries.clear();
        a->nameList.complete = false;
    }
}

}  // namespace Vexmoor::Pakvane
