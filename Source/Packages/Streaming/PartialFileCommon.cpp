// The shared half of partial files: chunk arithmetic over the bitmap, the
// byte tracker of partly written chunks and the ".lock" file.

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>

#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/PartialFileInternal.h"
#include "Packages/Streaming/StorageHelpers.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

namespace Vexmoor::Storage {

namespace {

// ---- saved tracker intervals ----------------------------------------------

struct SavedChunks {
    // Size, chunk size and absolute identity of the file the intervals were counted for; a later
    // tracker takes them over only when all of these match.
    PartialChunkTracker::Owner owner;
    // Chunk index to its written spans, each kept as begin to end, half-open and relative to the
    // start of the chunk.
    std::map<std::int32_t, std::map<std::uint32_t, std::uint32_t>> chunks;
};

std::mutex g_savedLock;
// Callers hold g_savedLock. The map is never destroyed, so a tracker that dies during static
// destruction can still save into it.
std::map<std::string, SavedChunks>& Saved() {
    static auto* saved = new std::map<std::string, SavedChunks>;
    return *saved;
}

// Both slash styles give one key, but nothing else is normalised: a relative and an absolute path
// to the same file stay two entries.
std::string TrackerKey(const std::string& lockPath) {
    std::string key = lockPath;
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

// ---- the lock keeper --------------------------------------------------------

// Touches every held ".lock" file at a fixed interval, so that a holder that
// is alive but idle never looks abandoned to another process.
struct LockKeeper {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    // Raw pointers, not owned: a record must keep its address and stay alive until ForgetLock
    // takes it out.
    std::set<File::LockFile*> held;
    // Has to stay well under kAbandonedAfterNs; at 20 s against 50 s, one late or failed touch
    // does not yet make a held lock look abandoned.
    std::uint32_t intervalMs = 20000;
    bool started = false;
    pid_t owner = 0;
    pthread_t thread{};
};

LockKeeper& Keeper() {
    static LockKeeper* keeper = [] {
        auto* k = new LockKeeper;  // never destroyed: its thread may outlive static destruction
        // Registered inside the static initialiser, hence once per process however often Keeper()
        // is called.
        pthread_atfork(nullptr, nullptr, [] {
            // The child has none of the parent's threads and holds none of its locks.
            LockKeeper& child = Keeper();
            // Another thread of the parent may have held the mutex at the fork, and in the child
            // nobody would ever unlock it, so it is initialised anew instead.
            child.mutex = PTHREAD_MUTEX_INITIALIZER;
            child.wake = PTHREAD_COND_INITIALIZER;
            child.held.clear();
            child.started = false;
        });
        return k;
    }();
    return *keeper;
}

void* KeeperMain(void*) {
    LockKeeper& k = Keeper();
    pthread_mutex_lock(&k.mutex);
    for (;;) {
        // The wait takes an absolute time on the realtime clock, the default for a condition
        // variable. With 1500 ms at 10.7 s the sums are 11 s and 1200000000 ns, which the carry
        // below turns into 12.2 s.
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += k.intervalMs / 1000;
        until.tv_nsec += static_cast<long>(k.intervalMs % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        // Gives up the mutex while waiting. A return other than a timeout, such as the wake from
        // SetLockRefreshInterval, touches nothing and starts a new wait with the current interval.
        const int waited = pthread_cond_timedwait(&k.wake, &k.mutex, &until);
        if (waited == ETIMEDOUT) {
            // Runs with the mutex held, so ForgetLock cannot return, and its caller cannot close
            // the handle, in the middle of a touch.
            for (File::LockFile* lock : k.held) File::Touch(lock);
        }
    }
    return nullptr;
}

// Adding the same record twice is harmless, since the set holds it once. The thread starts with
// the first lock kept and again after a fork, when the stored process id no longer matches.
void KeepLock(File::LockFile* lock) {
    LockKeeper& k = Keeper();
    pthread_mutex_lock(&k.mutex);
    k.held.insert(lock);
    if (!k.started || k.owner != ::getpid()) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        // If the thread cannot be created, started stays false and the next KeepLock tries again;
        // the lock itself remains registered.
        k.started = pthread_create(&k.thread, &attributes, &KeeperMain, nullptr) == 0;
        k.owner = ::getpid();
        pthread_attr_destroy(&attributes);
    }
    pthread_mutex_unlock(&k.mutex);
}

void ForgetLock(File::LockFile* lock) {
    LockKeeper& k = Keeper();
    pthread_mutex_lock(&k.mutex);
    k.held.erase(lock);
    pthread_mutex_unlock(&k.mutex);
}

constexpr std::int64_t kAbandonedAfterNs = 50LL * 1000000000LL;

}  // namespace

void SetLockRefreshInterval(std::uint32_t milliseconds) {
    LockKeeper& k = Keeper();
    pthread_mutex_lock(&k.mutex);
    // An interval of 0 would make each wait expire at once and turn the keeper into a busy loop.
    k.intervalMs = milliseconds ? milliseconds : 1;
    // Without the wake, a shorter interval would take effect only after the old, longer wait had
    // run out.
    pthread_cond_broadcast(&k.wake);
    pthread_mutex_unlock(&k.mutex);
}

namespace Detail {

bool IsLockAbandoned(File::LayerCell* stack, const std::string& lockPath) {
    File::FileInfo info;
    if (!File::GetFileInfoOnStack(stack, lockPath.c_str(), &info)) return true;  // gone
    // An age of exactly 50 s still counts as held, and so does a write time in the future, because
    // the difference is then negative.
    return Time::Now() - info.lastWriteTime > kAbandonedAfterNs;
}

bool EnsureLockHeld(File::LayerCell* stack, File::LockFile* lock) {
    // A handle already in the record is enough; the file on disk is not looked at again.
    if (lock->handle) return true;
    if (!IsLockAbandoned(stack, lock->path)) return false;
    // Another process may take the abandoned lock between the check and this call, so a null
    // handle here is an ordinary "no", not an error.
    lock->handle = File::CreateLockFile(lock->path.c_str());
    if (!lock->handle) return false;
    KeepLock(lock);
    return true;
}

// Does not register the record with the keeper. That is left to KeepLockFresh, or to AdoptLock,
// which moves the handle into another record and registers that one.
void TakeLock(File::LockFile* lock) {
    lock->handle = File::CreateLockFile(lock->path.c_str());
}

void ReleaseLockFile(File::LayerCell* stack, File::LockFile* lock) {
    // Comes first so that the keeper can no longer touch the record once its handle is being
    // closed. For a record that was never kept this does nothing.
    ForgetLock(lock);
    if (!lock->handle) return;
    // Removed while still locked, so that no other process locks the name
    // between the close and the removal and then loses its file.
    DeleteOnStack(stack, lock->path.c_str());
    File::CloseOnStack(stack, lock->handle);
    lock->handle = nullptr;
}

void KeepLockFresh(File::LockFile* lock) {
    if (lock->handle) KeepLock(lock);
}

void ReportSkippedMetaWrite(const std::string& path) {
    char text[1100];
    std::snprintf(text, sizeof text,
                  "Storage::PartialFile - meta data not written, the lock is held elsewhere: %s",
                  path.c_str());
    File::AddErrorInfo(File::ErrorLockFile, text, File::LevelLockFile);
}

}  // namespace Detail

// ---- PartialChunkTracker ------------------------------------------------------

PartialChunkTracker::PartialChunkTracker(std::uint64_t size, std::int32_t chunkSize, std::int32_t identity,
                                         const std::string& lockPath)
    : owner_{size, chunkSize, std::llabs(std::int64_t{identity})},
      lastChunkSize_(static_cast<std::int32_t>(size % static_cast<std::uint64_t>(chunkSize))),
      chunkCount_(static_cast<std::int32_t>(std::min<std::uint64_t>(
          (size + static_cast<std::uint64_t>(chunkSize) - 1) / static_cast<std::uint64_t>(chunkSize),
          0x7FFFFFFF))),
      key_(TrackerKey(lockPath)) {
    // A saved entry is used up by the first tracker built for its path. It is erased even when the
    // owner differs, since spans counted for another size, chunk size or identity mean nothing
    // here. The owner holds the absolute identity, so 7 and -7 match.
    std::lock_guard<std::mutex> guard(g_savedLock);
    auto it = Saved().find(key_);
    if (it == Saved().end()) return;
    if (it->second.owner == owner_) chunks_ = std::move(it->second.chunks);
    Saved().erase(it);
}

// Leaves unfinished chunks to the next tracker of the same path in this process, so that closing
// and reopening a file does not lose the count of bytes already written.
PartialChunkTracker::~PartialChunkTracker() {
    if (chunks_.empty()) return;
    std::lock_guard<std::mutex> guard(g_savedLock);
    Saved()[key_] = SavedChunks{owner_, std::move(chunks_)};
}

void PartialChunkTracker::DiscardSaved(const std::string& lockPath) {
    std::lock_guard<std::mutex> guard(g_savedLock);
    Saved().erase(TrackerKey(lockPath));
}

// Both ends are inclusive, so 0 to 0x7FFFFFFF drops everything.
void PartialChunkTracker::Forget(std::int32_t first, std::int32_t last) {
    chunks_.erase(chunks_.lower_bound(first), chunks_.upper_bound(last));
}

std::uint32_t PartialChunkTracker::FullSize(std::int32_t chunk) const {
    // A remainder of 0 means the last chunk is a full one. Size 100 with chunks of 16 gives 7
    // chunks, and chunk 6 holds 4 bytes.
    if (lastChunkSize_ != 0 && chunk == chunkCount_ - 1) return static_cast<std::uint32_t>(lastChunkSize_);
    return static_cast<std::uint32_t>(owner_.chunkSize);
}

// Answers true only on the call that completes the chunk, and then drops its entry. The caller has
// to record the chunk as present, because the tracker no longer knows of it.
bool PartialChunkTracker::Accumulate(std::int32_t chunk, std::uint32_t begin, std::uint32_t end) {
    const std::uint32_t full = FullSize(chunk);
    end = std::min(end, full);
    if (begin >= end) return false;
    auto found = chunks_.find(chunk);
    if (found == chunks_.end()) {
        // A chunk written in one piece never gets an entry.
        if (begin == 0 && end == full) return true;
        chunks_[chunk][begin] = end;
        return false;
    }
    Intervals& spans = found->second;
    // Merge [begin, end) with every interval it touches.
    auto it = spans.upper_bound(begin);
    // Only the span starting at or before begin can reach it from the left. With {0-4, 8-12} and a
    // new 4-8, span 0-4 is absorbed here and 8-12 in the loop below, which leaves 0-12.
    if (it != spans.begin()) {
        auto before = std::prev(it);
        if (before->second >= begin) {
            begin = before->first;
            end = std::max(end, before->second);
            it = spans.erase(before);
        }
    }
    // The comparison includes equality so that spans that merely touch are joined; otherwise a
    // chunk filled piece by piece would never shrink to the single span tested below.
    while (it != spans.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = spans.erase(it);
    }
    spans[begin] = end;
    if (spans.size() == 1 && spans.begin()->first == 0 && spans.begin()->second >= full) {
        // Invalidates spans, which must not be used after this.
        chunks_.erase(found);
        return true;
    }
    return false;
}

std::uint32_t PartialChunkTracker::PendingBytes(std::int32_t chunk) const {
    auto found = chunks_.find(chunk);
    if (found == chunks_.end()) return 0;
    std::uint32_t total = 0;
    // Spans never overlap, so no byte is counted twice.
    for (const auto& [begin, end] : found->second) total += end - begin;
    return total;
}

// ---- PartialFileCommon ----------------------------------------------------------

PartialFileCommon::PartialFileCommon(std::uint64_t size, std::int32_t chunkSize, std::int32_t identity,
                                     std::string dataPath, File::LayerCell* stack)
    : BackingStore(SourcePartialFile),
      size_(size),
      chunkSize_(chunkSize > 0 ? chunkSize : 16384),
      identity_(identity),
      dataPath_(std::move(dataPath)),
      stack_(stack) {
    lock_.path = dataPath_ + ".lock";
}

// The keeper holds the address of lock_, so the record has to be taken out before the members are
// destroyed.
PartialFileCommon::~PartialFileCommon() {
    ReleaseLock();
}

std::int32_t PartialFileCommon::ChunkCount() const {
    if (size_ == 0) return 0;
    // Rounds up, so a short tail counts as a chunk: 100 bytes in chunks of 16 make 7.
    const std::uint64_t count =
        (size_ + static_cast<std::uint64_t>(chunkSize_) - 1) / static_cast<std::uint64_t>(chunkSize_);
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(count);
}

bool PartialFileCommon::ChunkPresent(std::int64_t chunk) const {
    // Holds for any index, even one past the end; the bounds are checked only when the bitmap
    // decides.
    if (whollyLocal_) return true;
    if (!bitmap_ || chunk < 0 || chunk >= ChunkCount()) return false;
    return TestBit(bitmap_->data, chunk);
}

void PartialFileCommon::AdoptLock(File::LockFile* lock) {
    // Overwriting a handle still held would leak it and leave its lock file behind.
    ReleaseLock();
    lock_.handle = lock ? lock->handle : nullptr;
    // Ownership moves: with its handle null, the caller's record can be released without closing
    // the lock adopted here.
    if (lock) lock->handle = nullptr;
    if (lock_.handle) KeepLock(&lock_);
}

void PartialFileCommon::ReleaseLock() {
    Detail::ReleaseLockFile(stack_.cell(), &lock_);
}

bool PartialFileCommon::EnsureLockForMetaWrite() {
    return Detail::EnsureLockHeld(stack_.cell(), &lock_);
}

void PartialFileCommon::TouchLock() {
    File::Touch(&lock_);
}

void PartialFileCommon::NoteMetaWrite(MetaWrite result) {
    // Reflects the latest write only; one that is not skipped clears the flag.
    metaSkipped_ = result == MetaWrite::Skipped;
    if (metaSkipped_) Detail::ReportSkippedMetaWrite(lock_.path);
}

PartialChunkTracker& PartialFileCommon::Tracker() {
    // Built on first use, which is also when spans saved by an earlier tracker of this path are
    // picked up.
    if (!tracker_) tracker_ = std::make_unique<PartialChunkTracker>(size_, chunkSize_, identity_, lock_.path);
    return *tracker_;
}

void PartialFileCommon::ForgetPartialChunks() {
    if (tracker_) tracker_->Forget(0, 0x7FFFFFFF);
    // Needed besides the line above, because spans saved by an earlier object would otherwise come
    // back as soon as a tracker is created.
    PartialChunkTracker::DiscardSaved(lock_.path);
}

bool PartialFileCommon::AccumulatePartialChunk(std::int32_t chunk, std::uint64_t offset,
                                               std::uint64_t length) {
    // The range must lie within the given chunk, as the offsets are cut to 32 bits relative to its
    // start: with chunks of 16, offset 36 and length 8 in chunk 2 become 4 to 12.
    const std::uint64_t chunkStart =
        static_cast<std::uint64_t>(chunk) * static_cast<std::uint64_t>(chunkSize_);
    return Tracker().Accumulate(chunk, static_cast<std::uint32_t>(offset - chunkStart),
                                static_cast<std::uint32_t>(offset + length - chunkStart));
}

std::uint64_t PartialFileCommon::GetLocalBytes() {
    if (whollyLocal_) return size_;
    if (!bitmap_) return 0;
    return static_cast<std::uint64_t>(CountSetBits(bitmap_->data, BitmapBytes())) *
           static_cast<std::uint64_t>(chunkSize_);
}

// Partial ends go through the tracker, whole chunks between them are set directly. With size 100
// and chunks of 16, a first write of 50 bytes at 10 adds 6 bytes to chunk 0, sets chunks 1 and 2,
// adds 12 bytes to chunk 3 and reports 1 to 2.
void PartialFileCommon::MarkRangeLocal(std::uint64_t offset, std::uint32_t length) {
    if (!bitmap_ || length == 0 || offset >= size_) return;
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    std::uint64_t remaining = std::min<std::uint64_t>(length, size_ - offset);
    const std::int32_t first = static_cast<std::int32_t>(offset / cs);
    const std::uint64_t firstEnd = (static_cast<std::uint64_t>(first) + 1) * cs;

    auto complete = [&](std::int32_t chunk, std::uint64_t from, std::uint64_t count) {
        if (ChunkPresent(chunk)) return false;  // nothing changes
        if (!AccumulatePartialChunk(chunk, from, count)) return false;
        SetBit(bitmap_->data, chunk);
        return true;
    };

    if (offset + remaining <= firstEnd) {
        if (complete(first, offset, remaining)) OnChunksChanged(first, first);
        return;
    }
    std::int32_t reportFirst = first;
    std::int32_t cur = first;
    const std::uint64_t head = firstEnd - offset;
    // At an aligned offset head equals cs, and the first chunk is left to the loop as a whole one.
    if (head < cs) {
        if (!complete(first, offset, head)) reportFirst = first + 1;
        cur = first + 1;
        remaining -= head;
    }
    const std::uint64_t lastShort = size_ % cs;
    // The second condition lets a short last chunk count as whole: for size 100 and chunks of 16,
    // chunk 6 needs only 4 remaining bytes.
    while (remaining >= cs || (lastShort != 0 && cur == ChunkCount() - 1 && remaining >= lastShort)) {
        SetBit(bitmap_->data, cur);
        const std::uint64_t step = std::min<std::uint64_t>(cs, remaining);
        remaining -= step;
        ++cur;
    }
    std::int32_t reportLast = cur - 1;
    if (remaining > 0) {
        const std::uint64_t start = static_cast<std::uint64_t>(cur) * cs;
        if (complete(cur, start, remaining)) reportLast = cur;
    }
    // When neither end was completed and nothing lay between, reportLast is below reportFirst and
    // no change is reported.
    if (reportLast >= reportFirst) OnChunksChanged(reportFirst, reportLast);
}

bool PartialFileCommon::IsRangeLocal(std::uint64_t offset, std::uint64_t length) {
    if (whollyLocal_) return true;
    if (!bitmap_) return false;
    const std::int64_t cs = chunkSize_;
    const std::int64_t start = static_cast<std::int64_t>(offset);
    const std::int64_t first = start / cs;
    // Taken from the last byte, not the end: offset 16 and length 16 with chunks of 16 ask for
    // chunk 1 alone.
    const std::int64_t last = (start + static_cast<std::int64_t>(length) - 1) / cs;
    for (std::int64_t i = first; i <= last; ++i) {
        if (!ChunkPresent(i)) return false;
    }
    return true;
}

std::uint64_t PartialFileCommon::GetLocalAmount(std::uint64_t offset, std::uint64_t length) {
    // Bytes past the end lie in no chunk, present or not.
    if (offset >= size_ || length == 0) return 0;
    // Clipping the length before adding keeps a huge length from overflowing the sum.
    const std::uint64_t end = offset + std::min(length, size_ - offset);
    if (whollyLocal_) return end - offset;
    if (!bitmap_) return 0;
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    std::uint64_t amount = 0;
    for (std::uint64_t chunk = offset / cs; chunk * cs < end; ++chunk) {
        if (!ChunkPresent(static_cast<std::int64_t>(chunk))) continue;
        // Only the part inside the range counts. With chunks of 16, of which 0 and 2 are present,
        // 30 bytes at offset 10 give 6 + 8 = 14.
        const std::uint64_t from = std::max(offset, chunk * cs);
        const std::uint64_t to = std::min(end, (chunk + 1) * cs);
        amount += to - from;
    }
    return amount;
}

bool PartialFileCommon::MarkRangeMissing(std::uint64_t offset, std::uint64_t length) {
    whollyLocal_ = false;
    if (!bitmap_ || length == 0 || ChunkCount() == 0) return true;
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    const std::int64_t first = static_cast<std::int64_t>(offset / cs);
    const std::int64_t last =
        std::min<std::int64_t>(static_cast<std::int64_t>((offset + length - 1) / cs), ChunkCount() - 1);
    if (first > last) return true;
    // Widens to whole chunks, since one refused byte spoils its chunk: offset 20 and length 13
    // with chunks of 16 clear chunks 1 and 2.
    for (std::int64_t i = first; i <= last; ++i) ClearBit(bitmap_->data, i);
    // The bytes counted so far are the refused ones: the chunks start again from nothing.
    Tracker().Forget(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last));
    OnChunksChanged(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last));
    // Refused data is known bad: on disk at once, so that no crash before the next flush
    // brings the chunks back. A refusal that could not be put there is no refusal yet.
    return FlushMeta();
}

