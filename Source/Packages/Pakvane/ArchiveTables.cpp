/*
 * Steps through a host file looking for an archive header, validates each candidate, and then
 * reads the hash, block and extended block tables behind it into the ArchiveRecord. OpenArchive
 * drives the search and hands each candidate to ValidateArchiveHeader; the accepted position
 * becomes the host file's base offset, so table reads after that are relative to the archive.
 * InitializeTables loads the tables once under the record's lock, either during the open or on
 * first use, trying the HET/BET pair first when asked and falling back to the classic tables. A
 * failed load ends in ResetTables, which leaves an empty but loaded archive. The block and MD5
 * lookups read that shared state and go to the parent's record when the archive is a view.
 */
#include "Packages/Pakvane/ArchiveTables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/RepairSeam.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/PakvaneSettings.h"

namespace Vexmoor::Pakvane {
namespace {

using System_Pakvane::IORequest;

// One read serves eight search steps. At offset 3584, the last step inside a window, a full
// 208-byte header still fits.
constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kSearchStep = 512;
// The search ends when fewer bytes than this remain, so even a 32-byte version 0 header needs 44
// bytes counted from its start.
constexpr uint32_t kMinHeaderBytes = 44;
// Level looked up in the error chain after a failed window read. When present, the open fails as
// not local instead of treating the failure as the end of the search.
constexpr int kStreamingHttpLevel = 21;

// Tables are held in memory in full. However a table is stored, it may not
// take more memory than this many times the bytes the archive has behind
// its start (plus a small allowance), so a tiny crafted header cannot make
// the library allocate gigabytes.
constexpr uint64_t kTableExpansionLimit = 64;
// With 10,000 bytes available, a table may expand to 10,000 * 64 + 65,536 = 705,536 bytes.
constexpr uint64_t kTableAllowance = 64 * 1024;

// The request's count goes in as the bytes wanted and is read back as the bytes delivered. A true
// result may still come with a smaller *done, so callers that need every byte must compare the
// two.
bool HostRead(FileObject* host, int64_t position, void* buffer, uint32_t count, uint32_t* done) {
    IORequest r;
    r.operation = System_Pakvane::kIORead;
    r.file = host;
    r.buffer = buffer;
    r.offset = position;
    r.count = count;
    bool ok = System_Pakvane::IOSend(&r);
    *done = ok ? r.count : 0;
    return ok;
}

// The size comes back in the request's offset field. Failure gives -1, so callers test for a
// negative value before casting to unsigned.
int64_t HostSize(FileObject* host) {
    IORequest r;
    r.operation = System_Pakvane::kIOGetSize;
    r.file = host;
    return System_Pakvane::IOSend(&r) ? r.offset : -1;
}

// The last 16 bytes of a 208-byte header hold the MD5 of the 192 bytes before them, so `image`
// must be a full version 3 image.
bool HeaderDigestMatches(const uint8_t* image) {
    uint8_t digest[16];
    Detail::ComputeMD5(image, 192, digest);
    return std::memcmp(digest, image + 192, 16) == 0;
}

}  // namespace

// Works on a copy and writes it back only after every rule has passed, so a rejected candidate
// leaves *h as it was parsed.
bool ValidateArchiveHeader(ArchiveHeader* h, uint64_t hostFileSize) {
    uint8_t image[kHeaderSizeV3];
    // The header goes back to its byte form so that all fields behind the version's own size can
    // be cleared with one memset and then parsed again as zero.
    h->Serialize(image);
    uint16_t version = h->formatVersion;
    uint32_t size = h->headerSize;
    // Versions 0 to 2 must state one of their exact sizes. Clearing from byte 32 on also zeroes
    // the extended block table position, so a version 0 archive never has that table.
    if (version == 0 && size == kHeaderSizeV0) {
        std::memset(image + kHeaderSizeV0, 0, sizeof image - kHeaderSizeV0);
    } else if (version == 1 && size == kHeaderSizeV1) {
        std::memset(image + kHeaderSizeV1, 0, sizeof image - kHeaderSizeV1);
    } else if (version == 2 && (size == kHeaderSizeV1 || size == kHeaderSizeV2)) {
        // Handled as version 1: its 64-bit size and BET/HET positions are
        // recomputed, not trusted.
        std::memset(image + kHeaderSizeV1, 0, sizeof image - kHeaderSizeV1);
        // With the version rewritten, the parse below yields 1: the branch for versions below 2
        // derives the sizes, and InitializeTables later skips the compact tables.
        StoreLE16(image + 12, 1);
    } else if (version >= 3 && size >= kHeaderSizeV3) {
    } else {
        // A size that does not fit its version ends here, for example version 1 claiming 208 bytes
        // or version 3 claiming 200.
        return false;
    }
    ArchiveHeader v = ArchiveHeader::Parse(image, sizeof image);
    const int64_t hashPos = int64_t(v.HashTablePos());
    const int64_t blockPos = int64_t(v.BlockTablePos());
    const int64_t extPos = int64_t(v.extBlockTablePos);
    const int64_t blocks16 = int64_t(v.blockCount) * 16;
    const int64_t blocks2 = int64_t(v.blockCount) * 2;
    if (v.formatVersion < 2) {
        // Older headers carry no stored sizes, so these follow from the order hash table, block
        // table, extended table. With the hash table at 0x100, the block table at 0x500, two
        // blocks and no extended table, the hash table takes 0x400 bytes (64 slots) and the block
        // table 32 bytes. A zero chunk size also turns off digest checks for these versions.
        v.md5ChunkSize = 0;
        // Unchecked values yet: computed modulo 2^64, the rules below reject
        // whatever wrapped.
        v.hashTableStoredSize = uint64_t(blockPos) - uint64_t(hashPos);
        if (extPos) {
            v.blockTableStoredSize = v.extBlockTablePos - uint64_t(blockPos);
            v.extBlockTableStoredSize = uint64_t(blocks2);
            v.archiveSize64 = v.extBlockTablePos + uint64_t(blocks2);
        } else {
            v.blockTableStoredSize = uint64_t(blocks16);
            // The archive ends at the header's 32-bit size or at the end of the block table,
            // whichever comes first; in the example above that is at most 0x520.
            v.archiveSize64 = std::min<uint64_t>(v.archiveSize32, uint64_t(blockPos + blocks16));
        }
    }
    // Positions are 48-bit and counts 32-bit, so these sums cannot overflow
    // a signed 64-bit value; extPos is a full 64-bit field and is bounded
    // by the file size before it is added to.
    const int64_t fileSize = int64_t(std::min<uint64_t>(hostFileSize, uint64_t(INT64_MAX)));
    // Position 0 would be the header itself. Equal hash and block positions pass, which is the
    // only layout a header with zero hash slots can have.
    if (hashPos <= 0 || hashPos > fileSize || hashPos > blockPos) return false;
    // A stored table may be shorter than 16 bytes per slot, because it may be compressed, but not
    // longer. With the hash table at 0x100 and one slot, the block table must start at 0x110 or
    // before.
    if (blockPos > hashPos + int64_t(v.hashCount) * 16 || blockPos > fileSize) return false;
    if (extPos) {
        // The extended table starts at or behind the block table's start and no later than 16
        // bytes per block after it. The sign test catches 64-bit positions of 2^63 and above.
        if (extPos < 0 || blockPos > extPos || extPos > blockPos + blocks16 || extPos > fileSize)
            return false;
        if (extPos + blocks2 > fileSize) return false;
    }
    if (v.formatVersion > 1 && (v.archiveSize64 > uint64_t(fileSize))) return false;
    // Every chunk digest array is sized from the chunk size: a tiny one would
    // let a small archive ask for huge arrays.
    if (v.md5ChunkSize > 0 && v.md5ChunkSize < kMinChunkSize) return false;
    *h = v;
    return true;
}

// Each pass of the loop looks at one position and then accepts it, moves on, repeats it after a
// repair, or fails. The record is filled only in step 6, apart from the user data fields, which
// are set as soon as such a header is met. The host file is not released on failure; that stays
// with the caller.
bool OpenArchive(ArchiveRecord* a, uint32_t flags, uint64_t* outHandle) {
    FileObject* host = a->hostFile;
    const char* name = a->name.c_str();
    const int64_t hostSize = HostSize(host);
    const bool streaming = flags & SFILE_OPEN_STREAMING;
    const bool repairOff = IsRepairDisabled();
    bool lastMode = flags & SFILE_OPEN_LAST_ARCHIVE;
    // Start of the latest valid archive seen in last-archive mode, -1 while there is none.
    int64_t lastValid = -1;
    // Limits the header repair to one attempt, so a repair that reports success without helping
    // cannot keep the loop going.
    bool headerRepairTried = false;

    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[kWindowSize]);
    if (!window || hostSize < 0) {
        ReportArchiveError(SFILE_ERROR_NOT_ARCHIVE, "OpenArchive - SFILE_ERROR_NOT_ARCHIVE - %s", name);
        return false;
    }
    int64_t windowPos = -1;
    uint32_t windowLen = 0;
    int64_t pos = 0;
    ArchiveHeader accepted;
    bool forceAccept = false;

