/*
 * Checks the file layer against real archives made in the tests, while a spy records the archive
 * calls so that their order and arguments can be compared. Cache entries are put in by hand and
 * then looked up after a close or a create. The write-back tests bind a source to a main and a
 * cache archive, hand patched bytes to OnPatchedFileData and read the cache archive afterwards.
 * Sources built on the stack or in a fixture get their handles set back to 0 where their
 * destructor should not close anything. The last test starts the whole Core in a process of its
 * own.
 */
#include "Core/Runtime/File/FileSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Runtime/Config/Variables.h"
#include "Core/Runtime/File/CFile.h"
#include "Core/Runtime/File/testdata/FileTestSupport.h"
#include "Core/Runtime/Start/CoreStart.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "PatchArchiveMaker.h"
#include "System/Hash/MD5.h"
#include "System/Module/Module.h"

namespace {

namespace P = Vexmoor::Pakvane;
using FileTest::Fail;
using FileTest::FileLayerTest;
using FileTest::Hex;
using FileTest::Log;
using FileTest::SpyScope;

// The key comes back with its hash filled in, ready for the cache functions. A null source gives
// archive words of 0.
CFileCacheKey Key(const char* path, uint32_t flags, const CFileSource* source) {
    CFileCacheKey key;
    FileCacheKeyInit(&key, path, uint32_t(std::strlen(path)), &flags, source);
    return key;
}

TEST(FileCacheKey, HashesTheArchiveTheFlagsAndThePathText) {
    CFileCacheKey empty;
    // A fixed expected value: a change to the byte layout, the text hash or its seed, or the CRC
    // shows up here even if every key still agrees with itself.
    EXPECT_EQ(FileCacheKeyHash(&empty), 0xA93E504Bu);

    CFileSource source;
    // The handle needs more than 32 bits, so both archive words are nonzero and a lost high word
    // would be noticed.
    source.mainArchive = 0x123456789ull;
    const CFileCacheKey a = Key("Data/x.txt", 0xFF, &source);
    EXPECT_EQ(a.archiveLow, 0x23456789u);
    EXPECT_EQ(a.archiveHigh, 0x1u);
    EXPECT_EQ(a.flags, 0x3Cu);  // only the bits that change a lookup
    EXPECT_EQ(a.hash, FileCacheKeyHash(&a));
    // 0x3C | 0x03 is 0x3F, which the mask cuts to 0x3C just like 0xFF above, so the hashes agree.
    // 0x04 on the next line lies inside the mask and stays 0x04, so that hash differs.
    EXPECT_EQ(Key("Data/x.txt", 0x3C | 0x03, &source).hash, a.hash);
    EXPECT_NE(Key("Data/x.txt", 0x04, &source).hash, a.hash);
    EXPECT_NE(Key("data/x.txt", 0xFF, &source).hash, a.hash);  // paths compare with their case
    EXPECT_NE(Key("Data/x.txt", 0xFF, nullptr).hash, a.hash);
    // The handle is made up; at 0 the destructor's Close returns without passing it to the
    // library.
    source.mainArchive = 0;
}

// The layer started for the test and stopped afterwards, whatever state it was in.
class FileSourceTest : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        // FileLayerStart does nothing if a layer is already there, so the stop comes first and
        // each test begins with new, empty caches.
        FileLayerStop();
        FileLayerStart();
    }
    void TearDown() override {
        FileLayerStop();
        FileLayerTest::TearDown();
    }
};

TEST_F(FileSourceTest, StartAndStopHoldOneUseOfTheArchiveLibrary) {
    // The layer from SetUp holds a use itself, so it is stopped before the starting count is
    // taken.
    FileLayerStop();
    const int16_t before = Vexmoor::Using::GetModule("Vexmoor::Pakvane").useCount;
    EXPECT_EQ(P::SFileGetPatchedDataCallback(), nullptr);
    FileLayerStart();
    EXPECT_EQ(Vexmoor::Using::GetModule("Vexmoor::Pakvane").useCount, before + 1);
    EXPECT_EQ(P::SFileGetPatchedDataCallback(), &OnPatchedFileData);
    FileLayerStop();
    EXPECT_EQ(Vexmoor::Using::GetModule("Vexmoor::Pakvane").useCount, before);
    EXPECT_EQ(P::SFileGetPatchedDataCallback(), nullptr);
    // Leaves the layer running, as SetUp did, for TearDown to stop.
    FileLayerStart();
}

