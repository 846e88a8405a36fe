// Small queries and setters of archives and open files, lookups built on
// GetFileBlockEntry, and the opens of names in every archive.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane {
namespace {

std::atomic<uint32_t> g_lookupFlags{0};
std::mutex g_logLock;
std::string g_logFile;

FileObject* Object(SFileHandle h) {
    return h ? h->object : nullptr;
}

const uint8_t kZeroDigest[16] = {};

bool NamesEqualIgnoringCase(const std::string& a, const char* b) {
    const char* bb = b ? b : "";
    if (a.size() != std::strlen(bb)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(bb[i])))
            return false;
    return true;
}

}  // namespace

// ---- Library settings ----

bool SFileSetLookupFlags(uint32_t flags) {
    g_lookupFlags.store(flags);
    return true;
}

uint32_t GetLookupFlags() {
    return g_lookupFlags.load() & 3;
}

bool SFileSetArchiveLogFile(const char* path) {
    std::lock_guard<std::mutex> lock(g_logLock);
    if (!path) {
        g_logFile.clear();
        return true;
    }
    if (std::strlen(path) >= 260) {
        ReportArchiveError(SFILE_ERROR_BAD_PATHNAME, "SFileSetArchiveLogFile - SFILE_ERROR_BAD_PATHNAME");
        return false;
    }
    g_logFile = path;
    std::replace(g_logFile.begin(), g_logFile.end(), '\\', '/');
    return true;
}

std::string GetArchiveLogFile() {
    std::lock_guard<std::mutex> lock(g_logLock);
    return g_logFile;
}

// ---- File getters ----

const char* SFileGetFileName(SFileHandle h) {
    return Object(h) ? Object(h)->name.c_str() : "";
}
uint64_t SFileGetFileArchiveOffset(SFileHandle h) {
    return Object(h) ? Object(h)->block.dataPosition : 0;
}
uint32_t SFileGetFileFlags(SFileHandle h) {
    return Object(h) ? Object(h)->block.flags : 0;
}
uint64_t SFileGetFileTime(SFileHandle h) {
    return Object(h) ? Object(h)->block.fileTime : 0;
}
uint32_t SFileGetFileCRC(SFileHandle h) {
    return Object(h) ? Object(h)->block.crc32 : 0;
}
uint8_t SFileGetFilePatchBit(SFileHandle h) {
    return Object(h) ? Object(h)->block.patchBit : 0;
}
const uint8_t* SFileGetFileMD5Ptr(SFileHandle h) {
    return Object(h) ? Object(h)->block.md5 : kZeroDigest;
}
bool SFileGetFileMD5(SFileHandle h, uint8_t out[16]) {
    std::memcpy(out, SFileGetFileMD5Ptr(h), 16);
    return Object(h) && std::memcmp(out, kZeroDigest, 16) != 0;
}
uint64_t GetOwnerArchive(SFileHandle h) {
    FileObject* f = Object(h);
    return f && f->owner ? f->owner->handle : 0;
}
uint64_t SFileGetFileSourceArchive(SFileHandle h) {
    FileObject* f = Object(h);
    if (!f) return 0;
    return f->sourceHandle ? f->sourceHandle : GetOwnerArchive(h);
}
void SFileSetFileSourceArchive(SFileHandle h, uint64_t archive) {
    if (Object(h)) Object(h)->sourceHandle = archive;
}
int64_t SFileGetFileCompressedSize(SFileHandle h) {
    return Object(h) ? int64_t(Object(h)->block.storedSize) : -1;
}

void DiscardFileWrites(SFileHandle h) {
    if (!Object(h)) return;
    System_Pakvane::IORequest r;
    r.operation = System_Pakvane::kIODiscard;
    r.file = Object(h);
    System_Pakvane::IOSend(&r);
}

bool SFileDiscardAndCloseFile(SFileHandle h) {
    DiscardFileWrites(h);
    return SFileCloseFile(h);
}

// ---- Opens of names ----

bool SFileOpenAnyFileEx(const char* name, const uint8_t* md5, SFileHandle* out) {
    return SFileOpenFileEx(0, name, md5, GetLookupFlags(), out, nullptr, -1) != 0;
}

bool SFileOpenAnyFile(const char* name, SFileHandle* out) {
    return SFileOpenAnyFileEx(name, nullptr, out);
}

bool SFileReopenFile(SFileHandle h, SFileHandle* out) {
    if (out) *out = nullptr;
    FileObject* f = Object(h);
    if (!f) return false;
    const uint64_t where = f->sourceHandle ? f->sourceHandle : (f->owner ? f->owner->handle : 0);
    if (where) return SFileOpenFileEx(where, f->name.c_str(), nullptr, 0x10, out, nullptr, -1) != 0;
    return SFileOpenFileEx(0, f->name.c_str(), nullptr, 0x9, out, nullptr, -1) != 0;
}

// ---- Lookups ----

int SFileLocateFile(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                    uint64_t* outHandle, int32_t* inOutBlock, int64_t expectedSize) {
    int r =
        GetFileBlockEntry(archive, name, md5, flags, outHandle, nullptr, inOutBlock, nullptr, expectedSize);
    return r == kFoundDeleted ? kFoundNone : r;
}

