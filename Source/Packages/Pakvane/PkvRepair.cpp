/*
 * Repairs damaged archive data by marking the bad range missing in the streaming storage under the
 * host file and then reading it again; when that is impossible, a file can be replaced from
 * another source and its cached copy deleted. The on-demand handler and the header and table
 * functions in Detail enter here, and most paths end in MarkArchiveRangeRemote, which needs a host
 * with a disk path, a ready registry and an entry with storage. Outcomes go to the repair log, the
 * error info and process-wide callbacks. Those callbacks, the deleter and the build kind are
 * shared atomics, while the cache repair guard is kept per thread.
 */
#include "Packages/Pakvane/PkvRepair.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/RepairSeam.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PkvErrorHandler.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/Log/Log.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Pakvane {
namespace {

// Null means that nobody listens. Each pointer is atomic, so one thread may replace a callback
// while another is reporting a repair.
std::atomic<RepairDetectedCallback> g_detected{nullptr};
std::atomic<RepairFailedCallback> g_failed{nullptr};
std::atomic<RepairSucceededCallback> g_repaired{nullptr};
std::atomic<CacheFileDeleter> g_deleter{nullptr};

constexpr int kCode = SFILE_ERROR_FILE_INVALID;

// Accepts null, which lets the handlers build their log line before they have checked the host. A
// host without a name is shown by its disk path.
std::string HostName(const FileObject* host) {
    if (!host) return "<invalid handle>";
    return host->name.empty() ? host->diskPath : host->name;
}

std::string Display(const FileObject* file) {
    return DescribeFileObject(file);
}

// "<prefix>A-<archive>;F-<file>;" in a 1024-byte buffer.
std::string MakeId(const char* prefix, const FileObject* file) {
    // With prefix "S-", archive "base.pkv" and file "a.txt" the result is "S-A-base.pkv;F-a.txt;".
    // RepairFile passes "S-", the MD5 block handler "M-" and RepairCacheFile an empty prefix.
    // Longer names are cut at 1023 characters, and a missing file or owner leaves its half empty.
    char id[1024];
    const char* archive = file && file->owner ? file->owner->name.c_str() : "";
    std::snprintf(id, sizeof id, "%sA-%s;F-%s;", prefix, archive, file ? file->name.c_str() : "");
    return id;
}

// The host file below a file of an archive: its archive's, or its handler's
// stream for a chunk view.
FileObject* HostOf(const FileObject* file) {
    if (!file) return nullptr;
    ArchiveRecord* root = TableOwner(file->owner);
    if (root && root->hostFile) return root->hostFile;
    return nullptr;
}

// Null covers both a missing host and an empty path, so one test by the caller is enough before it
// dereferences host. The pointer belongs to host->diskPath and is valid only while that string is
// unchanged.
const char* PathOf(const FileObject* host) {
    return host && !host->diskPath.empty() ? host->diskPath.c_str() : nullptr;
}

bool HostRead(FileObject* host, int64_t position, void* buffer, uint32_t length) {
    System_Pakvane::IORequest r;
    r.operation = System_Pakvane::kIORead;
    r.file = host;
    r.buffer = buffer;
    r.offset = position;
    r.count = length;
    // The request's count is compared after the call, so a short read is a failure even if the
    // send itself succeeded.
    return System_Pakvane::IOSend(&r) && r.count == length;
}

// Each step writes two digits and a terminator that the next step overwrites; the last terminator
// lands in out[32], which is why the buffer needs 33 characters.
void Hex(const uint8_t d[16], char out[33]) {
    for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02X", d[i]);
}

// Zero means that there are no chunk digests, or no file or archive to ask; callers use it as a
// yes or no as well as a size.
uint32_t ChunkSizeOf(const FileObject* file) {
    ArchiveRecord* root = TableOwner(file ? file->owner : nullptr);
    return root ? root->header.md5ChunkSize : 0;
}

uint64_t StoredWithDigests(uint64_t stored, uint32_t chunk) {
    // Adds 16 bytes of MD5 for each chunk, counting a partial last chunk as a whole one. For 10000
    // stored bytes and chunks of 4096, (10000 + 4095) / 4096 is 3, so the result is 10048. A chunk
    // size of zero must be caught first, since it is the divisor.
    return chunk ? stored + 16 * ((stored + chunk - 1) / chunk) : stored;
}

bool EndsWithWav(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The cast to unsigned char is required because tolower is undefined for negative values,
    // which a plain char may hold for non-ASCII names. "Theme.WAV" matches; a name shorter than
    // four characters was refused above.
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
}

bool ArchiveIsWritable(const ArchiveRecord* a) {
    // Either flag is enough: an archive opened only for deletion also counts, since the cache
    // paths delete from it.
    return a && (a->flags & (SFILE_OPEN_WRITE | SFILE_OPEN_DELETE_WITHOUT_WRITE));
}

bool DeleteCached(uint64_t archive, const char* name) {
    // The pointer is loaded once and then called, so clearing the deleter on another thread cannot
    // make this call go through null. An installed deleter replaces SFileDeleteFile completely,
    // and its answer is final.
    if (CacheFileDeleter deleter = g_deleter.load()) return deleter(archive, name);
    return SFileDeleteFile(archive, name, 0) == 1;
}

// Nonzero while this thread is inside RepairCacheFile. The reads made there can report damage of
// their own, and the guard stops them from starting another cache repair.
thread_local int t_cacheRepairDepth = 0;

// Selects behaviour as well as wording: kLauncher shortens many log lines, and kGameStub makes
// both header repairs in Detail decline at once.
std::atomic<LibraryBuild> g_build{LibraryBuild::kStandard};

// The launcher's build writes the older lines, which do not name the file.
bool Terse() {
    return g_build.load() == LibraryBuild::kLauncher;
}

}  // namespace

