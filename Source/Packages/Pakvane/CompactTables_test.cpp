/*
 * Tests the two compact tables alone and then inside whole archives. The first group fills tables
 * through the insert and build calls or sets slots by hand, and checks widths, probing, saving and
 * refusal of damaged data. The second group writes archives made by PkvFixture to a temporary
 * directory, opens them with or without SFILE_OPEN_COMPACT_TABLES and reads files back. There
 * "hidden.bin" shows which tables answered, because the classic hash table does not list it.
 */
#include "Packages/Pakvane/CompactTables.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

TEST(CompactTables, SlotCountsAndIndexWidths) {
    // Slots are n * 100 / 75 rounded down, so 4 entries give 5; the width is the bit length of n
    // itself, 3 bits for 4. An empty table has neither slots nor index bits.
    struct {
        uint32_t n, slots, width;
    } cases[] = {{3, 4, 2}, {4, 5, 3}, {75, 100, 7}, {1, 1, 1}, {0, 0, 0}};
    for (auto& c : cases) {
        HetTable het;
        InitHetTable(&het, c.n, 64);
        EXPECT_EQ(het.slotCount, c.slots) << c.n;
        EXPECT_EQ(het.indexWidth, c.width) << c.n;
        EXPECT_EQ(het.indexTotalWidth, c.width) << c.n;
        EXPECT_EQ(het.hashes.size(), c.slots);
        // The index bits are rounded up to whole bytes: 100 slots of 7 bits are 700 bits, or 88
        // bytes.
        EXPECT_EQ(GetHetSaveSize(het), 32 + c.slots + (c.slots * c.width + 7) / 8);
    }
    HetTable narrow;
    InitHetTable(&narrow, 10, 40);
    EXPECT_EQ(narrow.andMask, (1ull << 40) - 1);
    EXPECT_EQ(narrow.orMask, 1ull << 39);
}

TEST(CompactTables, NameHashFoldsCaseAndSlashesOnly) {
    EXPECT_EQ(HashFileName64("Data/Sub/X.BIN"), HashFileName64("data\\sub\\x.bin"));
    EXPECT_NE(HashFileName64("a.bin"), HashFileName64("b.bin"));
    // The fixture names files in test archives with its own hash call, so the two must agree for
    // those archives to be readable.
    EXPECT_EQ(HashFileName64("Data/Sub/X.BIN"), PkvFixture::Archive::Hash64("data\\sub\\x.bin"));
    // Only the first 259 characters count.
    std::string longA(300, 'a'), longB(300, 'a');
    // Position 280 lies past the part that is hashed, so the two long names must collide.
    longB[280] = 'b';
    EXPECT_EQ(HashFileName64(longA.c_str()), HashFileName64(longB.c_str()));
    EXPECT_EQ(HashFileName64(nullptr), HashFileName64(""));
}

// A BET table of n entries whose second name hashes go with a HET name hash
// of `hetWidth` bits.
void MakeBet(BetTable* bet, uint32_t n, uint32_t hetWidth) {
    InitBetTable(bet, n, 0);
    // One flag value is enough here, since these tests use the second hashes and no packed
    // entries.
    bet->flagValues = {0x80000000};
    // ASSERT_TRUE returns from the function it stands in, which must therefore be void; that is
    // why the table is filled through a pointer.
    ASSERT_TRUE(SetBetNameHashWidth(bet, hetWidth));
}

