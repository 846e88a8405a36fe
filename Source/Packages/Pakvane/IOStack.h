// The I/O handler stack: every file object does its input and output by
// sending an IORequest to the head record of its stack, a chain of layers
// built once per kind word and shared by every file object of that kind.
#pragma once

#include <cstdint>

#include "Packages/Pakvane/FileObject.h"

namespace System_Pakvane {

// Operation codes (the byte position of the entry in a layer record).
enum IOOperation : uint32_t {
    kIOOpen = 8,
    kIOClose = 12,
    kIORead = 16,
    kIOWrite = 20,
    kIOFlush = 24,
    kIOGetSize = 28,
    kIOSetSize = 32,
    kIOSetPosition = 36,
    kIOReopen = 40,
    kIODiscard = 44,
    kIOGetPhysicalAddressSpan = 48,
};
inline constexpr int kIOOperationCount = 11;
inline constexpr int IOSlot(uint32_t code) {
    return int(code - 8) / 4;
}

// Stack kind bits.
enum IOKind : int32_t {
    kIOKindDisk = 0x0001,
    kIOKindArchiveFile = 0x0002,
    kIOKindMemory = 0x0004,
    kIOKindChecksum = 0x0008,
    kIOKindSerialised = 0x0010,
    kIOKindEmpty = 0x0040,
    kIOKindSeparate = 0x0080,
    kIOKindWriteVerify = 0x0100,
    kIOKindPatchFile = 0x0200,
    kIOKindDelta = 0x0400,
    kIOKindChunkMD5 = 0x4000,
    kIOKindNoBaseOffset = 0x8000,
};

// One request. Zero it (value-initialise), set the code, the file object and
// the fields the operation uses.
struct IORequest {
    uint32_t operation = 0;
    Vexmoor::Pakvane::FileObject* file = nullptr;
    const char* path = nullptr;   // Open, Reopen
    const char* path2 = nullptr;  // Open: used instead of path when set
    uint32_t mode = 0;            // open flags; Read bit 0 = bypass chunk check; span require-local
    const Vexmoor::Pakvane::BlockEntry* blockEntry = nullptr;  // Open of files inside archives
    int32_t blockIndex = 0;
    Vexmoor::Pakvane::ByteArray* byteArray = nullptr;  // Open of a memory file (optional)
    void* buffer = nullptr;                            // Read, Write
    int64_t offset = 0;  // Read/Write offset, GetSize out, SetSize in, span offset in/out
    uint32_t count = 0;  // bytes in, done out; span length; chunk size at Open of the chunk view
};

struct IOLayer;
using IOEntry = bool (*)(IOLayer* record, IORequest* request);

// One layer record: its kind word, the record below, eleven entries.
struct IOLayer {
    int32_t kind = 0;
    IOLayer* lower = nullptr;
    IOEntry entries[kIOOperationCount] = {};
};

// Sends a request to the head of the file object's stack. False (and -1 in
// offset for GetSize) without a file object or a stack.
bool IOSend(IORequest* request);
// Hands the request to the record below `record`; false when there is none.
bool IOPassDown(IOLayer* record, IORequest* request);
// Read and write through the layers below `record` for the request's file.
bool IOReadBelow(IOLayer* record, Vexmoor::Pakvane::FileObject* file, void* buffer, int64_t offset,
                 uint32_t count, uint32_t* done);
bool IOWriteBelow(IOLayer* record, Vexmoor::Pakvane::FileObject* file, const void* buffer, int64_t offset,
                  uint32_t count, uint32_t* done);

namespace IOStackManager {
// The shared stack of that kind, built on first request; null only when it
// could not be allocated.
IOLayer* GetStack(int32_t kind);
// GetStack(1).
IOLayer* GetDefaultStack();
// Frees every stack; run by the module's shutdown. No stack may be in use.
void Shutdown();
}  // namespace IOStackManager

// Layer templates, each defined beside its layer's code.
const IOLayer& DiskFileLayerTemplate();
const IOLayer& MemoryLayerTemplate();
const IOLayer& ArchiveFileLayerTemplate();
const IOLayer& ChecksumLayerTemplate();
const IOLayer& WriteVerifyLayerTemplate();
const IOLayer& AlignedCacheLayerTemplate();
const IOLayer& PatchFileLayerTemplate();
const IOLayer& DeltaLayerTemplate();
const IOLayer& ChunkMD5LayerTemplate();

}  // namespace System_Pakvane