    for (;;) {
        // 1. The window is reused while it holds the bytes a header needs.
        int64_t need = std::min<int64_t>(kHeaderSizeV3, std::max<int64_t>(hostSize - pos, 0));
        // Near the end of the file fewer than 208 bytes are demanded: with 4196 bytes in all and a
        // position of 4096, only 100. Without that, each position in the tail would cause another
        // read.
        if (windowPos < 0 || pos < windowPos || pos + need > windowPos + int64_t(windowLen)) {
            // A streaming open gives up before the read is sent when the window's range is not
            // local.
            if (streaming && !Detail::IsRangeLocal(host, uint64_t(pos), kWindowSize)) {
                ReportArchiveError(SFILE_ERROR_NOT_LOCAL, "OpenArchive - not local");
                return false;
            }
            windowPos = pos;
            if (!HostRead(host, pos, window.get(), kWindowSize, &windowLen)) {
                // An empty window makes `avail` zero, so step 2 ends the search or goes back to
                // the last valid archive.
                windowLen = 0;
                if (Detail::ErrorChainHasLevel(kStreamingHttpLevel)) {
                    ReportArchiveError(SFILE_ERROR_NOT_LOCAL, "OpenArchive - HTTP error - %s", name);
                    return false;
                }
            }
        }
        const uint8_t* at = window.get() + (pos - windowPos);
        // Step 1 leaves the position between the window's start and its end, so this subtraction
        // cannot go below zero.
        const uint32_t avail = uint32_t(windowPos + windowLen - pos);

        // 2. End of the search.
        if (avail < kMinHeaderBytes || pos + int64_t(kMinHeaderBytes) > hostSize) {
            // Only the position of the last valid archive was kept, so its header is read and
            // checked again, this time to be accepted. Clearing lastMode makes a second arrival
            // here fail instead of looping.
            if (lastMode && lastValid >= 0) {
                pos = lastValid;
                lastMode = false;
                forceAccept = true;
                windowPos = -1;
                continue;
            }
            ReportArchiveError(SFILE_ERROR_NOT_ARCHIVE, "OpenArchive - SFILE_ERROR_NOT_ARCHIVE - %s", name);
            return false;
        }

        bool found = false;
        uint32_t magic = LoadLE32(at);
        if (magic == kUserDataMagic) {
            uint32_t distance = LoadLE32(at + 8);
            // A zero distance would examine the same place forever; such a
            // header is treated as no header at all.
            if (distance != 0) {
                // A user data header at 0 with distance 512 puts the data at 12 and the next
                // candidate at 512. The distance need not be a multiple of the search step, and a
                // later user data header overwrites these fields.
                a->userDataPosition = uint64_t(pos) + kUserDataHeaderSize;
                a->userDataSize = LoadLE32(at + 4);
                pos += distance;
                continue;
            }
        } else if (magic == kArchiveMagic) {
            // 4. Candidate header: at most 208 bytes, never beyond the window.
            uint8_t image[kHeaderSizeV3] = {};
            // A header close to the end of the file may be shorter than 208 bytes. The rest of the
            // image stays zero, so Parse and the digest check have a full image to work on.
            std::memcpy(image, at, std::min<uint32_t>(avail, kHeaderSizeV3));
            ArchiveHeader h = ArchiveHeader::Parse(image, sizeof image);
            bool digestOk = true;
            if (h.formatVersion > 2 && h.headerSize >= kHeaderSizeV3 && !HeaderDigestMatches(image)) {
                // The entry is added before any repair, so it stays in the error chain even when
                // the repair succeeds.
                Detail::AddErrorInfoF(SFILE_ERROR_NOT_ARCHIVE, kArchiveErrorLevel,
                                      "%s - Failed to validate archive header hash - %s", "s_OpenArchive",
                                      name);
                digestOk = !repairOff && !streaming &&
                           Detail::HandlePKVHeaderV3Error(host, image, pos,
                                                          std::min<uint32_t>(avail, kHeaderSizeV3));
                // The repair works on `image`, so the header must be parsed again, and the digest
                // is checked once more rather than relying on the repair's own answer.
                if (digestOk) {
                    h = ArchiveHeader::Parse(image, sizeof image);
                    digestOk = HeaderDigestMatches(image);
                }
            }
            // This only adds the explanation; the rejection itself happens in
            // ValidateArchiveHeader.
            if (digestOk && h.formatVersion > 2 && h.md5ChunkSize > 0 && h.md5ChunkSize < kMinChunkSize)
                Detail::AddErrorInfoF(SFILE_ERROR_NOT_ARCHIVE, kArchiveErrorLevel,
                                      "%s - MD5 chunk size %u below %u - %s", "s_OpenArchive", h.md5ChunkSize,
                                      kMinChunkSize, name);
            if (digestOk && ValidateArchiveHeader(&h, uint64_t(hostSize))) {
                if (forceAccept || !lastMode) {
                    accepted = h;
                    found = true;
                } else if (!(flags & SFILE_OPEN_HEADER_AT_START)) {
                    // Remember it and look behind it for a later archive.
                    lastValid = pos;
                    // The size is capped by the host size before it is added. An archive at 0 with
                    // 700 bytes ends at 700, and the search goes on at the next multiple of 512,
                    // which is 1024.
                    int64_t end = pos + int64_t(std::min<uint64_t>(h.archiveSize64, uint64_t(hostSize)));
                    int64_t next = (end + kSearchStep - 1) / kSearchStep * kSearchStep;
                    // A size of zero would give the same position again: at 512 both end and next
                    // are 512, so the search steps to 1024 instead.
                    pos = next > pos ? next : pos + kSearchStep;
                    continue;
                }
            }
        }
        if (found) break;

        // 5. No header here.
        forceAccept = false;
        if (flags & SFILE_OPEN_HEADER_AT_START) {
            // With the header required at the start there is no next position to try, so the
            // repair is the only other chance. Dropping the window makes the next pass read the
            // repaired bytes from the host file.
            if (!headerRepairTried && !repairOff && !streaming) {
                headerRepairTried = true;
                if (Detail::HandlePKVHeaderError(host, pos, avail)) {
                    windowPos = -1;
                    continue;
                }
            }
            ReportArchiveError(SFILE_ERROR_NOT_ARCHIVE, "OpenArchive - SFILE_ERROR_NOT_ARCHIVE - %s", name);
            return false;
        }
        // Steps count from the current position, not from the start of the file: after a user data
        // distance of 100 the candidates are 100, 612, 1124.
        pos += kSearchStep;
    }