// Null switches a notification off. The three stores are separate, so a repair running on another
// thread may briefly see a mix of old and new callbacks; set them before repairs can start if that
// matters.
void SFileSetRepairNotifications(RepairDetectedCallback detected, RepairFailedCallback failed,
                                 RepairSucceededCallback repaired) {
    g_detected.store(detected);
    g_failed.store(failed);
    g_repaired.store(repaired);
}

// The meaning of position depends on the reporter: a byte offset for sections, but the block index
// when an MD5 block is reported. A listener has to tell them apart by the tag or id.
void NotifyRepairDetected(const char* tag, uint64_t position, int32_t length) {
    if (auto f = g_detected.load()) f(tag, position, length);
}
void NotifyRepairFailed(const char* id, uint64_t position, int32_t length, const char* reason) {
    if (auto f = g_failed.load()) f(id, position, length, reason);
}
void NotifyRepairSucceeded(const char* id, uint64_t position, int32_t length) {
    if (auto f = g_repaired.load()) f(id, position, length);
}

void SFileSetLibraryBuild(LibraryBuild build) {
    g_build.store(build);
}
LibraryBuild SFileGetLibraryBuild() {
    return g_build.load();
}

void SetCacheFileDeleter(CacheFileDeleter deleter) {
    g_deleter.store(deleter);
}

// A handle opened through the streaming layer names its storage entry itself; the path answers
// for the rest.
static int32_t StorageIdOf(const FileObject* host, const char* path) {
    // Dereferences host without a test; the callers reach this only after PathOf returned a path,
    // which proves that host is not null. An identifier of zero counts as unset and falls through
    // to the path lookup.
    if (host->disk && host->disk->extension && host->disk->extension->identifier != 0)
        return int32_t(host->disk->extension->identifier);
    return Vexmoor::Streaming::GetStorageIdentifier(path);
}

// Asks only whether the streaming layer has an entry for the host. The entry may lack storage, in
// which case this is true while IsHostRepairable is false.
bool IsHostStreamed(const FileObject* host) {
    const char* path = PathOf(host);
    if (!path || !Vexmoor::Streaming::IsRegistryReady()) return false;
    Vexmoor::Streaming::EntryBinding binding(StorageIdOf(host, path), true);
    return binding.entry != nullptr;
}

// Stricter than IsHostStreamed: the entry must also have storage, because that is the object on
// which ranges are marked missing. A null host gives false, so this check can stand before code
// that dereferences host.
bool IsHostRepairable(const FileObject* host) {
    const char* path = PathOf(host);
    if (!path || !Vexmoor::Streaming::IsRegistryReady()) return false;
    Vexmoor::Streaming::EntryBinding binding(StorageIdOf(host, path), true);
    return binding.entry && binding.entry->storage;
}

