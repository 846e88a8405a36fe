// The product's priority file: per streamed archive, which chunks belong to which download bucket.
// A text of lines ending at "\n" or "\r":
//   [FileName=<name>] [FileSizeBytes=<n>] [ChunkSizeBytes=<n>] [PriorityCount=<n>]
//   <first;end>:bucket;     chunks first .. end - 1 go to that bucket (none when end <= first)
// "PriorityCount" names how many range lines complete the current record (0 completes it at once).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Shared::BitTorrent {

// Chunks first .. end - 1 of one bucket; end is never below first.
struct PriorityFileRange {
    int32_t bucket = 0;
    int32_t first = 0;
    int32_t end = 0;
};

struct PriorityFileRecord {
    std::string name;
    int64_t fileSize = 0;
    int32_t chunkSize = 0;
    // One more than the highest bucket named.
    int32_t bucketCount = 0;
    // The range lines as written (kept as ranges, so that memory follows the text's length);
    // a chunk named in several buckets belongs to the highest.
    std::vector<PriorityFileRange> ranges;
};

// Buckets a record may name; the piece priority of a bucket (bucket + 1) must fit 16 bits.
inline constexpr int32_t kMaxPriorityFileBucket = 65534;

// Reads the whole text, appending every completed record. False at the first line that is not
// a key or range line, a range outside its record's file (by size and chunk size), or a bucket
// outside 0 to kMaxPriorityFileBucket; the records completed before it stay appended.
bool ParsePriorityFile(std::string_view text, std::vector<PriorityFileRecord>& records);

// Loads and parses the file at path. A file that cannot be read gives no records and false.
bool LoadPriorityFile(const std::string& path, std::vector<PriorityFileRecord>& records);

}  // namespace Shared::BitTorrent
