// Creating archives and files inside them; the hash-table insertion, growth
// and removal that the write-back shares.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "System/File/File.h"
#include "System/File/FileError.h"

namespace Vexmoor::Pakvane {
namespace {

using System_Pakvane::IORequest;
namespace File = Vexmoor::File;

// These two bits are requests to SFileCreateFile and share one word with the block flags. They are
// kept out of the flags stored in the new block entry.
constexpr uint32_t kCreateReplace = 0x1;
constexpr uint32_t kCreateOnDisk = 0x2;
// Bits 0x400, 0x20 and 0x4 go to the file object's open mode; SFileCreateFile puts the remaining
// bits into the block entry.
constexpr uint32_t kOpenFlagsMask = 0x424;
// Has to be a power of two, because slots are found by masking with the table size minus one.
constexpr uint32_t kInitialHashSlots = 65536;

FileObject* OpenDiskFileObject(const char* path, uint32_t mode) {
    IORequest open;
    open.path = path;
    open.mode = mode;
    return OpenFileObject(System_Pakvane::kIOKindDisk, &open, nullptr);
}

// The count goes both ways: the wanted number of bytes goes in, and whatever the request holds
// afterwards comes back, even when sending fails. A null count sends 0, as the flush and set-size
// requests do.
bool SendRequest(FileObject* file, uint32_t op, int64_t offset, void* buffer, uint32_t* count) {
    IORequest r;
    r.operation = op;
    r.file = file;
    r.offset = offset;
    r.buffer = buffer;
    r.count = count ? *count : 0;
    bool ok = System_Pakvane::IOSend(&r);
    if (count) *count = r.count;
    return ok;
}

// Gives the base-two logarithm of the sector size in units of 512 bytes: 4096 is 8 units and gives
// 3, 16384 gives 5. Anything below 1024 gives 0, and a size that is no power of two is rounded
// down.
uint16_t SectorShiftOf(uint32_t sectorSize) {
    uint32_t v = sectorSize / 512;
    uint16_t shift = 0;
    while (v > 1) {
        v >>= 1;
        ++shift;
    }
    return shift;
}

// A plain file on disk for SFileCreateFile with flag 0x2 (or a directory
// archive): rooted below the base path, parents created. A file already
// there is emptied only with the replace flag; otherwise creation fails.
bool CreateLocalFileObject(const char* name, uint32_t size, bool replace, SFileHandle* out) {
    std::string path = name;
    if (!File::IsAbsolutePath(path.c_str())) {
        char base[1024] = {};
        SFileGetBasePath(base, sizeof base);
        // Joined without a separator, so the base path has to bring its own trailing one.
        path = std::string(base) + path;
    }
    // Done before both calls below, so that the directories are made for the same path that is
    // then opened.
    for (char& c : path)
        if (c == '\\') c = '/';
    File::EnsureParentDirectory(path.c_str());
    const uint32_t creation = replace ? File::OpenCreateAlways | File::OpenTruncate : File::OpenCreateNew;
    FileObject* f =
        OpenDiskFileObject(path.c_str(), File::OpenRead | File::OpenWrite | File::OpenReadShared | creation);
    if (!f) {
        SFileSetLastError(SFILE_ERROR_FILE_INVALID);
        return false;
    }
    // Notes the announced size in the object; no size request is sent to the disk file here.
    f->block.fileSize = size;
    // The cell is what the caller holds as its handle. Without one nobody could release the file
    // object later, so it is released on the spot.
    auto cell = new (std::nothrow) FileCell{f};
    if (!cell) {
        SFileReleaseFileObject(f);
        return false;
    }
    *out = cell;
    return true;
}

// The archive's file on disk: preallocated when the flags ask for it, otherwise created by an
// open that is closed again; the request's status word says which.
bool CreateOrPreallocateArchiveFile(const char* path, uint32_t flags, ArchiveCreateParams* params) {
    // Either bit of 0x6000 is enough to take this way, where Preallocate receives the status
    // record itself. The other way fills in the method below.
    if (flags & 0x6000) return File::Preallocate(path, flags, &params->preallocation);
    File::Handle* h = nullptr;
    const bool ok = File::Open(path, flags, &h);
    if (ok) File::Close(h);
    params->preallocation.method = ok ? File::PreallocateCreated : File::PreallocateNothing;
    return ok;
}

}  // namespace

// A transfer that comes back with a different count is a failure, even when the request itself
// succeeded: asking for 512 bytes and getting 100 returns false.
bool FileObjectRead(FileObject* f, int64_t position, void* buffer, uint32_t count) {
    uint32_t n = count;
    return SendRequest(f, System_Pakvane::kIORead, position, buffer, &n) && n == count;
}

bool FileObjectWrite(FileObject* f, int64_t position, const void* buffer, uint32_t count) {
    uint32_t n = count;
    // The request has one buffer field for both directions, hence the cast.
    return SendRequest(f, System_Pakvane::kIOWrite, position, const_cast<void*>(buffer), &n) && n == count;
}

bool FileObjectFlush(FileObject* f) {
    return SendRequest(f, System_Pakvane::kIOFlush, 0, nullptr, nullptr);
}

bool FileObjectSetSize(FileObject* f, int64_t size) {
    // The new size travels in the request's offset field.
    return SendRequest(f, System_Pakvane::kIOSetSize, size, nullptr, nullptr);
}

uint32_t HeaderSizeOfVersion(uint16_t version) {
    switch (version) {
        case 0:
            return kHeaderSizeV0;
        case 1:
            return kHeaderSizeV1;
        case 3:
            return kHeaderSizeV3;
        default:
            // Version 2 ends up here and gets its own size; versions above 3 are given the size of
            // version 3.
            return version > 3 ? kHeaderSizeV3 : kHeaderSizeV2;
    }
}

// Fixes where the archive starts behind its user data, on a multiple of 512. As an example with a
// 16-byte header, 5000 bytes and chunks of 4096: the first start is 5120, which takes two chunks,
// so two digests of 16 bytes raise the recorded size to 5032, and rounding gives 5120 again. The
// caller has to release the archive on failure, since some fields are set by then.
bool WriteUserDataHeader(ArchiveRecord* a, uint32_t size) {
    const uint32_t c = a->header.md5ChunkSize;
    if (size > 0 && c >= 1 && c <= 511) return false;
    a->userDataPosition = kUserDataHeaderSize;
    a->userDataSize = size;
    uint64_t recorded = size;
    uint64_t start = (recorded + kUserDataHeaderSize + 511) / 512 * 512;
    if (c > 0 && start > c) {
        // The user data is checked in chunks like the archive's data.
        recorded += 16 * ((start + c - 1) / c);
        // Rounded a second time, because the added digests can push the end past the previous
        // multiple of 512.
        start = (recorded + kUserDataHeaderSize + 511) / 512 * 512;
    }
    // Both values are stored in 32-bit fields below, so larger ones are refused before anything is
    // written.
    if (recorded > UINT32_MAX || start > UINT32_MAX) return false;
    a->archiveStart = start;
    uint8_t h[kUserDataHeaderSize];
    StoreLE32(h, kUserDataMagic);
    StoreLE32(h + 4, uint32_t(recorded));
    StoreLE32(h + 8, uint32_t(start));
    return FileObjectWrite(a->hostFile, 0, h, sizeof h);
}

// Works on a copy and takes it over after the write has succeeded, so a failed write leaves the
// header in memory as it was.
bool WriteArchiveHeader(ArchiveRecord* a) {
    ArchiveHeader h = a->header;
    const uint32_t size = HeaderSizeOfVersion(h.formatVersion);
    h.magic = kArchiveMagic;
    h.headerSize = size;
    // Keeps the low 32 bits; the full size stays in archiveSize64.
    h.archiveSize32 = uint32_t(h.archiveSize64);
    h.sectorSizeShift = SectorShiftOf(a->creation.sectorSize);
    // Sized for the longest header; shorter versions write just their first bytes of it.
    uint8_t image[kHeaderSizeV3];
    h.Serialize(image);
    // The digest covers the first 192 bytes and is stored right behind them, so it has to come
    // after Serialize and after every change to the fields.
    if (h.formatVersion > 1) Detail::ComputeMD5(image, 192, image + 192);
    if (!FileObjectWrite(a->hostFile, 0, image, size)) return false;
    // Read back from the image so that the header in memory also holds the derived fields and the
    // digest that went to disk.
    a->header = ArchiveHeader::Parse(image, sizeof image);
    return true;
}

// Builds the record in dependent steps: slot, host file, settings, user data, header fields, empty
// tables, then the header on disk. Failures after the slot has been taken go through
// SFileReleaseArchive, and the handle is given out as the last step, so the caller sees 0 on
// failure.
bool SFileCreateArchiveOnFile(SFileHandle file, const char* name, int32_t priority, uint32_t userDataSize,
                              uint64_t* outHandle, const ArchiveCreateInfo* info) {
    if (outHandle) *outHandle = 0;
    auto a = new (std::nothrow) ArchiveRecord;
    if (!a) return false;
    a->priority = uint32_t(priority);
    if (!AllocateArchiveSlotFor(a)) {
        // No slot belongs to the record yet, so it is simply deleted.
        delete a;
        File::SetLastError(SFILE_ERROR_OUT_OF_HANDLES);
        Detail::AddErrorInfoF(SFILE_ERROR_OUT_OF_HANDLES, kArchiveErrorLevel,
                              "SFileCreateArchive - Out of Archive Handles - %s", name ? name : "");
        return false;
    }
    a->flags = SFILE_OPEN_WRITE;
    a->name = std::string(name ? name : "").substr(0, 1023);
    a->hostFile = file ? file->object : nullptr;
    // The archive takes its own reference, which lets SFileCreateArchiveOnPath and
    // SFileCreateArchive release theirs as soon as this returns.
    RetainFileObject(a->hostFile);
    if (!a->hostFile) {
        SFileReleaseArchive(a);
        return false;
    }

    ArchiveCreateInfo settings;
    if (info)
        settings = *info;
    else
        settings.sectorSize = 4096;
    // A sector size of zero means 4096, the same as passing no settings at all.
    a->creation.sectorSize = settings.sectorSize ? settings.sectorSize : 4096;
    a->creation.reserved = settings.reserved;
    a->creation.tablesCompressed = settings.compressTables;
    a->creation.newFormat = settings.newFormat;
    // Zero and negative chunk sizes both mean no chunk digests.
    a->creation.md5ChunkSize = settings.chunkSize > 0 ? uint32_t(settings.chunkSize) : 0;
    a->creation.setFileSizeOnWrite = settings.setFileSizeOnWriteBack;
    a->creation.minimumHostFileSize = settings.minimumHostFileSize;
    a->header.md5ChunkSize = a->creation.md5ChunkSize;
    a->tablesCompressed = settings.compressTables != 0;
    // A chunk size alone is enough to get version 3, even when the new format was not asked for.
    a->header.formatVersion = (settings.newFormat || settings.chunkSize > 0) ? 3 : 1;
    // Either bit of 5 makes CreateWriteFileObject add the checksum layer, so new archives have it
    // on until SFileSetChecksumFlags changes the value.
    a->checksumFlags = 5;
    // Zlib is the one entry until SFileSetArchiveCompressionList replaces the list.
    a->compressionList.assign(1, System_SComp::MakeCompressionEntry(System_SComp::kTypeZlib, 0));
    const uint32_t headerSize = HeaderSizeOfVersion(a->header.formatVersion);
    // Readers refuse chunk sizes below the minimum, so no archive is made with one.
    if (a->header.md5ChunkSize > 0 && a->header.md5ChunkSize < kMinChunkSize) {
        SFileReleaseArchive(a);
        return false;
    }

    if (userDataSize > 0) {
        if (!WriteUserDataHeader(a, userDataSize)) {
            SFileReleaseArchive(a);
            return false;
        }
        // Has to stand between the two header writes. Both go to position 0 of the host file, and
        // this offset is what keeps the archive header apart from the user data header.
        a->hostFile->baseOffset = int64_t(a->archiveStart);
    } else {
        a->archiveStart = 0;
    }
    const uint64_t headerEnd = a->archiveStart + headerSize;
    a->header.archiveSize64 = headerEnd;
    // Positions are split into the low 32 bits and the next 16: 0x123456789 is stored as
    // 0x23456789 and 0x1.
    a->header.hashTablePosLow = uint32_t(headerEnd);
    a->header.hashTablePosHigh = uint16_t(headerEnd >> 32);
    a->header.blockTablePosLow = uint32_t(headerEnd);
    a->header.blockTablePosHigh = uint16_t(headerEnd >> 32);
    a->header.extBlockTablePos = 0;
    a->archiveEnd = a->archiveStart + a->header.archiveSize64;

    // The tables exist (empty) before anything looks names up in them.
    ResetTables(a, kInitialHashSlots);
    WriteArchiveHeader(a);
    WriteCacheBackup(a);
    // Set after the tables and header have been set up; the failure paths above release the
    // archive before this hook is in place.
    a->writeBack = &WriteArchiveChanges;

    a->namePool.Clear();
    a->nameList.entries.clear();
    // An empty list is complete for an archive without files. SFileCreateFile keeps it so by
    // adding each name, and RebuildHashTable depends on that.
    a->nameList.complete = true;
    a->nameList.useCount = 1;

    InitSpaceAllocator(a, headerSize);
    a->openCount.store(1);
    if (outHandle) *outHandle = a->handle;
    return true;
}

// Creates the file or empties an existing one, so the old content is lost even when making the
// archive then fails.
bool SFileCreateArchiveOnPath(const char* path, int32_t priority, uint32_t userDataSize, uint64_t* outHandle,
                              const ArchiveCreateInfo* info) {
    if (outHandle) *outHandle = 0;
    FileObject* f = path ? OpenDiskFileObject(path, File::OpenRead | File::OpenWrite | File::OpenReadShared |
                                                        File::OpenCreateAlways | File::OpenTruncate)
                         : nullptr;
    bool ok = false;
    if (f) {
        // A cell on the stack is enough, because SFileCreateArchiveOnFile takes the object out of
        // it and does not keep the cell.
        FileCell cell{f};
        ok = SFileCreateArchiveOnFile(&cell, path, priority, userDataSize, outHandle, info);
        SFileReleaseFileObject(f);
        // Removes the unfinished file. A path that could not be opened is not touched.
        if (!ok) File::Delete(path);
    }
    if (!ok)
        ReportArchiveError(SFILE_ERROR_INVALID_PARAMETERS,
                           "SFileCreateArchive - SFILE_ERROR_INVALID_PARAMETERS - %s", path ? path : "");
    return ok;
}

// Makes the file first and the archive in a second open, so that a preallocated file keeps its
// size. On failure the file stays on disk, unlike in SFileCreateArchiveOnPath, and
// params->preallocation still tells how it was made.
bool SFileCreateArchive(const char* path, uint64_t* outHandle, ArchiveCreateParams* params) {
    if (outHandle) *outHandle = 0;
    if (!path || !*path || !params) return false;
    const uint32_t flags = params->fileFlags | 0x407;
    bool ok = CreateOrPreallocateArchiveFile(path, flags, params);
    FileObject* f = nullptr;
    if (ok) {
        // The file exists now; it is opened again without truncating what
        // preallocation made.
        f = OpenDiskFileObject(path, flags & ~uint32_t(File::OpenCreateAlways | File::OpenTruncate |
                                                       File::OpenCreateNew | 0x6000));
        ok = f != nullptr;
    }
    if (ok) {
        FileCell cell{f};
        ok = SFileCreateArchiveOnFile(&cell, path, params->priority, params->userDataSize, outHandle,
                                      &params->createInfo);
        SFileReleaseFileObject(f);
    }
    if (!ok) {
        File::SetLastError(3);
        Detail::AddErrorInfoF(3, 1, "SFileCreateArchive - %s", path);
    }
    return ok;
}

// ---- Hash table ----

bool InsertHashEntry(ArchiveRecord* a, const char* name, const BlockEntry& entry, uint32_t index) {
    const uint32_t home = HashFileName(kHashTableIndex, name);
    const uint32_t A = HashFileName(kHashCheckA, name);
    const uint32_t B = HashFileName(kHashCheckB, name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint32_t n = uint32_t(a->hashEntries.size());
        // The masks below work for powers of two alone; an empty table or another size goes
        // straight to growth.
        if (n && !(n & (n - 1))) {
            for (uint32_t k = 0, slot = home & (n - 1); k < n; ++k, slot = (slot + 1) & (n - 1)) {
                HashEntry& e = a->hashEntries[slot];
                // Both free markers are at or above kHashSlotDeleted, so a smaller value is a real
                // block index.
                if (e.blockIndex < kHashSlotDeleted) continue;
                e = {A, B, a->locale, a->platform, 0, index};
                a->blockEntries.push_back(entry);
                a->header.blockCount = uint32_t(a->blockEntries.size());
                return true;
            }
        }
        if (attempt == 1) break;
        // Doubles the table but never starts below the initial size: 0 slots become 65536, and a
        // full 65536 become 131072.
        const uint32_t grown = std::max<uint32_t>(2 * n, kInitialHashSlots);
        if (grown > 1048575)
            fprintf(stderr, "SFileCreateFile: warning - hash table about to exceed 2^24 items!\n");
        if (!RebuildHashTable(a, grown)) break;
    }
    fprintf(stderr, "SFileCreateFile: unable to insert an entry into the hash table!\n");
    return false;
}

// Places the live entries anew in a table of newSize slots. A slot holds two check hashes but not
// the hash that chose its position, so each name has to be found in the name list and hashed
// again. One entry without a known name fails the whole rebuild and leaves the old table in use.
bool RebuildHashTable(ArchiveRecord* a, uint32_t newSize) {
    if (newSize == 0 || (newSize & (newSize - 1))) return false;
    const bool complete = AcquireNameList(a);
    struct Key {
        uint32_t b, a;
        const char* name;
    };
    bool ok = complete;
    std::vector<HashEntry> table;
    if (ok) {
        std::vector<Key> keys;
        keys.reserve(a->nameList.entries.size());
        for (const NameListEntry& e : a->nameList.entries) {
            // A pair without a name is no failure yet; it becomes one below if a live entry needs
            // it.
            if (!e.name) continue;
            keys.push_back({HashFileName(kHashCheckB, e.name), HashFileName(kHashCheckA, e.name), e.name});
        }
        // Sorted by the B hash and then the A hash, so that each old entry finds its name by
        // binary search. Locale variants share both hashes and so find the same name.
        auto less = [](const Key& x, const Key& y) { return x.b != y.b ? x.b < y.b : x.a < y.a; };
        std::sort(keys.begin(), keys.end(), less);
        HashEntry empty;
        empty.hashA = empty.hashB = 0xFFFFFFFF;
        empty.locale = 0xFFFF;
        empty.platform = 0xFF;
        empty.reserved = 0xFF;
        empty.blockIndex = kHashSlotEmpty;
        table.assign(newSize, empty);
        for (const HashEntry& old : a->hashEntries) {
            // Deleted markers are not carried over, so a rebuild also shortens the probe chains.
            if (old.blockIndex >= kHashSlotDeleted) continue;
            Key probe{old.hashB, old.hashA, nullptr};
            auto it = std::lower_bound(keys.begin(), keys.end(), probe, less);
            // lower_bound returns the first key that is not smaller, which may be another name's,
            // so both hashes are compared.
            if (it == keys.end() || it->b != old.hashB || it->a != old.hashA) {
                ok = false;
                break;
            }
            // The larger mask lets in more bits of the hash: 0x12345 is slot 0x2345 of 65536, but
            // slot 0x12345 of 131072.
            const uint32_t home = HashFileName(kHashTableIndex, it->name) & (newSize - 1);
            bool placed = false;
            for (uint32_t k = 0, slot = home; k < newSize; ++k, slot = (slot + 1) & (newSize - 1)) {
                if (table[slot].blockIndex < kHashSlotDeleted) continue;
                // Copied whole, block index included, so the block table needs no change.
                table[slot] = old;
                placed = true;
                break;
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
    }
    if (ok) {
        // Swapped in after every live entry has found a place.
        a->hashEntries.swap(table);
        a->header.hashCount = newSize;
    }
    // Needed on failure too, since the list was acquired above whatever the result. The keys point
    // to its names, so it is held until they are gone.
    ReleaseNameList(a);
    return ok;
}

// Takes a name out of the hash table and clears its block entry's exists flag. The block entry
// itself stays, because other hash entries refer to blocks by index. A negative slot means the
// name is looked up first.
bool DeleteHashEntry(ArchiveRecord* a, const char* name, int32_t slot) {
    if (slot < 0) slot = FindHashEntry(a, name, true);
    if (slot < 0 || size_t(slot) >= a->hashEntries.size()) return false;
    HashEntry& e = a->hashEntries[size_t(slot)];
    // Read before the slot is overwritten below, as e refers to the slot itself.
    const uint32_t index = e.blockIndex;
    if (index >= a->blockEntries.size()) return false;
    BlockEntry copy = a->blockEntries[index];
    // Only the pair of this entry goes: the same name in another locale
    // keeps its own, which the next rebuild of the hash table needs.
    auto& list = a->nameList.entries;
    for (size_t i = 0; i < list.size();) {
        if (list[i].blockIndex == int32_t(index) && NamesEqualNoCase(list[i].name, name)) {
            // The last pair fills the gap and i stays put, so the moved pair is checked as well.
            // The order of the list is not kept.
            list[i] = list.back();
            list.pop_back();
        } else {
            ++i;
        }
    }
    copy.flags &= ~kBlockExists;
    const size_t n = a->hashEntries.size();
    // With an empty slot behind it, no probe chain runs through this one and it can become empty.
    // Otherwise it needs the deleted marker, or names further on would be lost: with 5 and 6 taken
    // and 7 empty, removing 5 marks it deleted, while removing 6 makes it empty. The mask wraps
    // the last slot round to 0.
    e.blockIndex = a->hashEntries[(size_t(slot) + 1) & (n - 1)].blockIndex == kHashSlotEmpty
                       ? kHashSlotEmpty
                       : kHashSlotDeleted;
    bool placed = copy.dataPosition != UINT64_MAX;
    int64_t before = 0, after = 0;
    if (placed) {
        {
            std::lock_guard<std::mutex> lock(a->space.mutex);
            before = a->space.dataEnd;
        }
        ReleaseSpace(a, int64_t(copy.dataPosition), int64_t(copy.storedSize), 0, false);
        std::lock_guard<std::mutex> lock(a->space.mutex);
        after = a->space.dataEnd;
    }
    // The end of the data fell back to this file's position, so it was the last one: 3000 bytes at
    // 7000 with an end of 10000 leave an end of 7000. The sizes are then cleared, as they are for
    // a file that never got a place.
    if (!placed || (after != before && after == int64_t(copy.dataPosition))) {
        copy.storedSize = 0;
        copy.fileSize = 0;
    } else {
        // Still described by the tables on disk until the write-back has
        // replaced them: not reused by this modification.
        std::lock_guard<std::mutex> lock(a->space.mutex);
        a->space.heldBack.insert(int32_t(index));
    }
    a->blockEntries[index] = copy;
    return true;
}

// Chooses the layers of the file object by the bits of kind, opens it and wraps it in a cell. The
// out parameter stays null until all has succeeded, and failures after the open release the
// object.
bool CreateWriteFileObject(const char* name, ArchiveRecord* a, uint32_t openFlags, const BlockEntry& entry,
                           int32_t index, SFileHandle* out) {
    *out = nullptr;
    int32_t kind = ((a->checksumFlags & 5) && !(openFlags & 0x400))
                       ? (System_Pakvane::kIOKindArchiveFile | System_Pakvane::kIOKindChecksum)
                       : System_Pakvane::kIOKindArchiveFile;
    if (openFlags & 0x20) kind |= System_Pakvane::kIOKindSerialised;
    const bool patchFile = entry.flags & kBlockPatchNoRawCopy;
    if (patchFile) {
        // The patch header is read as the first stored bytes, in front of the
        // data: a patch file is stored as it stands.
        if (entry.flags & (kBlockCompressedMask | kBlockEncryptedMask)) {
            Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel,
                                  "%s - a patch file cannot be compressed or encrypted %s", "SFileCreateFile",
                                  name);
            return false;
        }
        kind |= System_Pakvane::kIOKindDelta;
    }
    IORequest open;
    open.path = name;
    open.mode = openFlags | 0x4;
    open.blockEntry = &entry;
    open.blockIndex = index;
    FileObject* f = OpenFileObject(kind, &open, a);
    if (!f) return false;
    // With chunk MD5s the file's bytes go through the view that keeps them.
    if (a->header.md5ChunkSize && (entry.storedSize || entry.fileSize) &&
        !AttachChunkView(f, open.mode, patchFile)) {
        SFileReleaseFileObject(f);
        return false;
    }
    auto cell = new (std::nothrow) FileCell{f};
    if (!cell) {
        SFileReleaseFileObject(f);
        return false;
    }
    *out = cell;
    return true;
}

// Creates the entry in steps that have to be undone in reverse: space is reserved, the hash and
// block entries are inserted, the write object is opened, and the name is listed last. Requests
// for disk files, child archives and archives without a host file are sent elsewhere before
// anything is changed.
bool SFileCreateFile(uint64_t handle, const char* name, uint32_t size, uint32_t flags, SFileHandle* out) {
    if (out) *out = nullptr;
    if (!out || !name || std::strpbrk(name, "\r\n")) return false;
    ArchiveRef ref(handle);
    const bool replace = flags & kCreateReplace;
    // Decided before the handle is checked, so a file on disk can be created without a valid
    // archive.
    if (flags & kCreateOnDisk) return CreateLocalFileObject(name, size, replace, out);
    if (!ref) return false;
    ArchiveRecord* a = ref.get();
    std::string full = a->prefix.empty() ? std::string(name) : a->prefix + name;
    if (a->parent) {
        // Copied first, because the record must not be used once its reference is released. The
        // parent then adds its own prefix to the name in turn.
        uint64_t parent = a->parentHandle;
        ref.Release();
        return SFileCreateFile(parent, full.c_str(), size, flags, out);
    }
    if (!a->hostFile) return CreateLocalFileObject(full.c_str(), size, replace, out);

    const uint32_t openFlags = flags & kOpenFlagsMask;
    uint32_t blockFlags = flags & ~kOpenFlagsMask;
    // The writers compress with the sector codecs only (compression byte
    // 0x02): any other byte marks the sectors imploded, so such a file would
    // take every write and then fail every read.
    const uint32_t compression = blockFlags & kBlockCompressedMask;
    if (compression && compression != kBlockCompressZlib) {
        ReportArchiveError(SFILE_ERROR_INVALID_PARAMETER,
                           "SFileCreateFile - SFILE_ERROR_INVALID_PARAMETER - %s", name);
        return false;
    }
    if (!BeginArchiveModification(a)) return false;
    // Names are hashed with backslashes, so both spellings of a path lead to the same entry.
    for (char& c : full)
        if (c == '/') c = '\\';
    if (full.size() > 1023) full.resize(1023);
    const char* internal = full.c_str();
    if (blockFlags & kCreateReplace) {
        // The result does not matter: replacing a name that is not there is simply creating it.
        DeleteHashEntry(a, internal, -1);
        blockFlags &= ~kCreateReplace;
    } else if (FindHashEntry(a, internal, false) >= 0) {
        return false;
    }
    blockFlags &= ~kCreateOnDisk;
    // From here on each failure has to give the reserved bytes back, as the two branches below do.
    if (!ReserveSpace(a, size)) return false;

    BlockEntry entry;
    // Marks the entry as not placed yet; DeleteHashEntry reads the same value and then releases no
    // space.
    entry.dataPosition = UINT64_MAX;
    entry.fileSize = size;
    entry.flags = blockFlags;
    if ((blockFlags & kBlockCompressZlib) && !(blockFlags & kBlockSingleUnit))
        entry.flags |= kBlockSectorChecksums;
    // InsertHashEntry appends the block entry, so this is the position it will get.
    const uint32_t index = uint32_t(a->blockEntries.size());
    if (!InsertHashEntry(a, internal, entry, index)) {
        std::lock_guard<std::mutex> lock(a->space.mutex);
        a->space.reservedBytes -= StoredSizeWithChunks(size, a->header.md5ChunkSize);
        return false;
    }
    // The writer works from its own copy. Empty and uncompressed files lose the single-unit flag
    // there, while the entry in the table keeps it.
    BlockEntry objectEntry = entry;
    if (size == 0 || !(objectEntry.flags & kBlockCompressedMask)) objectEntry.flags &= ~kBlockSingleUnit;
    if (!CreateWriteFileObject(internal, a, openFlags, objectEntry, int32_t(index), out)) {
        ReportArchiveError(SFILE_ERROR_FILE_INVALID, "SFileCreateFile - SFILE_ERROR_FILE_INVALID");
        // No ghost entry is left for the write-back: the entries go again.
        int32_t slot = FindHashEntry(a, internal, false);
        // Checks the block index, so that an entry the lookup found for another block is not
        // removed.
        if (slot >= 0 && a->hashEntries[size_t(slot)].blockIndex == index) {
            const size_t n = a->hashEntries.size();
            a->hashEntries[size_t(slot)].blockIndex =
                a->hashEntries[(size_t(slot) + 1) & (n - 1)].blockIndex == kHashSlotEmpty ? kHashSlotEmpty
                                                                                          : kHashSlotDeleted;
        }
        if (a->blockEntries.size() == size_t(index) + 1) a->blockEntries.pop_back();
        a->header.blockCount = uint32_t(a->blockEntries.size());
        std::lock_guard<std::mutex> lock(a->space.mutex);
        a->space.reservedBytes -= StoredSizeWithChunks(size, a->header.md5ChunkSize);
        return false;
    }
    // The pool keeps the name alive after full is gone. Listing it this late is no problem for a
    // growth inside InsertHashEntry, since the new entry is not in the table at that moment
    // either.
    const char* pooled = a->namePool.Add(internal, full.size());
    a->nameList.entries.push_back({pooled, int32_t(index)});
    return true;
}

// ---- Writing through file handles ----

bool SFileWriteFileAt(SFileHandle cell, const void* data, int64_t offset, uint32_t length) {
    FileObject* f = cell ? cell->object : nullptr;
    if (!f || !f->stack) return false;
    // Files inside archives write at their position.
    const int64_t position = f->position;
    // Moved before the request goes out, as the write uses this position, and put back below if
    // the write fails.
    if (f->handler) f->position = offset;
    IORequest r;
    r.operation = System_Pakvane::kIOWrite;
    r.file = f;
    r.buffer = const_cast<void*>(data);
    r.offset = offset;
    r.count = length;
    if (System_Pakvane::IOSend(&r)) return true;
    if (f->handler) f->position = position;
    return false;
}

// Writes at the current position and advances it on success: 1000 bytes at 4096 leave 5096. It
// counts from the position saved beforehand, so what SFileWriteFileAt does to the field makes no
// difference.
bool SFileWriteFile(SFileHandle cell, const void* data, uint32_t length) {
    FileObject* f = cell ? cell->object : nullptr;
    if (!f) return false;
    const int64_t position = f->position;
    if (!SFileWriteFileAt(cell, data, position, length)) return false;
    f->position = position + length;
    return true;
}

bool SFileSetFileSize(SFileHandle cell, int64_t size) {
    FileObject* f = cell ? cell->object : nullptr;
    // A missing file object counts as success, here and in SFileFlushFile, whereas the write
    // functions fail on it.
    if (!f) return true;
    return FileObjectSetSize(f, size);
}

bool SFileFlushFile(SFileHandle cell) {
    FileObject* f = cell ? cell->object : nullptr;
    if (!f) return true;
    return FileObjectFlush(f);
}

bool SFileSetChecksumFlags(uint64_t handle, uint32_t flags) {
    ArchiveRef a(handle);
    if (!a) return false;
    // The flags are read when a file object is created, so files that are already open keep their
    // layers.
    a->checksumFlags = flags;
    return true;
}

bool SFileGetChecksumFlags(uint64_t handle, uint32_t* out) {
    ArchiveRef a(handle);
    if (!a) return false;
    // A null out is allowed and turns the call into a check of the handle.
    if (out) *out = a->checksumFlags;
    return true;
}

bool SFileSetArchiveCompressionList(uint64_t handle, uint32_t count, const uint16_t* entries) {
    ArchiveRef a(handle);
    if (!a) return false;
    // Replaces the whole list; null entries give an empty one whatever the count says.
    a->compressionList.assign(entries, entries + (entries ? count : 0));
    return true;
}

// Closes without the write-back: the hook set at creation is removed and the host file gets a
// discard request before the normal close runs.
void SFileCloseArchiveNoFlush(uint64_t handle) {
    {
        // The inner scope drops this reference before SFileCloseArchive is called.
        ArchiveRef a(handle);
        if (!a) return;
        a->writeBack = nullptr;
        if (a->hostFile) {
            IORequest r;
            r.operation = System_Pakvane::kIODiscard;
            r.file = a->hostFile;
            System_Pakvane::IOSend(&r);
        }
    }
    SFileCloseArchive(handle);
}

}  // namespace Vexmoor::Pakvane
