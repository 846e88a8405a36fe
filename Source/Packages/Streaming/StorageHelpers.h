// Thin wrappers that send one file operation to a given file-operation stack
// (streaming storage always works on the stack below its own layer, so that
// its partial files are never streamed themselves), plus the sparse-file and
// preallocation helpers of the storage code.
#pragma once

#include <cstdint>
#include <vector>

struct stat;

#include "System/File/FilePosix.h"
#include "System/File/FileStack.h"
#include "System/File/FileTypes.h"

namespace Vexmoor::Storage {

// Holds the process stack below the streaming layer for a scope.
class DiskStack {
public:
    DiskStack() { File::GetStackBelowStreaming(&cell_); }
    // Holds the given stack instead (one more reference on its top).
    explicit DiskStack(File::LayerCell* stack) {
        if (stack == File::GetStackRoot()) {
            File::GetStack(&cell_);
        } else {
            File::AssignLayerRef(&cell_, stack->layer);
        }
    }
    ~DiskStack() { File::ReleaseLayerRef(&cell_); }
    DiskStack(const DiskStack&) = delete;
    DiskStack& operator=(const DiskStack&) = delete;
    File::LayerCell* cell() { return &cell_; }

private:
    File::LayerCell cell_;
};

// True only when all `count` bytes were read at `offset`.
bool ReadAtOnStack(File::LayerCell* stack, File::Handle* handle, void* buffer, std::int64_t offset,
                   std::uint32_t count);
// True only when all `count` bytes were written at `offset`.
bool WriteAtOnStack(File::LayerCell* stack, File::Handle* handle, const void* buffer, std::int64_t offset,
                    std::uint32_t count);
bool FlushOnStack(File::LayerCell* stack, File::Handle* handle);
bool SetEndOfFileOnStack(File::LayerCell* stack, File::Handle* handle, std::int64_t size);
bool GetHandleInfoOnStack(File::LayerCell* stack, File::Handle* handle, File::FileInfo* info);
bool DeleteOnStack(File::LayerCell* stack, const char* path);

// Slot 0: whether the volume of `path` supports sparse files (POSIX: no).
bool QueryVolume(File::LayerCell* stack, const char* path);
// Slot 26: sparse-file control (POSIX: false).
bool SetSparse(File::LayerCell* stack, File::Handle* handle, bool flag);
// Slot 27: release of a byte range (POSIX: false).
bool ReleaseRange(File::LayerCell* stack, File::Handle* handle, std::int64_t offset, std::int64_t length);
// Slot 22: no-cache flag.
bool SetNoCache(File::LayerCell* stack, File::Handle* handle, bool flag);

// Size 0, nothing done yet, no callback, block size 1,000,000.
void InitPreallocateOptions(File::PreallocateOptions* options);
// Turns the advisory-lock check of lock-file opens on or off; the previous value.
bool SetLockCheck(bool on);

// Terminal entries of the stack: the bottom layer every stack starts with answers false to every
// operation except the last (shutdown, true); the shutdown of the POSIX and of the request-wrapper
// layer answer true; the write entries of the static default table answer false.
extern const File::OperationTable BottomLayerOperation;
bool PosixShutdownOperation(File::LayerCell* cursor, File::FileRequest* request);
bool WrapperShutdownOperation(File::LayerCell* cursor, File::FileRequest* request);
bool NullWriteOperation(File::LayerCell* cursor, File::FileRequest* request);
// A directory-enumeration callback that ends the walk at once (probes a directory).
bool StopEnumerationCallback(const File::DirEntry* entry);
// SetEndOfFile with the 64-bit size given as two words.
bool SetEndOfFile32(File::Handle* handle, std::uint32_t low, std::uint32_t high);

// A file written through a buffer: `count` bytes of `buffer` go to `offset`, and `size` is the
// length the file is cut or grown to.
struct StreamFileRecord {
    File::Handle* handle = nullptr;
    std::vector<std::uint8_t> buffer;
    std::int64_t offset = 0;
    std::uint32_t count = 0;
    std::int64_t size = 0;
};
// Frees the buffer, closes the handle and forgets it; false when the close failed (true when
// there was no handle).
bool CloseStreamFile(StreamFileRecord* stream);
// Writes `count` bytes of the buffer at `offset`; false without a handle, when the count exceeds
// the buffer or when not every byte was written.
bool WriteStreamAt(StreamFileRecord* stream);
// Sets the end of the stream's file to its size; false without a handle.
bool SetStreamEndOfFile(StreamFileRecord* stream);

// Fills an open handle's information from a stat record: the sizes (left alone when a layer
// above keeps its own), the modification time in both time fields, the kind (KindDirectory or
// KindFile) and the valid flag. Returns the kind.
std::int32_t FillInfoFromStat(File::Handle* handle, const struct stat& st);

// Walks a directory through the process stack: every file goes to `function` (isDirectory
// false) as the walk meets it; then each subdirectory in the order met (isDirectory true), and
// with `recursive` its contents after it. False as soon as a call answers false.
using DirectoryFunction = bool (*)(void* context, const char* path, bool isDirectory);
bool EnumerateDirectory(const char* path, void* context, DirectoryFunction function, bool recursive);

}  // namespace Vexmoor::Storage

namespace Vexmoor::Pakvane {
struct FileCell;
}

namespace Vexmoor::Storage {
// Bit 0x200 of an open archived file's block flags; false without a file.
bool SFileHasFileFlag0x200(Pakvane::FileCell* file);
}  // namespace Vexmoor::Storage
