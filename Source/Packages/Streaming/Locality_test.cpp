// Locality of archived files in an archive streamed from nginx on loopback.
#include "Packages/Streaming/Locality.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/FileTestSupport.h"
#include "System/Streaming/FetchSwitch.h"

namespace Vexmoor::Streaming {
namespace {

using Pakvane::SFileHandle;
using PkvFixture::Bytes;

// One size for all three makes the arithmetic line up: chunk n of a file's stored data covers
// bytes n * 4096 up to (n + 1) * 4096, and its 16-byte MD5 record is the nth behind the data.
constexpr std::int64_t kChunk = 4096;  // partial-file chunks, archive sectors and MD5 chunks alike
// Eight chunks, the last one short: 7 * 4096 = 28672, which leaves 1328 bytes.
constexpr std::int64_t kPlain = 30000;
constexpr std::int64_t kSectored = 40000;

// What a completion callback was told.
struct Outcome {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool success = false;
    bool Wait() {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate covers a callback that ran before the wait began. False means nothing
        // arrived within 120 seconds.
        return changed.wait_for(hold, std::chrono::seconds(120), [this] { return done; });
    }
};
// Must be created with new, since Run ends in delete this. The constructor takes a reference for
// the creator, so Run cannot happen until the test calls Release, however early the request
// finishes.
class Notify : public CompletionCallback {
public:
    explicit Notify(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) { AddRef(); }

protected:
    void Run() override {
        {
            std::lock_guard<std::mutex> hold(outcome_->lock);
            outcome_->done = true;
            outcome_->success = Success();
        }
        // Notified outside the lock so that the woken waiter can take it at once. The member
        // outcome_ still keeps the condition variable alive here, which is why the delete comes
        // last.
        outcome_->changed.notify_all();
        delete this;
    }

private:
    std::shared_ptr<Outcome> outcome_;
};

// Every test gets its own server, directory and freshly published archive, so what one test makes
// local is remote again for the next. Only the archive's head and its tables are present when a
// test body starts.
class LocalityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        savedChunkSize_ = Storage::GetDefaultChunkSize();
        // Set before streaming starts, so that the storage made for game.pkv uses this size. The
        // default is shared by the whole process, hence the saved value that TearDown puts back.
        Storage::SetDefaultChunkSize(int32_t(kChunk));
        PkvFixture::Options options;
        options.version = 3;
        options.md5ChunkSize = uint32_t(kChunk);
        PkvFixture::Archive archive(options);
        plain_ = PkvFixture::Noise(size_t(kPlain), 3);
        sectored_ = PkvFixture::Noise(size_t(kSectored), 5);
        archive.AddStored("plain.bin", plain_);
        // Kept as a member because the tests need both its length and the sector offset table at
        // its front.
        storedSectored_ = PkvFixture::SectoredFile(sectored_, {});
        archive.AddRaw({"sectored.bin", storedSectored_, uint32_t(kSectored), PkvFixture::kExists | 0x200});
        bytes_ = archive.Build();
        Testing::Publish(server_, "game.pkv", std::string(bytes_.begin(), bytes_.end()), 4096, 16384);
        // The stream is a temporary, so the manifest is flushed and closed at the end of this
        // statement, before InitializeStreaming reads it. Its md5size and splitsize repeat the two
        // sizes given to Publish.
        std::ofstream(dir_ / "game.mfil", std::ios::binary)
            << "transport=tr\r\n\tmd5size=4096\r\n\tsplitsize=16384\r\n"
            << "server=mirror\r\n\tlocation=" << server_.Url("/") << "\r\n"
            << "file=game.pkv\r\n\tname=game.pkv\r\n\tsize=" << bytes_.size() << "\r\n\ttransportitem=tr\r\n";
        ASSERT_TRUE(queue_.Start(false));
        ASSERT_TRUE(InitializeStreaming((dir_ / "game.mfil").c_str(), dir_.path().c_str(), &queue_, nullptr));
        // An archive opens only over local tables: fetch its header window and the tables behind
        // the file data, and leave the files' own chunks on the server.
        const std::uint32_t tables = PkvFixture::Get32(bytes_, 16);
        FetchThroughStack(0, std::uint32_t(kChunk));
        // Fetching works in whole chunks, so these two reads can also bring in the start of the
        // first file's data and the end of the last one's. The tests therefore probe chunks in the
        // middle of a file, and expect a partial amount to be below the total rather than exactly
        // 0.
        FetchThroughStack(tables, std::uint32_t(bytes_.size()) - tables);
        // Spelt another way than the manifest's path: the by-path calls must still find its storage.
        ASSERT_TRUE(Pakvane::SFileOpenArchive((dir_.path() + "/./game.pkv").c_str(), 0, 0, &archive_));
    }
    void TearDown() override {
        EnableFetch();
        // Files are closed before their archive, and the archive before the streaming layer that
        // its host file is read through.
        for (SFileHandle file : files_) Pakvane::SFileCloseFile(file);
        if (archive_) Pakvane::SFileCloseArchive(archive_);
        ShutdownStreaming();
        Storage::SetDefaultChunkSize(savedChunkSize_);
    }
    // An ordinary read through the file layer, done for its side effect: the chunks it touches
    // become local. It returns void because the ASSERT macros need that; a failed ASSERT leaves
    // only this helper, not SetUp.
    void FetchThroughStack(std::uint32_t offset, std::uint32_t count) {
        File::Handle* handle = nullptr;
        ASSERT_TRUE(File::Open((dir_.path() + "/game.pkv").c_str(), File::OpenRead, &handle));
        Bytes got(count);
        std::uint32_t read = count;
        EXPECT_TRUE(File::ReadAt(handle, got.data(), offset, &read));
        EXPECT_EQ(count, read);
        EXPECT_TRUE(File::Close(handle));
    }
    // The handle is closed by TearDown. It can be null after a failed open, and a null handle
    // counts as local, so a test should check it before trusting a positive locality answer.
    SFileHandle Open(const char* name) {
        SFileHandle file = nullptr;
        EXPECT_EQ(1, Pakvane::SFileOpenFileEx(archive_, name, nullptr, 0, &file, nullptr, -1)) << name;
        if (file) files_.push_back(file);
        return file;
    }
    // Reads without the server: true only when every byte it needs is local.
    bool ReadsOffline(SFileHandle file, const Bytes& expected, std::int64_t offset, std::uint32_t count) {
        DisableFetch();
        Bytes got(count);
        std::uint32_t read = 0;
        const bool ok = Pakvane::SFileReadFileAt(file, got.data(), offset, count, &read) && read == count;
        EnableFetch();
        return ok && std::equal(got.begin(), got.end(), expected.begin() + offset);
    }
    // The archive's host file and where a file's data starts in it.
    File::Handle* Host() {
        Pakvane::ArchiveRecord* record = Pakvane::GetArchivePtr(archive_, false);
        return record && record->hostFile ? record->hostFile->disk : nullptr;
    }
    // Serves both as a position in the host file and as one relative to the archive start. The two
    // are equal here because the archive begins at byte 0 of game.pkv.
    std::int64_t DataPosition(SFileHandle file) {
        return std::int64_t(Pakvane::SFileGetFileArchiveOffset(file));
    }

