/*
 * Makes an archive entry that is stored as a patch read as the finished file. The patch-file
 * layer's first read or size request reads the stored header, switches file->stack to one that
 * also holds the delta layer, creates a DeltaRecord and sends the request again from the top. The
 * delta layer then loads the patch data from below, opens the source under the same name, applies
 * the patch once and serves reads from the result kept in the record. The record belongs to the
 * file object and is freed by the delta layer's Close.
 */
#include "Packages/Pakvane/PatchEntries.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SectorReadHandler.h"
#include "Packages/Util/Patch/Patch.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {
namespace {

using System_Pakvane::IOLayer;
using System_Pakvane::IORequest;

constexpr int kPatchCorrupt = 131;
constexpr uint32_t kMetadataBytes = 256;
constexpr uint32_t kDefaultSectorSize = 4096;  // a file without an archive, as its handler takes it

// Both pointers are process-wide. Each use loads its pointer once, so the null check and the call
// see the same value even if another thread stores a new one.
std::atomic<const DeltaLayerOperations*> g_deltaOperations{nullptr};
std::atomic<PatchedDataCallback> g_patchedDataCallback{nullptr};

void TellPatched(FileObject* file, const std::vector<uint8_t>& data) {
    const PatchedDataCallback callback = g_patchedDataCallback.load();
    if (!callback) return;
    uint8_t md5[16];
    MD5Digest(data.data(), data.size(), md5);
    FileCell cell;
    InitFileRef(&cell, file);
    callback(data.data(), data.size(), &cell, md5);
    SFileReleaseFileRefAndClear(&cell);
}

// Reads stored bytes from the handler's stream or, without a handler, from the archive's host
// file. The request names that file and not the entry, whose own read would lead back into
// ReadAndInitializeMetadata.
bool RawRead(FileObject* file, void* buffer, int64_t offset, uint32_t count, uint32_t* done) {
    IORequest r;
    r.operation = System_Pakvane::kIORead;
    r.buffer = buffer;
    r.count = count;
    if (file->handler) {
        r.file = file->handler->Stream();
        r.offset = file->handler->BasePosition() + offset;
    } else {
        ArchiveRecord* root = TableOwner(file->owner);
        r.file = root ? root->hostFile : nullptr;
        r.offset = int64_t(file->block.dataPosition) + offset;
    }
    const bool ok = System_Pakvane::IOSend(&r);
    *done = ok ? r.count : 0;
    return ok;
}

// A failed open leaves nothing half open: the file's stack is closed and
// replaced by the one on which every request fails.
bool FailDeltaOpen(FileObject* file) {
    Detail::AddErrorInfoF(kPatchCorrupt, kArchiveErrorLevel, "%s - error and close", "delta_open");
    // The close has to go out while the old stack is still in place: DeltaClose, which frees the
    // record a failed open may have left, is reached through it.
    IORequest close;
    close.operation = System_Pakvane::kIOClose;
    close.file = file;
    System_Pakvane::IOSend(&close);
    file->stack = System_Pakvane::IOStackManager::GetStack(0);
    return false;
}

// The delta layer's Open of a file without patch data, one opened to be
// written as a patch: the open is passed down, and a failure there is the
// layer's too.
bool DeltaStackOpen(IOLayer* record, IORequest* r) {
    if (System_Pakvane::IOPassDown(record, r)) return true;
    Detail::AddErrorInfoF(kPatchCorrupt, kArchiveErrorLevel, "%s - stack open error", "delta_open");
    return FailDeltaOpen(r->file);
}

// The open of the patch-applying kind for a patch entry: the record from the header bytes.
bool PatchLayerOpen(FileObject* file, const uint8_t* bytes, uint32_t length) {
    // Fewer than 28 bytes leave the values at zero, and CreateDeltaRecord then refuses the size 0:
    // an entry of 20 bytes passes the 8-byte test of the metadata read and fails here.
    PatchHeaderValues header;
    if (length >= kPatchHeaderSize) {
        header.deltaSize = LoadLE32(bytes + 8);
        std::memcpy(header.digest, bytes + 12, 16);
    }
    const DeltaLayerOperations* ops = g_deltaOperations.load();
    const bool created = CreateDeltaRecord(file, &header);
    if (!created)
        Detail::AddErrorInfoF(kPatchCorrupt, kArchiveErrorLevel, "%s - InitializeDeltaData error",
                              "delta_open");
    if (created && (!ops || !ops->open || ops->open(FindDeltaLayer(file), file))) return true;
    return FailDeltaOpen(file);
}

// Runs the whole patching once per record: loads the patch through the layers below, opens and
// reads the source, applies the patch and keeps the result. applied is set only at the end, so a
// failure leaves no half-made target and the next read tries again, reusing a source that is
// already open.
bool EnsureApplied(IOLayer* record, FileObject* file) {
    DeltaRecord* d = file->delta;
    if (!d) return false;
    if (d->applied) return true;
    std::vector<uint8_t> patch(d->m_deltaSize);
    uint32_t done = 0;
    const int64_t keep = file->position;
    const bool read = System_Pakvane::IOReadBelow(record, file, patch.data(), 0, d->m_deltaSize, &done) &&
                      done == d->m_deltaSize;
    // Put back whether or not the read worked, so that loading the patch does not move the
    // caller's read position.
    file->position = keep;
    if (!read) return false;
    std::unique_ptr<Vexmoor::Patch::Patch> parsed(
        Vexmoor::Patch::ParsePatchBuffer(patch.data(), d->m_deltaSize));
    if (!parsed || !OpenSrcFile(d)) return false;
    const int64_t sourceSize = SFileGetFileSize(d->source);
    if (sourceSize < 0 || sourceSize > int64_t(UINT32_MAX)) return false;
    // The patch's target size is its claim: nothing of that size is made before its data is seen
    // to make that much, and a target it does make may still not fit this process.
    if (!Vexmoor::Patch::CanMakeTarget(*parsed, uint32_t(sourceSize))) {
        Detail::AddErrorInfoF(kPatchCorrupt, kArchiveErrorLevel, "%s - patch cannot make its target %u",
                              "EnsureApplied", parsed->GetTargetSize());
        return false;
    }
    std::vector<uint8_t> source, target;
    try {
        source.resize(static_cast<size_t>(sourceSize));
        if (!ReadSource(d, source.data(), uint32_t(sourceSize))) return false;
        target.resize(parsed->GetTargetSize());
    } catch (const std::bad_alloc&) {
        Detail::AddErrorInfoF(kPatchCorrupt, kArchiveErrorLevel, "%s - no room for %u bytes", "EnsureApplied",
                              parsed->GetTargetSize());
        return false;
    }
    if (!parsed->Apply(source.data(), uint32_t(source.size()), target.data(), uint32_t(target.size())))
        return false;
    d->target = std::move(target);
    d->applied = true;
    // Told from the record, since the local vector has been moved from. With applied already set,
    // a read of this file from within the callback would not apply the patch again.
    TellPatched(file, d->target);
    return true;
}

// A file on a delta stack that was not opened as a patch entry (no patch-file
// layer) is a patch file being written.
bool BeingWritten(const FileObject* f) {
    return (f->delta && f->delta->writer) || !(f->stack->kind & System_Pakvane::kIOKindPatchFile);
}

bool DeltaRead(IOLayer* record, IORequest* r) {
    // A patch file cannot be read back before it is finished.
    if (BeingWritten(r->file)) return false;
    const DeltaLayerOperations* ops = g_deltaOperations.load();
    if (ops && ops->read) return ops->read(record, r);
    FileObject* f = r->file;
    if (!EnsureApplied(record, f)) return false;
    const std::vector<uint8_t>& t = f->delta->target;
    if (r->offset < 0 || uint64_t(r->offset) > t.size()) return false;
    // Clips at the end: with 4500 patched bytes, 100 asked for at 4450 gives 50. An offset equal
    // to the size succeeds with 0 bytes, and one beyond it has failed above.
    const uint32_t n = uint32_t(std::min<uint64_t>(r->count, t.size() - uint64_t(r->offset)));
    if (n) std::memcpy(r->buffer, t.data() + r->offset, n);
    r->count = n;
    f->position = r->offset + n;
    return true;
}

bool DeltaGetSize(IOLayer* record, IORequest* r) {
    if (BeingWritten(r->file)) {
        // The size of the file the patch makes once its chunks are in; the
        // room it was made with before.
        const DeltaRecord* d = r->file->delta;
        if (!d || !d->written) return System_Pakvane::IOPassDown(record, r);
        r->offset = int64_t(d->fileSize);
        return true;
    }
    const DeltaLayerOperations* ops = g_deltaOperations.load();
    if (ops && ops->getSize) return ops->getSize(record, r);
    // The answer is the length of the patched bytes, so asking for the size already applies the
    // patch.
    if (!EnsureApplied(record, r->file)) return false;
    r->offset = int64_t(r->file->delta->target.size());
    return true;
}

bool DeltaClose(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    bool finished = true;
    if (DeltaRecord* d = f->delta) {
        // A patch being written gets its header here, while the record and the layers below still
        // exist. A failure is remembered, not returned at once, so that the source, the record and
        // the file below are closed in either case.
        if (d->writer) finished = FinishPatchFile(f);
        if (d->source) SFileCloseFile(d->source);
        delete d;
        f->delta = nullptr;
    }
    const bool closed = System_Pakvane::IOPassDown(record, r);
    return finished && closed;
}

bool PatchOpen(IOLayer* record, IORequest* r) {
    if (!System_Pakvane::IOPassDown(record, r)) return false;
    FileObject* f = r->file;
    // Normally the header waits for the first read or size request; with SFILE_OPEN_PATCH_METADATA
    // on the request or the archive it is read now, so a bad header fails the open itself.
    const bool atOpen = (r->mode & SFILE_OPEN_PATCH_METADATA) ||
                        (f->owner && (TableOwner(f->owner)->flags & SFILE_OPEN_PATCH_METADATA));
    if (!atOpen || ReadAndInitializeMetadata(f)) return true;
    // The Open was passed down: undo it before the opener frees the object.
    IORequest close;
    close.operation = System_Pakvane::kIOClose;
    close.file = f;
    System_Pakvane::IOPassDown(record, &close);
    return false;
}

bool PatchEntryRead(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    if (f->delta) return System_Pakvane::IOPassDown(record, r);
    // ReadAndInitializeMetadata also returns true for files it leaves alone. Without the test of
    // delta the request sent again would come back to this function without end.
    if (!ReadAndInitializeMetadata(f) || !f->delta) return false;
    // Sent from the top instead of passed down, because the file is now on another stack and
    // record belongs to the one it left.
    return System_Pakvane::IOSend(r);
}

bool PatchGetSize(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    if (f->delta) return System_Pakvane::IOPassDown(record, r);
    // The size of a patch entry is its patched size: the header is read
    // first, then the patch-applying stack answers.
    if (ReadAndInitializeMetadata(f) && f->delta) return System_Pakvane::IOSend(r);
    // A header that cannot be used does not fail the size request: the size in the block entry is
    // answered, while reads of the file fail.
    r->offset = int64_t(f->block.fileSize);
    return true;
}

}  // namespace

