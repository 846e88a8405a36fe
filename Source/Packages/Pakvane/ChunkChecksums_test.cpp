/*
 * Builds small archives in a temporary directory, opens them through the SFile calls and checks
 * what reads report when stored bytes, chunk digests, whole-file digests or claimed sizes are
 * right or wrong. Most tests take the same path: an archive builder yields bytes, the fixture
 * writes and opens them, and the test reads ranges and then looks at the return value, the last
 * error, the error chain or the collected reports. The error chain, last error, verify hook,
 * broken-file callback and report list outlive a single call, so tests reset them before the step
 * they judge.
 */
#include "Packages/Pakvane/ChunkChecksums.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/MarkedBlocks.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/File/FileError.h"
#include "System/Log/Log.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
using PkvFixture::Noise;
using Testing::Mark;
using Testing::MarkOf;

class ChunkTest : public testing::Test {
protected:
    // mkdtemp writes the chosen name over the X characters in place, which is why the template is
    // a mutable local string. The error chain is cleared so that messages left by an earlier test
    // cannot satisfy a search in this one.
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvchunkXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        Detail::ClearErrorChain();
        // Damaged chunks are logged by the repair handler.
        Log::CloseAllFiles(0);
        Log::SetChannelOption(0, Log::kOptionFolder, dir_.c_str());
    }
    // Logs and archives are closed before their directory is deleted. The hook and the callback
    // are not tied to an archive handle, so they are reset here; otherwise the next test would
    // start with the address of a local variable of the finished one.
    void TearDown() override {
        Log::CloseAllFiles(0);
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
        SFileSetVerifyHook(nullptr);
        SFileSetBrokenFileCallback(nullptr);
    }
    // Numbers the files a0.pkv, a1.pkv and so on, so the newest one is count_ - 1, which the
    // report test uses to rebuild the path. The temporary stream is destroyed at the end of its
    // statement, so the bytes are flushed before the path is returned.
    std::string Write(const Bytes& bytes) {
        std::string p = dir_ + "/a" + std::to_string(count_++) + ".pkv";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    // A failed open is recorded but does not stop the caller, which then gets 0. Handles that did
    // open are remembered for TearDown, so tests close their files but not their archives.
    uint64_t Open(const Bytes& bytes) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(Write(bytes).c_str(), 0, 0, &h));
        if (h) opened_.push_back(h);
        return h;
    }
    std::string dir_;
    int count_ = 0;
    std::vector<uint64_t> opened_;
};

// Version 3 with 4096-byte chunks: a plain file of 10000 bytes (3 chunks,
// the last 1808 bytes) and a sectored one read through the same view.
struct ChunkArchive {
    Bytes plain = Noise(10000, 7);
    Bytes sectored = Noise(20000, 9);
    // The options must be filled in before the archive is constructed, hence the lambda that runs
    // inside the initializer.
    PkvFixture::Archive a{[] {
        PkvFixture::Options o;
        o.version = 3;
        o.md5ChunkSize = 4096;
        return o;
    }()};
    Bytes bytes;
    ChunkArchive() {
        // The order of the two additions fixes the entry numbers: plain.bin is 0 and sectored.bin
        // is 1. Tests pass these numbers to Position() to find the stored bytes they damage.
        a.AddStored("plain.bin", plain);
        Bytes stored = PkvFixture::SectoredFile(sectored, {});
        a.AddRaw({"sectored.bin", stored, uint32_t(sectored.size()), PkvFixture::kExists | 0x200});
        bytes = a.Build();
    }
};

