// Repair on demand against a fake streaming storage: marking a range of the
// archive remote restores it from a pristine copy of the archive, as a later
// fetch from the server would.
#include "Packages/Pakvane/PkvRepair.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/RepairSeam.h"
#include "Packages/Pakvane/PkvErrorHandler.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Pakvane/testdata/RepairArchives.h"
#include "System/Log/Log.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
using PkvFixture::ChunkArchive;
using PkvFixture::Damaged;
using PkvFixture::Noise;
using PkvFixture::ReadFromStart;
using PkvFixture::ReadOn;
using PkvFixture::ReadRepairLog;
using PkvFixture::SectorArchive;

// Serves marked ranges from the pristine bytes: the range is written back
// into the archive file on disk.
class PristineStorage : public Vexmoor::Storage::PartialFileBase {
public:
    PristineStorage(std::string path, Bytes pristine)
        : path_(std::move(path)), pristine_(std::move(pristine)) {}
    // The archive file on disk holds the only bytes that are read: writes and fetches through the
    // storage are refused, and any range is reported as local. A repair can therefore change what
    // a read sees only through MarkRangeMissing.
    bool Write(const void*, int64_t, int64_t) override { return false; }
    void MarkRangeLocal(int64_t, int64_t) override {}
    bool IsRangeLocal(int64_t, int64_t) override { return true; }
    int64_t GetLocalBytes(int64_t, int64_t length) override { return length; }
    bool Fetch(void*, int64_t, int64_t*) override { return false; }
    bool MarkRangeMissing(int64_t offset, int64_t length) override {
        // The mark is recorded before anything is done with it, so the list holds the requests in
        // the order the repair made them.
        marked.push_back({offset, length});
        if (int(marked.size()) == failMarkAt) return false;
        // A length of 16 is an MD5 digest. Cutting the file at the digest's offset removes it and
        // everything behind it, while the mark itself still reports success, so the failure shows
        // up only in the read that follows.
        if (truncateDigests && length == 16) {
            std::filesystem::resize_file(path_, uint64_t(offset));
            return true;
        }
        // Opening for both reading and writing keeps the rest of the file; an output-only stream
        // would truncate it to nothing first. Offsets in the file and in the pristine copy are the
        // same, so the range is copied one to one.
        std::fstream io(path_, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(offset);
        io.write(reinterpret_cast<const char*>(pristine_.data() + offset), length);
        return true;
    }
    std::vector<std::pair<int64_t, int64_t>> marked;
    int failMarkAt = 0;
    bool truncateDigests = false;  // a marked digest vanishes from the file

private:
    std::string path_;
    Bytes pristine_;
};

// One notification as the callbacks received it. Kinds without a reason store an empty one, so
// that the member-wise comparison can match a whole sequence of events, order included.
struct Event {
    std::string kind, id;
    uint64_t position;
    int32_t length;
    std::string reason;
    bool operator==(const Event&) const = default;
};
// Global because the callbacks are plain function pointers with no context argument; SetUp empties
// the list for each test.
std::vector<Event> g_events;
void OnDetected(const char* tag, uint64_t p, int32_t n) {
    g_events.push_back({"detected", tag, p, n, ""});
}
void OnFailed(const char* id, uint64_t p, int32_t n, const char* reason) {
    g_events.push_back({"failed", id, p, n, reason});
}
void OnRepaired(const char* id, uint64_t p, int32_t n) {
    g_events.push_back({"repaired", id, p, n, ""});
}

std::vector<std::string> g_deleted;
// Claims success but leaves the archive as it is. Tests that install it check which name the
// repair asked to delete, not the effect on the cache archive.
bool RecordDelete(uint64_t, const char* name) {
    g_deleted.push_back(name);
    return true;
}

// A writable cache archive holds a damaged copy; a lower archive the good one.
struct CacheSetup {
    const char* name;
    SectorArchive cache, lower;
    // Both archives store their file under the same name, because the replacement for the cached
    // copy is looked up by name.
    explicit CacheSetup(const char* name) : name(name), cache(3, 4096, name), lower(1, 0, name) {}
};

// Gives each test its own directory, log folder and streaming registry. Tests write the archive,
// attach the streaming storage if they need one, and open the archive last; archives are closed by
// TearDown, file handles by the test itself.
class RepairTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters in place, so it needs a
        // modifiable string and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvrepairXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        // Log files still open from before are closed ahead of the change of folder, so that this
        // test's repair lines go to its own directory, where they are read back.
        Log::CloseAllFiles(0);
        Log::SetChannelOption(0, Log::kOptionFolder, dir_.c_str());
        Vexmoor::Streaming::InitializeRegistry(nullptr);
        SFileSetRepairNotifications(OnDetected, OnFailed, OnRepaired);
        g_events.clear();
        g_deleted.clear();
        Detail::ClearErrorChain();
    }
    void TearDown() override {
        // Archives go before the streaming binding, since their host files may be served by its
        // entry.
        for (uint64_t h : opened_) SFileCloseArchive(h);
        binding_.Release();
        // These settings are process-wide. A test may change them freely because they return to
        // their defaults here; the retry sleep is not among them, so a test that replaces it
        // restores it itself.
        SFileSetRepairNotifications(nullptr, nullptr, nullptr);
        SetCacheFileDeleter(nullptr);
        SFileSetRepairDisabled(false);
        SFileSetLibraryBuild(LibraryBuild::kStandard);
        // The registry is process-wide: left up, later tests would find streaming storage running.
        Vexmoor::Streaming::Shutdown();
        // The logs live inside the directory removed next, so they are closed first.
        Log::CloseAllFiles(0);
        std::filesystem::remove_all(dir_);
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    // The archive file, damaged, served by a storage that knows the pristine bytes.
    PristineStorage* Stream(const std::string& path, const Bytes& pristine) {
        auto storage = new PristineStorage(path, pristine);
        // The entry is identified by the archive's path, so Stream runs before the archive is
        // opened and is given the same path string.
        Vexmoor::Streaming::AttachArchiveEntry(&binding_,
                                               Vexmoor::Streaming::GetStorageIdentifier(path.c_str()), false);
        EXPECT_TRUE(binding_.entry);
        Vexmoor::Streaming::SetEntryStorage(binding_.entry, storage, int64_t(pristine.size()));
        // The test keeps this pointer to read the recorded marks or to switch on a failure after
        // the entry has the storage.
        return storage;
    }
    uint64_t Open(const std::string& path, uint32_t priority = 0, uint32_t flags = 0) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(path.c_str(), priority, flags, &h));
        // Only archives that really opened are remembered for TearDown; a failed open leaves 0 and
        // has already failed the expectation above.
        if (h) opened_.push_back(h);
        return h;
    }
    // The cache archive, over the lower one when `withLower`, and the cached file opened in it.
    void OpenCached(const CacheSetup& s, bool withLower, uint32_t cacheFlags, uint64_t* cache,
                    SFileHandle* f) {
        // Priority 1 here against 2 for the cache puts the damaged copy in front, so the lower
        // archive is reached only when the repair looks past the cache.
        if (withLower) Open(Write("lower.pkv", s.lower.good), 1);
        *cache = Open(Write("cache.pkv", s.cache.bad), 2, cacheFlags);
        // The result 1 means the file was found in an archive; a local file would give 2. A fatal
        // assertion leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(SFileOpenFileEx(*cache, s.name, nullptr, 0, f, nullptr, -1), 1);
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
    Vexmoor::Streaming::EntryBinding binding_;
};