void SFileSetPatchedDataCallback(PatchedDataCallback callback) {
    g_patchedDataCallback.store(callback);
}

PatchedDataCallback SFileGetPatchedDataCallback() {
    return g_patchedDataCallback.load();
}

void SetDeltaLayerOperations(const DeltaLayerOperations* operations) {
    g_deltaOperations.store(operations);
}

IOLayer* FindDeltaLayer(FileObject* file) {
    // Stacks are composed: the record that holds the delta read is the one
    // to pass reads down from.
    for (IOLayer* l = file ? file->stack : nullptr; l; l = l->lower)
        if (l->entries[System_Pakvane::IOSlot(System_Pakvane::kIORead)] == DeltaRead) return l;
    return nullptr;
}

bool ReadAndInitializeMetadata(FileObject* f) {
    // True here means only that nothing went wrong: the file may have no record, so a caller that
    // needs one tests delta itself.
    if (!f || !f->stack || !(f->stack->kind & System_Pakvane::kIOKindPatchFile)) return true;
    if (f->delta) return true;
    // With chunk MD5s the header bytes are checked like any stored data.
    FileObject* oldStream = f->handler ? f->handler->Stream() : nullptr;
    const int64_t oldBase = f->handler ? f->handler->BasePosition() : 0;
    // AttachChunkView may leave the handler on another stream. The extra reference keeps the old
    // one alive for restore, and Drop gives it back on every way out.
    if (oldStream) RetainFileObject(oldStream);
    auto restore = [&] {
        if (f->handler && oldStream && f->handler->Stream() != oldStream)
            f->handler->SetStream(oldStream, oldBase);
    };
    struct Drop {
        FileObject* s;
        ~Drop() {
            if (s) SFileReleaseFileObject(s);
        }
    } drop{oldStream};
    if (!AttachChunkView(f, f->openFlags, true)) return false;
    uint8_t bytes[kMetadataBytes];
    // Cut to the stored size, so a 7-byte entry asks for 7 bytes and fails the length test below
    // instead of taking in bytes that follow it.
    const uint32_t want = uint32_t(std::min<uint64_t>(kMetadataBytes, f->block.storedSize));
    uint32_t got = 0;
    if (!RawRead(f, bytes, 0, want, &got)) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                              f->handler ? "%s - fail in readFunc " : "%s - fail in Read",
                              "ReadAndInitializeMetadata");
        restore();
        return false;
    }
    if (got < 8) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel, "%s - read incomplete %d",
                              "ReadAndInitializeMetadata", int(got));
        restore();
        return false;
    }
    if (bytes[2] != 0 || LoadLE32(bytes + 4) != kPatchHeaderFlags) {
        Detail::AddErrorInfoF(kPatchCorrupt, kArchiveErrorLevel, "%s - meta corrupted %u %d",
                              "ReadAndInitializeMetadata", unsigned(bytes[2]), int(LoadLE32(bytes + 4)));
        restore();
        return false;
    }
    System_Pakvane::IOLayer* patched =
        System_Pakvane::IOStackManager::GetStack(f->stack->kind | System_Pakvane::kIOKindDelta);
    if (!patched) {
        restore();
        return false;
    }
    // The switch comes before PatchLayerOpen: FindDeltaLayer searches the new stack, and the close
    // sent on a failure must pass through DeltaClose to free the record.
    f->stack = patched;
    return PatchLayerOpen(f, bytes, got);
}