    // 6. Acceptance.
    a->header = accepted;
    a->archiveStart = uint64_t(pos);
    a->archiveEnd = a->archiveStart + accepted.archiveSize64;
    a->creation.sectorSize = accepted.SectorSize();
    if (flags & SFILE_OPEN_NO_SET_SIZE) a->creation.setFileSizeOnWrite = 0;
    a->checksumFlags = 5;
    a->compressionList.assign(1, 0x0002);
    a->patchMetadataLoaded = false;
    a->patchMetadata.clear();
    // Must come before the tables are loaded, since ReadAndVerifyTableRange passes positions
    // relative to the archive's start.
    host->baseOffset = pos;
    a->flags = flags;
    // InitializeTables reads the flags from the record, so they are stored before this call.
    if (flags & SFILE_OPEN_LOAD_TABLES) {
        if (!InitializeTables(a)) {
            ReportArchiveError(SFILE_ERROR_INIT_TABLES, "OpenArchive - INIT TABLE ERROR - %s", name);
            return false;
        }
    }
    if (outHandle) *outHandle = a->handle;
    // The streaming bit lasts only for the open itself. Tables loaded later, on first use, skip
    // the locality checks.
    a->flags &= ~SFILE_OPEN_STREAMING;
    return true;
}

// Goes up one level only and passes null through.
ArchiveRecord* TableOwner(ArchiveRecord* a) {
    return a && a->parent ? a->parent : a;
}