    URL::TestSupport::NginxServer server_;
    File::Testing::TempDir dir_;
    BasicQueue queue_;
    Bytes bytes_, plain_, sectored_, storedSectored_;
    std::uint64_t archive_ = 0;
    std::vector<SFileHandle> files_;
    std::int32_t savedChunkSize_ = 0;
};

TEST_F(LocalityTest, ANullHandleIsLocalWithItsWholeLength) {
    EXPECT_TRUE(IsLogicalRangeLocal(nullptr, 0, 100));
    // Starting from 5 and 7 shows that the amounts are added to, not overwritten: 5 + 100 and 7 +
    // 100.
    std::int64_t local = 5, total = 7;
    GetLogicalLocalAmount(nullptr, 0, 100, &local, &total);
    EXPECT_EQ(105, local);
    EXPECT_EQ(107, total);
}

TEST_F(LocalityTest, StoredFileRangesAreCheckedMeasuredAndMadeLocal) {
    SFileHandle file = Open("plain.bin");
    ASSERT_NE(nullptr, file);
    // A range that starts at or behind the end holds no bytes, so it is local although most of the
    // file is still on the server.
    struct Case {
        std::int64_t offset, length;
        bool local;
    } before[] = {
        {2 * kChunk, kChunk, false},
        {kPlain, 10, true},
        {kPlain + 500, 10, true},  // at and past the end
        {5 * kChunk, 100, false},
    };
    for (const Case& c : before) {
        EXPECT_EQ(c.local, IsLogicalRangeLocal(file, c.offset, c.length)) << c.offset;
        EXPECT_EQ(c.local, IsLogicalRangeLocalByName(archive_, "plain.bin", c.offset, c.length)) << c.offset;
    }

    RangeResult result;
    // A value other than 0, so that the check below proves the call wrote the code.
    result.code = 9;
    ASSERT_TRUE(MakeLogicalRangeLocal(file, 2 * kChunk, kChunk, true, &result, nullptr, 0));
    EXPECT_EQ(0, result.code);
    EXPECT_TRUE(IsLogicalRangeLocal(file, 2 * kChunk, kChunk));
    // Chunk 5 staying remote shows that only the requested chunk was fetched, not the rest of the
    // file.
    EXPECT_FALSE(IsLogicalRangeLocal(file, 5 * kChunk, 100));
    // The chunk's MD5 record came with it: the checked read needs nothing from the server.
    EXPECT_TRUE(ReadsOffline(file, plain_, 2 * kChunk, uint32_t(kChunk)));
    EXPECT_FALSE(ReadsOffline(file, plain_, 5 * kChunk, 100));

    std::int64_t local = 0, total = 0;
    GetLogicalLocalAmount(file, 2 * kChunk, kChunk, &local, &total);
    // The logical amount leaves out the 16-byte MD5 record, although a request fetches it. The
    // archive library's own amounts, tested further down, include the records.
    EXPECT_EQ(kChunk, local);
    EXPECT_EQ(kChunk, total);
    // Reset because each call adds to what is already there.
    local = total = 0;
    GetLogicalLocalAmountByName(archive_, "plain.bin", 0, kPlain, &local, &total);
    EXPECT_EQ(kPlain, total);
    EXPECT_LT(local, total);

    // Chunk 2 alone is not enough: the answer is 1 only once the whole file is present.
    EXPECT_EQ(0, IsArchivedFileLocal(archive_, "plain.bin"));
    ASSERT_TRUE(MakeLogicalRangeLocalByName(archive_, "plain.bin", 0, kPlain, true, &result, nullptr, 0));
    EXPECT_EQ(1, IsArchivedFileLocal(archive_, "plain.bin"));
    EXPECT_EQ(1, IsFileLocalAnyArchive("plain.bin"));
    local = total = 0;
    GetLogicalLocalAmount(file, 0, kPlain, &local, &total);
    EXPECT_EQ(kPlain, local);
    EXPECT_EQ(kPlain, total);
    EXPECT_TRUE(ReadsOffline(file, plain_, 0, uint32_t(kPlain)));
}

