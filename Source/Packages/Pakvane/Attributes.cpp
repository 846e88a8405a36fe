// The attributes file (per-block CRC-32, time, MD5 and patch bits) and the
// user-data block in front of the archive.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/CompactTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/SpaceAllocator.h"

namespace Vexmoor::Pakvane {
namespace {

// Builds and parses the attributes file, answers whether a file's bytes are local, and opens the
// user-data block as a file. Builder and reader must agree on one layout: an 8-byte head of
// version and flags, then the CRC, time, MD5 and patch arrays in that order, each present only
// when its flag is set. When told to, the reader checks locality before it reads a byte.
constexpr uint32_t kAttrCrc = 1, kAttrTime = 2, kAttrMd5 = 4, kAttrPatch = 8;
constexpr uint32_t kAttributesVersion = 100;
const uint8_t kAnyContent[16] = {};

}  // namespace

// Expects the block entries without the attributes file's own one; each array gets one zero entry
// more for it. With 9 blocks that carry only CRCs and times, the result is 8 + 4 * 10 + 8 * 10 =
// 128 bytes. One non-zero value is enough to write a whole kind.
std::string BuildAttributesFile(ArchiveRecord* a, uint32_t* outFlags) {
    const size_t n = a->blockEntries.size();
    const size_t entries = n + 1;  // the attributes file's own entry, zero
    uint32_t flags = 0;
    static const uint8_t zeroMd5[16] = {};
    for (const BlockEntry& b : a->blockEntries) {
        if (b.crc32) flags |= kAttrCrc;
        if (b.fileTime) flags |= kAttrTime;
        if (std::memcmp(b.md5, zeroMd5, 16)) flags |= kAttrMd5;
        if (b.patchBit) flags |= kAttrPatch;
    }
    *outFlags = flags;
    std::string out(8, '\0');
    auto* head = reinterpret_cast<uint8_t*>(out.data());
    StoreLE32(head, kAttributesVersion);
    StoreLE32(head + 4, flags);
    auto append = [&](size_t size, auto fill) {
        size_t at = out.size();
        // The offset is taken before the resize and the pointer after it, since growing the string
        // can move its bytes.
        out.resize(at + size, '\0');
        fill(reinterpret_cast<uint8_t*>(out.data() + at));
    };
    if (flags & kAttrCrc)
        append(4 * entries, [&](uint8_t* p) {
            for (size_t i = 0; i < n; ++i) StoreLE32(p + 4 * i, a->blockEntries[i].crc32);
        });
    if (flags & kAttrTime)
        append(8 * entries, [&](uint8_t* p) {
            for (size_t i = 0; i < n; ++i) StoreLE64(p + 8 * i, a->blockEntries[i].fileTime);
        });
    if (flags & kAttrMd5)
        append(16 * entries, [&](uint8_t* p) {
            for (size_t i = 0; i < n; ++i) std::memcpy(p + 16 * i, a->blockEntries[i].md5, 16);
        });
    // The last entry has no bit: 10 entries need (10 + 6) / 8 = 2 bytes for 9 bits, 9 entries need
    // 1. The highest bit of a byte belongs to the lowest block index.
    if (flags & kAttrPatch)
        append((entries + 6) / 8, [&](uint8_t* p) {
            for (size_t i = 0; i < n; ++i)
                if (a->blockEntries[i].patchBit) p[i / 8] |= uint8_t(0x80 >> (i % 8));
        });
    return out;
}

bool ReadAttributes(ArchiveRecord* a, bool checkLocality) {
    SFileHandle f = nullptr;
    // An archive without a hash entry for the attributes file counts as success; an entry that
    // exists but cannot be opened is a failure.
    if (!SFileOpenFileEx(a->handle, "(attributes)", kAnyContent, 0x10, &f, nullptr, -1))
        return FindHashEntry(a, "(attributes)", true) < 0;
    // Compact tables keep the attributes their flags ask for in the BET table.
    BetTable* bet = a->blockEntries.empty() && a->bet ? a->bet.get() : nullptr;
    const uint64_t n = bet ? bet->fileCount : a->blockEntries.size();
    const int64_t s = SFileGetFileSize(f);
    // The size is tested against 8 before the cast, so a negative size never turns into a huge
    // one. With no blocks only the bare head passes.
    if (s < 8 || uint64_t(s) > 512 * n + 8 || (checkLocality && SFileIsFileDataLocal(f, false) != 1)) {
        SFileCloseFile(f);
        return false;
    }
    std::vector<uint8_t> data{};
    data.resize(size_t(s));
    uint32_t got = 0;
    bool ok = SFileReadFile(f, data.data(), uint32_t(s), &got) && got == uint64_t(s);
    SFileCloseFile(f);
    if (!ok) return false;
    const uint32_t flags = LoadLE32(data.data() + 4);
    uint64_t e = 0;
    if (flags & kAttrCrc) e += 4 * n;
    if (flags & kAttrTime) e += 8 * n;
    if (flags & kAttrMd5) e += 16 * n;
    uint64_t patchSize = 0;
    // The patch part may have two sizes. For 10 blocks with all four kinds, a file of 8 + 280 + 2
    // = 290 bytes selects the bitmap; another size is taken as four bytes per block.
    if (flags & kAttrPatch) patchSize = (8 + e + (n + 6) / 8 == uint64_t(s)) ? (n + 6) / 8 : 4 * n;
    e += patchSize;
    a->attributeKinds |= flags & 15;
    const uint32_t unknown = flags & ~15u;
    // Only unknown flag bits excuse extra bytes behind the known arrays. This must come before the
    // copies below, which rely on the arrays lying inside the buffer.
    if (e > uint64_t(s) - 8 || (!unknown && uint64_t(s) != e + 8)) return false;
    const uint8_t* p = data.data() + 8;
    if (flags & kAttrCrc) {
        for (uint64_t i = 0; i < n; ++i) {
            if (!bet)
                a->blockEntries[i].crc32 = LoadLE32(p + 4 * i);
            else if (i < bet->crcs.size())
                bet->crcs[i] = LoadLE32(p + 4 * i);
        }
        // Moves past the whole array even when a shorter BET array took only part of it, so the
        // next kind starts in the right place.
        p += 4 * n;
    }
    if (flags & kAttrTime) {
        for (uint64_t i = 0; i < n; ++i) {
            if (!bet)
                a->blockEntries[i].fileTime = LoadLE64(p + 8 * i);
            else if (i < bet->fileTimes.size())
                bet->fileTimes[i] = LoadLE64(p + 8 * i);
        }
        p += 8 * n;
    }
    if (flags & kAttrMd5) {
        for (uint64_t i = 0; i < n; ++i) {
            if (!bet)
                std::memcpy(a->blockEntries[i].md5, p + 16 * i, 16);
            else if (16 * i + 16 <= bet->md5s.size())
                std::memcpy(bet->md5s.data() + 16 * i, p + 16 * i, 16);
        }
        p += 16 * n;
    }
    if (flags & kAttrPatch) {
        // Leaves out the last entry, which has no bit, and unlike `i < n - 1` does not wrap when n
        // is 0.
        for (uint64_t i = 0; i + 1 < n; ++i) {
            const bool set = p[i / 8] & (0x80 >> (i % 8));
            if (!bet)
                a->blockEntries[i].patchBit = set ? 1 : 0;
            else if (i / 8 < bet->patchBits.size())
                bet->patchBits[i / 8] =
                    uint8_t((bet->patchBits[i / 8] & ~(0x80 >> (i % 8))) | (set ? 0x80 >> (i % 8) : 0));
        }
    }
    for (BlockEntry& b : a->blockEntries) b.signatureMark = 0;
    return true;
}

// Answers 1 for a null handle and when no streaming storage is involved. A file with the patch bit
// is answered for its patch chain instead of its own bytes, unless skipPatchCheck is set.
int SFileIsFileDataLocal(SFileHandle cell, bool skipPatchCheck) {
    FileObject* f = cell ? cell->object : nullptr;
    if (!f) return 1;
    ArchiveRecord* a = f->owner ? TableOwner(f->owner) : nullptr;
    if (!skipPatchCheck && a && f->block.patchBit)
        return PatchChainIsLocal(f->sourceHandle ? f->sourceHandle : f->owner->handle, f->name.c_str());
    if (a && a->hostFile && Detail::IsStreamedFile(a->hostFile))
        return Detail::IsRangeLocal(
                   a->hostFile, a->archiveStart + f->block.dataPosition,
                   uint64_t(StoredSizeWithChunks(int64_t(f->block.storedSize), a->header.md5ChunkSize)))
                   ? 1
                   : 0;
    if (!a && Detail::IsStreamedFile(f)) {
        // A disk file served by streaming storage: all of its bytes.
        const uint64_t length = f->block.storedSize ? f->block.storedSize
                                                    : uint64_t(std::max<int64_t>(SFileGetFileSize(cell), 0));
        return Detail::IsRangeLocal(f, f->block.dataPosition, length) ? 1 : 0;
    }
    return 1;
}

bool OpenUserDataFile(ArchiveRecord* a, SFileHandle* out) {
    *out = nullptr;
    if (a->userDataPosition == 0 || a->userDataSize == 0) {
        ReportArchiveError(SFILE_ERROR_FILE_IO_ERROR, "OpenUserDataFile - SFILE_ERROR_FILE_IO_ERROR");
        return false;
    }
    BlockEntry entry;
    // The block lies before the archive start, so the difference wraps: position 512 with start
    // 1024 gives -512 as unsigned, and adding the start again yields 512.
    entry.dataPosition = uint64_t(int64_t(a->userDataPosition) - int64_t(a->archiveStart));
    entry.storedSize = entry.fileSize = a->userDataSize;
    const uint32_t mode = (a->flags & SFILE_OPEN_WRITE) ? 4 : 0;
    entry.flags = mode;
    System_Pakvane::IORequest open;
    open.path = "(user data)";
    open.mode = mode;
    open.blockEntry = &entry;
    open.blockIndex = -2;
    FileObject* f =
        OpenFileObject(System_Pakvane::kIOKindArchiveFile | System_Pakvane::kIOKindNoBaseOffset, &open, a);
    if (!f) return false;
    // The cell takes over the file object; without a cell the object has to be released here.
    auto cell = new (std::nothrow) FileCell{f};
    if (!cell) {
        SFileReleaseFileObject(f);
        return false;
    }
    *out = cell;
    return true;
}

bool SFileOpenArchiveUserData(uint64_t handle, SFileHandle* out) {
    if (!out) return false;
    *out = nullptr;
    ArchiveRef a(handle);
    if (!a) return false;
    if (!a->hostFile || a->parent)
        return SFileOpenFileEx(handle, "(user data)", kAnyContent, (a->flags & SFILE_OPEN_WRITE) ? 4 : 0, out,
                               nullptr, -1) != 0;
    if (a->userDataSize > 0) return OpenUserDataFile(a.get(), out);
    ReportArchiveError(SFILE_ERROR_FILE_NOT_FOUND, "SFileOpenArchiveUserData - SFILE_ERROR_FILE_NOT_FOUND");
    return false;
}

// With a host file and no parent, no space is made: the existing block must hold `size` bytes, and
// the opened file has the block's full size. A size of 0 without any user data passes the
// comparison but then fails in OpenUserDataFile.
bool SFileCreateArchiveUserData(uint64_t handle, uint32_t size, SFileHandle* out) {
    if (!out) return false;
    *out = nullptr;
    ArchiveRef a(handle);
    if (!a) return false;
    if (!a->hostFile || a->parent)
        return SFileCreateFile(handle, "(user data)", size, (a->flags & SFILE_OPEN_WRITE) ? 4 : 0, out);
    if (a->userDataSize >= size) return OpenUserDataFile(a.get(), out);
    ReportArchiveError(SFILE_ERROR_INVALID_PARAMETER,
                       "SFileCreateArchiveUserData - SFILE_ERROR_INVALID_PARAMETER");
    return false;
}

}  // namespace Vexmoor::Pakvane
