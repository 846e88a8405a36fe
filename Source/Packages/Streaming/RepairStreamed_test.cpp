// Repair on demand of the archive library through the real streaming
// storage: an archive streamed from nginx on loopback whose local copy was
// damaged after it was filled. The archive library marks the damaged range
// missing in the storage, the streaming layer fetches it again from the
// server, and the read that found the damage succeeds with the server's
// bytes, which are then also in the local copy.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/PkvRepair.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Pakvane/testdata/RepairArchives.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/File.h"
#include "System/File/FileError.h"
#include "System/File/FileTestSupport.h"
#include "System/Log/Log.h"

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

// The repair notifications are plain functions without a context argument, so they record into
// this global; SetUp empties it for each test.
std::vector<std::string> g_events;
void OnDetected(const char* tag, uint64_t, int32_t) {
    g_events.push_back(std::string("detected ") + tag);
}
void OnFailed(const char*, uint64_t, int32_t, const char* reason) {
    g_events.push_back(std::string("failed ") + reason);
}
void OnRepaired(const char*, uint64_t, int32_t) {
    g_events.push_back("repaired");
}

// Each test calls Stream to set up a filled and then damaged local copy, opens the archive with
// Open, reads through the archive library, and compares the disk with LocalBytesAfterStop.
class RepairStreamedTest : public testing::Test {
protected:
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        path_ = dir_ / "game.pkv";
        Log::CloseAllFiles(0);
        Log::SetChannelOption(0, Log::kOptionFolder, dir_.path().c_str());
        SFileSetRepairNotifications(OnDetected, OnFailed, OnRepaired);
        // Replaces the pause between retries with nothing, so that repeated reads do not slow the
        // tests; TearDown puts the default back.
        SFileSetRetrySleep([](uint32_t) {});
        g_events.clear();
        Detail::ClearErrorChain();
    }
    // Runs after a skipped SetUp too, and after LocalBytesAfterStop has already closed everything.
    // Archives are closed before streaming stops because they read through its storage. The
    // notifications, the repair switch and the sleep are process-wide, so they are reset here or
    // they would leak into the next test.
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        Streaming::ShutdownStreaming();
        SFileSetRepairNotifications(nullptr, nullptr, nullptr);
        SFileSetRepairDisabled(false);
        SFileSetRetrySleep(nullptr);
        Log::CloseAllFiles(0);
    }

    // The server holds `pristine`; the local copy is filled from it through
    // the streaming layer and then gets `damaged` (same size) written over
    // it behind the storage's back, every chunk still marked present.
    void Stream(const Bytes& pristine, const Bytes& damaged) {
        // A longer `damaged` would run into the bitmap that the storage keeps behind the archive's
        // bytes, and a shorter one would leave a pristine tail.
        ASSERT_EQ(pristine.size(), damaged.size());
        pristine_ = pristine;
        // The two sizes must agree with md5size and splitsize in the manifest written below.
        Streaming::Testing::Publish(server_, "game.pkv", std::string(pristine.begin(), pristine.end()), 4096,
                                    16384);
        // The stream is a temporary, so the manifest is flushed and closed at the end of this
        // statement, before Start reads it.
        std::ofstream(dir_ / "game.mfil", std::ios::binary)
            << "transport=tr\r\n\tmd5size=4096\r\n\tsplitsize=16384\r\n"
            << "server=mirror\r\n\tlocation=" << server_.Url("/") << "\r\n"
            << "file=game.pkv\r\n\tname=game.pkv\r\n\tsize=" << pristine.size()
            << "\r\n\ttransportitem=tr\r\n";
        ASSERT_TRUE(Start());
        File::Handle* handle = nullptr;
        ASSERT_TRUE(File::Open(path_.c_str(), File::OpenRead, &handle));
        // One read over the whole length makes the layer fetch every chunk, so nothing is left to
        // be fetched merely because it was missing.
        uint32_t count = uint32_t(pristine.size());
        Bytes filled(count);
        ASSERT_TRUE(File::ReadAt(handle, filled.data(), 0, &count));
        ASSERT_EQ(filled, pristine);
        EXPECT_TRUE(File::Flush(handle));
        EXPECT_TRUE(File::Close(handle));
        // Streaming has to stop before the file is changed: a background write still under way
        // could otherwise put good bytes over the damage.
        Streaming::ShutdownStreaming();

        // Opening with both in and out keeps the existing content. With out alone the file would
        // be truncated and the bitmap behind the archive lost, and the chunks would no longer
        // count as present.
        std::fstream io(path_, std::ios::in | std::ios::out | std::ios::binary);
        io.write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
        io.close();
        // Proves that the damage is on disk before streaming starts again, so a later match with
        // the server's bytes can only come from a repair.
        ASSERT_EQ(LocalBytes(), damaged);
        ASSERT_TRUE(Start());
    }
    bool Start() {
        return Streaming::InitializeStreaming((dir_ / "game.mfil").c_str(), dir_.path().c_str(), nullptr,
                                              nullptr);
    }
    // A failed open is recorded but does not end the test, and 0 is returned. Handles that did
    // open are remembered so that they get closed even when the test stops early at an ASSERT.
    uint64_t Open(uint32_t flags = 0) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(path_.c_str(), 0, flags, &h));
        if (h) opened_.push_back(h);
        return h;
    }
    // The local copy once every archive is closed and streaming has stopped
    // (the storage thread writes fetched data in the background).
    Bytes LocalBytesAfterStop() {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        // Emptied so that TearDown does not close the same handles again.
        opened_.clear();
        Streaming::ShutdownStreaming();
        return LocalBytes();
    }
    // The local copy's first bytes (the storage keeps its bitmap behind them).
    Bytes LocalBytes() {
        std::ifstream in(path_, std::ios::binary);
        Bytes bytes(pristine_.size());
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        // Cut to what was really read, so a short file shows up as a difference in size and not as
        // trailing zeros.
        bytes.resize(size_t(in.gcount()));
        return bytes;
    }

    URL::TestSupport::NginxServer server_;
    File::Testing::TempDir dir_;
    std::string path_;
    Bytes pristine_;
    std::vector<uint64_t> opened_;
};