// Each row puts the ends of the range in a different place relative to the chunk borders at 4096
// and 8192. For example, offset 4000 with 200 bytes takes the last 96 bytes of chunk 0 and the
// first 104 of chunk 1, while 8200 with 100 bytes stays inside the 1808-byte last chunk.
TEST_F(ChunkTest, EveryRangeReadsThroughTheValidatedView) {
    ChunkArchive c;
    uint64_t h = Open(c.bytes);
    struct {
        const char* what;
        int64_t offset;
        uint32_t count;
    } cases[] = {
        {"whole data", 0, 10000},
        {"head and tail", 4000, 200},
        {"one chunk", 10, 20},
        {"aligned chunk", 4096, 4096},
        {"unaligned to the end", 9000, 1000},
        {"inside the short chunk", 8200, 100},
        {"aligned start, partial tail", 0, 5000},
        {"two whole chunks", 0, 8192},
    };
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(h, "plain.bin", nullptr, 0, &f, nullptr, -1), 1);
    for (auto& t : cases) {
        SCOPED_TRACE(t.what);
        Bytes got(t.count);
        uint32_t n = 0;
        ASSERT_TRUE(SFileReadFileAt(f, got.data(), t.offset, t.count, &n));
        ASSERT_EQ(n, t.count);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), c.plain.begin() + t.offset));
    }
    SFileCloseFile(f);
    ASSERT_EQ(SFileOpenFileEx(h, "sectored.bin", nullptr, 0, &f, nullptr, -1), 1);
    Bytes all(c.sectored.size());
    uint32_t n = 0;
    ASSERT_TRUE(SFileReadFile(f, all.data(), uint32_t(all.size()), &n));
    EXPECT_EQ(all, c.sectored);
    Bytes mid(10);
    // The offset counts in the file's content, not in its stored form, so the result is compared
    // with the source data at the same index.
    ASSERT_TRUE(SFileReadFileAt(f, mid.data(), 12345, 10, &n));
    EXPECT_TRUE(std::equal(mid.begin(), mid.end(), c.sectored.begin() + 12345));
    SFileCloseFile(f);
}

TEST_F(ChunkTest, DamagedChunkFailsAfterThreeRepairTries) {
    ChunkArchive c;
    Bytes bad = c.bytes;
    bad[c.a.Position(0) + 5000] ^= 0x40;  // chunk 1 of plain.bin
    uint64_t h = Open(bad);
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(h, "plain.bin", nullptr, 0, &f, nullptr, -1), 1);
    Bytes got(100);
    uint32_t n = 0;
    EXPECT_TRUE(SFileReadFileAt(f, got.data(), 0, 100, &n));  // chunk 0 is sound
    // Drops what the open and the good read may have logged, so the messages found below belong to
    // the failing read.
    Detail::ClearErrorChain();
    // Bytes 4990 to 5009 lie wholly in chunk 1, which spans 4096 to 8191, so this one chunk
    // decides the result.
    EXPECT_FALSE(SFileReadFileAt(f, got.data(), 4990, 20, &n));
    // Every try must leave its own message; the attempt number, 1 to 3, is the second number from
    // the end.
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_TRUE(Detail::ErrorChainHasMessage("ValidateBlock - ValidateBlock fail 1 4096 " +
                                                 std::to_string(attempt) + " 0"));
    EXPECT_TRUE(Detail::ErrorChainHasMessage("ValidateRead - InitializeMD5Buffer fail 1 4990"));
    SFileCloseFile(f);
}

// A damaged chunk is a digest failure for every reader, never an "end of
// file" that a caller would take for a short file.
TEST_F(ChunkTest, ADamagedChunkIsReportedAsADigestFailure) {
    ChunkArchive c;
    for (size_t file : {0u, 1u}) {
        const char* name = file == 0 ? "plain.bin" : "sectored.bin";
        SCOPED_TRACE(name);
        Bytes bad = c.bytes;
        // For sectored.bin the 5000 counts in stored bytes, not in content. Either way it falls in
        // chunk 1, so a read of the whole file has to meet it.
        bad[c.a.Position(file) + 5000] ^= 0x40;
        uint64_t h = Open(bad);
        const size_t length = file == 0 ? c.plain.size() : c.sectored.size();
        SFileHandle f = nullptr;
        ASSERT_EQ(SFileOpenFileEx(h, name, nullptr, 0, &f, nullptr, -1), 1);
        Bytes got(length);
        uint32_t n = 0;
        // The last error is set to 0 before each of the three calls, so the code found afterwards
        // cannot be left over from the call before.
        SFileSetLastError(0);
        EXPECT_FALSE(SFileReadFile(f, got.data(), uint32_t(got.size()), &n));
        EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_INVALID);
        SFileCloseFile(f);
        void* loaded = nullptr;
        uint32_t size = 0;
        SFileSetLastError(0);
        EXPECT_FALSE(SFileLoadFile(h, name, &loaded, &size, 0, 0));
        EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_INVALID);
        Bytes into(length);
        SFileSetLastError(0);
        EXPECT_FALSE(SFileLoadFileInto(h, name, into.data(), uint32_t(into.size()), &size, 0, 0));
        EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_INVALID);
    }
}