// Eight entries make 10 slots, so five names leave empty slots and the search for a missing name
// can end at one.
TEST(CompactTables, InsertFindAndTag) {
    HetTable het;
    InitHetTable(&het, 8, 64);
    BetTable bet;
    MakeBet(&bet, 8, 64);
    const char* names[] = {"a.txt", "B/c.bin", "d\\e\\f", "g", "(listfile)"};
    for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(InsertHetEntry(&het, names[i], i, &bet)) << names[i];
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(FindHetEntryByName(het, names[i], bet), i);
    // Stored as "B/c.bin"; case and slash are folded before hashing, so this spelling finds the
    // same entry.
    EXPECT_EQ(FindHetEntryByName(het, "b\\C.BIN", bet), 1u);
    EXPECT_EQ(FindHetEntryByName(het, "missing", bet), kHetNotFound);
    // The same name twice, or an index beyond the BET table, is refused.
    EXPECT_FALSE(InsertHetEntry(&het, "A.TXT", 6, &bet));
    // The BET has 8 entries, so 7 is the last index it accepts.
    EXPECT_FALSE(InsertHetEntry(&het, "new", 8, &bet));

    // With 64 bits the tag is the hash's top byte with bit 7 forced on.
    uint64_t h = HashFileName64("a.txt");
    uint8_t tag = uint8_t(h >> 56) | 0x80;
    // The start slot comes from the hash with its top bit already set. The loop then follows the
    // probe path, as an earlier name could have taken the slot.
    uint64_t slot = (h | 1ull << 63) % het.slotCount;
    while (het.hashes[slot] != tag) slot = (slot + 1) % het.slotCount;
    // "a.txt" went in first, so its slot must hold index 0.
    EXPECT_EQ(GetBitField(het.indexBits.get(), slot * het.indexTotalWidth, het.indexWidth), 0u);
    // Entry 0 starts at bit 0, and a 64-bit hash leaves its low 56 bits for the BET.
    EXPECT_EQ(GetBitField(bet.nameHashBits.get(), 0, 56), h & ((1ull << 56) - 1));
}

// Sets up by hand two neighbouring slots with the same tag, which real names would rarely produce.
TEST(CompactTables, MatchingTagWithAnotherSecondHashIsPassedOver) {
    HetTable het;
    InitHetTable(&het, 4, 64);
    BetTable bet;
    MakeBet(&bet, 4, 64);
    // InitHetTable does not create the index array. InsertHetEntry would, but this test bypasses
    // it.
    het.indexBits.reset(new Util::BitArray(int32_t(het.slotCount * het.indexTotalWidth)));
    const uint64_t v = HashFileName64("x") | 1ull << 63;
    const uint64_t start = v % het.slotCount;
    const uint8_t tag = uint8_t(v >> 56);
    // Start slot: same tag, index 1, whose second hash differs; next slot: the real entry.
    het.hashes[start] = tag;
    SetBitField(het.indexBits.get(), start * het.indexTotalWidth, het.indexWidth, 1);
    // Second hashes are 56 bits apart, so entry 1 starts at bit 56. Flipping the lowest bit makes
    // it differ while the tag still fits.
    SetBitField(bet.nameHashBits.get(), 56, 56, (v & ((1ull << 56) - 1)) ^ 1);
    uint64_t next = (start + 1) % het.slotCount;
    het.hashes[next] = tag;
    SetBitField(het.indexBits.get(), next * het.indexTotalWidth, het.indexWidth, 2);
    SetBitField(bet.nameHashBits.get(), 2 * 56, 56, v & ((1ull << 56) - 1));
    // Index 1 would mean the tag alone had decided; kHetNotFound would mean the search stopped at
    // the first mismatch.
    EXPECT_EQ(FindHetEntryByName(het, "x", bet), 2u);
}

// Six entries make 8 slots and none is left empty, so only the return to the start slot can end
// the two loops.
TEST(CompactTables, FullTableWithoutMatchEndsAfterOneRound) {
    HetTable het;
    InitHetTable(&het, 6, 64);
    BetTable bet;
    MakeBet(&bet, 6, 64);
    het.indexBits.reset(new Util::BitArray(int32_t(het.slotCount * het.indexTotalWidth)));
    for (auto& b : het.hashes) b = 0x01;  // tags always have bit 7 set: no slot matches
    EXPECT_EQ(FindHetEntryByName(het, "anything", bet), kHetNotFound);
    EXPECT_FALSE(InsertHetEntry(&het, "anything", 0, &bet));
}

// The caller owns the returned record; the tests put it in a unique_ptr at once.
ArchiveRecord* RecordWith(std::vector<BlockEntry> blocks) {
    auto a = new ArchiveRecord;
    a->blockEntries = std::move(blocks);
    return a;
}

