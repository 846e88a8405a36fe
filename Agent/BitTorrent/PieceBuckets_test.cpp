/*
 * Checks PieceBucketMap on small torrents whose buckets can be worked out by hand. A test
 * describes files with File, turns them into a torrent with Layout and passes that to Build
 * together with Accepts, which plays the tag filter. Priority-file records come from text through
 * Records, or from a real file in the last test, and are set before Build, where pieces get their
 * buckets. Byte counts and reordering then work on what Build left, and no map is shared between
 * tests or table cases.
 */
#include "Agent/BitTorrent/PieceBuckets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace Shared::BitTorrent {
namespace {

using Buckets = std::vector<int32_t>;

// Byte positions 16, 32 and 48 are piece borders, while 8 lies inside a piece. A record's
// ChunkSizeBytes has to equal the piece length, or the record is ignored.
constexpr int64_t kPiece = 16;

BucketFile File(std::string path, int64_t size, std::string type = "streaming",
                std::vector<int64_t> priorities = {}, std::vector<std::string> tags = {},
                int32_t priorityVersion = -1) {
    BucketFile file;
    file.path = std::move(path);
    file.size = size;
    file.type = std::move(type);
    file.priorities = std::move(priorities);
    file.tags = std::move(tags);
    file.priorityVersion = priorityVersion;
    return file;
}

// The piece count is rounded up so that a short tail gets its own piece: 16 + 58 = 74 bytes give
// (74 + 15) / 16 = 5 pieces, the last of 10 bytes.
BucketLayout Layout(std::vector<BucketFile> files, int64_t pieceLength = kPiece) {
    BucketLayout layout;
    layout.pieceLength = pieceLength;
    int64_t total = 0;
    for (const BucketFile& file : files) total += file.size;
    layout.pieceCount = int32_t((total + pieceLength - 1) / pieceLength);
    layout.files = std::move(files);
    return layout;
}

// Files tagged "unwanted" are refused, as a tag filter without that tag does.
bool Accepts(const std::vector<std::string>& tags) {
    for (const std::string& tag : tags)
        if (tag == "unwanted") return false;
    return true;
}

std::vector<PriorityFileRecord> Records(const std::string& text) {
    std::vector<PriorityFileRecord> records;
    EXPECT_TRUE(ParsePriorityFile(text, records));
    return records;
}

TEST(PieceBucketMap, BucketsFromPrioritiesTagsAndThePriorityFile) {
    // Ranges count chunks from 0 and leave out their end: <0;1> is chunk 0 and <2;4> is chunks 2
    // and 3. Chunk 1 is named nowhere and falls to bucket 0, which gives {2, 0, 1, 1}; the file's
    // own list would give {0, 1, 1, 0}.
    const std::string archive =
        "[FileName=Data/Base.VXA]\n[FileSizeBytes=64]\n[ChunkSizeBytes=16]\n[PriorityCount=2]\n"
        "<0;1>:2;\n<2;4>:1;\n";
    // For positions {16, 48} in 64 bytes, version -1 puts bytes 0 to 16 in bucket 0, 16 to 48 in
    // bucket 1 and the rest back in 0. Shared pieces show which file decides: 24 wanted bytes
    // followed by 24 unwanted ones meet in piece 1, which stays at 0, and piece 2 becomes -1.
    const struct {
        const char* what;
        std::vector<BucketFile> files;
        std::string priorityFile;
        Buckets buckets;
        bool hasNext;
    } cases[] = {
        {"without any priorities list every piece is in bucket 0, unwanted tags too",
         {File("a", 32, "streaming", {}, {"unwanted"}), File("b", 32)},
         "",
         {0, 0, 0, 0},
         false},
        {"positions give buckets 0, 1, ... and the rest of the file bucket 0 (version -1)",
         {File("a", 64, "streaming", {16, 48})},
         "",
         {0, 1, 1, 0},
         false},
        {"version 0 as -1", {File("a", 64, "streaming", {16, 48}, {}, 0)}, "", {0, 1, 1, 0}, false},
        {"version 1: before the last position bucket 0, after it the highest",
         {File("a", 64, "streaming", {16, 48}, {}, 1)},
         "",
         {0, 0, 0, 1},
         false},
        {"a single position marks the whole file 0 (version 1)",
         {File("a", 64, "streaming", {16}, {}, 1), File("b", 32, "streaming", {0, 16, 32}, {}, 1)},
         "",
         {0, 0, 0, 0, 1, 0},
         false},
        {"files of another type keep bucket 0",
         {File("a", 32, "", {16}), File("b", 32, "streaming", {16})},
         "",
         {0, 0, 0, 0},
         false},
        {"unwanted tags give -1 whatever the type",
         {File("a", 32, "", {}, {"unwanted"}), File("b", 32, "streaming", {16})},
         "",
         {-1, -1, 0, 0},
         false},
        // A streamed archive whose tables end half-way into a piece of a file held back for later:
        // the piece is fetched, or the archive's end never arrives.
        {"a shared piece: an unwanted file after a wanted one leaves it wanted",
         {File("a", 24, "streaming", {8}), File("b", 24, "streaming", {}, {"unwanted"})},
         "",
         {0, 0, -1},
         false},
        {"a shared piece: an unwanted file before or after a wanted plain file leaves it wanted",
         {File("a", 24, "", {}, {"unwanted"}), File("b", 16), File("c", 24, "streaming", {8}, {"unwanted"}),
          File("d", 16, "streaming", {8})},
         "",
         {-1, 0, 0, -1, 0},
         false},
        {"an empty unwanted file between two wanted ones takes no piece",
         {File("a", 8, "streaming", {8}), File("b", 0, "", {}, {"unwanted"}), File("c", 24)},
         "",
         {0, 0},
         false},
        {"a shared piece: a wanted streamed file after an unwanted one takes it back",
         {File("a", 24, "", {}, {"unwanted"}), File("b", 24, "streaming", {8})},
         "",
         {-1, 0, 0},
         false},
        {"a priority-file record wins over the list, matched by own name in any case",
         {File("x/data/base.vxa", 64, "streaming", {16, 48})},
         archive,
         {2, 0, 1, 1},
         false},
        {"a record of another chunk size is ignored",
         {File("base.vxa", 64, "streaming", {16, 48})},
         "[FileName=base.vxa]\n[FileSizeBytes=64]\n[ChunkSizeBytes=32]\n[PriorityCount=1]\n<0;2>:3;\n",
         {0, 1, 1, 0},
         false},
        {"a record of another file size is ignored",
         {File("base.vxa", 64, "streaming", {16, 48})},
         "[FileName=base.vxa]\n[FileSizeBytes=63]\n[ChunkSizeBytes=16]\n[PriorityCount=1]\n<0;2>:3;\n",
         {0, 1, 1, 0},
         false},
        {"a chunk named in two buckets ends in the higher",
         {File("base.vxa", 32, "streaming", {16})},
         "[FileName=base.vxa]\n[FileSizeBytes=32]\n[ChunkSizeBytes=16]\n[PriorityCount=2]\n<0;2>:4;\n<0;1>:1;"
         "\n",
         {4, 4},
         false},
        {"a range ending below its first names no chunk, and the records after it still count",
         {File("Big.pak", 64, "streaming", {16, 48}), File("late.pak", 32, "streaming", {16})},
         "[FileName=Data/Big.pak]\n[FileSizeBytes=64]\n[ChunkSizeBytes=16]\n[PriorityCount=2]\n<3;1>:0;\n"
         "<0;1>:1;\n[FileName=late.pak]\n[FileSizeBytes=32]\n[ChunkSizeBytes=16]\n[PriorityCount=1]\n"
         "<0;2>:3;\n",
         {1, 0, 0, 0, 3, 3},
         false},
        {"NEXT marks the result",
         {File("a", 16, "", {}, {"enUS"}), File("b", 16, "streaming", {8}, {"NEXT"})},
         "",
         {0, 0},
         true},
        {"NEXT of an unwanted file counts too",
         {File("a", 16, "streaming", {8}, {"NEXT", "unwanted"})},
         "",
         {-1},
         true},
        {"positions outside the file stay inside it",
         {File("a", 32, "streaming", {-40, 1000000}), File("b", 16)},
         "",
         {1, 1, 0},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PieceBucketMap map;
        // Has to come before Build, which looks the files up in the records.
        if (!c.priorityFile.empty()) map.SetRecords(Records(c.priorityFile));
        EXPECT_EQ(map.Build(Layout(c.files), Accepts), c.hasNext);
        EXPECT_EQ(map.Buckets(), c.buckets);
    }
}

// File b has version 1, so its last position, 28, starts bucket 3. Piece 5 holds bytes 16 to 32 of
// b, partly before 28 and partly after; the higher bucket wins and gives priority 3 + 1 = 4.
TEST(PieceBucketMap, BucketCountIsTheLongestExtendedList) {
    PieceBucketMap map;
    map.Build(Layout({File("a", 64, "streaming", {16, 32, 48}),
                      File("b", 32, "streaming", {16, 20, 24, 28}, {}, 1)}),
              Accepts);
    EXPECT_EQ(map.BucketCount(), 4);
    const std::vector<int32_t> priorities = map.GetPiecePriorities();
    EXPECT_EQ(priorities, (std::vector<int32_t>{1, 2, 3, 1, 1, 4}));
}

// Bucket -1 turns into 0, the value PiecePriorities treats as not wanted. The first piece of b
// ends at position 16 and the second is the rest of the file, so both have bucket 0.
TEST(PieceBucketMap, PrioritiesAreBucketPlusOneAndUnwantedIsZero) {
    PieceBucketMap map;
    map.Build(Layout({File("a", 16, "streaming", {}, {"unwanted"}), File("b", 32, "streaming", {16})}),
              Accepts);
    EXPECT_EQ(map.GetPiecePriorities(), (std::vector<int32_t>{0, 1, 1}));
}

TEST(PieceBucketMap, ThresholdsSplitTheBucketsIntoThreeClasses) {
    PieceBucketMap map;
    map.SetThreshold(PieceBucketMap::kFirst, 0);
    map.SetThreshold(PieceBucketMap::kSecond, 2);
    // A threshold still belongs to the class below it: with 0 and 2, bucket 0 is class 0, buckets
    // 1 and 2 are class 1, and 3 and 4 are class 2. No Build is needed, as a class depends on the
    // thresholds alone.
    const int expected[] = {0, 1, 1, 2, 2};
    for (int32_t bucket = 0; bucket < 5; ++bucket) EXPECT_EQ(map.Class(bucket), expected[bucket]) << bucket;
    // Handed over as threshold + 1, the largest value included.
    map.SetThreshold(PieceBucketMap::kSecond, 2147483647);
    EXPECT_EQ(map.GetPriorityThreshold(PieceBucketMap::kFirst), 1u);
    EXPECT_EQ(map.GetPriorityThreshold(PieceBucketMap::kSecond), 2147483648u);
}

TEST(PieceBucketMap, BucketSizesCountEachPieceInItsClassAndAShortLastPieceItsOwnSize) {
    // Pieces: 0 bucket 0, 1 bucket 1, 2 bucket 2, 3 bucket 3 (10 bytes), one unwanted piece before.
    PieceBucketMap map;
    // The record's size of 58 must match file b, or its ranges would be ignored. Chunks count from
    // the start of b, so chunk 1 is piece 2 of the torrent.
    map.SetRecords(
        Records("[FileName=b]\n[FileSizeBytes=58]\n[ChunkSizeBytes=16]\n[PriorityCount=3]\n<1;2>:1;\n<2;3>:2;"
                "\n<3;4>:3;\n"));
    map.Build(Layout({File("a", 16, "", {}, {"unwanted"}), File("b", 58, "streaming", {8})}), Accepts);
    ASSERT_EQ(map.Buckets(), (Buckets{-1, 0, 1, 2, 3}));
    map.SetThreshold(PieceBucketMap::kFirst, 0);
    map.SetThreshold(PieceBucketMap::kSecond, 2);

    BucketByteCounts counts;
    PieceBucketRecord record;
    // Piece 2, of bucket 1, is the one missing. Piece 0 is present but unwanted, so its 16 bytes
    // are in none of the sums.
    map.ComputeBucketSizes({true, true, false, true, true}, counts, record);
    EXPECT_EQ(counts.total[0], 16);
    EXPECT_EQ(counts.total[1], 32);
    EXPECT_EQ(counts.total[2], 10);
    EXPECT_EQ(counts.present[0], 16);
    EXPECT_EQ(counts.present[1], 16);
    EXPECT_EQ(counts.present[2], 10);
    EXPECT_EQ(record.words, (std::vector<int32_t>{0, 1, 2, 5, 7}));
    EXPECT_EQ(record.number, 3);  // the highest bucket met beats the bucket count of 2

    // A short presence list: the rest is missing.
    map.ComputeBucketSizes({true}, counts, record);
    // The single flag belongs to the unwanted piece 0, so nothing counts as present. The earlier
    // call left 16, 16 and 10 in counts, so a sum of 0 also shows that each call starts from zero.
    EXPECT_EQ(counts.present[0] + counts.present[1] + counts.present[2], 0);
}

// Unlisted buckets move back by the length of the list, repeats and unknown numbers included: {2,
// 9, 2} sends bucket 2 to 0 and shifts buckets 0 and 1 by three, to 3 and 4. Names that match no
// file also take a place, so "B" and "dir" shift everything by two.
TEST(PieceBucketMap, ReorderingAndMovingFilesToTheFront) {
    const struct {
        const char* what;
        Buckets before;
        std::vector<int32_t> order;
        std::vector<std::string> names;
        Buckets after;
    } cases[] = {
        {"the listed bucket first, the others behind", {0, 1, 3, -1}, {3}, {}, {1, 2, 0, -1}},
        {"first occurrence counts, unknown numbers take their place", {0, 1, 2}, {2, 9, 2}, {}, {3, 4, 0}},
        {"one named file goes first", {0, 1, 1}, {}, {"b"}, {1, 0, 2}},
        {"the name is the file's own name, exactly", {0, 1, 1}, {}, {"B", "dir"}, {2, 3, 3}},
        {"later names come later", {0, 0, 1}, {}, {"c", "a"}, {1, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Files a, dir/b, c of one piece each; the record gives each its bucket.
        std::string text;
        const char* names[] = {"a", "b", "c"};
        for (size_t i = 0; i < c.before.size(); ++i) {
            // A negative bucket gets no record. The names array has three entries, so a fourth
            // bucket has to be negative; this skip keeps names[3] from being read.
            if (c.before[i] < 0) continue;
            text += std::string("[FileName=") + names[i] +
                    "]\n[FileSizeBytes=16]\n[ChunkSizeBytes=16]\n"
                    "[PriorityCount=1]\n<0;1>:" +
                    std::to_string(c.before[i]) + ";\n";
        }
        std::vector<BucketFile> files = {File("a", 16, "streaming", {0}), File("dir/b", 16, "streaming", {0}),
                                         File("c", 16, "streaming", {0})};
        if (c.before.size() == 4) files.push_back(File("d", 16, "streaming", {0}, {"unwanted"}));
        PieceBucketMap map;
        map.SetRecords(Records(text));
        map.Build(Layout(files), Accepts);
        ASSERT_EQ(map.Buckets(), c.before);
        if (!c.order.empty()) map.ReorderBuckets(c.order);
        if (!c.names.empty()) map.MoveFilesToFront(c.names);
        EXPECT_EQ(map.Buckets(), c.after);
    }
}

// Clients repeat /backfill requests; every repeat shifts the other buckets. Their priorities must
// keep their order and never wrap past 16 bits to "not wanted".
TEST(PieceBucketMap, RepeatedReorderingKeepsPrioritiesWithin16Bits) {
    PieceBucketMap map;
    map.SetRecords(
        Records("[FileName=a]\n[FileSizeBytes=48]\n[ChunkSizeBytes=16]\n[PriorityCount=2]\n<1;2>:1;\n"
                "<2;3>:2;\n"));
    map.Build(Layout({File("a", 48, "streaming", {0})}), Accepts);
    ASSERT_EQ(map.Buckets(), (Buckets{0, 1, 2}));
    std::vector<int32_t> many(1000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = int32_t(100000 + i);  // numbers of no bucket
    // A round shifts the three buckets by 1000 and then by 1, so plain adding would pass 65535 in
    // the 66th round; a hundred rounds make sure the limit is met.
    for (int round = 0; round < 100; ++round) {
        map.ReorderBuckets(many);
        map.MoveFilesToFront({"none"});
        for (int32_t priority : map.GetPiecePriorities()) {
            // Priority 0 would read as not wanted, and PiecePriorities keeps the low 16 bits, so
            // 65536 would become 0 as well.
            ASSERT_GE(priority, 1);
            ASSERT_LE(priority, 65535);
        }
        const std::vector<int32_t> p = map.GetPiecePriorities();
        ASSERT_TRUE(p[0] < p[1] && p[1] < p[2]) << round;
    }
    // The buckets have new numbers by now, so the current number of piece 2 is looked up before it
    // is listed.
    map.ReorderBuckets({map.Buckets()[2]});
    EXPECT_EQ(map.Buckets()[2], 0);
}

TEST(PieceBucketMap, LoadingAPriorityFile) {
    std::string pattern = (std::filesystem::temp_directory_path() / "bucketsXXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // it is loaded.
    std::ofstream(folder + "/p.txt")
        << "[FileName=a]\n[FileSizeBytes=32]\n[ChunkSizeBytes=16]\n[PriorityCount=1]\n"
           "<1;2>:5;\n"
           "[FileName=A]\n[FileSizeBytes=32]\n[ChunkSizeBytes=16]\n[PriorityCount=1]\n"
           "<0;1>:7;\n"
           "broken\n";
    PieceBucketMap map;
    map.LoadPriorityFile(folder + "/p.txt");
    EXPECT_EQ(map.Records().size(), 2u);
    map.Build(Layout({File("a", 32, "streaming", {16})}), Accepts);
    // Names a and A share one key. Chunk 0 gets 7 from the later record; chunk 1 is 0 and not 5,
    // so the two records are not merged.
    EXPECT_EQ(map.Buckets(), (Buckets{7, 0}));  // the later record of a name is the one found
    PieceBucketMap none;
    none.LoadPriorityFile(folder + "/missing");
    none.LoadPriorityFile("");
    EXPECT_TRUE(none.Records().empty());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Shared::BitTorrent