TEST_F(ChunkTest, AFailedReadLoadsTheDigestsAgain) {
    ChunkArchive c;
    Bytes bad = c.bytes;
    // The stored digest of chunk 2 (behind the 10000 data bytes) is wrong.
    const size_t digest = c.a.Position(0) + 10000 + 2 * 16;
    // The data itself stays intact; only the digest is off by a bit. It is the third one, 32 bytes
    // into the digests that follow the 10000 data bytes.
    bad[digest] ^= 1;
    // Open() would hide the path, which is needed below to mend the file. The handle is therefore
    // added to opened_ by hand.
    std::string path = Write(bad);
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &h));
    opened_.push_back(h);
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(h, "plain.bin", nullptr, 0, &f, nullptr, -1), 1);
    Bytes got(50);
    uint32_t n = 0;
    EXPECT_FALSE(SFileReadFileAt(f, got.data(), 9000, 50, &n));
    // Mend the digest on disk: the view reads the digests anew.
    {
        // Opening for both input and output keeps the existing content, whereas output alone would
        // truncate the file. The enclosing block closes the stream, so the mended byte is written
        // out before the next read.
        std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(std::streamoff(digest));
        char fixed = char(c.bytes[digest]);
        io.write(&fixed, 1);
    }
    // The file handle is the same one that just failed, so success here means the wrong digest was
    // not kept in memory.
    EXPECT_TRUE(SFileReadFileAt(f, got.data(), 9000, 50, &n));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), c.plain.begin() + 9000));
    SFileCloseFile(f);
}

// Drives the writing view directly over a memory store. The 40 data bytes start at 8 and make
// chunks of 16, 16 and 8 bytes, so three digests of 16 bytes follow at 8 + 40 = 48 and end at 96,
// well within the 256 bytes of the store.
TEST_F(ChunkTest, WritingViewKeepsDigestsAndStoresThemAtClose) {
    ByteArray store;
    store.bytes.assign(256, 0);
    ArchiveRecord archive;
    archive.hostFile = OpenMemoryFileObject(&store);
    archive.header.md5ChunkSize = 16;
    BlockEntry entry;
    entry.dataPosition = 8;
    System_Pakvane::IORequest open;
    open.mode = 0x4;
    open.count = 16;
    open.blockEntry = &entry;
    FileObject* view = OpenFileObject(System_Pakvane::kIOKindChunkMD5, &open, &archive);
    ASSERT_TRUE(view);
    view->chunkView->origin = 8;
    Bytes data = Noise(40, 3);
    // Offsets sent to the view include the origin: data byte 20 is written at offset 28.
    auto write = [&](int64_t at, uint32_t n) {
        System_Pakvane::IORequest w;
        w.operation = System_Pakvane::kIOWrite;
        w.file = view;
        w.buffer = data.data() + at;
        w.offset = 8 + at;
        w.count = n;
        return System_Pakvane::IOSend(&w);
    };
    // Pieces that end inside chunks: each chunk's digest is rebuilt from
    // the bytes already written and the new ones.
    ASSERT_TRUE(write(0, 20));
    // The first piece ended 4 bytes into chunk 1, this one adds bytes 20 to 26 of the same chunk,
    // and the last one finishes it and goes on through chunk 2. Chunk 1 thus gets its digest from
    // three separate writes.
    ASSERT_TRUE(write(20, 7));
    ASSERT_TRUE(write(27, 13));
    // Releasing the view is what stores the digests, so the store is compared afterwards, and the
    // host file it writes to must be released later still.
    SFileReleaseFileObject(view);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), store.bytes.begin() + 8));
    Bytes expected = PkvFixture::Archive::ChunkMd5s(data, 16);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), store.bytes.begin() + 48));
    SFileReleaseFileObject(archive.hostFile);
}