// The stored size comes before the file size here, the reverse of their order in the packed entry.
BlockEntry Entry(uint64_t pos, uint64_t stored, uint64_t size, uint32_t flags) {
    BlockEntry e;
    e.dataPosition = pos;
    e.storedSize = stored;
    e.fileSize = size;
    e.flags = flags;
    return e;
}

TEST(CompactTables, BetWidthsFollowTheLargestValues) {
    // In the first case 300 needs 9 bits, size 9 needs 4 and stored size 7 needs 3, and a single
    // flag value needs no index. Two flag values take 2 bits because the width covers the count.
    // Position 2^32 needs 33 bits, while empty files leave both sizes without any.
    struct {
        const char* what;
        std::vector<BlockEntry> blocks;
        uint32_t wPos, wSize, wStored, wFlag, flags;
    } cases[] = {
        {"one flag value", {Entry(100, 5, 5, 0x80000000), Entry(300, 7, 9, 0x80000000)}, 9, 4, 3, 0, 1},
        {"two flag values", {Entry(1, 1, 1, 0x80000000), Entry(2, 1, 1, 0x80000200)}, 2, 1, 1, 2, 2},
        {"2^32 position, empty files", {Entry(1ull << 32, 0, 0, 0x80000000)}, 33, 0, 0, 0, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ArchiveRecord> a(RecordWith(c.blocks));
        // With drop set the block entries are released, so the values checked below can come only
        // from the packed table.
        ASSERT_TRUE(BuildBetFromBlockTable(a.get(), true));
        EXPECT_TRUE(a->blockEntries.empty());
        const BetTable& bet = *a->bet;
        EXPECT_EQ(bet.widths[kBetPosition], c.wPos);
        EXPECT_EQ(bet.widths[kBetFileSize], c.wSize);
        EXPECT_EQ(bet.widths[kBetStoredSize], c.wStored);
        EXPECT_EQ(bet.widths[kBetFlagIndex], c.wFlag);
        EXPECT_EQ(bet.flagValues.size(), c.flags);
        EXPECT_EQ(bet.entryWidth, c.wPos + c.wSize + c.wStored + c.wFlag);
        EXPECT_EQ(bet.positions[kBetFileSize], c.wPos);
        for (uint32_t i = 0; i < c.blocks.size(); ++i) {
            BlockEntry e;
            ASSERT_TRUE(DecodeBetEntry(bet, i, &e));
            EXPECT_EQ(e.dataPosition, c.blocks[i].dataPosition);
            EXPECT_EQ(e.storedSize, c.blocks[i].storedSize);
            EXPECT_EQ(e.fileSize, c.blocks[i].fileSize);
            EXPECT_EQ(e.flags, c.blocks[i].flags);
        }
        // One past the last entry: decoding must fail and still leave the output zeroed.
        BlockEntry beyond;
        EXPECT_FALSE(DecodeBetEntry(bet, uint32_t(c.blocks.size()), &beyond));
        EXPECT_EQ(beyond.flags, 0u);
    }
}

// The HET takes 37 bytes: 32 of header, 4 slots and 8 index bits. The BET takes 112: 76 of header,
// 12 of flag values, 12 for three 30-bit entries and 12 for three 32-bit second hashes.
TEST(CompactTables, SaveAndLoadRoundTrip) {
    std::unique_ptr<ArchiveRecord> a(RecordWith(
        {Entry(208, 100, 100, 0x80000000), Entry(308, 50, 4000, 0x80000200), Entry(358, 0, 0, 0x82000000)}));
    // BuildBetFromBlockTable passes the record's flags on to InitBetTable, so they have to be set
    // before the build.
    a->flags = SFILE_OPEN_KEEP_SIGNATURE_MARKS;
    ASSERT_TRUE(BuildBetFromBlockTable(a.get(), false));
    BetTable& bet = *a->bet;
    // The build leaves the second hashes out and InsertHetEntry refuses a BET without them. The
    // width must match the 40 bits given to the HET below.
    ASSERT_TRUE(SetBetNameHashWidth(&bet, 40));
    HetTable het;
    InitHetTable(&het, 3, 40);
    const char* names[] = {"one", "two\\2", "three"};
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(InsertHetEntry(&het, names[i], i, &bet));

    Bytes hetBytes(GetHetSaveSize(het)), betBytes(GetBetSaveSize(bet));
    // One byte too few must be refused.
    EXPECT_FALSE(SaveHashEntryTableToBuffer(het, hetBytes.data(), hetBytes.size() - 1));
    EXPECT_FALSE(SaveBlockTableToBuffer(bet, nullptr, betBytes.size()));
    ASSERT_TRUE(SaveHashEntryTableToBuffer(het, hetBytes.data(), hetBytes.size()));
    ASSERT_TRUE(SaveBlockTableToBuffer(bet, betBytes.data(), betBytes.size()));
    EXPECT_EQ(PkvFixture::Get32(hetBytes, 0), hetBytes.size());
    EXPECT_EQ(PkvFixture::Get32(betBytes, 0), betBytes.size());
    EXPECT_EQ(PkvFixture::Get32(betBytes, 72), 3u);  // flag count

    auto het2 = LoadHetTable(hetBytes.data(), hetBytes.size());
    // The loader takes the attribute flags from its caller, so they are given again instead of
    // being expected from the saved bytes.
    auto bet2 = LoadBetTable(betBytes.data(), betBytes.size(), SFILE_OPEN_KEEP_SIGNATURE_MARKS);
    ASSERT_TRUE(het2 && bet2);
    EXPECT_TRUE(bet2->keepsSignatureMarks);
    for (uint32_t i = 0; i < 3; ++i) {
        // Both loaded tables are used together, so this fails if either the slots or the second
        // hashes were damaged on the way.
        EXPECT_EQ(FindHetEntryByName(*het2, names[i], *bet2), i);
        BlockEntry x, y;
        ASSERT_TRUE(DecodeBetEntry(bet, i, &x));
        ASSERT_TRUE(DecodeBetEntry(*bet2, i, &y));
        EXPECT_EQ(x.dataPosition, y.dataPosition);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.fileSize, y.fileSize);
    }
}

