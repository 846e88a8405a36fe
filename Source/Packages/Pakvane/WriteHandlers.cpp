#include "Packages/Pakvane/WriteHandlers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/SpaceAllocator.h"

namespace Vexmoor::Pakvane {

void CopyBlockEntryBack(FileObject* file) {
    ArchiveRecord* owner = file ? file->owner : nullptr;
    if (!owner || file->blockIndex < 0) return;
    std::lock_guard<std::recursive_mutex> lock(owner->lock);
    ArchiveRecord* t = owner->parent ? owner->parent : owner;
    if (size_t(file->blockIndex) < t->blockEntries.size())
        t->blockEntries[size_t(file->blockIndex)] = file->block;
}

}  // namespace Vexmoor::Pakvane

namespace System_Pakvane {

using namespace Vexmoor::Pakvane;

namespace {

bool StreamWrite(FileObject* stream, int64_t position, const void* buffer, uint32_t count) {
    IORequest r;
    r.operation = kIOWrite;
    r.file = stream;
    r.buffer = const_cast<void*>(buffer);
    r.offset = position;
    r.count = count;
    return IOSend(&r) && r.count == count;
}

// Data below the floor is what the archive's tables on disk describe until
// the write-back replaces them; it is never written over.
bool BelowFloor(ArchiveRecord* a, int64_t position) {
    if (!a) return false;
    std::lock_guard<std::mutex> lock(a->space.mutex);
    return position < a->space.floor;
}

int64_t ChunkSizeOf(ArchiveRecord* a) {
    ArchiveRecord* t = a->parent ? a->parent : a;
    return int64_t(t->header.md5ChunkSize);
}

// Adds a free block for a place no block uses any more. A place the tables
// on disk still give to a file is held back: it joins the free list once the
// write-back that frees it is on disk.
void AddFreeBlock(ArchiveRecord* a, int64_t position, uint64_t storedSize, bool heldBack) {
    if (!a || position < 0 || storedSize == 0) return;
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    BlockEntry freed;
    freed.dataPosition = uint64_t(position);
    freed.storedSize = storedSize;
    freed.fileSize = 0;
    freed.flags = 0;
    a->blockEntries.push_back(freed);
    a->header.blockCount = uint32_t(a->blockEntries.size());
    if (heldBack) {
        std::lock_guard<std::mutex> space(a->space.mutex);
        a->space.heldBack.insert(int32_t(a->blockEntries.size() - 1));
    }
}

// A file's stream is the archive's host file, or the chunk view over it
// whose digests count from the file's data offset.
void SetChunkOrigin(FileObject* stream, int64_t base) {
    if (stream && stream->chunkView) stream->chunkView->origin = base;
}

// Runs of whole sectors are compressed into one buffer and written with one
// request; this bounds the buffer for very large writes.
constexpr uint32_t kMaxSectorsPerRun = 64;

}  // namespace

// ---- Plain files ----

// A data position of all ones means "not placed yet"; other negative
// positions are real (the user-data block lies in front of the archive).
constexpr int64_t kNoPlace = -1;

void PakvaneReadWriteHandler::Place(bool useFreeBlocks) {
    ArchiveRecord* a = file_->owner;
    if (basePosition_ != kNoPlace &&
        (bytesWritten_ > 0 || file_->blockIndex < 0 || !BelowFloor(a, basePosition_)))
        return;
    if (!a) return;
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    placedSize_ = int64_t(file_->block.storedSize ? file_->block.storedSize : file_->block.fileSize);
    basePosition_ = AllocateSpace(a, placedSize_, useFreeBlocks, false);
    file_->block.dataPosition = uint64_t(basePosition_);
    SetChunkOrigin(stream_, basePosition_);
    CopyBlockEntryBack(file_);
}

bool PakvaneReadWriteHandler::WriteData(const void* buffer, int64_t offset, uint32_t count) {
    const uint64_t room = std::max(file_->block.storedSize, file_->block.fileSize);
    if (offset != int64_t(bytesWritten_) || uint64_t(offset) + count > room) return false;
    // No bytes need no place: one taken now would be left wherever the space ends up once the
    // session's deletions give the archive's tail back.
    if (count == 0) return true;
    Place(true);
    if (basePosition_ == kNoPlace) return false;
    bool ok = StreamWrite(stream_, basePosition_ + offset, buffer, count);
    bytesWritten_ += count;
    // A raw copy of stored data may be longer than its content: it is
    // complete when all of its stored bytes are in.
    if (bytesWritten_ == file_->block.fileSize && file_->block.storedSize <= bytesWritten_) {
        file_->block.storedSize = bytesWritten_;
        file_->block.flags |= kBlockExists;
        CopyBlockEntryBack(file_);
    }
    return ok;
}

bool PakvaneReadWriteHandler::Finish() {
    ArchiveRecord* a = file_->owner;
    if (bytesWritten_ == 0) {
        // A file that was never written has no data and no place: its data
        // position is 0. It exists, so the hash slot that names it stays valid.
        if (basePosition_ == kNoPlace) {
            basePosition_ = 0;
            file_->block.dataPosition = 0;
        }
        if (!(file_->block.flags & kBlockExists)) {
            file_->block.fileSize = 0;
            file_->block.storedSize = 0;
            file_->block.flags |= kBlockExists;
        }
        CopyBlockEntryBack(file_);
        return true;
    }
    if (expectedSize_ && expectedSize_ == int64_t(bytesWritten_)) return true;
    if (file_->block.fileSize == bytesWritten_) return true;
    // Closed short: the unused tail goes back and the file is what was written.
    if (a) ReleaseSpace(a, basePosition_, placedSize_, bytesWritten_, false);
    if (bytesWritten_ != file_->block.storedSize) {
        file_->block.fileSize = bytesWritten_;
        file_->block.storedSize = bytesWritten_;
    }
    file_->block.flags |= kBlockExists;
    CopyBlockEntryBack(file_);
    return true;
}

bool PakvaneInPlaceReadWriteHandler::WriteData(const void* buffer, int64_t offset, uint32_t count) {
    if (offset != 0 || count > file_->block.fileSize) return false;
    ArchiveRecord* a = file_->owner;
    const int64_t oldPlace = basePosition_;
    const uint64_t oldStored = file_->block.storedSize;
    // Data the tables on disk still describe is not written over: the file
    // moves, into a free block where one fits, and its old place is freed.
    const bool moves =
        oldPlace != kNoPlace && bytesWritten_ == 0 && file_->blockIndex >= 0 && BelowFloor(a, oldPlace);
    file_->block.storedSize = file_->block.fileSize = count;
    Place(moves);
    if (basePosition_ == kNoPlace) return false;
    if (moves && basePosition_ != oldPlace) AddFreeBlock(a, oldPlace, oldStored, true);
    bool ok = StreamWrite(stream_, basePosition_, buffer, count);
    bytesWritten_ += count;
    if (bytesWritten_ == file_->block.fileSize) {
        file_->block.flags |= kBlockExists;
        CopyBlockEntryBack(file_);
    }
    return ok;
}

// ---- Sectored files ----

struct SectorWriteState {
    uint32_t sectorSize = 4096;
    uint32_t bytesWritten = 0;
    int64_t expectedSize = 0;
    uint32_t sectorCount = 0;
    bool started = false;
    bool committed = false;
    bool finishFailed = false;
    bool rawWritten = false;
    bool inPlace = false;
    bool hadPlace = false;
    uint64_t oldStoredSize = 0;
    // A rewrite in place that had to move: where the file was, and whether
    // its new room came out of a free block.
    int64_t movedFrom = -1;
    bool inFreeBlock = false;
    std::vector<uint32_t> table;
    std::vector<uint32_t> checksums;
    std::unique_ptr<uint8_t[]> buffer;
    std::vector<uint16_t> compression;
    // The room taken at the data end for this file: its largest possible
    // stored size, handed back down to the real size at commit.
    bool reserved = false;
    int64_t reservedBound = 0;
    int64_t reservedFor = 0;
    uint32_t key = 0;
    bool encrypted = false;
};

SectorReadWriteHandler::SectorReadWriteHandler(FileObject* file, FileObject* stream, int64_t basePosition,
                                               uint32_t sectorSize, bool inPlace)
    : SectorReadHandler(file, stream, basePosition, sectorSize), w_(new SectorWriteState) {
    w_->sectorSize = sectorSize ? sectorSize : 4096;
    w_->inPlace = inPlace;
    w_->hadPlace = basePosition != kNoPlace;
    // The appending writer always appends; a rewrite in place stays where
    // the file is only when that data is not still the archive's on disk.
    if (!inPlace) {
        basePosition_ = kNoPlace;
    } else if (w_->hadPlace && file->blockIndex >= 0 && BelowFloor(file->owner, basePosition)) {
        basePosition_ = kNoPlace;
        w_->movedFrom = basePosition;
    }
    w_->oldStoredSize = file->block.storedSize;
    w_->encrypted = file->block.flags & kBlockEncryptedMask;
    ArchiveRecord* a = file->owner;
    if (a && !a->compressionList.empty())
        w_->compression = a->compressionList;
    else
        w_->compression.assign(1, System_SComp::MakeCompressionEntry(System_SComp::kTypeZlib, 0));
}

SectorReadWriteHandler::~SectorReadWriteHandler() {
    if (w_ && w_->reserved) ReleaseReservation(file_->block.storedSize);
}

void SectorReadWriteHandler::SetExpectedSize(int64_t size) {
    w_->expectedSize = size;
}

uint32_t SectorReadWriteHandler::LastSectorLength(uint32_t sector) const {
    const uint64_t size = file_->block.fileSize;
    const uint64_t start = uint64_t(sector) * w_->sectorSize;
    return start >= size ? 0 : uint32_t(std::min<uint64_t>(w_->sectorSize, size - start));
}

void SectorReadWriteHandler::StartLayout() {
    const uint32_t s = w_->sectorSize;
    const int64_t size = int64_t(file_->block.fileSize);
    uint32_t n = uint32_t((size - 1) / s + 1);
    if (size <= 0) n = 1;
    w_->sectorCount = n;
    w_->table.assign(size_t(n) + 2, 0);
    if (n >= 2) {
        w_->table[0] = 4 * n + 8;
        // Written in sectors, so it must be read in sectors.
        file_->block.flags &= ~kBlockSingleUnit;
    } else {
        w_->table[0] = 0;
        file_->block.flags |= kBlockSingleUnit;
        file_->block.flags &= ~kBlockSectorChecksums;
        file_->readEntry = &IOHandler::ReadData;
    }
    w_->started = true;
}

bool SectorReadWriteHandler::EnsurePlaced() {
    if (basePosition_ != kNoPlace) return true;
    ArchiveRecord* a = file_->owner;
    if (!a) return false;
    const uint64_t n = w_->sectorCount;
    const int64_t size = int64_t(file_->block.fileSize);
    // Sectors are stored unchanged when they do not shrink, and the
    // checksum block is never larger than its table.
    w_->reservedBound = (file_->block.flags & kBlockSingleUnit) ? size : size + int64_t(8 * n + 8);
    w_->reservedFor = StoredSizeWithChunks(size, ChunkSizeOf(a));
    if (w_->movedFrom != kNoPlace && w_->oldStoredSize > 0 && w_->oldStoredSize <= UINT32_MAX) {
        // A rewrite in place never grows past the room it had, so that room
        // is all it needs; a free block of that size serves.
        w_->reservedBound = int64_t(w_->oldStoredSize);
        std::lock_guard<std::recursive_mutex> lock(a->lock);
        int64_t end = 0;
        {
            std::lock_guard<std::mutex> space(a->space.mutex);
            end = a->space.dataEnd;
        }
        basePosition_ = AllocateSpace(a, w_->reservedBound, true, false);
        w_->inFreeBlock = basePosition_ != end;
    } else {
        basePosition_ = AllocateSpace(a, w_->reservedBound, false, false);
    }
    w_->reserved = true;
    file_->block.dataPosition = uint64_t(basePosition_);
    SetChunkOrigin(stream_, basePosition_);
    if (w_->encrypted)
        w_->key = ComputeFileKey(file_->name.c_str(), file_->block.flags, file_->block.dataPosition,
                                 a->archiveStart, file_->block.fileSize);
    return true;
}

void SectorReadWriteHandler::ReleaseReservation(uint64_t storedSize) {
    ArchiveRecord* a = file_->owner;
    if (!a || !w_->reserved) return;
    w_->reserved = false;
    if (w_->inFreeBlock) {
        // Inside a free block the unused end of the room stays free.
        const int64_t c = ChunkSizeOf(a);
        const int64_t used = StoredSizeWithChunks(int64_t(storedSize), c);
        const int64_t gap = StoredSizeWithChunks(w_->reservedBound, c) - used;
        int64_t room = 0;
        if (gap > 0 && StoredSizeFits(gap, c, &room))
            AddFreeBlock(a, basePosition_ + used, uint64_t(gap - room), false);
        return;
    }
    ReleaseSpace(a, basePosition_, w_->reservedBound, int64_t(storedSize), false);
    const int64_t c = ChunkSizeOf(a);
    std::lock_guard<std::mutex> lock(a->space.mutex);
    a->space.reservedBytes += StoredSizeWithChunks(w_->reservedBound, c) - w_->reservedFor;
}

bool SectorReadWriteHandler::WriteRaw(const void* buffer, int64_t offset, uint32_t count) {
    if (!EnsurePlaced()) return false;
    w_->rawWritten = true;
    return StreamWrite(stream_, basePosition_ + offset, buffer, count);
}

bool SectorReadWriteHandler::CompressAndWriteSectors(const uint8_t* source, uint32_t first, uint32_t k) {
    if (!EnsurePlaced()) return false;
    const uint32_t s = w_->sectorSize;
    const uint32_t n = w_->sectorCount;
    while (k > 0) {
        const uint32_t run = std::min(k, kMaxSectorsPerRun);
        std::vector<uint8_t> scratch(size_t(run) * s);
        uint32_t total = 0;
        for (uint32_t i = first; i < first + run; ++i) {
            const uint32_t length = (i == n - 1) ? LastSectorLength(i) : s;
            uint8_t* out = scratch.data() + total;
            uint32_t stored = uint32_t(scratch.size()) - total;
            uint8_t needsChecksum = 0;
            if (!System_SComp::Compress(out, &stored, &needsChecksum, source, length,
                                        uint32_t(w_->compression.size()), w_->compression.data()))
                return false;
            if (needsChecksum && n > 1) {
                if (w_->checksums.empty()) w_->checksums.assign(n, 0);
                uint32_t sum = uint32_t(adler32(0, out, stored));
                w_->checksums[i] = sum ? sum : 0xFFFFFFFF;
            }
            if (w_->encrypted) EncryptTableData(out, stored / 4, w_->key + i);
            w_->table[i + 1] = w_->table[i] + stored;
            total += stored;
            source += length;
        }
        if (w_->inPlace && w_->hadPlace && w_->oldStoredSize <= UINT32_MAX &&
            w_->table[first + run] > w_->oldStoredSize)
            return false;
        if (!WriteRaw(scratch.data(), w_->table[first], total)) return false;
        first += run;
        k -= run;
    }
    return true;
}

bool SectorReadWriteHandler::WriteChecksumTable() {
    const uint32_t s = w_->sectorSize;
    const int64_t size = int64_t(file_->block.fileSize);
    uint32_t n2 = uint32_t((size - 1) / s + 1);
    if (size <= 0) n2 = 1;
    if (n2 > w_->sectorCount) n2 = w_->sectorCount;
    uint32_t length = 0;
    if (!w_->checksums.empty() && w_->sectorCount > 1) {
        std::vector<uint8_t> raw(size_t(n2) * 4);
        for (uint32_t i = 0; i < n2; ++i) StoreLE32(raw.data() + size_t(i) * 4, w_->checksums[i]);
        std::vector<uint8_t> packed(raw.size());
        length = uint32_t(packed.size());
        const uint16_t sparse = System_SComp::MakeCompressionEntry(System_SComp::kTypeSparse, 0);
        if (!System_SComp::Compress(packed.data(), &length, nullptr, raw.data(), uint32_t(raw.size()), 1,
                                    &sparse))
            return false;
        if (w_->inPlace && w_->hadPlace && w_->oldStoredSize <= UINT32_MAX &&
            uint64_t(w_->table[n2]) + length >= w_->oldStoredSize)
            return false;
        if (!WriteRaw(packed.data(), w_->table[n2], length)) return false;
    }
    w_->table[n2 + 1] = w_->table[n2] + length;
    return true;
}

bool SectorReadWriteHandler::FinishSectors() {
    bool ok = WriteChecksumTable();
    const uint32_t n = w_->sectorCount;
    // A file laid out in sectors keeps its table even when it ended up with
    // one sector: that sector already lies behind the table's room.
    const bool sectored = w_->table[0] != 0;
    if (ok && sectored) {
        std::vector<uint8_t> raw(size_t(n + 2) * 4);
        for (uint32_t i = 0; i < n + 2; ++i) StoreLE32(raw.data() + size_t(i) * 4, w_->table[i]);
        if (w_->encrypted) EncryptTableData(raw.data(), n + 2, w_->key - 1);
        ok = WriteRaw(raw.data(), 0, uint32_t(raw.size()));
    }
    if (!ok && w_->inPlace) return false;
    Commit();
    return ok;
}

void SectorReadWriteHandler::Commit() {
    const uint32_t n = w_->sectorCount;
    file_->block.storedSize = w_->table[n + 1];
    if (basePosition_ == kNoPlace) {
        // Nothing was ever written: no data, no place.
        basePosition_ = 0;
        file_->block.dataPosition = 0;
    }
    file_->block.flags |= kBlockExists;
    CopyBlockEntryBack(file_);
    if (w_->reserved) ReleaseReservation(file_->block.storedSize);
    // The table now gives the file its new place: the old one is free.
    if (w_->movedFrom != kNoPlace && basePosition_ != w_->movedFrom)
        AddFreeBlock(file_->owner, w_->movedFrom, w_->oldStoredSize, true);
    w_->committed = true;
}

bool SectorReadWriteHandler::WriteData(const void* buffer, int64_t offset, uint32_t count) {
    if (w_->committed) return false;
    if (offset != int64_t(w_->bytesWritten) || uint64_t(w_->bytesWritten) + count > file_->block.fileSize)
        return false;
    if (!w_->started) StartLayout();
    const uint32_t s = w_->sectorSize;
    auto src = static_cast<const uint8_t*>(buffer);
    uint32_t left = count;
    const uint32_t p = w_->bytesWritten % s;
    uint32_t g = w_->bytesWritten / s;
    const bool last = uint64_t(w_->bytesWritten) + count == file_->block.fileSize;
    auto fail = [&] {
        w_->bytesWritten += count;
        return false;
    };
    if (p > 0) {
        if (p + count < s && !last) {
            std::memcpy(w_->buffer.get() + p, src, count);
            w_->bytesWritten += count;
            return true;
        }
        const uint32_t take = std::min(s - p, count);
        std::memcpy(w_->buffer.get() + p, src, take);
        src += take;
        left -= take;
        if (!CompressAndWriteSectors(w_->buffer.get(), g, 1)) return fail();
        ++g;
    }
    if (left > 0 && (left >= s || last)) {
        const uint32_t k = (left < s || last) ? (left + s - 1) / s : left / s;
        if (!CompressAndWriteSectors(src, g, k)) return fail();
        const uint32_t used = std::min<uint64_t>(left, uint64_t(k) * s);
        src += used;
        left -= used;
    }
    if (left > 0) {
        if (!w_->buffer) w_->buffer.reset(new (std::nothrow) uint8_t[s]);
        if (!w_->buffer) return fail();
        std::memcpy(w_->buffer.get(), src, left);
    }
    w_->bytesWritten += count;
    return last ? FinishSectors() : true;
}

bool SectorReadWriteHandler::Finish() {
    if (w_->committed) return true;
    // A file whose end could not be written stays unfinished.
    if (w_->finishFailed) return false;
    w_->finishFailed = true;
    if (FinishOnce()) {
        w_->finishFailed = false;
        return true;
    }
    return false;
}

bool SectorReadWriteHandler::FinishOnce() {
    if (w_->bytesWritten == 0) {
        // Closed without data: an empty block, no table.
        file_->block.fileSize = 0;
        w_->sectorCount = 1;
        w_->table.assign(3, 0);
        w_->checksums.clear();
        return FinishSectors();
    }
    if (w_->expectedSize == 0 && file_->block.fileSize == w_->bytesWritten) return true;
    if (w_->expectedSize && w_->expectedSize == int64_t(w_->bytesWritten)) return true;
    // Closed short: the file is what was written. Its sector count is
    // recounted whether or not a partial sector is still buffered.
    const uint32_t s = w_->sectorSize;
    file_->block.fileSize = w_->bytesWritten;
    const uint32_t n = (w_->bytesWritten - 1) / s + 1;
    if (n < w_->sectorCount) {
        w_->sectorCount = n;
        if (n == 1 && !w_->rawWritten) {
            w_->table.assign(3, 0);
            file_->block.flags |= kBlockSingleUnit;
            file_->block.flags &= ~kBlockSectorChecksums;
        }
    }
    if (w_->bytesWritten % s && w_->buffer) {
        if (!CompressAndWriteSectors(w_->buffer.get(), w_->bytesWritten / s, 1)) return false;
    }
    return FinishSectors();
}

bool SectorReadWriteHandler::PrepareGrow() {
    if (w_->bytesWritten > 0 || w_->rawWritten) return false;
    w_->started = false;
    return true;
}

SectorInPlaceReadWriteHandler::SectorInPlaceReadWriteHandler(FileObject* file, FileObject* stream,
                                                             int64_t basePosition, uint32_t sectorSize)
    : SectorReadWriteHandler(file, stream, basePosition, sectorSize, true) {}

bool SectorInPlaceReadWriteHandler::WriteData(const void* buffer, int64_t offset, uint32_t count) {
    if (w_->committed || offset != 0 || count > file_->block.fileSize) return false;
    file_->block.fileSize = count;
    StartLayout();
    const uint32_t s = w_->sectorSize;
    if (!CompressAndWriteSectors(static_cast<const uint8_t*>(buffer), 0, (count + s - 1) / s)) return false;
    w_->bytesWritten += count;
    return FinishSectors();
}

IOHandler* BuildSectorWriteHandler(FileObject* f, void* room, bool inPlace) {
    FileObject* stream = f->owner ? f->owner->hostFile : nullptr;
    int64_t base = int64_t(f->block.dataPosition);
    uint32_t sectorSize = f->owner ? f->owner->creation.sectorSize : 4096;
    static_assert(sizeof(SectorInPlaceReadWriteHandler) <= kHandlerRoom);
    if (inPlace) return new (room) SectorInPlaceReadWriteHandler(f, stream, base, sectorSize);
    return new (room) SectorReadWriteHandler(f, stream, base, sectorSize, false);
}

}  // namespace System_Pakvane
