/*
 * Turns single file operations into requests on a layer stack the caller picks: each wrapper fills
 * a FileRequest for one slot, dispatches it, and reads any result back from the same request. The
 * stream-file helpers and the directory walk take no stack and use the process-wide File calls
 * instead. The operation functions here end a chain, since they answer without passing the request
 * on.
 */
#include "Packages/Streaming/StorageHelpers.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"

namespace Vexmoor::Storage {

using File::FileRequest;

bool ReadAtOnStack(File::LayerCell* stack, File::Handle* handle, void* buffer, std::int64_t offset,
                   std::uint32_t count) {
    FileRequest r(File::SlotReadAt);
    r.handle = handle;
    r.buffer = buffer;
    r.offset = offset;
    r.count = count;
    // The count is checked after the dispatch as well, because a request can succeed with fewer
    // bytes: 100 asked and 60 read is a failure here.
    return File::Dispatch(stack, &r) && r.count == count;
}

bool WriteAtOnStack(File::LayerCell* stack, File::Handle* handle, const void* buffer, std::int64_t offset,
                    std::uint32_t count) {
    // An empty write succeeds without reaching the stack, so neither the handle nor the buffer is
    // looked at.
    if (count == 0) return true;
    std::uint32_t written = count;
    return File::WriteOnStack(stack, handle, buffer, offset, &written) && written == count;
}

bool FlushOnStack(File::LayerCell* stack, File::Handle* handle) {
    FileRequest r(File::SlotFlush);
    r.handle = handle;
    return File::Dispatch(stack, &r);
}

bool SetEndOfFileOnStack(File::LayerCell* stack, File::Handle* handle, std::int64_t size) {
    FileRequest r(File::SlotSetEndOfFile);
    r.handle = handle;
    r.offset = size;
    // With whence 0 the offset is the new size itself, counted from the start of the file.
    r.whence = 0;
    return File::Dispatch(stack, &r);
}

bool GetHandleInfoOnStack(File::LayerCell* stack, File::Handle* handle, File::FileInfo* info) {
    FileRequest r(File::SlotGetFileInfo);
    r.handle = handle;
    // The result arrives as a pointer in the request, so an accepted request that leaves it null
    // still counts as a failure. The record is copied out, and a null info just asks whether there
    // is one.
    if (!File::Dispatch(stack, &r) || !r.info) return false;
    if (info) *info = *r.info;
    return true;
}

bool DeleteOnStack(File::LayerCell* stack, const char* path) {
    FileRequest r(File::SlotDelete);
    r.path = path;
    return File::Dispatch(stack, &r);
}

bool QueryVolume(File::LayerCell* stack, const char* path) {
    FileRequest r(File::SlotSupportsSparseFiles);
    r.path = path;
    // A successful dispatch only means that a layer handled the question; the reply itself is in
    // answer.
    return File::Dispatch(stack, &r) && r.answer != 0;
}

bool SetSparse(File::LayerCell* stack, File::Handle* handle, bool flag) {
    FileRequest r(File::SlotSetSparse);
    r.handle = handle;
    r.sparse = flag ? 1 : 0;
    return File::Dispatch(stack, &r);
}

bool ReleaseRange(File::LayerCell* stack, File::Handle* handle, std::int64_t offset, std::int64_t length) {
    FileRequest r(File::SlotZeroSparseRange);
    r.handle = handle;
    r.offset = offset;
    r.length = length;
    return File::Dispatch(stack, &r);
}

bool SetNoCache(File::LayerCell* stack, File::Handle* handle, bool flag) {
    FileRequest r(File::SlotSetCacheMode);
    r.handle = handle;
    r.mode = flag ? std::uint32_t{File::OpenNoCache} : 0u;
    return File::Dispatch(stack, &r);
}

// Everything is reset to defaults first, so options reused from an earlier run carry nothing over
// in the fields not set by name.
void InitPreallocateOptions(File::PreallocateOptions* options) {
    *options = File::PreallocateOptions{};
    options->targetSize = 0;
    options->method = File::PreallocateNothing;
    options->chunkSize = 1000000;
}

bool SetLockCheck(bool on) {
    return File::SetLockOnOpen(on);
}

}  // namespace Vexmoor::Storage

