/*
 * Builds archive images in memory with PkvFixture, damages some of them, and checks what
 * OpenArchive and InitializeTables make of them. Most tests go through Opened, which wraps the
 * bytes in a memory host file, opens it and exposes the resulting record. Tests that pass
 * SFILE_OPEN_LOAD_TABLES cover header and tables in one go; the others open the header alone and
 * may then call InitializeTables themselves to see its result. The repair switch and the range
 * hook are global, so tests that change them set them back at the end.
 */
#include "Packages/Pakvane/ArchiveTables.h"

#include <gtest/gtest.h>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

// An archive record over a memory host file holding `bytes`.
struct Opened {
    // The host file is opened on a pointer to this array, so the array has to outlive it and an
    // Opened must stay where it was built.
    ByteArray store;
    ArchiveRecord record;
    bool ok = false;

    Opened(const Bytes& bytes, uint32_t flags = 0) {
        store.bytes = bytes;
        record.hostFile = OpenMemoryFileObject(&store);
        record.name = "test.pkv";
        record.flags = flags;
        // An arbitrary value that OpenArchive must hand back through its out parameter.
        record.handle = 0x1234;
        uint64_t handle = 0;
        ok = OpenArchive(&record, flags, &handle);
        if (ok) {
            EXPECT_EQ(handle, 0x1234u);
        }
    }
    // Runs after failed opens too, since OpenArchive leaves the host file to its caller.
    ~Opened() { SFileReleaseFileObject(record.hostFile); }
};

// Each byte is 7 more than the one before, modulo 256: seed 1 gives 1, 8, 15. Different seeds make
// mixed-up files show.
Bytes Data(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// The names mix case and both kinds of slash, so lookups with another spelling show that hashing
// treats them alike.
PkvFixture::Archive TwoFiles(PkvFixture::Options o = {}) {
    PkvFixture::Archive a(std::move(o));
    a.AddStored("data\\one.bin", Data(100, 1));
    a.AddStored("Data/Two.txt", Data(33, 2));
    return a;
}

// The slot of `name` in the loaded hash table, -1 when absent.
int FindSlot(const ArchiveRecord& r, const char* name) {
    // Scans all slots instead of probing from a start slot. The index test comes first and skips
    // empty and deleted slots, whose markers lie far above the block count.
    for (size_t i = 0; i < r.hashEntries.size(); ++i) {
        const HashEntry& e = r.hashEntries[i];
        if (e.blockIndex < r.blockEntries.size() && e.hashA == HashFileName(1, name) &&
            e.hashB == HashFileName(2, name))
            return int(i);
    }
    return -1;
}

// Covers each accepted pair of version and header size. Both version 2 rows expect version 1,
// because validation rewrites them.
TEST(ArchiveTables, HeaderVersionsOpenAndLoad) {
    struct {
        uint16_t version;
        uint32_t headerSize;
        bool compress, ext;
        uint16_t expectVersion;
    } cases[] = {
        {0, 32, false, false, 0}, {1, 44, false, false, 1},  {1, 44, true, true, 1},
        {2, 44, false, false, 1}, {2, 68, false, false, 1},  {3, 208, false, false, 3},
        {3, 208, true, true, 3},  {4, 240, false, false, 4},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " size " << c.headerSize);
        PkvFixture::Options o;
        o.version = c.version;
        o.headerSize = c.headerSize;
        o.compressBlock = c.compress;
        // Version 0 has no field for the extended table's position.
        o.extTable = c.ext && c.version >= 1;
        Bytes bytes = TwoFiles(o).Build();
        Opened a(bytes, SFILE_OPEN_LOAD_TABLES);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.record.header.formatVersion, c.expectVersion);
        EXPECT_EQ(a.record.archiveStart, 0u);
        // The image holds nothing but the archive, so the derived or stored size must reach
        // exactly to its end.
        EXPECT_EQ(a.record.archiveEnd, bytes.size());
        EXPECT_EQ(a.record.creation.sectorSize, 4096u);
        EXPECT_EQ(a.record.checksumFlags, 5u);
        ASSERT_EQ(a.record.blockEntries.size(), 2u);
        int one = FindSlot(a.record, "DATA/ONE.BIN");
        ASSERT_GE(one, 0);
        const BlockEntry& b = a.record.blockEntries[a.record.hashEntries[one].blockIndex];
        EXPECT_EQ(b.fileSize, 100u);
        EXPECT_EQ(b.storedSize, 100u);
        EXPECT_EQ(b.flags, PkvFixture::kExists);
        // Data positions are relative to the archive's start, which is 0 here, so they index the
        // image directly.
        EXPECT_EQ(Bytes(bytes.begin() + b.dataPosition, bytes.begin() + b.dataPosition + 100), Data(100, 1));
        EXPECT_GE(FindSlot(a.record, "data\\two.TXT"), 0);
    }
}

