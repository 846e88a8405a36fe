// Fuzzes the ".part" chunk-log scanner: the first 4 input bytes give the
// final file's size (below 1 MiB), the rest is the log. It is scanned in
// memory, then opened as a loose file's log on disk, read, tested and
// assembled.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Agent/BitTorrent/ChunkLog.h"
#include "Agent/BitTorrent/LooseStorageFile.h"
#include "FuzzScratch.h"

namespace {

// Puts the same log bytes through ScanChunks in memory and then through a LooseStorageFile on
// disk, where the log must be written before Create runs. There is no expected output: a trap
// fires when a chunk leaves the final file or the valid part of the log, or when Read and HasRange
// disagree.
void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Shared::BitTorrent;
    const std::string& dir = Fuzz::Scratch("vexmoor-part-fuzz");
    if (size < 4 || size > (1u << 20) || dir.empty()) return 0;
    std::uint32_t word = 0;
    std::memcpy(&word, data, 4);
    // The remainder runs from 0 to 1048575, so an empty final file is also tried.
    const std::int64_t finalSize = word % (1u << 20);
    const uint8_t* log = data + 4;
    const std::int64_t logSize = static_cast<std::int64_t>(size - 4);

    ChunkMap map;
    const ChunkScan scan = ScanChunks(
        [&](std::int64_t at, void* buffer, std::uint32_t n) {
            if (at < 0 || at + n > logSize) return false;
            std::memcpy(buffer, log + at, n);
            return true;
        },
        logSize, finalSize, &map, {});
    if (scan.validEnd > logSize) __builtin_trap();
    for (const auto& [start, chunk] : map.All())
        if (start < 0 || chunk.length < 0 || start + chunk.length > finalSize ||
            chunk.position + kChunkHeaderSize + chunk.length > scan.validEnd)
            __builtin_trap();

    const std::string path = dir + "/file.bin";
    std::remove(path.c_str());
    WriteFile(PartPath(path), log, static_cast<size_t>(logSize));
    auto file = LooseStorageFile::Create(path, finalSize, nullptr);
    if (!file) return 0;
    std::vector<char> buffer(4096);
    // Steps of 4093 with a 4096-byte buffer make reads overlap by three bytes and start off block
    // boundaries: 0, 4093, 8186.
    for (std::int64_t at = 0; at < finalSize; at += 4093) {
        std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
        const bool read = file->Read(at, buffer.data(), &length);
        // Only full 4096-byte reads are compared. With a final size of 5000, the read at 4093 asks
        // HasRange about 907 bytes, but its result is ignored.
        if (read != file->HasRange(at, std::min<std::int64_t>(4096, finalSize - at)) &&
            at + 4096 <= finalSize)
            __builtin_trap();
    }
    file->Invalidate(finalSize / 3, 100);
    file->Finalize();
    return 0;
}