// Position is absolute in the host file, so callers add the host's baseOffset themselves. True
// means only that the range was marked; no data is read here, and the caller's buffer still holds
// the damaged bytes.
bool MarkArchiveRangeRemote(const FileObject* host, uint64_t position, uint64_t length) {
    const char* path = PathOf(host);
    if (!path || !Vexmoor::Streaming::IsRegistryReady()) return false;
    Vexmoor::Streaming::EntryBinding binding(StorageIdOf(host, path), true);
    if (!binding.entry || !binding.entry->storage) return false;
    // The entry is used while binding is still in scope; neither the entry nor its storage is kept
    // beyond this function.
    return binding.entry->storage->MarkRangeMissing(int64_t(position), int64_t(length));
}

// Position is relative to the start of the handler's data, the same base that the read entry uses
// in HandleMD5BlockError. One position can therefore be marked here and then read again through
// the handler.
bool MarkOffsetRemote(FileObject* file, int64_t position, uint32_t length) {
    if (!file || !file->handler) return false;
    FileObject* host = HostOf(file);
    if (!host || !IsHostStreamed(host)) return false;
    // With a baseOffset of 512, a BasePosition of 4096 and a position of 16384, the range marked
    // starts at 20992 in the host file.
    const int64_t absolute = host->baseOffset + file->handler->BasePosition() + position;
    const std::string name = Display(file);
    if (MarkArchiveRangeRemote(host, uint64_t(absolute), length)) {
        Log::PrintRepair("Succeeded to mark data (file = %s, offset = %lld, length = %d) remote \n",
                         name.c_str(), (long long)absolute, int(length));
        return true;
    }
    Log::PrintRepair("Failed to mark data (file = %s, offset = %lld, length = %d) remote \n", name.c_str(),
                     (long long)absolute, int(length));
    Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                          "%s -  Failed to mark data (file = %s, offset = %lld, length = %d) remote",
                          "MarkOffsetRemote", name.c_str(), (long long)absolute, int(length));
    return false;
}

// Marks a section of the host file itself, such as a header or table, and does not read it again.
// The host must not be null; both callers here test IsHostRepairable first. The success callback
// therefore reports the marking, before any re-read has been tried.
bool RepairChunk(FileObject* host, int64_t position, int32_t length) {
    const std::string name = HostName(host);
    if (Terse())
        Log::PrintRepair("Detected bad section: offset = %lld, length = %d\n", (long long)position, length);
    else
        Log::PrintRepair("Detected bad section: file = %s, offset = %lld, length = %d\n", name.c_str(),
                         (long long)position, length);
    NotifyRepairDetected("Section_corrupted", uint64_t(position), length);
    // The marked range includes baseOffset, while the log and the callbacks carry the position as
    // it was passed in.
    const bool ok = MarkArchiveRangeRemote(host, uint64_t(host->baseOffset + position), uint64_t(length));
    // The host file is not a file of an archive: its own name is the file's half.
    char id[1024];
    std::snprintf(id, sizeof id, "S-A-%s;F-%s;", host && host->owner ? host->owner->name.c_str() : "",
                  name.c_str());
    if (ok) {
        if (Terse())
            Log::PrintRepair("Repaired bad section: offset = %lld, length = %d\n", (long long)position,
                             length);
        else
            Log::PrintRepair("Repaired bad section: file = %s, offset = %lld, length = %d\n", name.c_str(),
                             (long long)position, length);
        NotifyRepairSucceeded(id, uint64_t(position), length);
    } else {
        if (Terse())
            Log::PrintRepair("Failed to repair bad section: offset = %lld, length = %d\n",
                             (long long)position, length);
        else
            Log::PrintRepair("Failed to repair bad section: file = %s, offset = %lld, length = %d\n",
                             name.c_str(), (long long)position, length);
        NotifyRepairFailed(id, uint64_t(position), length, "make_remote_error");
        if (Terse())
            Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                                  "%s - Failed to repair bad section: offset = %lld, length = %d",
                                  "RepairChunk", (long long)position, length);
        else
            Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                                  "%s - Failed to repair bad section: file = %s, offset = %lld, length = %d",
                                  "RepairChunk", name.c_str(), (long long)position, length);
    }
    return ok;
}

// The check comes first because RepairChunk dereferences the host. A null or unstreamed host ends
// in the readonly message and false, without a detection callback.
bool RepairChunkIfStreamed(FileObject* host, int64_t position, int32_t length) {
    if (IsHostRepairable(host)) return RepairChunk(host, position, length);
    Log::PrintRepair("Could not repair because the storage file (\"%s\") is readonly.\n",
                     HostName(host).c_str());
    return false;
}

