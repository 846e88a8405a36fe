/*
 * Tests CFile and the two disk helpers against real archives and files made in the fixture's
 * folder. Where the order or the arguments of library calls matter, a SpyScope is set up and its
 * log compared with the expected text; Fail() forces errors or stands in for calls that a test
 * cannot make for real. Where a spy is created after an open, the log holds just the calls that
 * follow. Files written in an inner block are finished by CFile's destructor before the test looks
 * at them.
 */
#include "Core/Runtime/File/CFile.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unzip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Runtime/File/FileSource.h"
#include "Core/Runtime/File/testdata/FileTestSupport.h"
#include "Platform/CoreServices/FileAttributes.h"

namespace {

using FileTest::Fail;
using FileTest::FileLayerTest;
using FileTest::Hex;
using FileTest::Log;
using FileTest::SpyScope;

// The temporary lives until the end of the full expression, long enough for its View() to be used
// inside one Open call.
CPath PathOf(const std::string& text) {
    return CPath(text.c_str());
}

// Reads at most 64 KiB in one call, so it suits the short texts used here; a longer file would
// come back cut.
std::string ReadAll(CFile& file) {
    std::string bytes(1 << 16, '\0');
    uint64_t count = bytes.size();
    EXPECT_EQ(file.Read(bytes.data(), &count), e_success);
    bytes.resize(size_t(count));
    return bytes;
}

class CFileTest : public FileLayerTest {};

TEST_F(CFileTest, ABadPathReachesNoArchive) {
    SpyScope spy;
    CFile file;
    // Plain open, create with write, and the same with kFileZip. The last shows that adding ".zip"
    // does not hide the bad part of the path.
    for (uint32_t flags : {0u, 3u, 0x23u}) {
        uint32_t inOut = flags;
        EXPECT_EQ(file.Open(PathOf("a//b").View(), &inOut, nullptr), e_errorIdNotFound);
        EXPECT_FALSE(file.IsOpen());
    }
    // An empty log proves that the path is refused before the library is asked to locate, open or
    // create.
    EXPECT_TRUE(Log().empty()) << Log().front();
}

TEST_F(CFileTest, CreatingOutsideTheArchivesMakesADiskFileWithItsFolders) {
    struct Case {
        std::string path;     // as opened
        std::string onDisk;   // where the file must appear
        std::string created;  // the create call
    };
    const std::string abs = dir_ + "/abs/file";
    // The first path has a leading separator, the second needs two new folders, and the third has
    // no folder part and so lands in the library's base folder.
    const Case cases[] = {
        {abs, abs, "create 0 " + abs + " 0 515"},
        {"new/sub/file", dir_ + "/new/sub/file", "create 0 new/sub/file 0 515"},
        {"top.txt", dir_ + "/top.txt", "create 0 top.txt 0 515"},
    };
    for (const Case& c : cases) {
        SpyScope spy;
        CFile file;
        uint32_t flags = kFileCreate;
        ASSERT_EQ(file.Open(PathOf(c.path).View(), &flags, nullptr), e_success) << c.path;
        EXPECT_EQ(flags, kFileCreate);
        // Disk only and the path as given: no archive is searched.
        const std::vector<std::string> expected = {"locate 0 " + c.path + " 9", c.created};
        EXPECT_EQ(Log(), expected);
        file.Close();
        EXPECT_TRUE(std::filesystem::is_regular_file(c.onDisk)) << c.onDisk;
    }
}

TEST_F(CFileTest, APathFoundInAnArchiveIsCreatedThere) {
    const uint64_t archive = MakeArchive("data.pkv", {{"Data/x.txt", "old"}});
    SpyScope spy;
    // The mode is 13, that is 8 + 1 + 4, and its 8 keeps archives out of the search. The spy
    // therefore has to supply the answer that the name is in an archive.
    Fail().locateInArchive = true;
    Fail().locateArchive = archive;
    CFile file;
    uint32_t flags = kFileCreate | kFileWrite;
    ASSERT_EQ(file.Open(PathOf("Data/x.txt").View(), &flags, nullptr), e_success);
    const std::vector<std::string> expected = {"locate 0 Data/x.txt 13",
                                               "create " + Hex(archive) + " Data/x.txt 0 513"};
    EXPECT_EQ(Log(), expected);
    // The library fixes an archive entry's size when it is made, and the layer makes it empty: a
    // write is refused and says so.
    uint64_t count = 3;
    EXPECT_NE(file.Write("new", &count), e_success);
    EXPECT_EQ(count, 0u);
    file.Close();
    // The create alone has replaced the entry: "old" is gone although the write was refused.
    EXPECT_EQ(ReadArchived(archive, "Data/x.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Data/x.txt"));
}

TEST_F(CFileTest, SearchModesFollowTheFlags) {
    const uint64_t archive = MakeArchive("data.pkv", {{"Data/x.txt", "in archive"}});
    std::ofstream(dir_ + "/loose.txt") << "on disk";
    // The third case shows that disk-only wins over on-disk-too (9, not 1) and that the library
    // gets the name with forward slashes. In the fourth, write access adds 4 to 9.
    const struct {
        const char* path;
        uint32_t flags;
        const char* opened;
    } cases[] = {
        {"Data/x.txt", 0, "open 0 Data/x.txt 0"},
        {"Data/x.txt", kFileOnDiskToo, "open 0 Data/x.txt 1"},
        {"Data\\x.txt", kFileDiskOnly | kFileOnDiskToo, "open 0 Data/x.txt 9"},
        {"loose.txt", kFileDiskOnly | kFileWrite, "open 0 loose.txt 13"},
    };
    for (const auto& c : cases) {
        SpyScope spy;
        CFile file;
        uint32_t flags = c.flags;
        // The result is left unchecked because only the first library call matters; an archived
        // name looked for on disk alone may well not be found.
        file.Open(PathOf(c.path).View(), &flags, nullptr);
        ASSERT_FALSE(Log().empty());
        EXPECT_EQ(Log().front(), c.opened) << c.path;
    }
    CFile file;
    uint32_t flags = 0;
    // The entry was stored as "Data/x.txt", so this also shows that names in an archive match
    // whatever their case.
    ASSERT_EQ(file.Open(PathOf("data/X.TXT").View(), &flags, nullptr), e_success);
    EXPECT_EQ(ReadAll(file), "in archive");
    (void)archive;
}

TEST_F(CFileTest, WritingNeedsWriteAccess) {
    std::ofstream(dir_ + "/kept.txt") << "kept";
    CFile file;
    uint64_t count = 4;
    EXPECT_EQ(file.Write("gone", &count), e_fileAccessDenied);  // closed
    EXPECT_EQ(count, 0u);

    uint32_t flags = kFileOnDiskToo;
    ASSERT_EQ(file.Open(PathOf("kept.txt").View(), &flags, nullptr), e_success);
    // Set up after the open, so that the log can show that the refused write never reached the
    // library.
    SpyScope spy;
    count = 4;
    EXPECT_EQ(file.Write("gone", &count), e_fileAccessDenied);
    EXPECT_EQ(count, 0u);
    file.Close();
    const std::vector<std::string> closedOnly = {"closeFile"};
    EXPECT_EQ(Log(), closedOnly);
    EXPECT_EQ(Slurp(dir_ + "/kept.txt"), "kept");
}

TEST_F(CFileTest, LibraryErrorsBecomeCoreCodes) {
    const struct {
        int libraryError;
        uint32_t flags;
        ResultCode expected;
    } cases[] = {
        {131, 0, e_fileCorrupt},
        {131, kFileRepairable, e_fileCorruptRepairable},
        {2, 0, e_fileNotFound},
        {2, kFileRepairable, e_fileNotFound},
    };
    for (const auto& c : cases) {
        // Creating and opening fail at different library calls, and both must translate the error
        // in the same way.
        for (bool create : {false, true}) {
            SpyScope spy;
            if (create)
                Fail().create = c.libraryError;
            else
                Fail().open = c.libraryError;
            CFile file;
            uint32_t flags = c.flags | (create ? kFileCreate : 0);
            EXPECT_EQ(file.Open(PathOf("some/file").View(), &flags, nullptr), c.expected)
                << c.libraryError << " " << c.flags << " " << create;
            EXPECT_FALSE(file.IsOpen());
        }
    }
}

TEST_F(CFileTest, AFileFoundThroughARepairableSourceIsMarked) {
    for (uint32_t sourceFlags : {0u, CFileSource::kRepairable}) {
        const uint64_t archive =
            MakeArchive("src" + std::to_string(sourceFlags) + ".pkv", {{"Data/x.txt", "x"}});
        CFileSource source;
        source.mainArchive = archive;
        source.flags = sourceFlags;
        // Open reads the repairable flag from the source attached to the archive that holds the
        // file, so passing &source to Open would not be enough.
        ASSERT_TRUE(Vexmoor::Pakvane::SFileSetArchiveUserValue(archive, &source));
        CFile file;
        uint32_t flags = 0;
        ASSERT_EQ(file.Open(PathOf("Data/x.txt").View(), &flags, &source), e_success);
        EXPECT_EQ(flags, sourceFlags ? kFileRepairable : 0u);
        EXPECT_EQ(file.Flags(), flags);
        file.Close();
        // The archive outlives source, which is local to this round, so the pointer is taken back
        // before it would dangle.
        Vexmoor::Pakvane::SFileSetArchiveUserValue(archive, nullptr);
        source.mainArchive = 0;  // the fixture closes it
    }
}

TEST_F(CFileTest, TheCacheArchiveOfASourceIsTriedFirst) {
    const uint64_t main = MakeArchive("main.pkv", {{"a.txt", "main"}, {"b.txt", "main b"}});
    const uint64_t cache = MakeArchive("cache.pkv", {{"a.txt", "cached"}});
    CFileSource source;
    source.mainArchive = main;
    source.cacheArchive = cache;
    // "a.txt" is in both archives and must come from the cache; "b.txt" is missing there, so the
    // open has to fall back to the main archive.
    for (const auto& [name, expected] :
         {std::pair<const char*, const char*>{"a.txt", "cached"}, {"b.txt", "main b"}}) {
        CFile file;
        uint32_t flags = 0;
        ASSERT_EQ(file.Open(PathOf(name).View(), &flags, &source), e_success);
        EXPECT_EQ(ReadAll(file), expected);
    }
    source.mainArchive = source.cacheArchive = 0;
}

TEST_F(CFileTest, AZipContainerHoldsOneDeflatedEntryDatedNow) {
    // One repeated letter deflates to far less than a tenth of its size, which the size check
    // below relies on.
    const std::string text(100000, 'z');
    const std::time_t before = std::time(nullptr);
    {
        // The end of this block closes the file, and that is when the zip's directory is written;
        // before it the container cannot be read back.
        CFile file;
        uint32_t flags = kFileZip | kFileCreate | kFileWrite;
        ASSERT_EQ(file.Open(PathOf("x.dat").View(), &flags, nullptr), e_success);
        EXPECT_EQ(std::string(file.Path().c_str()), "x.dat.zip");
        uint64_t count = text.size();
        ASSERT_EQ(file.Write(text.data(), &count), e_success);
        EXPECT_EQ(count, text.size());
    }
    const std::string container = dir_ + "/x.dat.zip";
    ASSERT_TRUE(std::filesystem::is_regular_file(container));
    EXPECT_LT(std::filesystem::file_size(container), text.size() / 10);  // deflated
    // An independent program checks the container, so the test needs unzip on the machine's path.
    const std::string test = "unzip -tq '" + container + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(test.c_str()), 0);

