/*
 * Exercises the archive writer end to end: archives are created in a temporary directory, filled,
 * changed and closed, and then the results are compared with the data that went in. Results are
 * checked along two paths, by parsing the bytes on disk with the fixture reader and by reopening
 * the archive through the library's own calls. The order matters in both: closing an archive does
 * the write-back that puts its tables on disk, so a test closes its writing handle before it
 * parses or reopens the file. Some tests also reach into the live archive record to set up or
 * inspect states that the public calls do not show.
 */
#include "Packages/Pakvane/SFileWrite.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Pakvane/testdata/PkvFixtureReader.h"
#include "System/File/FileError.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

// Makes repeatable lowercase text that compresses well. The step of 7 shares no factor with 26, so
// it runs through the whole alphabet, and i / 97 shifts the pattern by one letter every 97 bytes.
// With seed 1 the text starts 'b', 'i', 'p'. Equal arguments give equal bytes, so a test can
// rebuild the expected content instead of keeping it.
Bytes Text(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t('a' + (i * 7 + seed + i / 97) % 26);
    return b;
}
// Makes repeatable bytes that zlib cannot shrink, for the cases where a sector has to be stored as
// it is or a rewrite has to be too large.
Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    // The shifts and XORs below would keep a zero state at zero forever, so the seed is scrambled
    // and offset first. Even seed 0 then starts from 7.
    uint32_t x = seed * 2654435761u + 7;
    for (auto& c : b) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = uint8_t(x);
    }
    return b;
}

// Gives each test its own directory, so tests may reuse archive names. The helpers that return
// values use EXPECT macros, because a failing ASSERT returns without a value; a failed helper is
// therefore reported but does not stop the test.
class WriteTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the path needs a writable buffer
        // and must end in them.
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvwriteXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& n) { return dir_ + "/" + n; }
    // A file that cannot be opened gives the same empty result as a file of no bytes, so tests ask
    // std::filesystem when existence itself matters.
    Bytes Slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    uint64_t Create(const std::string& name, const ArchiveCreateInfo* info = nullptr, uint32_t userData = 0) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileCreateArchiveOnPath(Path(name).c_str(), 0, userData, &h, info));
        return h;
    }
    // Returns no bytes both for a name that cannot be opened and for an empty file. Tests that
    // must tell the two apart open the file themselves.
    Bytes Read(uint64_t h, const char* name) {
        SFileHandle f = nullptr;
        if (!SFileOpenFile(h, name, 0, &f)) return {};
        Bytes b(size_t(SFileGetFileSize(f)));
        uint32_t got = 0;
        if (!b.empty()) {
            EXPECT_TRUE(SFileReadFile(f, b.data(), uint32_t(b.size()), &got) && got == b.size());
        }
        SFileCloseFile(f);
        return b;
    }
    // The tables are loaded in each case; the handle can modify the archive only when the caller
    // adds SFILE_OPEN_WRITE.
    uint64_t Reopen(const std::string& name, uint32_t flags = 0) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(Path(name).c_str(), 0, SFILE_OPEN_LOAD_TABLES | flags, &h));
        return h;
    }
    // Parses what is on disk and not the state of an open handle. Call it after the archive is
    // closed, or the tables may not be there yet.
    PkvFixture::Reader Fixture(const std::string& name) {
        PkvFixture::Reader r;
        EXPECT_TRUE(r.Load(Slurp(Path(name)))) << r.error;
        return r;
    }
    std::string dir_;
};

TEST_F(WriteTest, NewArchivesStartWithTheirDefaults) {
    uint64_t h = Create("d.pkv");
    Bytes head = Slurp(Path("d.pkv"));
    // The header is on disk as soon as the archive is created, before any close. With nothing else
    // stored, the file ends after 44 bytes, and the 32-bit sizes and positions checked below all
    // hold that same 44.
    ASSERT_EQ(head.size(), 44u);
    EXPECT_EQ(PkvFixture::Get32(head, 0), kArchiveMagic);
    EXPECT_EQ(PkvFixture::Get32(head, 4), 44u);
    EXPECT_EQ(PkvFixture::Get32(head, 8), 44u);
    EXPECT_EQ(PkvFixture::Get16(head, 12), 1u);
    // The field fits a shift of 512: 512 << 3 is 4096 here, and the 5 expected for the next
    // archive gives 512 << 5, or 16384.
    EXPECT_EQ(PkvFixture::Get16(head, 14), 3u);  // 4096-byte sectors
    EXPECT_EQ(PkvFixture::Get32(head, 16), 44u);
    EXPECT_EQ(PkvFixture::Get32(head, 20), 44u);
    ArchiveRecord* a = GetArchivePtr(h, false);
    // The table has its full size in memory from the start, although the 44 bytes on disk hold
    // none of it.
    EXPECT_EQ(a->hashEntries.size(), 65536u);
    EXPECT_TRUE(SFileCloseArchive(h));

    // Default ArchiveCreateParams lead to larger sectors than creation by path without an info, so
    // the two ways of creating an archive are not interchangeable.
    ArchiveCreateParams params;
    ASSERT_TRUE(SFileCreateArchive(Path("p.pkv").c_str(), &h, &params));
    EXPECT_EQ(params.preallocation.method, 2);
    EXPECT_EQ(PkvFixture::Get16(Slurp(Path("p.pkv")), 14), 5u);  // 16384
    EXPECT_TRUE(SFileCloseArchive(h));

    ArchiveCreateInfo chunks;
    chunks.chunkSize = 4096;
    h = Create("c.pkv", &chunks);
    head = Slurp(Path("c.pkv"));
    ASSERT_EQ(head.size(), 208u);
    EXPECT_EQ(PkvFixture::Get16(head, 12), 3u);
    EXPECT_EQ(PkvFixture::Get32(head, 108), 4096u);
    // The digest covers the first 192 bytes and fills the 16 after them, which makes the 208-byte
    // header. A change to a header field before offset 192 has to come before the digest is
    // computed.
    auto digest = PkvFixture::Md5(head.data(), 192);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), head.begin() + 192));
    EXPECT_TRUE(SFileCloseArchive(h));
}

