/*
 * Queues byte ranges of streamed files and lets a worker thread fetch them, retrying failures
 * after growing delays. StreamingEnsureRangeLocal blocks and StreamingRequestRange reports through
 * a callback; both build a RangeRequest and push it to the queue set by SetProcessQueue when its
 * range still has to be fetched. The worker runs Step, which hands one request at a time to its
 * storage and then completes, keeps or requeues it. Requests are reference counted by their
 * creator, the queue and queued writes, and the callback learns the outcome when the last
 * reference goes.
 */
#include "Packages/Streaming/RequestQueue.h"

#include <algorithm>

#include "System/Streaming/Streaming.h"
#include "System/Time/Time.h"

namespace Vexmoor::Streaming {
namespace {

constexpr std::int32_t kFailuresBeforeGivingUp = 4;
constexpr std::uint32_t kFirstBackoffMs = 100;
constexpr std::uint32_t kLongestBackoffMs = 5000;

std::atomic<IQueue*> g_queue{nullptr};
// The length of one wait. StreamingEnsureRangeLocal waits up to four times, so the initial hour
// can add up to four.
std::atomic<std::uint32_t> g_waitMs{3600000};

// The signed difference keeps the test right when the millisecond counter wraps: now = 5 and
// notBefore = 0xFFFFFFF0 give 21, so the request is due.
bool Due(const RangeRequest* request, std::uint32_t now) {
    return static_cast<std::int32_t>(now - request->notBefore) >= 0;
}

// Does not release the queue's reference; the caller either releases it or puts the request back.
void Remove(std::deque<RangeRequest*>* work, RangeRequest* request) {
    auto it = std::find(work->begin(), work->end(), request);
    if (it != work->end()) work->erase(it);
}

// One processing step; false when nothing was due.
bool Step(BasicQueue::Processor* p, bool ignoreBackoff) {
    RangeRequest* request = nullptr;
    {
        // Held only while a request is picked. The fetch runs without it, so Push is not blocked
        // meanwhile, and the request stays in the list with its reference.
        std::lock_guard<std::recursive_mutex> guard(p->lock);
        const std::uint32_t now = Time::GetMilliseconds();
        for (RangeRequest* candidate : p->work) {
            // A cancelled request is taken even during its backoff, so it leaves the list without
            // waiting for its next try.
            if (candidate->cancel.load() || ignoreBackoff || Due(candidate, now)) {
                request = candidate;
                break;
            }
        }
        if (!request) return false;
        if (request->cancel.load()) {
            Remove(&p->work, request);
            request->Release();
            return true;
        }
    }
    Storage::StorageObject* storage = request->Storage();
    const std::int32_t result =
        storage ? storage->ProcessDataRequest(request, request->offset, request->length) : 2;
    std::lock_guard<std::recursive_mutex> guard(p->lock);
    // 0 means the request is done, 1 that it has more to do, and anything else, including a
    // missing storage, that the try failed. After 1 it keeps its place in the list and is picked
    // again.
    if (result == 0) {
        Remove(&p->work, request);
        request->failures = 0;
        // Also gives up the queue's reference, so the request may be gone after this call.
        request->Complete(false);
    } else if (result == 1) {
        request->failures = 0;
    } else {
        request->state = RangeRequest::kFetchFailed;
        ++request->failures;
        request->event.Set();
        Remove(&p->work, request);
        // A request that someone is waiting for is retried beyond the limit; its waiter decides
        // when to stop.
        if (request->waiters.load() == 0 && request->failures >= kFailuresBeforeGivingUp) {
            request->state = RangeRequest::kFailed;
            request->Release();
        } else {
            // Back off and let the other requests go first.
            const std::uint32_t shift = static_cast<std::uint32_t>(std::min(request->failures - 1, 6));
            // The delay doubles with each failure in a row: 100, 200, 400, 800, 1600 and 3200 ms,
            // then 5000, where 6400 is capped.
            request->notBefore =
                Time::GetMilliseconds() + std::min(kFirstBackoffMs << shift, kLongestBackoffMs);
            p->work.push_back(request);
        }
    }
    return true;
}

intptr_t ProcessorMain(void* parameter) {
    auto* p = static_cast<BasicQueue::Processor*>(parameter);
    while (!p->stop.load()) {
        bool worked = false;
        if (!p->paused.load()) worked = Step(p, false);
        // The timeout lets backed-off requests be noticed within about 100 ms of falling due, as
        // no event is set for them.
        if (!worked) p->workEvent.WaitTimeout(100);
    }
    p->running = false;
    return 0;
}

}  // namespace

// A path without a binding entry starts as kFetchFailed, which the callers treat as not streamed.
// A storage that is missing or has no backing yet counts as waiting.
RangeRequest::RangeRequest(std::uint32_t id, std::int64_t offsetIn, std::int64_t lengthIn)
    : binding(static_cast<std::int32_t>(id), true), pathId(id), offset(offsetIn), length(lengthIn) {
    Storage::StorageObject* storage = Storage();
    if (!binding.entry)
        state = kFetchFailed;
    else if (!storage || !storage->Backing())
        state = kWaiting;
    else
        state = storage->IsRangeLocal(offset, length) ? kLocal : kWaiting;
    // Stands for the fetch itself, and is taken off by the Complete call in Step. Queued writes
    // add to it.
    if (state.load() == kWaiting) pending_ = 1;
}

// The one place where a callback that was not replaced hears the outcome; anything but kLocal
// counts as failure.
RangeRequest::~RangeRequest() {
    if (callback_) {
        callback_->SetSuccess(state.load() == kLocal);
        callback_->Release();
    }
    event.Close();
    binding.Release();
}

RangeRequest* RangeRequest::Create(std::uint32_t id, std::int64_t offset, std::int64_t length) {
    return new RangeRequest(id, offset, length);
}

RangeRequest* CreateDataRequest(std::uint32_t pathId, std::int64_t offset, std::int64_t length) {
    return RangeRequest::Create(pathId, offset, length);
}

std::int32_t RangeRequest::Release() {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
}

Storage::StorageObject* RangeRequest::Storage() {
    return binding.entry ? dynamic_cast<Storage::StorageObject*>(binding.entry->storage) : nullptr;
}

// Each call must be matched by one Complete, which takes back both the count and the reference.
void RangeRequest::OnWriteQueued() {
    AddRef();
    ++pending_;
}

void RangeRequest::Complete(bool failed) {
    if (failed) {
        state = kFailed;
        event.Set();
    }
    // The range can become local only once the fetch and all queued writes have reported. With two
    // writes queued the count is 3, and the third Complete checks the storage.
    if (--pending_ == 0) {
        Storage::StorageObject* storage = Storage();
        if (state.load() != kFailed && storage && storage->IsRangeLocal(offset, length)) state = kLocal;
        event.Set();
    }
    Release();
}

void RangeRequest::SetCompletionCallback(CompletionCallback* callback) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    // A callback that is replaced is told of failure at once, since the destructor will only know
    // the new one.
    if (callback_) {
        callback_->SetSuccess(false);
        callback_->Release();
    }
    callback_ = callback;
    if (callback_) callback_->AddRef();
}

