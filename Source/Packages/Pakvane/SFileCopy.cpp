// Copying files into archives (raw as stored data, or through the
// destination's compression), deleting files and delete markers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "Packages/Pakvane/WriteHandlers.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane {
namespace {

// Upper limit for the copy buffers, 128 KiB, so a large file is moved piece by piece and not held
// in memory whole.
constexpr uint32_t kCopyPiece = 131072;
// With this bit the copy functions take neither the raw path nor the plain delete on failure, and
// SFileDeleteFile refuses it.
constexpr uint32_t kCreateOnDisk = 0x2;
const uint8_t kAnyContent[16] = {};

FileObject* Object(SFileHandle h) {
    return h ? h->object : nullptr;
}

// Raw copying is allowed if the stored bytes mean the same in both archives: the whole file from
// offset 0, not encrypted, both archives backed by a host file and equal in sector size. With
// 4096-byte sectors in the source and 16384 in the destination, a reader would split the data in
// the wrong places.
bool CanCopyFileFast(SFileHandle source, uint64_t destination, uint32_t flags, int64_t start) {
    FileObject* f = Object(source);
    if ((flags & kBlockPatchNoRawCopy) || start != 0 || !f || (f->block.flags & kBlockEncryptedMask) ||
        !f->owner)
        return false;
    ArchiveRef src(f->owner->handle);
    if (!src) return false;
    // A view has no creation data of its own to go by; its parent's record counts.
    ArchiveRecord* s = src->parent ? src->parent : src.get();
    const uint32_t sourceSector = s->creation.sectorSize;
    const bool sourceHost = s->hostFile != nullptr;
    // Both values were copied out above, because s must not be used once the reference is gone.
    src.Release();
    ArchiveRef dst(destination);
    if (!dst) return false;
    ArchiveRecord* d = dst->parent ? dst->parent : dst.get();
    return sourceHost && d->hostFile && d->creation.sectorSize == sourceSector;
}

void CopyFailure(int code, const char* stderrLine, const char* entry) {
    // Text goes through "%s" in both calls, so a percent sign in it is never read as a format.
    fprintf(stderr, "%s", stderrLine);
    ReportArchiveError(code, "%s", entry);
}

}  // namespace