TEST_F(WriteTest, PreallocatedHostsKeepTheirMinimumSize) {
    ArchiveCreateParams params;
    params.fileFlags = 0x4000;  // slow preallocation: zeros written
    params.preallocation.targetSize = 1 << 20;
    // The two sizes differ on purpose: 1 MiB is set aside at creation, but only 512 KiB must
    // remain after the close. The few bytes really used would give a much smaller file, so the
    // final size shows which limit was applied.
    params.createInfo.minimumHostFileSize = 1 << 19;
    uint64_t h = 0;
    ASSERT_TRUE(SFileCreateArchive(Path("pre.pkv").c_str(), &h, &params));
    // The test does not set the method. Equal defaults came back as 2 without the flag, so the
    // call reports its choice through the caller's struct.
    EXPECT_EQ(params.preallocation.method, 3);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileCreateFile(h, "x", 3, 0, &f));
    EXPECT_TRUE(SFileWriteFile(f, "abc", 3));
    SFileCloseFile(f);
    EXPECT_TRUE(SFileCloseArchive(h));
    // The write-back sets the host's size, never below the minimum.
    EXPECT_EQ(std::filesystem::file_size(Path("pre.pkv")), 1u << 19);
    // The archive now ends long before its host file does, and opening it must still work with
    // that unused tail.
    uint64_t o = Reopen("pre.pkv");
    EXPECT_EQ(Read(o, "x"), (Bytes{'a', 'b', 'c'}));
    SFileCloseArchive(o);
    // Fresh parameters keep the preallocation settings out of the failing cases below. A missing
    // parent directory makes creation fail; it is not created on the way.
    params = ArchiveCreateParams{};
    EXPECT_FALSE(SFileCreateArchive("", &h, &params));
    EXPECT_FALSE(SFileCreateArchive(Path("no/such/dir/a.pkv").c_str(), &h, &params));
    EXPECT_EQ(Vexmoor::File::GetLastError(), 3);
}

