#include "GameStub/GLWorker/GLWorker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A command whose block is `size` bytes; it logs the first word of its block (or its own tag when
// run directly) and can hold the worker until told to go on.
class LogCommand : public GLBaseCommand {
public:
    LogCommand(GLCommandRegistry& r, char const* name, bool sync, uint32_t size)
        : GLBaseCommand(r, name, sync, false), size(size) {}
    uint32_t PrintQueued(uint8_t*) override { return size; }
    uint32_t PrintRecorded(uint8_t*) override { return size; }
    uint32_t QueuedSize(uint8_t const*) override { return size; }
    uint32_t RecordedSize(uint8_t const*) override { return size; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        GLWorker* w = GLWorker::Current();
        if (!w->ExecutingArguments()) {
            Log(-1);
            if (onDirect) onDirect();
            return;
        }
        if (size == 0) return;
        uint8_t* block = w->NextRecord();
        w->Advance(size);
        int32_t v = 0;
        std::memcpy(&v, block, 4);
        Log(v);
        if (hold) hold(*w, v);
        if (synchronous) std::memcpy(block + size - 4, &answer, 4);
    }
    void Log(int32_t v) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(v);
    }
    std::vector<int32_t> Seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }

    uint32_t size;
    uint32_t answer = 0;
    std::function<void(GLWorker&, int32_t)> hold;
    std::function<void()> onDirect;
    std::mutex mutex;
    std::vector<int32_t> seen;
};

// A case registers every command it uses before it starts the worker: the registry has no lock,
// and the worker's thread looks each record's command up in it (as the stub's commands are all
// made before its worker starts).
struct GLQueueTest : ::testing::Test {
    GLCommandRegistry registry;
    LogCommand small{registry, "small", false, 4};
    LogCommand syncCmd{registry, "sync", true, 4};
    GLWorker worker{registry};

    void Write(LogCommand& c, int32_t value, uint32_t blockSize = 0) {
        uint32_t const n = 4 + (blockSize ? blockSize : c.size);
        uint8_t* r = worker.Reserve(n);
        uint32_t const index = static_cast<uint32_t>(c.index);
        std::memcpy(r, &index, 4);
        std::memcpy(r + 4, &value, 4);
    }
};

TEST_F(GLQueueTest, ChunksAreMadeOnDemandAndFilledToTheLastByte) {
    LogCommand big{registry, "big", false, GLWorker::kChunkSize / 2 - 4};
    worker.Start();
    EXPECT_EQ(0u, worker.ChunkCount());
    Write(big, 1);
    EXPECT_EQ(1u, worker.ChunkCount());
    Write(big, 2);
    EXPECT_EQ(GLWorker::kChunkSize, worker.WriteChunk()->used) << "a record ending at the chunk's end stays";
    EXPECT_EQ(1u, worker.ChunkCount());
    Write(small, 3);
    EXPECT_EQ(8u, worker.WriteChunk()->used) << "one byte more starts the next chunk";
    worker.Shutdown();
    EXPECT_EQ((std::vector<int32_t>{1, 2}), big.Seen());
    EXPECT_EQ((std::vector<int32_t>{3}), small.Seen());
}

TEST_F(GLQueueTest, ChunkIsReusedWhenTheWorkerIsAhead) {
    worker.Start();
    syncCmd.answer = 0xBEEF;
    for (int round = 0; round < 3; ++round) {
        Write(small, round);
        EXPECT_EQ(0xBEEFu, worker.CallSync(syncCmd));
        worker.WaitUntilIdle();
    }
    EXPECT_EQ(1u, worker.ChunkCount());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), small.Seen());
}

TEST_F(GLQueueTest, ImmediateCommandOvertakesQueuedRecords) {
    std::vector<int32_t> order;
    std::mutex orderMutex;
    std::atomic<bool> firstRunning{false};
    auto note = [&](int32_t v) {
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(v);
    };
    LogCommand direct{registry, "direct", false, 0};
    direct.onDirect = [&] { note(-1); };
    small.hold = [&](GLWorker& w, int32_t v) {
        note(v);
        if (v == 0) {
            // Keep the first record running until the direct command is waiting.
            firstRunning = true;
            while (!w.ImmediatePending()) std::this_thread::yield();
        }
    };
    for (int i = 0; i < 500; ++i) Write(small, i);
    worker.Flush();
    worker.Start();
    while (!firstRunning) std::this_thread::yield();
    worker.RunImmediate(direct);
    worker.Shutdown();
    ASSERT_EQ(501u, order.size());
    // Record 1 was fetched before the direct command was seen, but runs after it.
    EXPECT_EQ(0, order[0]);
    EXPECT_EQ(-1, order[1]);
    for (int32_t i = 1; i < 500; ++i) ASSERT_EQ(i, order[static_cast<size_t>(i) + 1]);
}

