/*
 * Serves byte ranges of stored objects from a local backing store and gets the missing parts from
 * a remote source. Fetched data wait in reference-counted slots of a shared block, listed in a
 * queue per object, until a background thread writes them to the backing store. Without
 * StartStorage the queues drain through WriteBack or FlushAll. One recursive lock covers the
 * object registry and the queues; the slot table and the choice of servers have locks of their
 * own. The remote source draws a server by weight for each read and may take it out of the choice
 * after a failure.
 */
#include "Packages/Streaming/Storage.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "Packages/Streaming/DownloadStats.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/Transport.h"
#include "System/File/FileError.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Vexmoor::Storage {
namespace {

using Streaming::GetPriorityTable;
using Streaming::PackRun;
using Streaming::PriorityTable;
using Streaming::RunCount;
using Streaming::RunFirst;

constexpr std::int32_t kMaxRun = 127;

// The lock also guards the write queues of the objects. It is recursive because holders call
// methods that take it again, as FlushAll does with WriteBack.
struct StorageState {
    std::recursive_mutex lock;
    std::map<std::uint32_t, StorageObject*> objects;  // live objects in id order
    Thread::Event* event = nullptr;
    std::atomic<bool> started{false};
};

// The state is allocated once and not deleted, so the detached thread and late destructors can
// still use it while the process exits.
StorageState& S() {
    static StorageState* state = new StorageState;
    return *state;
}

void WakeStorageThread() {
    if (S().event) S().event->Set();
}

// Needs table.lock held and a run of free slots: the use count is set to 1, not raised, and that
// first reference belongs to whoever asked for the run.
void MarkUsed(PriorityTable& table, std::int32_t first, std::int32_t count) {
    for (std::int32_t slot = first; slot < first + count; ++slot) table.slotMap[slot] = 1;
    // statistics: 0 slots in use, 1 their peak, 2 highest slot end, 3 largest run, 4 slots handed out
    table.statistics[0] += static_cast<std::uint32_t>(count);
    table.statistics[1] = std::max(table.statistics[1], table.statistics[0]);
    table.statistics[2] = std::max(table.statistics[2], static_cast<std::uint32_t>(first + count));
    table.statistics[3] = std::max(table.statistics[3], static_cast<std::uint32_t>(count));
    table.statistics[4] += static_cast<std::uint32_t>(count);
}

// Sleeps until the event is set, then writes batches until no object has queued writes. The lock
// is taken anew for each batch of about 1 MiB, so other threads get in between. Each search starts
// at the lowest id, so low ids drain first.
intptr_t StorageThreadMain(void*) {
    while (!Streaming::IsStorageThreadStopRequested()) {
        S().event->Wait();
        while (!Streaming::IsStorageThreadStopRequested()) {
            // Held from the search to the end of the write: the destructor of an object needs the
            // same lock, so the object found cannot go away in between.
            std::lock_guard<std::recursive_mutex> guard(S().lock);
            StorageObject* busy = nullptr;
            for (const auto& [id, object] : S().objects) {
                (void)id;
                if (object->HasQueuedWrites()) {
                    busy = object;
                    break;
                }
            }
            if (!busy) break;
            busy->WriteBack(1048576);
        }
    }
    Streaming::ReportStorageThreadEnded();
    return 0;
}

// The format must start with a %s and may go on with two %lld; a format without them leaves the
// two numbers unused.
void FetchError(const char* format, std::int64_t offset, std::int64_t length) {
    char text[1024];
    std::snprintf(text, sizeof text, format, "FetchData", static_cast<long long>(offset),
                  static_cast<long long>(length));
    File::AddErrorInfo(104, text, 4);
}

}  // namespace

// The block size must have been set before this is used, because SlotsFor divides by the result.
std::int32_t SlotBytes() {
    return static_cast<std::int32_t>(GetPriorityTable().blockBytes / PriorityTable::kSlots);
}