TEST_F(FileSourceTest, ClosingASourceWithoutAMainArchiveChangesNothing) {
    // One entry in each cache makes a wrongly emptied cache visible; the counts below must still
    // be 1.
    FileCacheInsertForTest(Key("a.txt", 0, nullptr), "/full/a.txt");
    SpyScope spy;
    CFileSource source;
    // 77 stands for no real archive. The empty log shows that Close returned before it reached the
    // cache archive.
    source.cacheArchive = 77;  // not looked at without a main archive
    EXPECT_EQ(source.Close(), e_success);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(FileExistsCacheCount(), 1);
    EXPECT_EQ(FileFullPathCacheCount(), 1);
    source.cacheArchive = 0;
}

TEST_F(FileSourceTest, ClosingASourceClosesBothArchivesAndEmptiesTheCaches) {
    const uint64_t main = MakeArchive("main.pkv", {{"a.txt", "a"}});
    const uint64_t cache = MakeArchive("cache.pkv", {});
    Forget(main);
    Forget(cache);
    CFileSource source;
    source.mainArchive = main;
    source.cacheArchive = cache;
    source.status = CFileSource::kCacheWritable;
    source.flags = CFileSource::kRepairable;
    P::SFileSetArchiveUserValue(main, &source);
    P::SFileSetArchiveUserValue(cache, &source);
    // All three keys carry this source's handle. They go in before the close, so the zero counts
    // below come from Close itself.
    for (const char* path : {"a.txt", "b.txt", "c/d.txt"})
        FileCacheInsertForTest(Key(path, 0, &source), path);

    // The spy starts after the setup, so the log holds the calls made by Close and none of those
    // that built the archives.
    SpyScope spy;
    EXPECT_EQ(source.Close(), e_success);
    // The order matters: the cache archive goes before the main one, and each archive loses its
    // pointer to the source before it is closed.
    const std::vector<std::string> expected = {
        "setUserValue " + Hex(cache) + " null", "closeArchive " + Hex(cache),
        "setUserValue " + Hex(main) + " null", "closeArchive " + Hex(main)};
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(FileExistsCacheCount(), 0);
    EXPECT_EQ(FileFullPathCacheCount(), 0);
    EXPECT_EQ(source.mainArchive, 0u);
    EXPECT_EQ(source.cacheArchive, 0u);
    EXPECT_EQ(source.flags, 0u);
    EXPECT_EQ(source.status, 0u);
    // The library no longer knows either handle, so the archives were really closed and not just
    // forgotten by the source.
    EXPECT_EQ(P::GetArchivePtr(main, false), nullptr);
    EXPECT_EQ(P::GetArchivePtr(cache, false), nullptr);
    EXPECT_EQ(source.Close(), e_success);  // closed already
}

TEST_F(FileSourceTest, AMainArchiveThatDoesNotCloseKeepsTheSource) {
    CFileSource source;
    // The library's error 6 is expected to come out as e_fileInvalidHandle, and the handle must
    // survive the failed close.
    source.mainArchive = 0x4242;  // no such archive: the library answers 6
    EXPECT_EQ(source.Close(), e_fileInvalidHandle);
    EXPECT_EQ(source.mainArchive, 0x4242u);
    // Without this the destructor would try to close the same handle again.
    source.mainArchive = 0;
}

TEST_F(FileSourceTest, CreatingAFileForgetsOnlyItsOwnKey) {
    const uint32_t flags = kFileCreate | kFileWrite;
    const CFileCacheKey own = Key("made.txt", flags, nullptr);
    // Each of these differs from the created file's key in one respect: another name, other flags,
    // or only the case of the letters. None of them may go when that key is removed.
    const CFileCacheKey others[] = {Key("other.txt", flags, nullptr),
                                    Key("made.txt", kFileOnDiskToo, nullptr),
                                    Key("MADE.txt", flags, nullptr)};
    FileCacheInsertForTest(own, "/x/made.txt");
    for (const CFileCacheKey& key : others) FileCacheInsertForTest(key, "/x/other");

    CFile file;
    // Open takes the flags through a pointer to a variable it may change, so it gets a copy and
    // the constant used for the keys stays as it was.
    uint32_t inOut = flags;
    ASSERT_EQ(file.Open(CPath("made.txt").View(), &inOut, nullptr), e_success);
    EXPECT_FALSE(FileExistsCacheHas(own));
    EXPECT_FALSE(FileFullPathCacheHas(own));
    for (const CFileCacheKey& key : others) {
        EXPECT_TRUE(FileExistsCacheHas(key)) << key.path.Text();
        EXPECT_TRUE(FileFullPathCacheHas(key)) << key.path.Text();
    }
    // Four keys went in and one was removed.
    EXPECT_EQ(FileExistsCacheCount(), 3);

    // An open of an existing file forgets nothing.
    file.Close();
    // The create above removed this key, so it is put back to show that the next open, which lacks
    // kFileCreate, leaves it alone.
    FileCacheInsertForTest(own, "/x/made.txt");
    uint32_t readFlags = kFileWrite | kFileOnDiskToo;
    ASSERT_EQ(file.Open(CPath("made.txt").View(), &readFlags, nullptr), e_success);
    EXPECT_TRUE(FileExistsCacheHas(own));
}