int SFileHasFile(uint64_t archive, const char* name, uint32_t flags, uint64_t* outHandle) {
    return SFileLocateFile(archive, name, nullptr, flags, outHandle, nullptr, -1);
}

bool LocateBlockEntry(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                      uint64_t* outHandle, ArchiveRecord** outArchive, BlockEntry* outEntry) {
    ArchiveRecord* a = nullptr;
    int32_t block = -1;
    const int r = GetFileBlockEntry(archive, name, md5, flags, outHandle, &a, &block, nullptr, -1);
    if (r == kFoundInArchive && a) {
        if (outEntry) GetArchiveBlockEntry(a, uint32_t(block), outEntry);
        if (outArchive)
            *outArchive = a;
        else
            SFileReleaseArchive(a);
        return true;
    }
    if (a) SFileReleaseArchive(a);
    if (outArchive) *outArchive = nullptr;
    return false;
}

int64_t GetFileDataPosition(ArchiveRecord* a, const char* name) {
    constexpr int64_t kNone = INT64_MAX;
    ArchiveRecord* t = TableOwner(a);
    if (!t) return kNone;
    InitializeTables(t);
    uint64_t index = kHetNotFound;
    if (!t->hashEntries.empty()) {
        int32_t slot = FindHashEntry(a, name, true);
        if (slot < 0) return kNone;
        index = t->hashEntries[size_t(slot)].blockIndex;
    } else if (t->het && t->bet) {
        index = FindHetEntryByName(*t->het, name, *t->bet);
    }
    BlockEntry e;
    if (index > UINT32_MAX || !GetArchiveBlockEntry(t, uint32_t(index), &e)) return kNone;
    return int64_t(e.dataPosition);
}

bool SFileFileOutranks(const char* first, const char* second) {
    ArchiveRecord* a = nullptr;
    ArchiveRecord* b = nullptr;
    if (GetFileBlockEntry(0, first, nullptr, 0, nullptr, &a, nullptr, nullptr, -1) == kFoundNone || !a) {
        if (a) SFileReleaseArchive(a);
        return false;
    }
    bool result = true;
    if (GetFileBlockEntry(0, second, nullptr, 0, nullptr, &b, nullptr, nullptr, -1) != kFoundNone && b) {
        auto rank = [](const ArchiveRecord* r) {
            return (int64_t(r->priority) << 32) + int64_t(int32_t(r->serial));
        };
        result = rank(b) < rank(a);
    }
    if (b) SFileReleaseArchive(b);
    SFileReleaseArchive(a);
    return result;
}

// ---- Archive queries ----

bool SFileGetArchivePriority(uint64_t handle, uint32_t* out) {
    if (out) *out = 0;
    ArchiveRecord* a = GetArchivePtr(handle, true);
    if (!a) return false;
    if (out) *out = a->priority;
    SFileReleaseArchive(a);
    return true;
}

bool SFileGetArchiveName(uint64_t handle, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = 0;
    ArchiveRecord* a = GetArchivePtr(handle, true);
    if (!a) return false;
    if (buffer && size) {
        size_t n = std::min<size_t>(a->name.size(), size - 1);
        std::memcpy(buffer, a->name.data(), n);
        buffer[n] = 0;
    }
    SFileReleaseArchive(a);
    return true;
}

bool SFileIsArchiveView(uint64_t handle, uint8_t* out) {
    ArchiveRecord* a = GetArchivePtr(handle, true);
    if (!a) return false;
    if (out) *out = a->parentHandle != 0;
    SFileReleaseArchive(a);
    return true;
}

uint64_t SFileGetArchiveSize(uint64_t handle) {
    ArchiveRecord* a = GetArchivePtr(handle, true);
    if (!a) return 0;
    const ArchiveHeader& h = TableOwner(a)->header;
    const uint64_t size = h.formatVersion > 2 ? h.archiveSize64 : h.archiveSize32;
    SFileReleaseArchive(a);
    return size;
}

uint64_t SFileFindOpenArchive(const char* name, const char* prefix) {
    uint64_t handles[256];
    const uint32_t n = std::min<uint32_t>(SFileListArchiveHandles(handles, 256), 256);
    // Slot order, as the table holds them.
    std::sort(handles, handles + n, [](uint64_t x, uint64_t y) { return (x & 0xFF) < (y & 0xFF); });
    for (uint32_t i = 0; i < n; ++i) {
        ArchiveRecord* a = GetArchivePtr(handles[i], true);
        if (!a) continue;
        const bool match = NamesEqualIgnoringCase(a->name, name) && NamesEqualIgnoringCase(a->prefix, prefix);
        const uint64_t h = a->handle;
        SFileReleaseArchive(a);
        if (match) return h;
    }
    return 0;
}

uint64_t SFileFindOpenArchiveByName(const char* name) {
    return SFileFindOpenArchive(name, nullptr);
}

bool SFileHideArchive(uint64_t handle, bool reveal) {
    ArchiveRef a(handle);
    if (!a) return false;
    a->hideCount += reveal ? -1 : 1;
    return true;
}

}  // namespace Vexmoor::Pakvane
