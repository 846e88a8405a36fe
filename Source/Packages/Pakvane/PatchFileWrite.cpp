// Patch files written into an archive through the delta layer. The patch's
// own "PTCH" and "MD5_" chunks, at the start of its first write, tell the
// size and digest of the file it makes; the data goes 28 bytes behind room
// taken at the end of the archive's data, and at Close the patch header is
// put in front of it. The header's digest is the MD5 of the patch data as it
// went through here: the block entry holds one only when the archive's
// checksum flags ask for MD5s, and the reader checks the data against it.
#include <cstring>
#include <mutex>
#include <new>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PatchEntries.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "Packages/Pakvane/WriteHandlers.h"
#include "Packages/Util/Patch/Patch.h"

namespace Vexmoor::Pakvane {
namespace {

using System_Pakvane::IOLayer;
using System_Pakvane::IORequest;

constexpr int kPatchCorrupt = 131;

DeltaRecord* NewWriter(FileObject* f) {
    auto d = new (std::nothrow) DeltaRecord;
    if (!d) return nullptr;
    d->owner = f;
    d->writer = true;
    MD5Init(&d->dataDigest);
    f->delta = d;
    return d;
}

// The "PTCH" and "MD5_" chunks, found as the patch reader finds them, both
// wholly inside the bytes given.
bool ReadPatchChunks(DeltaRecord* d, const uint8_t* data, uint32_t count) {
    Vexmoor::Patch::PatchReader reader(data, count);
    uint32_t header[2];
    uint64_t ptch = 0;
    if (!reader.FindChunk(Vexmoor::Patch::kTagPtch, ptch, header) ||
        ptch + Vexmoor::Patch::kPtchChunkSize > count)
        return false;
    uint64_t md5 = ptch;
    if (!reader.FindChunk(Vexmoor::Patch::kTagMd5, md5, header) ||
        md5 + Vexmoor::Patch::kMd5ChunkSize > count)
        return false;
    d->patchSourceSize = LoadLE32(data + ptch + 8);
    d->fileSize = LoadLE32(data + ptch + 12);
    std::memcpy(d->sourceDigest, data + md5 + 8, 16);
    std::memcpy(d->secondDigest, data + md5 + 24, 16);
    return true;
}

// Room for the header and the data at the end of the archive's data, never
// in a free block; the file's data and everything below it start 28 bytes in.
bool PlacePatchData(FileObject* f, DeltaRecord* d) {
    ArchiveRecord* a = f->owner;
    if (!a || !a->hostFile || !f->handler) return false;
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    const int64_t data = int64_t(f->block.fileSize);
    const int64_t size = data + kPatchHeaderSize;
    const int64_t chunk = int64_t(TableOwner(a)->header.md5ChunkSize);
    {
        // The file was admitted for its data alone; the header takes room too.
        std::lock_guard<std::mutex> space(a->space.mutex);
        a->space.reservedBytes += StoredSizeWithChunks(size, chunk) - StoredSizeWithChunks(data, chunk);
    }
    d->place = AllocateSpace(a, size, false, false);
    d->placedSize = size;
    f->block.dataPosition = uint64_t(d->place + kPatchHeaderSize);
    f->handler->ReloadBasePosition();
    // With chunk MD5s the header and the data are checked as one stored range.
    if (FileObject* view = f->handler->Stream(); view && view->chunkView) view->chunkView->origin = d->place;
    f->handler->SetExpectedSize(data);
    CopyBlockEntryBack(f);
    return true;
}

bool WriteHeader(FileObject* f, DeltaRecord* d) {
    uint8_t header[kPatchHeaderSize];
    StoreLE32(header, kPatchHeaderSize);
    StoreLE32(header + 4, kPatchHeaderFlags);
    StoreLE32(header + 8, uint32_t(d->dataWritten));
    MD5Context digest = d->dataDigest;
    MD5Final(header + 12, &digest);
    IORequest w;
    w.operation = System_Pakvane::kIOWrite;
    w.file = f->handler->Stream();
    w.buffer = header;
    w.offset = d->place;
    w.count = kPatchHeaderSize;
    return System_Pakvane::IOSend(&w) && w.count == kPatchHeaderSize;
}

}  // namespace

bool PatchFileWrite(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    DeltaRecord* d = f->delta;
    if (d && !d->writer) return false;  // a patch entry opened to be read
    if (!d && !(d = NewWriter(f))) return false;
    const auto* data = static_cast<const uint8_t*>(r->buffer);
    const int64_t at = f->position;
    if (!d->written) {
        if (!data || !ReadPatchChunks(d, data, r->count)) {
            Detail::AddErrorInfoF(kPatchCorrupt, kArchiveErrorLevel,
                                  "%s - no PTCH and MD5_ chunk in %u bytes", "delta_write", r->count);
            return false;
        }
        if (d->place < 0 && !PlacePatchData(f, d)) {
            Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel, "%s - no room for %s",
                                  "delta_write", f->name.c_str());
            return false;
        }
    }
    d->written = System_Pakvane::IOPassDown(record, r);
    // The writers below take bytes only in order, so these are the data's.
    if (d->written && at == int64_t(d->dataWritten)) {
        MD5Update(&d->dataDigest, data, r->count);
        d->dataWritten += r->count;
    }
    return d->written;
}

bool FinishPatchFile(FileObject* f) {
    DeltaRecord* d = f ? f->delta : nullptr;
    ArchiveRecord* a = f ? f->owner : nullptr;
    if (!d || !d->writer || d->place < 0 || !a || !a->hostFile || !f->handler) return true;
    // The archive stays while its entry is changed, whoever else lets it go.
    ArchiveRecord* held = a->handle ? GetArchivePtr(a->handle, true) : nullptr;
    bool ok = true;
    {
        std::lock_guard<std::recursive_mutex> lock(a->lock);
        if (d->dataWritten == 0) {
            // Nothing went in: no header, the room goes back, the file is empty.
            ReleaseSpace(a, d->place, d->placedSize, 0, false);
            f->block.dataPosition = 0;
            f->block.storedSize = 0;
            f->block.fileSize = 0;
        } else if (!WriteHeader(f, d)) {
            Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel, "%s - header not written %s",
                                  "FinishPatchFile", f->name.c_str());
            // Without its header the data cannot be read as a patch: no file.
            f->block.flags &= ~kBlockExists;
            ok = false;
        } else {
            f->block.dataPosition = uint64_t(d->place);
            f->block.storedSize = d->dataWritten + kPatchHeaderSize;
            f->block.fileSize = d->fileSize;
            std::memcpy(f->block.md5, d->secondDigest, 16);
            f->block.patchBit = 1;
            f->block.flags |= kBlockExists;
            ReleaseSpace(a, d->place, d->placedSize, int64_t(f->block.storedSize), false);
        }
        CopyBlockEntryBack(f);
    }
    // The writer below finds the file complete and leaves the entry alone.
    f->handler->SetExpectedSize(int64_t(d->dataWritten));
    d->place = -1;
    if (held) SFileReleaseArchive(held);
    return ok;
}

}  // namespace Vexmoor::Pakvane