// ---- Whole-file checksums ----

std::vector<std::string> g_reports;
// The callback receives no context pointer, so reports go to a global list. Tests clear it before
// the reads whose reports they count.
void RecordReport(const char* name, const char* report) {
    g_reports.push_back(std::string(name) + "|" + report);
}

struct MarkedArchive {
    Bytes data = Noise(30000, 11);
    Bytes bytes;
    MarkedArchive() {
        PkvFixture::Archive a;
        a.AddStored("marked.bin", data);
        bytes = a.Build();
    }
};

// A block marked with a digest is checked once its running sums reach the end of the file. A match
// clears the mark; a mismatch met in pieces fails the last read, is reported and clears it too. A
// mismatch in one single read fails without a report and keeps the mark, so a later read can check
// again. With a null hook or the raw open flag the read succeeds and the mark stays.
TEST_F(ChunkTest, MarkedFilesAreVerifiedWhileTheReadCheckIsOn) {
    MarkedArchive m;
    int hook = 0;
    SFileSetBrokenFileCallback(RecordReport);
    g_reports.clear();
    auto good = PkvFixture::Md5(m.data.data(), m.data.size());
    uint8_t wrong[16] = {1};

    struct {
        const char* what;
        const uint8_t* md5;
        bool hookOn;
        uint32_t openFlags;
        std::vector<uint32_t> pieces;
        bool lastReadOk;
        bool reported;
        bool markAfter;
    } cases[] = {
        {"matching, one read", good.data(), true, 0, {30000}, true, false, false},
        {"matching, in pieces", good.data(), true, 0, {1000, 20000, 9000}, true, false, false},
        {"wrong, in pieces", wrong, true, 0, {1000, 29000}, false, true, false},
        {"wrong, one read: quietly retried", wrong, true, 0, {30000}, false, false, true},
        {"wrong, read check off", wrong, false, 0, {30000}, true, false, true},
        {"wrong, raw open", wrong, true, 0x400, {30000}, true, false, true},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(t.what);
        g_reports.clear();
        // Each row needs a fresh archive, because a finished check changes the mark.
        uint64_t h = Open(m.bytes);
        Mark(h, t.md5);
        SFileSetVerifyHook(t.hookOn ? &hook : nullptr);
        SFileHandle f = nullptr;
        ASSERT_EQ(SFileOpenFileEx(h, "marked.bin", nullptr, t.openFlags, &f, nullptr, -1), 1);
        Bytes buf(30000);
        int64_t at = 0;
        bool ok = true;
        for (uint32_t piece : t.pieces) {
            uint32_t n = 0;
            ok = SFileReadFileAt(f, buf.data() + at, at, piece, &n);
            // Advances by the requested size even if a read fails, and ok keeps the result of the
            // last piece alone, which is the one that completes the sums.
            at += piece;
        }
        EXPECT_EQ(ok, t.lastReadOk);
        EXPECT_EQ(!g_reports.empty(), t.reported);
        if (t.reported) {
            // Room for 32 digits and the terminator. Each snprintf writes two digits and a zero
            // byte that the next round overwrites. The report carries the digest of the data as
            // read, not the wrong one it was compared with.
            char hex[33];
            for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02X", good[i]);
            // The last line says where the file came from: its archive.
            const std::string archive = dir_ + "/a" + std::to_string(count_ - 1) + ".pkv";
            EXPECT_EQ(g_reports[0], std::string("marked.bin|") + hex + " 30000 0\n" + archive + "\n");
        }
        EXPECT_EQ(MarkOf(h), t.markAfter);
        SFileCloseFile(f);
    }
}