TEST_F(RepairStreamedTest, DamagedChunkIsFetchedAgainAndTheReadSucceeds) {
    ChunkArchive c;
    const uint64_t data = c.a.Position(0);
    // Byte 5000 of the file's data lies in the second 4096-byte block (4096 to 8191), which is why
    // the log line below names block #1.
    const Bytes damaged = Damaged(c.pristine, data + 5000, 0x10);
    Stream(c.pristine, damaged);
    uint64_t h = Open();
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.bin", 0, &f));
    Bytes got;
    ASSERT_TRUE(ReadOn(f, &got));
    EXPECT_EQ(got, c.plain);
    SFileCloseFile(f);
    // The whole sequence is compared, so an extra detection, a failure or a different order fails
    // the test as well.
    EXPECT_EQ((std::vector<std::string>{"detected MD5block_corrupted", "repaired", "repaired"}), g_events);
    EXPECT_NE(ReadRepairLog().find("Detected corruption in " + path_ +
                                   " # plain.bin for MD5 block #1, amount = 4096\n"),
              std::string::npos);
    EXPECT_EQ(LocalBytesAfterStop(), c.pristine);  // the server's bytes replaced the damaged ones
}

TEST_F(RepairStreamedTest, WithRepairOffTheDamageStays) {
    ChunkArchive c;
    const Bytes damaged = Damaged(c.pristine, c.a.Position(0) + 5000, 0x10);
    Stream(c.pristine, damaged);
    // Set before the open, so that the open itself runs without repair too.
    SFileSetRepairDisabled(true);
    uint64_t h = Open();
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.bin", 0, &f));
    Bytes got;
    EXPECT_FALSE(ReadOn(f, &got));
    // The explicit repair call is refused as well, not just the automatic one during a read.
    EXPECT_FALSE(SFileRepairFile(f));
    SFileCloseFile(f);
    EXPECT_TRUE(g_events.empty());
    // The damaged bytes are still there, which shows that nothing was fetched in their place.
    EXPECT_EQ(LocalBytesAfterStop(), damaged);
}

TEST_F(RepairStreamedTest, RepairFileFetchesTheFileAgainAndTheRetryReadsIt) {
    SectorArchive s;
    Stream(s.good, s.bad);
    uint64_t h = Open();
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "s.bin", 0, &f));
    Bytes got;
    ASSERT_TRUE(ReadOn(f, &got));
    EXPECT_EQ(got, s.data);
    // The read succeeded only after a repair, and the file object keeps a mark of it.
    EXPECT_EQ(f->object->repaired, 1);
    SFileCloseFile(f);
    EXPECT_NE(ReadRepairLog().find("Repair of s.bin: success, "), std::string::npos);
    EXPECT_EQ(LocalBytesAfterStop(), s.good);
}

TEST_F(RepairStreamedTest, DamagedTableIsFetchedAgainDuringTheOpen) {
    ChunkArchive c;
    // The block table's position is read from offset 20 of the header, so the damage follows the
    // fixture's layout; it hits the fourth byte of the table.
    const Bytes damaged =
        Damaged(c.pristine, PkvFixture::Get32(c.pristine, 20) + 3, 0x01);  // the block table
    Stream(c.pristine, damaged);
    // The repair has to happen here, before any file data is read, since files are found through
    // the tables.
    uint64_t h = Open(SFILE_OPEN_LOAD_TABLES);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.bin", 0, &f));
    Bytes got;
    EXPECT_TRUE(ReadOn(f, &got));
    EXPECT_EQ(got, c.plain);
    SFileCloseFile(f);
    EXPECT_NE(ReadRepairLog().find("Successfully re-read and verify the bad section"), std::string::npos);
    EXPECT_EQ(LocalBytesAfterStop(), c.pristine);
}

