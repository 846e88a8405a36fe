// File handles: opening files of archives, reading with retries, closing.
#include "Packages/Pakvane/SFile.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PkvRepair.h"
#include "Packages/Pakvane/SectorReadHandler.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "System/File/File.h"
#include "System/Log/Log.h"
#include "System/Memory/Memory.h"

namespace Vexmoor::Pakvane {
namespace {

// The default wait between read attempts. It takes milliseconds and usleep takes microseconds, so
// 200 becomes 200000.
void RealSleep(uint32_t ms) {
    ::usleep(useconds_t(ms) * 1000);
}
// Atomic because it can be replaced while other threads are reading. It never holds null, so the
// read loop calls it without a check.
std::atomic<SleepFunction> g_sleep{&RealSleep};

// A handle is a small cell that points to the file object. This indirection lets a repair put
// another object behind a handle the caller already holds.
FileObject* Object(SFileHandle h) {
    return h ? h->object : nullptr;
}

// Callers size their buffers from the file size an entry claims; a compressed
// entry cannot hold more than its stored bytes expand to, so a larger claim is
// damage (or a crafted entry) and is refused before anyone allocates for it. A
// patch entry's size is that of the patched file and is checked by the patch
// layer against its own header.
bool ClaimedSizeWithinStored(const BlockEntry& entry) {
    // Only a compressed entry can legitimately grow when read. An uncompressed, untransformed one
    // is held to equal sizes by SFileOpenFileEx.
    if (!(entry.flags & kBlockCompressedMask) || (entry.flags & kBlockPatchMask)) return true;
    const uint64_t stored = entry.storedSize;
    // Beyond this point the product below would overflow 64 bits. The true limit is then larger
    // than any size an entry can claim, so the entry passes.
    if (stored > (UINT64_MAX - 65536) / System_Pakvane::kMaxSectorExpansion) return true;
    // The fixed 65536 leaves room for very small entries: with 0 bytes stored, a claim of 65536
    // still passes and 65537 is refused.
    return entry.fileSize <= stored * System_Pakvane::kMaxSectorExpansion + 65536;
}

// Every reader sizes something from the stored size (a buffer, the sector
// table, a raw copy), so a stored block that the archive's file cannot hold
// is refused before any of them runs. Positions count from the archive start.
bool StoredDataWithinHost(ArchiveRecord* tables, const BlockEntry& entry, const char* name) {
    if (!tables->hostFile) return true;
    System_Pakvane::IORequest size;
    size.operation = System_Pakvane::kIOGetSize;
    size.file = tables->hostFile;
    // The size comes back in the request's offset. If it cannot be had, the entry is refused,
    // since nothing can then be checked against it.
    if (!System_Pakvane::IOSend(&size) || size.offset < 0) return false;
    const uint64_t host = uint64_t(size.offset);
    // The chunk digests stored with the data are counted too, as they are read from the same file.
    const uint64_t span =
        uint64_t(StoredSizeWithChunks(int64_t(entry.storedSize), int64_t(tables->header.md5ChunkSize)));
    // Nothing stored is read from anywhere, wherever its position says (as the archive check holds).
    if (span == 0) return true;
    // The position is tested first so that the subtraction cannot wrap, and a sum of position and
    // span is avoided because a huge position could overflow it. With a host of 1000 bytes,
    // position 900 and span 200, only 100 bytes remain and the entry is refused.
    if (entry.dataPosition <= host && span <= host - entry.dataPosition) return true;
    Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel,
                          "%s - stored size %llu at %llu lies beyond the archive file (%llu bytes) - %s",
                          "SFileOpenFileEx", (unsigned long long)entry.storedSize,
                          (unsigned long long)entry.dataPosition, (unsigned long long)host, name ? name : "");
    return false;
}

// A file of an archive, on the stack its block entry and the open flags ask for; a file found
// through a view keeps that archive alive too. Null when the open fails.
FileObject* OpenArchiveFileObject(const char* name, uint64_t found, ArchiveRecord* owner, BlockEntry& entry,
                                  int32_t block, uint32_t flags) {
    uint32_t kind = (flags & 0x20) ? (System_Pakvane::kIOKindArchiveFile | System_Pakvane::kIOKindSerialised)
                                   : System_Pakvane::kIOKindArchiveFile;
    // The checksum layer is wanted for two separate reasons: a signed entry while a verify hook is
    // installed, unless 0x400 opts out, or flag 0x200 on an archive that keeps one of the
    // checksums in mask 5. Either one adds the layer, and both together add it once.
    const bool verify = entry.signatureMark && SFileGetVerifyHook() && !(flags & 0x400);
    const bool sums = (flags & 0x200) && (owner->checksumFlags & 5);
    if (verify || sums) kind |= System_Pakvane::kIOKindChecksum;
    if (entry.flags & kBlockPatchMask) kind |= System_Pakvane::kIOKindPatchFile;
    System_Pakvane::IORequest open;
    open.path = name;
    open.mode = flags;
    open.blockEntry = &entry;
    open.blockIndex = block;
    FileObject* object = OpenFileObject(int32_t(kind), &open, owner);
    // The object is already complete here, so a failed chunk view has to give it back before the
    // open reports null.
    if (object && !AttachChunkView(object, flags)) {
        SFileReleaseFileObject(object);
        return nullptr;
    }
    if (object && found != owner->handle) {
        // Kept apart from the owner so that SFileRepairFile can search again through the archive
        // the caller named, not just the one that holds the data.
        object->sourceHandle = found;
        object->sourceRecord = GetArchivePtr(found, true);
    }
    return object;
}

}  // namespace