// Copies the stored bytes straight from the source archive's host file, without unpacking them,
// and gives the new file the source's block entry. Encryption, sector size and start offset are
// not looked at again here, so a caller must have asked CanCopyFileFast first.
bool CopyFileFast(SFileHandle source, uint64_t destination, const char* name, uint32_t flags) {
    FileObject* f = Object(source);
    if (!f || !f->owner || !f->owner->handle) {
        CopyFailure(SFILE_ERROR_NOT_ARCHIVE,
                    "System_Pakvane::CopyFileFast: sourceFile->GetOwnerArchive() returned NULL\n",
                    "InternalCopyFileFast - SFILE_ERROR_NOT_ARCHIVE");
        return false;
    }
    const int64_t storedSize = SFileGetFileCompressedSize(source);
    if (storedSize == -1) {
        fprintf(stderr, "System_Pakvane::CopyFileFast: sourceFile->GetFileCompressedSize() failed\n");
        ReportArchiveError(SFILE_ERROR_INVALID_HANDLE,
                           "System_Pakvane::CopyFileFast - SFILE_ERROR_INVALID_HANDLE");
        return false;
    }
    // Taken by value: this entry says where to read in the source and becomes the entry of the new
    // file.
    const BlockEntry attributes = f->block;
    const uint64_t stored = uint64_t(storedSize);
    ArchiveRecord* owner = GetArchivePtr(f->owner->handle, true);
    if (!owner) return false;
    ArchiveRecord* tables = owner->parent ? owner->parent : owner;
    FileObject* host = tables->hostFile;
    // The host file is read directly, past the source handle, so it gets a reference of its own.
    // Hold gives back both the host and the archive on every return below.
    RetainFileObject(host);
    struct Hold {
        ArchiveRecord* a;
        FileObject* h;
        ~Hold() {
            SFileReleaseFileObject(h);
            SFileReleaseArchive(a);
        }
    } hold{owner, host};

    uint32_t kept = 0;
    if (!SFileGetChecksumFlags(destination, &kept)) {
        CopyFailure(SFILE_ERROR_NOT_ARCHIVE, "System_Pakvane::CopyFileFast: SFileGetChecksumFlags() failed\n",
                    "System_Pakvane::CopyFileFast - SFILE_ERROR_NOT_ARCHIVE");
        return false;
    }
    // Checksums are off in the destination while the raw bytes are written. The old flags are kept
    // for Restore.
    if (!SFileSetChecksumFlags(destination, 0)) {
        CopyFailure(SFILE_ERROR_NOT_ARCHIVE, "System_Pakvane::CopyFileFast: SFileSetChecksumFlags() failed\n",
                    "System_Pakvane::CopyFileFast - SFILE_ERROR_NOT_ARCHIVE");
        return false;
    }
    // Declared once the flags have really been changed, so earlier returns leave them alone. The
    // paths below close the new file before returning, so it is still closed with the flags at 0.
    struct Restore {
        uint64_t d;
        uint32_t k;
        ~Restore() { SFileSetChecksumFlags(d, k); }
    } restore{destination, kept};

    // Created with the stored size and without the compression and single-unit flags, so the write
    // path takes the bytes as they are and does not pack them a second time.
    SFileHandle out = nullptr;
    if (!SFileCreateFile(destination, name, uint32_t(stored),
                         flags & ~(kBlockSingleUnit | kBlockCompressedMask), &out)) {
        CopyFailure(SFILE_ERROR_CANNOT_CREATE_COPY_FILE,
                    "System_Pakvane::CopyFileFast: SFileCreateFile() failed\n",
                    "System_Pakvane::CopyFileFast - SFILE_ERROR_CANNOT_CREATE_COPY_FILE");
        return false;
    }
    FileObject* o = out->object;
    // Everything but the position comes from the source. A file of 10000 bytes stored in 3000 was
    // created above with size 3000; from here its entry says 10000 again, with the source's flags.
    // Without the saved position the entry would point to the source's offset.
    const uint64_t position = o->block.dataPosition;
    o->block = attributes;
    o->block.dataPosition = position;
    CopyBlockEntryBack(o);

    // Between 1 byte, for an empty file, and kCopyPiece. 300000 stored bytes go in pieces of
    // 131072, 131072 and 37856.
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(std::max<uint64_t>(stored, 1), kCopyPiece)));
    for (uint64_t done = 0; done < stored;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(buffer.size(), stored - done));
        if (!FileObjectRead(host, int64_t(attributes.dataPosition + done), buffer.data(), n)) {
            CopyFailure(SFILE_ERROR_COPY_READ_FAILED, "System_Pakvane::CopyFileFast: Read() failed\n",
                        "System_Pakvane::CopyFileFast - SFILE_ERROR_COPY_READ_FAILED");
            // The handle is closed before the name is deleted, so a failed copy leaves no partial
            // file under that name.
            SFileCloseFile(out);
            SFileDeleteFile(destination, name, 0);
            return false;
        }
        if (!SFileWriteFileAt(out, buffer.data(), int64_t(done), n)) {
            CopyFailure(SFILE_ERROR_COPY_WRITE_FAILED, "System_Pakvane::CopyFileFast: Write() failed\n",
                        "System_Pakvane::CopyFileFast - SFILE_ERROR_COPY_WRITE_FAILED");
            SFileCloseFile(out);
            SFileDeleteFile(destination, name, 0);
            return false;
        }
        done += n;
    }
    if (!SFileCloseFile(out)) {
        CopyFailure(SFILE_ERROR_COPY_CLOSE_FAILED, "System_Pakvane::CopyFileFast: Release() failed\n",
                    "System_Pakvane::CopyFileFast - SFILE_ERROR_COPY_CLOSE_FAILED");
        SFileDeleteFile(destination, name, 0);
        return false;
    }
    return true;
}

// False means either that a raw copy was not possible or that it was tried and failed;
// CopyFileFast has then deleted its partial file, so the caller can start again with the slow
// copy.
bool CopyFileFastIfPossible(SFileHandle source, uint64_t destination, const char* name, uint32_t flags,
                            int64_t start) {
    if ((flags & kCreateOnDisk) || !CanCopyFileFast(source, destination, flags, start)) return false;
    return CopyFileFast(source, destination, name, flags);
}