TEST_F(RepairTest, DamagedChunkIsFetchedAgainAndTheReadSucceeds) {
    ChunkArchive c;
    const uint64_t data = c.a.Position(0);
    // With chunks of 4096 bytes, offset 5000 lies in chunk 1, which covers 4096 to 8191 of the
    // stored data.
    const Bytes damaged = Damaged(c.pristine, data + 5000, 0x10);
    std::string path = Write("c.pkv", damaged);
    PristineStorage* storage = Stream(path, c.pristine);
    uint64_t h = Open(path);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.bin", 0, &f));
    Bytes got;
    ASSERT_TRUE(ReadOn(f, &got));
    EXPECT_EQ(got, c.plain);
    SFileCloseFile(f);

    // The data chunk is fetched first, then its digest. The digests follow the 10000 data bytes at
    // 16 bytes each, so the digest of chunk 1 starts at 10000 + 16 = 10016, the offset the log
    // line names.
    std::vector<std::pair<int64_t, int64_t>> marked = {{int64_t(data) + 4096, 4096},
                                                       {int64_t(data) + 10000 + 16, 16}};
    EXPECT_EQ(storage->marked, marked);
    const std::string id = path + ";F-plain.bin;";
    // The position in these events is the chunk number, 1, and not a byte offset; the length tells
    // the two repairs apart, 4096 for the chunk and 16 for its digest.
    std::vector<Event> events = {{"detected", "MD5block_corrupted", 1, 4096, ""},
                                 {"repaired", "M-A-" + id, 1, 4096, ""},
                                 {"repaired", "MD5block_repaired", 1, 16, ""}};
    EXPECT_EQ(g_events, events);
    std::string log = ReadRepairLog();
    EXPECT_NE(log.find("Detected corruption in " + path + " # plain.bin for MD5 block #1, amount = 4096\n"),
              std::string::npos);
    EXPECT_NE(
        log.find("Succeeded to re-read MD5 (file = " + path + " # plain.bin, offset = 10016, length = 16)\n"),
        std::string::npos);
}