void SFileSetRetrySleep(SleepFunction sleep) {
    // Null brings back the real sleep instead of being stored.
    g_sleep.store(sleep ? sleep : &RealSleep);
}

// Looks the file up, opens it from an archive or from disk, and returns 1 or 2 accordingly, 0 on
// failure. Problems are gathered in one code, so that the release of the owner and the error
// report happen in one place whichever branch was taken.
int SFileOpenFileEx(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags, SFileHandle* out,
                    int32_t* inOutBlockIndex, int64_t expectedSize) {
    if (out) *out = nullptr;
    uint64_t found = 0;
    ArchiveRecord* owner = nullptr;
    int32_t block = -1;
    char path[1024] = {};
    int where = GetFileBlockEntry(archive, name, md5, flags, &found, &owner, &block, path, expectedSize);
    int code = 0;
    FileObject* object = nullptr;
    if (where == kFoundInDirectory || where == kFoundOnDisk) {
        object = OpenLocalFileObject(path, flags);
        if (!object) code = SFILE_ERROR_FILE_IO_ERROR;
    } else if (where == kFoundInArchive && owner) {
        BlockEntry entry;
        GetArchiveBlockEntry(owner, uint32_t(block), &entry);
        // An entry that is neither compressed nor otherwise transformed is copied byte for byte,
        // so its stored size and file size must agree.
        bool openable = (entry.flags & kBlockExists) &&
                        ((entry.flags & kBlockTransformedMask) || entry.storedSize == entry.fileSize);
        // An archive with a parent is checked against the parent's host file, header and open
        // flags.
        ArchiveRecord* tables = owner->parent ? owner->parent : owner;
        if (!openable || !ClaimedSizeWithinStored(entry) || !StoredDataWithinHost(tables, entry, name)) {
            code = SFILE_ERROR_FILE_INVALID;
        } else if ((flags & 0x204) && (tables->flags & SFILE_OPEN_WRITE) &&
                   !BeginArchiveModification(tables)) {
            // Opened for writing: the archive is under modification first.
            code = SFILE_ERROR_FILE_IO_ERROR;
        } else {
            object = OpenArchiveFileObject(name, found, owner, entry, block, flags);
            if (!object) code = SFILE_ERROR_FILE_IO_ERROR;
        }
    } else {
        code = SFILE_ERROR_FILE_NOT_FOUND;
    }
    // The lookup handed over a reference to the owner, which is given back on each path once the
    // file object exists. A failed release turns a good open into an I/O error but does not
    // replace an earlier code.
    if (owner && !SFileReleaseArchive(owner) && !code) code = SFILE_ERROR_FILE_IO_ERROR;
    if (code) {
        // Reached with an object only when the open worked and the release of the owner then
        // failed.
        if (object) SFileReleaseFileObject(object);
        if (name && *name)
            ReportArchiveError(code, "SFileOpenFileEx - %s", name);
        else
            SFileSetLastError(code);
        return 0;
    }
    auto cell = new (std::nothrow) FileCell{object};
    // Without a cell no handle can be returned, so the object's reference is dropped here.
    if (!cell) {
        SFileReleaseFileObject(object);
        return 0;
    }
    if (inOutBlockIndex) *inOutBlockIndex = block;
    *out = cell;
    return where == kFoundInArchive ? 1 : 2;
}

