// Writing a modified archive back: compaction of the block table, the list
// file and the attributes file, the hash table sized for the files, then
// the hash, block and extended block tables at the end of the data, and the
// header last, after every table it points to.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/CompactTables.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane {
namespace {

// The stored form of a table: compressed (when asked and smaller), then
// enciphered as whole little-endian words.
std::vector<uint8_t> StoreTable(ArchiveRecord* a, std::vector<uint8_t> plain, uint32_t key) {
    if (a->tablesCompressed && !plain.empty()) {
        std::vector<uint8_t> packed(plain.size());
        uint32_t length = uint32_t(packed.size());
        const uint16_t zlib = System_SComp::MakeCompressionEntry(System_SComp::kTypeZlib, 0);
        if (System_SComp::Compress(packed.data(), &length, nullptr, plain.data(), uint32_t(plain.size()), 1,
                                   &zlib)) {
            packed.resize(length);
            plain.swap(packed);
        }
    }
    EncryptTableData(plain.data(), plain.size() / 4, key);
    return plain;
}

void CompactBlockTable(ArchiveRecord* a) {
    std::vector<int64_t> moved(a->blockEntries.size(), -1);
    size_t j = 0;
    for (size_t i = 0; i < a->blockEntries.size(); ++i) {
        const BlockEntry& b = a->blockEntries[i];
        if (!(b.flags & kBlockExists) && b.storedSize == 0) continue;
        if (j != i) a->blockEntries[j] = b;
        moved[i] = int64_t(j++);
    }
    a->blockEntries.resize(j);
    a->header.blockCount = uint32_t(j);
    for (HashEntry& e : a->hashEntries) {
        if (e.blockIndex >= kHashSlotDeleted) continue;
        if (e.blockIndex >= moved.size() || moved[e.blockIndex] < 0)
            e.blockIndex = kHashSlotDeleted;  // never left pointing at a dropped entry
        else
            e.blockIndex = uint32_t(moved[e.blockIndex]);
    }
    for (NameListEntry& n : a->nameList.entries)
        if (n.blockIndex >= 0 && size_t(n.blockIndex) < moved.size())
            n.blockIndex = int32_t(moved[size_t(n.blockIndex)]);
    std::set<int32_t> held;
    for (int32_t i : a->space.heldBack)
        if (i >= 0 && size_t(i) < moved.size() && moved[size_t(i)] >= 0)
            held.insert(int32_t(moved[size_t(i)]));
    a->space.heldBack.swap(held);
}

bool WriteListFile(ArchiveRecord* a, std::string* text) {
    auto& list = a->nameList.entries;
    std::stable_sort(list.begin(), list.end(), [](const NameListEntry& x, const NameListEntry& y) {
        int c = CompareNamesNoCase(x.name, y.name);
        return c != 0 ? c < 0 : uint32_t(x.blockIndex) < uint32_t(y.blockIndex);
    });
    text->clear();
    text->reserve(list.size() * 260);
    for (const NameListEntry& e : list) {
        if (e.blockIndex == -1 || !e.name || IsSpecialName(e.name)) continue;
        text->append(e.name);
        text->append("\r\n");
    }
    SFileHandle f = nullptr;
    if (!SFileCreateFile(a->handle, "(listfile)", uint32_t(text->size()), kBlockCompressZlib, &f)) {
        fprintf(stderr, "*** WriteArchiveChanges: creating listfile failed\n");
        return false;
    }
    bool ok = text->empty() || SFileWriteFileAt(f, text->data(), 0, uint32_t(text->size()));
    if (!ok) fprintf(stderr, "*** WriteArchiveChanges: writing listfile failed\n");
    if (!SFileCloseFile(f)) {
        fprintf(stderr, "*** WriteArchiveChanges: closing listfile failed\n");
        ok = false;
    }
    return ok;
}

bool WriteAttributeFile(ArchiveRecord* a) {
    uint32_t flags = 0;
    std::string data = BuildAttributesFile(a, &flags);
    if (flags == 0) return true;
    const size_t n = a->blockEntries.size();
    const uint32_t fullSize = uint32_t(8 + 28 * (n + 1) + (n + 7) / 8);
    SFileHandle f = nullptr;
    if (!SFileCreateFile(a->handle, "(attributes)", fullSize, kBlockCompressZlib, &f)) {
        fprintf(stderr, "*** WriteAttributeFile: creating attributes file failed\n");
        return false;
    }
    // BuildAttributesFile laid the blocks out in order; each is written on
    // its own so that a failure names the block.
    const size_t entries = n + 1;
    struct Piece {
        uint32_t flag;
        size_t size;
        const char* message;
    } pieces[] = {
        {0, 8, "*** WriteAttributeFile: writing attributes file header failed\n"},
        {1, 4 * entries, "*** WriteAttributeFile: writing attributes file CRC block failed\n"},
        {2, 8 * entries, "*** WriteAttributeFile: writing attributes file time block failed\n"},
        {4, 16 * entries, "*** WriteAttributeFile: writing attributes file MD5 block failed\n"},
        {8, (entries + 6) / 8, "*** WriteAttributeFile: writing attributes file deltaFlag block failed\n"},
    };
    bool ok = true;
    size_t at = 0;
    for (const Piece& p : pieces) {
        if (p.flag && !(flags & p.flag)) continue;
        if (!SFileWriteFile(f, data.data() + at, uint32_t(p.size))) {
            fprintf(stderr, "%s", p.message);
            ok = false;
        }
        at += p.size;
    }
    if (!SFileCloseFile(f)) {
        fprintf(stderr, "*** WriteAttributeFile: closing attributes file failed\n");
        ok = false;
    }
    return ok;
}

}  // namespace