// A name that cannot be found gives -1 where the answer is an int, which keeps it apart from 0 for
// a file that exists but is not local. The bool calls can only answer false.
TEST_F(LocalityTest, UnknownNamesAreNeitherLocalNorCounted) {
    EXPECT_FALSE(IsLogicalRangeLocalByName(archive_, "absent.bin", 0, 10));
    std::int64_t local = 0, total = 0;
    GetLogicalLocalAmountByName(archive_, "absent.bin", 0, 10, &local, &total);
    EXPECT_EQ(0, total);
    EXPECT_FALSE(MakeLogicalRangeLocalByName(archive_, "absent.bin", 0, 10, true, nullptr, nullptr, 0));
    EXPECT_EQ(-1, IsArchivedFileLocal(archive_, "absent.bin"));
    EXPECT_EQ(-1, IsFileLocalAnyArchive("absent.bin"));
}

// A compressed file is read in whole sectors found through its sector offset
// table; while that table is not local a waiting request cannot even say
// which bytes it needs, and a non-waiting one fetches the table first.
TEST_F(LocalityTest, ACompressedFileHasItsSectorTableFetchedFirst) {
    SFileHandle file = Open("sectored.bin");
    ASSERT_NE(nullptr, file);
    // From byte 8292 up to 8492, while sector 2 spans 8192 to 12288, so one sector is enough.
    const std::int64_t offset = 2 * kChunk + 100, length = 200;  // inside sector 2
    EXPECT_FALSE(IsLogicalRangeLocal(file, offset, length));
    RangeResult result;
    EXPECT_FALSE(MakeLogicalRangeLocal(file, offset, length, true, &result, nullptr, 0));

    auto outcome = std::make_shared<Outcome>();
    auto* callback = new Notify(outcome);
    const bool asked = MakeLogicalRangeLocal(file, offset, length, false, nullptr, callback, 0);
    // Released before the ASSERT, so the test's reference is given up even when the request was
    // refused.
    callback->Release();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(outcome->Wait());
    EXPECT_TRUE(outcome->success);
    EXPECT_TRUE(IsLogicalRangeLocal(file, offset, length));
    // Sector 8 shares the table that is now local, so its own data is what is still missing.
    EXPECT_FALSE(IsLogicalRangeLocal(file, 8 * kChunk, length));
    // Passes only if the offset table, sector 2 and the MD5 records the read checks are all here.
    EXPECT_TRUE(ReadsOffline(file, sectored_, offset, uint32_t(length)));

    // The sector reader's question for the sector it is about to read.
    Pakvane::ArchiveRecord* record = Pakvane::GetArchivePtr(archive_, true);
    ASSERT_NE(nullptr, record);
    const std::uint32_t entries = 11;  // ten sectors and the end
    std::vector<std::uint32_t> table(entries);
    // Sector n lies between entries n and n + 1, both counted from the start of the file's data.
    std::memcpy(table.data(), storedSectored_.data(), entries * 4);
    SectorRead read;
    read.archive = record;
    read.dataPosition = std::uint64_t(DataPosition(file));
    read.storedSize = storedSectored_.size();
    read.table = table.data();
    read.entries = entries;
    // Sector 10 would need entry 11, but the entries end at 10, so there is no range to miss and
    // the answer is true.
    struct Case {
        std::uint32_t sector;
        bool local;
    } cases[] = {{2, true}, {8, false}, {10, true} /* no entry after it */};
    for (const Case& c : cases) {
        read.sector = c.sector;
        EXPECT_EQ(c.local, IsSectorReadLocal(read)) << c.sector;
    }
    // Sector 0 runs from 44 to 44, which is zero bytes.
    std::vector<std::uint32_t> empty = {44, 44, 50};
    read.table = empty.data();
    read.entries = 3;
    read.sector = 0;
    EXPECT_TRUE(IsSectorReadLocal(read));  // an empty sector
    Pakvane::SFileReleaseArchive(record);
}