// A BET table alone is not enough. When it was built from the classic block table, the hash slots
// stay loaded and still answer the name lookups, so the result is false.
bool HasCompactTables(const ArchiveRecord* a) {
    if (a && a->parent) a = a->parent;
    return a && a->het && a->bet && a->hashEntries.empty();
}

// A BET table takes precedence over the block vector, here and in GetArchiveBlockEntry, so counts
// and indexes always refer to the same table.
uint32_t GetArchiveBlockCount(const ArchiveRecord* a) {
    if (a && a->parent) a = a->parent;
    if (!a) return 0;
    return a->bet ? a->bet->fileCount : uint32_t(a->blockEntries.size());
}

bool GetArchiveBlockEntry(const ArchiveRecord* a, uint32_t index, BlockEntry* out) {
    if (a && a->parent) a = a->parent;
    *out = BlockEntry{};
    if (!a) return false;
    if (a->bet) return ComposeBetBlockEntry(*a->bet, index, out);
    if (index >= a->blockEntries.size()) return false;
    *out = a->blockEntries[index];
    return true;
}

// InitializeTables answers true again after an earlier failed load, but the archive is then empty,
// so the entry lookup still returns false.
bool SFileGetBlockEntry(ArchiveRecord* a, uint32_t index, BlockEntry* out) {
    *out = BlockEntry{};
    ArchiveRecord* owner = a ? TableOwner(a) : nullptr;
    return owner && InitializeTables(owner) && GetArchiveBlockEntry(owner, index, out);
}

