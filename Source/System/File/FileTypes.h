// Records shared by every layer of the file-operation stack: the open-file
// handle, file information, the request record, open-mode bits and the codes
// left in the calling thread's Vexmoor::File::Error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "System/Time/Time.h"

namespace Vexmoor::File {

using Time::Timestamp;

// FileInfo::attributes bits.
enum : std::uint32_t {
    AttributeReadOnly = 1,
    AttributeFile = 32,
    AttributeDirectory = 64,
};

// FileInfo::kind values (also the answer of Exists).
enum : std::int32_t {
    KindNone = 0,
    KindFile = 1,
    KindDirectory = 2,
};

struct FileInfo {
    const char* name = nullptr;
    std::uint64_t size = 0;
    std::uint64_t storedSize = 0;  // layers above the disk may keep another value
    std::uint32_t attributes = 0;
    Timestamp otherTime = 0;
    Timestamp lastWriteTime = 0;
    std::uint8_t reserved[8] = {};
    std::int32_t kind = KindNone;
    std::uint8_t isRegular = 0;
};

// Record a layer above the disk attaches to its handles. While `identifier`
// is non-zero the disk layer leaves the handle's size fields alone.
struct HandleExtension {
    void* owner = nullptr;
    std::uint32_t identifier = 0;
};

// One open file. Created by a layer's Open, freed by its Close.
struct Handle {
    std::int32_t descriptor = -1;
    std::uint32_t mode = 0;
    std::uint8_t infoValid = 0;
    FileInfo info;
    HandleExtension* extension = nullptr;
    char* name = nullptr;  // stored right after the record, same allocation
};

// True when a layer above the disk marked the handle as its own: its extension
// carries a non-zero identifier. Such a mark is made when the handle is opened.
inline bool IsClaimedHandle(const Handle* handle) {
    return handle && handle->extension && handle->extension->identifier != 0;
}

// Open-mode bits.
enum : std::uint32_t {
    OpenRead = 0x1,
    OpenWrite = 0x2,
    OpenReadShared = 0x4,
    OpenWriteShared = 0x8,  // the handle's information is re-read on every query
    OpenNoCache = 0x40,
    OpenDeleteOnClose = 0x80,
    OpenTruncate = 0x100,
    OpenAppend = 0x200,
    OpenCreateAlways = 0x400,
    OpenCreateNew = 0x800,
    OpenExisting = 0x1000,  // never create; without it every open may create the file
    PreallocateFastFlag = 0x2000,
    PreallocateSlowFlag = 0x4000,
    OpenStreaming = 0x8000,  // read by the streaming layer only

    ModeReadExisting = 0x1005,
    ModeWriteCreate = 0x402,
    ModeWriteNew = 0xC02,
    ModeLockFile = 0x403,
    ModeWriteTest = 0x100A,
};

// Codes of Vexmoor::File::Error set by the file layer.
enum : std::int32_t {
    ErrorNone = 0,
    ErrorNotFound = 2,      // opened file cannot be examined / is a directory; copy source
    ErrorLockFile = 3,      // CreateLockFile failed
    ErrorOpenFailed = 4,    // open refused, writer lock refused, copy destination
    ErrorWriteNothing = 6,  // a write call wrote no byte
    ErrorEndOfFile = 7,     // a read reached the end before the wanted count
    ErrorBadArgument = 8,   // bad argument or a failure without a system error number
    ErrorUnsupported = 9,   // reserved slot, slow preallocation failure
    ErrorDiskFull = 11,     // seek or truncate failed with ENOSPC
    ErrorSystemBase = 100,  // + errno for read, write, directory walk, fast preallocation
};

// Levels passed with error entries.
enum : std::int32_t {
    LevelFile = 1,
    LevelLockFile = 2,
    LevelStreaming = 20,
    LevelHttp = 21,
};

// Record handed to a ProcessDirFast callback.
struct DirEntry {
    const char* directory;
    const char* name;
    void* context;
    std::uint8_t isDirectory;
};
using DirCallback = bool (*)(const DirEntry* entry);

// Operation slots of a layer; a request's selector is the slot number times 4.
enum Slot : std::uint32_t {
    SlotSupportsSparseFiles = 0,
    SlotSetWorkingDirectory = 1,
    SlotClose = 2,
    SlotReserved = 3,
    SlotGetWorkingDirectory = 4,
    SlotProcessDirFast = 5,
    SlotExists = 6,
    SlotFlush = 7,
    SlotGetFileInfo = 8,
    SlotGetFreeSpace = 9,
    SlotGetPosition = 10,
    SlotGetRootLength = 11,
    SlotIsAbsolutePath = 12,
    SlotIsFileWriteLocked = 13,
    SlotMakeAbsolutePath = 14,
    SlotCreateDirectory = 15,
    SlotMove = 16,
    SlotCopy = 17,
    SlotOpen = 18,
    SlotRead = 19,
    SlotReadAt = 20,
    SlotRemoveDirectory = 21,
    SlotSetCacheMode = 22,
    SlotSetEndOfFile = 23,
    SlotSetFileInfo = 24,
    SlotSetPosition = 25,
    SlotSetSparse = 26,
    SlotZeroSparseRange = 27,
    SlotDelete = 28,
    SlotWriteAtCurrent = 29,
    SlotWrite = 30,
    SlotShutdown = 31,
    SlotCount = 32,
};

constexpr std::uint32_t SelectorOf(Slot slot) {
    return static_cast<std::uint32_t>(slot) * 4;
}

// FileRequest::infoMask bits of SetFileInfo; the layer clears each bit it applied.
enum : std::uint32_t {
    InfoMaskAttributes = 4,
    InfoMaskLastWriteTime = 16,
};

// One request, built on the caller's stack by a public call.
struct FileRequest {
    std::uint32_t operation = 0;
    const char* path = nullptr;
    const char* path2 = nullptr;
    Handle* handle = nullptr;
    FileInfo* info = nullptr;
    FileInfo infoBuffer;
    std::uint32_t infoMask = 0;
    std::uint32_t mode = 0;
    void* buffer = nullptr;
    std::uint32_t count = 0;
    std::int64_t offset = 0;  // -1: the current position
    std::int64_t length = 0;
    std::int32_t whence = 0;  // 0 start, 1 current, other: end of file
    char* output = nullptr;
    std::int32_t outputSize = 0;
    std::uint8_t recursive = 0;
    std::uint8_t resolveLinks = 0;
    void* context = nullptr;
    DirCallback callback = nullptr;
    std::uint8_t overwrite = 0;
    std::uint8_t clearUmask = 0;
    std::uint8_t sparse = 0;
    std::uint8_t answer = 0;
    std::uint32_t ioFlags = 0;

    FileRequest() = default;
    explicit FileRequest(Slot slot) : operation(SelectorOf(slot)) {}
};

}  // namespace Vexmoor::File
