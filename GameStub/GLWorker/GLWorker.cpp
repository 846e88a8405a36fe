#include "GameStub/GLWorker/GLWorker.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
thread_local GLWorker* tCurrentWorker = nullptr;
thread_local void* tRenderer = nullptr;
}  // namespace

void* GLCurrentRenderer() {
    return tRenderer;
}
void GLSetCurrentRenderer(void* handle) {
    tRenderer = handle;
}

GLWorker* GLWorker::Current() {
    return tCurrentWorker;
}

GLWorker::GLWorker(GLCommandRegistry& registry) : registry_(registry) {}

GLWorker& GLWorker::Global() {
    // Never destroyed: commands of other files may still be executing their last records when
    // static objects go away, so the exit handler only shuts the thread down.
    static GLWorker* const worker = new GLWorker(GLCommandRegistry::Global());
    return *worker;
}

GLWorker::~GLWorker() {
    Shutdown();
    for (Chunk* c : ready_) {
        delete[] c->base;
        delete c;
    }
    for (Chunk* c : free_) {
        delete[] c->base;
        delete c;
    }
}

namespace {
std::mutex gStartLock;
void (*gStartHook)() = nullptr;
bool gStarted = false;
bool gHookRan = false;
}  // namespace

void GLWorker::SetStartHook(void (*hook)()) {
    std::lock_guard<std::mutex> lock(gStartLock);
    gStartHook = hook;
    // The process-wide worker starts before main, so a hook installed by another file's static
    // initialiser may come after it: the tables must still exist before the first record runs.
    if (gStarted && !gHookRan && hook) {
        gHookRan = true;
        hook();
    }
}

void GLWorker::Start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(gStartLock);
        if (!gStarted) {
            gStarted = true;
            if (gStartHook) {
                gHookRan = true;
                gStartHook();
            }
        }
    }
    stop_ = false;
    startedIn_ = getpid();
    thread_ = std::thread([this] { ThreadMain(); });
    // Named from here as well, so the name is there once Start returns, not once the thread ran.
    pthread_setname_np(thread_.native_handle(), "GLWorker Thread");
}