// A main archive with "data.bin", a cache archive, and the source that binds them.
class WriteBackTest : public FileSourceTest {
protected:
    void SetUp() override {
        FileSourceTest::SetUp();
        main_ = MakeArchive("main.pkv", {{"data.bin", data_}});
        cache_ = MakeArchive("cache.pkv", {}, 1);
        source_.mainArchive = main_;
        source_.cacheArchive = cache_;
        source_.status = CFileSource::kCacheWritable;
        // The user value is the way from an archive to its source: OnPatchedFileData gets only a
        // file handle and reaches source_ through this pointer.
        P::SFileSetArchiveUserValue(main_, &source_);
        P::SFileSetArchiveUserValue(cache_, &source_);
    }
    void TearDown() override {
        // With both handles at 0, the destructor of source_ has nothing to close when the fixture
        // goes away later.
        source_.mainArchive = source_.cacheArchive = 0;
        FileSourceTest::TearDown();
    }
    std::array<uint8_t, 16> Md5Of(const std::string& bytes) {
        std::array<uint8_t, 16> md5;
        MD5Digest(bytes.data(), bytes.size(), md5.data());
        return md5;
    }
    // Tells the layer that data was patched for the main archive's "data.bin".
    void WriteBack(const std::string& data, const std::array<uint8_t, 16>& md5, uint64_t archive = 0) {
        // The callback learns the entry's name and archive from this handle, so an entry called
        // "data.bin" must exist in the archive used; an archive of 0 selects main_. No patch is
        // applied here: the callback is called directly with the given bytes and digest.
        P::SFileHandle file = nullptr;
        ASSERT_TRUE(
            P::SFileOpenFileEx(archive ? archive : main_, "data.bin", nullptr, 0, &file, nullptr, -1));
        OnPatchedFileData(data.data(), data.size(), file, md5.data());
        P::SFileCloseFile(file);
    }

    std::string data_ = std::string(5000, 'd');
    uint64_t main_ = 0;
    uint64_t cache_ = 0;
    CFileSource source_;
};

TEST_F(WriteBackTest, PatchedDataGoesIntoTheCacheArchive) {
    // 7000 bytes against the 5000 of the stored entry, so the size in the create call must come
    // from the patched data.
    const std::string patched(7000, 'p');
    SpyScope spy;
    WriteBack(patched, Md5Of(patched));
    const std::vector<std::string> expected = {"create " + Hex(cache_) + " data.bin 7000 512", "write 7000",
                                               "closeFile"};
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(ReadArchived(cache_, "data.bin"), patched);
}

TEST_F(WriteBackTest, DataWhoseDigestDiffersDoesNotStay) {
    const std::string patched(7000, 'p');
    SpyScope spy;
    WriteBack(patched, Md5Of("something else"));
    // Stops the test if the count is wrong, so the indexed lines below exist. The four calls are
    // create, write, closeFile and delete; the delete has to follow the close.
    ASSERT_EQ(Log().size(), 4u);
    EXPECT_EQ(Log()[2], "closeFile");
    EXPECT_EQ(Log()[3], "delete " + Hex(cache_) + " data.bin 0");
    EXPECT_EQ(ReadArchived(cache_, "data.bin"), "<none>");
}

TEST_F(WriteBackTest, AFailedWriteRemovesTheEntryAndClosesItsHandle) {
    const std::string patched(7000, 'p');
    SpyScope spy;
    // Makes the write fail. The loop then breaks with 0 of 7000 bytes done, so the entry is
    // removed for being short, although the digest passed in is the right one.
    Fail().write = 104;
    WriteBack(patched, Md5Of(patched));
    const std::vector<std::string> expected = {"create " + Hex(cache_) + " data.bin 7000 512", "write 7000",
                                               "closeFile", "delete " + Hex(cache_) + " data.bin 0"};
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(ReadArchived(cache_, "data.bin"), "<none>");
}

