// The parts of the archive record that writing needs: the space allocator,
// the name pool and the name list. They live inside the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace Vexmoor::Pakvane {

struct ArchiveRecord;

// Where new data of a writable archive goes. Positions count from the
// archive start. Every operation takes `mutex`; nothing else is locked
// while it is held.
struct SpaceAllocator {
    std::mutex mutex;
    int64_t dataEnd = -1;  // -1: not initialised yet
    int64_t reservedBytes = 0;
    // Free blocks ordered by recorded stored size, then block index.
    std::set<std::pair<int64_t, int32_t>> freeBlocks;
    // While a modification is under way the old header and tables still
    // describe the archive on disk, and the write-cache backup holds only
    // what lies from `floor` on. So the data end never goes below it, and
    // blocks freed during the modification are not reused before the new
    // tables are in place (they are free space for the next one).
    int64_t floor = 0;
    std::set<int32_t> heldBack;
};

// The archive's store of name texts: chunks that are never moved, so a name
// handed out stays valid until the pool is cleared.
class NamePool {
public:
    static constexpr size_t kChunkSize = 260000;

    // Copies the name (with its terminator) into the pool and lists it.
    const char* Add(const char* name, size_t length);
    // Copies the name without listing it among the pool's names.
    const char* Store(const char* name, size_t length);
    // Makes one chunk of exactly `length` bytes holding a copy of `text`.
    char* AddTextChunk(const char* text, size_t length);
    void AppendName(const char* name) { names_.push_back(name); }
    const std::vector<const char*>& Names() const { return names_; }
    void Clear();
    bool Empty() const { return chunks_.empty(); }

private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
        size_t used = 0;
    };
    std::vector<Chunk> chunks_;
    std::vector<const char*> names_;
};

struct NameListEntry {
    const char* name = nullptr;
    int32_t blockIndex = -1;  // -1: never reported
};

struct NameList {
    std::vector<NameListEntry> entries;
    bool complete = false;
    int32_t useCount = 0;
};

using WriteBackFunction = bool (*)(ArchiveRecord* archive);

}  // namespace Vexmoor::Pakvane