TEST_F(WriteTest, UserDataLiesInFrontOfTheHeader) {
    uint64_t h = Create("u.pkv", nullptr, 100);
    Bytes head = Slurp(Path("u.pkv"));
    EXPECT_EQ(PkvFixture::Get32(head, 0), kUserDataMagic);
    EXPECT_EQ(PkvFixture::Get32(head, 4), 100u);
    // The 12-byte prefix and the 100 bytes of user data take up 112 bytes, yet the archive header
    // starts at 512. Positions inside the archive count from there, so readers have to add this
    // start to each of them.
    EXPECT_EQ(PkvFixture::Get32(head, 8), 512u);
    EXPECT_EQ(PkvFixture::Get32(head, 512), kArchiveMagic);
    SFileHandle u = nullptr;
    ASSERT_TRUE(SFileCreateArchiveUserData(h, 100, &u));
    Bytes mine = Text(100, 3);
    EXPECT_TRUE(SFileWriteFileAt(u, mine.data(), 0, 100));
    SFileCloseFile(u);
    // The size of the area is settled when the archive is created. Asking for 101 bytes where 100
    // were reserved is an error, not a request to move the header.
    EXPECT_FALSE(SFileCreateArchiveUserData(h, 101, &u));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INVALID_PARAMETER);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileCreateFile(h, "in.txt", 5, 0, &f));
    EXPECT_TRUE(SFileWriteFile(f, "hello", 5));
    SFileCloseFile(f);
    EXPECT_TRUE(SFileCloseArchive(h));

    Bytes all = Slurp(Path("u.pkv"));
    // The data follows the three 32-bit fields checked above: 3 * 4 = 12.
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), all.begin() + 12));
    PkvFixture::Reader r = Fixture("u.pkv");
    EXPECT_EQ(r.start, 512u);
    EXPECT_EQ(r.Read("in.txt"), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    uint64_t o = Reopen("u.pkv");
    EXPECT_EQ(Read(o, "in.txt"), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    ASSERT_TRUE(SFileOpenArchiveUserData(o, &u));
    Bytes back(100);
    uint32_t got = 0;
    EXPECT_TRUE(SFileReadFile(u, back.data(), 100, &got));
    EXPECT_EQ(back, mine);
    SFileCloseFile(u);
    SFileCloseArchive(o);

    // Chunk MD5s cover the user data too; a chunk size below 512 cannot.
    ArchiveCreateInfo info;
    // The refusal must leave nothing behind, so the test checks that no file exists as well as
    // that the call fails.
    info.chunkSize = 300;
    EXPECT_FALSE(SFileCreateArchiveOnPath(Path("bad.pkv").c_str(), 0, 100, &h, &info));
    EXPECT_FALSE(std::filesystem::exists(Path("bad.pkv")));
    info.chunkSize = 1024;
    h = Create("k.pkv", &info, 100);
    EXPECT_EQ(PkvFixture::Get32(Slurp(Path("k.pkv")), 4), 100u);
    EXPECT_TRUE(SFileCloseArchive(h));
}

TEST_F(WriteTest, CreateFileRules) {
    uint64_t h = Create("r.pkv");
    SFileHandle f = nullptr;
    EXPECT_FALSE(SFileCreateFile(h, "bad\nname", 1, 0, &f));
    EXPECT_FALSE(SFileCreateFile(h, "bad\rname", 1, 0, &f));
    // An overlong name is cut and not refused: 2000 letters go in, and the file is later found
    // under the first 1023.
    std::string longName(2000, 'n');
    ASSERT_TRUE(SFileCreateFile(h, longName.c_str(), 1, 0, &f));
    SFileWriteFile(f, "1", 1);
    SFileCloseFile(f);
    ASSERT_TRUE(SFileCreateFile(h, "same", 1, 0, &f));
    SFileWriteFile(f, "1", 1);
    SFileCloseFile(f);
    // Clearing the last error first shows that a duplicate name is refused without setting one.
    // The lookup ignores case, so "SAME" collides with "same", and only the replace flag 0x1 lets
    // the second version in.
    SFileSetLastError(0);
    EXPECT_FALSE(SFileCreateFile(h, "SAME", 1, 0, &f));
    EXPECT_EQ(SFileGetLastError(), 0);
    ASSERT_TRUE(SFileCreateFile(h, "same", 1, 0x1, &f));
    SFileWriteFile(f, "2", 1);
    SFileCloseFile(f);
    ASSERT_TRUE(SFileCreateFile(h, "empty-unit", 0, 0x01000200, &f));
    SFileCloseFile(f);
    ASSERT_TRUE(SFileCreateFile(h, "empty-z", 0, 0x200, &f));
    SFileCloseFile(f);
    EXPECT_TRUE(SFileCloseArchive(h));

    PkvFixture::Reader r = Fixture("r.pkv");
    EXPECT_EQ(r.Read(longName.substr(0, 1023)), (Bytes{'1'}));
    EXPECT_EQ(r.Read("same"), (Bytes{'2'}));
    // Neither file has data, but their flags differ. The 0x01000000 asked for on "empty-unit" is
    // not stored, while the file created without it gains 0x04000000.
    EXPECT_EQ(r.blocks[size_t(r.Find("empty-unit"))].flags, 0x80000200u);
    EXPECT_EQ(r.blocks[size_t(r.Find("empty-z"))].flags, 0x84000200u);
    uint64_t o = Reopen("r.pkv");
    EXPECT_TRUE(SFileCheckArchive(o));
    SFileCloseArchive(o);
}

// A disk file (flag 0x2, or any file of a folder opened as an archive) is
// made exclusively; only the replace flag 0x1 empties one that is there.
TEST_F(WriteTest, DiskFilesAreReplacedOnlyWhenAsked) {
    uint64_t folder = 0;
    ASSERT_TRUE(SFileOpenDirectoryArchive(dir_.c_str(), 0, 0, &folder));
    // The first case passes no archive and a full path, the second a folder handle and a name
    // relative to it. Both must follow the same rules.
    struct Case {
        const char* label;
        uint64_t archive;
        std::string name;
        uint32_t flags;
    } cases[] = {{"disk flag", 0, Path("disk.txt"), 0x2}, {"folder archive", folder, "folder.txt", 0}};
    for (const Case& c : cases) {
        const std::string path = c.archive ? Path(c.name) : c.name;
        std::ofstream(path) << "keep me";
        SFileHandle f = nullptr;
        SFileSetLastError(0);
        EXPECT_FALSE(SFileCreateFile(c.archive, c.name.c_str(), 3, c.flags, &f)) << c.label;
        EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_INVALID) << c.label;
        EXPECT_EQ(Slurp(path), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'})) << c.label;
        // The new content is shorter than the old, 3 bytes against 7, so a replace that failed to
        // empty the file would leave a visible tail.
        ASSERT_TRUE(SFileCreateFile(c.archive, c.name.c_str(), 3, c.flags | 0x1, &f)) << c.label;
        EXPECT_TRUE(SFileWriteFile(f, "new", 3));
        EXPECT_TRUE(SFileCloseFile(f));
        EXPECT_EQ(Slurp(path), (Bytes{'n', 'e', 'w'})) << c.label;
        // With the old file gone, creation works without the replace flag. Size 0 and no write at
        // all must still put a file on disk.
        std::filesystem::remove(path);
        ASSERT_TRUE(SFileCreateFile(c.archive, c.name.c_str(), 0, c.flags, &f)) << c.label;
        EXPECT_TRUE(SFileCloseFile(f));
        EXPECT_TRUE(std::filesystem::exists(path)) << c.label;
    }
    SFileCloseArchive(folder);
}

// The 0x100 compression flag names a codec that the writers cannot make: a
// file created with it would take every write and never read back.
TEST_F(WriteTest, TheImplodeFlagIsRefusedAtCreation) {
    uint64_t h = Create("i.pkv");
    SFileHandle f = nullptr;
    SFileSetLastError(0);
    EXPECT_FALSE(SFileCreateFile(h, "imploded", 10, 0x100, &f));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INVALID_PARAMETER);
    // Adding the zlib flag does not rescue the request: 0x300 contains 0x100 and is refused too.
    EXPECT_FALSE(SFileCreateFile(h, "both", 10, 0x300, &f));
    ASSERT_TRUE(SFileCreateFile(h, "zlib", 10, 0x200, &f));
    EXPECT_TRUE(SFileWriteFile(f, "0123456789", 10));
    EXPECT_TRUE(SFileCloseFile(f));
    EXPECT_TRUE(SFileCloseArchive(h));
    uint64_t o = Reopen("i.pkv");
    EXPECT_EQ(Read(o, "zlib"), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    // The refusal comes before anything is entered in the archive, so no entry by this name turns
    // up after the write-back.
    EXPECT_FALSE(SFileOpenFile(o, "imploded", 0, &f));
    EXPECT_TRUE(SFileCheckArchive(o));
    SFileCloseArchive(o);
}

// Created and closed before any write: the file is there, empty.
TEST_F(WriteTest, FilesClosedUnwrittenExistEmpty) {
    for (uint32_t flags : {0u, 0x200u, 0x01000200u}) {
        SCOPED_TRACE(flags);
        uint64_t h = Create("u.pkv");
        SFileHandle f = nullptr;
        // The 500 bytes announced here are never written. The size on record must follow the data,
        // and the next file must be placed and read correctly despite the announcement.
        ASSERT_TRUE(SFileCreateFile(h, "unwritten", 500, flags, &f));
        EXPECT_TRUE(SFileCloseFile(f));
        ASSERT_TRUE(SFileCreateFile(h, "after", 3, 0, &f));
        EXPECT_TRUE(SFileWriteFile(f, "abc", 3));
        EXPECT_TRUE(SFileCloseFile(f));
        EXPECT_TRUE(SFileCloseArchive(h));
        uint64_t o = Reopen("u.pkv");
        // Opened directly, because Read would return the same empty result if the file were
        // missing.
        ASSERT_TRUE(SFileOpenFile(o, "unwritten", 0, &f));
        EXPECT_EQ(SFileGetFileSize(f), 0);
        SFileCloseFile(f);
        EXPECT_EQ(Read(o, "after"), (Bytes{'a', 'b', 'c'}));
        EXPECT_TRUE(SFileCheckArchive(o));
        SFileCloseArchive(o);
    }
}

TEST_F(WriteTest, NeverWrittenFilesAndDeleteMarkersHaveNoPlace) {
    uint64_t h = Create("z.pkv");
    SFileHandle f = nullptr;
    Bytes t = Text(3000, 2);
    // Real data goes in first, so the data end has moved on by the time the empty files arrive. A
    // position of 0 then shows that they were given no place, and not that they happened to sit at
    // the start.
    ASSERT_TRUE(SFileCreateFile(h, "data", 3000, 0, &f));
    ASSERT_TRUE(SFileWriteFile(f, t.data(), 3000));
    SFileCloseFile(f);
    for (uint32_t flags : {0u, 0x200u, 0x01000200u}) {
        const std::string name = "empty" + std::to_string(flags);
        ASSERT_TRUE(SFileCreateFile(h, name.c_str(), 0, flags, &f));
        EXPECT_TRUE(SFileCloseFile(f));
    }
    ASSERT_TRUE(SFileCreateDeleteMarker(h, "gone"));
    EXPECT_TRUE(SFileCloseArchive(h));

    PkvFixture::Reader r = Fixture("z.pkv");
    // The names carry the flags in decimal: 0x200 is 512 and 0x01000200 is 16777728.
    for (const char* name : {"empty0", "empty512", "empty16777728"}) {
        const int i = r.Find(name);
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(r.blocks[size_t(i)].position, 0u) << name;
    }
    const int marker = r.Find("gone");
    ASSERT_GE(marker, 0);
    EXPECT_EQ(r.blocks[size_t(marker)].position, 0u);
    EXPECT_EQ(r.blocks[size_t(marker)].flags, 0x82000000u);
    uint64_t o = Reopen("z.pkv");
    EXPECT_EQ(Read(o, "data"), t);
    EXPECT_TRUE(SFileCheckArchive(o));
    SFileCloseArchive(o);
}

TEST_F(WriteTest, ArchivesStayHealthyWhenFreeBlocksAreReused) {
    uint64_t h = Create("re.pkv");
    // A failed ASSERT in here leaves only the lambda; the test goes on with its next line.
    auto put = [&](uint64_t archive, const char* name, uint32_t seed) {
        SFileHandle f = nullptr;
        Bytes t = Text(2000, seed);
        ASSERT_TRUE(SFileCreateFile(archive, name, 2000, 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, t.data(), 2000));
        EXPECT_TRUE(SFileCloseFile(f));
    };
    put(h, "a", 1);
    put(h, "b", 2);
    put(h, "c", 3);
    ASSERT_TRUE(SFileCloseArchive(h));
    const uint64_t aAt = Fixture("re.pkv").blocks[size_t(Fixture("re.pkv").Find("a"))].position;
    uint64_t w = Reopen("re.pkv", SFILE_OPEN_WRITE);
    EXPECT_EQ(SFileDeleteFile(w, "a", 0), 1);
    ASSERT_TRUE(SFileCloseArchive(w));
    // The next modification places a file of the same size in the freed block,
    // after b and c in the block table but before them in the data.
    w = Reopen("re.pkv", SFILE_OPEN_WRITE);
    // Stored without compression, the file needs exactly the 2000 bytes that "a" gave up, so it
    // can take the whole gap.
    put(w, "d", 4);
    ASSERT_TRUE(SFileCloseArchive(w));
    PkvFixture::Reader r = Fixture("re.pkv");
    ASSERT_GE(r.Find("d"), 0);
    EXPECT_EQ(r.blocks[size_t(r.Find("d"))].position, aAt);
    // Block order and data order now disagree, so code that walks the block table cannot assume
    // rising positions.
    EXPECT_GT(r.Find("d"), r.Find("b"));
    uint64_t o = Reopen("re.pkv");
    EXPECT_EQ(Read(o, "d"), Text(2000, 4));
    EXPECT_TRUE(SFileCheckArchive(o));
    SFileCloseArchive(o);
}

TEST_F(WriteTest, DeletesThroughAViewStayInsideIt) {
    uint64_t h = Create("v.pkv");
    for (const char* name : {"x", "sub\\x"}) {
        SFileHandle f = nullptr;
        // The name's length is the seed, 1 for "x" and 5 for "sub\x", so the contents differ and
        // the later reads show which of the two files survived.
        Bytes t = Text(100, uint32_t(std::strlen(name)));
        ASSERT_TRUE(SFileCreateFile(h, name, 100, 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, t.data(), 100));
        SFileCloseFile(f);
    }
    ASSERT_TRUE(SFileCloseArchive(h));
    uint64_t w = Reopen("v.pkv", SFILE_OPEN_WRITE);
    uint64_t view = 0;
    ASSERT_TRUE(SFileOpenArchiveView(w, "sub", 0, &view));
    EXPECT_EQ(SFileDeleteFile(view, "x", 0), 1);
    // Inside the view "x" stands for "sub\x". Once that is gone, a second delete must report it
    // missing and not fall through to the "x" at the root.
    EXPECT_EQ(SFileDeleteFile(view, "x", 0), 0);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Read(w, "x"), Text(100, 1));
    EXPECT_TRUE(SFileCloseArchive(view));
    ASSERT_TRUE(SFileCloseArchive(w));
    uint64_t o = Reopen("v.pkv");
    EXPECT_EQ(Read(o, "x"), Text(100, 1));
    SFileHandle f = nullptr;
    EXPECT_FALSE(SFileOpenFile(o, "sub\\x", 0, &f));
    SFileCloseArchive(o);
}