bool InternalCopyFileSlow(SFileHandle source, uint64_t destination, const char* name, uint32_t flags,
                          bool copyTime, int64_t start) {
    const int64_t size = SFileGetFileSize(source);
    if (size == -1) return false;
    // SFileCreateFile takes a 32-bit size; 2^32 would be cut to 0.
    if (size >= int64_t(1) << 32) {
        CopyFailure(SFILE_ERROR_FILE_INVALID, "InternalCopyFileSlow: source file is too large\n",
                    "InternalCopyFileSlow - SFILE_ERROR_FILE_INVALID");
        return false;
    }
    SFileHandle out = nullptr;
    if (!SFileCreateFile(destination, name, uint32_t(size), flags, &out)) {
        CopyFailure(SFILE_ERROR_CANNOT_CREATE_COPY_FILE, "InternalCopyFileSlow: SFileCreateFile() failed\n",
                    "InternalCopyFileSlow - SFILE_ERROR_CANNOT_CREATE_COPY_FILE");
        return false;
    }
    // SFileDeleteFile rejects the on-disk bit, so the flags cannot be handed on as they are. The 8
    // within 9 is the bit that lets it accept a handle of 0.
    const uint32_t deleteFlags = (flags & kCreateOnDisk) ? 9 : 0;
    if (copyTime) {
        FileObject* s = Object(source);
        // The 64-bit time is passed on as two halves, low one first. Failing to set it is printed
        // but does not stop the copy.
        uint64_t t = s ? s->block.fileTime : 0;
        if (!SFileSetFileTime(out, uint32_t(t), uint32_t(t >> 32)))
            fprintf(stderr, "InternalCopyFileSlow: SFileSetFileTime() failed\n");
    }
    std::vector<uint8_t> buffer(size_t(std::max<int64_t>(std::min<int64_t>(size, kCopyPiece), 1)));
    // A start at or beyond the end copies nothing and still succeeds with the new file in place.
    for (int64_t at = start; at < size;) {
        const uint32_t n = uint32_t(std::min<int64_t>(int64_t(buffer.size()), size - at));
        uint32_t got = 0;
        // A short read counts as a failure, since n never reaches past the size reported at the
        // start.
        if (!SFileReadFileAt(source, buffer.data(), at, n, &got) || got != n) {
            CopyFailure(SFILE_ERROR_COPY_READ_FAILED, "InternalCopyFileSlow: Read() failed\n",
                        "InternalCopyFileSlow - SFILE_ERROR_COPY_READ_FAILED");
            SFileCloseFile(out);
            SFileDeleteFile(destination, name, deleteFlags);
            return false;
        }
        if (!SFileWriteFileAt(out, buffer.data(), at - start, n)) {
            CopyFailure(SFILE_ERROR_COPY_WRITE_FAILED, "InternalCopyFileSlow: Write() failed\n",
                        "InternalCopyFileSlow - SFILE_ERROR_COPY_WRITE_FAILED");
            SFileCloseFile(out);
            SFileDeleteFile(destination, name, deleteFlags);
            return false;
        }
        at += n;
    }
    if (!SFileCloseFile(out)) {
        // Closing can fail as well, so success is not reported before it. The handle is not closed
        // a second time, and just the name is removed.
        CopyFailure(SFILE_ERROR_COPY_CLOSE_FAILED, "InternalCopyFileSlow: Release() failed\n",
                    "InternalCopyFileSlow - SFILE_ERROR_COPY_CLOSE_FAILED");
        SFileDeleteFile(destination, name, deleteFlags);
        return false;
    }
    return true;
}

// The slow copy that leaves the new file's time as its creation made it.
bool InternalCopyFileSlowNoTime(SFileHandle source, uint64_t destination, const char* name, uint32_t flags,
                                int64_t start) {
    return InternalCopyFileSlow(source, destination, name, flags, false, start);
}

bool SFileCopyFile(SFileHandle source, uint64_t destination, const char* name, uint32_t flags,
                   int64_t start) {
    // A failed raw copy is not final: the slow path runs then too, and its result is the one
    // returned.
    if (CopyFileFastIfPossible(source, destination, name, flags, start)) return true;
    return InternalCopyFileSlowNoTime(source, destination, name, flags, start);
}

// Returns 1 for a file deleted from an archive, 2 for one deleted from disk and 0 with the last
// error set.
int SFileDeleteFile(uint64_t handle, const char* name, uint32_t flags) {
    // A handle of 0 names no archive and is accepted just with the 0x8 bit.
    if ((handle == 0 && !(flags & 0x8)) || (flags & kCreateOnDisk) || !name) {
        SFileSetLastError(SFILE_ERROR_INVALID_PARAMETER);
        return 0;
    }
    uint64_t found = 0;
    ArchiveRecord* a = nullptr;
    int32_t block = -1;
    char diskPath[1024] = {};
    // Decides where the name lives and fills in what that case needs: diskPath for a file on disk,
    // or a, which carries a reference released at the end, for one in an archive.
    int where = GetFileBlockEntry(handle, name, kAnyContent, flags, &found, &a, &block, diskPath, -1);
    int result = 0;
    if (where == kFoundInDirectory || where == kFoundOnDisk) {
        if (Vexmoor::File::Delete(diskPath))
            result = 2;
        else
            SFileSetLastError(SFILE_ERROR_FILE_IO_ERROR);
    } else if (where == kFoundInArchive && a) {
        // Held while the prefix is worked out and the tables change. The guard ends with this
        // branch, so the mutex is free again before the archive is released below.
        std::lock_guard<std::recursive_mutex> lock(a->lock);
        // A view answers from its parent's tables: the name is the one the
        // view looked up, under the view's prefix, never the bare name in
        // the parent.
        std::string prefix = a->prefix;
        if (found != a->handle) {
            ArchiveRecord* through = GetArchivePtr(found, true);
            prefix = through ? through->prefix : std::string();
            if (through) SFileReleaseArchive(through);
        }
        // The tables use backslashes and full names: a prefix of "data\" and the name "a/b.txt"
        // give "data\a\b.txt".
        std::string full = prefix + name;
        for (char& c : full)
            if (c == '/') c = '\\';
        ArchiveRecord* t = a->parent ? a->parent : a;
        // An archive that cannot be prepared for writing is still accepted if it was opened with
        // SFILE_OPEN_DELETE_WITHOUT_WRITE. Otherwise the chain stops here and the hash entry
        // stays.
        if (!BeginArchiveModification(t) && !(t->flags & SFILE_OPEN_DELETE_WITHOUT_WRITE))
            SFileSetLastError(SFILE_ERROR_FILE_IO_ERROR);
        else if (!DeleteHashEntry(t, full.c_str(), -1))
            SFileSetLastError(SFILE_ERROR_FILE_IO_ERROR);
        else
            result = 1;
    } else {
        SFileSetLastError(SFILE_ERROR_FILE_NOT_FOUND);
    }
    if (a) SFileReleaseArchive(a);
    return result;
}