// Rounds up: with slots of 65536 bytes, 100000 bytes need 2. The cap of 128 is one more than the
// longest run, so it stands for too large: AllocateExact refuses it, and AllocateLargest gives 127
// at most.
std::int32_t SlotsFor(std::int64_t bytes) {
    const std::int64_t slot = SlotBytes();
    return static_cast<std::int32_t>(std::min<std::int64_t>((bytes + slot - 1) / slot, kMaxRun + 1));
}

// Takes the first free run of the wanted length, or else the longest shorter one. With 4 wanted
// and free runs of 2 at slot 5 and 3 at slot 20, the result is 3 slots at 20. It returns 0 when no
// slot is free. The caller must compare RunCount with its wish and release the run.
std::uint32_t AllocateLargest(std::int32_t wanted) {
    PriorityTable& table = GetPriorityTable();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    wanted = std::clamp(wanted, 1, kMaxRun);
    std::int32_t bestFirst = -1, bestCount = 0;
    for (std::int32_t slot = 0; slot < PriorityTable::kSlots;) {
        if (table.slotMap[slot] != 0) {
            ++slot;
            continue;
        }
        // The slots left cannot beat the best run so far.
        if (PriorityTable::kSlots - slot <= bestCount) break;
        std::int32_t count = 0;
        while (slot + count < PriorityTable::kSlots && table.slotMap[slot + count] == 0 && count < wanted)
            ++count;
        if (count > bestCount) {
            bestFirst = slot;
            bestCount = count;
        }
        if (count >= wanted) break;
        slot += count;
    }
    if (bestFirst < 0) return 0;
    MarkUsed(table, bestFirst, bestCount);
    return PackRun(static_cast<std::uint32_t>(bestFirst), static_cast<std::uint32_t>(bestCount));
}

std::uint32_t AllocateExact(std::int32_t wanted) {
    PriorityTable& table = GetPriorityTable();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    if (wanted <= 0 || wanted > kMaxRun) return 0;
    std::int32_t position = 0;
    while (position + wanted <= PriorityTable::kSlots) {
        while (position < PriorityTable::kSlots && table.slotMap[position] != 0) ++position;
        // Skipping used slots may have moved the position too near the end; without this test the
        // count below would read past the table.
        if (position + wanted > PriorityTable::kSlots) return 0;
        std::int32_t count = 0;
        while (count < wanted && table.slotMap[position + count] == 0) ++count;
        if (count == wanted) {
            MarkUsed(table, position, wanted);
            return PackRun(static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(wanted));
        }
        // The slot that ended the count is in use, so the search goes on behind it: a run of 2
        // from slot 10 resumes at 13.
        position += count + 1;
    }
    return 0;
}

// Adds a reference to the slots that cover length, from the start of the run, and returns a handle
// for just those. For 100000 bytes in a run of 5 slots of 65536, the new handle covers 2 slots.
// Both handles must be released separately, and the caller must hold the run during the call.
std::uint32_t AddSlotRefs(std::uint32_t handle, std::uint64_t offset, std::uint64_t length) {
    (void)offset;
    if (length == 0 || handle == 0) return 0;
    PriorityTable& table = GetPriorityTable();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    const auto bytes = static_cast<std::uint64_t>(SlotBytes());
    const std::uint32_t first = RunFirst(handle);
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>((length + bytes - 1) / bytes, RunCount(handle)));
    for (std::uint32_t slot = first; slot < first + count; ++slot) ++table.slotMap[slot];
    return PackRun(first, count);
}

void ReleaseSlots(std::uint32_t handle) {
    if (handle != 0) Streaming::ReleasePrioritySlots(&GetPriorityTable(), handle);
}

// The address is good as long as the caller holds a reference to the run; no lock is taken here.
// The handle must not be 0.
std::uint8_t* SlotAddress(std::uint32_t handle) {
    PriorityTable& table = GetPriorityTable();
    return table.blocks + static_cast<std::size_t>(RunFirst(handle)) * static_cast<std::size_t>(SlotBytes());
}