bool CreateDeltaRecord(FileObject* file, const PatchHeaderValues* header) {
    auto d = new (std::nothrow) DeltaRecord;
    if (!d) return false;
    // Attached before the checks, so a false result can leave a record in file->delta; the caller
    // has to close the file or free it, as PatchLayerOpen does through FailDeltaOpen.
    file->delta = d;
    d->owner = file;
    d->savedDataPosition = file->block.dataPosition;
    d->fileSize = file->block.fileSize;
    if (!header) return true;
    d->m_deltaSize = header->deltaSize;
    std::memcpy(d->patchDigest, header->digest, 16);
    return AdjustHandleBlockEntry(d);
}

// Example with 40 stored bytes, compressed in sectors of 4096: 12 lie behind the header, enough
// for the table of two sectors (4 * 2 + 4 = 12). A claim of 8192 therefore fits, while 8193 rounds
// up to three sectors, needs 16 bytes and is refused.
bool PatchDataFits(const BlockEntry& block, uint32_t deltaSize, uint32_t sectorSize) {
    const uint64_t stored = block.storedSize > kPatchHeaderSize ? block.storedSize - kPatchHeaderSize : 0;
    if (!(block.flags & kBlockCompressedMask)) return deltaSize <= stored;
    if (deltaSize > stored * System_Pakvane::kMaxSectorExpansion + 65536) return false;
    if (block.flags & kBlockSingleUnit) return true;
    // N sectors need a table of N + 1 offsets inside the stored bytes.
    if (sectorSize == 0) return false;
    const uint64_t sectors = (uint64_t(deltaSize) + sectorSize - 1) / sectorSize;
    return 4 * sectors + 4 <= stored;
}

