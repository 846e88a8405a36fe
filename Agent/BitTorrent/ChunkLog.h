// The ".part" chunk log of a loose file: records appended in the order data
// arrived, each a 16-byte header (start offset of the chunk in the final
// file, chunk length, both signed 64-bit little-endian) followed by the data.
// ChunkMap says which bytes of the final file the records cover; the scanner
// reads a log back and stops at the first cut or damaged record, so that the
// log can be cut back to its last whole record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace Shared::BitTorrent {

inline constexpr std::int64_t kChunkHeaderSize = 16;

// Encodes a record header into 16 bytes.
void EncodeChunkHeader(std::int64_t start, std::int64_t length, std::uint8_t out[kChunkHeaderSize]);

struct ChunkRecord {
    std::int64_t position = 0;  // of the record's header in the ".part" file
    std::int64_t length = 0;
};

// Chunks keyed by their start in the final file, with the byte ranges they
// cover merged.
class ChunkMap {
public:
    using Chunks = std::map<std::int64_t, ChunkRecord>;

    // Enters a chunk; of two chunks at one start the longer is kept.
    void Insert(std::int64_t start, ChunkRecord record);
    // Every byte of [offset, offset + length) lies inside some chunk.
    bool Covers(std::int64_t offset, std::int64_t length) const;
    // The chunk holding byte `at` whose data reaches furthest, or end().
    Chunks::const_iterator ChunkAt(std::int64_t at) const;
    void Clear();
    bool Empty() const { return chunks_.empty(); }
    const Chunks& All() const { return chunks_; }

private:
    void Cover(std::int64_t start, std::int64_t end);
    Chunks chunks_;
    std::int64_t longest_ = 0;                      // bounds the backward search of ChunkAt
    std::map<std::int64_t, std::int64_t> covered_;  // merged ranges: start -> end
};

struct ChunkScan {
    std::int64_t validEnd = 0;  // end of the last whole, sound record
    bool damaged = false;       // a cut or damaged record follows validEnd
    bool stopped = false;       // the keep-going question said no
    bool readFailed = false;    // the log could not be read
};

// Reads `size` bytes of log through `read` (position, buffer, byte count;
// true when all arrived) into `map`. A record is damaged when its length is
// negative, its data passes the end of the log, or its chunk lies outside
// [0, finalSize]. `keepGoing` (may be empty) is asked after each record.
ChunkScan ScanChunks(const std::function<bool(std::int64_t, void*, std::uint32_t)>& read, std::int64_t size,
                     std::int64_t finalSize, ChunkMap* map, const std::function<bool()>& keepGoing);

}  // namespace Shared::BitTorrent
