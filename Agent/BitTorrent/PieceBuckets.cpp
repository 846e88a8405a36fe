/*
 * Gives each piece of a torrent a bucket number, with -1 for a piece that is not wanted, and turns
 * buckets into piece priorities and byte counts. Records have to be set before Build, which looks
 * them up while it fills buckets_ from the files' tags, priority lists and records.
 * MoveFilesToFront and ReorderBuckets then renumber the same array, and like Build they end by
 * keeping the numbers in priority range. Files lie one after another in the torrent, so each walk
 * over them adds up sizes to get a file's offset.
 */
#include "Agent/BitTorrent/PieceBuckets.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>

namespace Shared::BitTorrent {

namespace {

// Buckets whose priority (bucket + 1) still fits the torrent's 16-bit piece priorities.
constexpr int32_t kMaxBucket = 65534;

std::string UpperCase(std::string text) {
    // toupper is undefined for negative values, so each char goes through unsigned char first.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// With a piece length of 16384, a size of 40000 leaves a rest of 7232 and becomes 49152. A length
// of zero or less returns the size as it is, which avoids a division by zero.
int64_t RoundUp(int64_t size, int64_t length) {
    if (length <= 0) return size;
    const int64_t rest = size % length;
    return rest == 0 ? size : size + (length - rest);
}

}  // namespace

std::string OwnName(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

void PieceBucketMap::LoadPriorityFile(const std::string& path) {
    // An empty path keeps the records that are already set; any other path replaces them with what
    // the load yields.
    if (path.empty()) return;
    std::vector<PriorityFileRecord> records;
    // The qualified name is needed because the member function of the same name hides the free
    // one.
    Shared::BitTorrent::LoadPriorityFile(path, records);
    SetRecords(std::move(records));
}

void PieceBucketMap::SetRecords(std::vector<PriorityFileRecord> records) {
    records_ = std::move(records);
    recordsByName_.clear();
    // Records are keyed by file name without folder or case, and when two share a name the later
    // one wins. The map holds indexes into records_, so both are replaced together.
    for (size_t i = 0; i < records_.size(); ++i) recordsByName_[UpperCase(OwnName(records_[i].name))] = i;
}

// The result points into records_ and is valid only until the records are set again.
const PriorityFileRecord* PieceBucketMap::FindRecord(const std::string& path) const {
    const auto found = recordsByName_.find(UpperCase(OwnName(path)));
    return found == recordsByName_.end() ? nullptr : &records_[found->second];
}

// Marks the pieces holding the bytes from .. to - 1 (one piece per piece length, starting at
// the piece of `from`), never past the torrent's last piece.
void PieceBucketMap::Mark(int64_t from, int64_t to, int32_t bucket) {
    const int64_t length = layout_.pieceLength;
    if (length <= 0 || from < 0) return;
    for (int64_t at = from; at < to; at += length) {
        const int64_t piece = at / length;
        // Pieces are visited in rising order, so the first one past the end finishes the loop.
        if (piece >= int64_t(buckets_.size())) return;
        buckets_[size_t(piece)] = bucket;
    }
}

bool PieceBucketMap::Build(const BucketLayout& torrent, const TagAcceptor& accepts) {
    layout_ = torrent;
    const int64_t length = layout_.pieceLength;
    bucketCount_ = 0;
    for (BucketFile& file : layout_.files) {
        // Lists of these two versions get the rounded file size as an extra last position, and the
        // bucket count below includes it.
        if (!file.priorities.empty() && (file.priorityVersion == -1 || file.priorityVersion == 0))
            file.priorities.push_back(RoundUp(file.size, length));
        bucketCount_ =
            std::max<int32_t>(bucketCount_, int32_t(std::min<size_t>(file.priorities.size(), INT32_MAX)));
    }
    buckets_.assign(size_t(std::max<int32_t>(layout_.pieceCount, 0)), 0);
    // With no priority list in any file, all pieces stay in bucket 0: tags are not consulted and
    // nothing is marked as unwanted.
    if (bucketCount_ == 0) return false;

    // A piece that holds bytes of a wanted file is fetched whatever else it holds: left out for
    // a neighbour that is not wanted, the wanted file's bytes in it would never arrive.
    std::vector<bool> wanted(buckets_.size(), false);
    {
        int64_t offset = 0;
        for (const BucketFile& file : layout_.files) {
            if ((!accepts || accepts(file.tags)) && file.size > 0 && length > 0) {
                // The last piece is the one holding the file's last byte. For pieces of 16384, a
                // file of 20000 bytes at offset 10000 ends at byte 29999, so it spans pieces 0 and
                // 1.
                const int64_t last =
                    std::min<int64_t>((offset + file.size - 1) / length, int64_t(wanted.size()) - 1);
                for (int64_t piece = offset / length; piece <= last; ++piece) wanted[size_t(piece)] = true;
            }
            offset += file.size;
        }
    }

    bool hasNext = false;
    int64_t offset = 0;
    for (const BucketFile& file : layout_.files) {
        if (!accepts || accepts(file.tags)) {
            // Files are handled in torrent order, so where two files mark the same piece the later
            // one decides its bucket.
            AssignFileBuckets(file, offset);
        } else if (length > 0 && file.size > 0) {
            const int64_t last =
                std::min<int64_t>((offset + file.size - 1) / length, int64_t(buckets_.size()) - 1);
            for (int64_t piece = offset / length; piece <= last; ++piece)
                if (!wanted[size_t(piece)]) buckets_[size_t(piece)] = -1;
        }
        // The tag counts on any file, including one that was not accepted.
        if (!hasNext) hasNext = std::find(file.tags.begin(), file.tags.end(), "NEXT") != file.tags.end();
        offset += file.size;
    }
    KeepPrioritiesInRange();
    return hasNext;
}

void PieceBucketMap::AssignFileBuckets(const BucketFile& file, int64_t offset) {
    if (file.type != "streaming") return;
    const int64_t length = layout_.pieceLength;
    const int64_t size = file.size;
    const PriorityFileRecord* record = FindRecord(file.path);
    // A record applies only when its chunk size equals the piece length and its file size matches;
    // otherwise the file falls back to its list of positions.
    if (record != nullptr && record->chunkSize == length && record->fileSize == size) {
        // Bucket by bucket, so a chunk named twice ends in the higher bucket.
        std::vector<const PriorityFileRange*> ranges;
        for (const PriorityFileRange& range : record->ranges) ranges.push_back(&range);
        std::stable_sort(
            ranges.begin(), ranges.end(),
            [](const PriorityFileRange* a, const PriorityFileRange* b) { return a->bucket < b->bucket; });
        for (const PriorityFileRange* range : ranges)
            Mark(offset + int64_t(range->first) * length, offset + int64_t(range->end) * length,
                 range->bucket);
        return;
    }

    // The list as Build extended it. Positions beyond the file (or before it) are taken as its
    // ends, so no range leaves it.
    const int64_t end = RoundUp(size, length);
    std::vector<int64_t> positions = file.priorities;
    for (int64_t& position : positions) position = std::clamp<int64_t>(position, 0, end);
    const size_t n = positions.size();
    // With fewer than two positions there is nothing to split, and the whole file goes to bucket
    // 0.
    if (n < 2) {
        Mark(offset, offset + size, 0);
        return;
    }
    int64_t at = offset;
    // Stretch i runs up to positions[i] and gets bucket i, except that the one ending at the last
    // position gets 0 and what follows it gets n - 1. With pieces of 100 bytes and positions 200,
    // 500 and 1000 in a file of 1000, pieces 0-1 get 0, 2-4 get 1, 5-9 get 0, and the last stretch
    // is empty.
    for (size_t i = 0; i <= n; ++i) {
        if (i < n - 1) {
            Mark(at, offset + positions[i], int32_t(std::min<size_t>(i, INT32_MAX)));
            at = offset + positions[i];
        } else if (i == n - 1) {
            Mark(at, offset + positions[i], 0);
            at = offset + positions[i];
        } else {
            Mark(at, offset + end, int32_t(std::min<size_t>(n - 1, INT32_MAX)));
        }
    }
}

// Buckets beyond what a 16-bit priority holds are renumbered in order (their relative order is
// what the torrent fetches by), so that no wanted piece wraps to "not wanted".
void PieceBucketMap::KeepPrioritiesInRange() {
    int32_t highest = -1;
    for (int32_t bucket : buckets_) highest = std::max(highest, bucket);
    if (highest <= kMaxBucket) return;
    // The map is sorted by bucket, so numbering its entries in turn keeps their order: 0, 70000
    // and 100000 become 0, 1 and 2.
    std::map<int32_t, int32_t> renumbered;
    for (int32_t bucket : buckets_)
        if (bucket >= 0) renumbered.emplace(bucket, 0);
    int32_t next = 0;
    // If there are more distinct buckets than numbers, the highest ones share kMaxBucket.
    for (auto& [bucket, number] : renumbered) number = std::min(next++, kMaxBucket);
    for (int32_t& bucket : buckets_)
        if (bucket >= 0) bucket = renumbered[bucket];
}

void PieceBucketMap::SetThreshold(Threshold which, int32_t value) {
    thresholds_[which] = value;
}

int32_t PieceBucketMap::GetThreshold(Threshold which) const {
    return thresholds_[which];
}

uint32_t PieceBucketMap::GetPriorityThreshold(Threshold which) const {
    // The same shift by one as for piece priorities, so the two can be compared; a threshold of -1
    // wraps round to 0.
    return uint32_t(thresholds_[which]) + 1u;
}

int PieceBucketMap::Class(int32_t bucket) const {
    // Both thresholds belong to the lower class. With 2 and 5, buckets up to 2 give class 0, 3 to
    // 5 give 1, and 6 onward give 2.
    if (bucket <= thresholds_[kFirst]) return 0;
    if (bucket > thresholds_[kSecond]) return 2;
    return 1;
}

std::vector<int32_t> PieceBucketMap::GetPiecePriorities() const {
    std::vector<int32_t> priorities(buckets_.size());
    // The shift turns -1 into priority 0, not wanted, and the highest allowed bucket, 65534, into
    // 65535.
    for (size_t i = 0; i < buckets_.size(); ++i) priorities[i] = buckets_[i] + 1;
    return priorities;
}

void PieceBucketMap::ComputeBucketSizes(const std::vector<bool>& present, BucketByteCounts& counts,
                                        PieceBucketRecord& record) const {
    counts = BucketByteCounts();
    record.words.assign(buckets_.size(), 0);
    record.number = bucketCount_;
    int64_t total = 0;
    for (const BucketFile& file : layout_.files) total += file.size;
    const int64_t length = layout_.pieceLength;
    for (size_t piece = 0; piece < buckets_.size(); ++piece) {
        const int32_t bucket = buckets_[piece];
        if (bucket == -1) continue;
        const int64_t start = int64_t(piece) * length;
        // The last piece may be short: of 40000 bytes in pieces of 16384, piece 2 starts at 32768
        // and counts 7232. A piece starting past the data counts 0.
        const int64_t size = std::max<int64_t>(0, std::min(length, total - start));
        // A piece beyond the end of the list counts as missing, so a short or empty list is
        // allowed.
        const bool have = piece < present.size() && present[piece];
        const int kind = Class(bucket);
        counts.total[kind] += size;
        if (have) counts.present[kind] += size;
        record.number = std::max(record.number, bucket);
        // The lowest bit says whether the piece is present and the rest is the bucket: bucket 3
        // gives 7 when present and 6 when not.
        record.words[piece] = bucket * 2 + (have ? 1 : 0);
    }
}

void PieceBucketMap::MoveFilesToFront(const std::vector<std::string>& names) {
    const int64_t count = int64_t(names.size());
    // Moving each wanted bucket up by the number of names frees 0 to count - 1 for the named
    // files. The sum is made in 64 bits and capped, so it cannot overflow.
    for (int32_t& bucket : buckets_)
        if (bucket != -1) bucket = int32_t(std::min<int64_t>(int64_t(bucket) + count, INT32_MAX));
    for (size_t i = 0; i < names.size(); ++i) {
        int64_t offset = 0;
        for (const BucketFile& file : layout_.files) {
            if (OwnName(file.path) == names[i]) {
                // This also overwrites -1, so naming a file makes its unwanted pieces wanted. Only
                // the first file with the name is moved, and an unknown name just leaves its
                // number unused.
                Mark(offset, offset + file.size, int32_t(std::min<size_t>(i, INT32_MAX)));
                break;
            }
            offset += file.size;
        }
    }
    KeepPrioritiesInRange();
}

void PieceBucketMap::ReorderBuckets(const std::vector<int32_t>& order) {
    const int64_t count = int64_t(order.size());
    std::unordered_map<int32_t, int32_t> position;  // first occurrence of each listed bucket
    for (size_t j = 0; j < order.size(); ++j)
        position.emplace(order[j], int32_t(std::min<size_t>(j, INT32_MAX)));
    // Listed buckets take their place in the order, and the others move up behind them. With the
    // order 2, 0, bucket 2 becomes 0, bucket 0 becomes 1, and the unlisted bucket 1 becomes 3.
    for (int32_t& bucket : buckets_) {
        if (bucket == -1) continue;
        const auto found = position.find(bucket);
        if (found != position.end())
            bucket = found->second;
        else
            bucket = int32_t(std::min<int64_t>(int64_t(bucket) + count, INT32_MAX));
    }
    KeepPrioritiesInRange();
}

}  // namespace Shared::BitTorrent