TEST(ArchiveTables, Version2Of68BytesIgnoresItsNewerFields) {
    PkvFixture::Options o;
    o.version = 2;
    o.headerSize = 68;
    // A wild 64-bit size and BET/HET positions: ignored for a version-1 read.
    o.tweakHeader = [](Bytes& h) {
        // Offsets 44, 52 and 60 lie behind the first 44 bytes, the part that validation keeps for
        // version 2.
        PkvFixture::Put64(h, 44, 0xFFFFFFFFFFull);
        PkvFixture::Put64(h, 52, 0x123456789ull);
        PkvFixture::Put64(h, 60, 0x987654321ull);
    };
    Bytes bytes = TwoFiles(o).Build();
    Opened a(bytes, SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.record.header.formatVersion, 1);
    // The size is computed again from the table positions, and the cleared fields read as zero.
    EXPECT_EQ(a.record.header.archiveSize64, bytes.size());
    EXPECT_EQ(a.record.header.betTablePos, 0u);
    EXPECT_EQ(a.record.header.hetTablePos, 0u);
}

TEST(ArchiveTables, UserDataHeaderMovesTheArchiveStart) {
    Bytes arch = TwoFiles().Build();
    Bytes bytes = PkvFixture::UserDataHeader(Bytes{'h', 'i'}, 512);
    PkvFixture::Append(bytes, arch);
    Opened a(bytes, SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.record.archiveStart, 512u);
    // The user data follows its 12-byte header, while the archive starts at the distance of 512
    // given in that header.
    EXPECT_EQ(a.record.userDataPosition, 12u);
    EXPECT_EQ(a.record.userDataSize, 2u);
    EXPECT_EQ(a.record.archiveEnd, 512 + arch.size());
    EXPECT_EQ(a.record.hostFile->baseOffset, 512);
    // Tables were read relative to 512.
    EXPECT_GE(FindSlot(a.record, "data/one.bin"), 0);
}

TEST(ArchiveTables, UserDataHeaderWithZeroDistanceDoesNotStopTheSearch) {
    // The header is padded to one search step, so the archive behind it is the next candidate.
    Bytes bytes = PkvFixture::PadTo(PkvFixture::UserDataHeader({}, 0), 512);
    PkvFixture::Append(bytes, TwoFiles().Build());
    Opened a(bytes);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.record.archiveStart, 512u);

    // Only the looping header: the search ends, not found.
    Opened b(PkvFixture::PadTo(PkvFixture::UserDataHeader({}, 0), 2048));
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_NOT_ARCHIVE);
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "OpenArchive - SFILE_ERROR_NOT_ARCHIVE - test.pkv");
}

TEST(ArchiveTables, BackToBackArchivesAndLastArchiveMode) {
    PkvFixture::Archive first;
    first.AddStored("first", Data(10, 1));
    PkvFixture::Archive second;
    second.AddStored("second", Data(700, 2));
    Bytes one = first.Build();
    // The second archive has to begin at a multiple of 512, since the search goes on from the
    // first one's end rounded up to that.
    Bytes bytes = PkvFixture::PadTo(one, (one.size() + 511) / 512 * 512);
    const size_t secondStart = bytes.size();
    PkvFixture::Append(bytes, second.Build());
    PkvFixture::Append(bytes, Bytes(100, 0));  // trailing bytes after the last archive

    // Without the flag the first valid header wins, whatever follows it.
    Opened a(bytes, SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.record.archiveStart, 0u);
    EXPECT_GE(FindSlot(a.record, "first"), 0);

    // The search runs past the second archive into the trailing bytes, finds no header there and
    // goes back to the last valid position.
    Opened b(bytes, SFILE_OPEN_LOAD_TABLES | SFILE_OPEN_LAST_ARCHIVE);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.record.archiveStart, secondStart);
    EXPECT_GE(FindSlot(b.record, "second"), 0);
}