TEST_F(RepairTest, DigestThatCannotBeReadAgainFailsTheRepair) {
    ChunkArchive c;
    // Byte 100 lies in chunk 0, so the repair marks that chunk and then its digest, the mark that
    // truncates the file.
    const Bytes damaged = Damaged(c.pristine, c.a.Position(0) + 100, 0x10);
    std::string path = Write("c.pkv", damaged);
    PristineStorage* storage = Stream(path, c.pristine);
    storage->truncateDigests = true;
    uint64_t h = Open(path);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.bin", 0, &f));
    Bytes got(50);
    uint32_t n = 0;
    // The 50 bytes asked for end before the damaged byte 100, yet the read fails, because a chunk
    // is checked as a whole. SFileReadFileAt also keeps the repair and retry loop of SFileReadFile
    // out of the test.
    EXPECT_FALSE(SFileReadFileAt(f, got.data(), 0, 50, &n));
    ASSERT_GE(g_events.size(), 3u);
    // The chunk itself was read again without trouble; the failure that follows belongs to the
    // digest alone.
    EXPECT_EQ(g_events[1].kind, "repaired");
    EXPECT_EQ(g_events[2].kind, "failed");
    EXPECT_EQ(g_events[2].reason, "read_md5_error");
    SFileCloseFile(f);
}

TEST_F(RepairTest, WithRepairOffNothingIsRepaired) {
    ChunkArchive c;
    const Bytes damaged = Damaged(c.pristine, c.a.Position(0) + 5000, 0x10);
    std::string path = Write("c.pkv", damaged);
    PristineStorage* storage = Stream(path, c.pristine);
    // A streaming entry with its storage is in place, so the switch is the only thing that stands
    // between this damage and a repair. It is set before the open so that it covers the whole life
    // of the archive.
    SFileSetRepairDisabled(true);
    uint64_t h = Open(path);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.bin", 0, &f));
    Bytes got;
    EXPECT_FALSE(ReadOn(f, &got));
    EXPECT_FALSE(SFileRepairFile(f));
    EXPECT_TRUE(storage->marked.empty());
    EXPECT_TRUE(g_events.empty());
    // Not even the detection is logged: a disabled repair leaves no trace in the log or the
    // events.
    EXPECT_EQ(ReadRepairLog(), "");
    SFileCloseFile(f);
}