    unzFile zip = unzOpen64(container.c_str());
    ASSERT_NE(zip, nullptr);
    unz_global_info64 global{};
    ASSERT_EQ(unzGetGlobalInfo64(zip, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 1u);
    ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
    unz_file_info64 info{};
    char name[64] = {};
    ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_STREQ(name, "x.dat");
    // 8 is the deflate method in the zip format.
    EXPECT_EQ(info.compression_method, 8u);
    EXPECT_EQ(info.uncompressed_size, text.size());
    std::tm dated{};
    // mktime counts years from 1900 and the zip code gives them in full, so 2024 becomes 124.
    // Months count from 0 on both sides.
    dated.tm_year = int(info.tmu_date.tm_year) - 1900;
    dated.tm_mon = int(info.tmu_date.tm_mon);
    dated.tm_mday = int(info.tmu_date.tm_mday);
    dated.tm_hour = int(info.tmu_date.tm_hour);
    dated.tm_min = int(info.tmu_date.tm_min);
    dated.tm_sec = int(info.tmu_date.tm_sec);
    // -1 lets mktime work out whether summer time applies, which a zip date does not record.
    dated.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&dated);
    // Zip times have two-second steps.
    EXPECT_GE(stamp, before - 2);
    EXPECT_LE(stamp, std::time(nullptr) + 2);
    unzClose(zip);
}