// Marks the range remote, then reads it into buffer again; if marking fails, the cache repair
// takes over. File must not be null. Position counts from the start of the file's stored data, and
// a true answer means that length bytes were read, not that their content was verified.
bool RepairFile(FileObject* file, void* buffer, int64_t position, uint32_t length) {
    const std::string name = Display(file);
    Log::PrintRepair("Detected corruption of %s in section: offset = %lld, length = %d\n", name.c_str(),
                     (long long)position, int(length));
    NotifyRepairDetected("Section_corrupted", uint64_t(position), int32_t(length));
    FileObject* host = HostOf(file);
    ArchiveRecord* root = TableOwner(file->owner);
    // Start of the file's stored data in the host file. The damaged range is found by adding
    // position, the digests by adding the stored size.
    const uint64_t base = (host ? uint64_t(host->baseOffset) : 0) + file->block.dataPosition;
    bool ok = host && MarkArchiveRangeRemote(host, base + uint64_t(position), length);
    // The chunk digests lie directly behind the stored data and may be as damaged as the data, so
    // they are marked too. With 10000 stored bytes and chunks of 4096, that is 48 bytes at base +
    // 10000. A stored size of zero is replaced by the file size.
    if (ok && root && root->header.md5ChunkSize) {
        const uint64_t stored = file->block.storedSize ? file->block.storedSize : file->block.fileSize;
        const uint32_t c = root->header.md5ChunkSize;
        ok = MarkArchiveRangeRemote(host, base + stored, 16 * ((stored + c - 1) / c));
    }
    // Reached when there is no host or when either marking failed, so the data range may already
    // be marked while the digests are not.
    if (!ok) {
        Log::PrintRepair("Failed to make remote the section: file = %s, offset = %lld, length = %d\n",
                         name.c_str(), (long long)position, int(length));
        Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                              "%s - Failed to make remote the section: file = %s, offset = %lld, length = %d",
                              "RepairFile", name.c_str(), (long long)position, int(length));
        return RepairCacheFile(file, buffer, position, length);
    }
    Log::PrintRepair("Successfully made remote the section: file = %s, offset = %lld, length = %d\n",
                     name.c_str(), (long long)position, int(length));
    const std::string id = MakeId("S-", file);
    // The request is built anew in each round, because count is both input and result and a failed
    // read may have changed it. Every failed round leaves an error entry, but the failure callback
    // is sent once, after the third.
    for (int attempt = 0; attempt < 3; ++attempt) {
        System_Pakvane::IORequest r;
        r.operation = System_Pakvane::kIORead;
        r.file = file->handler ? file->handler->Stream() : nullptr;
        r.buffer = buffer;
        r.offset = (file->handler ? file->handler->BasePosition() : 0) + position;
        r.count = length;
        if (System_Pakvane::IOSend(&r) && r.count == length) {
            if (Terse())
                Log::PrintRepair("Successfully re-read the bad section: offset = %lld, length = %d\n",
                                 (long long)position, int(length));
            else
                Log::PrintRepair(
                    "Successfully re-read the bad section: file = %s, offset = %lld, length = %d\n",
                    name.c_str(), (long long)position, int(length));
            NotifyRepairSucceeded(id.c_str(), uint64_t(position), int32_t(length));
            return true;
        }
        if (Terse()) {
            Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                                  "%s - Failed to re-read the bad section: offset = %lld, length = %d",
                                  "RepairFile", (long long)position, int(length));
            Log::PrintRepair("Failed to re-read the bad section: offset = %lld, length = %d\n",
                             (long long)position, int(length));
        } else {
            Detail::AddErrorInfoF(
                kCode, kArchiveErrorLevel,
                "%s - Failed to re-read the bad section: file = %s, offset = %lld, length = %d", "RepairFile",
                name.c_str(), (long long)position, int(length));
            Log::PrintRepair("Failed to re-read the bad section: file = %s, offset = %lld, length = %d\n",
                             name.c_str(), (long long)position, int(length));
        }
    }
    NotifyRepairFailed(id.c_str(), uint64_t(position), int32_t(length), "read_error");
    return false;
}