TEST_F(RepairTest, StandaloneHandlerRecordsBadSectorsAndTheReadStillFails) {
    SectorArchive s;
    // No streaming storage is attached and the archive is opened without write access, so there is
    // no source to repair from. What is tested is the list of bad sectors that the error handler
    // keeps for this file.
    uint64_t h = Open(Write("s.pkv", s.bad));
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(h, "s.bin", nullptr, 0x800, &f, nullptr, -1), 1);
    Bytes got;
    EXPECT_FALSE(ReadFromStart(f, &got));
    std::vector<uint32_t> bad;
    ASSERT_TRUE(f->object->errorHandler->GetBadSectors(&bad));
    EXPECT_EQ(bad, std::vector<uint32_t>{1});
    SFileCloseFile(f);
}

TEST_F(RepairTest, RepairFileMarksTheFileRemoteAndTheRetryReadsIt) {
    SectorArchive s;
    std::string path = Write("s.pkv", s.bad);
    PristineStorage* storage = Stream(path, s.good);
    uint64_t h = Open(path);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "s.bin", 0, &f));
    // The retry loop of SFileReadFile would otherwise wait in real time if its first attempt
    // failed.
    SFileSetRetrySleep([](uint32_t) {});
    Bytes got;
    ASSERT_TRUE(ReadOn(f, &got));
    EXPECT_EQ(got, s.data);
    EXPECT_EQ(f->object->repaired, 1);
    // A single mark also shows that the first retry succeeded, since each later attempt of the
    // read loop calls SFileRepairFile again and would add another. Its length is the file's full
    // stored size, not just the bad sector.
    ASSERT_EQ(storage->marked.size(), 1u);
    EXPECT_EQ(uint64_t(storage->marked[0].second), f->object->block.storedSize);
    EXPECT_NE(ReadRepairLog().find("Repair of s.bin: success, "), std::string::npos);
    SFileCloseFile(f);
    SFileSetRetrySleep(nullptr);
}

TEST_F(RepairTest, IncompletePatchChainIsNotRepaired) {
    SectorArchive s;
    std::string path = Write("s.pkv", s.bad);
    PristineStorage* storage = Stream(path, s.good);
    uint64_t h = Open(path);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "s.bin", 0, &f));
    // The flag is cleared by hand, as the file itself is no patch. SFileRepairFile tests it before
    // marking anything, so the storage must stay untouched although it could serve the file.
    f->object->patchChainComplete = 0;
    EXPECT_FALSE(SFileRepairFile(f));
    EXPECT_TRUE(storage->marked.empty());
    EXPECT_NE(ReadRepairLog().find("Repair of s.bin: failed due to incomplete patch chain.\n"),
              std::string::npos);
    SFileCloseFile(f);
}

TEST_F(RepairTest, HeaderRepairNeedsAWholeHeader) {
    ChunkArchive c;
    std::string path = Write("c.pkv", c.pristine);
    PristineStorage* storage = Stream(path, c.pristine);
    uint64_t h = Open(path);
    ArchiveRef a(h);
    uint8_t buffer[208];
    // One byte short of the 208-byte header is refused before any range is marked. The detection
    // line is still written, which is why the log is searched for length = 207 below.
    EXPECT_FALSE(Detail::HandlePKVHeaderV3Error(a->hostFile, buffer, 0, 207));
    EXPECT_TRUE(storage->marked.empty());
    // A whole header is marked, read again and verified.
    EXPECT_TRUE(Detail::HandlePKVHeaderV3Error(a->hostFile, buffer, 0, 208));
    EXPECT_EQ(storage->marked.size(), 1u);
    // The reference is dropped before TearDown closes the archive.
    a.Release();
    std::string log = ReadRepairLog();
    EXPECT_NE(log.find("Detected Pakvane v3 header error: file = " + path + ", offset = 0, length = 207\n"),
              std::string::npos);
    EXPECT_NE(log.find("Successfully re-read and verify the bad pkv header"), std::string::npos);
}