// With nothing to fetch the request still succeeds, and the callback still reports success once
// its last reference is gone.
TEST_F(LocalityTest, RangesPastTheEndOfAStoredFileNeedNothing) {
    SFileHandle file = Open("plain.bin");
    ASSERT_NE(nullptr, file);
    RangeResult result;
    EXPECT_TRUE(MakeLogicalRangeLocal(file, kPlain + 1, 100, true, &result, nullptr, 0));
    auto outcome = std::make_shared<Outcome>();
    auto* callback = new Notify(outcome);
    EXPECT_TRUE(MakeLogicalRangeLocal(file, kPlain, 100, false, nullptr, callback, 0));
    EXPECT_FALSE(outcome->done);  // the caller still holds it
    callback->Release();
    ASSERT_TRUE(outcome->Wait());
    EXPECT_TRUE(outcome->success);
}

TEST_F(LocalityTest, ArchivedRangesAreClippedToTheirFile) {
    File::Handle* host = Host();
    ASSERT_NE(nullptr, host);
    SFileHandle file = Open("plain.bin");
    const StoredFileRecord record{host, DataPosition(file), kPlain};
    EXPECT_EQ(0, StreamingIsRangeLocal(host, record.position + 3 * kChunk, kChunk));
    RangeResult result;
    // Asks for 409600 bytes from 12288, of which 30000 - 12288 = 17712 remain in the file. Success
    // shows that the excess was cut off.
    ASSERT_TRUE(RequestArchivedRange(record, 3 * kChunk, 100 * kChunk, true, &result, nullptr, 0));
    EXPECT_EQ(1, StreamingIsRangeLocal(host, record.position + 3 * kChunk, kPlain - 3 * kChunk));
    EXPECT_EQ(kPlain - 3 * kChunk,
              GetLocalAmountOfFile(host, record.position + 3 * kChunk, kPlain - 3 * kChunk));
    // The two calls treat a null handle differently: no amount can be given, yet the range counts
    // as local.
    EXPECT_EQ(-1, GetLocalAmountOfFile(nullptr, 0, 10));
    EXPECT_EQ(1, StreamingIsRangeLocal(nullptr, 0, 10));
}