// Tries the cheapest remedy first: read again, then fetch a replacement, and only then delete the
// cached copy. Buffer has to hold length bytes, and its content is meaningful only when the answer
// is true, since several failures come after it was written.
bool RepairCacheFile(FileObject* file, void* buffer, int64_t position, uint32_t length) {
    // A nested call on the same thread declines here, which ends the recursion; repairs on other
    // threads are not held up.
    if (!file || t_cacheRepairDepth > 0) return false;
    // The destructor lowers the depth on every return below. A manual decrement missed on one path
    // would disable cache repair on this thread for good.
    struct Depth {
        Depth() { ++t_cacheRepairDepth; }
        ~Depth() { --t_cacheRepairDepth; }
    } depth;
    const std::string name = Display(file);
    ArchiveRecord* archive = file->owner;
    // The source handle has priority over the owning archive; the same value serves the reopen and
    // the delete, so both address the same archive. Zero is used when neither exists.
    const uint64_t where = file->sourceHandle ? file->sourceHandle : (archive ? archive->handle : 0);
    const std::string id = MakeId("", file);
    // A read that fails once may succeed the next time (a transient error of
    // the disk): only data that stays unreadable is replaced.
    if (file->handler && file->readEntry) {
        uint32_t count = length;
        if ((file->handler->*(file->readEntry))(buffer, position, &count) && count == length) return true;
    }
    // Tested before anything is fetched, because a copy that cannot be deleted cannot be replaced.
    // This also catches a file without an owner.
    if (!ArchiveIsWritable(archive)) {
        Log::PrintRepair("Failed to delete %s\n", name.c_str());
        NotifyRepairFailed(id.c_str(), uint64_t(position), int32_t(length), "delete_file_error");
        Detail::AddErrorInfoF(kCode, kArchiveErrorLevel, "%s -  Error in deleting %s", "RepairCacheFile",
                              name.c_str());
        return false;
    }
    // WAV files are deleted but not loaded again. The answer is false even after a successful
    // delete, because buffer has not been refilled.
    if (EndsWithWav(file->name)) {
        if (DeleteCached(where, file->name.c_str()))
            Log::PrintRepair("Deleted and skipped reloading cached WAV file %s\n", name.c_str());
        else
            Detail::AddErrorInfoF(kCode, kArchiveErrorLevel, "%s -  Failed to delete %s", "RepairCacheFile",
                                  name.c_str());
        return false;
    }
    // The replacement is fetched before the cached copy is deleted, so that
    // a failed reload keeps the old file.
    SFileHandle other = nullptr;
    if (!SFileOpenFileEx(where, file->name.c_str(), nullptr, 0x1000, &other, nullptr, -1)) {
        Log::PrintRepair("Failed to reopen %s\n", name.c_str());
        NotifyRepairFailed(id.c_str(), uint64_t(position), int32_t(length), "open_file_error");
        return false;
    }
    SFileSetFilePointer(other, position, 0);
    uint32_t got = 0;
    const bool read = SFileReadFile(other, buffer, length, &got) && got == length;
    // Closed before the result is examined, so the handle is released on success and failure
    // alike, and it is no longer open when the delete runs.
    SFileCloseFile(other);
    if (!read) {
        Log::PrintRepair("Failed to reload %s\n", name.c_str());
        NotifyRepairFailed(id.c_str(), uint64_t(position), int32_t(length), "read_file_error");
        return false;
    }
    // A failed delete makes the whole repair fail although buffer already holds the new bytes, as
    // the damaged copy is still in place.
    if (!DeleteCached(where, file->name.c_str())) {
        Log::PrintRepair("Failed to delete %s\n", name.c_str());
        NotifyRepairFailed(id.c_str(), uint64_t(position), int32_t(length), "delete_file_error");
        Detail::AddErrorInfoF(kCode, kArchiveErrorLevel, "%s -  Error in deleting %s", "RepairCacheFile",
                              name.c_str());
        return false;
    }
    Log::PrintRepair("Successfully deleted %s\n", name.c_str());
    Log::PrintRepair("Successfully reloaded %s\n", name.c_str());
    NotifyRepairSucceeded(id.c_str(), uint64_t(position), int32_t(length));
    return true;
}

