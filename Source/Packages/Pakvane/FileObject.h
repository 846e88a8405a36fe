// The file object: one open file of the archive library (a disk file, the
// file that holds an archive, a file stored inside an archive, a memory
// stream), with the per-file state of every layer of its handler stack.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Packages/Pakvane/PakvaneFormat.h"

namespace Vexmoor::File {
struct Handle;
}
namespace Vexmoor::Storage {
struct WriteVerifyState;
}

namespace System_Pakvane {
class IOHandler;
struct IOLayer;
struct IORequest;
}  // namespace System_Pakvane

namespace Vexmoor::Pakvane {

class PkvErrorHandler;
struct ArchiveRecord;
struct ChunkViewState;
struct ChecksumState;
struct AlignUnitState;
struct DeltaRecord;

// The bytes of a memory file. The opener may lend one (not owned).
struct ByteArray {
    std::vector<uint8_t> bytes;
};

struct MemoryFileRecord {
    ByteArray* array = nullptr;
    bool owned = false;
};

using FileReadEntry = bool (System_Pakvane::IOHandler::*)(void* buffer, int64_t offset, uint32_t* count);
using FileWriteEntry = bool (System_Pakvane::IOHandler::*)(const void* buffer, int64_t offset,
                                                           uint32_t count);

// Room inside the file object for its handler and error handler objects, so
// that opening a file inside an archive costs one allocation.
inline constexpr size_t kHandlerRoom = 256;
inline constexpr size_t kErrorHandlerRoom = 64;

struct FileObject {
    BlockEntry block;  // copy of the block entry; zero for disk files
    int32_t blockIndex = -2;
    int64_t position = 0;  // next read or write within the file's data
    Vexmoor::File::Handle* disk = nullptr;
    std::string name;  // name in the archive, or the path as opened
    System_Pakvane::IOHandler* handler = nullptr;
    PkvErrorHandler* errorHandler = nullptr;
    FileReadEntry readEntry = nullptr;
    FileWriteEntry writeEntry = nullptr;
    System_Pakvane::IOLayer* stack = nullptr;
    ArchiveRecord* owner = nullptr;
    uint64_t sourceHandle = 0;
    ArchiveRecord* sourceRecord = nullptr;  // one slot reference when found through another archive
    std::atomic<int32_t> refCount{0};
    int64_t baseOffset = 0;
    std::string diskPath;  // path copy kept by the disk-file layer
    uint32_t diskMode = 0;
    MemoryFileRecord* memory = nullptr;
    std::recursive_mutex* mutex = nullptr;  // serialising layer
    bool holdsOwner = false;                // the file holds one slot reference on its owner
    uint8_t repaired = 0;
    uint8_t patchChainComplete = 1;
    ChunkViewState* chunkView = nullptr;  // chunk-MD5 layer (owned; freed at Close)
    ChecksumState* checksum = nullptr;    // checksum layer (owned; freed at Close)
    AlignUnitState* alignUnit = nullptr;  // aligned-unit cache layer (owned; freed at Close)
    DeltaRecord* delta = nullptr;         // patch entries: the delta layer (owned; freed at Close)
    Vexmoor::Storage::WriteVerifyState* writeVerify = nullptr;  // write-verification layer
    uint32_t openFlags = 0;                                     // the flags of the Open request
    // Sector offset table room for files whose table fits the block.
    std::vector<uint32_t> sectorTableRoom;

    alignas(std::max_align_t) unsigned char handlerRoom[kHandlerRoom];
    alignas(std::max_align_t) unsigned char errorHandlerRoom[kErrorHandlerRoom];
};

// Display name of a file for messages: "archive # file" for a file of an
// archive, the file name otherwise, "<invalid handle>" for none.
std::string DescribeFileObject(const FileObject* file);

// Takes one reference.
inline void RetainFileObject(FileObject* file) {
    if (file) file->refCount.fetch_add(1, std::memory_order_relaxed);
}

// Builds a file object on the stack of `kind` and sends it the Open request
// (the request's file field is filled in). Returns it with one reference,
// or null when the stack or the Open failed (nothing is left behind).
FileObject* OpenFileObject(int32_t kind, struct System_Pakvane::IORequest* open, ArchiveRecord* owner);
// A memory stream (kind 4) over `bytes`, or over an owned array when null.
FileObject* OpenMemoryFileObject(ByteArray* bytes);

// Drops one reference; at zero the Close request goes down the stack and the
// object is freed. Returns the remaining count.
int32_t SFileReleaseFileObject(FileObject* file);

}  // namespace Vexmoor::Pakvane