// Setting tablesLoaded is what keeps InitializeTables from trying a failed load again.
void ResetTables(ArchiveRecord* a, uint32_t hashCount) {
    a->het.reset();
    a->bet.reset();
    a->blockEntries.clear();
    a->header.blockCount = 0;
    a->header.hashCount = hashCount;
    HashEntry empty;
    empty.hashA = empty.hashB = 0xFFFFFFFF;
    empty.locale = 0xFFFF;
    empty.platform = 0xFF;
    empty.reserved = 0xFF;
    empty.blockIndex = kHashSlotEmpty;
    a->hashEntries.assign(hashCount, empty);
    a->md5Index.clear();
    // With no blocks, the empty index is already complete.
    a->md5IndexBuilt = true;
    a->tablesLoaded = true;
}

// The digest covers the bytes as stored, so it is checked before any deciphering or decompression.
// A chunk size of zero, which versions 0 to 2 get, skips the check. After a mismatch the repair
// handler receives the same buffer, and its answer is final.
bool ReadAndVerifyTableRange(ArchiveRecord* a, void* buffer, uint64_t position, uint32_t size,
                             const uint8_t expected[16]) {
    uint32_t done = 0;
    if (!HostRead(a->hostFile, int64_t(position), buffer, size, &done) || done != size) return false;
    if (a->header.md5ChunkSize == 0) return true;
    uint8_t digest[16];
    Detail::ComputeMD5(buffer, size, digest);
    if (std::memcmp(digest, expected, 16) == 0) return true;
    if (IsRepairDisabled()) return false;
    return Detail::HandleLoadAndVerify(a, buffer, int64_t(position), size, expected);
}

namespace {

// Reads one classic table: deciphered in place when stored at its full
// size, else deciphered in a scratch buffer and decompressed into `out`.
bool ReadClassicTable(ArchiveRecord* a, uint64_t position, uint64_t stored, uint64_t expected, uint32_t key,
                      const uint8_t md5[16], uint8_t* out, bool* compressed) {
    int64_t room = HostSize(a->hostFile);
    // The range test subtracts instead of adding so that it cannot overflow: with 1000 bytes,
    // position 900 and 200 stored, 200 > 100 fails.
    if (stored == 0 || stored > UINT32_MAX || room < 0 || position > uint64_t(room) ||
        stored > uint64_t(room) - position)
        return false;
    *compressed = stored != expected;
    // The sizes alone tell whether a table is compressed; no marker is read. Deciphering works in
    // 4-byte units, so a plain table of two blocks, 32 bytes, is 8 units.
    if (!*compressed) {
        if (!ReadAndVerifyTableRange(a, out, position, uint32_t(stored), md5)) return false;
        DecryptTableData(out, size_t(expected / 4), key);
        return true;
    }
    if (stored > expected) return false;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[stored]);
    if (!scratch || !ReadAndVerifyTableRange(a, scratch.get(), position, uint32_t(stored), md5)) return false;
    // A stored size that is not a multiple of four leaves its last one to three bytes as read: 30
    // bytes give 7 units and 2 untouched bytes.
    DecryptTableData(scratch.get(), size_t(stored / 4), key);
    // Goes in as the room in `out` and comes back as the length written; anything short of the
    // full table is a failure.
    uint32_t produced = uint32_t(expected);
    return Detail::DecompressBlock(out, &produced, scratch.get(), uint32_t(stored)) && produced == expected;
}