// Each case breaks one header rule. The image must fail when alone, and with a good archive
// appended the search must get past it.
TEST(ArchiveTables, InvalidCandidatesAreSkippedBy512Bytes) {
    struct {
        const char* what;
        std::function<void(PkvFixture::Options&)> damage;
    } cases[] = {
        {"version 1 with size 208", [](PkvFixture::Options& o) { o.headerSize = 208; }},
        {"version 0 with size 44", [](PkvFixture::Options& o) { o.version = 0, o.headerSize = 44; }},
        {"version 3 with size 200", [](PkvFixture::Options& o) { o.version = 3, o.headerSize = 200; }},
        {"version 3 with a wrong header digest",
         [](PkvFixture::Options& o) { o.version = 3, o.breakHeaderMd5 = true; }},
        {"block table past 16 x hash count",
         [](PkvFixture::Options& o) { o.tweakHeader = [](Bytes& h) { PkvFixture::Put32(h, 24, 1); }; }},
        {"hash table at 0",
         [](PkvFixture::Options& o) { o.tweakHeader = [](Bytes& h) { PkvFixture::Put32(h, 16, 0); }; }},
        {"block table beyond the file",
         [](PkvFixture::Options& o) {
             // Offset 20 holds the block table's position.
             o.tweakHeader = [](Bytes& h) { PkvFixture::Put32(h, 20, 0x7FFFFFFF); };
         }},
        {"extended table beyond the file",
         [](PkvFixture::Options& o) {
             o.extTable = true;
             // The archive holds one block, so the extended table may start at most 16 bytes
             // behind the block table's start; 40 is too far.
             o.tweakHeader = [](Bytes& h) { PkvFixture::Put64(h, 32, PkvFixture::Get32(h, 20) + 40); };
         }},
    };
    // With repair off, the outcome depends on the header checks alone.
    SFileSetRepairDisabled(true);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        PkvFixture::Options bad;
        c.damage(bad);
        PkvFixture::Archive broken(bad);
        broken.AddStored("bad", Data(5, 0));
        // Two search steps long, so the good archive appended below starts at 1024.
        Bytes bytes = PkvFixture::PadTo(broken.Build(), 1024);
        Detail::ClearErrorChain();
        {
            Opened alone(bytes);
            EXPECT_FALSE(alone.ok);
            EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_NOT_ARCHIVE);
        }
        PkvFixture::Append(bytes, TwoFiles().Build());
        Opened a(bytes);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.record.archiveStart, 1024u);
    }
    SFileSetRepairDisabled(false);
}

TEST(ArchiveTables, WrongHeaderDigestIsReported) {
    SFileSetRepairDisabled(true);
    PkvFixture::Options o;
    o.version = 3;
    o.breakHeaderMd5 = true;
    Detail::ClearErrorChain();
    Opened a(TwoFiles(o).Build());
    EXPECT_FALSE(a.ok);
    // OpenArchive adds an entry of this level for the wrong digest, apart from the final not-found
    // error.
    EXPECT_TRUE(Detail::ErrorChainHasLevel(kArchiveErrorLevel));
    SFileSetRepairDisabled(false);
    // Repair on, but nothing can refetch the header: still rejected.
    Opened b(TwoFiles(o).Build());
    EXPECT_FALSE(b.ok);
}

TEST(ArchiveTables, HeaderAtStartDoesNotSearch) {
    // The archive at 512 would be found by a normal search, so a failure shows that only position
    // 0 was tried.
    Bytes bytes(512, 0);
    PkvFixture::Append(bytes, TwoFiles().Build());
    Opened a(bytes, SFILE_OPEN_HEADER_AT_START);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_NOT_ARCHIVE);
    Opened b(TwoFiles().Build(), SFILE_OPEN_HEADER_AT_START);
    EXPECT_TRUE(b.ok);
}

TEST(ArchiveTables, NoSetSizeAndStreamingFlags) {
    Opened a(TwoFiles().Build(), SFILE_OPEN_NO_SET_SIZE | SFILE_OPEN_STREAMING);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.record.creation.setFileSizeOnWrite, 0);
    // The streaming flag is dropped from the record once the open has succeeded.
    EXPECT_EQ(a.record.flags & SFILE_OPEN_STREAMING, 0u);
}

TEST(ArchiveTables, StreamingRangesMustBeLocal) {
    // No range is local, so the open stops before its first window read.
    Detail::SetRangeLocalHook([](const FileObject*, uint64_t, uint64_t) { return false; });
    Opened a(TwoFiles().Build(), SFILE_OPEN_STREAMING);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_NOT_LOCAL);
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "OpenArchive - not local");
    // The window is local but the tables are not.
    Detail::SetRangeLocalHook([](const FileObject*, uint64_t pos, uint64_t) { return pos == 0; });
    Opened b(TwoFiles().Build(), SFILE_OPEN_STREAMING | SFILE_OPEN_LOAD_TABLES);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INIT_TABLES);
    Detail::SetRangeLocalHook(nullptr);
}

