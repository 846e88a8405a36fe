// The registry of streamed archives and the questions asked of it.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "System/File/File.h"
#include "System/Streaming/Streaming.h"
#include "System/Streaming/StreamingInternal.h"

namespace Vexmoor::Streaming {
namespace {

// Process-wide state behind the free functions. Where both locks are needed, the spin word is
// taken first and the streaming lock inside it, as InitializeRegistry and Shutdown do.
struct State {
    std::recursive_mutex lock;  // the streaming lock
    std::map<int32_t, ArchiveEntry*>* registry = nullptr;
    std::atomic<int32_t> spin{0};
    bool initialised = false;  // under the spin word
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> storageThreadEnded{false};
    std::atomic<bool> enabled{false};
    std::atomic<bool> flushOnClose{false};
    std::atomic<bool> writtenCountsAsPresent{false};
    std::atomic<int32_t> blockSize{kDefaultBlockSize};
    std::atomic<bool> stopStorageThread{false};
    Vexmoor::Thread::Event* storageEvent = nullptr;
    std::atomic<bool> priorityTableHeld{false};
};

// Allocated once and never deleted, so bindings that are destroyed while the process exits still
// find a valid lock.
State& S() {
    static State* state = new State;
    return *state;
}

// Not recursive: a thread that holds the spin word and calls IsRegistryReady would wait for
// itself.
void SpinLock() {
    int32_t expected = 0;
    while (!S().spin.compare_exchange_weak(expected, 1)) {
        // A failed exchange stores the value it found in expected; without the reset the next try
        // would swap 1 for 1 and seem to succeed.
        expected = 0;
        Vexmoor::Thread::Sleep(1);
    }
}
void SpinUnlock() {
    S().spin = 0;
}

void WakeStorageThread() {
    if (S().storageEvent) S().storageEvent->Set();
}

// Under the streaming lock. The release paths hold that lock already and must not take the spin
// word after it (shutdown takes them in the other order).
bool RemoveLocked(ArchiveEntry* entry) {
    // False means the entry still has users and must not be destroyed. True leaves it to the
    // caller to delete, also when no registry or no listing was found.
    if (entry->useCount.load() != 0) return false;
    if (!S().registry) return true;
    // The entry does not store its identifier, so the map is searched by pointer.
    for (auto it = S().registry->begin(); it != S().registry->end(); ++it) {
        if (it->second == entry) {
            S().registry->erase(it);
            break;
        }
    }
    return true;
}

}  // namespace

// The block size is fixed at creation; a later SetBlockSize leaves existing entries as they are.
ArchiveEntry::ArchiveEntry() : blockSize(S().blockSize.load()) {}

ArchiveEntry::~ArchiveEntry() {
    // Slots that pending items still hold go back to the table first, or their use counts would
    // never drop and the slots would stay taken.
    for (const PendingItem& item : pending) ReleasePrioritySlots(&GetPriorityTable(), item.prioritySlots);
    pending.clear();
    delete storage;
    if (deleteOwned) {
        if (ownedA) deleteOwned(ownedA);
        if (ownedB) deleteOwned(ownedB);
    }
}

EntryBinding::EntryBinding(int32_t id, bool lookupOnly) {
    AttachArchiveEntry(this, id, lookupOnly);
}

void EntryBinding::Release() {
    if (!entry) return;
    ArchiveEntry* held = entry;
    // The binding is emptied before the use is dropped, so a second Release, such as the
    // destructor's after an explicit call, does nothing.
    identifier = 0;
    entry = nullptr;
    ArchiveEntry* doomed = nullptr;
    {
        // Dropping the use and unlisting the entry form one step under the lock; otherwise
        // AttachArchiveEntry could find an entry whose count had just reached 0.
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        // After a shutdown the registry no longer lists the entry; its last holder frees it then.
        if (held->useCount.fetch_sub(1) == 1 && RemoveLocked(held)) doomed = held;
    }
    // Destroyed after the lock is let go, so the storage object's destructor does not run under
    // the streaming lock.
    delete doomed;
}

bool IsRegistryReady() {
    SpinLock();
    const bool ready = S().initialised;
    SpinUnlock();
    return ready;
}

void InitializeRegistry(Vexmoor::Thread::Event* storageThreadEvent) {
    SpinLock();
    {
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        // A repeated call keeps the registry and its entries and only replaces the event.
        if (!S().registry) S().registry = new std::map<int32_t, ArchiveEntry*>;
        S().storageEvent = storageThreadEvent;
    }
    // These flags are left set by an earlier Shutdown. Uncleared, they would refuse new bindings
    // and let the next Shutdown go on without waiting for the new storage thread.
    S().shuttingDown = false;
    S().stopStorageThread = false;
    S().storageThreadEnded = false;
    S().initialised = true;
    SpinUnlock();
}

void AttachArchiveEntry(EntryBinding* binding, int32_t identifier, bool lookupOnly) {
    // The old hold is remembered here and dropped at the very end. Rebinding to the same
    // identifier then takes the count from 1 to 2 and back to 1, instead of destroying the entry
    // in between.
    const int32_t previous = binding->entry ? binding->identifier : 0;
    binding->identifier = 0;
    binding->entry = nullptr;
    // Readiness is asked before the streaming lock is taken, because it needs the spin word, which
    // comes first in the lock order.
    if (identifier != 0 && IsRegistryReady() && !S().shuttingDown.load()) {
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        if (S().registry) {
            auto found = S().registry->find(identifier);
            ArchiveEntry* entry = nullptr;
            if (found != S().registry->end()) {
                entry = found->second;
                entry->useCount++;
            } else if (!lookupOnly) {
                // A new entry starts with a use count of 1, which is this binding's use, so it is
                // not raised here.
                entry = new ArchiveEntry;
                (*S().registry)[identifier] = entry;
            }
            if (entry) {
                binding->identifier = identifier;
                binding->entry = entry;
            }
        }
    }
    if (previous) ReleaseArchiveEntry(previous);
}

void AttachExistingEntry(EntryBinding* binding, int32_t identifier) {
    AttachArchiveEntry(binding, identifier, true);
}

// Must match one use taken earlier. It does not touch the binding that took the use, so code
// holding an EntryBinding calls Release on that instead.
void ReleaseArchiveEntry(int32_t identifier) {
    if (identifier == 0) return;
    ArchiveEntry* doomed = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        if (!S().registry) return;
        auto found = S().registry->find(identifier);
        if (found == S().registry->end()) return;
        ArchiveEntry* entry = found->second;
        if (entry->useCount.fetch_sub(1) == 1 && RemoveLocked(entry)) doomed = entry;
    }
    delete doomed;
}