TEST_F(WriteTest, FullHashTablesGrowOnce) {
    // A record built by hand, without a file behind it, allows a table of four slots; created
    // archives start with 65536.
    ArchiveRecord a;
    a.locale = 0;
    a.nameList.complete = true;
    a.nameList.useCount = 1;
    HashEntry empty;
    a.hashEntries.assign(4, empty);
    std::vector<std::string> names = {"n0", "n1", "n2", "n3", "n4"};
    for (size_t i = 0; i < names.size(); ++i) {
        BlockEntry b;
        // Five names cannot fit in four slots, so by the fifth insert at the latest the table must
        // be rebuilt. Moving the entries needs the names of those already there, which is why each
        // one joins the list right after its insert.
        ASSERT_TRUE(InsertHashEntry(&a, names[i].c_str(), b, uint32_t(i))) << i;
        a.nameList.entries.push_back({names[i].c_str(), int32_t(i)});
    }
    EXPECT_EQ(a.hashEntries.size(), 65536u);
    for (const std::string& n : names) EXPECT_GE(FindHashEntry(&a, n.c_str(), false), 0) << n;
    // A live slot without a name cannot be moved: the rebuild fails and the old table stays.
    a.nameList.entries.pop_back();
    EXPECT_FALSE(RebuildHashTable(&a, 131072));
    EXPECT_EQ(a.hashEntries.size(), 65536u);
}