namespace Vexmoor::Storage {

namespace {
bool AnswerFalse(File::LayerCell*, File::FileRequest*) {
    return false;
}
bool AnswerTrue(File::LayerCell*, File::FileRequest*) {
    return true;
}
File::OperationTable MakeBottom() {
    File::OperationTable table{};
    // Every slot is filled before shutdown is replaced, so no entry stays null and the later
    // assignment wins.
    for (auto& entry : table.entries) entry = AnswerFalse;
    table.entries[File::SlotShutdown] = AnswerTrue;
    return table;
}

// State of one directory level, handed to CollectEntry through the entry's context pointer. A
// recursive call makes its own.
struct Walk {
    std::string folder;
    std::vector<std::string> subdirectories;
    void* context;
    DirectoryFunction function;
    bool stopped = false;
};

bool CollectEntry(const File::DirEntry* entry) {
    auto* walk = static_cast<Walk*>(entry->context);
    std::string full;
    File::JoinPath(&full, walk->folder.c_str(), entry->name);
    // Subdirectories are only remembered here, so the files of a level are all reported, and its
    // listing is finished, before any subdirectory is entered.
    if (entry->isDirectory) {
        walk->subdirectories.push_back(full);
        return true;
    }
    if (walk->function(walk->context, full.c_str(), false)) return true;
    walk->stopped = true;
    return false;
}
}  // namespace

const File::OperationTable BottomLayerOperation = MakeBottom();

bool PosixShutdownOperation(File::LayerCell*, File::FileRequest*) {
    return true;
}
bool WrapperShutdownOperation(File::LayerCell*, File::FileRequest*) {
    return true;
}
bool NullWriteOperation(File::LayerCell*, File::FileRequest*) {
    return false;
}
bool StopEnumerationCallback(const File::DirEntry*) {
    return false;
}

bool SetEndOfFile32(File::Handle* handle, std::uint32_t low, std::uint32_t high) {
    // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0x1000 give 0x100001000.
    return File::SetEndOfFile(handle, std::int64_t((std::uint64_t(high) << 32) | low), 0);
}

bool CloseStreamFile(StreamFileRecord* stream) {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(stream->buffer);
    File::Handle* handle = stream->handle;
    // Forgotten before the close, so even a failed close leaves no stale handle and a second call
    // has nothing to close.
    stream->handle = nullptr;
    return handle == nullptr || File::Close(handle);
}

bool WriteStreamAt(StreamFileRecord* stream) {
    // The count may be smaller than the buffer, in which case only its front is written, but a
    // larger one would read past its end.
    if (!stream->handle || stream->count > stream->buffer.size()) return false;
    std::uint32_t written = stream->count;
    return File::Write(stream->handle, stream->buffer.data(), stream->offset, &written) &&
           written == stream->count;
}

bool SetStreamEndOfFile(StreamFileRecord* stream) {
    return stream->handle && File::SetEndOfFile(stream->handle, stream->size, 0);
}

std::int32_t FillInfoFromStat(File::Handle* handle, const struct stat& st) {
    // A layer above the disk that keeps its own record also keeps its own sizes.
    if (!(handle->extension && handle->extension->identifier != 0)) {
        handle->info.size = static_cast<std::uint64_t>(st.st_size);
        handle->info.storedSize = static_cast<std::uint64_t>(st.st_size);
    }
    // Times are nanoseconds since 2000-01-01, so the epoch offset comes off while the value is
    // still in seconds. Unix second 946771200 with 7 ns becomes 86400000000007.
    const Time::Timestamp modified =
        (static_cast<std::int64_t>(st.st_mtim.tv_sec) - Time::kUnixEpochOffsetSeconds) *
            Time::kNanosecondsPerSecond +
        st.st_mtim.tv_nsec;
    handle->info.otherTime = modified;
    handle->info.lastWriteTime = modified;
    // Whatever is not a directory, a device or socket included, counts as a file.
    handle->info.kind = S_ISDIR(st.st_mode) ? File::KindDirectory : File::KindFile;
    handle->infoValid = 1;
    return handle->info.kind;
}

bool EnumerateDirectory(const char* path, void* context, DirectoryFunction function, bool recursive) {
    if (!path || !function) return false;
    Walk walk{path, {}, context, function};
    const bool listed = File::ProcessDirFast(path, &walk, CollectEntry, true);
    // Both a refusal by the function and a failed listing end the walk before any subdirectory is
    // reported.
    if (walk.stopped) return false;
    if (!listed) return false;
    for (const std::string& sub : walk.subdirectories) {
        // A subdirectory is announced before its contents, and a false from any depth is passed up
        // through each level.
        if (!function(context, sub.c_str(), true)) return false;
        if (recursive && !EnumerateDirectory(sub.c_str(), context, function, true)) return false;
    }
    return true;
}

bool SFileHasFileFlag0x200(Pakvane::FileCell* file) {
    // The flags are read only once the cell is known to hold an open object.
    return file && file->object && (Pakvane::SFileGetFileFlags(file) & 0x200) != 0;
}

}  // namespace Vexmoor::Storage