TEST_F(ChunkTest, RepairedFileReportsAMismatchAtOnce) {
    MarkedArchive m;
    int hook = 0;
    SFileSetVerifyHook(&hook);
    SFileSetBrokenFileCallback(RecordReport);
    g_reports.clear();
    uint8_t wrong[16] = {2};
    uint64_t h = Open(m.bytes);
    Mark(h, wrong);
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(h, "marked.bin", nullptr, 0, &f, nullptr, -1), 1);
    // Set after the open and before the read. This is the one difference from the quiet
    // single-read case above: with the flag set, the same mismatch is reported on the first
    // failure.
    f->object->repaired = 1;
    Bytes buf(30000);
    uint32_t n = 0;
    EXPECT_FALSE(SFileReadFileAt(f, buf.data(), 0, 30000, &n));
    EXPECT_EQ(g_reports.size(), 1u);
    SFileCloseFile(f);
}

// The digest is wrong on purpose, so sums that reach the end show up as a failed read and a
// report. The first read stops at 1000. Going on at 6000 leaves a gap of 5000, the sums are given
// up and the read succeeds; going on at 2000 leaves 1000 bytes, which are caught up, and the
// mismatch is found.
TEST_F(ChunkTest, JumpingFarAheadGivesUpAndSmallGapsAreCaughtUp) {
    MarkedArchive m;
    int hook = 0;
    SFileSetVerifyHook(&hook);
    SFileSetBrokenFileCallback(RecordReport);
    uint8_t wrong[16] = {3};
    struct {
        int64_t second;
        bool finishes;
    } cases[] = {{1000 + 5000, false}, {1000 + 1000, true}};
    for (auto& t : cases) {
        g_reports.clear();
        uint64_t h = Open(m.bytes);
        Mark(h, wrong);
        SFileHandle f = nullptr;
        ASSERT_EQ(SFileOpenFileEx(h, "marked.bin", nullptr, 0, &f, nullptr, -1), 1);
        Bytes buf(30000);
        uint32_t n = 0;
        EXPECT_TRUE(SFileReadFileAt(f, buf.data(), 0, 1000, &n));
        bool last = SFileReadFileAt(f, buf.data(), t.second, uint32_t(30000 - t.second), &n);
        // The position moves to the end in both rows, even when the read returns false.
        EXPECT_EQ(SFileGetFilePosition(f), 30000);
        EXPECT_EQ(last, !t.finishes) << t.second;
        EXPECT_EQ(g_reports.size(), t.finishes ? 1u : 0u) << t.second;
        SFileCloseFile(f);
    }
}

// Closing a file partway, here after 12000 of 30000 bytes, saves its sums in the archive record.
// The second open starts from them and removes them from the list.
TEST_F(ChunkTest, PartlyVerifiedStateIsTakenOverByTheNextOpen) {
    MarkedArchive m;
    int hook = 0;
    SFileSetVerifyHook(&hook);
    auto good = PkvFixture::Md5(m.data.data(), m.data.size());
    uint64_t h = Open(m.bytes);
    Mark(h, good.data());
    Bytes buf(30000);
    uint32_t n = 0;
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(h, "marked.bin", nullptr, 0, &f, nullptr, -1), 1);
    ASSERT_TRUE(SFileReadFileAt(f, buf.data(), 0, 12000, &n));
    SFileCloseFile(f);
    {
        ArchiveRef a(h);
        ASSERT_EQ(a->savedChecksums.size(), 1u);
        EXPECT_EQ(a->savedChecksums[0].position, 12000);
    }
    ASSERT_EQ(SFileOpenFileEx(h, "marked.bin", nullptr, 0, &f, nullptr, -1), 1);
    // Far beyond the start of the file, but right where the saved sums stopped.
    ASSERT_TRUE(SFileReadFileAt(f, buf.data(), 12000, 18000, &n));
    // A cleared mark proves that the sums covered all 30000 bytes. Without the saved state this
    // read would be a jump of 12000, further than the 5000 that makes the sums give up in the test
    // above.
    EXPECT_FALSE(MarkOf(h));
    SFileCloseFile(f);
    ArchiveRef a(h);
    EXPECT_TRUE(a->savedChecksums.empty());
}