TEST_F(WriteBackTest, NothingIsWrittenWithoutAWritableCacheArchive) {
    const std::string patched(100, 'p');
    // Each case breaks one of the conditions for a write-back and leaves the other two intact, so
    // a failure points at a single check.
    const struct {
        const char* what;
        uint8_t status;
        bool userValue;
        bool cacheArchive;
    } cases[] = {
        {"cache archive not writable", 0, true, true},
        {"archive without a source", CFileSource::kCacheWritable, false, true},
        {"source without a cache archive", CFileSource::kCacheWritable, true, false},
    };
    for (const auto& c : cases) {
        // All three settings are assigned in every round, so nothing carries over from the case
        // before.
        source_.status = c.status;
        P::SFileSetArchiveUserValue(main_, c.userValue ? &source_ : nullptr);
        source_.cacheArchive = c.cacheArchive ? cache_ : 0;
        // Made anew for each case, so a call is reported under the case that caused it.
        SpyScope spy;
        WriteBack(patched, Md5Of(patched));
        EXPECT_TRUE(Log().empty()) << c.what << ": " << Log().front();
    }
    EXPECT_EQ(ReadArchived(cache_, "data.bin"), "<none>");
}

TEST_F(WriteBackTest, ANestedSourcePutsTheEnclosingFoldersInFront) {
    // The chain runs from inner through middle to source_. The callback starts with "data.bin",
    // adds "Levels" on the way to middle and "Maps" on the way to source_, which gives the path
    // read below.
    const uint64_t inner = MakeArchive("inner.pkv", {{"data.bin", "inner"}});
    const uint64_t middle = MakeArchive("middle.pkv", {});
    CFileSource innerSource, middleSource;
    innerSource.mainArchive = inner;
    innerSource.folder.Set("Levels");
    innerSource.next = &middleSource;
    middleSource.mainArchive = middle;
    middleSource.folder.Set("Maps");
    middleSource.next = &source_;
    // Only the outermost source's cache archive is written.
    middleSource.cacheArchive = MakeArchive("middle-cache.pkv", {});
    middleSource.status = CFileSource::kCacheWritable;
    P::SFileSetArchiveUserValue(inner, &innerSource);
    const std::string patched(300, 'n');
    WriteBack(patched, Md5Of(patched), inner);
    EXPECT_EQ(ReadArchived(cache_, "Maps/Levels/data.bin"), patched);
    // "Levels/data.bin" is the name the entry would have had if the climb had stopped at the
    // middle source.
    EXPECT_EQ(ReadArchived(middleSource.cacheArchive, "Levels/data.bin"), "<none>");
    // These sources die at the end of the test, and zeroed handles keep their destructors from
    // closing the archives.
    innerSource.mainArchive = middleSource.mainArchive = middleSource.cacheArchive = 0;
}

TEST_F(WriteBackTest, AReadThatAppliesAPatchWritesTheResultBack) {
    // The publisher's difference of two versions, as a patch entry of the main archive over the
    // base version in an archive below it.
    const std::string before(6000, 'b');
    std::string after = before;
    // Five bytes are replaced by seven and 900 are added, so the result has 6000 - 5 + 7 + 900 =
    // 6902 bytes. Content and length both change, so neither the base nor a cut-off result can
    // pass.
    after.replace(100, 5, "CHANGED");
    after += std::string(900, 't');
    const std::string record = Vexmoor::PatchFixture::DifferenceRecord(before, after);
    const PkvFixture::Bytes patch(record.begin(), record.end());
    PkvFixture::Archive patchArchive;
    // The entry records the size of the finished file, not that of the patch. Its name uses a
    // backslash, while the open below uses a forward slash.
    patchArchive.AddRaw({"Data\\level.bin", PkvFixture::PatchEntry(patch), uint32_t(after.size()),
                         PkvFixture::kExists | 0x00100000});
    const PkvFixture::Bytes built = patchArchive.Build();
    std::ofstream(dir_ + "/patched.pkv", std::ios::binary)
        .write(reinterpret_cast<const char*>(built.data()), std::streamsize(built.size()));
    MakeArchive("base.pkv", {{"Data/level.bin", before}}, 2);
    uint64_t patched = 0;
    ASSERT_TRUE(P::SFileOpenArchive((dir_ + "/patched.pkv").c_str(), 5, 0, &patched));
    archives_.push_back(patched);
    CFileSource source;
    source.mainArchive = patched;
    // This source has no cache archive of its own, so the result has to travel to source_, with
    // "Mod" in front of the name.
    source.next = &source_;
    source.folder.Set("Mod");
    P::SFileSetArchiveUserValue(patched, &source);

    CFile file;
    uint32_t flags = 0;
    ASSERT_EQ(file.Open(CPath("Data/level.bin").View(), &flags, &source), e_success);
    // Ten bytes more than expected, so a read that returns too much is noticed; the text is then
    // cut to the count that Read reports.
    std::string read(after.size() + 10, '\0');
    uint64_t count = read.size();
    ASSERT_EQ(file.Read(read.data(), &count), e_success);
    read.resize(size_t(count));
    EXPECT_EQ(read, after);
    file.Close();
    // The test never calls the callback itself. The entry gets here only through the registration
    // made by FileLayerStart, triggered by the read.
    EXPECT_EQ(ReadArchived(cache_, "Mod/Data/level.bin"), after);
    source.mainArchive = 0;
}