void GLWorker::Shutdown() {
    if (!thread_.joinable()) return;
    if (getpid() != startedIn_) {
        // A forked child has no worker thread: there is nothing to wait for, and the handle names
        // a thread of the parent that the child's thread library must not be asked about. Moving
        // it away only copies its id.
        (void)new std::thread(std::move(thread_));
        return;
    }
    if (std::this_thread::get_id() == thread_.get_id()) {
        // A command ended the process from the worker itself: it cannot wait for its own end.
        stop_ = true;
        thread_.detach();
        return;
    }
    if (write_ && write_->used > 0) Flush();
    {
        std::lock_guard<std::mutex> lock(ring_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

GLWorker::Chunk* GLWorker::NewChunk(uint32_t capacity) {
    return new Chunk{new uint8_t[capacity], 0, 0, capacity, 0};
}

void GLWorker::HandOverWriteChunk() {
    write_->sequence = ++handedOver_;
    ready_.splice(ready_.end(), free_, free_.begin());
    write_ = nullptr;
}

void GLWorker::RecycleChunk() {
    Chunk* done = ready_.front();
    finished_ = done->sequence;
    done->read = 0;
    done->used = 0;
    free_.splice(free_.end(), ready_, ready_.begin());
    completion_.notify_all();
}

uint8_t* GLWorker::Reserve(uint32_t size) {
    if (write_ && uint64_t(write_->used) + size <= write_->capacity) {
        uint8_t* p = write_->base + write_->used;
        write_->used += size;
        return p;
    }
    {
        std::lock_guard<std::mutex> lock(ring_);
        if (write_) {
            HandOverWriteChunk();
            wake_.notify_all();
        }
        // The worker reads each record in place, so a record never spans two chunks: one larger
        // than a chunk is carried in a chunk of its own size (kept for reuse like any other).
        if (free_.empty() || free_.front()->capacity < size)
            free_.push_front(NewChunk(std::max(size, kChunkSize)));
        write_ = free_.front();
    }
    uint8_t* p = write_->base + write_->used;
    write_->used += size;
    return p;
}

void GLWorker::Flush() {
    {
        std::lock_guard<std::mutex> lock(ring_);
        // Without a write chunk there is nothing to hand over: the first free chunk is not ours.
        if (write_) HandOverWriteChunk();
    }
    wake_.notify_all();
}

void GLWorker::FlushAndWait() {
    std::unique_lock<std::mutex> lock(ring_);
    // Waits for its own work, not for the next synchronous record to finish: chunks flushed
    // earlier without a wait may hold synchronous records of their own.
    if (write_) HandOverWriteChunk();
    const uint64_t target = handedOver_;
    wake_.notify_all();
    completion_.wait(lock, [&] { return finished_ >= target; });
}

uint32_t GLWorker::CallSync(GLBaseCommand& command) {
    uint8_t* record = Reserve(8);
    uint32_t const index = static_cast<uint32_t>(command.index);
    std::memcpy(record, &index, 4);
    std::memset(record + 4, 0, 4);
    FlushAndWait();
    uint32_t result;
    std::memcpy(&result, record + 4, 4);
    return result;
}

void GLWorker::RunImmediate(GLBaseCommand& command) {
    std::lock_guard<std::mutex> call(immediateCall_);
    HandOverImmediate(command);
}

void GLWorker::HandOverImmediate(GLBaseCommand& command) {
    std::unique_lock<std::mutex> lock(ring_);
    immediate_ = &command;
    wake_.notify_all();
    completion_.wait(lock, [&] { return immediate_.load() == nullptr; });
}

uint8_t* GLWorker::NextRecord() {
    if (read_ && read_->read != read_->used) return read_->base + read_->read;
    std::unique_lock<std::mutex> lock(ring_);
    if (read_) {
        RecycleChunk();
        read_ = nullptr;
    }
    while (!immediate_.load()) {
        // A chunk handed over with nothing in it holds no record: recycle it at once.
        while (!ready_.empty() && ready_.front()->used == 0) RecycleChunk();
        if (!ready_.empty()) {
            read_ = ready_.front();
            return read_->base + read_->read;
        }
        if (stop_) break;
        waiting_ = true;
        idle_.notify_all();
        wake_.wait(lock);
        waiting_ = false;
    }
    return nullptr;
}

void GLWorker::WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(ring_);
    idle_.wait(lock, [&] { return waiting_ && ready_.empty() && !immediate_.load(); });
}

size_t GLWorker::ChunkCount() {
    std::lock_guard<std::mutex> lock(ring_);
    return ready_.size() + free_.size();
}

void GLWorker::ThreadMain() {
    tCurrentWorker = this;
    pthread_setname_np(pthread_self(), "GLWorker Thread");
    executing_ = nullptr;
    executingArguments_ = nullptr;
    uint8_t* p = NextRecord();
    while (!stop_ || p) {
        if (p) read_->read += 4;
        if (GLBaseCommand* immediate = immediate_.load()) {
            executing_ = immediate;
            executingArguments_ = nullptr;
            immediate->Execute();
            executing_ = nullptr;
            {
                std::lock_guard<std::mutex> lock(ring_);
                immediate_ = nullptr;
            }
            completion_.notify_all();
        }
        if (p) {
            uint32_t index;
            std::memcpy(&index, p, 4);
            GLBaseCommand* command = registry_.ByIndex(index);
            if (!command) {
                std::fprintf(stderr, "GL record with unknown command index %u\n", index);
                std::abort();
            }
            executing_ = command;
            executingArguments_ = p + 4;
            command->Execute();
            executing_ = nullptr;
        }
        p = NextRecord();
    }
    tCurrentWorker = nullptr;
}