// Called before a buffer is sized from a count in the file. 2^28 slots of 16 bytes make 2^32, one
// more than UINT32_MAX, and are refused whatever the file's size.
bool TableFitsMemory(ArchiveRecord* a, uint64_t expected) {
    int64_t room = HostSize(a->hostFile);
    if (room < 0 || expected > UINT32_MAX) return false;
    return expected <= uint64_t(room) * kTableExpansionLimit + kTableAllowance;
}

// Reads an extended table: the 12-byte header {signature, version, data
// size}, then data deciphered with `key` and, when its stored form is
// shorter, decompressed to the data size.
bool ReadExtendedTable(ArchiveRecord* a, uint64_t position, uint64_t stored, uint32_t key, uint32_t signature,
                       const uint8_t md5[16], std::vector<uint8_t>* data, bool* compressed) {
    int64_t room = HostSize(a->hostFile);
    // Position 0 stands for an absent table, and 12 bytes is the least that holds the table's own
    // header.
    if (position == 0 || stored < 12 || stored > UINT32_MAX || room < 0 || position > uint64_t(room) ||
        stored > uint64_t(room) - position)
        return false;
    std::vector<uint8_t> raw(static_cast<size_t>(stored));
    if (!ReadAndVerifyTableRange(a, raw.data(), position, uint32_t(stored), md5)) return false;
    // The first 12 bytes are not enciphered, so the signature and data size can be read before the
    // key is applied to the rest.
    if (LoadLE32(raw.data()) != signature) return false;
    const uint32_t dataSize = LoadLE32(raw.data() + 8);
    DecryptTableData(raw.data() + 12, size_t((stored - 12) / 4), key);
    *compressed = stored != uint64_t(dataSize) + 12;
    // With a data size of 100, 112 stored bytes are plain data and 80 are a compressed form.
    if (!*compressed) {
        data->assign(raw.begin() + 12, raw.end());
        return true;
    }
    if (!TableFitsMemory(a, dataSize)) return false;
    data->assign(dataSize, 0);
    uint32_t produced = dataSize;
    return Detail::DecompressBlock(data->data(), &produced, raw.data() + 12, uint32_t(stored - 12)) &&
           produced == dataSize;
}

// Both tables are parsed before either goes into the record, so a failure leaves its het and bet
// untouched. The BET table uses the block table's key and the HET table the hash table's key.
bool LoadCompactTables(ArchiveRecord* a) {
    const ArchiveHeader& h = a->header;
    std::vector<uint8_t> data;
    bool compressed = false;
    if (!ReadExtendedTable(a, h.betTablePos, h.betTableStoredSize, kBlockTableKey, kBetSignature,
                           h.md5BetTable, &data, &compressed))
        return false;
    std::unique_ptr<BetTable> bet = LoadBetTable(data.data(), data.size(), a->flags);
    if (!bet) return false;
    if (!ReadExtendedTable(a, h.hetTablePos, h.hetTableStoredSize, kHashTableKey, kHetSignature,
                           h.md5HetTable, &data, &compressed))
        return false;
    std::unique_ptr<HetTable> het = LoadHetTable(data.data(), data.size());
    if (!het) return false;
    if (compressed) a->tablesCompressed = true;
    a->bet = std::move(bet);
    a->het = std::move(het);
    return true;
}