// Only unlists the entry; unlike the release functions it never deletes it.
bool RemoveArchiveEntry(ArchiveEntry* entry) {
    if (!IsRegistryReady()) return true;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    return RemoveLocked(entry);
}

bool HasArchiveEntry(int32_t identifier) {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    return S().registry && S().registry->count(identifier) != 0;
}

// Holds the spin word from start to end, so a concurrent IsRegistryReady, and with it
// AttachArchiveEntry, waits until the registry is gone and then finds it not ready. A second call
// does nothing.
void Shutdown() {
    SpinLock();
    if (S().initialised) {
        // Turns away attachments that had passed the readiness check just before the spin word was
        // taken.
        S().shuttingDown = true;
        if (S().registry && S().storageEvent) {
            // The flag is set before the event, so that the woken thread finds it. Without an
            // event there is no thread to wait for, and this step is skipped.
            S().stopStorageThread = true;
            S().storageEvent->Set();
            while (!S().storageThreadEnded.load()) Vexmoor::Thread::Sleep(10);
            S().storageEvent = nullptr;
        }
        if (!S().priorityTableHeld.load()) GetPriorityTable().Clear();
        {
            std::lock_guard<std::recursive_mutex> guard(S().lock);
            // Frees the map alone. The entries it pointed to live on until their bindings let go.
            delete S().registry;
            S().registry = nullptr;
        }
        S().initialised = false;
    }
    SpinUnlock();
}

bool IsStorageThreadStopRequested() {
    return S().stopStorageThread.load();
}
void ReportStorageThreadEnded() {
    S().storageThreadEnded = true;
}
void HoldPriorityTable(bool hold) {
    S().priorityTableHeld = hold;
}