TEST_F(WriteTest, SectorWritesInPiecesAndShortCloses) {
    uint64_t h = Create("s.pkv");
    const uint32_t s = 4096;
    // The sizes sit around sector borders: one byte over a sector, whole sectors only, and a part
    // of one. The noise covers sectors that compression cannot shrink.
    Bytes plusOne = Text(s + 1, 1), exact = Text(3 * s, 2), partial = Text(3 * s, 3), noise = Noise(2 * s, 4);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileCreateFile(h, "plusone", s + 1, 0x200, &f));
    // The file is still empty, so offset 100 would leave a gap. The refusal must not disturb the
    // handle, since the writes that follow have to succeed.
    EXPECT_FALSE(SFileWriteFileAt(f, plusOne.data(), 100, 10));  // not where the file ends
    EXPECT_TRUE(SFileWriteFile(f, plusOne.data(), s));
    EXPECT_TRUE(SFileWriteFile(f, plusOne.data() + s, 1));
    EXPECT_TRUE(SFileCloseFile(f));
    // Closed after two of its three sectors: a file of two whole sectors.
    ASSERT_TRUE(SFileCreateFile(h, "exact", 5 * s, 0x200, &f));
    EXPECT_TRUE(SFileWriteFile(f, exact.data(), 2 * s));
    EXPECT_TRUE(SFileCloseFile(f));
    // Closed inside a sector: the buffered part is flushed.
    ASSERT_TRUE(SFileCreateFile(h, "partial", 5 * s, 0x200, &f));
    // 300 does not divide 4096, so pieces cross sector borders: the first border falls inside the
    // fourteenth piece, which covers 3900 to 4200. The total is 2 * 4096 + 700 = 8892 bytes, and
    // the last piece has 192.
    for (size_t at = 0; at < 2 * s + 700; at += 300)
        EXPECT_TRUE(
            SFileWriteFile(f, partial.data() + at, uint32_t(std::min<size_t>(300, 2 * s + 700 - at))));
    EXPECT_TRUE(SFileCloseFile(f));
    // Closed before a whole sector: one unit.
    ASSERT_TRUE(SFileCreateFile(h, "short", 5 * s, 0x200, &f));
    EXPECT_TRUE(SFileWriteFile(f, partial.data(), 1000));
    EXPECT_TRUE(SFileCloseFile(f));
    ASSERT_TRUE(SFileCreateFile(h, "noise", 2 * s, 0x200, &f));
    EXPECT_TRUE(SFileWriteFile(f, noise.data(), 2 * s));
    EXPECT_TRUE(SFileCloseFile(f));
    EXPECT_TRUE(SFileCloseArchive(h));

    PkvFixture::Reader r = Fixture("s.pkv");
    auto block = [&](const char* n) { return r.blocks[size_t(r.Find(n))]; };
    // Reads the offsets that open a sectored file's stored data. Two sectors have four entries:
    // the start of each sector, the end of the last one, and the end of the checksums behind it.
    auto table = [&](const char* n, uint32_t entries) {
        // The lambda above returns a copy of the entry; binding it to a const reference keeps that
        // copy alive until the end of the scope.
        const auto& b = block(n);
        std::vector<uint32_t> t;
        for (uint32_t i = 0; i < entries; ++i)
            t.push_back(PkvFixture::Get32(r.file, r.start + b.position + 4 * i));
        return t;
    };
    EXPECT_EQ(block("plusone").fileSize, s + 1);
    // The first sector starts right behind the table, and 4 entries of 4 bytes make 16.
    EXPECT_EQ(table("plusone", 4)[0], 16u);  // two sectors, four entries
    EXPECT_EQ(table("plusone", 4)[3], block("plusone").storedSize);
    EXPECT_EQ(block("exact").fileSize, 2 * s);
    EXPECT_EQ(block("partial").fileSize, 2 * s + 700);
    EXPECT_EQ(block("short").fileSize, 1000u);
    EXPECT_TRUE(block("short").flags & kBlockSingleUnit);
    EXPECT_EQ(r.Read("plusone"), plusOne);
    EXPECT_EQ(r.Read("exact"), Bytes(exact.begin(), exact.begin() + 2 * s));
    EXPECT_EQ(r.Read("partial"), Bytes(partial.begin(), partial.begin() + 2 * s + 700));
    EXPECT_EQ(r.Read("short"), Bytes(partial.begin(), partial.begin() + 1000));
    // Sectors that do not shrink are stored as they are, with checksums;
    // zlib sectors carry none.
    auto t = table("noise", 4);
    EXPECT_EQ(t[1] - t[0], s);
    EXPECT_EQ(t[2] - t[1], s);
    EXPECT_GT(t[3], t[2]);
    auto z = table("exact", 4);
    EXPECT_EQ(z[3], z[2]);
    EXPECT_EQ(r.Read("noise"), noise);

    uint64_t o = Reopen("s.pkv");
    EXPECT_EQ(Read(o, "exact"), Bytes(exact.begin(), exact.begin() + 2 * s));
    EXPECT_EQ(Read(o, "partial"), Bytes(partial.begin(), partial.begin() + 2 * s + 700));
    EXPECT_EQ(Read(o, "noise"), noise);
    EXPECT_TRUE(SFileCheckArchive(o));
    SFileCloseArchive(o);
}