std::int32_t PartialFileCommon::AlignRange(Range* range) {
    if (range->length == 0) {
        range->chunkCount = 0;
        return 0;
    }
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    // Start goes down and end goes up to a chunk border, then the end is cut to the file size. For
    // size 100 and chunks of 16, 8 bytes at 90 become 20 bytes at 80, in 2 chunks.
    const std::uint64_t start = range->offset / cs * cs;
    std::uint64_t end = (range->offset + range->length + cs - 1) / cs * cs;
    end = std::min(end, size_);
    range->offset = start;
    range->length = end > start ? end - start : 0;
    range->chunkCount = static_cast<std::int32_t>((range->length + cs - 1) / cs);
    return range->chunkCount;
}

// Moves the range forward to its first missing chunk and answers true, or answers false with the
// length at 0 when everything is present.
bool PartialFileCommon::SkipLocalPrefix(Range* range) {
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    const std::uint64_t end = range->offset + range->length;
    while (range->offset < end) {
        const std::uint64_t chunk = range->offset / cs;
        if (!ChunkPresent(static_cast<std::int64_t>(chunk))) return true;
        const std::uint64_t next = (chunk + 1) * cs;
        const std::uint64_t step = next - range->offset;
        range->length = range->length > step ? range->length - step : 0;
        // Offset now sits on a chunk border, possibly beyond the old end: with chunks of 16, 5
        // bytes at 20 in a present chunk leave offset 32 and length 0.
        range->offset = next;
    }
    return false;
}