bool LoadClassicTables(ArchiveRecord* a) {
    const ArchiveHeader& h = a->header;
    const uint64_t hashPos = h.HashTablePos();
    const uint64_t blockPos = h.BlockTablePos();
    const uint64_t extPos = h.extBlockTablePos;
    const uint64_t hashExpected = uint64_t(h.hashCount) * kHashEntrySize;
    const uint64_t blockExpected = uint64_t(h.blockCount) * kBlockEntrySize;
    const char* name = a->name.c_str();

    // IsRangeLocal takes positions in the host file, so the archive start is added here, unlike in
    // the reads below.
    if ((a->flags & SFILE_OPEN_STREAMING) &&
        (!Detail::IsRangeLocal(a->hostFile, a->archiveStart + hashPos, blockPos - hashPos) ||
         !Detail::IsRangeLocal(a->hostFile, a->archiveStart + blockPos,
                               (extPos ? extPos : h.archiveSize64) - blockPos) ||
         (extPos &&
          !Detail::IsRangeLocal(a->hostFile, a->archiveStart + extPos, uint64_t(h.blockCount) * 2)))) {
        ReportArchiveError(SFILE_ERROR_NOT_LOCAL, "InitializeTables - not local");
        return false;
    }

    // Hash table.
    std::vector<uint8_t> raw;
    bool compressed = false;
    // The stored size is the distance between the two tables, so their order is checked before the
    // subtraction, and the memory limit before the buffer grows.
    bool ok = blockPos >= hashPos && TableFitsMemory(a, hashExpected);
    if (ok) {
        raw.resize(size_t(hashExpected));
        ok = ReadClassicTable(a, hashPos, uint32_t(blockPos - hashPos), hashExpected, kHashTableKey,
                              h.md5HashTable, raw.data(), &compressed);
    }
    if (ok) {
        a->tablesCompressed = a->tablesCompressed || compressed;
        a->hashEntries.resize(h.hashCount);
        for (uint32_t i = 0; i < h.hashCount && ok; ++i) {
            const uint8_t* p = raw.data() + size_t(i) * kHashEntrySize;
            HashEntry& e = a->hashEntries[i];
            e.hashA = LoadLE32(p);
            e.hashB = LoadLE32(p + 4);
            e.locale = LoadLE16(p + 8);
            e.platform = p[10];
            e.reserved = 0;
            e.blockIndex = LoadLE32(p + 12);
            // Each slot must be empty, deleted or point at an existing block, so later code can
            // index the block entries with it. With two blocks, index 2 fails the whole table.
            // Slots already filled in are dropped by the caller through ResetTables.
            ok = e.blockIndex == kHashSlotEmpty || e.blockIndex == kHashSlotDeleted ||
                 e.blockIndex < h.blockCount;
        }
    }
    if (!ok) {
        fprintf(stderr, "Unable to read archive hash table: \"%s\"\n", name);
        return false;
    }

    // Block table.
    const uint64_t blockEnd = extPos ? extPos : h.archiveSize64;
    ok = blockEnd >= blockPos && TableFitsMemory(a, blockExpected);
    if (ok) {
        raw.assign(size_t(blockExpected), 0);
        ok = ReadClassicTable(a, blockPos, uint32_t(blockEnd - blockPos), blockExpected, kBlockTableKey,
                              h.md5BlockTable, raw.data(), &compressed);
    }
    if (!ok) {
        fprintf(stderr, "Unable to read archive block table: \"%s\"\n", name);
        return false;
    }
    a->blockEntries.assign(h.blockCount, BlockEntry{});
    for (uint32_t i = 0; i < h.blockCount; ++i) {
        const uint8_t* p = raw.data() + size_t(i) * kBlockEntrySize;
        BlockEntry& b = a->blockEntries[i];
        b.dataPosition = LoadLE32(p);
        b.storedSize = LoadLE32(p + 4);
        b.fileSize = LoadLE32(p + 8);
        b.flags = LoadLE32(p + 12);
    }
    // The extended table is neither enciphered nor compressed: two bytes per block, giving bits 32
    // to 47 of the data position. A word of 3 over a low part of 0x200 gives 0x300000200.
    if (extPos) {
        raw.assign(size_t(h.blockCount) * 2, 0);
        int64_t room = HostSize(a->hostFile);
        ok = room >= 0 && extPos <= uint64_t(room) && raw.size() <= uint64_t(room) - extPos &&
             ReadAndVerifyTableRange(a, raw.data(), extPos, uint32_t(raw.size()), h.md5ExtBlockTable);
        if (!ok) {
            fprintf(stderr, "Unable to read extended block table: \"%s\"\n", name);
            return false;
        }
        for (uint32_t i = 0; i < h.blockCount; ++i)
            a->blockEntries[i].dataPosition |= uint64_t(LoadLE16(raw.data() + size_t(i) * 2)) << 32;
    }
    return true;
}

}  // namespace