// Opens a plain file on disk with no owning archive. The open flags of the archive interface are
// translated into two separate sets of bits: the layers of the I/O stack and the access mode of
// the system file.
FileObject* OpenLocalFileObject(const char* path, uint32_t flags) {
    int32_t kind = (flags & 0x20) ? 17 : 1;
    if (flags & 0x40) kind |= 0xC0;
    if (flags & 0x80) kind |= 0x100;
    // An existing file is required and reading is shared by default; write access and shared
    // writing are added only for flags 0x4 and 0x8000.
    uint32_t mode = Vexmoor::File::OpenRead | Vexmoor::File::OpenReadShared | Vexmoor::File::OpenExisting;
    if (flags & 0x4) mode |= Vexmoor::File::OpenWrite;
    if (flags & 0x8000) mode |= Vexmoor::File::OpenWriteShared;
    System_Pakvane::IORequest open;
    open.path = path;
    open.mode = mode;
    FileObject* f = OpenFileObject(kind, &open, nullptr);
    if (f) f->name = path;
    return f;
}

bool SFileOpenFile(uint64_t archive, const char* name, uint32_t flags, SFileHandle* out) {
    // The difference between an archive file (1) and a local one (2) is lost here; callers that
    // need it use SFileOpenFileEx.
    return SFileOpenFileEx(archive, name, nullptr, flags, out, nullptr, -1) != 0;
}

bool SFileCloseFile(SFileHandle h) {
    if (!h) return true;
    FileObject* f = h->object;
    // Only the cell goes at this point. The file object is counted separately and may outlive the
    // handle if something else still refers to it.
    delete h;
    if (!f) return true;
    // The last reference finishes a file being written; when that fails
    // (its last sectors or tables could not be written) the close does.
    bool ok = true;
    // Finish has to run before the release below, which may destroy the object, and its result is
    // the only sign that the last writes failed.
    if (f->refCount.load() == 1 && f->handler) ok = f->handler->Finish();
    SFileReleaseFileObject(f);
    return ok;
}

// Reads at an explicit position in a single attempt: the file pointer stays where it is, and
// repair and retries are left to SFileReadFile.
bool SFileReadFileAt(SFileHandle h, void* buffer, int64_t position, uint32_t count, uint32_t* outRead) {
    FileObject* f = Object(h);
    if (!f || !f->stack) return false;
    System_Pakvane::IORequest r;
    r.operation = System_Pakvane::kIORead;
    r.file = f;
    r.buffer = buffer;
    r.offset = position;
    r.count = count;
    if (!System_Pakvane::IOSend(&r)) return false;
    // The request's count goes in as the bytes wanted and comes back as the bytes read.
    if (outRead) *outRead = r.count;
    return true;
}

int64_t SFileGetFileSize(SFileHandle h) {
    System_Pakvane::IORequest r;
    r.operation = System_Pakvane::kIOGetSize;
    r.file = Object(h);
    return System_Pakvane::IOSend(&r) ? r.offset : -1;
}

int64_t SFileGetFilePosition(SFileHandle h) {
    return Object(h) ? Object(h)->position : -1;
}