TEST_F(RepairTest, DamagedTableIsFetchedAgainDuringTheOpen) {
    ChunkArchive c;
    // The header holds the position of the block table as a 32-bit value at byte 20. The archive
    // starts at the beginning of the file, so that value is a file offset as well.
    const size_t blockTable = PkvFixture::Get32(c.pristine, 20);
    const Bytes damaged = Damaged(c.pristine, blockTable + 3, 0x01);
    std::string path = Write("c.pkv", damaged);
    Stream(path, c.pristine);
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h));
    opened_.push_back(h);
    SFileHandle f = nullptr;
    // Finding the file needs the block table, so this open shows that the restored table is the
    // one in use.
    EXPECT_TRUE(SFileOpenFile(h, "plain.bin", 0, &f));
    SFileCloseFile(f);
    EXPECT_NE(ReadRepairLog().find("Successfully re-read and verify the bad section"), std::string::npos);
}

// The launcher's build writes the older lines without the file; the section id of a host-file
// repair names the host as the file, with no archive.
TEST_F(RepairTest, LauncherBuildWritesTheLinesWithoutTheFile) {
    // Set before the archive is opened, because the table repair and its log lines happen during
    // the open.
    SFileSetLibraryBuild(LibraryBuild::kLauncher);
    ChunkArchive c;
    const size_t blockTable = PkvFixture::Get32(c.pristine, 20);
    std::string path = Write("c.pkv", Damaged(c.pristine, blockTable + 3, 0x01));
    Stream(path, c.pristine);
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h));
    opened_.push_back(h);
    const std::string log = ReadRepairLog();
    for (const char* line :
         {"Detected Pakvane B/H table error: offset = ", "Detected bad section: offset = ",
          "Repaired bad section: offset = ", "Successfully re-read and verify the bad section: offset = "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The phrase must be missing from the whole log, not only from the four lines looked for
    // above.
    EXPECT_EQ(log.find("file = "), std::string::npos) << log;
    bool repaired = false;
    // Other repairs may be reported as well; one event with the expected id is enough. The archive
    // part between S-A- and the semicolon is empty, and the host's path stands as the file.
    for (const Event& e : g_events)
        if (e.kind == "repaired") repaired = repaired || e.id == "S-A-;F-" + path + ";";
    EXPECT_TRUE(repaired);
}

TEST_F(RepairTest, GameStubBuildHasNoHeaderRepair) {
    SFileSetLibraryBuild(LibraryBuild::kGameStub);
    ChunkArchive c;
    std::string path = Write("c.pkv", c.pristine);
    PristineStorage* storage = Stream(path, c.pristine);
    ArchiveRef a(Open(path));
    uint8_t buffer[208];
    // The same call with a whole 208-byte header succeeds in the standard build, so the refusal
    // here comes from the build setting and not from the length.
    EXPECT_FALSE(Detail::HandlePKVHeaderV3Error(a->hostFile, buffer, 0, 208));
    EXPECT_FALSE(Detail::HandlePKVHeaderError(a->hostFile, 0, 32));
    EXPECT_TRUE(storage->marked.empty());
    a.Release();
    // The refusal comes before the detection line is written, unlike that for a header of the
    // wrong length.
    EXPECT_EQ(ReadRepairLog().find("header error"), std::string::npos);
}

TEST_F(RepairTest, AgentBuildNamesTheArchiveOfAnIncompletePatchChain) {
    SFileSetLibraryBuild(LibraryBuild::kAgent);
    SectorArchive s;
    std::string path = Write("s.pkv", s.bad);
    Stream(path, s.good);
    uint64_t h = Open(path);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "s.bin", 0, &f));
    f->object->patchChainComplete = 0;
    EXPECT_FALSE(SFileRepairFile(f));
    // The name is copied out while the file object is still held; after SFileCloseFile the handle
    // must not be followed any more.
    const std::string archive = f->object->owner->name;
    SFileCloseFile(f);
    EXPECT_NE(
        ReadRepairLog().find("Repair of " + archive + " # s.bin: failed due to incomplete patch chain.\n"),
        std::string::npos)
        << ReadRepairLog();
}

