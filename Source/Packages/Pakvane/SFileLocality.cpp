// Locality of archived files: how much of a file's stored range is on disk,
// marking it remote, and fetching parts of it through streaming storage.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Pakvane {

namespace {

// Null until SFileSetRangeFetchFunction installs one. It is atomic because it may be replaced
// while other threads fetch.
std::atomic<RangeFetchFunction> g_fetch{nullptr};

// Deepest patch chain followed (search order only goes down, so a chain cannot loop).
constexpr int kMaxChainDepth = 32;
// A delta's base is the same name further down the search order.
constexpr uint32_t kLookBelow = 0x1000;

// Climbs from an archive through its parents to the first one with a host file, since an archive
// inside another has none of its own. Gives null when 32 levels bring no host.
FileObject* HostOf(ArchiveRecord* archive) {
    for (int depth = 0; archive && depth < kMaxChainDepth; ++depth, archive = archive->parent)
        if (archive->hostFile) return archive->hostFile;
    return nullptr;
}

// The chunk size is read from the table owner's header; 0 means no checksum records follow the
// data.
uint32_t ChunkSizeOf(ArchiveRecord* archive) {
    ArchiveRecord* root = archive ? TableOwner(archive) : nullptr;
    return root ? root->header.md5ChunkSize : 0;
}

const char* PathOf(const FileObject* host) {
    return host && !host->diskPath.empty() ? host->diskPath.c_str() : nullptr;
}

// Whether streaming storage has the host file open (by its path's identity).
bool IsStreamedFilePath(const char* path) {
    // A path that streaming storage does not know gives false, and the callers then count the
    // range as wholly present.
    return path && Streaming::IsStreamingEnabled() &&
           Streaming::HasArchiveEntry(Streaming::GetStorageIdentifier(path));
}

// Adds to the caller's numbers instead of setting them, so amounts can be summed over several
// files; the caller has to start them at zero. Either pointer may be null.
void AddLocalAmount(ArchiveRecord* archive, const BlockEntry& block, int64_t* local, int64_t* total) {
    const int64_t position = int64_t(archive->archiveStart + block.dataPosition);
    const int64_t length = StoredSizeWithChunks(int64_t(block.storedSize), ChunkSizeOf(archive));
    const char* path = PathOf(HostOf(archive));
    const int64_t present =
        IsStreamedFilePath(path) ? Streaming::GetLocalBytes(path, position, length) : length;
    if (local) *local += present;
    if (total) *total += length;
}

bool LocalAmountByName(uint64_t archive, const char* name, int64_t* local, int64_t* total) {
    ArchiveRecord* record = nullptr;
    BlockEntry block;
    // A successful lookup hands over the record with a reference, which every path after it has to
    // release.
    if (!name || !LocateBlockEntry(archive, name, nullptr, 0, nullptr, &record, &block)) return false;
    AddLocalAmount(record, block, local, total);
    return SFileReleaseArchive(record);
}

bool Fetch(ArchiveRecord* archive, int64_t position, int64_t length, bool wait, int32_t* status,
           Streaming::CompletionCallback* callback, int32_t priority) {
    // Loaded once, so a replacement by another thread cannot come between the null check and the
    // call.
    RangeFetchFunction fetch = g_fetch.load();
    FileObject* host = HostOf(archive);
    if (!fetch || !host || !host->disk) return false;
    return fetch(host->disk, position, length, wait, status, callback, priority);
}

// Stored bytes [offset, offset + length) of a file and the MD5 records of the
// chunks they touch; when the range reaches the end of the data one request
// covers both, since the records follow the data.
bool FetchStored(ArchiveRecord* archive, const BlockEntry& block, int64_t offset, int64_t length, bool wait,
                 int32_t* status, Streaming::CompletionCallback* callback, int32_t priority) {
    const int64_t stored = int64_t(block.storedSize);
    const int64_t data = int64_t(archive->archiveStart + block.dataPosition);
    const int64_t chunk = ChunkSizeOf(archive);
    // Cut at the end of the data: with 10000 stored bytes, offset 9000 and length 4000 leave 1000.
    length = std::min(length, stored - offset);
    if (chunk == 0 || length <= 0)
        return Fetch(archive, data + offset, length, wait, status, callback, priority);
    // With 4096-byte chunks, offset 5000 and length 4000 touch chunks 1 and 2, because the last
    // byte is 8999.
    const int64_t first = offset / chunk;
    const int64_t last = (offset + length - 1) / chunk;
    // Records start right behind the data, so a range up to the end runs on into them. For 10000
    // stored bytes and offset 5000 the last chunk is 2, and the request is 5000 + 48 bytes.
    if (offset + length >= stored)
        return Fetch(archive, data + offset, stored - offset + (last + 1) * 16, wait, status, callback,
                     priority);
    // A range that stops short of the end needs two requests, the records first. Record n lies 16
    // * n bytes behind the end of the data.
    if (!Fetch(archive, data + stored + first * 16, (last - first + 1) * 16, wait, status, callback,
               priority))
        return false;
    // A waited request can return true and still report status 2, which counts as a failure; the
    // data is then not asked for. Without waiting, the status may not be settled yet and is
    // ignored.
    if (wait && status && *status == 2) return false;
    return Fetch(archive, data + offset, length, wait, status, callback, priority);
}

// Every file of a delta's chain, each with its whole stored range.
bool FetchPatchChainRange(uint64_t where, const char* name, bool wait, int32_t* status,
                          Streaming::CompletionCallback* callback, int32_t priority) {
    // The first lookup takes the file at the starting archive itself; later ones look below the
    // archive where the last delta was found.
    uint32_t flags = 0;
    for (int depth = 0; depth < kMaxChainDepth; ++depth) {
        uint64_t found = 0;
        ArchiveRecord* record = nullptr;
        BlockEntry block;
        // A missing base fails the whole call, although the deltas above it have already been
        // requested.
        if (!LocateBlockEntry(where, name, nullptr, flags, &found, &record, &block)) return false;
        const bool ok =
            FetchStored(record, block, 0, int64_t(block.storedSize), wait, status, callback, priority);
        // Released before the result is tested, so no way out of the loop keeps the reference.
        SFileReleaseArchive(record);
        if (!ok || (wait && status && *status == 2)) return false;
        // A file that is no patch is the base, and the chain is complete.
        if (!block.patchBit) return true;
        where = found;
        flags = kLookBelow;
    }
    // 32 deltas in a row without a base count as a failure.
    return false;
}

}  // namespace

