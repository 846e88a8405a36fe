/*
 * Exercises the priority file parser on text in memory and the loader on files on disk. The
 * Describe helpers flatten each parsed record to one string, so a table row states its whole
 * expected result and a mismatch prints as readable text. The first table checks what a parse
 * leaves in the output vector, after success or after a format error. The second puts single bad
 * lines behind one good head, and the last test goes through the file system.
 */
#include "Agent/BitTorrent/PriorityFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Shared::BitTorrent {
namespace {

// A record as text: name, size, chunk size, then "bucket:first-end" for each range.
std::string Describe(const PriorityFileRecord& record) {
    // The count is printed with a leading n. In the expected rows it is the highest bucket plus
    // one, not the number of ranges or of buckets in use: ranges in buckets 0 and 3 give n4, and a
    // record with no ranges gives n0.
    std::string text = record.name + " " + std::to_string(record.fileSize) + " " +
                       std::to_string(record.chunkSize) + " n" + std::to_string(record.bucketCount);
    // Ranges are written in the order the record holds them, so the expected strings also fix that
    // order.
    for (const PriorityFileRange& range : record.ranges)
        text += " " + std::to_string(range.bucket) + ":" + std::to_string(range.first) + "-" +
                std::to_string(range.end);
    return text;
}

// Record order is kept, so one EXPECT_EQ on two string vectors checks number, order and content
// together.
std::vector<std::string> Describe(const std::vector<PriorityFileRecord>& records) {
    std::vector<std::string> out;
    for (const PriorityFileRecord& record : records) out.push_back(Describe(record));
    return out;
}

// The first record ends its lines with \n and the second with \r\n, and the two names use
// different slashes, which must come back unchanged. Both records reach their last chunk: 1048576
// / 262144 is 4 chunks, so <2;4> ends exactly there, and 100 bytes in chunks of 16 make 7, the
// last one holding 4 bytes, which <6;7> names.
constexpr const char* kTwoRecords =
    "[FileName=Data/base.vxa]\n"
    "[FileSizeBytes=1048576]\n"
    "[ChunkSizeBytes=262144]\n"
    "[PriorityCount=2]\n"
    "<0;2>:0;\n"
    "<2;4>:3;\n"
    "[FileName=Data\\locale.vxa]\r\n"
    "[FileSizeBytes=100]\r\n"
    "[ChunkSizeBytes=16]\r\n"
    "[PriorityCount=1]\r\n"
    "<6;7>:1;\r\n";

TEST(PriorityFile, RecordsFromKeyAndRangeLines) {
    // The result and the records are stated apart, because a failed parse still delivers the
    // records completed before the error, and a parse can succeed with none when the count never
    // came. PriorityCount says how many range lines complete a record, and empty ranges count
    // towards it. An end below the first is stored as an empty range: <3;1> comes back as 3-3.
    const struct {
        const char* what;
        std::string text;
        bool ok;
        std::vector<std::string> records;
    } cases[] = {
        {"two records, either line end",
         kTwoRecords,
         true,
         {"Data/base.vxa 1048576 262144 n4 0:0-2 3:2-4", "Data\\locale.vxa 100 16 n2 1:6-7"}},
        {"a count of 0 completes the record at once",
         "[FileName=a]\n[FileSizeBytes=10]\n[ChunkSizeBytes=5]\n[PriorityCount=0]\n",
         true,
         {"a 10 5 n0"}},
        {"blanks and control characters before a line, empty lines, a lone \\r",
         "\n\n  \t[FileName=a]\r\r \x01[FileSizeBytes=32]\n[ChunkSizeBytes=16]\n   "
         "[PriorityCount=1]\n\t<0;2>:0;",
         true,
         {"a 32 16 n1 0:0-2"}},
        {"unknown keys change nothing",
         "[FileName=a]\n[Other=9]\n[FileSizeBytes=16]\n[ChunkSizeBytes=16]\n"
         "[PriorityCount=1]\n<0;1>:0;\n",
         true,
         {"a 16 16 n1 0:0-1"}},
        {"keys are compared with their case",
         "[filename=x]\n[FileName=a]\n[FileSizeBytes=16]\n[ChunkSizeBytes=16]\n[PriorityCount=1]\n<0;1>:2;\n",
         true,
         {"a 16 16 n3 2:0-1"}},
        {"a record without a count never completes",
         "[FileName=a]\n[FileSizeBytes=16]\n[ChunkSizeBytes=16]\n<0;1>:0;\n<0;1>:0;\n",
         true,
         {}},
        {"an empty range still counts",
         "[FileName=a]\n[FileSizeBytes=16]\n[ChunkSizeBytes=16]\n[PriorityCount=2]\n"
         "<1;1>:0;\n<0;1>:0;\n",
         true,
         {"a 16 16 n1 0:1-1 0:0-1"}},
        {"an end below the first names no chunk and loses no record",
         "[FileName=Data/Big.pak]\n[FileSizeBytes=65536]\n[ChunkSizeBytes=16384]\n[PriorityCount=2]\n"
         "<3;1>:0;\n<0;1>:1;\n[FileName=next]\n[PriorityCount=0]\n",
         true,
         {"Data/Big.pak 65536 16384 n2 0:3-3 1:0-1", "next 0 0 n0"}},
        {"an empty range needs no size to bound it",
         "[FileName=a]\n[PriorityCount=2]\n<2147483647;0>:4;\n<5;5>:0;\n",
         true,
         {"a 0 0 n5 4:2147483647-2147483647 0:5-5"}},
        {"the value ends at the first ]",
         "[FileName=a]b]\n[FileSizeBytes=16]\n[ChunkSizeBytes=16]\n[PriorityCount=0]\n",
         true,
         {"a 16 16 n0"}},
        {"a format error keeps the earlier records",
         std::string(kTwoRecords) + "junk\n[FileName=late]\n"
                                    "[PriorityCount=0]\n",
         false,
         {"Data/base.vxa 1048576 262144 n4 0:0-2 3:2-4", "Data\\locale.vxa 100 16 n2 1:6-7"}},
        {"the record being read at a format error is dropped",
         "[FileName=a]\n[FileSizeBytes=32]\n[ChunkSizeBytes=16]\n[PriorityCount=2]\n<0;1>:0;\n<1;2:0;\n",
         false,
         {}},
        {"empty text", "", true, {}},
    };
    // The checks do not stop the loop, so the trace is what tells which row a failure belongs to.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PriorityFileRecord> records;
        EXPECT_EQ(ParsePriorityFile(c.text, records), c.ok);
        EXPECT_EQ(Describe(records), c.records);
    }
}