TEST_F(GLQueueTest, TwoDirectCommandsNeverShareTheSlot) {
    LogCommand a{registry, "a", false, 0};
    LogCommand b{registry, "b", false, 0};
    worker.Start();
    std::atomic<int> running{0};
    std::atomic<int> runs{0};
    auto body = [&] {
        EXPECT_EQ(1, ++running);
        ++runs;
        --running;
    };
    a.onDirect = body;
    b.onDirect = body;
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) worker.RunImmediate(b);
    });
    for (int i = 0; i < 200; ++i) worker.RunImmediate(a);
    other.join();
    EXPECT_EQ(400, runs.load());
}

TEST_F(GLQueueTest, ShutdownRunsUnflushedRecordsAndLeavesAnEmptyChunk) {
    worker.Start();
    for (int i = 0; i < 10; ++i) Write(small, i);
    worker.Shutdown();
    EXPECT_EQ(10u, small.Seen().size());

    GLWorker idle{registry};
    idle.Start();
    idle.Reserve(0);  // a write chunk with nothing in it
    idle.Shutdown();
    EXPECT_NE(nullptr, idle.WriteChunk()) << "an empty write chunk is not handed over";

    GLWorker other{registry};
    other.Start();
    other.Reserve(0);
    other.Flush();  // hands over the empty chunk: the worker recycles it without reading it
    other.Flush();  // no write chunk now: only a wake-up, nothing taken from the free list
    other.WaitUntilIdle();
    EXPECT_EQ(1u, other.ChunkCount());
    other.Shutdown();
}

TEST_F(GLQueueTest, ARecordLargerThanAChunkIsCarriedWhole) {
    LogCommand huge{registry, "huge", false, GLWorker::kChunkSize + 4096};
    worker.Start();
    Write(small, 1);
    // Every byte of the record is written, as a command that copies its data in would: a chunk
    // of the usual size would be overrun (the sanitizer build sees it).
    const uint32_t n = 4 + huge.size;
    uint8_t* r = worker.Reserve(n);
    std::memset(r, 0xAB, n);
    const uint32_t index = static_cast<uint32_t>(huge.index);
    const int32_t value = 7;
    std::memcpy(r, &index, 4);
    std::memcpy(r + 4, &value, 4);
    ASSERT_NE(nullptr, worker.WriteChunk());
    EXPECT_GE(worker.WriteChunk()->capacity, n);
    Write(small, 2);  // after it, in a chunk of the usual size again
    worker.Shutdown();
    EXPECT_EQ((std::vector<int32_t>{1, 2}), small.Seen());
    EXPECT_EQ((std::vector<int32_t>{7}), huge.Seen());
}

TEST_F(GLQueueTest, AWaitAlsoWaitsForWorkFlushedBeforeIt) {
    LogCommand holder{registry, "holder", false, 4};
    worker.Start();
    std::atomic<bool> waiting{false};
    std::atomic<bool> done{false};
    small.hold = [&](GLWorker&, int32_t) {
        // Holds the worker until the waiter is on its way, so only a wait that counts this
        // flushed chunk as its own can see the record finished.
        while (!waiting.load()) std::this_thread::yield();
        done = true;
    };
    Write(small, 1);
    worker.Flush();
    waiting = true;
    worker.FlushAndWait();  // nothing written since the flush: a glFinish right after a flush
    EXPECT_TRUE(done.load()) << "the wait returned while a flushed record was still running";
    small.hold = nullptr;

    // A synchronous record that finished in an earlier chunk does not count for a later wait.
    syncCmd.answer = 5;
    Write(syncCmd, 0);
    worker.Flush();
    std::atomic<bool> release{false};
    std::atomic<bool> last{false};
    holder.hold = [&](GLWorker&, int32_t) {
        while (!release.load()) std::this_thread::yield();
        last = true;
    };
    Write(holder, 9);
    release = true;
    worker.FlushAndWait();
    EXPECT_TRUE(last.load());
}

TEST_F(GLQueueTest, NextRecordAtChunkEndWaitsForTheNextHandOver) {
    worker.Start();
    Write(small, 1);
    worker.Flush();
    worker.WaitUntilIdle();  // the worker consumed the chunk, recycled it and waits
    EXPECT_EQ((std::vector<int32_t>{1}), small.Seen());
    Write(small, 2);
    worker.Flush();
    worker.WaitUntilIdle();
    EXPECT_EQ((std::vector<int32_t>{1, 2}), small.Seen());
    EXPECT_EQ(1u, worker.ChunkCount());
}