TEST(ArchiveTables, DeletedSlotsLoadAndBadBlockIndexEmptiesTheArchive) {
    PkvFixture::Options o;
    o.tweakTables = [](std::vector<PkvFixture::HashSlot>& slots, std::vector<PkvFixture::BlockRow>&) {
        for (auto& s : slots)
            if (s.blockIndex == 0xFFFFFFFF) {
                // Turns one empty slot into a deleted one, which the loader must accept as well.
                s.blockIndex = 0xFFFFFFFE;
                break;
            }
    };
    Opened a(TwoFiles(o).Build(), SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.record.blockEntries.size(), 2u);

    o.tweakTables = [](std::vector<PkvFixture::HashSlot>& slots, std::vector<PkvFixture::BlockRow>&) {
        for (auto& s : slots)
            if (s.blockIndex == 1) s.blockIndex = 2;  // equal to the block count
    };
    // Opened without loading the tables, so the result of InitializeTables can be seen directly.
    Opened b(TwoFiles(o).Build());
    ASSERT_TRUE(b.ok);
    EXPECT_FALSE(InitializeTables(&b.record));
    EXPECT_TRUE(b.record.tablesLoaded);
    EXPECT_TRUE(b.record.blockEntries.empty());
    // The failed load leaves the empty state: no blocks and a single empty slot.
    ASSERT_EQ(b.record.hashEntries.size(), 1u);
    EXPECT_EQ(b.record.hashEntries[0].blockIndex, kHashSlotEmpty);
    EXPECT_TRUE(InitializeTables(&b.record));  // empty from now on

    // With the load flag, the same damage makes the whole open fail.
    Opened c(TwoFiles(o).Build(), SFILE_OPEN_LOAD_TABLES);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INIT_TABLES);
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "OpenArchive - INIT TABLE ERROR - test.pkv");
}

