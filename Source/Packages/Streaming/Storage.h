// Storage objects: one per open streamed file, installed as its registry
// entry's storage. Reads go through FetchData, which serves present chunks
// from the partial file and fetches missing ones from the remote source;
// fetched chunks pass through the process-wide pool of 128 chunk buffers and
// are written into the partial file by the "Streaming Storage Thread".
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Packages/Streaming/Manifest.h"
#include "Packages/Streaming/PartialFile.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Storage {

// What a queued write-back tells the range request it belongs to.
class WriteBackTarget {
public:
    virtual ~WriteBackTarget() = default;
    // A record of this request was queued (one more pending write, one more reference).
    virtual void OnWriteQueued() = 0;
    // Its record was written (or dropped: failed); gives up the record's reference.
    virtual void OnWriteDone(bool failed) = 0;
};

// The buffer-slot pool over the core's table of 128 chunk buffers. A handle
// is (count << 7) | first; 0 is none.
using SlotPool = Streaming::PriorityTable;
std::uint32_t AllocateLargest(std::int32_t wanted);
std::uint32_t AllocateExact(std::int32_t wanted);
// One more reference on each slot covering `length` bytes from the handle's first slot.
std::uint32_t AddSlotRefs(std::uint32_t handle, std::uint64_t offset, std::uint64_t length);
void ReleaseSlots(std::uint32_t handle);
std::uint8_t* SlotAddress(std::uint32_t handle);
// Bytes of one slot: the default chunk size when the pool was made. Files whose
// partial file has another chunk size hold their data in as many slots as its bytes fill.
std::int32_t SlotBytes();
// Slots that hold `bytes`; more than any handle can hold for larger amounts.
std::int32_t SlotsFor(std::int64_t bytes);

// Holds nothing in this system.
class CacheSource : public StorageSource {
public:
    CacheSource() : StorageSource(SourceCache) {}
    bool Read(void*, std::uint64_t, std::uint32_t) override { return false; }
    bool SkipLocalPrefix(Range*) override { return false; }
    bool MeasureMissingRun(Range*) override { return false; }
    std::int32_t AlignRange(Range*) override { return 0; }
};

// Fetches ranges of the file with that path id from the manifest's servers.
class HttpSource : public StorageSource {
public:
    HttpSource(std::uint32_t pathId, std::uint64_t size)
        : StorageSource(SourceRemote), id_(pathId), size_(size) {}
    bool Read(void* buffer, std::uint64_t offset, std::uint32_t length) override;
    bool SkipLocalPrefix(Range*) override { return false; }
    bool MeasureMissingRun(Range*) override { return false; }
    std::int32_t AlignRange(Range*) override { return 0; }

private:
    std::uint32_t id_;
    std::uint64_t size_;
};

struct FetchPlan {
    std::int64_t offset = -1;
    std::int64_t length = 0;
    std::int32_t chunkCount = 0;
    bool reachesEnd = false;
};

enum PieceState : std::int32_t { PieceLocal = 1, PieceRemoteAligned = 2, PieceRemoteUnaligned = 3 };
struct FetchPiece {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int32_t state = 0;
};
FetchPiece CutPiece(std::int32_t chunkSize, std::int64_t position, std::int64_t remaining,
                    const FetchPlan& plan);

struct WriteBackRecord {
    WriteBackTarget* request = nullptr;  // counted reference, may be null
    std::uint32_t slots = 0;
    std::int64_t offset = 0;
    std::int32_t length = 0;
};

class StorageObject : public PartialFileBase {
public:
    explicit StorageObject(std::uint32_t pathId);
    ~StorageObject() override;

    // PartialFileBase (what the core's file hooks ask).
    bool Write(const void* buffer, int64_t offset, int64_t length) override;
    void MarkRangeLocal(int64_t offset, int64_t length) override;
    bool IsRangeLocal(int64_t offset, int64_t length) override;
    int64_t GetLocalBytes(int64_t offset, int64_t length) override;
    bool MarkRangeMissing(int64_t offset, int64_t length) override;
    bool Fetch(void* buffer, int64_t offset, int64_t* length) override {
        return FetchData(offset, length, buffer);
    }

    bool FetchData(std::int64_t offset, std::int64_t* length, void* buffer);
    // 0 done, 1 more to do, 2 failed.
    std::int32_t ProcessDataRequest(WriteBackTarget* request, std::int64_t offset, std::int64_t length);
    bool QueueWriteBack(WriteBackTarget* request, std::int64_t offset, std::int64_t length,
                        std::uint32_t slots);
    // True when the queue is empty afterwards.
    bool WriteBack(std::int64_t maxBytes);
    bool FlushAll();
    bool HasQueuedWrites();

    // Takes ownership; a different previous backing store is destroyed.
    void SetBackingStore(BackingStore* store, std::uint64_t size);
    void SetSources(StorageSource* cache, StorageSource* remote);
    BackingStore* Backing() { return backing_.get(); }
    std::uint64_t Size() const { return size_; }
    std::uint32_t PathId() const { return id_; }
    bool IsWhollyPresent();

private:
    bool PlanFetch(std::int64_t offset, std::int64_t length, FetchPlan* plan);
    bool FetchAligned(void* buffer, std::int64_t offset, std::int64_t length);
    // The remote source's bytes of the range; false without a remote source.
    bool ReadRemote(const FetchPlan& range, void* buffer);
    // Slots for the plan's range (shortened to what the slots hold), filled from the remote source;
    // 0 when nothing could be fetched.
    std::uint32_t FetchIntoSlots(FetchPlan* plan);
    bool FetchUnaligned(void* buffer, std::int64_t offset, std::int64_t length);
    std::int32_t ChunkSize() const;

    std::uint32_t id_;
    std::uint64_t size_ = 0;
    std::unique_ptr<BackingStore> backing_;
    std::unique_ptr<StorageSource> cache_;
    std::unique_ptr<StorageSource> remote_;
    std::deque<WriteBackRecord> queue_;  // under the storage lock
};

// The storage lock: guards every storage object's queue and the list of objects.
std::recursive_mutex& StorageLock();
// Makes the registry ready and starts the storage thread once per process; true.
bool StartStorage();
// Stops the storage thread and the registry (the core's stop routine).
void StopStorage();

// The storage object of a registry entry, made and installed when missing.
StorageObject* GetStorageObject(Streaming::ArchiveEntry* entry, std::uint32_t pathId, std::uint64_t size);
// Takes the object out of the storage registry (its destructor does); true.
bool RemoveStorageFromRegistry(StorageObject* object);

}  // namespace Vexmoor::Storage

namespace Vexmoor::Streaming {

// Server choice over the manifest's servers for one file item, at a time of
// day on 2000-01-01 (ChooseServerNow: the current local time of day).
std::string ChooseServer(ManifestInfo* manifest, const Manifests::FileItem& item, Time::Timestamp timeOfDay);
std::string ChooseServerNow(ManifestInfo* manifest, const Manifests::FileItem& item);
// Chosen location + server path + name; empty for an unlisted id.
std::string BuildFileUrl(ManifestInfo* manifest, std::uint32_t id);
std::int32_t GetServerMaxRetry(ManifestInfo* manifest, const std::string& url, std::uint32_t id);
void DisableServer(ManifestInfo* manifest, const std::string& url, std::uint32_t id);
const Manifests::TransportItem* GetFileTransport(ManifestInfo* manifest, std::uint32_t id);

}  // namespace Vexmoor::Streaming