// Must run only once per record, since storedSize loses 28 bytes on each call. A compressed entry
// at 4096 with 1000 stored bytes and 5000 of patch data ends at 4124 with 972 stored and a file
// size of 5000. A refused claim leaves the block entry as it was.
bool AdjustHandleBlockEntry(DeltaRecord* d) {
    if (d->m_deltaSize == 0) {
        Detail::AddErrorInfoF(SFILE_ERROR_INVALID_PARAMETER, kArchiveErrorLevel, "%s - m_deltaSize is 0",
                              "AdjustHandleBlockEntry");
        return false;
    }
    FileObject* f = d->owner;
    // The claim is checked before anything of its size is made for the patch data.
    const uint32_t sectorSize = f->owner ? f->owner->creation.sectorSize : kDefaultSectorSize;
    if (!PatchDataFits(f->block, d->m_deltaSize, sectorSize)) {
        Detail::AddErrorInfoF(kPatchCorrupt, kArchiveErrorLevel, "%s - m_deltaSize %u beyond stored %llu",
                              "AdjustHandleBlockEntry", d->m_deltaSize,
                              static_cast<unsigned long long>(f->block.storedSize));
        return false;
    }
    f->block.dataPosition = d->savedDataPosition + kPatchHeaderSize;
    f->block.storedSize = f->block.storedSize > kPatchHeaderSize ? f->block.storedSize - kPatchHeaderSize : 0;
    f->block.fileSize = d->m_deltaSize;
    // The handler was made for the entry as a whole: it takes the patch data's place and sizes.
    if (f->handler) f->handler->ReloadBasePosition();
    return true;
}

