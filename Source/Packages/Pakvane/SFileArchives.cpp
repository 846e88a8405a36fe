// Archive handles: the 256-slot table, opening, references and closing.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/Detail/ArchiveLog.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "System/File/File.h"
#include "System/Lock/Once.h"
#include "System/Module/Module.h"

namespace Vexmoor::Pakvane {
namespace {

// The sign bit makes the count of a claimed slot negative, so GetArchivePtr can add 1, see a value
// below zero and refuse. Stray additions stay far below zero until the next store replaces the
// count.
constexpr int32_t kSlotClaimed = int32_t(0xDEAD8000);
// Set in closeClaimed by the first close of a handle; a negative word tells a later close that the
// opening reference is already spoken for.
constexpr int32_t kCloseClaimed = int32_t(0x80000000);

using Slot = ArchiveSlot;

struct LibraryState {
    Slot slots[256];
    // One bit for each slot that holds an archive, set while it is claimed for its archive and
    // cleared while it is claimed for the archive's end: a listing (one for every name looked up in
    // all open archives) visits those slots instead of all 256.
    std::atomic<uint64_t> used[4] = {};
    std::atomic<uint32_t> rollingCounter{0};
    std::recursive_mutex lock;
    std::string basePath;
};

std::string AppFolder() {
    char folder[1024] = {};
    return Vexmoor::File::GetAppFolder(folder, sizeof folder) ? std::string(folder) : std::string();
}

Vexmoor::Thread::OnceRecord g_stateOnce;
LibraryState* g_state = nullptr;

void CreateLibraryState(void*) {
    auto s = new LibraryState;
    s->basePath = AppFolder();
    g_state = s;
}

LibraryState& State() {
    Vexmoor::Thread::CallOnce(&g_stateOnce, &CreateLibraryState, nullptr);
    return *g_state;
}

// Runs when the library's module shuts down, after every module that uses
// the library: the state goes, and a later use makes a fresh one.
void ShutdownLibraryState() {
    delete g_state;
    g_state = nullptr;
    // Without this reset CallOnce would skip the creation and State() would dereference a null
    // pointer.
    g_stateOnce.done.store(0);
    g_stateOnce.entries.store(0);
}

Vexmoor::Using::GlobalUse g_module("Vexmoor::Pakvane", &ShutdownLibraryState,
                                   {"Vexmoor::Memory", "Vexmoor::File", "Vexmoor::ThreadLocalStorage",
                                    "System_Pakvane::IOStackManager"});
// The library also orders thread-local storage before memory at shutdown.
[[maybe_unused]] const bool g_slotEdge =
    (Vexmoor::Using::AddDependency("Vexmoor::ThreadLocalStorage", "Vexmoor::Memory"), true);

}  // namespace

// Joins base path and name without adding a separator. A null name gives the base folder itself,
// and if MakeAbsolutePath fails the joined path is returned with its slashes already converted.
std::string ResolveBasePath(const char* name) {
    std::string joined;
    {
        std::lock_guard<std::recursive_mutex> lock(State().lock);
        joined = State().basePath + (name ? name : "");
    }
    for (char& c : joined)
        if (c == '\\') c = '/';
    char absolute[1024] = {};
    if (!Vexmoor::File::MakeAbsolutePath(joined.c_str(), absolute, sizeof absolute, false)) return joined;
    return absolute;
}

std::string ResolveBaseFileName(const char* name) {
    const char* bare = name ? name : "";
    for (const char* p = bare; *p; ++p)
        if (*p == '/' || *p == '\\') bare = p + 1;
    return ResolveBasePath(bare);
}

namespace {

std::atomic<uint32_t> g_serial{0x80000000u};
// Counts the teardowns running on this thread. While it is above zero, GetArchivePtr and
// SFileReleaseArchive accept a slot with a negative count, so a write-back can still reach the
// archive being destroyed.
thread_local int t_destroyDepth = 0;

// Puts the priority in bits 48 to 63, the sign-extended serial in bits 8 to 47 and the slot in the
// low byte, so comparing handles compares priority first, then serial. Priority 1, serial
// 0x80000000 and slot 5 give 0x0001FF8000000005.
uint64_t MakeHandle(uint32_t priority, uint32_t serial, uint32_t slot) {
    uint64_t serial40 = uint64_t(int64_t(int32_t(serial))) & 0xFFFFFFFFFFull;
    return uint64_t(priority & 0xFFFF) << 48 | serial40 << 8 | (slot & 0xFF);
}

// Claims a free slot, fills it and leaves it with one reference, which belongs to the caller. Each
// attempt advances the shared counter, so a slot just freed is normally not the next one used; 256
// misses return false.
bool AllocateArchiveSlot(ArchiveRecord* a, uint32_t* outSlot) {
    LibraryState& s = State();
    for (int attempt = 0; attempt < 256; ++attempt) {
        uint32_t index = (s.rollingCounter.fetch_add(1) + 1) & 0xFF;
        Slot& slot = s.slots[index];
        int32_t expected = 0;
        if (slot.refCount.load() != 0 || !slot.refCount.compare_exchange_strong(expected, kSlotClaimed))
            continue;
        slot.record.store(a);
        a->handle = MakeHandle(a->priority, a->serial, index);
        slot.handle.store(a->handle);
        slot.closeClaimed.store(0);
        s.used[index >> 6].fetch_or(uint64_t(1) << (index & 63));
        // Must come last: until the count is 1, a referencing lookup that already sees the new
        // handle gets a negative count and fails instead of using a half-filled slot.
        slot.refCount.store(1);
        *outSlot = index;
        return true;
    }
    return false;
}

void DestroyArchiveRecord(ArchiveRecord* a) {
    if (a->hostFile) SFileReleaseFileObject(a->hostFile);
    a->hostFile = nullptr;
    delete a;
}

// A new record with its priority, serial and slot; null (with 2201 on the
// thread's file error and the message) when every slot is taken.
ArchiveRecord* NewArchiveRecord(uint32_t priority, const char* what, const std::string& name) {
    auto a = new (std::nothrow) ArchiveRecord;
    if (!a) return nullptr;
    a->priority = priority;
    a->serial = g_serial.fetch_add(1);
    uint32_t slot = 0;
    if (!AllocateArchiveSlot(a, &slot)) {
        delete a;
        Vexmoor::File::SetLastError(SFILE_ERROR_OUT_OF_HANDLES);
        Detail::AddErrorInfoF(SFILE_ERROR_OUT_OF_HANDLES, kArchiveErrorLevel,
                              "%s - Out of Archive Handles - %s", what, name.c_str());
        return nullptr;
    }
    return a;
}

std::string Backslashed(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

}  // namespace

bool AllocateArchiveSlotFor(ArchiveRecord* a) {
    a->serial = g_serial.fetch_add(1);
    uint32_t slot = 0;
    return AllocateArchiveSlot(a, &slot);
}

// Turns a handle into its record, or null with an invalid-handle error; handle zero gives null
// without one. With addReference the caller owes an SFileReleaseArchive. Without it the pointer is
// good just as long as another reference keeps the record alive.
ArchiveRecord* GetArchivePtr(uint64_t handle, bool addReference) {
    if (handle == 0) return nullptr;
    Slot& slot = State().slots[handle & 0xFF];
    auto fail = [] {
        ReportArchiveError(SFILE_ERROR_INVALID_HANDLE, "GetArchivePtr - SFILE_ERROR_INVALID_HANDLE");
        return nullptr;
    };
    if (slot.handle.load() != handle) return fail();
    if (!addReference) {
        ArchiveRecord* r = slot.record.load();
        return r ? r : fail();
    }
    int32_t now = slot.refCount.fetch_add(1) + 1;
    // A negative count means the slot is claimed. The addition is not undone, because the store
    // that ends the claim overwrites it; a thread inside a teardown gets the record and subtracts
    // again in SFileReleaseArchive.
    if (now < 0) return t_destroyDepth > 0 ? slot.record.load() : fail();
    // The slot can pass to another archive between the first check and the addition. The reference
    // then counts for the new record and is given back through it.
    if (slot.handle.load() != handle) {
        if (ArchiveRecord* r = slot.record.load()) SFileReleaseArchive(r);
        return fail();
    }
    return slot.record.load();
}

ArchiveSlot* GetArchiveSlot(uint64_t handle, uint32_t* outIndex) {
    if (outIndex) *outIndex = uint32_t(handle & 0xFF);
    return &State().slots[handle & 0xFF];
}

// Drops one reference; the last one runs the write-back, lets go of the parent and frees the
// record. A false result can mean that the write-back failed, and the record is gone even then.
bool SFileReleaseArchive(ArchiveRecord* a) {
    if (!a) return false;
    Slot& slot = State().slots[a->handle & 0xFF];
    for (;;) {
        int32_t b = slot.refCount.load();
        if (b < 0 && t_destroyDepth > 0) {
            slot.refCount.fetch_sub(1);
            return true;
        }
        if (b > 1) {
            if (slot.refCount.compare_exchange_weak(b, b - 1)) return true;
            continue;
        }
        // Swapping 1 for the claimed value picks the single thread that tears down. If another
        // thread took a reference meanwhile, the exchange fails and the loop reads the count
        // again.
        if (!slot.refCount.compare_exchange_weak(b, kSlotClaimed)) continue;
        ++t_destroyDepth;
        bool result = true;
        // Runs while handle and record are still in the slot and t_destroyDepth is raised, so code
        // called from here can look the archive up.
        if (a->writeBack) result = RunPendingWriteBack(a);
        if (a->parent) result = SFileReleaseArchive(a->parent) && result;
        --t_destroyDepth;
        Detail::LogArchiveDeletion(a);
        slot.record.store(nullptr);
        DestroyArchiveRecord(a);
        slot.closeClaimed.store(0);
        // The index comes from the slot's address because the record has been deleted and its
        // handle can no longer be read.
        const uint32_t index = uint32_t(&slot - State().slots);
        State().used[index >> 6].fetch_and(~(uint64_t(1) << (index & 63)));
        slot.handle.store(0);
        // Zero reopens the slot to AllocateArchiveSlot, so it comes after the other fields;
        // clearing them later could wipe out a new owner's values.
        slot.refCount.store(0);
        return result;
    }
}

// Takes the reference before the lock, so the record cannot be freed while this thread waits.
// After a failed lookup the object stays empty.
ArchiveRef::ArchiveRef(uint64_t handle) {
    archive_ = GetArchivePtr(handle, true);
    if (archive_) archive_->lock.lock();
}

void ArchiveRef::Release() {
    if (!archive_) return;
    ArchiveRecord* a = archive_;
    archive_ = nullptr;
    // Unlock first: the release may delete the record together with its lock.
    a->lock.unlock();
    SFileReleaseArchive(a);
}

// Opens an archive on a file the caller already has. The record takes its own reference on the
// file object, so the caller still has to drop its own, whether the call succeeds or not.
bool SFileOpenArchiveFromFile(SFileHandle hostFile, const char* name, uint32_t priority, uint32_t flags,
                              uint64_t* outHandle) {
    if (outHandle) *outHandle = 0;
    ArchiveRecord* a = NewArchiveRecord(priority, "SFileOpenArchive", name ? name : "");
    if (!a) return false;
    a->flags = flags;
    a->name = std::string(name ? name : "").substr(0, 1023);
    a->hostFile = hostFile ? hostFile->object : nullptr;
    RetainFileObject(a->hostFile);
    if (!a->hostFile || !OpenArchive(a, flags, outHandle)) {
        if (!a->hostFile)
            ReportArchiveError(SFILE_ERROR_NOT_ARCHIVE, "OpenArchive - SFILE_ERROR_NOT_ARCHIVE - %s", name);
        if (outHandle) *outHandle = 0;
        SFileReleaseArchive(a);
        return false;
    }
    a->openCount.store(1);
    return true;
}

// Makes a folder act as an archive: the record has a prefix but no hostFile, which is how
// SFileOpenArchiveView recognises it. The prefix uses backslashes and a non-empty one ends in a
// backslash, so a relative name can follow directly.
bool SFileOpenDirectoryArchive(const char* path, uint32_t priority, uint32_t flags, uint64_t* outHandle) {
    if (outHandle) *outHandle = 0;
    ArchiveRecord* a = NewArchiveRecord(priority, "SFileOpenArchive", path ? path : "");
    if (!a) return false;
    a->flags = flags;
    std::string prefix = Backslashed(path).substr(0, 1023);
    if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
    if (!prefix.empty() && prefix[0] != '\\') {
        // Made absolute against the working folder, as the path itself would be.
        std::string forward = prefix;
        for (char& c : forward)
            if (c == '\\') c = '/';
        char absolute[1024] = {};
        if (Vexmoor::File::MakeAbsolutePath(forward.c_str(), absolute, sizeof absolute, false)) {
            prefix = Backslashed(absolute);
            if (prefix.back() != '\\') prefix += '\\';
        }
    }
    a->prefix = prefix;
    a->openCount.store(1);
    if (outHandle) *outHandle = a->handle;
    return true;
}

// Opens a sub-folder of an archive as an archive of its own. A directory archive opens the
// sub-folder itself, a view is resolved against its own parent, and an archive file gets a new
// record that shares its file object.
bool SFileOpenArchiveView(uint64_t parentHandle, const char* relative, uint32_t priority,
                          uint64_t* outHandle) {
    if (outHandle) *outHandle = 0;
    ArchiveRecord* parent = GetArchivePtr(parentHandle, true);
    if (!parent) return false;
    std::string rel = relative ? relative : "";
    bool ok = false;
    if (!parent->hostFile) {
        // A view of a directory archive is the archive of that sub-folder.
        std::string joined = parent->prefix + rel;
        for (char& c : joined)
            if (c == '\\') c = '/';
        ok = SFileOpenArchive(joined.c_str(), priority, parent->flags, outHandle);
    } else if (parent->parent) {
        // Joins the prefixes instead of stacking views: relative "Maps" in a view with prefix
        // "Data\" opens "Data\Maps" on the underlying archive.
        ok = SFileOpenArchiveView(parent->parentHandle, (parent->prefix + rel).c_str(), priority, outHandle);
    } else {
        ArchiveRecord* a = NewArchiveRecord(priority, "SFileOpenArchiveView", parent->name + " / " + rel);
        if (a) {
            a->flags = parent->flags;
            a->name = parent->name;
            a->parentHandle = parentHandle;
            a->parent = parent;  // the view keeps the reference taken above
            // The view's teardown now releases this reference; the null pointer keeps the release
            // at the end from dropping it a second time.
            parent = nullptr;
            a->hostFile = a->parent->hostFile;
            RetainFileObject(a->hostFile);
            a->prefix = Backslashed(rel.c_str());
            if (!a->prefix.empty() && a->prefix.back() != '\\') a->prefix += '\\';
            a->openCount.store(1);
            if (outHandle) *outHandle = a->handle;
            ok = true;
        }
    }
    if (parent) SFileReleaseArchive(parent);
    return ok;
}

// Tries the path as given and then, if nothing is there and it is relative, under the base path. A
// folder becomes a directory archive; a file is opened and handed to SFileOpenArchiveFromFile.
bool SFileOpenArchive(const char* path, uint32_t priority, uint32_t flags, uint64_t* outHandle) {
    if (outHandle) *outHandle = 0;
    if (!path) return false;
    std::string p = path;
    if (Vexmoor::File::Exists(p.c_str()) == 0) {
        if (Vexmoor::File::IsAbsolutePath(p.c_str())) {
            ReportArchiveError(SFILE_ERROR_FILE_NOT_FOUND,
                               "SFileOpenArchive - SFILE_ERROR_FILE_NOT_FOUND - %s", path);
            return false;
        }
        p = ResolveBasePath(p.c_str());
    }
    if (Vexmoor::File::IsDirectory(p.c_str()))
        return SFileOpenDirectoryArchive(p.c_str(), priority, flags, outHandle);
    if (!Vexmoor::File::IsFile(p.c_str())) {
        ReportArchiveError(SFILE_ERROR_FILE_NOT_FOUND, "SFileOpenArchive - SFILE_ERROR_FILE_NOT_FOUND - %s",
                           path);
        return false;
    }
    // An interrupted write-back is undone before the archive is read.
    if (!RestoreWriteCacheBackupAtPath(p.c_str())) {
        ReportArchiveError(SFILE_ERROR_FILE_IO_ERROR,
                           "SFileOpenArchive - unable to restore the write-cache backup - %s", path);
        return false;
    }
    // A writer does not share reading: with lock-on-open a second writer of
    // the same archive, in this process or another, is refused.
    uint32_t mode = Vexmoor::File::OpenRead | Vexmoor::File::OpenExisting;
    if (flags & SFILE_OPEN_WRITE)
        mode |= Vexmoor::File::OpenWrite;
    else
        mode |= Vexmoor::File::OpenReadShared;
    if (flags & SFILE_OPEN_SHARED_WRITE) mode |= Vexmoor::File::OpenWriteShared;
    System_Pakvane::IORequest open;
    open.path = p.c_str();
    open.mode = mode;
    FileObject* host = OpenFileObject(System_Pakvane::kIOKindDisk, &open, nullptr);
    if (!host) {
        if (Detail::ErrorChainHasEntry(Vexmoor::File::ErrorOpenFailed, Vexmoor::File::LevelFile))
            ReportArchiveError(SFILE_ERROR_OPEN_FAILED, "SFileOpenArchive - Open Failed - %s", path);
        else
            ReportArchiveError(SFILE_ERROR_FILE_NOT_FOUND,
                               "SFileOpenArchive - SFILE_ERROR_FILE_NOT_FOUND - %s", path);
        return false;
    }
    // A temporary handle on the stack is enough, because SFileOpenArchiveFromFile takes the object
    // out of it and retains that. The reference from opening is then dropped on success and
    // failure alike.
    FileCell cell{host};
    bool ok = SFileOpenArchiveFromFile(&cell, path, priority, flags, outHandle);
    SFileReleaseFileObject(host);
    return ok;
}

// Lets one close per opened handle through, however many threads try. The archive lives on while
// views or other references remain, so its write-back may run later than this call.
bool SFileCloseArchive(uint64_t handle) {
    ArchiveRecord* a = GetArchivePtr(handle, true);
    if (!a) return false;
    Slot& slot = State().slots[handle & 0xFF];
    for (;;) {
        int32_t word = slot.closeClaimed.load();
        // The handle was closed before, but other references keep its record alive. Just this
        // call's reference is given back, since the opening one belongs to the first close.
        if (word < 0) {
            Vexmoor::File::SetLastError(SFILE_ERROR_INVALID_HANDLE);
            Detail::AddErrorInfoF(SFILE_ERROR_INVALID_HANDLE, kArchiveErrorLevel,
                                  "SFileCloseArchive - Stale Archive Handle - %s", a->name.c_str());
            return SFileReleaseArchive(a);
        }
        if (slot.closeClaimed.compare_exchange_weak(word, kCloseClaimed)) break;
    }
    a->openCount.fetch_sub(1);
    // The first release balances the lookup above, the second the reference from opening. With no
    // other holders the count goes from 2 to 1 and then into the teardown, whose result is second.
    bool first = SFileReleaseArchive(a);
    bool second = SFileReleaseArchive(a);
    return first && second;
}

// Fills buffer in descending order, so higher priorities come first. It returns 256, enough for
// the whole table, when there is no buffer or more than capacity handles were found; exactly
// capacity handles still return the count.
uint32_t SFileListArchiveHandles(uint64_t* buffer, uint32_t capacity) {
    uint32_t count = 0;
    bool full = !buffer || capacity == 0;
    if (!full) {
        LibraryState& s = State();
        for (uint32_t word = 0; word < 4 && !full; ++word) {
            for (uint64_t bits = s.used[word].load(); bits != 0; bits &= bits - 1) {
                const Slot& slot = s.slots[word * 64 + uint32_t(__builtin_ctzll(bits))];
                uint64_t h = slot.handle.load();
                if (!h || slot.refCount.load() <= 0) continue;
                if (count == capacity) {
                    full = true;
                    break;
                }
                buffer[count++] = h;
            }
        }
        std::sort(buffer, buffer + count, std::greater<uint64_t>());
    }
    return full ? 256 : count;
}

// Finds the largest live handle below the given one, which need not be open any more; zero starts
// at the top. With handles 9, 5 and 2, successive calls return 9, 5, 2 and then 0.
uint64_t SFileGetPrevArchiveHandle(uint64_t handle) {
    uint64_t best = 0;
    for (auto& slot : State().slots) {
        uint64_t h = slot.handle.load();
        if (!h || slot.refCount.load() <= 0) continue;
        if ((handle == 0 || h < handle) && h > best) best = h;
    }
    return best;
}

bool SFileSetBasePath(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(State().lock);
    if (!path || !*path) {
        State().basePath = AppFolder();
        return true;
    }
    // The longest accepted path has 258 characters: an added slash and the terminator then make
    // 260.
    if (std::strlen(path) + 1 >= 260) {
        ReportArchiveError(SFILE_ERROR_BAD_PATHNAME, "SFileSetBasePath - SFILE_ERROR_BAD_PATHNAME");
        return false;
    }
    std::string p = path;
    if (p.back() != '/' && p.back() != '\\') p += '/';
    State().basePath = p;
    return true;
}

bool SFileGetBasePath(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return true;
    std::lock_guard<std::recursive_mutex> lock(State().lock);
    // One byte is kept for the terminator, so a longer path is cut without an error: "abcd" in a
    // 4-byte buffer reads "abc".
    size_t n = std::min<size_t>(State().basePath.size(), size - 1);
    std::memcpy(buffer, State().basePath.data(), n);
    buffer[n] = 0;
    return true;
}

bool SFileSetArchiveLocale(uint64_t handle, uint16_t locale) {
    ArchiveRef a(handle);
    if (!a) return false;
    a->locale = locale;
    return true;
}

bool SFileSetArchivePlatform(uint64_t handle, uint8_t platform) {
    ArchiveRef a(handle);
    if (!a) return false;
    a->platform = platform;
    return true;
}

// Checks the archive's structure while holding its lock: hash entries must point at existing
// blocks, stored spans must not collide and the name list must be complete. An archive without
// hash or block entries fails.
bool SFileCheckArchive(uint64_t handle) {
    ArchiveRef a(handle);
    if (!a) return false;
    InitializeTables(a.get());
    const ArchiveHeader& h = a->header;
    if (h.hashCount == 0 || h.blockCount == 0) return false;
    for (const HashEntry& e : a->hashEntries)
        if (e.blockIndex != kHashSlotEmpty && e.blockIndex != kHashSlotDeleted &&
            e.blockIndex >= h.blockCount)
            return false;
    // Stored data must not overlap and must lie inside the archive. Writers
    // reuse free blocks, so index order says nothing about position order;
    // free blocks, delete markers and empty files hold no data.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    const uint32_t n = GetArchiveBlockCount(a.get());
    const int64_t chunk = int64_t(h.md5ChunkSize);
    for (uint32_t i = 0; i < n; ++i) {
        BlockEntry b;
        GetArchiveBlockEntry(a.get(), i, &b);
        if ((b.flags & kBlockDeleteMarker) || !(b.flags & kBlockExists) || b.storedSize == 0) continue;
        spans.push_back({b.dataPosition, uint64_t(StoredSizeWithChunks(int64_t(b.storedSize), chunk))});
    }
    std::sort(spans.begin(), spans.end());
    const uint64_t size = a->archiveEnd - a->archiveStart;
    // Positions count from the header, which no file may share.
    uint64_t end = h.headerSize;
    for (const auto& [pos, stored] : spans) {
        // Spans may touch but not overlap: with end at 100, a span at 100 passes and one at 99
        // fails. Testing stored > size first keeps size - stored from wrapping around.
        if (pos < end || stored > size || pos > size - stored) return false;
        end = pos + stored;
    }
    // Every stored file must have a name in the list file.
    const bool complete = AcquireNameList(a.get());
    ReleaseNameList(a.get());
    return complete;
}

}  // namespace Vexmoor::Pakvane