bool HttpSource::Read(void* buffer, std::uint64_t offset, std::uint32_t length) {
    Streaming::ManifestInfo* manifest = Streaming::GetManifest();
    Streaming::Manifests::FileItem* item = manifest->FindFileItem(id_);
    if (!item) return false;
    Streaming::Transport::Request request;
    // BuildFileUrl draws a server on every call, so this one string is also used for the retry
    // limit and for DisableServer; a second call could name another server.
    request.url = Streaming::BuildFileUrl(manifest, id_);
    request.path = item->path + item->fileName;
    request.transport = Streaming::GetFileTransport(manifest, id_);
    request.attempts = Streaming::GetServerMaxRetry(manifest, request.url, id_);
    // The transfer goes to the chosen server only, so that a server taken out of the choice
    // gets no further requests.
    const std::size_t base = request.url.size() - std::min(request.url.size(), request.path.size());
    auto* servers = new URL::ServerList(URL::ServerListForm::Core);
    servers->AddRef();
    servers->AddServer(request.url.substr(0, base).c_str());
    request.servers = servers;
    const bool ok =
        Streaming::Transport::Fetch(request, buffer, size_, offset, static_cast<std::int32_t>(length));
    servers->Release();
    if (!ok) Streaming::DisableServer(manifest, request.url, id_);
    return ok;
}

// The plan describes the next missing run; data before it are local. With chunks of 256, a plan of
// 512 to 1024 and 600 bytes wanted from 300, the pieces are 212 local bytes up to 512, then 256
// aligned bytes up to 768, then 132 unaligned ones. A position behind the plan gives a length of 0
// or less, which FetchData rejects.
FetchPiece CutPiece(std::int32_t chunkSize, std::int64_t position, std::int64_t remaining,
                    const FetchPlan& plan) {
    FetchPiece piece;
    piece.offset = position;
    if (plan.offset > position) {
        piece.state = PieceLocal;
        piece.length = std::min(remaining, plan.offset - position);
        return piece;
    }
    if (plan.offset == position && plan.length == 0) {
        piece.state = PieceLocal;
        piece.length = remaining;
        return piece;
    }
    std::int64_t length = std::min(remaining, plan.offset + plan.length - position);
    if (position % chunkSize == 0 && length >= chunkSize) {
        piece.state = PieceRemoteAligned;
        piece.length = length / chunkSize * chunkSize;
    } else {
        piece.state = PieceRemoteUnaligned;
        // Stops at the next chunk boundary so that the following piece can be aligned: from 600
        // with chunks of 256, at most 168 bytes up to 768.
        piece.length = std::min(length, chunkSize - position % chunkSize);
    }
    return piece;
}

// A second object with the same id takes over the registry entry. RemoveStorageFromRegistry
// compares pointers, so the end of the older object does not erase the newer one.
StorageObject::StorageObject(std::uint32_t pathId) : id_(pathId) {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    S().objects[id_] = this;
}

// Leaves the registry first, so the storage thread cannot find it again. Writes still queued are
// dropped and reported as failed; FlushAll must run earlier if they are to be kept.
StorageObject::~StorageObject() {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    RemoveStorageFromRegistry(this);
    for (WriteBackRecord& record : queue_) {
        ReleaseSlots(record.slots);
        if (record.request) record.request->OnWriteDone(true);
    }
    queue_.clear();
    if (backing_) backing_->Close();
    backing_.reset();
    cache_.reset();
    remote_.reset();
}

bool RemoveStorageFromRegistry(StorageObject* object) {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    auto it = S().objects.find(object->PathId());
    if (it != S().objects.end() && it->second == object) S().objects.erase(it);
    return true;
}

std::int32_t StorageObject::ChunkSize() const {
    return backing_ ? backing_->GetChunkSize() : GetDefaultChunkSize();
}

// Like the forwards below, it reports failure when there is no backing store. A negative length is
// refused before the cast would make it a huge one.
bool StorageObject::Write(const void* buffer, int64_t offset, int64_t length) {
    return backing_ && length >= 0 &&
           backing_->Write(buffer, static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(length));
}
void StorageObject::MarkRangeLocal(int64_t offset, int64_t length) {
    if (backing_)
        backing_->MarkRangeLocal(static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(length));
}
bool StorageObject::IsRangeLocal(int64_t offset, int64_t length) {
    return backing_ &&
           backing_->IsRangeLocal(static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length));
}
int64_t StorageObject::GetLocalBytes(int64_t offset, int64_t length) {
    return backing_ ? static_cast<int64_t>(backing_->GetLocalAmount(static_cast<std::uint64_t>(offset),
                                                                    static_cast<std::uint64_t>(length)))
                    : 0;
}
bool StorageObject::MarkRangeMissing(int64_t offset, int64_t length) {
    return backing_ &&
           backing_->MarkRangeMissing(static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length));
}
bool StorageObject::IsWhollyPresent() {
    return IsRangeLocal(0, static_cast<int64_t>(size_));
}