// Origin 1 counts from the current position, 2 from the end, and other values from the start. The
// result is limited below but not above: in a file of 100 bytes, -150 from the end gives -50 and
// becomes 0, while a position past the end is kept and makes the next SFileReadFile report end of
// file.
int64_t SFileSetFilePointer(SFileHandle h, int64_t offset, int origin) {
    FileObject* f = Object(h);
    int64_t base = 0;
    if (origin == 1) base = f ? f->position : -1;
    if (origin == 2) base = SFileGetFileSize(h);
    int64_t pos = base + offset;
    if (pos < 0) pos = 0;
    if (f) f->position = pos;
    return pos;
}

bool SFileReadFile(SFileHandle h, void* buffer, uint32_t count, uint32_t* outRead) {
    FileObject* f = Object(h);
    int64_t position = f ? f->position : -1;
    int64_t size = SFileGetFileSize(h);
    if (position >= size) {
        // The last error is set in both cases. With outRead the caller can see the 0 bytes, so the
        // call succeeds; without it the call has to fail to make the end visible.
        SFileSetLastError(SFILE_ERROR_END_OF_FILE);
        if (outRead) {
            *outRead = 0;
            return true;
        }
        return false;
    }
    uint32_t got = 0;
    bool ok = SFileReadFileAt(h, buffer, position, count, &got);
    if (!ok) {
        // A successful repair may have done no more than mark the data for fetching, so the read
        // has to be tried again, and perhaps more than once.
        if (SFileRepairFile(h)) {
            // The repaired data may take a moment to arrive.
            static const uint32_t kWaits[5] = {100, 200, 500, 1000, 1000};
            for (int attempt = 0; attempt < 5; ++attempt) {
                // The first attempt relies on the repair just made. Each later one repairs again
                // before reading, and the loop ends early when that is refused.
                if (attempt > 0 && !SFileRepairFile(h)) break;
                ok = SFileReadFileAt(h, buffer, position, count, &got);
                if (ok) break;
                // The wait grows with the attempts: 100 ms after the first failed retry, 200 ms
                // after the second, 500 ms after the third.
                g_sleep.load()(kWaits[attempt]);
            }
        } else if (FinalReadRetryEnabled()) {
            // With no repair possible, one plain repeat is made, and only where that option is on.
            ok = SFileReadFileAt(h, buffer, position, count, &got);
        }
    }
    if (ok) {
        f->position = position + got;
        if (outRead) *outRead = got;
        // A short read still succeeds; the last error tells the caller that the end was reached.
        if (got != count) SFileSetLastError(SFILE_ERROR_END_OF_FILE);
        return true;
    }
    f->position = position;
    if (f->owner && f->owner->handle)
        Detail::AddErrorInfoF(0, kArchiveErrorLevel, "SFileReadFile - %s - %s", f->owner->name.c_str(),
                              f->name.c_str());
    else
        Detail::AddErrorInfoF(0, kArchiveErrorLevel, "SFileReadFile - %.1023s", f ? f->name.c_str() : "");
    return false;
}

// Loads a whole file into a new buffer, followed by `extra` zero bytes that outSize does not
// count. The buffer belongs to the caller, who returns it with SFileUnloadFile.
bool SFileLoadFile(uint64_t archive, const char* name, void** outBuffer, uint32_t* outSize, uint32_t extra,
                   uint32_t flags) {
    if (outBuffer) *outBuffer = nullptr;
    if (outSize) *outSize = 0;
    if (!outBuffer) return false;
    SFileHandle h = nullptr;
    if (!SFileOpenFileEx(archive, name, nullptr, flags, &h, nullptr, -1)) return false;
    int64_t size = SFileGetFileSize(h);
    // The sum is limited to 32 bits so that the later casts of the size lose nothing.
    bool ok = size >= 0 && uint64_t(size) + extra <= UINT32_MAX;
    uint8_t* buffer = nullptr;
    if (ok) {
        // The additional byte keeps the request above zero for an empty file with no extra. It is
        // not cleared, so a caller who needs a terminator asks for it: size 10 with extra 2
        // allocates 13 bytes and zeroes bytes 10 and 11.
        buffer = static_cast<uint8_t*>(Vexmoor::Memory::Allocate(size_t(size) + extra + 1, 0));
        ok = buffer != nullptr;
    }
    uint32_t got = 0;
    // An empty file skips the read, which would set the end-of-file error. A short read counts as
    // a failure, since the caller expects the whole file.
    if (ok && size > 0) ok = SFileReadFile(h, buffer, uint32_t(size), &got) && got == uint64_t(size);
    SFileCloseFile(h);
    if (!ok) {
        if (buffer) Vexmoor::Memory::Free(buffer);
        return false;
    }
    std::memset(buffer + size, 0, extra);
    *outBuffer = buffer;
    if (outSize) *outSize = uint32_t(size);
    return true;
}