TEST_F(CFileTest, AZipEntryIsFoundWhateverItsCaseInADiskFileOrAnArchive) {
    const std::string text = "contents of the entry";
    {
        // The block makes the container whose entry is called "x.dat"; its bytes are reused for
        // the archived copy below.
        CFile file;
        uint32_t flags = kFileZip | kFileCreate | kFileWrite;
        ASSERT_EQ(file.Open(PathOf("x.dat").View(), &flags, nullptr), e_success);
        uint64_t count = text.size();
        ASSERT_EQ(file.Write(text.data(), &count), e_success);
    }
    const std::string zipBytes = Slurp(dir_ + "/x.dat.zip");
    // On disk under a name of another case, and inside an archive whose names ignore case.
    std::filesystem::rename(dir_ + "/x.dat.zip", dir_ + "/X.DAT.zip");
    const uint64_t archive = MakeArchive("zips.pkv", {{"Pack/x.dat.zip", zipBytes}});
    // For "X.DAT" the container has that very name on disk, but the entry inside is still "x.dat".
    // For "Pack/X.Dat" the container's name in the archive differs in case as well, and the folder
    // part must not be taken into the entry's name.
    for (const char* path : {"X.DAT", "Pack/X.Dat"}) {
        CFile file;
        uint32_t flags = kFileZip | kFileOnDiskToo;
        ASSERT_EQ(file.Open(PathOf(path).View(), &flags, nullptr), e_success) << path;
        EXPECT_EQ(ReadAll(file), text) << path;
        uint64_t count = 1;
        // The zip handle belongs to the reading side here, so the write must be turned away before
        // it gets to the zip code.
        EXPECT_EQ(file.Write("x", &count), e_fileAccessDenied);
    }
    (void)archive;
}