// Takes ownership of the store and closes the one it replaces. Passing the current store again
// changes the size alone; without that test the store would be closed and deleted while still in
// use.
void StorageObject::SetBackingStore(BackingStore* store, std::uint64_t size) {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    size_ = size;
    if (backing_.get() == store) return;
    if (backing_) backing_->Close();
    backing_.reset(store);
}

void StorageObject::SetSources(StorageSource* cache, StorageSource* remote) {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    cache_.reset(cache);
    remote_.reset(remote);
}

// Both sources skip their local data before either measures, because the missing run must start
// where neither has data. Aligning to chunks comes last and may move the start before the
// requested offset. For a request of 0 to 1000 with a plan ending at 512, reachesEnd is false.
bool StorageObject::PlanFetch(std::int64_t offset, std::int64_t length, FetchPlan* plan) {
    plan->reachesEnd = false;
    if (!backing_) return false;
    Range range{static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length), 0};
    StorageSource* sources[2] = {backing_.get(), cache_.get()};
    for (StorageSource* source : sources)
        if (source) source->SkipLocalPrefix(&range);
    for (StorageSource* source : sources)
        if (source) source->MeasureMissingRun(&range);
    backing_->AlignRange(&range);
    plan->offset = static_cast<std::int64_t>(range.offset);
    plan->length = static_cast<std::int64_t>(range.length);
    plan->chunkCount = range.chunkCount;
    plan->reachesEnd = plan->offset + plan->length >= offset + length;
    return plan->reachesEnd;
}

// Cuts the range into pieces and fills the buffer in order. The length is shortened at the end of
// the object and handed back to the caller. After a failure the buffer may be partly filled.
bool StorageObject::FetchData(std::int64_t offset, std::int64_t* length, void* buffer) {
    if (!buffer || offset < 0 || static_cast<std::uint64_t>(offset) >= size_) return false;
    *length = std::min<std::int64_t>(*length, static_cast<std::int64_t>(size_) - offset);
    if (!backing_) {
        return remote_ &&
               remote_->Read(buffer, static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(*length));
    }
    const std::int32_t chunkSize = ChunkSize();
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t position = offset, remaining = *length;
    FetchPlan plan;
    while (remaining > 0) {
        // One plan serves several pieces and is renewed when the position has passed its end.
        if (position >= plan.offset + plan.length || plan.offset < 0) PlanFetch(position, remaining, &plan);
        const FetchPiece piece = CutPiece(chunkSize, position, remaining, plan);
        // A piece without length would keep this loop going for ever.
        if (piece.length <= 0) {
            FetchError("%s - invalid chunk state", 0, 0);
            return false;
        }
        switch (piece.state) {
            case PieceLocal:
                if (!backing_->Read(out, static_cast<std::uint64_t>(piece.offset),
                                    static_cast<std::uint32_t>(piece.length))) {
                    FetchError("%s - fail to fetch local data: offset %lld amount %lld", piece.offset,
                               piece.length);
                    return false;
                }
                break;
            case PieceRemoteUnaligned:
                if (!FetchUnaligned(out, piece.offset, piece.length)) {
                    FetchError("%s - fail to fetch remote unaligned data: offset %lld amount %lld",
                               piece.offset, piece.length);
                    return false;
                }
                break;
            case PieceRemoteAligned:
                if (!FetchAligned(out, piece.offset, piece.length)) {
                    FetchError("%s - fail to fetch remote aligned data: offset %lld amount %lld",
                               piece.offset, piece.length);
                    return false;
                }
                break;
            default:
                FetchError("%s - invalid chunk state", 0, 0);
                return false;
        }
        position += piece.length;
        out += piece.length;
        remaining -= piece.length;
    }
    return true;
}

