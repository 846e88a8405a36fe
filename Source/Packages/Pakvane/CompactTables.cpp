/*
 * Finds a block index by 64-bit name hash and keeps block entries as packed bit fields, with
 * loaders and savers for their stored bytes. MakeProbe splits a name hash: the whole value picks
 * the start slot, its top byte stays in the HET and the rest goes to the BET, so lookup and
 * insertion need both tables of one archive. A BET is built by settling widths and flag values
 * first, then storing entries. SetBetNameHashWidth must run on such a table before InsertHetEntry,
 * which refuses a BET without name hash bits. The loaders check stored counts and sizes against
 * the data length before copying.
 */
#include "Packages/Pakvane/CompactTables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "System/Hash/Hash.h"

namespace Vexmoor::Pakvane {
namespace {

using Util::BitArray;

// A bit array of `bits` bits, every bit set when `ones`; null when the count
// does not fit a bit array or memory is short.
std::unique_ptr<BitArray> MakeBits(uint64_t bits, bool ones) {
    if (bits > uint64_t(INT32_MAX)) return nullptr;
    auto a = std::unique_ptr<BitArray>(new (std::nothrow) BitArray(int32_t(bits)));
    // The object can exist while its buffer could not be had, so the buffer is tested too; an
    // array of zero bits may do without one.
    if (!a || (bits && !a->bytes)) return nullptr;
    if (ones && a->byteCount) std::memset(a->bytes, 0xFF, size_t(a->byteCount));
    return a;
}

// A missing array counts as zero bytes, so callers can compare stored sizes with it directly.
size_t ByteLength(const std::unique_ptr<BitArray>& a) {
    return a ? size_t(a->byteCount) : 0;
}

uint64_t BytesFor(uint64_t bits) {
    return (bits + 7) / 8;
}

// The tables' memory is held in full; a count read from the data may not
// ask for more than this many entries per stored byte (plus an allowance),
// so a few crafted bytes cannot make the library allocate gigabytes. Real
// tables spend at least one bit per entry.
constexpr uint64_t kEntriesPerByte = 8;
// For 76 bytes of data the limit is 76 * 8 + 4096 = 4704 entries.
constexpr uint64_t kEntryAllowance = 4096;

// A name hash split for the tables: the slot where probing starts, the byte kept in that slot, and
// the remaining low bits kept in the BET.
struct Probe {
    uint64_t start;
    uint8_t tag;
    uint64_t rest;
};

Probe MakeProbe(const HetTable& het, uint64_t hash) {
    // orMask sets the top bit of the hash, so a tag is at least 0x80 and cannot be mistaken for 0,
    // the mark of an empty slot.
    uint64_t v = (hash & het.andMask) | het.orMask;
    Probe p;
    p.start = het.slotCount ? v % het.slotCount : 0;
    // With 40-bit hashes the tag is v >> 32 and the rest is the low 32 bits, as andMask >> 8 has
    // 32 bits set.
    p.tag = het.nameHashWidth >= 8 ? uint8_t(v >> (het.nameHashWidth - 8)) : 0;
    p.rest = v & (het.andMask >> 8);
    return p;
}

// Reads the block index kept for a slot. Slots lie indexTotalWidth bits apart, but indexWidth bits
// are read.
bool SlotIndex(const HetTable& het, uint64_t slot, uint64_t* index) {
    if (!het.indexBits) return false;
    uint64_t pos = slot * het.indexTotalWidth;
    // Both widths can come from stored data, and a field wider than the stride would run past the
    // end in the last slots.
    if (pos + het.indexWidth > uint64_t(het.indexBits->bitCount)) return false;
    *index = GetBitField(het.indexBits.get(), pos, het.indexWidth);
    return true;
}

// Reads the part of the name hash that the BET keeps for a block. False means there is nothing to
// compare with, which callers treat as no match.
bool SecondHash(const BetTable& bet, uint64_t index, uint64_t* value) {
    if (index >= bet.fileCount || !bet.nameHashBits) return false;
    uint64_t pos = index * bet.nameHashTotalWidth;
    if (pos + bet.nameHashWidth > uint64_t(bet.nameHashBits->bitCount)) return false;
    *value = GetBitField(bet.nameHashBits.get(), pos, bet.nameHashWidth);
    return true;
}

}  // namespace

// Returns 0 for a field that cannot be read as well as for a stored 0, so callers that must tell
// them apart check the range first.
uint64_t GetBitField(const BitArray* bits, uint64_t position, uint32_t width) {
    if (!bits || width == 0 || width > 64) return 0;
    uint8_t out[8] = {};
    if (!BitArray::GetBits(*bits, int64_t(position), int64_t(width), out)) return 0;
    uint64_t v = 0;
    // Byte 0 holds the lowest bits, so the value is put together from byte 7 down; bytes beyond
    // the width stay zero from the initialiser.
    for (int i = 7; i >= 0; --i) v = v << 8 | out[i];
    return v;
}

// Writes the low `width` bits of the value one at a time and clears bits that are 0, so a field
// can be overwritten. Higher bits of the value are dropped without an error.
bool SetBitField(BitArray* bits, uint64_t position, uint32_t width, uint64_t value) {
    // A zero-width field takes up no room and succeeds even without an array; BET fields whose
    // largest value is 0 rely on this.
    if (width == 0) return true;
    if (!bits || width > 64 || position + width > uint64_t(bits->bitCount)) return false;
    for (uint32_t i = 0; i < width; ++i) {
        uint64_t n = position + i;
        // Bit 10 lands in byte 1 under mask 0x04.
        uint8_t mask = uint8_t(1u << (n & 7));
        if ((value >> i) & 1)
            bits->bytes[n >> 3] |= mask;
        else
            bits->bytes[n >> 3] &= uint8_t(~mask);
    }
    return true;
}

uint32_t BitLength(uint64_t v) {
    uint32_t n = 0;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

// A null name hashes like an empty one. The copy needs no terminator because its length is passed
// on, and only ASCII letters are folded, so the locale has no effect.
uint64_t HashFileName64(const char* name) {
    char copy[260];
    size_t n = 0;
    if (name) {
        for (; n < 259 && name[n]; ++n) {
            char c = name[n];
            copy[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c == '/' ? '\\' : c;
        }
    }
    // hashlittle2 takes its seeds through these two variables and returns its results in them.
    uint32_t primary = 2, secondary = 1;
    Vexmoor::Hash::hashlittle2(copy, n, &primary, &secondary);
    return uint64_t(primary) | uint64_t(secondary) << 32;
}

void InitHetTable(HetTable* het, uint32_t entryCount, uint32_t nameHashWidth) {
    *het = HetTable{};
    het->entryCount = entryCount;
    // Rounds down, so 4 entries get 5 slots and 75 get 100. The product is formed in 64 bits
    // because entryCount * 100 can pass 32 bits.
    het->slotCount = uint32_t(uint64_t(entryCount) * 100 / 75);
    // Wide enough for entryCount itself: 4 entries take 3 bits although their indexes end at 3.
    het->indexTotalWidth = het->indexWidth = BitLength(entryCount);
    het->indexExtraWidth = 0;
    het->hashes.assign(het->slotCount, 0);
    het->nameHashWidth = nameHashWidth;
    // Shifting a 64-bit value by 64 is undefined, so the full width has its own case.
    if (nameHashWidth >= 64) {
        het->andMask = ~0ull;
    } else {
        het->andMask = (1ull << nameHashWidth) - 1;
    }
    // Selects the top bit of the hash width, bit 39 for 40-bit hashes; a width outside 1 to 64
    // gets no forced bit.
    het->orMask = nameHashWidth >= 1 && nameHashWidth <= 64 ? 1ull << (nameHashWidth - 1) : 0;
}

// Sets the table up from its entry count, then replaces the derived index widths with the stored
// ones. The slot count is not taken from the data.
std::unique_ptr<HetTable> LoadHetTable(const uint8_t* data, size_t length) {
    if (!data || length < kHetHeaderSize) return nullptr;
    if (LoadLE32(data) > length) return nullptr;
    const uint32_t entryCount = LoadLE32(data + 4);
    const uint32_t storedHashes = LoadLE32(data + 8);
    const uint32_t width = LoadLE32(data + 12);
    const uint32_t indexTableSize = LoadLE32(data + 28);
    // The tag takes 8 bits of the hash, so a narrower hash could not supply one.
    if (width < 8 || width > 64) return nullptr;
    // Must come before InitHetTable, which allocates a byte per slot.
    if (uint64_t(entryCount) > length * kEntriesPerByte + kEntryAllowance) return nullptr;
    auto het = std::unique_ptr<HetTable>(new (std::nothrow) HetTable);
    if (!het) return nullptr;
    InitHetTable(het.get(), entryCount, width);
    het->indexTotalWidth = LoadLE32(data + 16);
    het->indexExtraWidth = LoadLE32(data + 20);
    het->indexWidth = LoadLE32(data + 24);
    // Fewer stored hashes than slots are accepted and leave the remaining slots empty; more would
    // overrun the vector.
    if (storedHashes > het->slotCount) return nullptr;
    if (kHetHeaderSize + uint64_t(storedHashes) + indexTableSize > length) return nullptr;
    // A slot's field is read with the field width; it may not reach past
    // the stride's array.
    if (het->indexWidth > 64) return nullptr;
    std::memcpy(het->hashes.data(), data + kHetHeaderSize, storedHashes);
    const uint64_t indexBitCount = uint64_t(het->slotCount) * het->indexTotalWidth;
    // The stored index table may be shorter than the array, and what it does not cover keeps
    // reading as ones.
    het->indexBits = MakeBits(indexBitCount, true);
    if (!het->indexBits && indexBitCount != 0) return nullptr;
    if (indexTableSize > ByteLength(het->indexBits)) return nullptr;
    if (indexTableSize)
        std::memcpy(het->indexBits->bytes, data + kHetHeaderSize + storedHashes, indexTableSize);
    return het;
}

// Probes linearly from the start slot until an entry matches, an empty slot turns up or the round
// is complete.
uint64_t FindHetEntry(const HetTable& het, uint64_t nameHash, const BetTable& bet) {
    if (het.slotCount == 0 || het.hashes.size() < het.slotCount) return kHetNotFound;
    const Probe p = MakeProbe(het, nameHash);
    uint64_t slot = p.start;
    do {
        uint8_t h = het.hashes[slot];
        // Insertion takes the first empty slot on the same path, so the name cannot lie beyond
        // this one. For the same reason a used slot must not simply be set to 0, as entries behind
        // it would be lost to lookup.
        if (h == 0) break;
        uint64_t index = 0, second = 0;
        // The tag is compared first because it is cheap; the bit fields are read only when it
        // fits. Equal tags of different names are told apart by the second hash.
        if (h == p.tag && SlotIndex(het, slot, &index) && SecondHash(bet, index, &second) && second == p.rest)
            return index;
        slot = (slot + 1) % het.slotCount;
    } while (slot != p.start);
    return kHetNotFound;
}

uint64_t FindHetEntryByName(const HetTable& het, const char* name, const BetTable& bet) {
    return FindHetEntry(het, HashFileName64(name), bet);
}

// Walks the same path as FindHetEntry to the first empty slot. Ranges are checked before the first
// field is written, so a refused insert leaves slots and second hashes as they were.
bool InsertHetEntry(HetTable* het, const char* name, uint32_t blockIndex, BetTable* bet) {
    if (!het || !bet || het->slotCount == 0) return false;
    // InitHetTable leaves the index array out, so the first insert creates it.
    if (!het->indexBits) {
        het->indexBits = MakeBits(uint64_t(het->slotCount) * het->indexTotalWidth, true);
        if (!het->indexBits) return false;
    }
    const Probe p = MakeProbe(*het, HashFileName64(name));
    uint64_t slot = p.start;
    while (het->hashes[slot] != 0) {
        uint64_t index = 0, second = 0;
        // Names are not stored, so an equal tag and second hash on the path count as the same
        // name.
        if (het->hashes[slot] == p.tag && SlotIndex(*het, slot, &index) && SecondHash(*bet, index, &second) &&
            second == p.rest)
            return false;
        slot = (slot + 1) % het->slotCount;
        // Back at the start means no slot is empty. With a single slot this happens on the first
        // step.
        if (slot == p.start) return false;
    }
    if (blockIndex >= bet->fileCount) return false;
    const uint64_t at = slot * het->indexTotalWidth;
    // An index has to fit its field: with 3 bits, 8 is refused because 8 >> 3 is 1. Width 64 skips
    // that shift, which would be undefined.
    if (het->indexWidth > 64 || (het->indexWidth < 64 && (uint64_t(blockIndex) >> het->indexWidth)) ||
        at + het->indexWidth > uint64_t(het->indexBits->bitCount))
        return false;
    const uint64_t secondAt = uint64_t(blockIndex) * bet->nameHashTotalWidth;
    if (!bet->nameHashBits || secondAt + bet->nameHashWidth > uint64_t(bet->nameHashBits->bitCount))
        return false;
    SetBitField(het->indexBits.get(), at, het->indexWidth, blockIndex);
    het->hashes[slot] = p.tag;
    SetBitField(bet->nameHashBits.get(), secondAt, bet->nameHashWidth, p.rest);
    return true;
}

// A 64-bit HET hash leaves 56 bits here, a 40-bit one 32. Narrowing cuts the upper bits of
// existing values, and entries that had none become 0.
bool SetBetNameHashWidth(BetTable* bet, uint32_t hetWidth) {
    // The HET slot keeps the top 8 bits of the name hash; the BET keeps the rest.
    if (!bet || hetWidth < 9 || hetWidth > 64) return false;
    const uint32_t width = hetWidth - 8;
    if (bet->nameHashBits && bet->nameHashWidth == width && bet->nameHashTotalWidth == width) return true;
    const uint64_t bitCount = uint64_t(bet->fileCount) * width;
    auto bits = MakeBits(bitCount, false);
    if (!bits && bitCount != 0) return false;
    // SecondHash reads through the table's old array and widths, so these may be replaced only
    // after the loop.
    for (uint32_t i = 0; i < bet->fileCount; ++i) {
        uint64_t old = 0;
        if (SecondHash(*bet, i, &old)) SetBitField(bits.get(), uint64_t(i) * width, width, old);
    }
    bet->nameHashBits = std::move(bits);
    bet->nameHashTotalWidth = bet->nameHashWidth = width;
    bet->nameHashExtraWidth = 0;
    return true;
}

// Resets the table and sizes its attribute arrays with zeroed values. Field widths, flag values
// and the entry array are left for the caller to fill.
void InitBetTable(BetTable* bet, uint32_t fileCount, uint32_t flags) {
    *bet = BetTable{};
    bet->fileCount = fileCount;
    bet->archiveFlags = flags;
    if (flags & SFILE_OPEN_KEEP_FILE_TIME) bet->fileTimes.assign(fileCount, 0);
    if (flags & SFILE_OPEN_KEEP_CRC) bet->crcs.assign(fileCount, 0);
    if (flags & SFILE_OPEN_KEEP_MD5) bet->md5s.assign(size_t(fileCount) * 16, 0);
    if (flags & SFILE_OPEN_KEEP_PATCH_BITS) bet->patchBits.assign((size_t(fileCount) + 7) / 8, 0);
    if (flags & SFILE_OPEN_KEEP_SIGNATURE_MARKS) {
        bet->keepsSignatureMarks = true;
        // This can be null when memory is short, so DecodeBetEntry tests the array as well as the
        // flag.
        bet->signatureMarks = MakeBits(fileCount, false);
    }
}

// Reads the header, flag values, packed entries and second hashes in that order. The attribute
// arrays follow the caller's flags, not the word stored at offset 8, and start out zero.
std::unique_ptr<BetTable> LoadBetTable(const uint8_t* data, size_t length, uint32_t flags) {
    if (!data || length <= 75) return nullptr;
    if (LoadLE32(data) > length) return nullptr;
    const uint32_t n = LoadLE32(data + 4);
    const uint32_t flagCount = LoadLE32(data + 72);
    if (uint64_t(n) > length * kEntriesPerByte + kEntryAllowance) return nullptr;
    // Checked in 64 bits before the resize, so a huge flag count neither wraps nor allocates.
    if (kBetHeaderSize + uint64_t(flagCount) * 4 > length) return nullptr;
    auto bet = std::unique_ptr<BetTable>(new (std::nothrow) BetTable);
    if (!bet) return nullptr;
    InitBetTable(bet.get(), n, flags);
    bet->entryWidth = LoadLE32(data + 12);
    for (int i = 0; i < 5; ++i) {
        bet->positions[i] = LoadLE32(data + 16 + 4 * i);
        bet->widths[i] = LoadLE32(data + 36 + 4 * i);
        if (bet->widths[i] > 64) return nullptr;  // fields are read as 64-bit values at most
    }
    bet->flagValues.resize(flagCount);
    for (uint32_t i = 0; i < flagCount; ++i) bet->flagValues[i] = LoadLE32(data + kBetHeaderSize + 4 * i);
    const uint64_t tableAt = kBetHeaderSize + uint64_t(flagCount) * 4;
    // The product of two 32-bit numbers fits 64 bits, so the sizes here cannot wrap. Unlike the
    // second hashes, the packed entries must be there in full.
    const uint64_t tableBytes = BytesFor(uint64_t(n) * bet->entryWidth);
    if (tableAt + tableBytes > length) return nullptr;
    bet->fileTable = MakeBits(uint64_t(n) * bet->entryWidth, false);
    if (!bet->fileTable && tableBytes) return nullptr;
    if (tableBytes) std::memcpy(bet->fileTable->bytes, data + tableAt, size_t(tableBytes));
    bet->nameHashTotalWidth = LoadLE32(data + 56);
    bet->nameHashExtraWidth = LoadLE32(data + 60);
    bet->nameHashWidth = LoadLE32(data + 64);
    const uint32_t storedHashBytes = LoadLE32(data + 68);
    if (bet->nameHashWidth > 64) return nullptr;
    if (tableAt + tableBytes + storedHashBytes > length) return nullptr;
    const uint64_t hashBits = uint64_t(n) * bet->nameHashTotalWidth;
    bet->nameHashBits = MakeBits(hashBits, false);
    if (!bet->nameHashBits && hashBits) return nullptr;
    // Second hashes may be stored short, and the uncovered bits stay zero. More bytes than the
    // array holds would overrun it.
    if (storedHashBytes > ByteLength(bet->nameHashBits)) return nullptr;
    if (storedHashBytes) std::memcpy(bet->nameHashBits->bytes, data + tableAt + tableBytes, storedHashBytes);
    return bet;
}

// Fills a local entry and copies it out at the end, so a failure part way leaves *out zeroed.
bool DecodeBetEntry(const BetTable& bet, uint32_t index, BlockEntry* out) {
    *out = BlockEntry{};
    if (!bet.fileTable || index >= bet.fileCount || bet.flagValues.empty()) return false;
    const uint64_t base = uint64_t(index) * bet.entryWidth;
    const uint64_t limit = uint64_t(bet.fileTable->bitCount);
    auto field = [&](int f, uint64_t* v) {
        // A field without bits stands for 0 in every entry.
        if (bet.widths[f] == 0) {
            *v = 0;
            return true;
        }
        uint64_t at = base + bet.positions[f];
        // Positions and widths may come from stored data, and GetBitField would return 0 for a
        // field past the end, which would look like a real value.
        if (at + bet.widths[f] > limit) return false;
        *v = GetBitField(bet.fileTable.get(), at, bet.widths[f]);
        return true;
    };
    BlockEntry e;
    uint64_t flagIndex = 0;
    if (!field(kBetPosition, &e.dataPosition) || !field(kBetFileSize, &e.fileSize) ||
        !field(kBetStoredSize, &e.storedSize))
        return false;
    // A single flag value applies to every entry, so no index is read for it.
    if (bet.flagValues.size() == 1) {
        e.flags = bet.flagValues[0];
    } else {
        if (!field(kBetFlagIndex, &flagIndex) || flagIndex >= bet.flagValues.size()) return false;
        e.flags = bet.flagValues[size_t(flagIndex)];
    }
    if (bet.keepsSignatureMarks && bet.signatureMarks && index < uint32_t(bet.signatureMarks->bitCount))
        e.signatureMark = bet.signatureMarks->Bit(index) ? 1 : 0;
    *out = e;
    return true;
}

// Adds the attributes to the decoded entry. An attribute is filled in when its flag is set and its
// array reaches the index; otherwise it keeps the value from decoding.
bool ComposeBetBlockEntry(const BetTable& bet, uint32_t index, BlockEntry* out) {
    if (!DecodeBetEntry(bet, index, out)) return false;
    const uint32_t flags = bet.archiveFlags;
    if ((flags & SFILE_OPEN_KEEP_CRC) && index < bet.crcs.size()) out->crc32 = bet.crcs[index];
    if ((flags & SFILE_OPEN_KEEP_MD5) && size_t(index) * 16 + 16 <= bet.md5s.size())
        std::memcpy(out->md5, bet.md5s.data() + size_t(index) * 16, 16);
    if ((flags & SFILE_OPEN_KEEP_FILE_TIME) && index < bet.fileTimes.size())
        out->fileTime = bet.fileTimes[index];
    // Patch bits run from the top of each byte down, unlike the bit fields: entry 10 is mask 0x20
    // of byte 1.
    if ((flags & SFILE_OPEN_KEEP_PATCH_BITS) && index / 8 < bet.patchBits.size())
        out->patchBit = (bet.patchBits[index / 8] & (0x80 >> (index % 8))) ? 1 : 0;
    return true;
}

// Needs widths, positions, entryWidth and flagValues settled beforehand, as the array is created
// from them on the first call. Values wider than their field are cut, so the widths must cover the
// largest ones.
bool StoreBetEntry(BetTable* bet, uint32_t index, const BlockEntry& e) {
    if (!bet || index >= bet->fileCount) return false;
    if (!bet->fileTable) {
        bet->fileTable = MakeBits(uint64_t(bet->fileCount) * bet->entryWidth, false);
        if (!bet->fileTable) return false;
    }
    const uint64_t base = uint64_t(index) * bet->entryWidth;
    auto put = [&](int f, uint64_t v) {
        return SetBitField(bet->fileTable.get(), base + bet->positions[f], bet->widths[f], v);
    };
    if (!put(kBetPosition, e.dataPosition) || !put(kBetFileSize, e.fileSize) ||
        !put(kBetStoredSize, e.storedSize))
        return false;
    // The flags are stored as their place in flagValues, and a value not listed there is refused.
    // With fewer than two values nothing is written.
    if (bet->flagValues.size() >= 2) {
        auto it = std::find(bet->flagValues.begin(), bet->flagValues.end(), e.flags);
        if (it == bet->flagValues.end()) return false;
        if (!put(kBetFlagIndex, uint64_t(it - bet->flagValues.begin()))) return false;
    }
    return true;
}

// Goes over the entries twice: first for the largest values and the distinct flags, then to pack
// them. Largest position 358, file size 4000, stored size 100 and three flag values give 9 + 12 +
// 7 + 2 = 30 bits per entry.
bool BuildBetFromBlockTable(ArchiveRecord* a, bool drop) {
    const uint32_t n = uint32_t(a->blockEntries.size());
    auto bet = std::unique_ptr<BetTable>(new (std::nothrow) BetTable);
    if (!bet) return false;
    InitBetTable(bet.get(), n, a->flags);
    uint64_t maxPos = 0, maxStored = 0, maxSize = 0;
    for (const BlockEntry& e : a->blockEntries) {
        maxPos = std::max(maxPos, e.dataPosition);
        maxStored = std::max(maxStored, e.storedSize);
        maxSize = std::max(maxSize, e.fileSize);
        // Flag values are listed in order of first appearance, and the stored flag index refers to
        // that order.
        if (std::find(bet->flagValues.begin(), bet->flagValues.end(), e.flags) == bet->flagValues.end())
            bet->flagValues.push_back(e.flags);
    }
    const uint32_t f = uint32_t(bet->flagValues.size());
    bet->widths[kBetPosition] = BitLength(maxPos);
    bet->widths[kBetFileSize] = BitLength(maxSize);
    bet->widths[kBetStoredSize] = BitLength(maxStored);
    // The width covers the count, not the last index, so two flag values take 2 bits.
    bet->widths[kBetFlagIndex] = f >= 2 ? BitLength(f) : 0;
    bet->widths[kBetFifth] = 0;
    uint32_t at = 0;
    for (int i = 0; i < 5; ++i) {
        // Fields follow one another without gaps; in the 30-bit case they start at bits 0, 9, 21
        // and 28.
        bet->positions[i] = at;
        at += bet->widths[i];
    }
    bet->entryWidth = at;
    for (uint32_t i = 0; i < n; ++i)
        if (!StoreBetEntry(bet.get(), i, a->blockEntries[i])) return false;
    // The archive gets the new table only once all entries are packed, so a failure leaves its old
    // table and block entries in place.
    a->bet = std::move(bet);
    if (drop) {
        a->blockEntries.clear();
        a->blockEntries.shrink_to_fit();
    }
    return true;
}

// Three entries make 4 slots of 2 bits, so 32 + 4 + 1 = 37 bytes.
size_t GetHetSaveSize(const HetTable& het) {
    return kHetHeaderSize + het.slotCount + size_t(BytesFor(uint64_t(het.slotCount) * het.indexTotalWidth));
}

// Three 30-bit entries with three flag values and 32-bit second hashes take 76 + 12 + 12 + 12 =
// 112 bytes. Attribute arrays are not counted, since they are not saved.
size_t GetBetSaveSize(const BetTable& bet) {
    return kBetHeaderSize + 4 * bet.flagValues.size() +
           size_t(BytesFor(uint64_t(bet.fileCount) * bet.entryWidth)) +
           size_t(BytesFor(uint64_t(bet.fileCount) * bet.nameHashTotalWidth));
}

// Writes the header fields at the offsets LoadHetTable reads, so the two must change together.
bool SaveHashEntryTableToBuffer(const HetTable& het, uint8_t* buffer, size_t capacity) {
    const size_t size = GetHetSaveSize(het);
    if (!buffer || capacity < size || het.hashes.size() < het.slotCount) return false;
    const size_t indexBytes = size - kHetHeaderSize - het.slotCount;
    StoreLE32(buffer + 0, uint32_t(size));
    StoreLE32(buffer + 4, het.entryCount);
    StoreLE32(buffer + 8, het.slotCount);
    StoreLE32(buffer + 12, het.nameHashWidth);
    StoreLE32(buffer + 16, het.indexTotalWidth);
    StoreLE32(buffer + 20, het.indexExtraWidth);
    StoreLE32(buffer + 24, het.indexWidth);
    StoreLE32(buffer + 28, uint32_t(indexBytes));
    std::memcpy(buffer + kHetHeaderSize, het.hashes.data(), het.slotCount);
    uint8_t* index = buffer + kHetHeaderSize + het.slotCount;
    // Slots never written read as all ones, as a fresh index array does.
    std::memset(index, 0xFF, indexBytes);
    // The array may be missing or shorter than the slots need, so the copy takes the smaller size.
    if (het.indexBits)
        std::memcpy(index, het.indexBits->bytes, std::min(indexBytes, ByteLength(het.indexBits)));
    return true;
}

// Writes the sections in the order LoadBetTable expects. The file times, checksums, patch bits and
// signature marks are left out.
bool SaveBlockTableToBuffer(const BetTable& bet, uint8_t* buffer, size_t capacity) {
    const size_t size = GetBetSaveSize(bet);
    if (!buffer || capacity < size) return false;
    const size_t tableBytes = size_t(BytesFor(uint64_t(bet.fileCount) * bet.entryWidth));
    const size_t hashBytes = size_t(BytesFor(uint64_t(bet.fileCount) * bet.nameHashTotalWidth));
    StoreLE32(buffer + 0, uint32_t(size));
    StoreLE32(buffer + 4, bet.fileCount);
    StoreLE32(buffer + 8, bet.archiveFlags);
    StoreLE32(buffer + 12, bet.entryWidth);
    for (int i = 0; i < 5; ++i) {
        StoreLE32(buffer + 16 + 4 * i, bet.positions[i]);
        StoreLE32(buffer + 36 + 4 * i, bet.widths[i]);
    }
    StoreLE32(buffer + 56, bet.nameHashTotalWidth);
    StoreLE32(buffer + 60, bet.nameHashExtraWidth);
    StoreLE32(buffer + 64, bet.nameHashWidth);
    StoreLE32(buffer + 68, uint32_t(hashBytes));
    StoreLE32(buffer + 72, uint32_t(bet.flagValues.size()));
    uint8_t* p = buffer + kBetHeaderSize;
    for (uint32_t v : bet.flagValues) {
        StoreLE32(p, v);
        p += 4;
    }
    // Zeroes both bit sections first, so a missing or short array is saved as zeros instead of old
    // buffer contents.
    std::memset(p, 0, tableBytes + hashBytes);
    if (bet.fileTable) std::memcpy(p, bet.fileTable->bytes, std::min(tableBytes, ByteLength(bet.fileTable)));
    p += tableBytes;
    if (bet.nameHashBits)
        std::memcpy(p, bet.nameHashBits->bytes, std::min(hashBytes, ByteLength(bet.nameHashBits)));
    return true;
}

}  // namespace Vexmoor::Pakvane