TEST_F(WriteTest, InPlaceRewritesStayInsideTheirRoom) {
    uint64_t h = Create("i.pkv");
    Bytes text = Text(12000, 5);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileCreateFile(h, "file", 12000, 0x200, &f));
    ASSERT_TRUE(SFileWriteFile(f, text.data(), 12000));
    SFileCloseFile(f);
    ASSERT_TRUE(SFileCloseArchive(h));
    const Bytes before = Slurp(Path("i.pkv"));
    uint64_t w = 0;
    ASSERT_TRUE(SFileOpenArchive(Path("i.pkv").c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &w));
    SFileHandle g = nullptr;
    ASSERT_TRUE(SFileOpenFileEx(w, "file", nullptr, 0x204, &g, nullptr, -1));
    Bytes noise = Noise(12000, 6);
    // The room was set by compressed text. Noise does not shrink, so 12000 bytes of it need more
    // than the file's place holds, and the write has to fail as a whole.
    EXPECT_FALSE(SFileWriteFileAt(g, noise.data(), 0, 12000));  // would not fit where the file is
    SFileCloseFile(g);
    SFileCloseArchiveNoFlush(w);
    uint64_t o = Reopen("i.pkv");
    EXPECT_EQ(Read(o, "file"), text);
    SFileCloseArchive(o);
    // Comparing the whole host file shows that neither the refused write nor the close without a
    // flush changed a single byte.
    EXPECT_EQ(Slurp(Path("i.pkv")), before);

    // A rewrite that fits; the old data stays untouched until the new
    // tables are written, so dropping the change restores the old file.
    Bytes same(12000, 'q');
    // The dropped round has to run first, because it expects the original text. After the kept
    // round that text is gone from the archive.
    for (bool keep : {false, true}) {
        ASSERT_TRUE(
            SFileOpenArchive(Path("i.pkv").c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &w));
        ASSERT_TRUE(SFileOpenFileEx(w, "file", nullptr, 0x204, &g, nullptr, -1));
        EXPECT_TRUE(SFileWriteFileAt(g, same.data(), 0, 12000));
        EXPECT_TRUE(SFileCloseFile(g));
        if (keep)
            EXPECT_TRUE(SFileCloseArchive(w));
        else
            SFileCloseArchiveNoFlush(w);
        o = Reopen("i.pkv");
        EXPECT_EQ(Read(o, "file"), keep ? same : text);
        EXPECT_TRUE(SFileCheckArchive(o));
        SFileCloseArchive(o);
    }
}

// A rewrite in place moves off the data that the tables on disk describe; the
// place it leaves is free once the write-back is on disk, and the next rewrite
// goes back into it, so the archive keeps its size.
TEST_F(WriteTest, RepeatedInPlaceRewritesDoNotGrowTheArchive) {
    for (uint32_t flags : {0x200u, 0u}) {
        SCOPED_TRACE(flags);
        const std::string name = "g" + std::to_string(flags) + ".pkv";
        uint64_t h = Create(name);
        Bytes text = Text(12000, 5);
        SFileHandle f = nullptr;
        // The second file lies right behind the one being rewritten, so a rewrite that ran past
        // its place would damage it, and the read of "after" below would show that.
        for (const char* file : {"file", "after"}) {
            ASSERT_TRUE(SFileCreateFile(h, file, 12000, flags, &f));
            ASSERT_TRUE(SFileWriteFile(f, text.data(), 12000));
            SFileCloseFile(f);
        }
        ASSERT_TRUE(SFileCloseArchive(h));
        std::vector<size_t> sizes;
        for (int round = 0; round < 4; ++round) {
            Bytes same(12000, uint8_t('a' + round));
            if (flags) same = Text(12000, 5 + round);  // compresses to the same stored size
            uint64_t w = Reopen(name, SFILE_OPEN_WRITE);
            ASSERT_TRUE(SFileOpenFileEx(w, "file", nullptr, 0x204, &f, nullptr, -1));
            ASSERT_TRUE(SFileWriteFileAt(f, same.data(), 0, 12000));
            EXPECT_TRUE(SFileCloseFile(f));
            ASSERT_TRUE(SFileCloseArchive(w));
            uint64_t o = Reopen(name);
            EXPECT_EQ(Read(o, "file"), same);
            EXPECT_EQ(Read(o, "after"), text);
            EXPECT_TRUE(SFileCheckArchive(o));
            SFileCloseArchive(o);
            // One size is noted per round. If old places were not reused, an uncompressed file
            // would add 12000 bytes each time, far beyond the 16 bytes of slack allowed below.
            sizes.push_back(Slurp(Path(name)).size());
        }
        // The first rewrite moves to the end; from then on the file takes
        // turns between its two places (compressed texts differ by a byte or
        // two in their list and attributes files, never by the file's size).
        for (size_t i = 2; i < sizes.size(); ++i) EXPECT_LE(sizes[i], sizes[1] + 16) << i;
    }
}

TEST_F(WriteTest, BlocksFreedTogetherMergeAtTheWriteBack) {
    uint64_t h = Create("m.pkv");
    for (const char* name : {"a", "b", "c"}) {
        SFileHandle f = nullptr;
        Bytes t = Text(2000, 1);
        ASSERT_TRUE(SFileCreateFile(h, name, 2000, 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, t.data(), 2000));
        SFileCloseFile(f);
    }
    ASSERT_TRUE(SFileCloseArchive(h));
    const PkvFixture::Reader before = Fixture("m.pkv");
    const uint64_t aAt = before.blocks[size_t(before.Find("a"))].position;
    uint64_t w = Reopen("m.pkv", SFILE_OPEN_WRITE);
    // Both deletes happen before one close, and "c" stays behind them so that the gap lies in the
    // middle of the data and not at its end.
    EXPECT_EQ(SFileDeleteFile(w, "a", 0), 1);
    EXPECT_EQ(SFileDeleteFile(w, "b", 0), 1);
    ASSERT_TRUE(SFileCloseArchive(w));
    PkvFixture::Reader r = Fixture("m.pkv");
    std::vector<std::pair<uint64_t, uint32_t>> free;
    for (const auto& b : r.blocks)
        if (!(b.flags & kBlockExists)) free.push_back({b.position, b.storedSize});
    // Two neighbours of 2000 bytes become one free block of 4000 at the place of "a". Separate
    // entries would show as two pairs. The full 4000 also shows that the same close put nothing of
    // its own into the gap.
    EXPECT_EQ(free, (std::vector<std::pair<uint64_t, uint32_t>>{{aAt, 4000}}));
}