TEST(PriorityFile, MalformedAndUnboundedLinesAreFormatErrors) {
    // 64 bytes in chunks of 16 make 4 chunks, so <0;4> would be the longest range allowed and
    // <0;5> is one too far. With a count of 1 the record is still open when the bad line arrives,
    // which is why no record may come out.
    const std::string head = "[FileName=a]\n[FileSizeBytes=64]\n[ChunkSizeBytes=16]\n[PriorityCount=1]\n";
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"neither key nor range", "FileName=a"}, {"key without =", "[FileName]"},
        {"key without ]", "[FileName=a"},        {"range without ;", "<0>:0;"},
        {"range without >", "<0;1:0;"},          {"range without : after >", "<0;1> :0;"},
        {"range without closing ;", "<0;1>:0"},  {"range with letters", "<0;x>:0;"},
        {"negative first", "<-1;1>:0;"},         {"past the file's chunks", "<0;5>:0;"},
        {"a huge range", "<0;2147483647>:0;"},   {"a number beyond 32 bits", "<0;99999999999>:0;"},
        {"negative bucket", "<0;1>:-1;"},        {"bucket beyond 16-bit priorities", "<0;1>:65535;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PriorityFileRecord> records;
        EXPECT_FALSE(ParsePriorityFile(head + c.line + "\n", records));
        EXPECT_TRUE(records.empty());
    }
    // The largest bucket and the last chunk of a short last chunk are accepted.
    std::vector<PriorityFileRecord> records;
    // 65 bytes in chunks of 16 are 4 full chunks and one of a single byte, so an end of 5 is still
    // inside. Bucket 65534 gives a count of 65535, the largest a 16-bit number holds; bucket 65535
    // in the table above would need 65536.
    EXPECT_TRUE(
        ParsePriorityFile("[FileName=a]\n[FileSizeBytes=65]\n[ChunkSizeBytes=16]\n[PriorityCount=1]\n"
                          "<0;5>:65534;\n",
                          records));
    // Must stop the test on failure, since the next line indexes the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bucketCount, 65535);
    // A range before the record's size and chunk size are known cannot be bounded.
    records.clear();
    // This range names a chunk, unlike the empty ranges in the first table that pass without any
    // size.
    EXPECT_FALSE(ParsePriorityFile("[FileName=a]\n[PriorityCount=1]\n<0;1>:0;\n", records));
}

TEST(PriorityFile, LoadReadsTheFileAndAMissingFileGivesNothing) {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "priofileXXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    const std::string path = folder + "/product.prio";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path, std::ios::binary) << kTwoRecords;
    std::vector<PriorityFileRecord> records;
    EXPECT_TRUE(LoadPriorityFile(path, records));
    EXPECT_EQ(records.size(), 2u);
    // Emptied here so that the last check shows that none of the three failing loads added a
    // record.
    records.clear();
    EXPECT_FALSE(LoadPriorityFile(folder + "/missing.prio", records));
    EXPECT_FALSE(LoadPriorityFile("", records));
    EXPECT_FALSE(LoadPriorityFile(folder, records));  // a folder is no priority file
    EXPECT_TRUE(records.empty());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Shared::BitTorrent