TEST_F(CFileTest, AContainerThatIsNotAZipFailsAndLeavesTheFileClosed) {
    std::ofstream(dir_ + "/bad.dat.zip") << "not a zip container at all";
    for (const char* path : {"bad.dat"}) {
        SpyScope spy;
        CFile file;
        uint32_t flags = kFileZip | kFileOnDiskToo;
        EXPECT_EQ(file.Open(PathOf(path).View(), &flags, nullptr), e_fileOpenFailed);
        EXPECT_FALSE(file.IsOpen());
        ASSERT_FALSE(Log().empty());
        // The container itself was opened before the zip code rejected it, so the last call must
        // give that handle back.
        EXPECT_EQ(Log().back(), "closeFile");
    }
    // A container without the entry.
    {
        // Closing without a write still leaves a valid container, with one empty entry named
        // "one.dat".
        CFile file;
        uint32_t flags = kFileZip | kFileCreate | kFileWrite;
        ASSERT_EQ(file.Open(PathOf("one.dat").View(), &flags, nullptr), e_success);
    }
    std::filesystem::rename(dir_ + "/one.dat.zip", dir_ + "/two.dat.zip");
    CFile file;
    uint32_t flags = kFileZip | kFileOnDiskToo;
    // After the rename the container opens well, but it holds "one.dat" and not "two.dat", so this
    // fails at the search for the entry.
    EXPECT_EQ(file.Open(PathOf("two.dat").View(), &flags, nullptr), e_fileOpenFailed);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(CFileTest, WritesOfFourGigabytesAndMoreGoInPieces) {
    CFile file;
    uint32_t flags = kFileCreate | kFileWrite;
    ASSERT_EQ(file.Open(PathOf("big.bin").View(), &flags, nullptr), e_success);
    // Cut to 32 bits this size would be 5, so a single call could not carry it.
    const uint64_t size = (uint64_t(1) << 32) + 5;
    // Address space only: the stand-in for the library never reads it.
    void* data = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(data, MAP_FAILED);
    SpyScope spy;
    uint64_t total = 0;
    // Adds up the pieces as the library would receive them; the sum must be the full 2^32 + 5.
    Fail().writeStandIn = [&](uint32_t count) {
        total += count;
        return true;
    };
    uint64_t count = size;
    EXPECT_EQ(file.Write(data, &count), e_success);
    EXPECT_EQ(count, size);
    EXPECT_EQ(total, size);

    // A piece that fails: the count is what was really written.
    int pieces = 0;
    Fail().writeStandIn = [&](uint32_t) {
        Vexmoor::Pakvane::SFileSetLastError(104);
        return ++pieces < 3;
    };
    count = size;
    EXPECT_EQ(file.Write(data, &count), e_fileIOError);
    EXPECT_EQ(count, uint64_t(2) << 30);
    munmap(data, size_t(size));
}

TEST_F(CFileTest, AttributesOfFoldersFilesAndHiddenFiles) {
    std::filesystem::create_directory(dir_ + "/folder");
    std::ofstream(dir_ + "/plain") << "p";
    std::ofstream(dir_ + "/hidden") << "h";
    uint8_t finder[Vexmoor::Platform::CoreServices::kFinderInfoSize] = {};
    finder[8] = 0x40;  // the invisible bit of the big-endian Finder flags
    // Some volumes may not store Finder info. The hidden bit is expected only when writing it
    // worked.
    const bool haveFinderInfo =
        Vexmoor::Platform::CoreServices::WriteFinderInfo((dir_ + "/hidden").c_str(), finder) == 0;
    // The second path has a backslash before the name, which must be turned into a slash before
    // the disk is asked.
    const struct {
        std::string path;
        ResultCode result;
        uint32_t attributes;
    } cases[] = {
        {dir_ + "/folder", e_success, kFileAttributeDirectory},
        {dir_ + "\\plain", e_success, kFileAttributeFile},
        {dir_ + "/hidden", e_success,
         haveFinderInfo ? kFileAttributeFile | kFileAttributeHidden : kFileAttributeFile},
        {dir_ + "/missing", e_errorIdNotFound, 0},
    };
    for (const auto& c : cases) {
        // Starting from a value with many bits set shows that the attributes are cleared, even for
        // the missing path.
        uint32_t attributes = 0xFFFF;
        EXPECT_EQ(OsGetFileAttributes(PathOf(c.path).View(), &attributes), c.result) << c.path;
        EXPECT_EQ(attributes, c.attributes) << c.path;
    }
    EXPECT_EQ(OsGetFileAttributes(PathOf(dir_).View(), nullptr), e_errorIdParam);
}

TEST_F(CFileTest, RenamingWithoutOverwriteLeavesATakenNameAlone) {
    const struct {
        bool targetExists;
        bool overwrite;
        ResultCode result;
        const char* from;  // afterwards
        const char* to;
    } cases[] = {
        {true, false, e_errorIdFatal, "from", "to"},
        {false, false, e_success, "<none>", "from"},
        {true, true, e_success, "<none>", "from"},
    };
    for (const auto& c : cases) {
        const std::string from = dir_ + "/a", to = dir_ + "/b";
        // An earlier round may have moved or replaced either file, so both are put back into a
        // known state.
        std::filesystem::remove(to);
        std::ofstream(from) << "from";
        if (c.targetExists) std::ofstream(to) << "to";
        EXPECT_EQ(OsRenameFile(PathOf(from).View(), PathOf(to).View(), c.overwrite), c.result);
        EXPECT_EQ(Slurp(from), c.from);
        EXPECT_EQ(Slurp(to), c.to);
    }
    // A missing source fails by either route, the rename or the hard link, and gives the same code
    // as a taken name.
    EXPECT_EQ(OsRenameFile(PathOf(dir_ + "/none").View(), PathOf(dir_ + "/c").View(), false), e_errorIdFatal);
}

}  // namespace