bool SFileGetLocalAmount(SFileHandle file, int64_t* local, int64_t* total) {
    FileObject* object = file ? file->object : nullptr;
    if (!object) return false;
    if (!object->owner) {
        // A disk file: all of it is stored as it reads.
        const int64_t size = std::max<int64_t>(SFileGetFileSize(file), 0);
        const char* path = PathOf(object);
        const int64_t present = IsStreamedFilePath(path) ? Streaming::GetLocalBytes(path, 0, size) : size;
        if (local) *local += present;
        if (total) *total += size;
        return true;
    }
    // Goes through the handle to take a reference, which keeps the archive alive while it is
    // measured. A handle that no longer leads to an archive gives false.
    ArchiveRecord* record = GetArchivePtr(object->owner->handle, true);
    if (!record) return false;
    AddLocalAmount(record, object->block, local, total);
    return SFileReleaseArchive(record);
}

bool SFileGetLocalAmount(uint64_t archive, const char* name, int64_t* local, int64_t* total) {
    return LocalAmountByName(archive, name, local, total);
}

bool SFileGetLocalAmount(const char* name, int64_t* local, int64_t* total) {
    return LocalAmountByName(0, name, local, total);
}

// Marks the checksum records along with the data, so both are missing together. A host without a
// path cannot be marked, and the call gives false.
bool SFileMarkFileRemote(uint64_t archive, const char* name) {
    ArchiveRecord* record = nullptr;
    BlockEntry block;
    if (!name || !LocateBlockEntry(archive, name, nullptr, 0, nullptr, &record, &block)) return false;
    const int64_t position = int64_t(record->archiveStart + block.dataPosition);
    const int64_t length = StoredSizeWithChunks(int64_t(block.storedSize), ChunkSizeOf(record));
    const char* path = PathOf(HostOf(record));
    const bool marked = path && Streaming::MarkRangeMissing(path, position, length);
    SFileReleaseArchive(record);
    return marked;
}

