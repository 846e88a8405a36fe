// File-object accessors, file-reference cells, handler streams and the
// storage records that streaming storage asks for.
#include <algorithm>
#include <cstring>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/PkvErrorHandler.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {
namespace {

// Folds a null handle and an empty cell into one null result, so callers need a single test for
// both.
FileObject* Object(SFileHandle h) {
    return h ? h->object : nullptr;
}

// The host file comes from the record TableOwner names, not from the archive passed in. No
// reference is taken on it, so the pointer is good only while the caller keeps the archive alive.
FileObject* HostOf(ArchiveRecord* archive) {
    ArchiveRecord* root = archive ? TableOwner(archive) : nullptr;
    return root ? root->hostFile : nullptr;
}

constexpr uint32_t kOpenOnlyFlags = 0x4 | 0x20 | 0x400;

}  // namespace

void ArchiveRecordRef::Assign(ArchiveRecordRef* out, ArchiveRecord* record) {
    if (!out) return;
    out->record = record;
    // The count lives in the slot, not in the record. A record the holder had before is simply
    // overwritten, so its reference must be dropped beforehand.
    if (record) GetArchiveSlot(record->handle, nullptr)->refCount.fetch_add(1);
}

// ---- Accessors ----

int64_t GetFileCompressedSize(SFileHandle h) {
    return SFileGetFileCompressedSize(h);
}

int32_t SFileGetFileCompressedSize32(SFileHandle h) {
    // The size is cut before the sign is applied: low bits of 0x80000000 or more come out
    // negative, and 0xFFFFFFFF equals the null answer.
    return Object(h) ? int32_t(uint32_t(Object(h)->block.storedSize)) : -1;
}

uint64_t GetFileArchiveOffset(SFileHandle h) {
    return SFileGetFileArchiveOffset(h);
}

void SFileSetFilePosition(SFileHandle h, int64_t position) {
    if (Object(h)) Object(h)->position = position;
}

Vexmoor::File::Handle* SFileGetFileDiskHandle(SFileHandle h) {
    return Object(h) ? Object(h)->disk : nullptr;
}

Vexmoor::File::Handle* SFileGetArchiveDiskHandle(SFileHandle h) {
    FileObject* host = Object(h) ? HostOf(Object(h)->owner) : nullptr;
    return host ? host->disk : nullptr;
}

bool SFileSetChunkOrigin(SFileHandle h, int64_t origin) {
    FileObject* f = Object(h);
    if (!f) return false;
    // The file may be the view itself or a file that reads through one.
    FileObject* view = f->chunkView ? f : (f->handler ? f->handler->Stream() : nullptr);
    // Stream() may give null or a stream without a chunk view, so the view is tested again here.
    if (!view || !view->chunkView) return false;
    view->chunkView->origin = origin;
    return true;
}

void SFileDestroyFileHandler(SFileHandle h) {
    FileObject* f = Object(h);
    if (!f || !f->handler) return;
    // The handler lives in the object's own block: destroyed in place.
    f->handler->~IOHandler();
    // With the pointer cleared, a second call returns early instead of running the destructor
    // twice.
    f->handler = nullptr;
    // The entries call into the handler: without it, reads and writes must fail, not jump.
    f->readEntry = nullptr;
    f->writeEntry = nullptr;
}

uint32_t TakeOpenOnlyFlags(uint32_t* flags) {
    if (!flags) return 0;
    // For example, 0x425 returns 0x424 and leaves 0x1 in *flags.
    const uint32_t taken = *flags & kOpenOnlyFlags;
    *flags &= ~kOpenOnlyFlags;
    return taken;
}

bool GetFileStorageInfo(SFileHandle h, FileStorageInfo* out) {
    if (!out) return true;
    *out = FileStorageInfo{};
    FileObject* f = Object(h);
    if (!f) return true;
    out->archive = f->sourceHandle ? f->sourceHandle : (f->owner ? f->owner->handle : 0);
    FileObject* host = HostOf(f->owner);
    // The file's own disk handle is used only when there is no host object; a host whose disk is
    // null still gives null.
    out->disk = host ? host->disk : f->disk;
    out->block = f->block;
    return true;
}

bool LocateFileStorageInfo(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                           FileStorageInfo* out) {
    FileStorageInfo info;
    ArchiveRecord* record = nullptr;
    if (!name || !LocateBlockEntry(archive, name, md5, flags, &info.archive, &record, &info.block))
        return false;
    // On success the record carries a reference that this function must drop, so its handle and
    // host file are read before the release, which may destroy it.
    if (info.archive == 0) info.archive = record->handle;
    FileObject* host = HostOf(record);
    info.disk = host ? host->disk : nullptr;
    SFileReleaseArchive(record);
    // The caller's record is written only on success; a null `out` just tests whether the entry
    // exists.
    if (out) *out = info;
    return true;
}

bool QueryBadSectors(SFileHandle h, std::vector<uint32_t>* out) {
    FileObject* f = Object(h);
    return f && f->errorHandler && f->errorHandler->GetBadSectors(out);
}

// ---- Reference cells ----

void SFileReleaseFileRef(FileCell* cell) {
    if (!cell || !cell->object) return;
    // While others still hold the object the pointer stays in the cell, but the cell no longer
    // owns a reference and must not be released again.
    if (SFileReleaseFileObject(cell->object) == 0) cell->object = nullptr;
}

void SFileReleaseFileRefAndClear(FileCell* cell) {
    if (!cell) return;
    FileObject* f = cell->object;
    // Cleared before the release, so the cell never points at a destroyed object.
    cell->object = nullptr;
    if (f) SFileReleaseFileObject(f);
}

void AssignFileRef(FileCell* cell, const FileCell* other) {
    if (!cell) return;
    FileObject* next = other ? other->object : nullptr;
    RetainFileObject(next);  // first, so that assigning a cell to itself keeps the object
    FileObject* old = cell->object;
    cell->object = next;
    if (old) SFileReleaseFileObject(old);
}

void InitFileRef(FileCell* cell, FileObject* object) {
    if (!cell) return;
    cell->object = object;
    RetainFileObject(object);
}

void CopyFileRef(FileCell* cell, const FileCell* other) {
    InitFileRef(cell, other ? other->object : nullptr);
}

bool SetHandlerStream(SFileHandle file, const FileCell* stream, int64_t basePosition) {
    FileObject* f = Object(file);
    FileObject* s = stream ? stream->object : nullptr;
    if (!f || !f->handler || !s) return false;
    f->handler->SetStream(s, basePosition);
    return true;
}

}  // namespace Vexmoor::Pakvane

namespace Vexmoor::File {

bool GetObjectName(const Vexmoor::Pakvane::FileCell* holder, char* buffer, uint32_t size, char** outEnd) {
    const Vexmoor::Pakvane::FileObject* f = holder ? holder->object : nullptr;
    // Set first, so that the early return below also leaves it defined.
    if (outEnd) *outEnd = buffer;
    if (!buffer || size == 0) return true;
    const size_t length = f ? f->diskPath.size() : 0;
    // Size is at least 1 here, so the subtraction cannot wrap. A 10-character path with size 8
    // copies 7 characters and puts the terminator at index 7.
    const size_t n = std::min<size_t>(length, size - 1);
    // A non-zero count implies a file object, so the null case never reaches the dereference.
    if (n) std::memcpy(buffer, f->diskPath.data(), n);
    buffer[n] = 0;
    if (outEnd) *outEnd = buffer + n;
    return true;
}

}  // namespace Vexmoor::File