BasicQueue::~BasicQueue() {
    Stop();
    delete processor_;
}

void BasicQueue::Push(RangeRequest* request) {
    Processor* p = processor_;
    if (!p) return;
    // The queue's own reference, taken before the worker can see the request; Step or Stop gives
    // it back.
    request->AddRef();
    {
        std::lock_guard<std::recursive_mutex> guard(p->lock);
        p->work.push_back(request);
    }
    if (!p->paused.load()) p->workEvent.Set();
}

namespace {

// The processor's thread, "StreamingProcessThread".
bool StartProcessThread(BasicQueue::Processor* processor) {
    return Thread::Create(ProcessorMain, processor, &processor->thread, "StreamingProcessThread", 0, 0);
}

}  // namespace

bool BasicQueue::Start(bool paused) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!processor_) processor_ = new Processor;
    // Also true after Stop, which keeps the processor but clears its thread, so a stopped queue
    // can be started again.
    if (!processor_->thread || !processor_->running.load()) {
        if (processor_->thread) {
            Thread::Join(processor_->thread);
            Thread::ReleaseThread(processor_->thread);
            processor_->thread = nullptr;
        }
        processor_->stop = false;
        processor_->running = true;
        if (!StartProcessThread(processor_)) {
            delete processor_;
            processor_ = nullptr;
            return false;
        }
    }
    processor_->paused = paused;
    if (!paused) processor_->workEvent.Set();
    return true;
}

void BasicQueue::Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    Processor* p = processor_;
    if (!p) return;
    p->stop = true;
    p->workEvent.Set();
    if (p->thread) {
        // Joining comes before the list is emptied, so the worker cannot still be using a request
        // that is released below.
        Thread::Join(p->thread);
        Thread::ReleaseThread(p->thread);
        p->thread = nullptr;
    }
    std::deque<RangeRequest*> left;
    {
        std::lock_guard<std::recursive_mutex> listGuard(p->lock);
        left.swap(p->work);
    }
    for (RangeRequest* request : left) {
        // A waiter must not sleep on through the hour: it learns that its request went.
        if (request->state.load() != RangeRequest::kLocal) request->state = RangeRequest::kFailed;
        request->event.Set();
        request->Release();
    }
}