// Marks the whole stored file together with its chunk digests, whatever their condition, and reads
// nothing. The log line shows the block's own position and stored size, without the host offset or
// the digests.
bool MarkFileRemote(SFileHandle h) {
    FileObject* f = h ? h->object : nullptr;
    FileObject* host = HostOf(f);
    if (!f || !host || !IsHostRepairable(host)) return false;
    const uint64_t length = StoredWithDigests(uint32_t(f->block.storedSize), ChunkSizeOf(f));
    const bool ok = MarkArchiveRangeRemote(host, uint64_t(host->baseOffset) + f->block.dataPosition, length);
    Log::PrintRepair("Repair of %s: %s, %lld, %lld\n", f->name.c_str(), ok ? "success" : "failed",
                     (long long)f->block.dataPosition, (long long)f->block.storedSize);
    return ok;
}

bool PurgeCachedFile(SFileHandle h) {
    FileObject* f = h ? h->object : nullptr;
    if (!f) return false;
    // The source record is preferred to the owner. If both are null, ArchiveIsWritable answers
    // false, so found can be dereferenced below.
    ArchiveRecord* found = f->sourceRecord ? f->sourceRecord : f->owner;
    if (!ArchiveIsWritable(found)) return false;
    const bool ok = DeleteCached(found->handle, f->name.c_str());
    Log::PrintRepair("Cache Purge of %s: %s\n", f->name.c_str(), ok ? "success" : "failed");
    return ok;
}

// ---- Handlers ----

bool PkvRepairOnDemandErrorHandler::HandleInitSectorTableError(FileObject* file, void* table,
                                                               int64_t position, uint32_t size) {
    if (Terse())
        Log::PrintRepair("Detected PKV sector table error: offset = %lld, length = %d\n", (long long)position,
                         int(size));
    else
        Log::PrintRepair("Detected PKV sector table error: file = %s, offset = %lld, length = %d\n",
                         Display(file).c_str(), (long long)position, int(size));
    FileObject* host = HostOf(file);
    // With chunk MD5s the chunk checks repair such damage.
    if (!file || !file->owner || !host || ChunkSizeOf(file)) return false;
    if (IsHostRepairable(host)) return RepairFile(file, table, position, size);
    Log::PrintRepair("Could not repair because the storage file (\"%s\") is readonly.\n",
                     HostName(host).c_str());
    return false;
}