TEST_F(ChunkTest, StoringSumsFillsTheBlockEntry) {
    MarkedArchive m;
    uint64_t h = Open(m.bytes);
    ArchiveRef a(h);
    // The tables have to be loaded before the first block entry can be copied below.
    ASSERT_TRUE(InitializeTables(a.get()));
    a->checksumFlags = 5;
    // This is a copy for the open request. The sums are later looked up in the archive's own
    // entry, which the block index selects, so filling the copy would not pass.
    BlockEntry entry = a->blockEntries[0];
    System_Pakvane::IORequest open;
    open.path = "marked.bin";
    open.blockEntry = &entry;
    open.blockIndex = 0;
    FileObject* f =
        OpenFileObject(System_Pakvane::kIOKindArchiveFile | System_Pakvane::kIOKindChecksum, &open, a.get());
    ASSERT_TRUE(f);
    Bytes buf(30000);
    // Four reads of 7500 bytes reach exactly 30000, so the last one completes the sums. The entry
    // is checked while the file is still open: storing does not wait for the release.
    for (int64_t at = 0; at < 30000; at += 7500) {
        System_Pakvane::IORequest r;
        r.operation = System_Pakvane::kIORead;
        r.file = f;
        r.buffer = buf.data() + at;
        r.offset = at;
        r.count = 7500;
        ASSERT_TRUE(System_Pakvane::IOSend(&r));
    }
    auto md5 = PkvFixture::Md5(m.data.data(), m.data.size());
    EXPECT_EQ(a->blockEntries[0].crc32, uint32_t(crc32(0, m.data.data(), uInt(m.data.size()))));
    EXPECT_EQ(0, std::memcmp(a->blockEntries[0].md5, md5.data(), 16));
    SFileReleaseFileObject(f);
}