TEST_F(RepairStreamedTest, DamagedHeaderIsFetchedAgainDuringTheOpen) {
    ChunkArchive c;
    const Bytes damaged = Damaged(c.pristine, 60, 0x01);  // inside the digested part of the 208-byte header
    Stream(c.pristine, damaged);
    uint64_t h = Open();
    // Open only records a failure, so the handle is checked here before it is used.
    ASSERT_NE(h, 0u);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.bin", 0, &f));
    Bytes got;
    EXPECT_TRUE(ReadOn(f, &got));
    EXPECT_EQ(got, c.plain);
    SFileCloseFile(f);
    EXPECT_NE(ReadRepairLog().find("Successfully re-read and verify the bad pkv header"), std::string::npos);
    EXPECT_EQ(LocalBytesAfterStop(), c.pristine);
}

// ---- Whole-file sums of a streamed archive ----

std::vector<std::string> g_reports;
void RecordReport(const char* name, const char* report) {
    g_reports.push_back(std::string(name) + "|" + report);
}

// An archive made by the archive library's writer, streamed: sums taken
// while it is read in pieces (with small gaps the layer reads itself) equal
// one pass, and a checked file that differs is reported with streaming on.
TEST_F(RepairStreamedTest, SumsOfAStreamedArchiveEqualOnePass) {
    const Bytes data = Noise(70000, 41);
    const std::string made = dir_ / "made.pkv";
    {
        // The scope ends with the file closed before its archive, and the archive closed before
        // its bytes are read back below.
        ArchiveCreateParams params;
        uint64_t h = 0;
        ASSERT_TRUE(SFileCreateArchive(made.c_str(), &h, &params));
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, "w.bin", uint32_t(data.size()), 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, data.data(), uint32_t(data.size())));
        ASSERT_TRUE(SFileCloseFile(f));
        ASSERT_TRUE(SFileCloseArchive(h));
    }
    std::ifstream in(made, std::ios::binary);
    const Bytes archive((std::istreambuf_iterator<char>(in)), {});
    // Both copies are the same: this test streams an undamaged archive and is about sums, not
    // repair.
    Stream(archive, archive);
    const uint64_t h = Open();
    const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    const auto md5 = PkvFixture::Md5(data.data(), data.size());
    // The reads cover 0 to 16383, then 17384 to 37383, then 30000 to 69999. They skip 1000 bytes
    // and later overlap by 7384, so a correct sum must take in the gap and count the overlap once.
    const std::vector<std::pair<int64_t, uint32_t>> reads = {
        {0, 1}, {1, 16383}, {16384 + 1000, 20000}, {30000, 40000}};  // a gap of 1000 bytes

    ArchiveRecord* a = nullptr;
    int32_t block = -1;
    ASSERT_EQ(GetFileBlockEntry(h, "w.bin", nullptr, 0, nullptr, &a, &block, nullptr, -1), kFoundInArchive);
    a->checksumFlags = 5;
    // The stored sums are wiped first, so the values found after the reads must have been computed
    // by them.
    a->blockEntries[size_t(block)].crc32 = 0;
    std::memset(a->blockEntries[size_t(block)].md5, 0, 16);
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(h, "w.bin", nullptr, 0x200, &f, nullptr, -1), 1);
    Bytes buf(data.size());
    for (const auto& [at, count] : reads) {
        uint32_t n = 0;
        ASSERT_TRUE(SFileReadFileAt(f, buf.data() + at, at, count, &n)) << at;
    }
    SFileCloseFile(f);
    EXPECT_EQ(a->blockEntries[size_t(block)].crc32, crc);
    EXPECT_EQ(0, std::memcmp(a->blockEntries[size_t(block)].md5, md5.data(), 16));

    int hook = 0;
    SFileSetVerifyHook(&hook);
    SFileSetBrokenFileCallback(RecordReport);
    g_reports.clear();
    // Second pass: the entry now carries an MD5 that the data does not have, so reading the file
    // through must end in a report.
    a->blockEntries[size_t(block)].signatureMark = 1;
    std::memset(a->blockEntries[size_t(block)].md5, 0x5A, 16);
    ASSERT_EQ(SFileOpenFileEx(h, "w.bin", nullptr, 0, &f, nullptr, -1), 1);
    bool ok = true;
    for (const auto& [at, count] : reads) {
        uint32_t n = 0;
        // Overwritten by each read, so the check below is on the last one, the read that reaches
        // the end of the file at 70000.
        ok = SFileReadFileAt(f, buf.data() + at, at, count, &n);
    }
    SFileCloseFile(f);
    SFileSetVerifyHook(nullptr);
    SFileSetBrokenFileCallback(nullptr);
    // Lets go of the archive record that GetFileBlockEntry handed out; the entries reached through
    // it are not used after this.
    SFileReleaseArchive(a);
    EXPECT_FALSE(ok);
    char hex[33];
    // Each step writes two digits and a terminator that the next step overwrites; the last
    // terminator lands in hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", md5[i]);
    ASSERT_EQ(g_reports.size(), 1u);
    // The report carries the MD5 of the data as read, not the false one in the entry, followed by
    // the size and the archive's path.
    EXPECT_EQ(g_reports[0], "w.bin|" + std::string(hex) + " 70000 1\n" + path_ + "\n");
}

}  // namespace
}  // namespace Vexmoor::Pakvane