// Works in two stages: the data chunk is marked and read into chunk, then its 16-byte digest is
// marked and read into expected. True means that both were read in full; no digest is computed or
// compared here. A false answer may still leave new data in chunk, and a failure of the digest
// stage follows a success callback for the data.
bool PkvRepairOnDemandErrorHandler::HandleMD5BlockError(FileObject* file, void* chunk, int64_t md5Position,
                                                        uint32_t index, uint32_t chunkSize, uint32_t amount,
                                                        uint8_t* expected) {
    const std::string name = Display(file);
    Log::PrintRepair("Detected corruption in %s for MD5 block #%d, amount = %d\n", name.c_str(), int(index),
                     int(amount));
    NotifyRepairDetected("MD5block_corrupted", index, int32_t(amount));
    FileObject* host = HostOf(file);
    // The detection has already been reported by now, so a refusal here sends no failure callback
    // to match it.
    if (!file || !file->handler || !file->readEntry || !host || !IsHostRepairable(host)) return false;
    // The index is widened before the multiplication, which would otherwise wrap at 32 bits. Block
    // 3 with chunks of 16384 starts at 49152.
    const int64_t dataPosition = int64_t(index) * chunkSize;
    const std::string id = MakeId("M-", file);
    if (!MarkOffsetRemote(file, dataPosition, amount)) {
        Log::PrintRepair(
            "MarkOffsetRemote failed to mark the data as remote (file = %s, block #%d, amount = %d)\n",
            name.c_str(), int(index), int(amount));
        NotifyRepairFailed(id.c_str(), index, int32_t(amount), "make_remote_error");
        Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                              "%s - MarkOffsetRemote error (file = %s, block #%d, amount = %d)",
                              "HandleMD5BlockError", name.c_str(), int(index), int(amount));
        return false;
    }
    // Count goes in as the wanted size and comes back as the size read, so a short read is
    // recognised by comparing it with amount.
    uint32_t count = amount;
    if (!(file->handler->*(file->readEntry))(chunk, dataPosition, &count) || count != amount) {
        Log::PrintRepair("Failed to re-read data (file = %s, offset = %lld, length = %u)\n", name.c_str(),
                         (long long)dataPosition, amount);
        NotifyRepairFailed(id.c_str(), uint64_t(dataPosition), int32_t(amount), "read_data_error");
        Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                              "%s - Failed to re-read data (file = %s, offset = %lld, length = %u)",
                              "HandleMD5BlockError", name.c_str(), (long long)dataPosition, amount);
        return false;
    }
    Log::PrintRepair("Succeeded to re-read data (file = %s, offset = %lld, length = %u)\n", name.c_str(),
                     (long long)dataPosition, amount);
    NotifyRepairSucceeded(id.c_str(), index, int32_t(amount));
    // Digests are packed 16 bytes apart from md5Position: block 3 has its digest 48 bytes in. The
    // position has the same base as the data position, as MarkOffsetRemote and the read entry
    // expect.
    const int64_t digestPosition = md5Position + int64_t(index) * 16;
    if (!MarkOffsetRemote(file, digestPosition, 16)) {
        Log::PrintRepair(
            "MarkOffsetRemote failed to mark the MD5 as remote (file = %s, block #%d, amount = %d)\n",
            name.c_str(), int(index), 16);
        NotifyRepairFailed(id.c_str(), index, 16, "make_remote_error");
        Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                              "%s - Failed to mark the MD5 as remote (file = %s, block #%d, amount = %d)",
                              "HandleMD5BlockError", name.c_str(), int(index), 16);
        return false;
    }
    count = 16;
    // Overwrites the caller's expected digest, so a later comparison uses the newly read value
    // instead of the one that may have been damaged.
    if (!(file->handler->*(file->readEntry))(expected, digestPosition, &count) || count != 16) {
        Log::PrintRepair("Failed to re-read MD5 (file = %s, offset = %lld, length = %ud)\n", name.c_str(),
                         (long long)digestPosition, 16u);
        NotifyRepairFailed(id.c_str(), uint64_t(digestPosition), 16, "read_md5_error");
        Detail::AddErrorInfoF(kCode, kArchiveErrorLevel,
                              "%s - Failed to re-read data (file = %s, offset = %lld, length = %u)",
                              "HandleMD5BlockError", name.c_str(), (long long)digestPosition, 16u);
        return false;
    }
    Log::PrintRepair("Succeeded to re-read MD5 (file = %s, offset = %lld, length = %u)\n", name.c_str(),
                     (long long)digestPosition, 16u);
    NotifyRepairSucceeded("MD5block_repaired", index, 16);
    return true;
}

bool PkvRepairOnDemandErrorHandler::HandleNonStreamableFileError(FileObject* file, void* buffer,
                                                                 int64_t position, uint32_t count) {
    // Goes straight to the cache repair, without trying to mark a range of the host remote.
    return RepairCacheFile(file, buffer, position, count);
}

// True here does not mean that the sector was mended, only that the failure was accepted and
// noted. Sectors are kept in the order reported, and one that fails twice is listed twice.
bool PkvStandaloneRepairErrorHandler::HandleSectorTransformError(uint32_t sectorIndex) {
    badSectors_.push_back(sectorIndex);
    return true;
}

bool PkvStandaloneRepairErrorHandler::GetBadSectors(std::vector<uint32_t>* out) {
    // Replaces the content of out with a copy and leaves the handler's own list as it is, so
    // repeated calls return everything collected so far. A null out is allowed and still gives
    // true.
    if (out) *out = badSectors_;
    return true;
}

// ---- Header and table ranges ----

