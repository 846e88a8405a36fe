// The room GLWorker/ holds the process-wide command queue of 256 KiB chunks run by "GLWorker
// Thread", the command base type and registry, constant names, buffer storage blocks and their
// pools, the worker side of fences and occlusion queries.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "GameStub/GLWorker/GLBaseCommand.h"

// All OpenGL work runs on one thread, "GLWorker Thread". The recording thread appends records
// (command index, then the argument block) to the current write chunk; chunks are handed to the
// worker whole, so a record never spans two of them and the worker reads every block in place.
// One chunk of the command ring: records from base, written up to used, executed up to read.
struct GLRingChunk {
    static constexpr uint32_t kDefaultSize = 262144;
    uint8_t* base;
    uint32_t used;
    uint32_t read;
    // Usually the default size; a record larger than that gets a chunk of its own size.
    uint32_t capacity = kDefaultSize;
    // Its place in the order of hand-overs, so a wait knows when the worker is past it.
    uint64_t sequence = 0;
};

class GLWorker {
public:
    static constexpr uint32_t kChunkSize = GLRingChunk::kDefaultSize;
    using Chunk = GLRingChunk;

    explicit GLWorker(GLCommandRegistry& registry = GLCommandRegistry::Global());
    // The process-wide worker over the process-wide registry. The stub's start starts it before
    // main and shuts it down at exit; a program without that start starts it itself.
    static GLWorker& Global();
    ~GLWorker();
    GLWorker(GLWorker const&) = delete;
    GLWorker& operator=(GLWorker const&) = delete;

    // Starts the thread; the first start of any worker also runs the start hook (the layer's
    // object-metadata tables are made there). A hook set after that first start runs at once.
    void Start();
    static void SetStartHook(void (*hook)());
    // Runs every record already written, then ends the thread.
    void Shutdown();

    // Recording thread.
    uint8_t* Reserve(uint32_t size);
    void Flush();
    // Hands the write chunk over and waits until the worker has executed every record handed over
    // so far, this chunk's last one included (a synchronous record's result can then be read).
    void FlushAndWait();
    uint32_t CallSync(GLBaseCommand& command);
    void RunImmediate(GLBaseCommand& command);
    // As RunImmediate, with `prepare` run first inside the same hand-over: what it writes into
    // the command's object is not overwritten by another thread's direct command before it ran.
    template <class Prepare>
    void RunImmediate(GLBaseCommand& command, Prepare&& prepare) {
        std::lock_guard<std::mutex> call(immediateCall_);
        prepare();
        HandOverImmediate(command);
    }

    // Worker thread.
    uint8_t* NextRecord();
    void Advance(uint32_t size) { read_->read += size; }
    GLBaseCommand* ExecutingCommand() const { return executing_; }
    uint8_t* ExecutingArguments() const { return executingArguments_; }
    // The worker whose thread is calling, or null on any other thread.
    static GLWorker* Current();
    GLCommandRegistry& Registry() const { return registry_; }

    // What tests look at.
    size_t ChunkCount();
    Chunk* WriteChunk() const { return write_; }
    void WaitUntilIdle();
    bool ImmediatePending() const { return immediate_.load() != nullptr; }

private:
    void ThreadMain();
    void HandOverImmediate(GLBaseCommand& command);
    Chunk* NewChunk(uint32_t capacity);
    // Moves the write chunk to the worker's queue; ring_ is held.
    void HandOverWriteChunk();
    // Gives a chunk the worker has finished back to the free list; ring_ is held.
    void RecycleChunk();

    GLCommandRegistry& registry_;
    Chunk* read_ = nullptr;
    Chunk* write_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<GLBaseCommand*> immediate_{nullptr};
    GLBaseCommand* executing_ = nullptr;
    uint8_t* executingArguments_ = nullptr;
    std::list<Chunk*> ready_;
    std::list<Chunk*> free_;
    std::mutex ring_;
    // Held over a whole immediate hand-over, so two direct commands never share the one slot.
    std::mutex immediateCall_;
    std::condition_variable wake_;
    std::condition_variable completion_;
    std::condition_variable idle_;
    uint64_t handedOver_ = 0;  // sequence of the last chunk handed to the worker
    uint64_t finished_ = 0;    // sequence of the last chunk the worker is done with
    bool waiting_ = false;
    std::thread thread_;
    int startedIn_ = 0;  // the process whose thread it is
};

// The current context's renderer handle on the worker thread, passed first to every
// implementation.
void* GLCurrentRenderer();
void GLSetCurrentRenderer(void* handle);