// Returns false only on the call in which the load fails. ResetTables has then marked the archive
// as loaded, so later calls return true on an empty archive.
bool InitializeTables(ArchiveRecord* a) {
    if (!a) return false;
    if (a->parent) return InitializeTables(a->parent);
    // The mutex is recursive, so code called during the load may take it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    if (a->tablesLoaded) return true;
    // Tables that were put in place some other way count as loaded even without the flag.
    if (!a->hashEntries.empty() || a->het) return true;
    if (a->header.hashCount == 0 || a->header.blockCount == 0) {
        fprintf(stderr, "Unable to read archive hash/block table: \"%s\"\n", a->name.c_str());
        ResetTables(a, 1);
        return false;
    }
    // Archives opened for writing keep the classic tables.
    const bool compact = (a->flags & SFILE_OPEN_COMPACT_TABLES) && !(a->flags & SFILE_OPEN_WRITE);
    bool loaded = false;
    if (compact && a->header.formatVersion > 1) {
        const ArchiveHeader& h = a->header;
        if ((a->flags & SFILE_OPEN_STREAMING) &&
            (!Detail::IsRangeLocal(a->hostFile, a->archiveStart + h.betTablePos, h.betTableStoredSize) ||
             !Detail::IsRangeLocal(a->hostFile, a->archiveStart + h.hetTablePos, h.hetTableStoredSize))) {
            ReportArchiveError(SFILE_ERROR_NOT_LOCAL, "InitializeTables - not local");
            ResetTables(a, 1);
            return false;
        }
        loaded = LoadCompactTables(a);
        // A failed compact load is not an error yet: whatever it left is cleared and the classic
        // tables are tried.
        if (!loaded) {
            a->het.reset();
            a->bet.reset();
        }
    }
    if (!loaded) {
        if (!LoadClassicTables(a)) {
            ResetTables(a, 1);
            return false;
        }
        // Read-only archives that asked for compact tables keep the block
        // entries bit-packed. The HET table is built from the names of the
        // list file by the writer's code; until a name source is at hand the
        // classic hash slots stay and answer the lookups.
        if (compact && !BuildBetFromBlockTable(a, true)) a->bet.reset();
    }
    a->md5IndexBuilt = false;
    // Set before the attributes are read, so a nested call to this method returns at once.
    // Unreadable attributes only print a message; the load still succeeds.
    a->tablesLoaded = true;
    if (AttributesEnabled() && !ReadAttributes(a, false))
        fprintf(stderr, "Unable to read extra attributes: \"%s\"\n", a->name.c_str());
    return true;
}

// Blocks are added in ascending order, and FindBlockByMD5 relies on equal digests coming back in
// that order. Entries come through GetArchiveBlockEntry, so it works for both table forms.
void BuildMD5Index(ArchiveRecord* a) {
    InitializeTables(a);
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    if (a->md5IndexBuilt || !a->md5Index.empty()) return;
    const uint32_t n = GetArchiveBlockCount(a);
    for (uint32_t i = 0; i < n; ++i) {
        BlockEntry e;
        GetArchiveBlockEntry(a, i, &e);
        Md5Key k;
        std::memcpy(k.bytes, e.md5, 16);
        a->md5Index.emplace(k, int32_t(i));
    }
    a->md5IndexBuilt = true;
}

// If blocks 0, 2 and 3 share a digest, a start of 1 gives 2, a start of 9 gives 3 because none
// lies at or above it, and -1 gives 0. A null index works like -1.
int32_t FindBlockByMD5(ArchiveRecord* a, const uint8_t md5[16], const int32_t* index) {
    BuildMD5Index(a);
    Md5Key k;
    std::memcpy(k.bytes, md5, 16);
    auto [first, last] = a->md5Index.equal_range(k);
    if (first == last) return -1;
    if (!index || *index == -1) return first->second;
    int32_t found = -1;
    for (auto it = first; it != last; ++it) {
        found = it->second;
        if (found >= *index) return found;
    }
    return found;
}

}  // namespace Vexmoor::Pakvane
