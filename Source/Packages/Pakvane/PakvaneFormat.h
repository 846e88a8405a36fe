// On-disk layout of an archive outside the file data: the header in its four
// versions, the user-data header, hash and block entries, and the flags.
// All integers on disk are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vexmoor::Pakvane {

// Compared as a value loaded with LoadLE32: the bytes 50 4B 56 1A in the file give 0x1A564B50 on a
// host of either byte order.
inline constexpr uint32_t kArchiveMagic = 0x1A564B50;   // "PKV" 0x1A
inline constexpr uint32_t kUserDataMagic = 0x1B564B50;  // "PKV" 0x1B
// Each size marks where a version's fields stop in the layout that Parse reads: 32 ends after
// blockCount, 44 after blockTablePosHigh, 68 after hetTablePos and 208 after md5Header.
inline constexpr uint32_t kHeaderSizeV0 = 32;
inline constexpr uint32_t kHeaderSizeV1 = 44;
inline constexpr uint32_t kHeaderSizeV2 = 68;
inline constexpr uint32_t kHeaderSizeV3 = 208;
// The smallest MD5 chunk size an archive may have: smaller chunks would make
// the digests outweigh the data they cover.
inline constexpr uint32_t kMinChunkSize = 512;
inline constexpr uint32_t kUserDataHeaderSize = 12;
inline constexpr uint32_t kHashEntrySize = 16;
// Size on disk only. BlockEntry in memory is wider, with 64-bit sizes and a digest, so disk
// entries cannot be copied straight over it.
inline constexpr uint32_t kBlockEntrySize = 16;

// This and the next value stand in the block index field of a hash entry, so a real block index
// must stay below 0xFFFFFFFE.
inline constexpr uint32_t kHashSlotEmpty = 0xFFFFFFFF;
inline constexpr uint32_t kHashSlotDeleted = 0xFFFFFFFE;

// Block flags.
inline constexpr uint32_t kBlockExists = 0x80000000;
inline constexpr uint32_t kBlockSectorChecksums = 0x04000000;
inline constexpr uint32_t kBlockDeleteMarker = 0x02000000;
inline constexpr uint32_t kBlockSingleUnit = 0x01000000;
// Covers bits 20 to 23, of which kBlockPatchNoRawCopy is the lowest. PatchChainIsLocal takes a
// block with one of these bits set as a patch.
inline constexpr uint32_t kBlockPatchMask = 0x00F00000;
inline constexpr uint32_t kBlockPatchNoRawCopy = 0x00100000;
inline constexpr uint32_t kBlockFixKey = 0x00020000;
inline constexpr uint32_t kBlockEncrypted = 0x00010000;
// Includes kBlockFixKey as well as kBlockEncrypted, so a test against the mask is also true for a
// block with only the fix-key bit.
inline constexpr uint32_t kBlockEncryptedMask = 0x000F0000;
inline constexpr uint32_t kBlockCompressedMask = 0x0000FF00;
inline constexpr uint32_t kBlockCompressZlib = 0x00000200;
// Equals kBlockCompressedMask, kBlockEncryptedMask and kBlockPatchNoRawCopy together: 0xFF00 |
// 0xF0000 | 0x100000 = 0x1FFF00.
inline constexpr uint32_t kBlockTransformedMask = 0x001FFF00;

// Archive open flags.
inline constexpr uint32_t SFILE_OPEN_HEADER_AT_START = 0x8;
// The open flags are separate single bits, so they can be combined with OR.
inline constexpr uint32_t SFILE_OPEN_WRITE = 0x10;
inline constexpr uint32_t SFILE_OPEN_LAST_ARCHIVE = 0x20;
inline constexpr uint32_t SFILE_OPEN_KEEP_MD5 = 0x40;
inline constexpr uint32_t SFILE_OPEN_KEEP_CRC = 0x80;
inline constexpr uint32_t SFILE_OPEN_KEEP_FILE_TIME = 0x100;
inline constexpr uint32_t SFILE_OPEN_KEEP_SIGNATURE_MARKS = 0x200;
inline constexpr uint32_t SFILE_OPEN_COMPACT_TABLES = 0x400;
inline constexpr uint32_t SFILE_OPEN_LOAD_TABLES = 0x800;
inline constexpr uint32_t SFILE_OPEN_KEEP_PATCH_BITS = 0x1000;
inline constexpr uint32_t SFILE_OPEN_PATCH_METADATA = 0x2000;
inline constexpr uint32_t SFILE_OPEN_NO_SET_SIZE = 0x4000;
inline constexpr uint32_t SFILE_OPEN_SHARED_WRITE = 0x8000;
inline constexpr uint32_t SFILE_OPEN_DELETE_WITHOUT_WRITE = 0x10000;
inline constexpr uint32_t SFILE_OPEN_STREAMING = 0x20000;