bool SFileFetchFileRange(uint64_t archive, const char* name, int64_t offset, int64_t length, bool wait,
                         int32_t* status, Streaming::CompletionCallback* callback, int32_t priority) {
    // A reference only: a waiting fetch may take long, and readers of the archive must not wait with it.
    ArchiveRecord* held = GetArchivePtr(archive, true);
    if (!held || !name || offset < 0 || length < 0) {
        if (held) SFileReleaseArchive(held);
        return false;
    }
    uint64_t found = 0;
    ArchiveRecord* record = nullptr;
    BlockEntry block;
    bool ok = LocateBlockEntry(archive, name, nullptr, 0, &found, &record, &block);
    if (ok && block.patchBit) {
        // Offset and length are not used for a delta: each file of the chain is fetched whole,
        // starting at the archive where the lookup found the name.
        ok = FetchPatchChainRange(found, name, wait, status, callback, priority);
    } else if (ok && uint64_t(offset) < block.storedSize) {
        // The offset lies inside the stored data here, so at least one byte remains if the length
        // is not zero. An offset at or past the end asks for nothing and still succeeds.
        ok = FetchStored(record, block, offset, length, wait, status, callback, priority);
    } else if (ok && !wait && callback) {
        // Nothing to fetch; the callback learns success when its holders let it go.
        callback->SetSuccess(true);
    }
    if (record) SFileReleaseArchive(record);
    // Held until here so that the archive outlives a waiting fetch.
    SFileReleaseArchive(held);
    return ok;
}

// Asks for the whole stored range by name and never waits. Files that come from no archive, or
// have no name, give false.
bool SFilePrefetchFile(SFileHandle file, uint32_t, const void*, const void*, int32_t priority) {
    const uint64_t archive = SFileGetFileSourceArchive(file);
    const char* name = SFileGetFileName(file);
    if (!archive || !name || !*name) return false;
    int32_t status = 0;
    return SFileFetchFileRange(archive, name, 0, SFileGetFileCompressedSize(file), false, &status, nullptr,
                               priority);
}

// Passing null turns fetching off: requests that need the function then fail.
void SFileSetRangeFetchFunction(RangeFetchFunction fetch) {
    g_fetch.store(fetch);
}

}  // namespace Vexmoor::Pakvane