// The archive library's own locality calls over the same streamed archive.
TEST_F(LocalityTest, ArchiveLibraryMeasuresFetchesAndMarksFilesRemote) {
    SFileHandle file = Open("plain.bin");
    ASSERT_NE(nullptr, file);
    // 30000 + 128 = 30128, the size the library reports for this file.
    const std::int64_t stored = kPlain + 8 * 16;  // with the MD5 record of each of its 8 chunks
    std::int64_t local = 0, total = 0;
    ASSERT_TRUE(Pakvane::SFileGetLocalAmount(file, &local, &total));
    EXPECT_EQ(stored, total);
    EXPECT_LT(local, total);
    EXPECT_FALSE(Pakvane::SFileGetLocalAmount(archive_, "absent.bin", &local, &total));

    std::int32_t status = 9;
    ASSERT_TRUE(Pakvane::SFileFetchFileRange(archive_, "plain.bin", 0, kPlain, true, &status, nullptr, 0));
    EXPECT_EQ(0, status);
    // Three ways to name the same file, which must agree on both amounts.
    struct Form {
        const char* what;
        std::function<bool(std::int64_t*, std::int64_t*)> ask;
    } forms[] = {
        {"handle",
         [&](std::int64_t* l, std::int64_t* t) { return Pakvane::SFileGetLocalAmount(file, l, t); }},
        {"archive and name",
         [&](std::int64_t* l, std::int64_t* t) {
             return Pakvane::SFileGetLocalAmount(archive_, "plain.bin", l, t);
         }},
        {"name",
         [&](std::int64_t* l, std::int64_t* t) { return Pakvane::SFileGetLocalAmount("plain.bin", l, t); }},
    };
    for (const Form& form : forms) {
        local = total = 0;
        ASSERT_TRUE(form.ask(&local, &total)) << form.what;
        // The fetch asked for kPlain bytes only, so reaching the full stored size shows that the
        // MD5 records came along.
        EXPECT_EQ(stored, local) << form.what;
        EXPECT_EQ(stored, total) << form.what;
    }
    EXPECT_TRUE(ReadsOffline(file, plain_, 0, uint32_t(kPlain)));

    // Marked remote: nothing of it counts as present, and reading it needs the server again.
    ASSERT_TRUE(Pakvane::SFileMarkFileRemote(archive_, "plain.bin"));
    local = total = 0;
    // Still succeeds for a file marked remote; only the present amount drops to 0.
    ASSERT_TRUE(Pakvane::SFileGetLocalAmount(file, &local, &total));
    EXPECT_EQ(0, local);
    EXPECT_FALSE(IsLogicalRangeLocal(file, 2 * kChunk, kChunk));
    EXPECT_FALSE(ReadsOffline(file, plain_, 2 * kChunk, uint32_t(kChunk)));
    EXPECT_FALSE(Pakvane::SFileMarkFileRemote(archive_, "absent.bin"));

    // Without waiting: stored bytes of the compressed file, with the MD5 records of their chunks.
    SFileHandle sectored = Open("sectored.bin");
    const std::int64_t data = DataPosition(sectored);
    const std::int64_t sectoredStored = std::int64_t(storedSectored_.size());
    EXPECT_EQ(0, StreamingIsRangeLocal(Host(), data + 5 * kChunk, 100));
    auto outcome = std::make_shared<Outcome>();
    auto* callback = new Notify(outcome);
    // The offset counts stored bytes, not logical ones, so unlike MakeLogicalRangeLocal this needs
    // no sector offset table first.
    EXPECT_TRUE(
        Pakvane::SFileFetchFileRange(archive_, "sectored.bin", 5 * kChunk, 100, false, nullptr, callback, 0));
    callback->Release();
    ASSERT_TRUE(outcome->Wait());
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(1, StreamingIsRangeLocal(Host(), data + 5 * kChunk, 100));
    // The record of stored chunk 5 lies 5 * 16 = 80 bytes behind the end of the file's stored
    // data.
    EXPECT_EQ(1, StreamingIsRangeLocal(Host(), data + sectoredStored + 5 * 16, 16));
}