bool SFileUnloadFile(void* buffer) {
    if (buffer) Vexmoor::Memory::Free(buffer);
    return true;
}

namespace {
std::atomic<RepairFileFunction> g_repair{nullptr};
}

// An installed function takes over completely: SFileRepairFile then skips its own checks for
// disabled repair and patch chains. Null returns to the built-in steps.
void SetRepairFileFunction(RepairFileFunction repair) {
    g_repair.store(repair);
}

bool SFileRepairFile(SFileHandle h) {
    if (RepairFileFunction repair = g_repair.load()) return h && h->object && repair(h);
    FileObject* f = h ? h->object : nullptr;
    if (!f || IsRepairDisabled()) return false;
    if (!f->patchChainComplete) {
        if (SFileGetLibraryBuild() == LibraryBuild::kAgent && f->owner)
            Vexmoor::Log::PrintRepair("Repair of %s # %s: failed due to incomplete patch chain.\n",
                                      f->owner->name.c_str(), f->name.c_str());
        else
            Vexmoor::Log::PrintRepair("Repair of %s: failed due to incomplete patch chain.\n",
                                      f->name.c_str());
        return false;
    }
    // Marking is tried first because it keeps the file and its object. It does not read the data,
    // so success here means only that a new read is worthwhile.
    if (MarkFileRemote(h)) {
        f->repaired = 1;
        return true;
    }
    if (!PurgeCachedFile(h)) return false;
    // The cached copy is gone: the same file from the archives after it.
    const uint64_t where = f->sourceHandle ? f->sourceHandle : (f->owner ? f->owner->handle : 0);
    SFileHandle other = nullptr;
    // The lookup is given the MD5 of the lost copy along with its name, to ask for the same
    // content.
    if (!SFileOpenFileEx(where, f->name.c_str(), f->block.md5, 0x1000, &other, nullptr, -1)) return false;
    // After the swap the caller's handle points to the replacement, and closing `other` lets go of
    // the object for the deleted copy.
    std::swap(h->object, other->object);
    SFileCloseFile(other);
    h->object->repaired = 1;
    return true;
}

// Loads into the caller's buffer, where file and extra zero bytes must fit together: with a
// capacity of 10, a file of 8 bytes loads with extra 2 but not with 3. Unlike SFileLoadFile, it
// leaves outSize untouched on failure.
bool SFileLoadFileInto(uint64_t archive, const char* name, void* buffer, uint32_t capacity, uint32_t* outSize,
                       uint32_t extra, uint32_t flags) {
    SFileHandle h = nullptr;
    if (!SFileOpenFileEx(archive, name, nullptr, flags, &h, nullptr, -1)) return false;
    int64_t size = SFileGetFileSize(h);
    bool ok = size >= 0 && buffer && uint64_t(size) + extra <= capacity;
    uint32_t got = 0;
    if (ok && size > 0) ok = SFileReadFile(h, buffer, uint32_t(size), &got) && got == uint64_t(size);
    if (ok) {
        std::memset(static_cast<uint8_t*>(buffer) + size, 0, extra);
        if (outSize) *outSize = uint32_t(size);
    } else if (size >= 0 && uint64_t(size) + extra > capacity) {
        // Set only when the capacity is too small; other failures leave the last error to the call
        // that failed.
        SFileSetLastError(SFILE_ERROR_INVALID_PARAMETER);
    }
    SFileCloseFile(h);
    return ok;
}

}  // namespace Vexmoor::Pakvane
