// Priority buckets of a torrent's pieces. Every piece belongs to a numbered bucket (0 first,
// -1 not wanted), taken for streamed files from the product's priority file, else from the file's
// "priorities" list, else 0; pieces that hold only bytes of files whose tags are not wanted give
// -1 (a piece shared with a wanted file is fetched for that file). Two thresholds split the
// buckets into three classes whose sizes are reported as progress. The map holds no lock: its
// owner, the torrent's record, decides on which threads it is called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Agent/BitTorrent/PriorityFile.h"

namespace Shared::BitTorrent {

// One file of the torrent as the buckets see it (its extra keys included).
struct BucketFile {
    std::string path;  // within the torrent, '/' or '\' separated
    int64_t size = 0;
    std::vector<int64_t> priorities;  // byte positions within the file, ascending
    std::vector<std::string> tags;
    std::string type;
    int32_t priorityVersion = -1;
};

struct BucketLayout {
    int64_t pieceLength = 0;
    int32_t pieceCount = 0;
    std::vector<BucketFile> files;  // in torrent order; their sizes add up to the torrent's size
};

// Whether a file with these tags is wanted (the torrent storage's tag filter).
using TagAcceptor = std::function<bool(const std::vector<std::string>& tags)>;

// Total bytes of class 0, 1 and 2, then the bytes present of class 0, 1 and 2.
struct BucketByteCounts {
    int64_t total[3] = {};
    int64_t present[3] = {};
};

// One word per piece: bucket * 2 + (1 when present), 0 for unwanted pieces; number is the bucket
// count raised to the highest bucket met.
struct PieceBucketRecord {
    std::vector<int32_t> words;
    int32_t number = 0;
};

class PieceBucketMap {
public:
    enum Threshold { kFirst = 0, kSecond = 1 };

    // Reads the priority file's records; an empty path does nothing. A format error keeps the
    // records completed before it. Records are found by the last part of their name, in any case.
    void LoadPriorityFile(const std::string& path);
    // Records as given (what LoadPriorityFile does after reading the file).
    void SetRecords(std::vector<PriorityFileRecord> records);

    // Puts every piece into its bucket; returns whether some file carries the tag "NEXT".
    bool Build(const BucketLayout& torrent, const TagAcceptor& accepts);

    void SetThreshold(Threshold which, int32_t value);
    int32_t GetThreshold(Threshold which) const;
    // The threshold as the torrent takes it (bucket t admits priorities up to t + 1), computed
    // unsigned so that the largest threshold does not overflow.
    uint32_t GetPriorityThreshold(Threshold which) const;
    // 0 (bucket) .. 2: the class of a bucket under the thresholds.
    int Class(int32_t bucket) const;

    // bucket + 1 for every piece: 0 is not wanted, lower comes first.
    std::vector<int32_t> GetPiecePriorities() const;
    // present: one flag per piece (shorter means the rest is missing).
    void ComputeBucketSizes(const std::vector<bool>& present, BucketByteCounts& counts,
                            PieceBucketRecord& record) const;

    // The named files (by their own name, exactly) go first, in list order; every other wanted
    // bucket moves behind them.
    void MoveFilesToFront(const std::vector<std::string>& names);
    // The listed buckets go first, in list order; every other wanted bucket moves behind them.
    void ReorderBuckets(const std::vector<int32_t>& buckets);

    const std::vector<int32_t>& Buckets() const { return buckets_; }
    int32_t BucketCount() const { return bucketCount_; }
    const std::vector<PriorityFileRecord>& Records() const { return records_; }

private:
    void Mark(int64_t from, int64_t to, int32_t bucket);
    void AssignFileBuckets(const BucketFile& file, int64_t offset);
    const PriorityFileRecord* FindRecord(const std::string& path) const;
    void KeepPrioritiesInRange();

    std::vector<int32_t> buckets_;
    std::vector<PriorityFileRecord> records_;
    std::unordered_map<std::string, size_t> recordsByName_;  // upper-cased own name -> record
    int32_t thresholds_[2] = {0, 0};
    int32_t bucketCount_ = 0;
    BucketLayout layout_;  // from the last Build, for file names and piece sizes
};

// The last part of a path, after its last '/' or '\'.
std::string OwnName(const std::string& path);

}  // namespace Shared::BitTorrent