// The offset 30128 is just behind the last MD5 record, so there is nothing to fetch and the call
// succeeds. An unknown name or archive handle fails instead.
TEST_F(LocalityTest, ArchiveLibraryFetchesAtTheEndOrOfUnknownFilesAnswerAtOnce) {
    std::int32_t status = 9;
    EXPECT_TRUE(
        Pakvane::SFileFetchFileRange(archive_, "plain.bin", kPlain + 8 * 16, 10, true, &status, nullptr, 0));
    auto outcome = std::make_shared<Outcome>();
    auto* callback = new Notify(outcome);
    EXPECT_TRUE(Pakvane::SFileFetchFileRange(archive_, "plain.bin", kPlain + 8 * 16, 10, false, nullptr,
                                             callback, 0));
    EXPECT_FALSE(outcome->done);  // not consumed: the caller's reference still holds it
    callback->Release();
    ASSERT_TRUE(outcome->Wait());
    EXPECT_TRUE(outcome->success);
    EXPECT_FALSE(Pakvane::SFileFetchFileRange(archive_, "absent.bin", 0, 10, true, &status, nullptr, 0));
    EXPECT_FALSE(
        Pakvane::SFileFetchFileRange(archive_ + 12345, "plain.bin", 0, 10, true, &status, nullptr, 0));
}

// An archive that streaming storage does not serve is wholly local.
TEST_F(LocalityTest, ArchivesThatAreNotStreamedAreLocal) {
    const std::string path = dir_.path() + "/local.pkv";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    std::uint64_t local = 0;
    ASSERT_TRUE(Pakvane::SFileOpenArchive(path.c_str(), 0, 0, &local));
    std::int64_t present = 0, total = 0;
    ASSERT_TRUE(Pakvane::SFileGetLocalAmount(local, "plain.bin", &present, &total));
    EXPECT_EQ(total, present);
    EXPECT_TRUE(IsLogicalRangeLocalByName(local, "sectored.bin", 100, 100));
    // There is no streaming storage behind this archive whose chunks could be dropped, so marking
    // is refused and the file stays local.
    EXPECT_FALSE(Pakvane::SFileMarkFileRemote(local, "plain.bin"));
    EXPECT_EQ(1, IsArchivedFileLocal(local, "plain.bin"));
    // TearDown closes only archive_, so this second archive is closed here.
    Pakvane::SFileCloseArchive(local);
}

}  // namespace
}  // namespace Vexmoor::Streaming