// Reads straight into the caller's buffer, then copies the data to slots for the background write.
// If no run is free, the chunks are written at once under the lock. The result tells of the
// download, not of the local write.
bool StorageObject::FetchAligned(void* buffer, std::int64_t offset, std::int64_t length) {
    if (!remote_) return false;
    if (!remote_->Read(buffer, static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(length)))
        return false;
    // Counted like every other fetch, so that the statistics hold what came from the servers.
    AddDownloadedBytes(static_cast<std::uint64_t>(length));
    const std::uint32_t slots = AllocateExact(SlotsFor(length));
    if (slots != 0) {
        std::memcpy(SlotAddress(slots), buffer, static_cast<std::size_t>(length));
        QueueWriteBack(nullptr, offset, length, slots);
        ReleaseSlots(slots);
    } else {
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        backing_->WriteChunks(buffer, static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(length));
    }
    return true;
}

// The backing store takes whole chunks, so the chunk around the range is downloaded and the wanted
// part copied out. With chunks of 256, offset 300 reads from 256 and copies from byte 44. A
// shorter run of slots is of no use here.
bool StorageObject::FetchUnaligned(void* buffer, std::int64_t offset, std::int64_t length) {
    if (!remote_) return false;
    Range chunk{static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length), 0};
    backing_->AlignRange(&chunk);
    const std::int32_t wanted = SlotsFor(static_cast<std::int64_t>(chunk.length));
    const std::uint32_t slots = AllocateLargest(wanted);
    if (slots == 0) return false;
    if (static_cast<std::int32_t>(RunCount(slots)) < wanted) {
        ReleaseSlots(slots);
        return false;
    }
    std::uint8_t* memory = SlotAddress(slots);
    if (!remote_->Read(memory, chunk.offset, static_cast<std::uint32_t>(chunk.length))) {
        ReleaseSlots(slots);
        return false;
    }
    std::memcpy(buffer, memory + (static_cast<std::uint64_t>(offset) - chunk.offset),
                static_cast<std::size_t>(length));
    {
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        AddDownloadedBytes(chunk.length);
        QueueWriteBack(nullptr, static_cast<std::int64_t>(chunk.offset),
                       static_cast<std::int64_t>(chunk.length), slots);
    }
    ReleaseSlots(slots);
    return true;
}

bool StorageObject::ReadRemote(const FetchPlan& range, void* buffer) {
    return remote_ && remote_->Read(buffer, static_cast<std::uint64_t>(range.offset),
                                    static_cast<std::uint32_t>(range.length));
}

// May shorten the plan to what the slots hold. A run of 3 slots of 65536 has room for 196608
// bytes; with chunks of 131072 one chunk is fetched and reachesEnd becomes false. The caller must
// release a handle other than 0.
std::uint32_t StorageObject::FetchIntoSlots(FetchPlan* plan) {
    if (!remote_) return 0;
    const std::uint32_t slots = AllocateLargest(SlotsFor(plan->length));
    if (slots == 0) return 0;
    const std::int64_t room = static_cast<std::int64_t>(RunCount(slots)) * SlotBytes();
    if (room < plan->length) {
        // Only whole chunks go to the partial file, so a short run takes as many as it holds.
        plan->length = room / ChunkSize() * ChunkSize();
        plan->reachesEnd = false;
        if (plan->length == 0) {
            ReleaseSlots(slots);
            return 0;
        }
    }
    if (!ReadRemote(*plan, SlotAddress(slots))) {
        ReleaseSlots(slots);
        return 0;
    }
    return slots;
}

