// Archive-file layer: a file stored inside an archive. It builds the file's
// handler and error handler at Open and delegates reads and writes to them.
#include <new>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PkvErrorHandler.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SectorReadHandler.h"
#include "Packages/Pakvane/WriteHandlers.h"

namespace System_Pakvane {
namespace {

using namespace Vexmoor::Pakvane;

// Requests arrive through the table filled by Make, and the state between them lives in the
// FileObject: its block entry, position, handler and error handler. Open picks a handler from the
// block's flags and the open mode, and takes a reference on the owning archive. Reads and writes
// then go through the member pointers readEntry and writeEntry, called on that handler, and a
// failure is passed to the error handler. Close finishes and destroys both objects before it gives
// the archive back.
constexpr uint32_t kOpenFlagWrite = 0x4;
constexpr uint32_t kOpenFlagInPlace = 0x200;
constexpr uint32_t kOpenFlagRaw = 0x400;
constexpr uint32_t kOpenFlagNoBlockEntry = 0x10000;
constexpr uint32_t kOpenFlagStandaloneRepair = 0x800;

// Handlers are constructed by placement new in storage inside the file object, so a class that
// outgrows its room must stop the build instead of being constructed past the end of it.
static_assert(sizeof(PakvaneInPlaceReadWriteHandler) <= kHandlerRoom);
static_assert(sizeof(SectorReadHandler) <= kHandlerRoom);
static_assert(sizeof(PkvStandaloneRepairErrorHandler) <= kErrorHandlerRoom);

IOHandler* BuildHandler(FileObject* f, uint32_t openFlags) {
    FileObject* stream = f->owner ? f->owner->hostFile : nullptr;
    int64_t base = int64_t(f->block.dataPosition);
    // A raw open takes the stored bytes as they are, so even a compressed block gets a plain
    // handler. Mode 0x404 on a compressed block of a writable archive ends at the
    // PakvaneReadWriteHandler below.
    bool sectored = (f->block.flags & kBlockCompressedMask) && !(openFlags & kOpenFlagRaw);
    bool writable = f->owner && (f->owner->flags & SFILE_OPEN_WRITE);
    void* room = f->handlerRoom;
    if (sectored) {
        // The in-place flag is tested first and does not depend on the archive being writable. A
        // plain write open of an archive not opened for writing falls through to a read handler.
        if (openFlags & kOpenFlagInPlace) return BuildSectorWriteHandler(f, room, true);
        if ((openFlags & kOpenFlagWrite) && writable) return BuildSectorWriteHandler(f, room, false);
        uint32_t sectorSize = f->owner ? f->owner->creation.sectorSize : 4096;
        return new (room) SectorReadHandler(f, stream, base, sectorSize);
    }
    if (openFlags & kOpenFlagInPlace) return new (room) PakvaneInPlaceReadWriteHandler(f, stream, base);
    if ((openFlags & kOpenFlagWrite) && writable) return new (room) PakvaneReadWriteHandler(f, stream, base);
    return new (room) PakvaneReadHandler(f, stream, base);
}

bool ArchiveOpen(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    f->openFlags = r->mode;
    // With kOpenFlagNoBlockEntry the block, index, name and position already in the file object
    // are kept, so the opener must have set them.
    if (!(r->mode & kOpenFlagNoBlockEntry)) {
        if (!r->blockEntry) return false;
        f->block = *r->blockEntry;
        f->blockIndex = r->blockIndex;
        f->name = r->path ? r->path : "";
        f->position = 0;
    }
    // A file keeps its archive alive while it is open.
    if (f->owner && f->owner->handle) {
        if (!GetArchivePtr(f->owner->handle, true)) return false;
        // Remembers that a reference was taken, so that the failure path below and ArchiveClose
        // release it exactly when there is one.
        f->holdsOwner = true;
    }
    f->handler = BuildHandler(f, r->mode);
    if (!f->handler) {
        if (f->holdsOwner) SFileReleaseArchive(f->owner);
        f->holdsOwner = false;
        return false;
    }
    // The chunk size that decides on repair is read from the parent archive when there is one. An
    // explicit standalone-repair open takes precedence over that choice.
    ArchiveRecord* root = f->owner && f->owner->parent ? f->owner->parent : f->owner;
    if (r->mode & kOpenFlagStandaloneRepair)
        f->errorHandler = new (f->errorHandlerRoom) PkvStandaloneRepairErrorHandler;
    else if (root && root->header.md5ChunkSize && !IsRepairDisabled())
        f->errorHandler = new (f->errorHandlerRoom) PkvRepairOnDemandErrorHandler;
    else
        f->errorHandler = new (f->errorHandlerRoom) PkvErrorHandler;
    return true;
}

bool ArchiveClose(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    bool ok = true;
    if (f->handler) {
        // Finish runs while the handler and the archive's host file still exist, and its result
        // becomes that of the close. A failure does not stop the rest of the teardown.
        ok = f->handler->Finish();
        // Only the destructor is called, since the memory belongs to the file object and must not
        // be deleted.
        f->handler->~IOHandler();
        f->handler = nullptr;
    }
    if (f->errorHandler) {
        f->errorHandler->~PkvErrorHandler();
        f->errorHandler = nullptr;
    }
    f->readEntry = nullptr;
    f->writeEntry = nullptr;
    // The archive is released after the handler is gone, because the handler's stream is the
    // archive's host file.
    if (f->holdsOwner && !SFileReleaseArchive(f->owner)) ok = false;
    if (f->sourceRecord) SFileReleaseArchive(f->sourceRecord);
    f->sourceRecord = nullptr;
    f->holdsOwner = false;
    return ok;
}

bool ArchiveRead(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    uint64_t fileSize = f->block.fileSize;
    // An offset equal to the size is allowed: in a file of 100 bytes, offset 100 goes on to the
    // clamp, while 101 is reported and refused.
    if (r->offset < 0 || uint64_t(r->offset) > fileSize) {
        Detail::AddErrorInfoF(SFILE_ERROR_INVALID_PARAMETER, kArchiveErrorLevel,
                              "%s - offset:%lld out of range (0, %llu)", "pakvane_read", (long long)r->offset,
                              (unsigned long long)fileSize);
        return false;
    }
    if (!f->handler || !f->readEntry) return false;
    f->position = r->offset;
    r->count = f->handler->ClampReadCount(r->count, f, r->offset);
    if (r->count == 0) return true;
    uint32_t count = r->count;
    if ((f->handler->*(f->readEntry))(r->buffer, f->position, &count)) {
        r->count = count;
        f->position += count;
        return true;
    }
    // The failed call may have changed count, so the error handler is given the full clamped
    // amount again. The position has not moved, so a retry covers the same range.
    count = r->count;
    if (f->errorHandler && f->errorHandler->HandleReadPKVFileError(f, r->buffer, f->position, &count)) {
        return false;  // repaired: the caller reads again
    }
    Detail::AddErrorInfoF(SFILE_ERROR_INVALID_PARAMETER, kArchiveErrorLevel,
                          "%s - fail to repair offset %lld amount %d", "pakvane_read", (long long)f->position,
                          int(r->count));
    return false;
}

bool ArchiveWrite(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    if (!f->handler || !f->writeEntry) return false;
    // Writes go to the file's position and ignore r->offset. After a read of 100 bytes at offset 0
    // the next write lands at 100. The position advances only on success.
    if ((f->handler->*(f->writeEntry))(r->buffer, f->position, r->count)) {
        f->position += r->count;
        return true;
    }
    if (f->errorHandler) f->errorHandler->HandleWriteFileError(f, r->buffer, f->position);
    return false;
}

bool ArchiveFlush(IOLayer*, IORequest* r) {
    return r->file->handler && r->file->handler->Finish();
}

bool ArchiveGetSize(IOLayer*, IORequest* r) {
    r->offset = int64_t(r->file->block.fileSize);
    return true;
}

bool ArchiveSetSize(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    if (r->offset < 0) return false;
    uint64_t old = f->block.fileSize;
    // The new size is in place before PrepareGrow runs. Shrinking, or keeping the same size, needs
    // no handler.
    f->block.fileSize = uint64_t(r->offset);
    if (uint64_t(r->offset) > old) return f->handler && f->handler->PrepareGrow();
    return true;
}

bool ArchiveSpan(IOLayer*, IORequest* r) {
    // The handler rewrites offset and count in the request itself; any nonzero low byte of the
    // mode becomes its flag argument.
    FileObject* f = r->file;
    return f->handler && f->handler->GetPhysicalAddressSpan(&r->offset, &r->count, (r->mode & 0xFF) != 0);
}

IOLayer Make() {
    IOLayer l;
    l.kind = kIOKindArchiveFile;
    l.entries[IOSlot(kIOOpen)] = ArchiveOpen;
    l.entries[IOSlot(kIOClose)] = ArchiveClose;
    l.entries[IOSlot(kIORead)] = ArchiveRead;
    l.entries[IOSlot(kIOWrite)] = ArchiveWrite;
    l.entries[IOSlot(kIOFlush)] = ArchiveFlush;
    l.entries[IOSlot(kIOGetSize)] = ArchiveGetSize;
    l.entries[IOSlot(kIOSetSize)] = ArchiveSetSize;
    l.entries[IOSlot(kIOGetPhysicalAddressSpan)] = ArchiveSpan;
    return l;
}

}  // namespace

const IOLayer& ArchiveFileLayerTemplate() {
    // Built once, on the first call, and shared by later callers.
    static const IOLayer l = Make();
    return l;
}

}  // namespace System_Pakvane
