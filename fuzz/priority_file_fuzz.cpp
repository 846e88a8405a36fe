// The priority file comes from the publisher's servers: its parser must take any text without
// crashing, allocate only in proportion to the text, and give buckets a 16-bit priority holds,
// also when the records are laid over a torrent's pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Agent/BitTorrent/PieceBuckets.h"
#include "Agent/BitTorrent/PriorityFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Shared::BitTorrent;
    std::vector<PriorityFileRecord> records;
    ParsePriorityFile(std::string_view(reinterpret_cast<const char*>(data), size), records);

    // Every record over a streamed file of its own size, so that its ranges are applied.
    BucketLayout layout;
    layout.pieceLength = 16384;
    int64_t total = 0;
    for (const PriorityFileRecord& record : records) {
        if (record.chunkSize != layout.pieceLength || record.fileSize <= 0 ||
            record.fileSize > (int64_t(1) << 26))
            continue;
        BucketFile file;
        file.path = record.name;
        file.size = record.fileSize;
        file.type = "streaming";
        file.priorities = {0};
        layout.files.push_back(file);
        total += file.size;
    }
    if (total > (int64_t(1) << 28)) return 0;
    layout.pieceCount = int32_t((total + layout.pieceLength - 1) / layout.pieceLength);
    PieceBucketMap map;
    map.SetRecords(std::move(records));
    map.Build(layout, nullptr);
    for (int32_t priority : map.GetPiecePriorities())
        if (priority < 0 || priority > 65535) __builtin_trap();
    return 0;
}
