/*
 * Builds small archives in a temporary directory and checks how byte ranges, blocks and whole
 * files are counted, requested and reported as local. A recording function takes the place of the
 * streaming fetch, and a position limit that of the locality check. Both are plain functions, so
 * they share their state with the tests through globals that the fixture resets. Each fixture test
 * opens the same layout, whose absolute data position the fixture keeps for comparing requests
 * with exact offsets.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

struct FetchCall {
    int64_t position, length;
    bool wait;
};
std::vector<FetchCall> g_calls;

// Reports success without fetching a byte, so a passing call shows what was asked for and nothing
// about data arriving. The callback is neither called nor recorded.
bool RecordFetch(Vexmoor::File::Handle*, int64_t position, int64_t length, bool wait, int32_t*,
                 Vexmoor::Streaming::CompletionCallback*, int32_t) {
    g_calls.push_back({position, length, wait});
    return true;
}

// Ranges below this absolute position are local.
uint64_t g_localBelow = UINT64_MAX;
// A range is local when its end lies within the limit: with a limit of 1000, position 900 and
// length 100 pass, while length 101 does not.
bool LocalBelow(const FileObject*, uint64_t position, uint64_t length) {
    return position + length <= g_localBelow;
}

class RangeTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvrangeXXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        dir_ = mkdtemp(tmpl.data());
        g_calls.clear();
        g_localBelow = UINT64_MAX;
    }
    void TearDown() override {
        // The hooks are not tied to an archive, so left in place they would also serve the next
        // test.
        SFileSetRangeFetchFunction(nullptr);
        Detail::SetRangeLocalHook(nullptr);
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    // "pad" (100 bytes) and "x" (10000 bytes) behind 512 bytes of other data; chunk MD5s of 4096.
    uint64_t OpenChunked() {
        PkvFixture::Options o;
        o.version = 3;
        // The 10000 bytes of "x" make three chunks (4096, 4096 and 1808). At 16 bytes a record
        // that adds 48, so the block spans 10048 bytes.
        o.md5ChunkSize = 4096;
        PkvFixture::Archive a(o);
        a.AddStored("pad", Bytes(100, 1));
        a.AddStored("x", Bytes(10000, 2));
        Bytes file(512, 0);
        PkvFixture::Append(file, a.Build());
        const uint64_t h = Open(file);
        SFileHandle f = nullptr;
        EXPECT_TRUE(SFileOpenFile(h, "x", 0, &f));
        // The offset asked for counts from the start of the archive. Adding the 512 bytes in front
        // gives the position in the host file, which is what fetch requests carry.
        dataX_ = 512 + int64_t(SFileGetFileArchiveOffset(f));
        SFileCloseFile(f);
        return h;
    }
    uint64_t Open(const Bytes& bytes) {
        const std::string p = dir_ + "/a" + std::to_string(opened_.size()) + ".pkv";
        // The temporary stream is closed at the end of this statement, so the archive is complete
        // on disk before it is opened.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), 0, 0, &h));
        opened_.push_back(h);
        return h;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
    int64_t dataX_ = 0;
};

TEST_F(RangeTest, RangeAmountsCountTheChunkRecordsBeforeEachEnd) {
    const uint64_t h = OpenChunked();
    // Each total is the amount at the range's end less the amount at its start, where an offset
    // counts itself plus 16 bytes for each chunk begun before it. From 4096 (one chunk) to 4196
    // (two chunks) that is 4228 - 4112 = 116, not 100.
    const struct {
        int64_t offset, length, total;
    } cases[] = {
        {0, 5000, 5000 + 32},  // ends 0 and 5000 (+2 records)
        {4096, 100, (4196 + 32) - (4096 + 16)},
        {9000, 5000, (10000 + 48) - (9000 + 48)},  // cut at the stored size
        {10000, 10, 0},                            // at the end: nothing
        {20000, 10, 0},
        {-1, 10, 0},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        int64_t local = 0, total = 0;
        EXPECT_TRUE(SFileGetRangeLocalAmount(h, "x", c.offset, c.length, &local, &total)) << c.offset;
        EXPECT_EQ(total, c.total) << c.offset;
        EXPECT_EQ(local, c.total) << c.offset;  // not streamed: all present
    }
    int64_t local = 0, total = 0;
    EXPECT_FALSE(SFileGetRangeLocalAmount(h, "missing", 0, 10, &local, &total));
    EXPECT_EQ(total, 0);
    int64_t present = -1;
    EXPECT_TRUE(SFileIsRangeLocal(h, "x", 0, 100, &present));
    EXPECT_EQ(present, 116);
    // A failed call must overwrite the 116 left from the call before with 0.
    EXPECT_FALSE(SFileIsRangeLocal(h, "missing", 0, 100, &present));
    EXPECT_EQ(present, 0);
}

TEST_F(RangeTest, FileRecordAndRangeTranslationOfAnOpenFile) {
    const uint64_t h = OpenChunked();
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "x", 0, &f));
    ArchivedFileRecord record;
    ASSERT_TRUE(GetFileRecord(f, &record));
    EXPECT_EQ(record.archive, h);
    EXPECT_EQ(record.descriptor.fileSize, 10000u);
    EXPECT_EQ(int64_t(record.descriptor.dataPosition) + 512, dataX_);
    EXPECT_NE(record.baseFile, nullptr);
    // A stored file's bytes are its logical bytes.
    int64_t offset = 4000;
    uint32_t length = 300;
    ASSERT_TRUE(TranslateFileRange(f, &offset, &length, 0));
    EXPECT_EQ(offset, 4000);
    EXPECT_EQ(length, 300u);
    SFileCloseFile(f);
    // A value that cannot pass for a cleared one, so the check below proves that a failed call
    // resets the record.
    record.archive = 7;
    EXPECT_FALSE(GetFileRecord(nullptr, &record));
    EXPECT_EQ(record.archive, 0u);
    EXPECT_FALSE(TranslateFileRange(nullptr, &offset, &length, 0));
}

TEST(ArchiveStreamingRead, TheSwitchIsTheNegationOfItsArgument) {
    const bool was = GetArchiveStreamingRead();
    SetArchiveStreamingRead(false);
    EXPECT_TRUE(GetArchiveStreamingRead());
    SetArchiveStreamingRead(true);
    EXPECT_FALSE(GetArchiveStreamingRead());
    // The setter negates, so the saved state goes back in negated: if it was true, passing false
    // makes it true again.
    SetArchiveStreamingRead(!was);
}

TEST_F(RangeTest, BlockRangesAreFetchedFromTheirOffsetUpToTheLimit) {
    const uint64_t h = OpenChunked();
    // Without streaming storage nothing can be fetched.
    EXPECT_FALSE(SFileFetchBlockRange(h, 1, 0, 100, true));
    SFileSetRangeFetchFunction(RecordFetch);
    const int64_t range = 10000 + 48;
    // A request runs from the offset for at most the limit and stops at the end of the chunk
    // records. A negative offset moves to 0 without shortening the limit: -20 with 30 asks for 30
    // bytes, not 10.
    const struct {
        int64_t offset, limit;
        bool wait;
        int64_t position, length;  // length 0: no request
    } cases[] = {
        {0, INT64_MAX, true, 0, range}, {100, 50, false, 100, 50}, {range - 10, 1000, true, range - 10, 10},
        {range, 1000, true, 0, 0},      {-20, 30, false, 0, 30},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        EXPECT_TRUE(SFileFetchBlockRange(h, 1, c.offset, c.limit, c.wait)) << c.offset;
        if (c.length == 0) {
            EXPECT_TRUE(g_calls.empty()) << c.offset;
            continue;
        }
        ASSERT_EQ(g_calls.size(), 1u) << c.offset;
        EXPECT_EQ(g_calls[0].position, dataX_ + c.position) << c.offset;
        EXPECT_EQ(g_calls[0].length, c.length) << c.offset;
        EXPECT_EQ(g_calls[0].wait, c.wait) << c.offset;
    }
    g_calls.clear();
    // The archive holds blocks 0 and 1, so 2 and -1 fail. An unknown archive handle succeeds
    // instead, and none of the three makes a request.
    EXPECT_FALSE(SFileFetchBlockRange(h, 2, 0, 10, true));
    EXPECT_FALSE(SFileFetchBlockRange(h, -1, 0, 10, true));
    EXPECT_TRUE(SFileFetchBlockRange(0x4321, 0, 0, 10, true));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(RangeTest, PrefetchAsksForTheWholeStoredDataOfTheFileWithoutWaiting) {
    const uint64_t h = OpenChunked();
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "x", 0, &f));
    // Without streaming storage the request cannot be made.
    EXPECT_FALSE(SFilePrefetchFile(f, 0, nullptr, nullptr, 0));
    SFileSetRangeFetchFunction(RecordFetch);
    EXPECT_TRUE(SFilePrefetchFile(f, 0, nullptr, nullptr, 0));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].position, dataX_);
    // A lower bound, since the request may take in the chunk records behind the data.
    EXPECT_GE(g_calls[0].length, 10000);
    EXPECT_FALSE(g_calls[0].wait);
    EXPECT_TRUE(SFileIsFileLocal(f, false));
    SFileCloseFile(f);
    g_calls.clear();
    EXPECT_FALSE(SFilePrefetchFile(nullptr, 0, nullptr, nullptr, 0));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(RangeTest, BlockEntriesComeFromTheTablesThatServeTheArchive) {
    const uint64_t h = OpenChunked();
    ArchiveRecord* record = GetArchivePtr(h, true);
    ASSERT_NE(record, nullptr);
    BlockEntry entry;
    ASSERT_TRUE(SFileGetBlockEntry(record, 1, &entry));
    EXPECT_EQ(entry.storedSize, 10000u);
    EXPECT_EQ(entry.patchBit, 0u);
    // The entry still holds block 1 here, so the size of 0 below shows that a failed call clears
    // it.
    EXPECT_FALSE(SFileGetBlockEntry(record, 7, &entry));
    EXPECT_EQ(entry.storedSize, 0u);
    SFileReleaseArchive(record);
    EXPECT_FALSE(SFileGetBlockEntry(nullptr, 0, &entry));
}

TEST_F(RangeTest, BlockLocality) {
    const uint64_t h = OpenChunked();
    EXPECT_TRUE(SFileIsBlockLocal(h, 1));  // no streaming storage: local
    Detail::SetRangeLocalHook(LocalBelow);
    // The limit is set exactly at the end of block 1, its 48 bytes of records included.
    g_localBelow = uint64_t(dataX_) + 10000 + 48;
    EXPECT_TRUE(SFileIsBlockLocal(h, 1));
    // The last chunk's record is part of the block's range.
    g_localBelow -= 1;
    EXPECT_FALSE(SFileIsBlockLocal(h, 1));
    EXPECT_TRUE(SFileIsBlockLocal(h, 0));
    EXPECT_TRUE(SFileIsBlockLocal(0x4321, 1));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