TEST_F(RepairTest, CachedFileIsReplacedFromTheNextArchive) {
    CacheSetup s("cached.bin");
    SetCacheFileDeleter(RecordDelete);
    uint64_t cache = 0;
    SFileHandle f = nullptr;
    // Write access is what makes the upper archive a cache whose files may be deleted;
    // ReadOnlyArchiveIsNeverPurged runs the same setup without it.
    ASSERT_NO_FATAL_FAILURE(OpenCached(s, true, SFILE_OPEN_WRITE, &cache, &f));
    Bytes got;
    ASSERT_TRUE(ReadFromStart(f, &got));
    // The bytes come from the lower archive, as the copy in the cache is damaged. They equal the
    // cache's own intended data because both archives are built from the same file.
    EXPECT_EQ(got, s.cache.data);
    EXPECT_EQ(g_deleted, std::vector<std::string>{"cached.bin"});
    std::string log = ReadRepairLog();
    EXPECT_NE(log.find("Successfully deleted "), std::string::npos);
    EXPECT_NE(log.find("Successfully reloaded "), std::string::npos);
    SFileCloseFile(f);
}

TEST_F(RepairTest, CachedFileIsDeletedFromTheCacheArchive) {
    // No deleter is installed here, so the default deletion runs and really changes the cache
    // archive.
    CacheSetup s("cached.bin");
    uint64_t cache = 0;
    SFileHandle f = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenCached(s, true, SFILE_OPEN_WRITE, &cache, &f));
    Bytes got;
    ASSERT_TRUE(ReadFromStart(f, &got));
    EXPECT_EQ(got, s.cache.data);
    SFileCloseFile(f);
    // The lookup is made in the cache archive after the read, which shows that the entry itself is
    // gone and not merely passed over.
    EXPECT_NE(GetFileBlockEntry(cache, "cached.bin", nullptr, 0, nullptr, nullptr, nullptr, nullptr, -1),
              kFoundInArchive);
}

TEST_F(RepairTest, CachedFileStaysWhenNoReplacementCanBeRead) {
    CacheSetup s("cached.bin");
    SetCacheFileDeleter(RecordDelete);
    uint64_t cache = 0;
    SFileHandle f = nullptr;
    // Without a lower archive there is nowhere to take a replacement from. The repair must find
    // that out before it deletes, so the damaged copy stays.
    ASSERT_NO_FATAL_FAILURE(OpenCached(s, false, SFILE_OPEN_WRITE, &cache, &f));
    Bytes got;
    EXPECT_FALSE(ReadFromStart(f, &got));
    EXPECT_TRUE(g_deleted.empty());
    EXPECT_NE(ReadRepairLog().find("Failed to reopen "), std::string::npos);
    ASSERT_FALSE(g_events.empty());
    // The last event carries the reason, whatever was reported before it.
    EXPECT_EQ(g_events.back().reason, "open_file_error");
    SFileCloseFile(f);
}

TEST_F(RepairTest, CachedWavIsDeletedAndNotReloaded) {
    CacheSetup s("voice.WAV");
    SetCacheFileDeleter(RecordDelete);
    uint64_t cache = 0;
    SFileHandle f = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenCached(s, true, SFILE_OPEN_WRITE, &cache, &f));
    Bytes got;
    // The read fails although the lower archive holds a good copy: a cached WAV file is deleted
    // but not reloaded. The upper-case extension checks that the rule does not depend on lower
    // case.
    EXPECT_FALSE(ReadFromStart(f, &got));
    EXPECT_EQ(g_deleted, std::vector<std::string>{"voice.WAV"});
    EXPECT_NE(ReadRepairLog().find("Deleted and skipped reloading cached WAV file "), std::string::npos);
    SFileCloseFile(f);
}

TEST_F(RepairTest, ReadOnlyArchiveIsNeverPurged) {
    CacheSetup s("cached.bin");
    SetCacheFileDeleter(RecordDelete);
    uint64_t cache = 0;
    SFileHandle f = nullptr;
    // Flags of 0 open the upper archive without write access. Neither the repair during the read
    // nor the explicit call may then delete from it, even with a good copy below.
    ASSERT_NO_FATAL_FAILURE(OpenCached(s, true, 0, &cache, &f));
    Bytes got;
    EXPECT_FALSE(ReadFromStart(f, &got));
    EXPECT_FALSE(SFileRepairFile(f));
    EXPECT_TRUE(g_deleted.empty());
    SFileCloseFile(f);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
