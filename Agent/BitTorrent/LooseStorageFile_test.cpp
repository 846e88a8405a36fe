// Loose files through their ".part" chunk log: collection, reads across
// chunks, the cases found at creation, assembly, damaged logs and ranges
// that proved bad.
#include "Agent/BitTorrent/LooseStorageFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "Agent/BitTorrent/testdata/PartFixture.h"
#include "Agent/BitTorrent/testdata/SameBytes.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"

namespace Shared::BitTorrent::Testing {
namespace {

using Vexmoor::Publisher::MakeBytes;

// Each test works in its own temporary folder, on a path whose parent folders do not exist yet.
// folder_ has to stay declared before path_, which is built from it. The 40000 bytes split into
// chunks of 16384, 16384 and 7232.
class LooseFileTest : public ::testing::Test {
protected:
    // The check here does not stop the test, so a null file is still returned; a test that may
    // meet one asserts on the result itself.
    std::unique_ptr<LooseStorageFile> Make(std::int64_t size) {
        auto file = LooseStorageFile::Create(path_, size, nullptr);
        EXPECT_TRUE(file);
        return file;
    }
    static bool Put(StorageFile& file, std::int64_t offset, const std::string& data) {
        std::uint32_t length = static_cast<std::uint32_t>(data.size());
        return file.Write(offset, data.data(), &length) && length == data.size();
    }
    // The string is cut to the length that Read reports, so a partial read can be compared byte
    // for byte along with its false result.
    static std::pair<bool, std::string> Get(StorageFile& file, std::int64_t offset, std::uint32_t length) {
        std::string out(length, '\0');
        const bool ok = file.Read(offset, out.data(), &length);
        out.resize(length);
        return {ok, out};
    }
    // The log as it is on disk, to check what was really written and not just what the file object
    // believes.
    std::string Part() const { return ReadWhole(PartPath(path_)); }

    TempFolder folder_;
    std::string path_ = folder_ / "Data/sub/file.bin";
    const std::string data_ = MakeBytes(40000, 5);
};

TEST_F(LooseFileTest, CollectsChunksAndLogsEachOnce) {
    auto file = Make(40000);
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "Data/sub"));
    EXPECT_TRUE(file->IsCollecting());
    ASSERT_TRUE(Put(*file, 16384, data_.substr(16384, 16384)));
    const std::size_t once = Part().size();
    // One record is a 16-byte header plus its data, 16400 bytes here.
    EXPECT_EQ(once, 16u + 16384u);
    // The same bytes again, then a part of them: both succeed, and the log must not grow.
    ASSERT_TRUE(Put(*file, 16384, data_.substr(16384, 16384)));
    ASSERT_TRUE(Put(*file, 20000, data_.substr(20000, 100)));  // inside what is there
    EXPECT_EQ(Part().size(), once);
    const auto records = ParsePart(Part());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].start, 16384);
    EXPECT_EQ(records[0].length, 16384);
    EXPECT_EQ(records[0].data, data_.substr(16384, 16384));
    // The final path stays free while chunks are being collected; only assembly creates it.
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LooseFileTest, ReadsAcrossChunksAndStopsAtAGap) {
    auto file = Make(40000);
    ASSERT_TRUE(Put(*file, 0, data_.substr(0, 16384)));
    ASSERT_TRUE(Put(*file, 16384, data_.substr(16384, 16384)));
    // Bytes 10000 to 29999 cross the chunk border at 16384, so the result is joined from two
    // records.
    const auto across = Get(*file, 10000, 20000);
    EXPECT_TRUE(across.first);
    EXPECT_EQ(across.second, data_.substr(10000, 20000));
    // The chunks end at 32768, so 32768 - 30000 = 2768 bytes come back before the gap.
    const auto gap = Get(*file, 30000, 5000);  // 32768 onward is missing
    EXPECT_FALSE(gap.first);
    EXPECT_EQ(gap.second, data_.substr(30000, 2768));
    EXPECT_FALSE(Get(*file, 35000, 10).first);
}