uint32_t HashTableSizeFor(size_t m) {
    if (m >= 32768 && m <= 65535) return 65536;
    uint64_t want = std::max<uint64_t>(4, uint64_t(m) * 4 / 3);
    uint64_t size = 4;
    while (size < want) size <<= 1;
    return uint32_t(std::min<uint64_t>(size, 1u << 31));
}

namespace {

bool WriteHashTable(ArchiveRecord* a) {
    const size_t n = a->hashEntries.size();
    const int64_t size = int64_t(16 * n);
    const int64_t position = AllocateSpace(a, size, false, true);
    std::vector<uint8_t> plain(static_cast<size_t>(size));
    for (size_t i = 0; i < n; ++i) {
        const HashEntry& e = a->hashEntries[i];
        uint8_t* p = plain.data() + 16 * i;
        StoreLE32(p, e.hashA);
        StoreLE32(p + 4, e.hashB);
        StoreLE16(p + 8, e.locale);
        p[10] = e.platform;
        p[11] = 0;
        StoreLE32(p + 12, e.blockIndex);
    }
    std::vector<uint8_t> stored = StoreTable(a, std::move(plain), kHashTableKey);
    if (!FileObjectWrite(a->hostFile, position, stored.data(), uint32_t(stored.size()))) {
        fprintf(stderr, "*** WriteArchiveChanges: writing hash table failed\n");
        return false;
    }
    Detail::ComputeMD5(stored.data(), stored.size(), a->header.md5HashTable);
    ReleaseSpace(a, position, size, int64_t(stored.size()), true);
    a->header.hashTablePosLow = uint32_t(position);
    a->header.hashTablePosHigh = uint16_t(uint64_t(position) >> 32);
    a->header.hashCount = uint32_t(n);
    a->header.hashTableStoredSize = stored.size();
    return true;
}

bool WriteBlockTable(ArchiveRecord* a, bool* needsExtended, bool relocate) {
    const size_t n = a->blockEntries.size();
    const int64_t size = int64_t(16 * n);
    const int64_t position =
        relocate ? AllocateSpace(a, size, false, true) : int64_t(a->header.BlockTablePos());
    std::vector<uint8_t> plain(static_cast<size_t>(size));
    *needsExtended = false;
    for (size_t i = 0; i < n; ++i) {
        const BlockEntry& b = a->blockEntries[i];
        uint8_t* p = plain.data() + 16 * i;
        StoreLE32(p, uint32_t(b.dataPosition));
        StoreLE32(p + 4, uint32_t(b.storedSize));
        StoreLE32(p + 8, uint32_t(b.fileSize));
        StoreLE32(p + 12, b.flags);
        if (b.dataPosition >> 32) *needsExtended = true;
    }
    std::vector<uint8_t> stored = StoreTable(a, std::move(plain), kBlockTableKey);
    if (!relocate && stored.size() > a->header.blockTableStoredSize) return false;
    if (!FileObjectWrite(a->hostFile, position, stored.data(), uint32_t(stored.size()))) {
        fprintf(stderr, "*** WriteArchiveChanges: writing block table failed\n");
        return false;
    }
    if (relocate) {
        Detail::ComputeMD5(stored.data(), stored.size(), a->header.md5BlockTable);
        ReleaseSpace(a, position, size, int64_t(stored.size()), true);
        a->header.blockTablePosLow = uint32_t(position);
        a->header.blockTablePosHigh = uint16_t(uint64_t(position) >> 32);
        a->header.blockCount = uint32_t(n);
        a->header.blockTableStoredSize = stored.size();
        a->header.archiveSize64 = uint64_t(position) + stored.size();
        a->header.extBlockTablePos = 0;
        a->header.extBlockTableStoredSize = 0;
    }
    if (*needsExtended && a->header.formatVersion == 0) {
        fprintf(stderr, "*** WriteBlockTable: archive is unable to support 64 bit offsets\n");
        return false;
    }
    return true;
}

bool WriteExtendedBlockTable(ArchiveRecord* a, bool relocate) {
    const size_t n = a->blockEntries.size();
    std::vector<uint8_t> table(2 * n);
    for (size_t i = 0; i < n; ++i)
        StoreLE16(table.data() + 2 * i, uint16_t(a->blockEntries[i].dataPosition >> 32));
    int64_t position;
    if (relocate) {
        position = AllocateSpace(a, int64_t(table.size()), false, true);
    } else {
        position = int64_t(a->header.extBlockTablePos);
        if (table.size() > a->header.extBlockTableStoredSize) return false;
    }
    if (!FileObjectWrite(a->hostFile, position, table.data(), uint32_t(table.size()))) {
        fprintf(stderr, "*** WriteArchiveChanges: writing extended block table failed\n");
        return false;
    }
    if (relocate) {
        Detail::ComputeMD5(table.data(), table.size(), a->header.md5ExtBlockTable);
        ReleaseSpace(a, position, int64_t(table.size()), int64_t(table.size()), true);
        a->header.extBlockTablePos = uint64_t(position);
        a->header.extBlockTableStoredSize = table.size();
        a->header.archiveSize64 = uint64_t(position) + table.size();
    }
    return true;
}

bool WriteChunkMD5s(FileObject* host, uint8_t* buffer, int64_t position, int64_t size, int64_t c) {
    const int64_t k = (size + c - 1) / c;
    // Each digest goes over its chunk's own bytes before they are reused.
    for (int64_t i = 0; i < k; ++i) {
        const int64_t length = std::min<int64_t>(c, size - i * c);
        uint8_t digest[16];
        Detail::ComputeMD5(buffer + i * c, size_t(length), digest);
        std::memcpy(buffer + 16 * i, digest, 16);
    }
    return FileObjectWrite(host, position, buffer, uint32_t(16 * k));
}

// One writer for both compact tables: a 12-byte header, then the data,
// compressed when asked and enciphered; followed by its chunk MD5s.
bool WriteExtendedTable(ArchiveRecord* a, bool het) {
    const size_t length = het ? GetHetSaveSize(*a->het) : GetBetSaveSize(*a->bet);
    std::vector<uint8_t> buffer(length + 12);
    bool saved = het ? SaveHashEntryTableToBuffer(*a->het, buffer.data() + 12, length)
                     : SaveBlockTableToBuffer(*a->bet, buffer.data() + 12, length);
    if (!saved)
        fprintf(stderr, het ? "*** WriteArchiveChanges: SaveHashEntryTableToBuffer failed.\n"
                            : "*** WriteArchiveChanges: SaveBlockTableToBuffer failed.\n");
    std::vector<uint8_t> data(buffer.begin() + 12, buffer.end());
    if (a->tablesCompressed && !data.empty()) {
        std::vector<uint8_t> packed(data.size());
        uint32_t n = uint32_t(packed.size());
        const uint16_t zlib = System_SComp::MakeCompressionEntry(System_SComp::kTypeZlib, 0);
        if (System_SComp::Compress(packed.data(), &n, nullptr, data.data(), uint32_t(data.size()), 1,
                                   &zlib)) {
            packed.resize(n);
            data.swap(packed);
        }
    }
    EncryptTableData(data.data(), data.size() / 4, het ? kHashTableKey : kBlockTableKey);
    const int64_t d = int64_t(data.size());
    const int64_t position = AllocateSpace(a, d + 12, false, false);
    buffer.resize(size_t(d) + 12);
    StoreLE32(buffer.data(), het ? kHetSignature : kBetSignature);
    StoreLE32(buffer.data() + 4, 1);
    StoreLE32(buffer.data() + 8, uint32_t(length));
    std::memcpy(buffer.data() + 12, data.data(), data.size());
    if (het) {
        a->header.hetTablePos = uint64_t(position);
        a->header.hetTableStoredSize = uint64_t(d + 12);
    } else {
        a->header.betTablePos = uint64_t(position);
        a->header.betTableStoredSize = uint64_t(d + 12);
    }
    bool ok = FileObjectWrite(a->hostFile, position, buffer.data(), uint32_t(buffer.size()));
    Detail::ComputeMD5(buffer.data(), buffer.size(), het ? a->header.md5HetTable : a->header.md5BetTable);
    if (!ok) {
        fprintf(stderr, het ? "*** WriteArchiveChangesNew: writing hash table failed\n"
                            : "*** WriteArchiveChangesNew: writing block table failed\n");
        return false;
    }
    const int64_t c = a->header.md5ChunkSize;
    if (c > 0 && saved && !WriteChunkMD5s(a->hostFile, buffer.data(), position + d + 12, d + 12, c))
        return false;
    return saved;
}

bool WriteHetTable(ArchiveRecord* a) {
    return WriteExtendedTable(a, true);
}

bool WriteBetTable(ArchiveRecord* a) {
    return WriteExtendedTable(a, false);
}

// A wider name hash for a HET table whose insertion clashed: the table starts again empty with one
// more bit, and the BET's second name hash follows. Nothing is wider than 64 bits.
bool GrowHetNameHashWidth(ArchiveRecord* a, uint32_t width) {
    if (width >= 64) return false;
    InitHetTable(a->het.get(), a->het->entryCount, width + 1);
    SetBetNameHashWidth(a->bet.get(), width + 1);
    return true;
}

// The HET table of the names of the list file (and the special files).
bool FillHetFromNames(ArchiveRecord* a, const std::string& text) {
    char* copy = a->namePool.AddTextChunk(text.data(), text.size());
    NamePool names;
    ParseListfile(&names, copy, text.size());
    for (;;) {
        NameIterator it = BeginNames(&names);
        bool special = false;
        bool clashed = false;
        while (const char* name = NextName(&it, &special)) {
            const int32_t slot = FindHashEntry(a, name, true);
            if (slot < 0) {
                if (special) continue;
                return false;
            }
            if (!InsertHetEntry(a->het.get(), name, a->hashEntries[size_t(slot)].blockIndex, a->bet.get())) {
                clashed = true;
                break;
            }
        }
        if (!clashed) return true;
        // The walk starts again from the first name with the wider hash.
        if (!GrowHetNameHashWidth(a, a->het->nameHashWidth)) return false;
    }
}

// The HET table for the BET table's entries, 64-bit name hashes from the start; a failed fill
// leaves the archive without one.
void BuildHetFromNames(ArchiveRecord* a, const std::string& text) {
    if (!a->bet) return;
    const uint32_t n = a->bet->fileCount;
    SetBetNameHashWidth(a->bet.get(), 64);
    a->het.reset(new HetTable);
    InitHetTable(a->het.get(), n, 64);
    if (!FillHetFromNames(a, text)) a->het.reset();
}

bool WriteCompactTables(ArchiveRecord* a, const std::string& text) {
    if (!BuildBetFromBlockTable(a, false)) return false;
    BuildHetFromNames(a, text);
    if (a->het && !WriteHetTable(a)) return false;
    return WriteBetTable(a);
}

}  // namespace