TEST_F(WriteTest, InterleavedWritersNeverShareTheirPlace) {
    uint64_t h = Create("t.pkv");
    const size_t n = 40000;
    Bytes one = Text(n, 7), two = Noise(n, 8), three = Text(n, 9);
    // One thread, two files written turn by turn.
    SFileHandle a = nullptr, b = nullptr;
    ASSERT_TRUE(SFileCreateFile(h, "one", uint32_t(n), 0x200, &a));
    ASSERT_TRUE(SFileCreateFile(h, "two", uint32_t(n), 0x200, &b));
    // Eight turns of 5000 bytes. As 5000 is not a multiple of 4096, sectors are left half filled
    // when the other file takes its turn, so each handle has to keep its own buffer and position.
    for (size_t at = 0; at < n; at += 5000) {
        EXPECT_TRUE(SFileWriteFile(a, one.data() + at, 5000));
        EXPECT_TRUE(SFileWriteFile(b, two.data() + at, 5000));
    }
    SFileCloseFile(a);
    SFileCloseFile(b);
    // Two threads at once.
    auto writer = [&](const char* name, const Bytes& data) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name, uint32_t(data.size()), 0x200, &f));
        for (size_t at = 0; at < data.size(); at += 3000)
            EXPECT_TRUE(
                SFileWriteFile(f, data.data() + at, uint32_t(std::min<size_t>(3000, data.size() - at))));
        SFileCloseFile(f);
    };
    // std::thread copies its arguments, so cref is needed to pass the data by reference. The
    // buffers outlive both threads, and both are joined before the archive they share is closed.
    std::thread t1(writer, "three", std::cref(three)), t2(writer, "four", std::cref(one));
    t1.join();
    t2.join();
    EXPECT_TRUE(SFileCloseArchive(h));

    uint64_t o = Reopen("t.pkv");
    EXPECT_EQ(Read(o, "one"), one);
    EXPECT_EQ(Read(o, "two"), two);
    EXPECT_EQ(Read(o, "three"), three);
    EXPECT_EQ(Read(o, "four"), one);
    SFileCloseArchive(o);
    PkvFixture::Reader r = Fixture("t.pkv");
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const auto& blk : r.blocks)
        if (blk.flags & kBlockExists) spans.push_back({blk.position, blk.position + blk.storedSize});
    // Once the ranges are sorted by start, comparing neighbours is enough to find an overlap. Ends
    // are exclusive, so blocks may touch: 44 to 100 followed by 100 to 180 passes.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
}

TEST_F(WriteTest, LargeDataPositionsNeedTheExtendedTable) {
    // A sparse host file: the file is placed past 4 GiB.
    for (uint16_t version : {1, 0}) {
        const std::string name = "big" + std::to_string(version) + ".pkv";
        uint64_t h = Create(name);
        ArchiveRecord* a = GetArchivePtr(h, false);
        a->header.formatVersion = version;
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, "far", 5, 0, &f));
        // Set between the creation and the first write, because a file gets its place when data
        // arrives. 1 << 32 is one more than a 32-bit position can hold.
        a->space.dataEnd = int64_t(1) << 32;
        EXPECT_TRUE(SFileWriteFile(f, "abcde", 5));
        SFileCloseFile(f);
        testing::internal::CaptureStderr();
        EXPECT_EQ(SFileCloseArchive(h), version == 1);
        // Fetching the text also ends the capture, so it is done in both rounds, even though only
        // format 0 looks at it.
        std::string err = testing::internal::GetCapturedStderr();
        if (version == 0) {
            // Format 0 has no room for such positions: its budget refuses
            // the special files first, and the write-back fails.
            EXPECT_EQ(err.rfind("*** ", 0), 0u) << err;
            continue;
        }
        // Only the 44 header bytes are read; Slurp would pull the more than 4 GiB of the sparse
        // file into memory.
        std::ifstream in(Path(name), std::ios::binary);
        Bytes head(44);
        in.read(reinterpret_cast<char*>(head.data()), 44);
        EXPECT_GT(PkvFixture::Get64(head, 32), uint64_t(1) << 32);  // the extended table's place
        uint64_t o = Reopen(name);
        EXPECT_EQ(Read(o, "far"), (Bytes{'a', 'b', 'c', 'd', 'e'}));
        SFileCloseArchive(o);
    }
}

// A source whose stored size is unknown is never copied raw: the fast copy
// says so and leaves it to the slow one.
TEST_F(WriteTest, FastCopyWantsTheStoredSize) {
    uint64_t src = Create("src.pkv"), dst = Create("dst.pkv");
    SFileHandle f = nullptr;
    Bytes t = Text(500, 3);
    ASSERT_TRUE(SFileCreateFile(src, "f", 500, 0, &f));
    ASSERT_TRUE(SFileWriteFile(f, t.data(), 500));
    SFileCloseFile(f);
    ASSERT_TRUE(SFileOpenFile(src, "f", 0, &f));
    // The largest value stands for an unknown size. It is put straight into the open file's block
    // entry, as a normally written file has a known one.
    f->object->block.storedSize = UINT64_MAX;
    // Emptying the chain first means that a matching entry found below can only come from this
    // copy.
    Vexmoor::File::SetErrorChain(nullptr);
    testing::internal::CaptureStderr();
    SFileCopyFile(f, dst, "copy", 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("System_Pakvane::CopyFileFast: sourceFile->GetFileCompressedSize() failed\n"),
              std::string::npos);
    bool entry = false;
    // The failure has to show up twice, as a line on stderr and as an entry in the chain. Entries
    // may lack a message, so the pointer is tested before a string is built from it.
    for (auto e = Vexmoor::File::GetErrorChain(); e; e = e->next)
        if (e->code == SFILE_ERROR_INVALID_HANDLE && e->message &&
            std::string(e->message) == "System_Pakvane::CopyFileFast - SFILE_ERROR_INVALID_HANDLE")
            entry = true;
    EXPECT_TRUE(entry);
    SFileCloseFile(f);
    SFileCloseArchiveNoFlush(dst);
    SFileCloseArchive(src);
}