// Expects the offset in a missing chunk, where SkipLocalPrefix leaves it; if the chunk is present,
// the length becomes 0 and the answer is false.
bool PartialFileCommon::MeasureMissingRun(Range* range) {
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    const std::uint64_t start = range->offset;
    const std::uint64_t end = start + range->length;
    std::uint64_t cur = start;
    while (cur < end) {
        const std::uint64_t chunk = cur / cs;
        if (chunk >= static_cast<std::uint64_t>(ChunkCount()) ||
            ChunkPresent(static_cast<std::int64_t>(chunk)))
            break;
        cur = (chunk + 1) * cs;
    }
    // Counted up to the end of the last missing chunk, so it can exceed the length asked for: 5
    // bytes at 20 with chunks of 16 give 12.
    range->length = cur - start;
    return range->length != 0;
}

// True means that no chunk of the asked range is left after the run, or that none was missing, in
// which case the run is empty. False tells the caller to continue behind the run.
bool PartialFileCommon::FindMissingRun(std::uint64_t offset, std::uint64_t length, Run* run) {
    run->offset = 0;
    run->length = 0;
    run->chunkCount = 0;
    if (length == 0 || ChunkCount() == 0) return true;
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    const std::int64_t first = static_cast<std::int64_t>(offset / cs);
    const std::int64_t last =
        std::min<std::int64_t>(static_cast<std::int64_t>((offset + length - 1) / cs), ChunkCount() - 1);
    std::int64_t i = first;
    while (i <= last && ChunkPresent(i)) ++i;
    if (i > last) return true;
    std::int64_t j = i;
    while (j + 1 <= last && !ChunkPresent(j + 1)) ++j;
    // Starts on a chunk border, which may lie before the offset asked for.
    run->offset = static_cast<std::uint64_t>(i) * cs;
    run->chunkCount = static_cast<std::int32_t>(j - i + 1);
    run->length =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(run->chunkCount) * cs, size_ - run->offset);
    // With chunks of 16, only 1 and 2 missing and 64 bytes asked from 0, the run is 32 bytes at 16
    // and the answer is false, as chunk 3 still follows.
    return j == last;
}

}  // namespace Vexmoor::Storage