TEST(ValidateMD5, DigestInTheName) {
    const char text[] = "hello";
    // Five bytes, without the terminating zero of the literal.
    auto d = PkvFixture::Md5(reinterpret_cast<const uint8_t*>(text), 5);
    char hex[33], upper[33];
    for (int i = 0; i < 16; ++i) {
        snprintf(hex + 2 * i, 3, "%02x", d[i]);
        snprintf(upper + 2 * i, 3, "%02X", d[i]);
    }
    // The first three rows carry 32 digits after the last '-', in either letter case and with or
    // without an extension, so a digest is compared; 32 zeros are a well-formed digest that
    // differs. The other rows have no '-', too few digits, or no file name at all, and are
    // accepted with a warning.
    struct {
        std::string path;
        bool result, checked;
        const char* warning;
    } cases[] = {
        {std::string("dir/file-") + hex, true, true, nullptr},
        {std::string("dir\\file-x-") + upper + ".bin", true, true, nullptr},
        {std::string("file-") + std::string(32, '0'), false, true, nullptr},
        {"dir/plain.bin", true, false, "ValidateMD5 - Warning, failed to find MD5 from dir/plain.bin"},
        {"a-b/short-1234", true, false, "ValidateMD5 - Warning, failed to find MD5 from a-b/short-1234"},
        {"dir/", true, false, "ValidateMD5 - Warning, failed to find file name from dir/"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        Detail::ClearErrorChain();
        // Starts as true, so the rows that expect false show that the call wrote to it.
        bool checked = true;
        EXPECT_EQ(ValidateMD5(c.path.c_str(), text, 5, &checked), c.result);
        EXPECT_EQ(checked, c.checked);
        if (c.warning) {
            EXPECT_TRUE(Detail::ErrorChainHasMessage(c.warning));
        }
    }
    // A null path is accepted as well, and the last argument may be left out.
    EXPECT_TRUE(ValidateMD5(nullptr, text, 5));
}

// Small archives whose header or block entries claim sizes they cannot hold:
// each is refused with a clear error before anything of that size is made.
TEST_F(ChunkTest, ClaimedSizesAreBoundedByTheArchiveFile) {
    struct Case {
        const char* label;
        uint32_t chunk;
        std::function<void(std::vector<PkvFixture::BlockRow>&)> tweak;
        const char* error;  // start of the error entry that names the refusal
    };
    // The first two rows are refused when the archive is opened, the others when the file is.
    // 0xFFFFFFF0 is the 4294967280 of the expected message, and 511 is the largest chunk size
    // still too small.
    const Case cases[] = {
        {"chunk size 1", 1, nullptr, "s_OpenArchive - MD5 chunk size 1 below 512"},
        {"chunk size 511", 511, nullptr, "s_OpenArchive - MD5 chunk size 511 below 512"},
        {"stored size beyond the file", 4096, [](auto& rows) { rows[0].storedSize = 0xFFFFFFF0; },
         "SFileOpenFileEx - stored size 4294967280"},
        {"data beyond the file", 4096, [](auto& rows) { rows[0].position = 0x7FFFFF00; },
         "SFileOpenFileEx - stored size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PkvFixture::Options o;
        o.version = 3;
        o.md5ChunkSize = c.chunk;
        o.tweakTables = [&](auto&, auto& rows) {
            // Rows without a change hold an empty std::function, and calling one throws.
            if (c.tweak) c.tweak(rows);
        };
        PkvFixture::Archive a(o);
        a.AddRaw({"x", PkvFixture::ZlibStored(Bytes(64, 'x')), 64, PkvFixture::kExists | 0x200});
        Detail::ClearErrorChain();
        uint64_t h = 0;
        const bool opened = SFileOpenArchive(Write(a.Build()).c_str(), 0, 0, &h);
        SFileHandle f = nullptr;
        // Either refusal is acceptable here; if the archive did open, the file must not. Which of
        // the two it was is settled by the function name at the start of the expected message.
        if (opened) {
            opened_.push_back(h);
            EXPECT_FALSE(SFileOpenFile(h, "x", 0, &f));
        }
        bool found = false;
        // rfind with position 0 can match at the very start alone, so this is a prefix test and
        // the rest of the message may vary. Entries without text are skipped.
        for (auto e = Vexmoor::File::GetErrorChain(); e; e = e->next)
            if (e->message && std::string(e->message).rfind(c.error, 0) == 0) found = true;
        EXPECT_TRUE(found);
    }
}

// An entry with no stored bytes reads nothing, so its position cannot lie outside the archive:
// it opens, as the archive check takes it, however far its position points.
TEST_F(ChunkTest, AnEntryWithNoStoredBytesOpensWhereverItsPositionPoints) {
    for (const uint16_t version : {1, 3}) {
        SCOPED_TRACE(version);
        PkvFixture::Options o;
        o.version = version;
        // Chunk digests are used with version 3 alone, so the empty entry is tried both with and
        // without a chunk size in the header.
        o.md5ChunkSize = version == 3 ? 4096 : 0;
        // Row 0 is the empty file, since it is added before the list file. The same position makes
        // the open fail in the test above, where the entry has stored bytes.
        o.tweakTables = [](auto&, auto& rows) { rows[0].position = 0x7FFFFF00; };
        PkvFixture::Archive a(o);
        a.AddRaw({"e", {}, 0, PkvFixture::kExists});
        a.AddListFile();
        uint64_t h = 0;
        ASSERT_TRUE(SFileOpenArchive(Write(a.Build()).c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h));
        opened_.push_back(h);
        EXPECT_TRUE(SFileCheckArchive(h));
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(h, "e", 0, &f));
        EXPECT_EQ(SFileGetFileSize(f), 0u);
        SFileCloseFile(f);
    }
}

}  // namespace
}  // namespace Vexmoor::Pakvane