TEST_F(GLQueueTest, WorkerThreadIsNamed) {
    std::string name;
    LogCommand probe{registry, "probe", true, 8};
    worker.Start();
    probe.hold = [&](GLWorker&, int32_t) {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
    };
    Write(probe, 0);
    worker.FlushAndWait();
    EXPECT_EQ("GLWorker Thread", name);
}

std::atomic<int> gHookRuns{0};
struct InstallHook {
    InstallHook() {
        GLWorker::SetStartHook([] { ++gHookRuns; });
    }
} gInstallHook;

// Whichever of the hook and the process-wide worker's start comes first, the hook has run once.
TEST(GLWorkerStart, HookRunsOnceBeforeTheFirstWorker) {
    GLCommandRegistry r;
    GLWorker one(r), two(r);
    one.Start();
    two.Start();
    EXPECT_EQ(1, gHookRuns.load());
}

class Named : public GLBaseCommand {
public:
    using GLBaseCommand::GLBaseCommand;
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    void Execute() override {}
    bool ParseText(char*&) override { return true; }
};

TEST(GLRegistry, LaterEqualNameTakesTheEntry) {
    GLCommandRegistry r;
    Named a(r, "glThing", false, false);
    Named b(r, "GLTHING", true, false);
    EXPECT_EQ(0, a.index);
    EXPECT_EQ(1, b.index);
    EXPECT_EQ(&b, r.ByName("glthing"));
    EXPECT_EQ(&a, r.ByIndex(0));
    EXPECT_EQ(1u, r.names.size());
    EXPECT_TRUE(a.listed && a.replayable && !a.blankLineAfter);
    r.Unlist(a);  // not the entry's owner: the entry stays
    EXPECT_EQ(&b, r.ByName("glThing"));
    r.Unlist(b);
    EXPECT_EQ(nullptr, r.ByName("glThing"));
    EXPECT_FALSE(b.listed);
}

TEST(GLTrace, TwoThreadsLinesNeverMix) {
    std::ostringstream a, b;
    auto writer = [](std::ostringstream* out, char c) {
        GLSetTraceStream(out);
        for (int i = 0; i < 2000; ++i) *GLTraceStream() << std::string(40, c) << '\n';
        GLSetTraceStream(nullptr);
    };
    std::thread ta(writer, &a, 'a'), tb(writer, &b, 'b');
    ta.join();
    tb.join();
    EXPECT_EQ(std::string(2000 * 41, 'a').size(), a.str().size());
    EXPECT_EQ(std::string::npos, a.str().find('b'));
    EXPECT_EQ(std::string::npos, b.str().find('a'));
}

TEST(GLTrace, StreamsArePerThread) {
    std::ostringstream mine;
    GLSetTraceStream(&mine);
    std::ostream* seenThere = &mine;
    std::thread([&] { seenThere = GLTraceStream(); }).join();
    EXPECT_EQ(nullptr, seenThere);
    EXPECT_EQ(&mine, GLTraceStream());
    GLSetTraceStream(nullptr);
}

}  // namespace

namespace {

int ThreadsNamed(char const* name) {
    int count = 0;
    std::error_code error;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        count += line == name;
    }
    return count;
}

// The threads so named once the ones already joined are off the list: a joined thread can still
// be listed for a moment, as its end wakes the join before the kernel takes it off the process's
// task list (an earlier case's worker, too).
int ThreadsNamedOnceJoinedAreGone(char const* name) {
    int left = ThreadsNamed(name);
    for (int i = 0; i < 6000 && left != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = ThreadsNamed(name);
    }
    return left;
}

// Only the stub's start starts the process-wide worker: a room's own program has none running
// until it starts one, and every worker it starts is gone again once shut down.
TEST(GLProcessWorker, NoThreadUnlessAProgramStartsOne) {
    EXPECT_EQ(0, ThreadsNamedOnceJoinedAreGone("GLWorker Thread"));
    {
        GLCommandRegistry registry;
        GLWorker worker(registry);
        worker.Start();
        worker.WaitUntilIdle();
        EXPECT_EQ(1, ThreadsNamed("GLWorker Thread"));
    }
    EXPECT_EQ(0, ThreadsNamedOnceJoinedAreGone("GLWorker Thread"));
}

}  // namespace