void BasicQueue::WakeProcessor(Processor* processor) {
    if (processor && !processor->stop.load()) processor->workEvent.Set();
}

void BasicQueue::Pause() {
    if (processor_) processor_->paused = true;
}

void BasicQueue::Resume() {
    if (!processor_) return;
    processor_->paused = false;
    processor_->workEvent.Set();
}

// Works through the list on the calling thread, even while the queue is paused, and ignores
// backoff delays.
void BasicQueue::Drain() {
    Processor* p = processor_;
    if (!p) return;
    while (QueuedCount() != 0) Step(p, true);
}

std::size_t BasicQueue::QueuedCount() {
    if (!processor_) return 0;
    std::lock_guard<std::recursive_mutex> guard(processor_->lock);
    return processor_->work.size();
}

void SetProcessQueue(IQueue* queue) {
    g_queue = queue;
}
IQueue* GetProcessQueue() {
    return g_queue.load();
}

// Made and started on first use, once even when threads race for it, and not deleted afterwards.
IQueue* GetDefaultQueue() {
    static BasicQueue* queue = [] {
        auto* made = new BasicQueue;
        made->Start(false);
        return made;
    }();
    return queue;
}

void SetRangeWaitMs(std::uint32_t milliseconds) {
    g_waitMs = milliseconds;
}

// Returns false without a queue or after a failure. Running out of time with no failure seen gives
// code 1 and still returns true.
bool StreamingEnsureRangeLocal(File::Handle* file, std::int64_t offset, std::int64_t length,
                               RangeResult* result, std::int32_t priority) {
    IQueue* queue = GetProcessQueue();
    if (!queue) return false;
    RangeRequest* request = CreateDataRequest(std::uint32_t(GetHandleIdentifier(file)), offset, length);
    request->priority = priority;
    bool ok = true;
    const std::int32_t state = request->state.load();
    if (state == RangeRequest::kLocal) {
        queue->OnLocal(request);
    } else if (state == RangeRequest::kWaiting) {
        // Counted before the push, so the worker cannot give the request up as unattended.
        ++request->waiters;
        queue->Push(request);
        bool ended = false, sawFailure = false;
        for (int wait = 0; wait < 4 && !ended; ++wait) {
            request->event.WaitTimeout(g_waitMs.load());
            const std::int32_t now = request->state.load();
            ended =
                now == RangeRequest::kLocal || now == RangeRequest::kGivenUp || now == RangeRequest::kFailed;
            // A failed try wakes the waiter but does not end the wait, because the request is
            // retried; it only decides how a timeout is reported.
            sawFailure = sawFailure || now == RangeRequest::kFetchFailed;
        }
        if (!ended) {
            // The queue still holds the request; this makes the next Step drop it.
            request->cancel = true;
            request->state = sawFailure ? RangeRequest::kFailed : RangeRequest::kGivenUp;
            request->event.Set();
        }
        --request->waiters;
        const std::int32_t final = request->state.load();
        const std::int32_t code = final == RangeRequest::kLocal ? 0 : final == RangeRequest::kGivenUp ? 1 : 2;
        if (result) result->code = code;
        ok = code != 2;
    } else {
        queue->OnNotStreamed(request);
        if (result) result->code = 0;
    }
    request->Release();
    return ok;
}

bool StreamingRequestRange(File::Handle* file, std::int64_t offset, std::int64_t length,
                           CompletionCallback* callback, std::int32_t priority) {
    // Keeps the callback alive to the end of this function, so it can still be told of failure
    // when there is no queue.
    if (callback) callback->AddRef();
    IQueue* queue = GetProcessQueue();
    bool ok = false;
    if (queue) {
        RangeRequest* request = CreateDataRequest(std::uint32_t(GetHandleIdentifier(file)), offset, length);
        request->SetCompletionCallback(callback);
        request->priority = priority;
        const std::int32_t state = request->state.load();
        if (state == RangeRequest::kLocal)
            queue->OnLocal(request);
        else if (state == RangeRequest::kWaiting)
            queue->Push(request);
        else
            queue->OnNotStreamed(request);
        // If the queue took no reference, the request ends here and its destructor calls the
        // callback before this function returns.
        request->Release();
        ok = true;
    }
    if (callback) {
        if (!ok) callback->SetSuccess(false);
        callback->Release();
    }
    return ok;
}

void PauseStreamingQueue() {
    if (IQueue* queue = GetProcessQueue()) queue->Pause();
}
void ResumeStreamingQueue() {
    if (IQueue* queue = GetProcessQueue()) queue->Resume();
}
void DrainStreamingQueue() {
    if (IQueue* queue = GetProcessQueue()) queue->Drain();
}

}  // namespace Vexmoor::Streaming