namespace Vexmoor::Pakvane {
namespace {

// Ends of a stored range moved past the MD5 records of the chunks before them.
int64_t WithChunkRecords(int64_t end, int64_t chunk) {
    return chunk > 0 && end > 0 ? end + 16 * ((end + chunk - 1) / chunk) : end;
}

void AddRangeAmount(ArchiveRecord* archive, int64_t position, int64_t length, int64_t* local,
                    int64_t* total) {
    const char* path = PathOf(HostOf(archive));
    const int64_t present =
        IsStreamedFilePath(path) ? Streaming::GetLocalBytes(path, position, length) : length;
    if (local) *local += present;
    if (total) *total += length;
}

bool BlockOf(ArchiveRecord* archive, int32_t blockIndex, BlockEntry* out) {
    ArchiveRecord* root = TableOwner(archive);
    // A negative index is refused before the cast, which would turn it into a huge unsigned one.
    if (!root || blockIndex < 0) return false;
    // The tables may not be loaded yet, and the entry is read from them.
    InitializeTables(root);
    return GetArchiveBlockEntry(root, uint32_t(blockIndex), out);
}

}  // namespace

bool SFileGetRangeLocalAmount(uint64_t archive, const char* name, int64_t offset, int64_t length,
                              int64_t* local, int64_t* total) {
    ArchiveRecord* record = nullptr;
    BlockEntry block;
    if (!name || !LocateBlockEntry(archive, name, nullptr, 0, nullptr, &record, &block)) return false;
    const int64_t stored = int64_t(block.storedSize);
    // An empty range, or one that starts past the data, adds nothing, yet the call succeeds
    // because the file was found.
    if (offset >= 0 && length > 0 && offset < stored) {
        length = std::min(length, stored - offset);
        const int64_t chunk = ChunkSizeOf(record);
        const int64_t begin = WithChunkRecords(offset, chunk);
        const int64_t end = WithChunkRecords(offset + length, chunk);
        AddRangeAmount(record, int64_t(TableOwner(record)->archiveStart + block.dataPosition) + begin,
                       end - begin, local, total);
    }
    return SFileReleaseArchive(record);
}

// An empty range of a file that exists counts as local, since 0 >= 0; an unknown file does not.
// outLocal is set in both cases.
bool SFileIsRangeLocal(uint64_t archive, const char* name, int64_t offset, int64_t length,
                       int64_t* outLocal) {
    int64_t local = 0, total = 0;
    const bool found = SFileGetRangeLocalAmount(archive, name, offset, length, &local, &total);
    if (outLocal) *outLocal = local;
    return found && local >= total;
}

bool SFileFetchBlockRange(uint64_t handle, int32_t blockIndex, int64_t offset, int64_t limit, bool wait) {
    ArchiveRecord* record = GetArchivePtr(handle, true);
    // No archive means nothing to fetch, which counts as success; a bad block index in an open
    // archive gives false.
    if (!record) return true;
    BlockEntry block;
    bool ok = BlockOf(record, blockIndex, &block);
    if (ok) {
        const int64_t range = StoredSizeWithChunks(int64_t(block.storedSize), ChunkSizeOf(record));
        const int64_t from = std::max<int64_t>(offset, 0);
        // The limit is a number of bytes, not an end position. For 10000 stored bytes in 4096-byte
        // chunks the range is 10048, so offset 10000 with a limit of 4096 leaves the 48 bytes of
        // records.
        const int64_t length = std::min(range - from, limit);
        if (length > 0)
            ok = Fetch(record, int64_t(TableOwner(record)->archiveStart + block.dataPosition) + from, length,
                       wait, nullptr, nullptr, 0);
    }
    SFileReleaseArchive(record);
    return ok;
}

// Answers true unless a range is found to be missing: an unknown handle, an archive without a host
// and a bad index all count as local.
bool SFileIsBlockLocal(uint64_t handle, int32_t blockIndex) {
    ArchiveRecord* record = GetArchivePtr(handle, true);
    if (!record) return true;
    BlockEntry block;
    bool local = true;
    FileObject* host = HostOf(record);
    if (host && BlockOf(record, blockIndex, &block)) {
        const int64_t range = StoredSizeWithChunks(int64_t(block.storedSize), ChunkSizeOf(record));
        local = Detail::IsRangeLocal(host, TableOwner(record)->archiveStart + block.dataPosition,
                                     uint64_t(range));
    }
    SFileReleaseArchive(record);
    return local;
}

bool GetFileRecord(SFileHandle file, ArchivedFileRecord* out) {
    // Past this check the record is reset first, so a later failure leaves it at its defaults and
    // not with old values.
    if (!out) return false;
    *out = ArchivedFileRecord();
    FileObject* object = file ? file->object : nullptr;
    if (!object || !object->owner) return false;
    // The archive the file was found through comes first; the owner's handle serves when there is
    // none.
    out->archive = object->sourceHandle ? object->sourceHandle : object->owner->handle;
    out->descriptor = object->block;
    FileObject* host = HostOf(object->owner);
    out->baseFile = host ? host->disk : nullptr;
    return true;
}

bool TranslateFileRange(SFileHandle file, int64_t* offset, uint32_t* length, uint32_t flag) {
    FileObject* object = file ? file->object : nullptr;
    if (!object || !offset || !length) return false;
    // The range travels down the file's I/O stack in a request whose offset and count are changed
    // in place. The caller's values are overwritten only after success.
    System_Pakvane::IORequest request;
    request.operation = System_Pakvane::kIOGetPhysicalAddressSpan;
    request.file = object;
    request.offset = *offset;
    request.count = *length;
    request.mode = flag;
    if (!System_Pakvane::IOSend(&request)) return false;
    *offset = request.offset;
    *length = request.count;
    return true;
}

namespace {
// Shared by the setter and the getter below, so the two never overlap.
std::mutex g_streamingReadLock;
}  // namespace

// The argument is the reverse of what the getter returns: after a call with true,
// GetArchiveStreamingRead gives false.
void SetArchiveStreamingRead(bool off) {
    std::lock_guard<std::mutex> lock(g_streamingReadLock);
    Streaming::SetStreamingEnabled(!off);
}

bool GetArchiveStreamingRead() {
    std::lock_guard<std::mutex> lock(g_streamingReadLock);
    return Streaming::IsStreamingEnabled();
}

}  // namespace Vexmoor::Pakvane