// Covers the layer as the Core itself starts it, without the fixture. A file that exists in the
// source's main archive is read from there, a new one is created there and found again, and a
// settings file written without a source goes through the same layer to disk, which shows in the
// log as archive 0.
TEST(FileLayerDeathTest, WithTheCoreStartedFilesLiveInTheSourcesArchives) {
    // The block runs in a child process, so the started Core, its settings and its open archives
    // do not reach the other tests. Success takes both exit code 0 and "good" on the error stream.
    EXPECT_EXIT(
        {
            CoreStaticInit();
            std::string pattern = (std::filesystem::temp_directory_path() / "corefileXXXXXX").string();
            const std::string dir = mkdtemp(pattern.data());
            auto fail = [&](const char* what) {
                // The folder is removed by hand because _exit runs no destructors and no exit
                // handlers.
                std::filesystem::remove_all(dir);
                fprintf(stderr, "bad: %s\n", what);
                // _exit does not flush the C streams, so the message is pushed out first.
                fflush(stderr);
                _exit(1);
            };
            if (P::SFileGetPatchedDataCallback() != &OnPatchedFileData) fail("no write-back");
            uint64_t main = 0;
            if (!P::SFileCreateArchiveOnPath((dir + "/game.pkv").c_str(), 3, 0, &main, nullptr))
                fail("archive");
            P::SFileHandle f = nullptr;
            if (!P::SFileCreateFile(main, "Data/x.txt", 5, 0x200, &f) || !P::SFileWriteFile(f, "hello", 5))
                fail("entry");
            P::SFileCloseFile(f);
            CFileSource source;
            source.mainArchive = main;
            P::SFileSetArchiveUserValue(main, &source);

            CFile file;
            uint32_t flags = 0;
            char text[16] = {};
            uint64_t count = sizeof text;
            if (file.Open(CPath("Data/x.txt").View(), &flags, &source) != e_success ||
                file.Read(text, &count) != e_success || count != 5 || std::memcmp(text, "hello", 5) != 0)
                fail("found in the main archive");
            if (P::GetOwnerArchive(file.Handle()) != main) fail("not from the main archive");

            FileTest::SpyScope spy;
            flags = kFileCreate | kFileWrite;
            if (file.Open(CPath("Data/new.txt").View(), &flags, &source) != e_success) fail("created");
            if (FileTest::Log().size() < 2 ||
                FileTest::Log()[1] != "create " + Hex(main) + " Data/new.txt 0 513")
                fail("not made in the main archive");
            file.Close();
            flags = 0;
            if (file.Open(CPath("Data/new.txt").View(), &flags, &source) != e_success ||
                P::GetOwnerArchive(file.Handle()) != main)
                fail("not found again");
            file.Close();

            SettingLayer layer(1);
            CVariableT<int32_t> variable("FileLayerProbe", 1);
            variable.SetValue(7, &layer, 0);
            FileTest::Log().clear();
            const CPath variables((dir + "/user/ Variables.txt").c_str());
            if (CVariableWriteAll(variables, nullptr, false) != e_success) fail("variables");
            bool madeThroughTheLayer = false;
            for (const std::string& line : FileTest::Log())
                if (line == "create 0 " + dir + "/user/ Variables.txt 0 515") madeThroughTheLayer = true;
            if (!madeThroughTheLayer) fail("variables not written through the file layer");
            std::ifstream in(dir + "/user/ Variables.txt");
            const std::string written((std::istreambuf_iterator<char>(in)), {});
            if (written.find("FileLayerProbe=7\r\n") == std::string::npos) fail("variables text");
            std::filesystem::remove_all(dir);
            fprintf(stderr, "good\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "good");
}

}  // namespace