void SetStreamingEnabled(bool on) {
    S().enabled = on;
}
bool IsStreamingEnabled() {
    return S().enabled.load();
}
void SetFlushOnClose(bool on) {
    S().flushOnClose = on;
}
bool GetFlushOnClose() {
    return S().flushOnClose.load();
}
void SetWrittenDataCountsAsPresent(bool on) {
    S().writtenCountsAsPresent = on;
}
bool WrittenDataCountsAsPresent() {
    return S().writtenCountsAsPresent.load();
}

// Takes effect for entries and for a priority table made afterwards; what exists keeps the size it
// was made with.
int32_t SetBlockSize(int32_t bytes) {
    S().blockSize = bytes;
    return bytes;
}
int32_t GetBlockSize() {
    return S().blockSize.load();
}

int32_t GetStorageIdentifier(const char* path) {
    return int32_t(GetPathIdentifier(path));
}

void SetEntryStorage(ArchiveEntry* entry, Vexmoor::Storage::PartialFileBase* storage, int64_t size) {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // The old storage is deleted first, so the new one must be a different object. Storage and
    // size change under one lock, which lets GetTotals see a matching pair.
    delete entry->storage;
    entry->storage = storage;
    entry->size = size;
}

bool MarkRangeMissing(const char* archivePath, int64_t offset, int64_t size) {
    // With lookupOnly false an unknown path gets an entry for the length of this call. It has no
    // storage, so the answer is false, and the entry goes when the binding does.
    EntryBinding binding(GetStorageIdentifier(archivePath), false);
    return binding.entry && binding.entry->storage && binding.entry->storage->MarkRangeMissing(offset, size);
}

bool MarkRangePresent(const char* archivePath, int64_t offset, int64_t size) {
    EntryBinding binding(GetStorageIdentifier(archivePath), true);
    if (!binding.entry || !binding.entry->storage) return false;
    // The result true says that the storage was told, not that the range is now local.
    binding.entry->storage->MarkRangeLocal(offset, size);
    return true;
}

int64_t GetLocalBytes(const char* archivePath, int64_t offset, int64_t size) {
    EntryBinding binding(GetStorageIdentifier(archivePath), false);
    if (!binding.entry || !binding.entry->storage) return 0;
    return binding.entry->storage->GetLocalBytes(offset, size);
}

int32_t GetHandleIdentifier(const Vexmoor::File::Handle* handle) {
    return handle && handle->extension ? int32_t(handle->extension->identifier) : 0;
}

int64_t GetFileLocalBytes(const Vexmoor::File::Handle* file) {
    // The answers differ in meaning: -1 is no streamed file, 0 may be an entry that has no storage
    // yet, and otherwise it is the local share of the whole size.
    const int32_t id = GetHandleIdentifier(file);
    if (id == 0) return -1;
    EntryBinding binding(id, true);
    if (!binding.entry) return -1;
    if (!binding.entry->storage) return 0;
    return binding.entry->storage->GetLocalBytes(0, binding.entry->size);
}

int IsRangeLocalByName(const char* archivePath, int64_t offset, int64_t size) {
    // Asked before the path is looked at, so a null path gives 1 while streaming is off and -1
    // while it is on.
    if (!IsStreamingEnabled()) return 1;
    if (!archivePath) return -1;
    EntryBinding binding(GetStorageIdentifier(archivePath), true);
    if (!binding.entry || size == 0) return 1;
    return binding.entry->storage && binding.entry->storage->IsRangeLocal(offset, size) ? 1 : 0;
}

void GetTotals(int64_t* localBytes, int64_t* totalBytes) {
    int64_t local = 0, total = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        if (S().registry) {
            for (const auto& [id, entry] : *S().registry) {
                // Entries without storage count towards neither sum, so the local bytes are
                // compared with the sizes of the same files.
                if (!entry->storage) continue;
                total += entry->size;
                local += entry->storage->GetLocalBytes(0, entry->size);
            }
        }
    }
    if (localBytes) *localBytes = local;
    if (totalBytes) *totalBytes = total;
}

void AdjustPendingCount(int32_t* counter, bool decrement) {
    // The counter is a plain integer; the lock makes the change and the test for 0 one step.
    // Counting up from -1 to 0 wakes the thread just as counting down from 1 does.
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    *counter += decrement ? -1 : 1;
    if (*counter == 0) WakeStorageThread();
}

}  // namespace Vexmoor::Streaming