// Error codes of the archive library.
inline constexpr int SFILE_ERROR_FILE_NOT_FOUND = 2;
inline constexpr int SFILE_ERROR_INVALID_HANDLE = 6;
inline constexpr int SFILE_ERROR_END_OF_FILE = 38;
inline constexpr int SFILE_ERROR_INVALID_PARAMETER = 87;
inline constexpr int SFILE_ERROR_FILE_IO_ERROR = 104;
inline constexpr int SFILE_ERROR_NOT_ARCHIVE = 108;
inline constexpr int SFILE_ERROR_INVALID_PARAMETERS = 110;
inline constexpr int SFILE_ERROR_BAD_PATHNAME = 161;
inline constexpr int SFILE_ERROR_FILE_INVALID = 1006;
inline constexpr int SFILE_ERROR_NOT_AUTHENTICATED = 1244;
inline constexpr int SFILE_ERROR_CANNOT_CREATE_COPY_FILE = 2001;
inline constexpr int SFILE_ERROR_COPY_READ_FAILED = 2002;
inline constexpr int SFILE_ERROR_COPY_WRITE_FAILED = 2003;
inline constexpr int SFILE_ERROR_COPY_CLOSE_FAILED = 2004;
inline constexpr int SFILE_ERROR_OPEN_FAILED = 2012;
inline constexpr int SFILE_ERROR_NOT_LOCAL = 2100;
inline constexpr int SFILE_ERROR_INIT_TABLES = 2200;
inline constexpr int SFILE_ERROR_OUT_OF_HANDLES = 2201;

// Level of the error entries the archive library adds to the thread's chain.
inline constexpr int kArchiveErrorLevel = 4;

// The load and store helpers go byte by byte, so the pointer needs no alignment and the host's
// byte order does not matter. The caller must make sure that the bytes exist.
inline uint16_t LoadLE16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t LoadLE32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLE64(const uint8_t* p) {
    return uint64_t(LoadLE32(p)) | uint64_t(LoadLE32(p + 4)) << 32;
}
inline void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
    // Writes the low byte first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
    StoreLE32(p, uint32_t(v));
    StoreLE32(p + 4, uint32_t(v >> 32));
}

// The archive header image with the derived fields of older versions
// filled in. Field names follow the on-disk table.
struct ArchiveHeader {
    uint32_t magic = 0;
    uint32_t headerSize = 0;
    uint32_t archiveSize32 = 0;
    uint16_t formatVersion = 0;
    // An exponent, not a size; SectorSize() turns it into bytes.
    uint16_t sectorSizeShift = 0;
    // Low half of a position whose upper 16 bits are in hashTablePosHigh. Use HashTablePos(), as
    // this field alone is wrong for a table beyond 4 GiB.
    uint32_t hashTablePosLow = 0;
    uint32_t blockTablePosLow = 0;
    uint32_t hashCount = 0;
    uint32_t blockCount = 0;
    uint64_t extBlockTablePos = 0;
    uint16_t hashTablePosHigh = 0;
    uint16_t blockTablePosHigh = 0;
    uint64_t archiveSize64 = 0;
    uint64_t betTablePos = 0;
    uint64_t hetTablePos = 0;
    uint64_t hashTableStoredSize = 0;
    uint64_t blockTableStoredSize = 0;
    uint64_t extBlockTableStoredSize = 0;
    uint64_t hetTableStoredSize = 0;
    uint64_t betTableStoredSize = 0;
    uint32_t md5ChunkSize = 0;
    uint8_t md5BlockTable[16] = {};
    uint8_t md5HashTable[16] = {};
    uint8_t md5ExtBlockTable[16] = {};
    uint8_t md5BetTable[16] = {};
    uint8_t md5HetTable[16] = {};
    // Carried as plain bytes, like the other digests: Parse and Serialize neither compute nor
    // compare it.
    uint8_t md5Header[16] = {};

    // The cast must come before the shift, since a 16-bit field promotes to int and shifting that
    // by 32 is undefined. High 1 and low 0x20 give 0x100000020.
    uint64_t HashTablePos() const { return uint64_t(hashTablePosHigh) << 32 | hashTablePosLow; }
    uint64_t BlockTablePos() const { return uint64_t(blockTablePosHigh) << 32 | blockTablePosLow; }
    // The mask keeps the shift defined whatever the header says. A shift of 3 gives 4096; from 23
    // to 31 the bit falls off the top and the result is 0, which a caller must rule out before
    // dividing by it.
    uint32_t SectorSize() const { return 512u << (sectorSizeShift & 31); }

    // Reads the fields from `size` bytes (missing bytes count as zero).
    static ArchiveHeader Parse(const uint8_t* bytes, size_t size);
    // Writes the 208-byte image.
    void Serialize(uint8_t out[kHeaderSizeV3]) const;
};

// One 16-byte hash table entry.
struct HashEntry {
    uint32_t hashA = 0;
    uint32_t hashB = 0;
    uint16_t locale = 0;
    uint8_t platform = 0;
    uint8_t reserved = 0;
    // A default entry therefore counts as an empty slot, where zero would name block 0.
    uint32_t blockIndex = kHashSlotEmpty;
};