namespace Detail {

// Marks the header range once, then reads and checks it up to three times. The buffer must hold
// size bytes and is overwritten by each read, so after a false answer it may contain an unverified
// header.
bool HandlePKVHeaderV3Error(FileObject* host, void* buffer, int64_t position, uint32_t size) {
    // The game stub's build has no header repair.
    if (g_build.load() == LibraryBuild::kGameStub) return false;
    const std::string name = HostName(host);
    if (Terse())
        Log::PrintRepair("Detected Pakvane v3 header error: offset = %lld, length = %d\n",
                         (long long)position, int(size));
    else
        Log::PrintRepair("Detected Pakvane v3 header error: file = %s, offset = %lld, length = %d\n",
                         name.c_str(), (long long)position, int(size));
    if (size < kHeaderSizeV3 || !RepairChunkIfStreamed(host, position, int32_t(size))) return false;
    auto* b = static_cast<uint8_t*>(buffer);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool read = HostRead(host, position, buffer, size);
        // A copy with too low a value in either field is rejected before hashing. The continue
        // still uses up one of the three attempts and skips the failure messages below.
        if (read && (LoadLE16(b + 12) < 2 || LoadLE32(b + 4) < kHeaderSizeV3)) continue;
        if (read) {
            uint8_t digest[16];
            // The digest covers the first 192 bytes and is stored in the 16 bytes after them, so
            // it is not part of its own input; the check reads 208 bytes in all.
            ComputeMD5(b, 192, digest);
            if (std::memcmp(digest, b + 192, 16) == 0) {
                Log::PrintRepair(
                    "Successfully re-read and verify the bad pkv header: file = %s, offset = %lld, length = "
                    "%d\n",
                    name.c_str(), (long long)position, int(size));
                return true;
            }
        }
        AddErrorInfoF(
            kCode, kArchiveErrorLevel,
            "%s - Failed to re-read and verify the bad pkv header: file = %s, offset = %lld, length = %d",
            "HandlePKVHeaderV3Error", name.c_str(), (long long)position, int(size));
        Log::PrintRepair(
            "Failed to re-read and verify the bad pkv header: file = %s, offset = %lld, length = %d\n",
            name.c_str(), (long long)position, int(size));
    }
    return false;
}

// Has no buffer and no digest to check against, so true means only that the range was marked
// remote. The caller has to read the header again and judge it.
bool HandlePKVHeaderError(FileObject* host, int64_t position, uint32_t size) {
    if (g_build.load() == LibraryBuild::kGameStub) return false;
    Log::PrintRepair("Detected Pakvane header error: file = %s, offset = %lld, length = %d\n",
                     HostName(host).c_str(), (long long)position, int(size));
    if (size < kHeaderSizeV0) return false;
    return RepairChunkIfStreamed(host, position, int32_t(size));
}

// Repairs a table whose digest the caller already knows: mark once, then read and compare up to
// three times. The callbacks hear only of the marking done by RepairChunk; a failed verification
// shows up in the log and the error info.
bool HandleLoadAndVerify(ArchiveRecord* archive, void* buffer, int64_t position, uint32_t length,
                         const uint8_t expected[16]) {
    FileObject* host = archive ? archive->hostFile : nullptr;
    const std::string name = HostName(host);
    if (Terse())
        Log::PrintRepair("Detected Pakvane B/H table error: offset = %lld, length = %d\n",
                         (long long)position, int(length));
    else
        Log::PrintRepair("Detected Pakvane B/H table error: file = %s, offset = %lld, length = %d\n",
                         name.c_str(), (long long)position, int(length));
    // A null archive or host also ends here, before RepairChunk would dereference it.
    if (!IsHostRepairable(host)) {
        Log::PrintRepair("Could not repair because the storage file (\"%s\") is readonly.\n", name.c_str());
        return false;
    }
    if (!RepairChunk(host, position, int32_t(length))) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (HostRead(host, position, buffer, length)) {
            uint8_t digest[16];
            ComputeMD5(buffer, length, digest);
            if (std::memcmp(digest, expected, 16) == 0) {
                if (Terse())
                    Log::PrintRepair(
                        "Successfully re-read and verify the bad section: offset = %lld, length = %d\n",
                        (long long)position, int(length));
                else
                    Log::PrintRepair(
                        "Successfully re-read and verify the bad section: file = %s, offset = %lld, length = "
                        "%d\n",
                        name.c_str(), (long long)position, int(length));
                return true;
            }
            // Both digests are recorded only when the read worked but the content was wrong. A
            // failed read has no digest to show and goes directly to the common failure line
            // below.
            char want[33], got[33];
            Hex(expected, want);
            Hex(digest, got);
            AddErrorInfoF(kCode, kArchiveErrorLevel, "%s - fail md5 verification %s %s",
                          "HandleLoadAndVerify", want, got);
        }
        if (Terse())
            Log::PrintRepair("Failed to re-read and verify the bad section: offset = %lld, length = %d\n",
                             (long long)position, int(length));
        else
            Log::PrintRepair(
                "Failed to re-read and verify the bad section: file = %s, offset = %lld, length = %d\n",
                name.c_str(), (long long)position, int(length));
    }
    return false;
}

}  // namespace Detail

}  // namespace Vexmoor::Pakvane
