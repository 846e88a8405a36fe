// The compact tables of newer archives: the HET table maps a 64-bit name
// hash to a block index, the BET table holds every block entry bit-packed
// with fields just wide enough for the archive's largest values. Read-only
// archives opened with SFILE_OPEN_COMPACT_TABLES keep only these two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Packages/Pakvane/PakvaneFormat.h"
#include "System/Util/BitArray.h"

namespace Vexmoor::Pakvane {

struct ArchiveRecord;

inline constexpr uint32_t kHetSignature = 0x1A544548;  // "HET" 0x1A
inline constexpr uint32_t kBetSignature = 0x1A544542;  // "BET" 0x1A
inline constexpr uint32_t kHetHeaderSize = 32;
inline constexpr uint32_t kBetHeaderSize = 76;
inline constexpr uint64_t kHetNotFound = ~0ull;

// The count of right shifts that make v zero (0 for 0, 3 for 4).
uint32_t BitLength(uint64_t v);

// Lower-cased, '/' as '\', first 259 characters; lookup3 with seeds 2 and 1.
// The primary result in the low word.
uint64_t HashFileName64(const char* name);

struct HetTable {
    uint32_t indexTotalWidth = 0;
    uint32_t indexExtraWidth = 0;
    uint32_t indexWidth = 0;
    std::vector<uint8_t> hashes;                // one 8-bit hash per slot, 0 = empty
    std::unique_ptr<Util::BitArray> indexBits;  // slotCount x indexTotalWidth bits
    uint32_t entryCount = 0;
    uint32_t slotCount = 0;
    uint32_t nameHashWidth = 0;
    uint64_t andMask = 0;
    uint64_t orMask = 0;
};

struct BetTable {
    std::vector<uint32_t> flagValues;
    uint32_t entryWidth = 0;
    // Data position, file size, stored size, flag index, fifth field.
    uint32_t positions[5] = {};
    uint32_t widths[5] = {};
    uint32_t nameHashTotalWidth = 0;
    uint32_t nameHashExtraWidth = 0;
    uint32_t nameHashWidth = 0;
    bool keepsSignatureMarks = false;
    std::unique_ptr<Util::BitArray> signatureMarks;  // one bit per entry
    std::unique_ptr<Util::BitArray> nameHashBits;
    std::unique_ptr<Util::BitArray> fileTable;
    uint32_t fileCount = 0;
    std::vector<uint64_t> fileTimes;  // SFILE_OPEN_KEEP_FILE_TIME
    std::vector<uint32_t> crcs;       // SFILE_OPEN_KEEP_CRC
    std::vector<uint8_t> md5s;        // 16 per entry, SFILE_OPEN_KEEP_MD5
    std::vector<uint8_t> patchBits;   // bit 0x80 >> (i % 8) of byte i / 8, SFILE_OPEN_KEEP_PATCH_BITS
    uint32_t archiveFlags = 0;
};

enum BetField { kBetPosition = 0, kBetFileSize = 1, kBetStoredSize = 2, kBetFlagIndex = 3, kBetFifth = 4 };

// An empty table for n entries with name hashes of `nameHashWidth` bits.
void InitHetTable(HetTable* het, uint32_t entryCount, uint32_t nameHashWidth);
// The HET data behind the extended-table header, or null when it breaks
// the table's limits.
std::unique_ptr<HetTable> LoadHetTable(const uint8_t* data, size_t length);
// The block index of a name hash, kHetNotFound when absent.
uint64_t FindHetEntry(const HetTable& het, uint64_t nameHash, const BetTable& bet);
uint64_t FindHetEntryByName(const HetTable& het, const char* name, const BetTable& bet);
// False for a name that is there (or cannot be told from one), a full table
// or an index that does not fit; nothing changes then.
bool InsertHetEntry(HetTable* het, const char* name, uint32_t blockIndex, BetTable* bet);
// Gives the BET's second name hash the width that goes with a HET name hash
// of `hetWidth` bits (9 to 64): hetWidth - 8 bits, existing values kept.
bool SetBetNameHashWidth(BetTable* bet, uint32_t hetWidth);

// An empty BET table with the attribute arrays the flags ask for.
void InitBetTable(BetTable* bet, uint32_t fileCount, uint32_t archiveFlags);
std::unique_ptr<BetTable> LoadBetTable(const uint8_t* data, size_t length, uint32_t archiveFlags);
// Entry i without the attribute fields; all zero and false when it cannot
// be decoded.
bool DecodeBetEntry(const BetTable& bet, uint32_t index, BlockEntry* out);
// Entry i with the attribute fields the table keeps.
bool ComposeBetBlockEntry(const BetTable& bet, uint32_t index, BlockEntry* out);
bool StoreBetEntry(BetTable* bet, uint32_t index, const BlockEntry& entry);
// A BET table from the archive's block entries (released when `drop`).
bool BuildBetFromBlockTable(ArchiveRecord* archive, bool drop);

size_t GetHetSaveSize(const HetTable& het);
size_t GetBetSaveSize(const BetTable& bet);
// The stored HET or BET data; false for a null buffer or too small a
// capacity.
bool SaveHashEntryTableToBuffer(const HetTable& het, uint8_t* buffer, size_t capacity);
bool SaveBlockTableToBuffer(const BetTable& bet, uint8_t* buffer, size_t capacity);

// Bit fields of at most 64 bits, least significant first.
uint64_t GetBitField(const Util::BitArray* bits, uint64_t position, uint32_t width);
// False when the field would pass the end of the array.
bool SetBitField(Util::BitArray* bits, uint64_t position, uint32_t width, uint64_t value);

}  // namespace Vexmoor::Pakvane
