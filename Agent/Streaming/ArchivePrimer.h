// Archive primers: a primer file carries selected byte ranges of a streamed archive (its tables,
// what every session needs at once) with their MD5 digests; priming writes each range into the
// archive's partial file so that it is present before any download.
//
// Primer layout (little-endian): signature (4), version (int32, the streamed file version),
// entry count n (int32), n entries of 40 bytes {primer offset u64, amount u64, MD5 16,
// archive offset u64}, the MD5 of everything before it (16); each entry's data lies at its primer
// offset, followed by one MD5 per chunk of the streaming chunk size (the last chunk the rest).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace Vexmoor::Pakvane {

struct PrimerEntry {
    uint64_t primerOffset = 0;
    uint64_t amount = 0;
    uint8_t md5[16] = {};
    uint64_t archiveOffset = 0;
};

class ArchivePrimer {
public:
    // printf-style report of every step and failure.
    using LogCallback = void (*)(const char* format, ...);

    ArchivePrimer();
    virtual ~ArchivePrimer() = default;

    // Null selects the silent callback.
    void SetLogCallback(LogCallback callback);
    // Primes the streamed archive at `destination` (null: the primer path without its
    // extension) from the primer file; false when the primer or the destination cannot be used
    // or a write failed. Damaged chunks and entries without their data are skipped (true).
    bool Extract(const char* primerPath, const char* destination);

    // Writes `length` bytes at an archive offset into the destination; false when refused.
    using ChunkWriter = std::function<bool(const uint8_t* bytes, uint64_t archiveOffset, uint32_t length)>;

    // Takes the primer's bytes and reads its header (the table and its digest inside them);
    // false, logged, when it is cut short or its digest does not match.
    bool Parse(std::string_view bytes);
    // Writes every entry whose data checks, chunk by chunk where the whole entry does not; false
    // when a write failed. Data outside the primer is never read.
    bool WriteEntries(const ChunkWriter& write);

    int32_t version() const { return version_; }
    const std::vector<PrimerEntry>& entries() const { return entries_; }

private:
    bool Load(const char* primerPath);
    bool CheckDigest(const void* data, uint64_t length, const uint8_t (&expected)[16]);
    bool WriteEntryByChunks(const ChunkWriter& write, const PrimerEntry& entry);

    char signature_[4] = {};
    int32_t version_ = 0;
    std::vector<PrimerEntry> entries_;
    uint8_t headerDigest_[16] = {};
    std::vector<uint8_t> data_;
    int64_t blockSize_;
    LogCallback log_;
};

}  // namespace Vexmoor::Pakvane