TEST(CompactTables, LoadRefusesBrokenData) {
    HetTable het;
    InitHetTable(&het, 4, 64);
    // Four entries give 32 + 5 + 2 = 39 bytes. The unchanged bytes are loaded first, so a refusal
    // below comes from the one changed value or length.
    Bytes good(GetHetSaveSize(het));
    ASSERT_TRUE(SaveHashEntryTableToBuffer(het, good.data(), good.size()));
    ASSERT_TRUE(LoadHetTable(good.data(), good.size()));
    struct {
        const char* what;
        size_t at;
        uint32_t value;
        size_t length;
    } het_cases[] = {
        {"short", 0, uint32_t(good.size()), 31},
        {"table size beyond the data", 0, uint32_t(good.size() + 1), good.size()},
        {"name hash width 7", 12, 7, good.size()},
        {"name hash width 65", 12, 65, good.size()},
        {"more hashes than slots", 8, 6, good.size()},
        {"index table larger than its bits", 28, 100, good.size()},
    };
    for (auto& c : het_cases) {
        Bytes b = good;
        PkvFixture::Put32(b, c.at, c.value);
        EXPECT_FALSE(LoadHetTable(b.data(), c.length)) << c.what;
    }

    // One byte less than the header.
    Bytes bet75(75, 0);
    PkvFixture::Put32(bet75, 0, 75);
    EXPECT_FALSE(LoadBetTable(bet75.data(), bet75.size(), 0));
    Bytes bet76(76, 0);
    PkvFixture::Put32(bet76, 0, 76);
    // A header alone, with zero entries and zero flag values, is a valid empty table.
    EXPECT_TRUE(LoadBetTable(bet76.data(), bet76.size(), 0));
    // One flag value would need 76 + 4 = 80 bytes.
    PkvFixture::Put32(bet76, 72, 1);  // a flag value that is not there
    EXPECT_FALSE(LoadBetTable(bet76.data(), bet76.size(), 0));
    // A huge count in a few bytes is refused before anything is allocated.
    Bytes huge(76, 0);
    PkvFixture::Put32(huge, 0, 76);
    // 76 bytes allow 76 * 8 + 4096 = 4704 entries. The digest flag would otherwise ask for 16
    // bytes for each of about four billion.
    PkvFixture::Put32(huge, 4, 0xFFFFFFFF);
    PkvFixture::Put32(huge, 12, 64);
    EXPECT_FALSE(LoadBetTable(huge.data(), huge.size(), SFILE_OPEN_KEEP_MD5));
}