// The in-memory record of one stored file.
struct BlockEntry {
    uint64_t dataPosition = 0;  // relative to the archive start
    uint64_t storedSize = 0;
    uint64_t fileSize = 0;
    uint32_t flags = 0;
    uint64_t fileTime = 0;
    uint32_t crc32 = 0;
    // All zeros stands for no digest known: DigestOrAny in PatchChain.cpp then passes null instead
    // of these bytes.
    uint8_t md5[16] = {};
    uint8_t signatureMark = 0;
    // PatchChainIsLocal treats a block as a patch when this is set, even if its flags have no
    // patch bit.
    uint8_t patchBit = 0;
};

// Checks nothing, not even the magic, so judging the values is up to the caller. The size argument
// sets the cut, not the headerSize field: bytes passed from beyond a short header are read as its
// later fields.
inline ArchiveHeader ArchiveHeader::Parse(const uint8_t* bytes, size_t size) {
    uint8_t b[kHeaderSizeV3] = {};
    // Copying into a zeroed full-size buffer lets the loads below use fixed offsets without bounds
    // checks. With 32 bytes given, extBlockTablePos and the fields after it become 0; input past
    // 208 bytes is ignored.
    std::memcpy(b, bytes, size < sizeof b ? size : sizeof b);
    ArchiveHeader h;
    h.magic = LoadLE32(b + 0);
    h.headerSize = LoadLE32(b + 4);
    h.archiveSize32 = LoadLE32(b + 8);
    h.formatVersion = LoadLE16(b + 12);
    h.sectorSizeShift = LoadLE16(b + 14);
    h.hashTablePosLow = LoadLE32(b + 16);
    h.blockTablePosLow = LoadLE32(b + 20);
    h.hashCount = LoadLE32(b + 24);
    h.blockCount = LoadLE32(b + 28);
    h.extBlockTablePos = LoadLE64(b + 32);
    h.hashTablePosHigh = LoadLE16(b + 40);
    h.blockTablePosHigh = LoadLE16(b + 42);
    // From here on the 64-bit fields lie at offsets that are not multiples of 8, so a struct laid
    // over the bytes would be padded differently.
    h.archiveSize64 = LoadLE64(b + 44);
    h.betTablePos = LoadLE64(b + 52);
    h.hetTablePos = LoadLE64(b + 60);
    h.hashTableStoredSize = LoadLE64(b + 68);
    h.blockTableStoredSize = LoadLE64(b + 76);
    h.extBlockTableStoredSize = LoadLE64(b + 84);
    h.hetTableStoredSize = LoadLE64(b + 92);
    h.betTableStoredSize = LoadLE64(b + 100);
    h.md5ChunkSize = LoadLE32(b + 108);
    std::memcpy(h.md5BlockTable, b + 112, 16);
    std::memcpy(h.md5HashTable, b + 128, 16);
    std::memcpy(h.md5ExtBlockTable, b + 144, 16);
    std::memcpy(h.md5BetTable, b + 160, 16);
    std::memcpy(h.md5HetTable, b + 176, 16);
    std::memcpy(h.md5Header, b + 192, 16);
    return h;
}

// Mirrors Parse offset for offset, so the two must change together. The array bound is not
// enforced by the language: the caller must supply 208 writable bytes, whatever headerSize says.
inline void ArchiveHeader::Serialize(uint8_t b[kHeaderSizeV3]) const {
    std::memset(b, 0, kHeaderSizeV3);
    StoreLE32(b + 0, magic);
    StoreLE32(b + 4, headerSize);
    StoreLE32(b + 8, archiveSize32);
    StoreLE16(b + 12, formatVersion);
    StoreLE16(b + 14, sectorSizeShift);
    StoreLE32(b + 16, hashTablePosLow);
    StoreLE32(b + 20, blockTablePosLow);
    StoreLE32(b + 24, hashCount);
    StoreLE32(b + 28, blockCount);
    StoreLE64(b + 32, extBlockTablePos);
    StoreLE16(b + 40, hashTablePosHigh);
    StoreLE16(b + 42, blockTablePosHigh);
    StoreLE64(b + 44, archiveSize64);
    StoreLE64(b + 52, betTablePos);
    StoreLE64(b + 60, hetTablePos);
    StoreLE64(b + 68, hashTableStoredSize);
    StoreLE64(b + 76, blockTableStoredSize);
    StoreLE64(b + 84, extBlockTableStoredSize);
    StoreLE64(b + 92, hetTableStoredSize);
    StoreLE64(b + 100, betTableStoredSize);
    StoreLE32(b + 108, md5ChunkSize);
    std::memcpy(b + 112, md5BlockTable, 16);
    std::memcpy(b + 128, md5HashTable, 16);
    std::memcpy(b + 144, md5ExtBlockTable, 16);
    std::memcpy(b + 160, md5BetTable, 16);
    std::memcpy(b + 176, md5HetTable, 16);
    std::memcpy(b + 192, md5Header, 16);
}

}  // namespace Vexmoor::Pakvane