bool SFileCreateDeleteMarker(uint64_t handle, const char* name) {
    {
        // Checks that there is a host file to write to. The inner scope gives the reference back
        // before SFileCreateFile runs.
        ArchiveRef a(handle);
        if (!a || !a->hostFile) return false;
    }
    SFileHandle f = nullptr;
    if (!SFileCreateFile(handle, name, 0, 0, &f)) return false;
    // The marker is an empty file whose flags say it is deleted. They have to be set and copied
    // back while the file is open, since the object is gone after closing.
    f->object->block.flags |= kBlockExists | kBlockDeleteMarker;
    CopyBlockEntryBack(f->object);
    return SFileCloseFile(f);
}

bool SFileOpenPakvaneCompressor(uint64_t handle, uint32_t size, uint32_t flags, SFileHandle* out) {
    if (!out) return false;
    *out = nullptr;
    // Replaces the two lowest mode bits with 4. Next the mode bits 0x424 are split from the block
    // flags: 0x227 becomes 0x224, giving an open mode of 0x24 and block flags of 0x200.
    flags = (flags & ~3u) | 4;
    const uint32_t openFlags = flags & 0x424;
    BlockEntry entry;
    // The entry stands for no stored file: the position is the largest possible value and the
    // block index below is -1.
    entry.dataPosition = UINT64_MAX;
    entry.fileSize = size;
    entry.flags = flags & ~0x424u;
    FileObject* f = nullptr;
    {
        ArchiveRef a(handle);
        if (a) {
            // The checksum layer joins the stack if the archive has bit 1 or 4 of its checksum
            // flags set.
            int32_t kind = (a->checksumFlags & 5)
                               ? (System_Pakvane::kIOKindArchiveFile | System_Pakvane::kIOKindChecksum)
                               : System_Pakvane::kIOKindArchiveFile;
            if (openFlags & 0x20) kind |= System_Pakvane::kIOKindSerialised;
            if (entry.flags & kBlockPatchNoRawCopy) kind |= System_Pakvane::kIOKindDelta;
            System_Pakvane::IORequest open;
            open.path = "";
            open.mode = openFlags;
            open.blockEntry = &entry;
            open.blockIndex = -1;
            f = OpenFileObject(kind, &open, a.get());
            if (f) {
                // Detached: nothing it does reaches the archive's tables.
                if (f->holdsOwner) SFileReleaseArchive(f->owner);
                // The reference was given back just above; clearing the flag and the pointer keeps
                // it from being released again when the file is closed.
                f->holdsOwner = false;
                f->owner = nullptr;
                f->sourceHandle = 0;
            }
        }
    }
    // Reached both for an unknown archive and for an open that failed.
    if (!f) {
        ReportArchiveError(SFILE_ERROR_FILE_INVALID, "SFileOpenPakvaneCompressor - SFILE_ERROR_FILE_INVALID");
        return false;
    }
    *out = new (std::nothrow) FileCell{f};
    return *out != nullptr;
}

int64_t SFileComputeStoredSize(int64_t size, uint64_t handle) {
    ArchiveRecord* a = GetArchivePtr(handle, true);
    // Without an archive there is no chunk size to apply, so the size comes back unchanged.
    if (!a) return size;
    ArchiveRecord* t = a->parent ? a->parent : a;
    // Read from the parent for a view, and copied before the reference is given back.
    int64_t c = int64_t(t->header.md5ChunkSize);
    SFileReleaseArchive(a);
    return StoredSizeWithChunks(size, c);
}

}  // namespace Vexmoor::Pakvane