// ---- Archives with compact tables ----

class CompactArchive : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvcompactXXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer.
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        // The archives are closed before their files are removed from under them.
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    // Writes the bytes to a new file and opens it. A failed open is recorded as a test failure and
    // gives 0; handles of opened archives are kept for TearDown. The file name counts the open
    // archives, so an archive still in use is not overwritten.
    uint64_t Open(const Bytes& bytes, uint32_t flags) {
        std::string p = dir_ + "/a" + std::to_string(opened_.size()) + ".pkv";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), 0, flags | SFILE_OPEN_LOAD_TABLES, &h));
        if (h) opened_.push_back(h);
        return h;
    }
    Bytes Read(uint64_t h, const char* name) {
        SFileHandle f = nullptr;
        // A file that cannot be opened gives empty bytes, which tests use as the sign of a missing
        // name. A file of length zero would look the same.
        if (SFileOpenFileEx(h, name, nullptr, 0, &f, nullptr, -1) != 1) return {};
        Bytes out(size_t(SFileGetFileSize(f)));
        uint32_t got = 0;
        EXPECT_TRUE(SFileReadFile(f, out.data(), uint32_t(out.size()), &got));
        SFileCloseFile(f);
        return out;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

Bytes Text(size_t n, char c) {
    return Bytes(n, uint8_t(c));
}

// Three files; "hidden.bin" is left out of the classic hash table, so only
// the HET table can find it.
PkvFixture::Archive ThreeFiles(PkvFixture::Options o) {
    o.version = 3;
    o.compact = true;
    // "hidden.bin" is added third and so has block index 2. Emptying its slot hides the name from
    // the classic lookup while its block stays in place.
    o.tweakTables = [](std::vector<PkvFixture::HashSlot>& slots, std::vector<PkvFixture::BlockRow>&) {
        for (auto& s : slots)
            if (s.blockIndex == 2) s = PkvFixture::HashSlot{};
    };
    PkvFixture::Archive a(std::move(o));
    a.AddStored("Data/One.txt", Text(100, 'a'));
    Bytes big = Text(9000, 'b');
    // Added as raw sectored data, so a read has to put the file together from several sectors.
    a.AddRaw({"data\\big.bin", PkvFixture::SectoredFile(big, {}), uint32_t(big.size()),
              PkvFixture::kExists | 0x200});
    a.AddStored("hidden.bin", Text(7, 'h'));
    return a;
}

// Runs the same reads over plain tables, compressed tables and tables with 40-bit hashes.
TEST_F(CompactArchive, OpenedCompactTheHetAndBetAnswer) {
    struct {
        const char* what;
        PkvFixture::Options o;
    } cases[3];
    cases[0].what = "plain";
    cases[1].what = "compressed";
    cases[1].o.compressCompact = true;
    cases[2].what = "40-bit hashes";
    cases[2].o.hetHashWidth = 40;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = ThreeFiles(c.o).Build();
        uint64_t h = Open(bytes, SFILE_OPEN_COMPACT_TABLES);
        ArchiveRef a(h);
        ASSERT_TRUE(a);
        EXPECT_TRUE(HasCompactTables(a.get()));
        // With both classic lists empty, the reads below can be answered only from the compact
        // tables.
        EXPECT_TRUE(a->hashEntries.empty() && a->blockEntries.empty());
        EXPECT_EQ(a->tablesCompressed, c.o.compressCompact);
        a.Release();
        EXPECT_EQ(Read(h, "hidden.bin"), Text(7, 'h'));
        // The spelling differs from the stored name, so the HET path must fold case as well.
        EXPECT_EQ(Read(h, "data/one.TXT"), Text(100, 'a'));
        EXPECT_EQ(Read(h, "Data/Big.bin"), Text(9000, 'b'));
        EXPECT_TRUE(Read(h, "nothing").empty());
        EXPECT_TRUE(SFileCheckArchive(h));
    }
}

