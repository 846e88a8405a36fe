// The glue between streaming storage and the rest of the core library: the registry of streamed
// archives (one reference-counted entry per storage identifier), bindings on entries, data requests
// that readers wait on, the by-path questions about ranges, the registry's totals and shutdown, the
// streaming block size, the priority table and the pending-work counter.
//
// Streaming storage itself plugs in through PartialFileBase (one storage object per entry) and
// InitializeRegistry; until it runs, every question answers "not streamed".
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "System/File/FileTypes.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Storage {

// What the registry asks of a streamed file's storage.
class PartialFileBase {
public:
    virtual ~PartialFileBase() = default;
    // Writes into the data file when the range lies inside it, then marks it local.
    virtual bool Write(const void* buffer, int64_t offset, int64_t length) = 0;
    virtual void MarkRangeLocal(int64_t offset, int64_t length) = 0;
    virtual bool IsRangeLocal(int64_t offset, int64_t length) = 0;
    virtual int64_t GetLocalBytes(int64_t offset, int64_t length) = 0;
    virtual bool MarkRangeMissing(int64_t offset, int64_t length) = 0;
    // Fetches what is missing of the range and reads it; *length gets the bytes read.
    virtual bool Fetch(void* buffer, int64_t offset, int64_t* length) = 0;
};

}  // namespace Vexmoor::Storage

namespace Vexmoor::Streaming {

inline constexpr int32_t kDefaultBlockSize = 16384;

struct PendingItem {
    uint32_t prioritySlots;  // packed run: bits 0-6 first slot, bits 7-13 count
};

struct ArchiveEntry {
    ArchiveEntry();
    ~ArchiveEntry();
    ArchiveEntry(const ArchiveEntry&) = delete;
    ArchiveEntry& operator=(const ArchiveEntry&) = delete;

    uint8_t flag = 1;
    std::string name;
    uint8_t secondFlag = 0;
    int64_t size = 0;
    int32_t blockSize = 0;
    std::atomic<int32_t> useCount{1};
    Vexmoor::Storage::PartialFileBase* storage = nullptr;  // owned
    void* ownedA = nullptr;
    void* ownedB = nullptr;
    void (*deleteOwned)(void*) = nullptr;  // frees ownedA and ownedB
    std::deque<PendingItem> pending;
};

// A hold on one registry entry; released by Release or the destructor.
class EntryBinding {
public:
    EntryBinding() = default;
    explicit EntryBinding(int32_t identifier, bool lookupOnly = true);
    ~EntryBinding() { Release(); }
    EntryBinding(const EntryBinding&) = delete;
    EntryBinding& operator=(const EntryBinding&) = delete;

    void Release();
    int32_t identifier = 0;
    ArchiveEntry* entry = nullptr;
};

// The streamed-file record that a handle's extension points to (owner) when its identifier is set.
struct StreamedFileRecord {
    EntryBinding binding;
    int32_t openCount = 1;
    uint32_t key = 0;
    int64_t position = 0;  // of reads at the current position; positioned reads leave it
};

// Binds to the identifier's entry (creating it unless lookupOnly), then releases what the binding
// held before. Unbound when the registry is not ready, is shutting down, or has no such entry.
void AttachArchiveEntry(EntryBinding* binding, int32_t identifier, bool lookupOnly);
// The lookup-only form: binds an entry that exists, never creates one.
void AttachExistingEntry(EntryBinding* binding, int32_t identifier);
// Drops one use; the last use of a registered entry removes and destroys it.
void ReleaseArchiveEntry(int32_t identifier);
// Unregisters an entry whose use count is 0 (true also when the registry is not ready).
bool RemoveArchiveEntry(ArchiveEntry* entry);
bool HasArchiveEntry(int32_t identifier);
bool IsRegistryReady();

// Streaming storage's start: makes the registry ready and gives it the storage thread's event.
void InitializeRegistry(Vexmoor::Thread::Event* storageThreadEvent);
// Stops the storage thread (its stop flag, its event, then a wait in 10 ms steps until it reports
// that it ended), clears the priority table unless another component holds it, deletes the
// registry. The entries are not destroyed here: their holders release them.
void Shutdown();
// Storage thread side of Shutdown.
bool IsStorageThreadStopRequested();
void ReportStorageThreadEnded();
// Holding the priority table keeps Shutdown from clearing it.
void HoldPriorityTable(bool hold);

void SetStreamingEnabled(bool on);
bool IsStreamingEnabled();
void SetFlushOnClose(bool on);
// When set, data written to a streamed file only marks its range present.
void SetWrittenDataCountsAsPresent(bool on);

int32_t SetBlockSize(int32_t bytes);
int32_t GetBlockSize();

// The canonical form of a path: absolute, '/' separators, segments collapsed, letter case kept,
// at most 1023 characters; empty when the path cannot be made absolute.
std::string CanonicalStoragePath(const char* path);
// The identifier of the path's canonical form (numbers start at 1); 0 for a null or empty path.
uint32_t GetPathIdentifier(const char* path);
// Forgets every identifier (numbering starts again at 1).
void ClearPathIdentifiers();
// The storage identifier of a path: its path identifier, the key of its registry entry.
int32_t GetStorageIdentifier(const char* path);
// The storage identifier a streamed handle carries; 0 for a null handle or one that is not streamed.
int32_t GetHandleIdentifier(const Vexmoor::File::Handle* handle);
// For tests and the storage: installs the storage object of an entry (the entry owns it).
void SetEntryStorage(ArchiveEntry* entry, Vexmoor::Storage::PartialFileBase* storage, int64_t size);

bool MarkRangeMissing(const char* archivePath, int64_t offset, int64_t size);
// Marks the whole chunks of the range present in the archive's own storage; false when streaming
// storage has no storage object for the path.
bool MarkRangePresent(const char* archivePath, int64_t offset, int64_t size);
int64_t GetLocalBytes(const char* archivePath, int64_t offset, int64_t size);
// -1 without a streaming record or entry.
int64_t GetFileLocalBytes(const Vexmoor::File::Handle* file);
// 1 when streaming is off, the archive is not streamed or size is 0; -1 for a null path; else
// whether the range is local (0 without storage).
int IsRangeLocalByName(const char* archivePath, int64_t offset, int64_t size);
void GetTotals(int64_t* localBytes, int64_t* totalBytes);

// Subtracts (decrement) or adds one under the streaming lock; at 0 wakes the storage thread.
void AdjustPendingCount(int32_t* counter, bool decrement);

// A reader's request for a range; its state says what must happen.
class DataRequest {
public:
    enum State : int32_t { kLocal = 1, kMustFetch = 2, kAborted = 3, kNoEntry = 4 };