TEST(ArchiveTables, ReservedByteIsClearedAndLocalesKept) {
    PkvFixture::Archive arch;
    arch.AddStored("x", Data(3, 0), PkvFixture::kExists, 0x407, 2);
    PkvFixture::Options o;
    o.tweakTables = [](std::vector<PkvFixture::HashSlot>& slots, std::vector<PkvFixture::BlockRow>&) {
        for (auto& s : slots)
            if (s.blockIndex == 0) s.reserved = 0x55;
    };
    PkvFixture::Archive tweaked(o);
    tweaked.AddStored("x", Data(3, 0), PkvFixture::kExists, 0x407, 2);
    Opened a(tweaked.Build(), SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(a.ok);
    int slot = FindSlot(a.record, "x");
    ASSERT_GE(slot, 0);
    // The loader ignores the stored byte and writes zero, while locale and platform come through
    // unchanged.
    EXPECT_EQ(a.record.hashEntries[slot].reserved, 0);
    EXPECT_EQ(a.record.hashEntries[slot].locale, 0x407);
    EXPECT_EQ(a.record.hashEntries[slot].platform, 2);
}

// The header is valid without any blocks, but InitializeTables refuses a zero count: false on the
// first call, true on the empty archive afterwards.
TEST(ArchiveTables, ZeroCountsOpenButHoldNothing) {
    PkvFixture::Archive empty;
    Opened a(empty.Build());
    ASSERT_TRUE(a.ok);
    EXPECT_FALSE(InitializeTables(&a.record));
    EXPECT_TRUE(a.record.blockEntries.empty());
    EXPECT_TRUE(InitializeTables(&a.record));
}

TEST(ArchiveTables, CompressedHashTableSetsTheFlag) {
    PkvFixture::Options o;
    // 256 slots take 4096 bytes, nearly all of them identical empty slots, so the stored form is
    // shorter and the loader takes it as compressed.
    o.hashCount = 256;
    o.compressHash = true;
    Opened a(TwoFiles(o).Build(), SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.record.tablesCompressed);
    EXPECT_EQ(a.record.hashEntries.size(), 256u);
    EXPECT_GE(FindSlot(a.record, "data/one.bin"), 0);

    Opened plain(TwoFiles().Build(), SFILE_OPEN_LOAD_TABLES);
    EXPECT_FALSE(plain.record.tablesCompressed);
}

TEST(ArchiveTables, HugeCountsInATinyFileAreRefused) {
    // The header claims 2^28 hash slots stored compressed in a few bytes and
    // 2^28 blocks: loading must fail before anything that size is allocated.
    PkvFixture::Options o;
    o.tweakHeader = [](Bytes& h) {
        // Offsets 24 and 28 hold the hash and block counts. 2^28 slots of 16 bytes are 2^32 bytes,
        // just over the 32-bit limit in TableFitsMemory.
        PkvFixture::Put32(h, 24, 0x10000000);
        PkvFixture::Put32(h, 28, 0x10000000);
    };
    Bytes bytes = TwoFiles(o).Build();
    Opened a(bytes);
    // The header passes, because tables may be stored in less space than their counts imply; the
    // refusal comes only with the load.
    ASSERT_TRUE(a.ok);
    EXPECT_FALSE(InitializeTables(&a.record));
    EXPECT_TRUE(a.record.blockEntries.empty());
}

TEST(ArchiveTables, ExtendedTableAddsHighWords) {
    PkvFixture::Options o;
    o.extTable = true;
    o.dataHighWord = 3;
    // Keep the stored sizes consistent while the positions point past 4 GiB.
    Opened a(TwoFiles(o).Build(), SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(a.ok);
    // The block table supplies the low 32 bits and the extended table the word above them.
    for (const BlockEntry& b : a.record.blockEntries) EXPECT_EQ(b.dataPosition >> 32, 3u);
}

TEST(ArchiveTables, TableDigestsAreCheckedWithChunkMd5s) {
    PkvFixture::Options o;
    o.version = 3;
    o.md5ChunkSize = 4096;
    Opened good(TwoFiles(o).Build(), SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(good.ok);
    EXPECT_EQ(good.record.blockEntries.size(), 2u);

    // Flips one bit of the stored digest. The header still opens, so the failure comes from the
    // table check.
    o.tweakHeader = [](Bytes& h) { h[128] ^= 1; };  // hash table digest
    Opened bad(TwoFiles(o).Build());
    ASSERT_TRUE(bad.ok);
    EXPECT_FALSE(InitializeTables(&bad.record));

    // Without chunk MD5s the digest slots are not read.
    o.md5ChunkSize = 0;
    // The digest is still damaged here, yet the tables load because a chunk size of zero skips the
    // comparison.
    Opened unchecked(TwoFiles(o).Build(), SFILE_OPEN_LOAD_TABLES);
    EXPECT_TRUE(unchecked.ok);
}

TEST(ArchiveTables, TruncatedTablesFailToLoad) {
    Bytes bytes = TwoFiles().Build();
    bytes.resize(bytes.size() - 8);  // cut into the block table
    // The header's size field is set to the shortened length. The block table then has 24 stored
    // bytes where 32 are expected, is taken as compressed and fails to decompress.
    PkvFixture::Put32(bytes, 8, uint32_t(bytes.size()));
    Opened a(bytes);
    // Rejecting the header would be acceptable too; if it opens, loading must fail.
    if (a.ok) {
        EXPECT_FALSE(InitializeTables(&a.record));
    }
}

TEST(ArchiveTables, MD5IndexFindsBlocksInOrder) {
    Opened a(TwoFiles().Build(), SFILE_OPEN_LOAD_TABLES);
    ASSERT_TRUE(a.ok);
    uint8_t m1[16] = {1}, m2[16] = {2};
    // Two more entries are added by hand, so one digest is shared by blocks 0, 2 and 3 and the
    // other belongs to block 1 alone.
    a.record.blockEntries.resize(4);
    std::memcpy(a.record.blockEntries[0].md5, m1, 16);
    std::memcpy(a.record.blockEntries[1].md5, m2, 16);
    std::memcpy(a.record.blockEntries[2].md5, m1, 16);
    std::memcpy(a.record.blockEntries[3].md5, m1, 16);
    // Clearing both the flag and the map makes the first lookup build the index from the changed
    // entries.
    a.record.md5IndexBuilt = false;
    a.record.md5Index.clear();
    struct {
        const uint8_t* md5;
        int32_t from, expect;
    } cases[] = {{m1, -1, 0}, {m1, 1, 2}, {m1, 3, 3}, {m1, 9, 3}, {m2, 0, 1}, {m2, -1, 1}};
    // For the shared digest, a start of 1 skips block 0 and gives 2, a start of 3 gives 3 itself,
    // and a start of 9 falls back to the last match.
    for (auto c : cases) EXPECT_EQ(FindBlockByMD5(&a.record, c.md5, &c.from), c.expect) << c.from;
    uint8_t none[16] = {9};
    EXPECT_EQ(FindBlockByMD5(&a.record, none, nullptr), -1);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