bool OpenSrcFile(DeltaRecord* d) {
    if (d->source) return true;
    FileObject* f = d->owner;
    // The search starts at the file's source handle when it has one, otherwise at its own archive,
    // or at 0 when it has neither.
    const uint64_t where = f->sourceHandle ? f->sourceHandle : (f->owner ? f->owner->handle : 0);
    SFileHandle source = nullptr;
    if (!SFileOpenFileEx(where, f->name.c_str(), d->sourceDigest, 0x1000, &source, nullptr, -1)) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel, "%s - fail to open ",
                              "OpenSrcFile");
        f->patchChainComplete = 0;
        return false;
    }
    d->source = source;
    return true;
}

bool ReadSource(DeltaRecord* d, uint8_t* buffer, uint32_t length) {
    static const uint8_t kAny[16] = {};
    auto readAndCheck = [&] {
        uint32_t got = 0;
        if (!SFileReadFileAt(d->source, buffer, 0, length, &got) || got != length) return false;
        if (std::memcmp(d->sourceDigest, kAny, 16) == 0) return true;
        uint8_t digest[16];
        Detail::ComputeMD5(buffer, length, digest);
        return std::memcmp(digest, d->sourceDigest, 16) == 0;
    };
    if (readAndCheck()) return true;
    Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel, "%s - Read source error %u",
                          "ReadSource", length);
    // One repair and one more try; a source that still fails the check makes the patch fail.
    return SFileRepairFile(d->source) && readAndCheck();
}

bool InitializeChainMetadata(SFileHandle first) {
    // Steps down one source at a time and ends with true at the first file without a record, the
    // base of the chain. Each source opened belongs to the record above it, whose DeltaClose
    // closes it, so closing the top file releases the chain.
    for (SFileHandle cell = first; cell && cell->object;) {
        if (!ReadAndInitializeMetadata(cell->object)) return false;
        DeltaRecord* d = cell->object->delta;
        if (!d) return true;
        if (!OpenSrcFile(d)) return false;
        cell = d->source;
    }
    return true;
}

}  // namespace Vexmoor::Pakvane

namespace System_Pakvane {

const IOLayer& PatchFileLayerTemplate() {
    // Built once on first use and shared; the Write and Close slots keep what a new IOLayer has.
    static const IOLayer l = [] {
        IOLayer x;
        x.kind = kIOKindPatchFile;
        x.entries[IOSlot(kIOOpen)] = Vexmoor::Pakvane::PatchOpen;
        x.entries[IOSlot(kIORead)] = Vexmoor::Pakvane::PatchEntryRead;
        x.entries[IOSlot(kIOGetSize)] = Vexmoor::Pakvane::PatchGetSize;
        return x;
    }();
    return l;
}

const IOLayer& DeltaLayerTemplate() {
    static const IOLayer l = [] {
        IOLayer x;
        x.kind = kIOKindDelta;
        x.entries[IOSlot(kIOOpen)] = Vexmoor::Pakvane::DeltaStackOpen;
        x.entries[IOSlot(kIOClose)] = Vexmoor::Pakvane::DeltaClose;
        x.entries[IOSlot(kIORead)] = Vexmoor::Pakvane::DeltaRead;
        x.entries[IOSlot(kIOWrite)] = Vexmoor::Pakvane::PatchFileWrite;
        x.entries[IOSlot(kIOGetSize)] = Vexmoor::Pakvane::DeltaGetSize;
        return x;
    }();
    return l;
}

}  // namespace System_Pakvane
