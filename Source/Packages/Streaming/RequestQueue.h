// Range requests of streamed files and the queue that works through them on
// "StreamingProcessThread". A caller either waits for a range to become local
// (StreamingEnsureRangeLocal) or leaves a completion callback that learns the
// outcome when the request goes (StreamingRequestRange).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "Packages/Streaming/Storage.h"
#include "System/File/FileTypes.h"
#include "System/Lock/CompletionCallback.h"
#include "System/Streaming/Streaming.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Streaming {

// A byte range of a streamed file that must become local. Reference counted;
// the pending count covers the fetch and every queued write of its data.
class RangeRequest : public Storage::WriteBackTarget {
public:
    enum State : std::int32_t { kLocal = 1, kWaiting = 2, kGivenUp = 3, kFetchFailed = 4, kFailed = 5 };

    // The creator holds the one reference.
    static RangeRequest* Create(std::uint32_t pathId, std::int64_t offset, std::int64_t length);
    std::int32_t AddRef() { return ++references_; }
    // The last reference destroys the request and runs its callback (success = state 1).
    std::int32_t Release();
    // Failed: state 5. Drops one pending count; the last one checks the range (state 1 when
    // local) and wakes the waiter. Drops one reference.
    void Complete(bool failed);
    // The previous callback gets success 0 and is released; the new one gets a reference.
    void SetCompletionCallback(CompletionCallback* callback);
    Storage::StorageObject* Storage();

    void OnWriteQueued() override;
    void OnWriteDone(bool failed) override { Complete(failed); }

    EntryBinding binding;
    std::uint32_t pathId;
    std::int64_t offset;
    std::int64_t length;
    Thread::Event event;
    std::atomic<std::int32_t> state{kWaiting};
    std::atomic<bool> cancel{false};
    std::int32_t priority = 0;
    std::atomic<std::int32_t> waiters{0};
    // Processor only: failures in a row and the tick before which it is not tried again.
    std::int32_t failures = 0;
    std::uint32_t notBefore = 0;

private:
    RangeRequest(std::uint32_t id, std::int64_t offset, std::int64_t length);
    ~RangeRequest() override;

    CompletionCallback* callback_ = nullptr;
    std::mutex callbackLock_;
    std::atomic<std::int32_t> references_{1};
    std::atomic<std::int32_t> pending_{0};
};

// A new range request for the path id (RangeRequest::Create); the creator holds its one reference.
RangeRequest* CreateDataRequest(std::uint32_t pathId, std::int64_t offset, std::int64_t length);

class IQueue {
public:
    virtual ~IQueue() = default;
    virtual void Push(RangeRequest* request) = 0;
    virtual void OnLocal(RangeRequest* request) = 0;
    virtual void OnNotStreamed(RangeRequest* request) = 0;
    virtual bool Start(bool paused) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Runs processing steps on the calling thread until the work list is empty.
    virtual void Drain() = 0;
};

// First in, first out. A failed fetch goes to the back of the list and waits
// (100 ms doubling up to 5 s) so that other requests go meanwhile; a request
// without a waiter is given up (state 5) after four failures in a row.
class BasicQueue : public IQueue {
public:
    BasicQueue() = default;
    ~BasicQueue() override;
    void Push(RangeRequest* request) override;
    void OnLocal(RangeRequest*) override {}
    void OnNotStreamed(RangeRequest*) override {}
    bool Start(bool paused) override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void Drain() override;
    std::size_t QueuedCount();

    struct Processor {
        std::deque<RangeRequest*> work;
        std::atomic<bool> paused{false};
        std::atomic<bool> stop{false};
        Thread::Event workEvent;
        Thread::ThreadRecord* thread = nullptr;
        std::recursive_mutex lock;
        std::atomic<bool> running{false};
    };
    // Sets the processor's work event unless it was told to stop.
    static void WakeProcessor(Processor* processor);

private:
    std::mutex lock_;
    Processor* processor_ = nullptr;
};

// The process request queue (null: none). InitializeStreaming sets it.
void SetProcessQueue(IQueue* queue);
IQueue* GetProcessQueue();
// The process-wide default queue, made and started unpaused on first use.
IQueue* GetDefaultQueue();

struct RangeResult {
    // 0 local (or not streamed), 1 given up, 2 cancelled or failed.
    std::int32_t code = 0;
};
// Makes a range of an open file local and waits for it. False without a queue, or when the
// range could not be fetched (code 2); a waiter that gives up gets true with code 1.
bool StreamingEnsureRangeLocal(File::Handle* file, std::int64_t offset, std::int64_t length,
                               RangeResult* result, std::int32_t priority);
// Asks for the range without waiting; the callback (may be null) learns the outcome.
bool StreamingRequestRange(File::Handle* file, std::int64_t offset, std::int64_t length,
                           CompletionCallback* callback, std::int32_t priority);
void PauseStreamingQueue();
void ResumeStreamingQueue();
void DrainStreamingQueue();
// How long each of the four waits of StreamingEnsureRangeLocal lasts (one hour).
void SetRangeWaitMs(std::uint32_t milliseconds);

}  // namespace Vexmoor::Streaming