    DataRequest(int32_t identifier, int64_t offset, int64_t size);
    ~DataRequest();
    DataRequest(const DataRequest&) = delete;
    DataRequest& operator=(const DataRequest&) = delete;

    // The state when the event was set within the time-out, 0 otherwise.
    static int32_t Wait(DataRequest* request, uint32_t milliseconds);
    static void Abort(DataRequest* request);
    // The storage's side: sets the state and wakes the waiter.
    void Complete(int32_t state);

    EntryBinding binding;
    int64_t offset;
    int64_t size;
    Vexmoor::Thread::Event event;
    std::atomic<int32_t> state{0};
    std::atomic<bool> aborted{false};
    // Told at destruction whether the range became local; called once, then forgotten.
    void (*completion)(void* context, bool local) = nullptr;
    void* completionContext = nullptr;
};

// The pool of 128 block buffers with one use count per block.
struct PriorityTable {
    static constexpr int kSlots = 128;
    PriorityTable();
    ~PriorityTable();
    PriorityTable(const PriorityTable&) = delete;
    PriorityTable& operator=(const PriorityTable&) = delete;

    // Packs the first free run from start (at most wanted, at most 127 long); 0 when none is free.
    static uint32_t FindFreeRun(const PriorityTable* table, int wanted, int start);
    void Clear();

    uint32_t word = 0;
    std::recursive_mutex lock;
    uint8_t* blocks = nullptr;  // block size x 128 bytes
    size_t blockBytes = 0;
    uint8_t slotMap[kSlots] = {};
    int32_t slotCount = kSlots;
    uint32_t statistics[5] = {};
};
PriorityTable& GetPriorityTable();

inline uint32_t PackRun(uint32_t first, uint32_t count) {
    return (first & 0x7F) | ((count & 0x7F) << 7);
}
inline uint32_t RunFirst(uint32_t run) {
    return run & 0x7F;
}
inline uint32_t RunCount(uint32_t run) {
    return (run >> 7) & 0x7F;
}
// Each slot's count of the run drops by one (the streaming storage's release of priority slots).
void ReleasePrioritySlots(PriorityTable* table, uint32_t run);

}  // namespace Vexmoor::Streaming

namespace Vexmoor::Storage {

// A storage record's own block size: refused (false) while the record is open.
struct StorageRecord {
    int32_t openWord = 0;  // non-zero while open
    int64_t totalSize = 0;
    int32_t blockSize = 0;
    int32_t blockCount = 0;
};
bool SetBlockSize(StorageRecord* record, int32_t blockSize);

// Under the storage lookup lock, empties both maps of the lookup by path. The numbering goes on
// where it was, so that a path seen afterwards never takes the number of an entry still held.
void ClearStorageMaps();

// The lock word of a shared-memory block that several processes share: word 0 holds the holder's
// process id (0 = free), word 1 the use count, words 2 to 65 the users' process ids.
struct SharedMemoryHeader {
    std::atomic<int32_t> lock;
    std::atomic<int32_t> useCount;
    std::atomic<int32_t> users[64];
};
namespace SharedMemory {
// Takes the lock; a holder that no longer exists is taken over.
void Lock(SharedMemoryHeader* header, int32_t processId);
void Unlock(SharedMemoryHeader* header, int32_t processId);
// Drops this process's use; true when no other process uses the block (the caller then unlinks
// its name). The caller closes the mapping afterwards.
bool Release(SharedMemoryHeader* header, int32_t processId);
}  // namespace SharedMemory

}  // namespace Vexmoor::Storage