TEST_F(CompactArchive, WithoutTheFlagTheClassicTablesAnswer) {
    uint64_t h = Open(ThreeFiles({}).Build(), 0);
    EXPECT_EQ(Read(h, "Data/One.txt"), Text(100, 'a'));
    // The archive does carry a HET table that lists the name. Not finding it shows that the table
    // is left unused without the flag.
    EXPECT_TRUE(Read(h, "hidden.bin").empty());
}

// Each case breaks one limit of the loaders: 20 bytes are less than the 32-byte HET header, a BET
// size of 2^30 is beyond the data, and 70 exceeds the widest hash of 64 bits. The archive must
// still open.
TEST_F(CompactArchive, BrokenCompactTablesFallBackToTheClassicOnes) {
    struct {
        const char* what;
        std::function<void(Bytes&, Bytes&)> tweak;
    } cases[] = {
        {"het too short", [](Bytes& het, Bytes&) { het.resize(20); }},
        {"bet table size too large", [](Bytes&, Bytes& bet) { PkvFixture::Put32(bet, 0, 1 << 30); }},
        {"het name hash width 70", [](Bytes& het, Bytes&) { PkvFixture::Put32(het, 12, 70); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        PkvFixture::Options o;
        o.tweakCompact = c.tweak;
        uint64_t h = Open(ThreeFiles(o).Build(), SFILE_OPEN_COMPACT_TABLES);
        {
            // The inner block ends the reference before the files are read.
            ArchiveRef a(h);
            EXPECT_FALSE(a->het);
            EXPECT_FALSE(a->hashEntries.empty());
        }
        EXPECT_EQ(Read(h, "Data/One.txt"), Text(100, 'a'));
        // The classic tables do not list this name, so finding it would mean the damaged tables
        // were still in use.
        EXPECT_TRUE(Read(h, "hidden.bin").empty());
    }
}

TEST_F(CompactArchive, CompactTableDigestsAreChecked) {
    PkvFixture::Options o;
    o.md5ChunkSize = 4096;
    Bytes bytes = ThreeFiles(o).Build();
    // Flip one byte of the stored HET: its digest no longer matches and,
    // with repair off, the classic tables are used.
    uint64_t hetPos = PkvFixture::Get32(bytes, 60);
    bytes[hetPos + 20] ^= 1;
    // The switch takes no archive handle, so it is turned back right after the open to keep later
    // tests unaffected.
    SFileSetRepairDisabled(true);
    uint64_t h = Open(bytes, SFILE_OPEN_COMPACT_TABLES);
    SFileSetRepairDisabled(false);
    ArchiveRef a(h);
    EXPECT_FALSE(a->het);
}

// This archive is built without the compact option, so the packed block table has to be made from
// its classic one when it is opened.
TEST_F(CompactArchive, ClassicArchiveOpenedCompactKeepsItsBlocksPacked) {
    PkvFixture::Archive a;
    a.AddStored("x.txt", Text(10, 'x'));
    a.AddStored("y.txt", Text(20, 'y'));
    a.AddListFile();
    uint64_t h = Open(a.Build(), SFILE_OPEN_COMPACT_TABLES);
    {
        ArchiveRef r(h);
        EXPECT_TRUE(r->bet);
        EXPECT_TRUE(r->blockEntries.empty());
        // Two files and the list file, counted although blockEntries is empty.
        EXPECT_EQ(GetArchiveBlockCount(r.get()), 3u);
    }
    // Reading the second file shows that its position and sizes survived the packing.
    EXPECT_EQ(Read(h, "y.txt"), Text(20, 'y'));
    EXPECT_TRUE(SFileCheckArchive(h));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