bool WriteArchiveChanges(ArchiveRecord* a) {
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    a->locale = 0;
    a->platform = 0;
    a->checksumFlags = 1;
    bool ok = a->hostFile != nullptr;
    if (ok) {
        RebuildFreeList(a);
        CompactBlockTable(a);
        // Merged runs were compacted away; the map is rebuilt on the new
        // indexes before the special files may reuse free blocks.
        RebuildFreeList(a);
        std::string text;
        ok = WriteListFile(a, &text);
        if (ok) ok = WriteAttributeFile(a);
        if (ok && !RebuildHashTable(a, HashTableSizeFor(a->blockEntries.size()))) ok = false;
        if (ok && a->header.formatVersion >= 2 && !text.empty()) ok = WriteCompactTables(a, text);
        if (ok) ok = WriteHashTable(a);
        bool needsExtended = false;
        if (ok) ok = WriteBlockTable(a, &needsExtended, true);
        if (ok && needsExtended) ok = WriteExtendedBlockTable(a, true);
        if (ok) {
            a->archiveEnd = a->archiveStart + a->header.archiveSize64;
            ok = WriteArchiveHeader(a);
            if (!ok) fprintf(stderr, "*** WriteArchiveChanges: writing archive header failed\n");
        }
        if (ok && a->creation.setFileSizeOnWrite)
            ok = FileObjectSetSize(
                a->hostFile, int64_t(std::max(a->header.archiveSize64, a->creation.minimumHostFileSize)));
        if (ok && !FileObjectFlush(a->hostFile)) {
            fprintf(stderr, "*** WriteArchiveChanges: flushing archive failed\n");
            ok = false;
        }
    }
    if (--a->nameList.useCount > 0) {
        fprintf(stderr, "*** WriteArchiveChanges: listfile was Acquired more than Released\n");
    } else {
        a->nameList.useCount = 0;
        a->nameList.entries.clear();
        a->nameList.complete = false;
    }
    if (a->header.formatVersion >= 2) {
        a->hashEntries.clear();
        a->blockEntries.clear();
    }
    return ok;
}

bool WriteArchiveBlockTable(ArchiveRecord* a) {
    bool needsExtended = false;
    if (!WriteBlockTable(a, &needsExtended, false)) return false;
    if (needsExtended && !WriteExtendedBlockTable(a, false)) return false;
    if (!FileObjectFlush(a->hostFile)) {
        fprintf(stderr, "*** WriteArchiveBlockTable: flushing archive failed\n");
        return false;
    }
    return true;
}

bool RunPendingWriteBack(ArchiveRecord* a) {
    WriteBackFunction writeBack = a->writeBack;
    if (!writeBack) return true;
    bool ok = writeBack(a);
    a->writeBack = nullptr;
    // A failed write-back keeps the backup: the next open undoes it.
    if (ok && a->hostFile) {
        const std::string& host = a->hostFile->diskPath.empty() ? a->hostFile->name : a->hostFile->diskPath;
        if (!host.empty()) Vexmoor::File::Delete(BackupPathOf(host).c_str());
    }
    return ok;
}

}  // namespace Vexmoor::Pakvane