// Handles one missing run per call: 0 means the request is covered to its end, 1 that the caller
// must ask again for the rest, 2 that it failed. Neither 0 nor 1 says that the data are on disk;
// OnWriteDone reports that.
std::int32_t StorageObject::ProcessDataRequest(WriteBackTarget* request, std::int64_t offset,
                                               std::int64_t length) {
    if (static_cast<std::uint64_t>(offset + length) > size_ || !backing_) return 2;
    FetchPlan plan;
    PlanFetch(offset, length, &plan);
    if (plan.length == 0) return plan.reachesEnd ? 0 : 1;
    const std::uint32_t slots = FetchIntoSlots(&plan);
    if (slots == 0) return 2;
    {
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        AddDownloadedBytes(static_cast<std::uint64_t>(plan.length));
        QueueWriteBack(request, plan.offset, plan.length, slots);
    }
    ReleaseSlots(slots);
    return plan.reachesEnd ? 0 : 1;
}

// The target hears of the write before the record can be seen by the storage thread, so
// OnWriteDone cannot come first. The record holds its own slot references, so the caller may
// release its handle at once. The target must live until OnWriteDone.
bool StorageObject::QueueWriteBack(WriteBackTarget* request, std::int64_t offset, std::int64_t length,
                                   std::uint32_t slots) {
    if (request) request->OnWriteQueued();
    WriteBackRecord record;
    record.request = request;
    record.slots = AddSlotRefs(slots, 0, static_cast<std::uint64_t>(length));
    record.offset = offset;
    record.length = static_cast<std::int32_t>(length);
    {
        std::lock_guard<std::recursive_mutex> guard(S().lock);
        queue_.push_back(record);
    }
    WakeStorageThread();
    return true;
}

bool StorageObject::HasQueuedWrites() {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    return !queue_.empty();
}

// The limit is tested before each record, so the last one may exceed it: with a limit of 1048576
// and records of 700000 bytes, two are written. True means the queue is empty.
bool StorageObject::WriteBack(std::int64_t maxBytes) {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    std::int64_t written = 0;
    while (!queue_.empty() && written <= maxBytes) {
        // Copied and removed before the callback, which may then add to the queue without
        // disturbing this record.
        const WriteBackRecord record = queue_.front();
        queue_.pop_front();
        const bool ok = backing_ && backing_->WriteChunks(SlotAddress(record.slots),
                                                          static_cast<std::uint64_t>(record.offset),
                                                          static_cast<std::uint32_t>(record.length));
        // The argument means failed. A failed record is not queued again.
        if (record.request) record.request->OnWriteDone(!ok);
        ReleaseSlots(record.slots);
        written += record.length;
    }
    return queue_.empty();
}

// Holds the lock over the whole drain, so other threads cannot add writes before the meta data are
// saved.
bool StorageObject::FlushAll() {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    while (!WriteBack(10485760)) {
    }
    if (backing_) backing_->FlushMeta();
    return true;
}

std::recursive_mutex& StorageLock() {
    return S().lock;
}

// Repeated calls are harmless while the registry is ready. The event and the registry are set up
// before the thread starts, since it uses both at once. The event is kept for a later restart.
bool StartStorage() {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (S().started.load() && Streaming::IsRegistryReady()) return true;
    if (!S().event) S().event = new Thread::Event;
    Streaming::InitializeRegistry(S().event);
    if (!Thread::CreateDetached(StorageThreadMain, nullptr, "Streaming Storage Thread")) {
        Streaming::Shutdown();
        return false;
    }
    S().started = true;
    return true;
}

// The exchange lets one of several callers do the shutdown. The queues are not flushed here.
void StopStorage() {
    if (!S().started.exchange(false)) return;
    Streaming::Shutdown();
}

// The lock makes test and creation one step, so two threads cannot both create an object for the
// entry. An existing object keeps its id, while the size of the entry is set on every call.
StorageObject* GetStorageObject(Streaming::ArchiveEntry* entry, std::uint32_t pathId, std::uint64_t size) {
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (!entry->storage)
        Streaming::SetEntryStorage(entry, new StorageObject(pathId), static_cast<std::int64_t>(size));
    entry->size = static_cast<std::int64_t>(size);
    return static_cast<StorageObject*>(entry->storage);
}

}  // namespace Vexmoor::Storage

