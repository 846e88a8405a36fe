/*
 * Tests list-file parsing, name order and name iteration on in-memory pools, and the attributes
 * data and refused list files on small archives. The archive tests build bytes with PkvFixture or
 * write through the SFile calls, put them in a temporary directory, open them and inspect the
 * ArchiveRecord behind the handle. That record is used only between open and close, so values
 * needed later are copied out first. Expected sizes and offsets are spelled out as sums, so a
 * change of layout shows which part moved.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Pakvane/testdata/PkvFixtureReader.h"
#include "System/File/FileError.h"

namespace Vexmoor::Pakvane {
namespace {

// The pool holds pointers into its own text chunk, so the names are copied into strings before the
// pool goes out of scope.
std::vector<std::string> Parse(const std::string& text) {
    NamePool pool;
    LoadListfileText(&pool, text.data(), text.size());
    return std::vector<std::string>(pool.Names().begin(), pool.Names().end());
}

TEST(ListFile, LineEnds) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb\n", {"a", "b"}},  // a line feed after a line end belongs to it
        {"a\r\nb", {"a"}},         // text after the last line end is not a name
        {"a\rb\r", {"a", "b"}},
        {"", {}},
        // A foreign empty line: the name begins with the line-end byte.
        {"a\r\n\r\nb\r\n", {"a", "\r", "b"}},
    };
    // PrintToString escapes the control characters, so a failing case shows its line ends.
    for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.names) << testing::PrintToString(c.text);
}

// Names from the pool come first, in file order. Meeting "(listfile)" there clears its bit in
// specialsLeft, so the closing pass over the special names yields just the other two, in the order
// of kSpecialNames.
TEST(ListFile, SpecialNamesComeOnceEach) {
    NamePool pool;
    std::string text = "x\r\n(listfile)\r\ny\r\n";
    LoadListfileText(&pool, text.data(), text.size());
    NameIterator it = BeginNames(&pool);
    std::vector<std::pair<std::string, bool>> got;
    bool special = false;
    while (const char* n = NextName(&it, &special)) got.push_back({n, special});
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"x", false},
                                                              {"(listfile)", true},
                                                              {"y", false},
                                                              {"(attributes)", true},
                                                              {"(signature)", true}}));
}

TEST(ListFile, NamesSortWithLettersFoldedToLowerCase) {
    // '\' (0x5C) lies between the upper- and the lower-case letters: folded
    // to lower case it sorts before every letter.
    EXPECT_LT(CompareNamesNoCase("a\\b", "aa"), 0);
    EXPECT_LT(CompareNamesNoCase("A_", "aa"), 0);  // '_' (0x5F) before 'a'
    EXPECT_EQ(CompareNamesNoCase("ABC", "abc"), 0);
    // A null name sorts before an empty one.
    EXPECT_LT(CompareNamesNoCase(nullptr, ""), 0);
    EXPECT_TRUE(NamesEqualNoCase("Dir\\X", "dir\\x"));
    // Equality needs two real names: CompareNamesNoCase gives 0 for two nulls, but
    // NamesEqualNoCase still answers false.
    EXPECT_FALSE(NamesEqualNoCase(nullptr, nullptr));
}

// The expected sizes are powers of two, at least 4, with no more than three quarters of the slots
// taken: 12 blocks fit 16 slots exactly at that limit, while 13 need 32.
TEST(HashTableSize, FollowsTheBlockCount) {
    struct Case {
        size_t blocks;
        uint32_t slots;
    } cases[] = {{0, 4}, {3, 4}, {12, 16}, {13, 32}, {40000, 65536}, {32768, 65536}, {70000, 131072}};
    for (const Case& c : cases) EXPECT_EQ(HashTableSizeFor(c.blocks), c.slots) << c.blocks;
}

struct AttributesTest : testing::Test {
    ArchiveRecord a;
    // Replaces all entries with blank ones, so values set by an earlier step of a test do not
    // carry over.
    void Blocks(size_t n) { a.blockEntries.assign(n, BlockEntry{}); }
};

TEST_F(AttributesTest, SizesFollowTheFlags) {
    Blocks(11);  // with its own entry, 12
    a.blockEntries[3].crc32 = 7;
    uint32_t flags = 0;
    // 8 header bytes and 12 CRCs of 4 bytes: 8 + 48 = 56. One nonzero CRC is enough to bring in
    // the whole column.
    EXPECT_EQ(BuildAttributesFile(&a, &flags).size(), 56u);
    EXPECT_EQ(flags, 1u);
    a.blockEntries[4].fileTime = 9;
    a.blockEntries[5].md5[0] = 1;
    a.blockEntries[10].patchBit = 1;
    std::string all = BuildAttributesFile(&a, &flags);
    EXPECT_EQ(flags, 15u);
    // Each of the 12 entries takes 4 + 8 + 16 = 28 bytes for CRC, time and MD5, 336 in all; the 12
    // patch bits round up to 2 bytes.
    EXPECT_EQ(all.size(), 8u + 336u + 2u);
    EXPECT_EQ(uint8_t(all[8 + 48 + 96 + 192 + 1]), 0x20);  // entry 10: byte 1, mask 0x80 >> 2
    // With blank entries no column is needed, and just the header is left.
    Blocks(3);
    EXPECT_EQ(BuildAttributesFile(&a, &flags).size(), 8u);
    EXPECT_EQ(flags, 0u);
}

class AttributesFile : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvattrXXXXXX").string();
        // mkdtemp fills in the X's in place and returns that same buffer, so dir_ takes its own
        // copy before tmpl ends.
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // An archive of `n` - 1 plain files and an "(attributes)" file of these bytes.
    bool Reads(const PkvFixture::Bytes& attributes, size_t n, std::vector<BlockEntry>* out = nullptr) {
        PkvFixture::Archive archive;
        for (size_t i = 0; i + 1 < n; ++i) archive.AddStored("f" + std::to_string(i), {uint8_t(i)});
        archive.AddStored("(attributes)", attributes);
        // The counter gives each call within a test its own file.
        std::string path = dir_ + "/a" + std::to_string(count_++) + ".pkv";
        PkvFixture::Bytes b = archive.Build();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the archive is opened.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        uint64_t h = 0;
        // Switched off around the open so that the explicit ReadAttributes below is the read under
        // test. The switch takes no archive handle, so it must be turned on again for whatever
        // runs next.
        SFileEnableAttributes(false);
        bool opened = SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h);
        SFileEnableAttributes(true);
        EXPECT_TRUE(opened);
        ArchiveRecord* rec = GetArchivePtr(h, false);
        bool ok = rec && ReadAttributes(rec, false);
        // Copied before the close, and also when ReadAttributes fails, so a caller has to check
        // the result first.
        if (out && rec) *out = rec->blockEntries;
        SFileCloseArchive(h);
        return ok;
    }
    // `extra` counts the bytes after the 8-byte header; they are all zero until a test fills them
    // in.
    static PkvFixture::Bytes Make(uint32_t flags, size_t extra) {
        PkvFixture::Bytes b;
        PkvFixture::Put32(b, 0, 100);
        PkvFixture::Put32(b, 4, flags);
        b.resize(8 + extra, 0);
        return b;
    }
    std::string dir_;
    int count_ = 0;
};

TEST_F(AttributesFile, SizesThatAreAccepted) {
    const size_t n = 12;
    EXPECT_TRUE(Reads(Make(1, 4 * n), n));
    EXPECT_FALSE(Reads(Make(1, 4 * n + 4), n));       // too long for its flags
    EXPECT_FALSE(Reads(Make(1, 4 * n - 4), n));       // too short
    EXPECT_TRUE(Reads(Make(15, 28 * n + 2), n));      // bit-packed patch bits
    // Patch bits alone: 48 bytes, four per entry, are accepted where the packed form would take 2.
    EXPECT_TRUE(Reads(Make(8, 4 * n), n));            // the older four-byte form
    EXPECT_TRUE(Reads(Make(1 | 16, 4 * n + 10), n));  // an unknown flag may bring more bytes
    EXPECT_FALSE(Reads(Make(1, 2), n));
    // Shorter than the header itself.
    PkvFixture::Bytes tiny = {1, 2, 3};
    EXPECT_FALSE(Reads(tiny, n));
}

TEST_F(AttributesFile, ValuesReachTheBlockEntries) {
    const size_t n = 4;
    // For 4 entries the CRCs start at byte 8, the times at 24 and the patch bits at 56. Entry 2's
    // time is thus at 24 + 16 = 40, and entry 1's bit is 0x80 >> 1 = 0x40.
    PkvFixture::Bytes b = Make(1 | 2 | 8, 4 * n + 8 * n + 1);
    PkvFixture::Put32(b, 8 + 4, 0xC0FFEE);           // CRC of entry 1
    PkvFixture::Put64(b, 8 + 4 * n + 16, 0x123456);  // time of entry 2
    b[8 + 12 * n] = 0x40;                            // patch bit of entry 1
    std::vector<BlockEntry> entries;
    ASSERT_TRUE(Reads(b, n, &entries));
    ASSERT_EQ(entries.size(), n);
    EXPECT_EQ(entries[1].crc32, 0xC0FFEEu);
    EXPECT_EQ(entries[2].fileTime, 0x123456u);
    EXPECT_EQ(entries[1].patchBit, 1);
    EXPECT_EQ(entries[0].patchBit, 0);
}

TEST_F(AttributesFile, TheWriteBackListsNamesInOrderAndKeepsAttributes) {
    std::string path = dir_ + "/w.pkv";
    uint64_t h = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
    // Names ignore case: "A" is another locale's file of the same name.
    for (const char* name : {"b", "a", "A", "dir\\z", "dir_y", "gone"}) {
        // The locale is set before each create, as it is what keeps "A" apart from "a"; the other
        // names go back to 0.
        SFileSetArchiveLocale(h, std::string(name) == "A" ? 0x409 : 0);
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name, 2, 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, "xy", 2));
        if (std::string(name) == "a") {
            ASSERT_TRUE(SFileSetFileTime(f, 0x11, 0x22));
        }
        SFileCloseFile(f);
    }
    EXPECT_EQ(SFileDeleteFile(h, "gone", 0), 1);
    // The archive must be closed before the independent reader loads the file from disk.
    ASSERT_TRUE(SFileCloseArchive(h));
    PkvFixture::Reader r;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(r.Load(PkvFixture::Bytes(std::istreambuf_iterator<char>(in), {}))) << r.error;
    // "a" and "A" compare equal when folded, and '\' (0x5C) puts "dir\z" before "dir_y" (0x5F).
    // The deleted name is gone from the list although its block still counts below.
    EXPECT_EQ(r.ListFile(), (std::vector<std::string>{"a", "A", "b", "dir\\z", "dir_y"}));
    EXPECT_EQ(r.hashCount, 16u);  // 5 files, the deleted one's block, list file, attributes

    uint64_t o = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &o));
    ArchiveRecord* rec = GetArchivePtr(o, false);
    int32_t slot = FindHashEntry(rec, "a", true);
    ASSERT_GE(slot, 0);
    const BlockEntry& e = rec->blockEntries[rec->hashEntries[size_t(slot)].blockIndex];
    // The second argument of SFileSetFileTime is the low half and the third the high half: 0x22 <<
    // 32 | 0x11.
    EXPECT_EQ(e.fileTime, 0x2200000011ull);
    EXPECT_NE(e.crc32, 0u);  // every written file gets its CRC-32
    EXPECT_TRUE(SFileCheckArchive(o));
    SFileCloseArchive(o);
}

// A list file that claims far more than its few stored bytes can give is
// refused before its buffer is made; the archive's names are then incomplete.
TEST(ListFile, ClaimedSizeBeyondTheArchiveIsRefused) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pkvlistXXXXXX").string();
    const std::string dir = mkdtemp(tmpl.data());
    struct Case {
        const char* label;
        uint32_t storedSize;  // 0: as stored
        uint32_t fileSize;
    };
    // 0x7FFFFFF0 is just below INT32_MAX, so LoadListfile's plain limit would let it through and
    // the stored size has to rule it out. In the second case the claimed 5 bytes are plausible,
    // but 0x10000000 stored bytes run past the end of the file.
    const Case cases[] = {{"two gigabytes from a few bytes", 0, 0x7FFFFFF0},
                          {"stored beyond the file", 0x10000000, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PkvFixture::Options o;
        o.tweakTables = [&](auto&, auto& rows) {
            // Row 1 is the list file, as "a" is added before it.
            if (c.storedSize) rows[1].storedSize = c.storedSize;
        };
        PkvFixture::Archive a(o);
        a.AddStored("a", PkvFixture::Bytes(3, 'a'));
        const std::string text = "a\r\n";
        a.AddRaw({"(listfile)", PkvFixture::ZlibStored(PkvFixture::Bytes(text.begin(), text.end())),
                  c.fileSize, PkvFixture::kExists | 0x200});
        const PkvFixture::Bytes bytes = a.Build();
        const std::string path = dir + "/l.pkv";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &h));
        // Cleared after the open, so the errors found below come from loading the names.
        Detail::ClearErrorChain();
        ArchiveRecord* r = GetArchivePtr(h, false);
        ASSERT_TRUE(r);
        EXPECT_FALSE(AcquireNameList(r));
        // AcquireNameList raises the use count even when it returns false, so the release is still
        // owed.
        ReleaseNameList(r);
        bool refused = false;
        // The load's message carries the claimed size, so its prefix is compared; the open's
        // message is matched whole.
        for (auto e = Vexmoor::File::GetErrorChain(); e; e = e->next)
            // The open refuses a compressed claim its stored bytes cannot give; the load, one
            // whose stored bytes lie beyond the file.
            if (e->message && e->code == SFILE_ERROR_FILE_INVALID &&
                (std::string(e->message).rfind("LoadListfile - size", 0) == 0 ||
                 std::string(e->message) == "SFileOpenFileEx - (listfile)"))
                refused = true;
        EXPECT_TRUE(refused);
        SFileCloseArchive(h);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