TEST_F(LooseFileTest, RangesAndCompletenessMeanCoverage) {
    auto file = Make(40000);
    ASSERT_TRUE(Put(*file, 0, data_.substr(0, 16384)));
    ASSERT_TRUE(Put(*file, 16384, data_.substr(16384, 16384)));
    // This range is already covered by the same bytes, so the shorter chunk must not replace the
    // longer one and shrink the coverage.
    ASSERT_TRUE(Put(*file, 16384, data_.substr(16384, 7000)));  // a shorter chunk at a known start
    // The false cases are a range that runs into the gap (32000 + 1000 passes 32768), ranges
    // wholly inside it, a negative offset, and one that passes the end of the file (41000 >
    // 40000).
    struct Case {
        std::int64_t offset, length;
        bool present;
    } cases[] = {{0, 16384, true},  {100, 200, true},     {10000, 20000, true},
                 {0, 32768, true},  {32000, 1000, false}, {32768, 1, false},
                 {39999, 1, false}, {-1, 10, false},      {39000, 2000, false}};
    for (const Case& c : cases)
        EXPECT_EQ(file->HasRange(c.offset, c.length), c.present) << c.offset << "+" << c.length;
    // The lengths add up to more than the size, but bytes 32768 on are missing.
    ASSERT_TRUE(Put(*file, 0, data_.substr(0, 16384)));
    EXPECT_FALSE(file->IsComplete());
    // Finalising an incomplete file must change nothing: the log stays in use and no final file
    // appears.
    file->Finalize();
    EXPECT_TRUE(file->IsCollecting());
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(LooseFileTest, AssemblesEachChunkAtItsOffset) {
    auto file = Make(40000);
    // Out of order, with an overlap.
    ASSERT_TRUE(Put(*file, 32768, data_.substr(32768)));
    ASSERT_TRUE(Put(*file, 16384, data_.substr(16384, 16384)));
    // Bytes 10000..16384 are still missing, so the range is not covered and is logged whole,
    // overlapping the chunk at 16384.
    ASSERT_TRUE(Put(*file, 10000, data_.substr(10000, 10000)));
    ASSERT_TRUE(Put(*file, 0, data_.substr(0, 16384)));
    EXPECT_TRUE(file->IsComplete());
    file->Finalize();
    EXPECT_FALSE(file->IsCollecting());
    EXPECT_TRUE(SameBytes(ReadWhole(path_), data_));
    EXPECT_FALSE(std::filesystem::exists(PartPath(path_)));
    // This read comes from the final file, since the log is gone by now.
    const auto read = Get(*file, 39000, 1000);
    EXPECT_TRUE(read.first);
    EXPECT_EQ(read.second, data_.substr(39000));
    EXPECT_TRUE(file->HasRange(0, 40000));
}

// The blocks run in order on one path, and each starts from the files that the block before it
// left behind.
TEST_F(LooseFileTest, FoundOnDisk) {
    {  // a zero-length file is created empty and complete
        auto file = Make(0);
        EXPECT_TRUE(std::filesystem::exists(path_));
        EXPECT_EQ(std::filesystem::file_size(path_), 0u);
        EXPECT_TRUE(file->IsComplete());
        EXPECT_FALSE(std::filesystem::exists(PartPath(path_)));
    }
    {  // a final file of the right size is taken unread; a ".part" beside it stays as it is
        WriteWhole(path_, std::string(40000, 'z'));
        WriteWhole(PartPath(path_), "junk");
        auto file = Make(40000);
        EXPECT_FALSE(file->IsCollecting());
        EXPECT_TRUE(file->HasRange(0, 40000));
        EXPECT_EQ(Get(*file, 0, 3).second, "zzz");
        EXPECT_EQ(ReadWhole(PartPath(path_)), "junk");
    }
    {  // a final file of another size is collected again
        WriteWhole(path_, std::string(100, 'z'));
        // The junk log is removed so that this block starts with no chunks at all.
        std::filesystem::remove(PartPath(path_));
        auto file = Make(40000);
        EXPECT_TRUE(file->IsCollecting());
        EXPECT_FALSE(file->HasRange(0, 1));
    }
    {  // a ".part" that was complete is assembled at creation
        WriteWhole(PartPath(path_),
                   PartBytes({{20000, 20000, data_.substr(20000)}, {0, 20000, data_.substr(0, 20000)}}));
        // The final file still has the 100 bytes from the block above, so the log is chosen, found
        // complete and assembled over them. Its records are stored second half first, which shows
        // that their order in the log does not matter.
        auto file = Make(40000);
        EXPECT_FALSE(file->IsCollecting());
        EXPECT_TRUE(SameBytes(ReadWhole(path_), data_));
        EXPECT_FALSE(std::filesystem::exists(PartPath(path_)));
    }
}

TEST_F(LooseFileTest, DamagedLogsAreCutBackToTheirLastWholeRecord) {
    // Two whole records covering bytes 0..150; each case appends a tail that must be cut off
    // again, leaving exactly these.
    const std::string good = PartBytes({{0, 100, data_.substr(0, 100)}, {100, 50, data_.substr(100, 50)}});
    struct Case {
        const char* what;
        // The tail after a bad record is lost even when it is valid: the negative length is
        // followed by a whole record, which must go too. In the cut data case the header promises
        // 100 bytes and 40 follow.
        std::string tail;
    } cases[] = {
        {"cut header", Little64(200).substr(0, 5)},
        {"cut data", PartBytes({{150, 100, data_.substr(150, 40)}})},
        {"negative length", PartBytes({{150, -16, ""}}) + PartBytes({{150, 10, data_.substr(150, 10)}})},
        {"chunk past the file", PartBytes({{39990, 20, std::string(20, 'x')}})},
        {"negative start", PartBytes({{-5, 10, std::string(10, 'x')}})},
        {"huge length", PartBytes({{0, INT64_MAX, ""}})},
        {"nothing wrong", ""},
    };
    for (const Case& c : cases) {
        WriteWhole(PartPath(path_), good + c.tail);
        auto file = Make(40000);
        ASSERT_TRUE(file) << c.what;
        // Compared before any write, so the cut must have been made on disk while the file was
        // created.
        EXPECT_EQ(Part(), good) << c.what;
        EXPECT_TRUE(file->HasRange(0, 150)) << c.what;
        EXPECT_EQ(Get(*file, 0, 150).second, data_.substr(0, 150)) << c.what;
        EXPECT_FALSE(file->HasRange(150, 1)) << c.what;
        // New records go after the last whole one.
        ASSERT_TRUE(Put(*file, 150, data_.substr(150, 10))) << c.what;
        // Two good records and the new one parse in a row, which fails if the append left a hole
        // or started inside a cut tail.
        ASSERT_EQ(ParsePart(Part()).size(), 3u) << c.what;
        std::filesystem::remove(PartPath(path_));
    }
    WriteWhole(PartPath(path_), "");
    auto empty = Make(40000);
    EXPECT_FALSE(empty->HasRange(0, 1));
}

TEST_F(LooseFileTest, AFailedAppendIsTakenBack) {
    auto file = Make(40000);
    ASSERT_TRUE(Put(*file, 0, data_.substr(0, 1000)));
    const std::string before = Part();
    // The file size limit makes the append fail part way.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The log holds 1016 bytes and the append needs 2016, so under this limit only 500 of them fit
    // and the write breaks off inside the record.
    small.rlim_cur = before.size() + 500;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = Put(*file, 1000, data_.substr(1000, 2000));
    // The limit applies to the whole process, so it is lifted before any check can report or write
    // something.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(Part(), before);
    EXPECT_FALSE(file->HasRange(1000, 1));
    // The same append now succeeds at the unchanged end, and the new scan below must find both
    // records whole.
    ASSERT_TRUE(Put(*file, 1000, data_.substr(1000, 2000)));
    file.reset();
    auto again = Make(40000);
    EXPECT_TRUE(again->HasRange(0, 3000));
}

TEST_F(LooseFileTest, InvalidatedRangesAreCollectedAnew) {
    auto file = Make(40000);
    ASSERT_TRUE(Put(*file, 0, data_.substr(0, 16384)));
    // Wrong bytes are collected like any others; the log does not judge them, so the range counts
    // as present until it is invalidated.
    ASSERT_TRUE(Put(*file, 16384, std::string(16384, 'B')));  // bad data
    ASSERT_TRUE(Put(*file, 32768, data_.substr(32768)));
    EXPECT_TRUE(file->Invalidate(16384, 16384));
    EXPECT_FALSE(file->HasRange(16384, 1));
    EXPECT_TRUE(file->HasRange(0, 16384));
    ASSERT_TRUE(Put(*file, 16384, data_.substr(16384, 16384)));
    const auto records = ParsePart(Part());
    // The two outer chunks were kept by the rewrite and the middle one was added after them; the
    // loop checks each by its start, whatever the order.
    ASSERT_EQ(records.size(), 3u);
    for (const PartRecord& r : records)
        EXPECT_EQ(r.data, data_.substr(static_cast<std::size_t>(r.start), r.data.size()));
    file.reset();
    // The last chunk completed the log without a Finalize call, so the assembly happens in this
    // second creation.
    auto again = Make(40000);  // complete now: assembled at creation
    EXPECT_FALSE(again->IsCollecting());
    EXPECT_TRUE(SameBytes(ReadWhole(path_), data_));
}

TEST_F(LooseFileTest, ClosedHandlesReopen) {
    auto file = Make(40000);
    ASSERT_TRUE(Put(*file, 0, data_.substr(0, 100)));
    file->Close();
    EXPECT_EQ(Get(*file, 0, 100).second, data_.substr(0, 100));
    file->Close();
    // The append must land after the first record, so the end position has to survive the close.
    ASSERT_TRUE(Put(*file, 100, data_.substr(100, 100)));
    EXPECT_EQ(ParsePart(Part()).size(), 2u);
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