namespace Vexmoor::Streaming {
namespace {

// Guards the random draw, the use counts and the active flags. It is not recursive, so a holder
// must not call another function that takes it.
std::mutex& ChoiceLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// An empty location would be a prefix of every URL, so it matches none.
bool LocationPrefixes(const std::string& location, const std::string& url) {
    return !location.empty() && strncasecmp(url.c_str(), location.c_str(), location.size()) == 0;
}

}  // namespace

// Draws a server in proportion to its weight. Weights of 30 and 70 give running totals of 30 and
// 100: a draw of 29 takes the first, a draw of 30 the second. The result is empty if no server has
// weight.
std::string ChooseServer(ManifestInfo* manifest, const Manifests::FileItem& item, Time::Timestamp timeOfDay) {
    std::lock_guard<std::mutex> guard(ChoiceLock());
    std::vector<Manifests::ServerItem*> candidates;
    if (item.validServers.empty()) {
        for (auto& [name, server] : manifest->servers) candidates.push_back(server.get());
    } else {
        for (const std::string& name : item.validServers) {
            auto it = manifest->servers.find(name);
            if (it != manifest->servers.end()) candidates.push_back(it->second.get());
        }
    }
    std::vector<std::pair<Manifests::ServerItem*, std::int32_t>> weighted;
    std::int32_t total = 0;
    for (Manifests::ServerItem* server : candidates) {
        // The limit counts servers with weight; those skipped below do not use up a place.
        if (weighted.size() >= 5) break;
        std::int32_t weight = 0;
        // Entries must be in ascending order of time, since the loop stops at the first later one.
        // With 20 from 08:00 and 80 from 18:00, noon gives 20 and 06:00 gives 0.
        for (const Manifests::ScheduleEntry& entry : server->schedule) {
            if (entry.timeOfDay > timeOfDay) break;
            weight = entry.usage;
        }
        if (!server->active) weight = 0;
        if (weight <= 0) continue;
        total += weight;
        weighted.emplace_back(server, total);
    }
    if (total == 0) return {};
    const std::int32_t draw = manifest->random.Next(total);
    for (auto& [server, running] : weighted) {
        if (running > draw) {
            ++server->useCount;
            return server->location;
        }
    }
    return {};
}

// Puts the local hour and minute on a fixed date, so that just the time of day counts. The
// schedule entries must use the same date.
std::string ChooseServerNow(ManifestInfo* manifest, const Manifests::FileItem& item) {
    Time::Calendar calendar{};
    Time::ToCalendar(Time::UniversalToLocal(Time::Now()), &calendar);
    calendar.year = 2000;
    calendar.month = 1;
    calendar.day = 1;
    calendar.second = 0;
    calendar.nanosecond = 0;
    return ChooseServer(manifest, item, Time::FromCalendar(calendar));
}

// Without a usable server the result is the bare path and file name; an unknown id gives an empty
// string.
std::string BuildFileUrl(ManifestInfo* manifest, std::uint32_t id) {
    Manifests::FileItem* item = manifest->FindFileItem(id);
    if (!item) return {};
    return ChooseServerNow(manifest, *item) + item->path + item->fileName;
}

// The first server whose location starts the URL decides; an unknown id or server gets 10
// attempts.
std::int32_t GetServerMaxRetry(ManifestInfo* manifest, const std::string& url, std::uint32_t id) {
    if (!manifest->FindFileItem(id)) return 10;
    std::lock_guard<std::mutex> guard(ChoiceLock());
    for (auto& [name, server] : manifest->servers)
        if (LocationPrefixes(server->location, url)) return server->maxRetry;
    return 10;
}

// Switches off every matching server that allows it; ChooseServer then gives it no weight. Other
// servers stay in the choice even after failures.
void DisableServer(ManifestInfo* manifest, const std::string& url, std::uint32_t id) {
    if (!manifest->FindFileItem(id)) return;
    std::lock_guard<std::mutex> guard(ChoiceLock());
    for (auto& [name, server] : manifest->servers)
        if (LocationPrefixes(server->location, url) && server->canDeactivate > 0) server->active = false;
}

const Manifests::TransportItem* GetFileTransport(ManifestInfo* manifest, std::uint32_t id) {
    Manifests::FileItem* item = manifest->FindFileItem(id);
    return item ? item->transport : nullptr;
}

}  // namespace Vexmoor::Streaming