TEST_F(WriteTest, CopiesFastWhenTheyCanAndSlowOtherwise) {
    // A default info gives these sectors, while passing no info gives 4096. That difference
    // decides which copies can move raw bytes: equal sector sizes allow it, unequal ones need the
    // data packed anew.
    ArchiveCreateInfo big;  // 16384-byte sectors
    uint64_t src = Create("src.pkv");
    Bytes text = Text(30000, 11);
    for (auto [name, flags] :
         {std::pair<const char*, uint32_t>{"z", 0x200}, {"enc", 0x10200}, {"plain", 0}}) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(src, name, 30000, flags, &f));
        ASSERT_TRUE(SFileWriteFile(f, text.data(), 30000));
        SFileCloseFile(f);
    }
    ASSERT_TRUE(SFileCloseArchive(src));
    src = Reopen("src.pkv");
    uint64_t same = Create("same.pkv"), other = Create("other.pkv", &big);
    for (const char* name : {"z", "enc", "plain"}) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(src, name, 0, &f));
        EXPECT_TRUE(SFileCopyFile(f, same, name, 0, 0)) << name;
        EXPECT_TRUE(SFileCopyFile(f, other, name, 0x200, 0)) << name;
        if (std::string(name) == "z") {
            // The last argument is where the copy starts in the source. Skipping 100 bytes shifts
            // all sector borders, so the stored sectors cannot be reused, and 29900 bytes are
            // packed again.
            EXPECT_TRUE(SFileCopyFile(f, same, "tail", 0x200, 100));
        }
        SFileCloseFile(f);
    }
    ASSERT_TRUE(SFileCloseArchive(same));
    ASSERT_TRUE(SFileCloseArchive(other));
    SFileCloseArchive(src);

    PkvFixture::Reader s = Fixture("src.pkv"), d = Fixture("same.pkv"), o = Fixture("other.pkv");
    // Cuts out a file's bytes as they lie on disk, still packed. That is what tells a raw copy
    // from one whose content merely reads the same.
    auto stored = [](const PkvFixture::Reader& r, const char* n) {
        const auto& b = r.blocks[size_t(r.Find(n))];
        return Bytes(r.file.begin() + long(r.start + b.position),
                     r.file.begin() + long(r.start + b.position + b.storedSize));
    };
    // The fast copy moves the stored bytes and the flags unchanged.
    EXPECT_EQ(stored(d, "z"), stored(s, "z"));
    EXPECT_EQ(d.blocks[size_t(d.Find("z"))].flags, s.blocks[size_t(s.Find("z"))].flags);
    EXPECT_EQ(o.sectorSize, 16384u);
    // 30000 bytes make 8 sectors of 4096 but only 2 of 16384, so the stored forms cannot match.
    EXPECT_NE(stored(o, "z"), stored(s, "z"));
    for (const char* archive : {"same.pkv", "other.pkv"}) {
        uint64_t h = Reopen(archive);
        for (const char* name : {"z", "enc", "plain"})
            EXPECT_EQ(Read(h, name), text) << archive << " " << name;
        SFileCloseArchive(h);
    }
    uint64_t h = Reopen("same.pkv");
    EXPECT_EQ(Read(h, "tail"), Bytes(text.begin() + 100, text.end()));
    // The copy keeps the source's CRC-32 and MD5.
    ArchiveRecord* a = GetArchivePtr(h, false);
    uint64_t sh = Reopen("src.pkv");
    ArchiveRecord* sa = GetArchivePtr(sh, false);
    // The lookup gives a slot in the hash table, and the slot names the block. Both references
    // point into the live records, so the two archives stay open until the comparisons are done.
    const BlockEntry& copied =
        a->blockEntries[a->hashEntries[size_t(FindHashEntry(a, "z", true))].blockIndex];
    const BlockEntry& original =
        sa->blockEntries[sa->hashEntries[size_t(FindHashEntry(sa, "z", true))].blockIndex];
    EXPECT_EQ(copied.crc32, original.crc32);
    // Two missing checksums would also be equal, so the value must not be zero either.
    EXPECT_NE(copied.crc32, 0u);
    EXPECT_EQ(std::memcmp(copied.md5, original.md5, 16), 0);
    SFileCloseArchive(sh);
    SFileCloseArchive(h);
}

TEST_F(WriteTest, DeletesAndStoredSizes) {
    ArchiveCreateInfo chunks;
    chunks.chunkSize = 4096;
    uint64_t h = Create("del.pkv", &chunks);
    for (const char* name : {"a", "b", "c"}) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name, 1000, 0, &f));
        Bytes t = Text(1000, 1);
        ASSERT_TRUE(SFileWriteFile(f, t.data(), 1000));
        SFileCloseFile(f);
    }
    // Each chunk of data is followed by a 16-byte MD5: one chunk of 4096 becomes 4112. No data
    // needs no digest, so 0 stays 0. The archive without chunks further down adds nothing.
    EXPECT_EQ(SFileComputeStoredSize(4096, h), 4112);
    EXPECT_EQ(SFileComputeStoredSize(0, h), 0);
    ArchiveRecord* a = GetArchivePtr(h, false);
    // These are copies, because the deletes below change the entries in the live table.
    const BlockEntry b = a->blockEntries[1], c = a->blockEntries[2];
    EXPECT_EQ(SFileDeleteFile(h, "b", 0), 1);  // in the middle: a free block
    EXPECT_EQ(a->blockEntries[1].storedSize, b.storedSize);
    EXPECT_FALSE(a->blockEntries[1].flags & kBlockExists);
    EXPECT_EQ(SFileDeleteFile(h, "c", 0), 1);  // the last: the data end moves back
    // The end moves back to the start of "c" and no further, although "b" in front of it has just
    // been freed as well.
    EXPECT_EQ(a->space.dataEnd, int64_t(c.dataPosition));
    EXPECT_EQ(a->blockEntries[2].storedSize, 0u);
    EXPECT_EQ(SFileDeleteFile(h, "c", 0), 0);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_NOT_FOUND);
    // A missing archive handle is reported as a bad parameter, which keeps it apart from a name
    // that is not found.
    EXPECT_EQ(SFileDeleteFile(0, "c", 0), 0);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(SFileCloseArchive(h));
    uint64_t o = Reopen("del.pkv");
    EXPECT_EQ(Read(o, "a"), Text(1000, 1));
    SFileHandle f = nullptr;
    EXPECT_FALSE(SFileOpenFile(o, "b", 0, &f));
    uint64_t plain = Create("plain.pkv");
    EXPECT_EQ(SFileComputeStoredSize(4096, plain), 4096);
    SFileCloseArchiveNoFlush(plain);
    SFileCloseArchive(o);

    // A folder opened as an archive deletes on disk.
    std::filesystem::create_directories(Path("folder"));
    std::ofstream(Path("folder/x.txt")) << "x";
    uint64_t d = 0;
    ASSERT_TRUE(SFileOpenArchive(Path("folder").c_str(), 0, 0, &d));
    // The result tells where the file was: 2 for one removed from disk, 1 for an entry removed
    // from an archive, and 0 when nothing was deleted.
    EXPECT_EQ(SFileDeleteFile(d, "x.txt", 0), 2);
    EXPECT_FALSE(std::filesystem::exists(Path("folder/x.txt")));
    SFileCloseArchive(d);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
