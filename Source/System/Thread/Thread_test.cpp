/*
 * Drives threads from creation to release, along with the registry walk, the hang watchdog and the
 * default stack size. Most tests pass a Probe on the stack to an entry function, join the thread
 * and only then read what it wrote. Join does not give up the creator's reference, so
 * ReleaseThread comes last, after the final look at the record. The hang handler and default stack
 * size are process-wide: handlers filter on their own target, and the stack size is set back.
 */
#include "System/Thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#include "System/Thread/ThreadTestUtil.h"

namespace Vexmoor::Thread {
namespace {

using Testing::WaitUntil;

// Filled by the new thread and read by the test after Join. isMain starts as true so that a false
// shows the entry really wrote it.
struct Probe {
    std::atomic<int> calls{0};
    char kernelName[32] = {};
    std::string layerName;
    ThreadRecord* current = nullptr;
    bool isMain = true;
    Event release;
};

intptr_t ProbeEntry(void* parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    pthread_getname_np(pthread_self(), probe->kernelName, sizeof probe->kernelName);
    // Null stands for the calling thread here, so this is the name as the thread itself sees it.
    probe->layerName = GetName(nullptr);
    probe->current = GetCurrentThread();
    probe->isMain = IsMainThread();
    probe->calls++;
    return 42;
}

// Keeps its thread alive until the test sets release. A test has to set it before joining.
intptr_t BlockEntry(void* parameter) {
    static_cast<Probe*>(parameter)->release.Wait();
    return 7;
}

TEST(Thread, RunsEntryStoresResultAndJoins) {
    Probe probe;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(Create(ProbeEntry, &probe, &record, "Probe", 0, 0));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(Join(record));
    EXPECT_EQ(record->result.load(), 42);
    EXPECT_EQ(record->state.load(), kStateEnded);
    EXPECT_FALSE(IsRunning(record));
    EXPECT_EQ(probe.current, record);
    EXPECT_FALSE(probe.isMain);
    // A second join of an ended record returns at once; the release after a join must not detach
    // the already joined handle.
    EXPECT_TRUE(Join(record));
    EXPECT_TRUE(ReleaseThread(record));
}

// The pool worker's name has 26 characters: the record keeps them all, while the kernel's copy
// stops after 15.
TEST(Thread, NameReachesTheKernelAndTheRecord) {
    struct Case {
        const char* name;
        const char* kernel;
    } cases[] = {
        {"Short", "Short"},
        {"Vexmoor Thread Pool Worker", "Vexmoor Thread "},  // the kernel keeps 15 characters
    };
    for (const Case& c : cases) {
        Probe probe;
        ThreadRecord* record = nullptr;
        ASSERT_TRUE(Create(ProbeEntry, &probe, &record, c.name, 0, 0));
        Join(record);
        EXPECT_STREQ(probe.kernelName, c.kernel) << c.name;
        EXPECT_EQ(probe.layerName, c.name);
        EXPECT_STREQ(GetName(record), c.name);
        ReleaseThread(record);
    }
}

TEST(Thread, SuspendedThreadWaitsForResume) {
    Probe probe;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(Create(ProbeEntry, &probe, &record, nullptr, kStartSuspended, 0));
    EXPECT_EQ(record->state.load(), kStateSuspended);
    // A suspended thread already counts as running, although its entry has not been called.
    EXPECT_TRUE(IsRunning(record));
    // Gives a thread that wrongly ignored the flag time to show itself in calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.calls.load(), 0);
    EXPECT_TRUE(Resume(record));
    EXPECT_TRUE(Join(record));
    EXPECT_EQ(probe.calls.load(), 1);
    // The null name given to Create reads back as an empty string.
    EXPECT_STREQ(GetName(record), "");
    ReleaseThread(record);
}

TEST(Thread, ThreadEndingBeforeJoinIsReleasedSafely) {
    Probe probe;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(Create(ProbeEntry, &probe, &record, "Early", 0, 0));
    // Waiting for the ended state first makes sure that Join meets a thread that is already over,
    // not one it has to wait for.
    ASSERT_TRUE(WaitUntil([&] { return record->state.load() == kStateEnded; }));
    EXPECT_TRUE(Join(record));  // no system join: the handle is detached by the release
    ReleaseThread(record);
}

// A plain std::thread was not made by this layer. The three locals start with values opposite to
// the expected ones, so each check proves that the thread wrote them.
TEST(Thread, ForeignThreadHasNoRecord) {
    const char* name = "x";
    ThreadRecord* current = reinterpret_cast<ThreadRecord*>(1);
    bool isMain = true;
    std::thread([&] {
        name = GetName(nullptr);
        current = GetCurrentRecord();
        isMain = IsMainThread();
        Heartbeat(nullptr);  // nothing happens without a record
    }).join();
    EXPECT_STREQ(name, "");
    EXPECT_EQ(current, nullptr);
    EXPECT_FALSE(isMain);
}

TEST(Thread, MainThreadIsKnown) {
    EXPECT_TRUE(IsMainThread());
    ASSERT_NE(GetMainRecord(), nullptr);
    EXPECT_EQ(GetCurrentThread(), GetMainRecord());
    // The main thread was not started through Create, so it has no entry function.
    EXPECT_EQ(GetMainRecord()->entry, nullptr);
}

TEST(Thread, CreationFailureLeavesNoRecord) {
    // Counts the registered records. The callback is a plain function pointer, so the counter
    // travels through the context argument.
    auto count = [] {
        int n = 0;
        ForEachThread([](ThreadRecord*, void* c) { ++*static_cast<int*>(c); }, &n);
        return n;
    };
    const int before = count();
    Probe probe;
    ThreadRecord* record = reinterpret_cast<ThreadRecord*>(1);
    // No system can give a thread a stack this large.
    EXPECT_FALSE(Create(ProbeEntry, &probe, &record, "Huge", 0, SIZE_MAX / 2));
    // The marker value 1 must have been replaced by null, so a caller cannot mistake it for a
    // record.
    EXPECT_EQ(record, nullptr);
    // The failed attempt must not leave its record in the registry.
    EXPECT_EQ(count(), before);
    EXPECT_EQ(probe.calls.load(), 0);
}

TEST(Thread, CreateDetachedRuns) {
    // Static because the thread is never joined and its lambda cannot capture.
    static Event done;
    ASSERT_TRUE(CreateDetached(
        [](void*) -> intptr_t {
            done.Set();
            return 0;
        },
        nullptr, "Detached"));
    EXPECT_NE(done.WaitTimeout(20000), nullptr);
}

// Context for the walk's callback, which cannot capture. It carries the target in and the findings
// out.
struct WalkState {
    ThreadRecord* target = nullptr;
    Probe* probe = nullptr;
    bool seen = false;
    bool sawMain = false;
    std::string nameAfterFree;
};

// The callback ends the visited thread and releases the creator's reference in the middle of the
// walk. Reading the name after that works only because the walk holds a reference of its own.
TEST(Thread, ForEachThreadKeepsRecordsAliveDuringTheWalk) {
    Probe probe;
    WalkState walk;
    walk.probe = &probe;
    ASSERT_TRUE(Create(BlockEntry, &probe, &walk.target, "Walked", 0, 0));
    ForEachThread(
        [](ThreadRecord* record, void* context) {
            auto* w = static_cast<WalkState*>(context);
            if (record == GetMainRecord()) w->sawMain = true;
            if (record != w->target) return;
            w->seen = true;
            // End the thread and drop the creator's reference while the walk still visits it.
            w->probe->release.Set();
            Join(record);
            ReleaseThread(record);
            w->nameAfterFree = record->name;  // still valid: the walk holds a reference
        },
        &walk);
    EXPECT_TRUE(walk.seen);
    EXPECT_TRUE(walk.sawMain);
    EXPECT_EQ(walk.nameAfterFree, "Walked");
}

// Globals, since the handler is a plain function pointer. They are atomic because the handler can
// run on a thread other than the test's.
std::atomic<int> gHangCalls{0};
std::atomic<ThreadRecord*> gHangTarget{nullptr};

TEST(Thread, WatchdogCallsHangHandlerUntilTimeoutCleared) {
    SetHangHandler([](ThreadRecord* record) {
        // The handler is shared by the whole process, so calls for other records are left out of
        // the count.
        if (record == gHangTarget.load()) gHangCalls++;
    });
    Probe probe;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(Create(BlockEntry, &probe, &record, "Silent", 0, 0));
    gHangTarget = record;
    SetHangTimeout(record, 1000000);  // 1 ms, never answered by a heartbeat
    // Waiting for three calls shows that the handler is called again and again while the thread
    // stays silent, not just once.
    ASSERT_TRUE(WaitUntil([] { return gHangCalls.load() >= 3; }));
    SetHangTimeout(record, 0);
    // A call already under way when the timeout was cleared may still be counted. The first pause
    // lets it finish, and the second checks that no more follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const int settled = gHangCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(gHangCalls.load(), settled);
    probe.release.Set();
    Join(record);
    ReleaseThread(record);
}

TEST(Thread, HeartbeatKeepsAWatchedThreadQuiet) {
    static std::atomic<int> calls{0};
    static std::atomic<ThreadRecord*> target{nullptr};
    SetHangHandler([](ThreadRecord* record) {
        if (record == target.load()) calls++;
    });
    ThreadRecord* main = GetCurrentThread();
    target = main;
    SetHangTimeout(main, int64_t(3) * 1000000000);  // 3 s
    for (int i = 0; i < 100; ++i) {
        // Null marks the calling thread, which here is the watched main thread itself.
        Heartbeat(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(calls.load(), 0);
    // The main thread goes on to other tests without heartbeats, so it must not stay watched.
    SetHangTimeout(main, 0);
}

TEST(Thread, TerminateEndsAThread) {
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(Create(
        [](void*) -> intptr_t {
            // The loop has no way out, so the thread can end only through Terminate.
            for (;;) Sleep(5);
        },
        nullptr, &record, "Endless", 0, 0));
    EXPECT_TRUE(Terminate(record));
    EXPECT_EQ(record->state.load(), kStateEnded);
    EXPECT_FALSE(IsRunning(record));
    // Terminate has already set the ended state, and Join makes no system join for an ended
    // record. The handle is therefore joined directly.
    EXPECT_TRUE(JoinHandle(record->handle));
    // Tells the release that the handle is used up, so that it does not detach a joined thread.
    record->hasHandle = false;
    ReleaseThread(record);
}

TEST(Thread, SleepZeroReturns) {
    EXPECT_TRUE(Sleep(0));
}

TEST(Thread, DefaultStackSizeIsApplied) {
    // Takes effect in the Create below because that call passes a stack size of 0.
    SetDefaultStackSize(1 << 20);
    static size_t seen = 0;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(Create(
        [](void*) -> intptr_t {
            pthread_attr_t attributes;
            // Reads the attributes of the running thread, so the check sees the size really in
            // force and not the one asked for.
            pthread_getattr_np(pthread_self(), &attributes);
            pthread_attr_getstacksize(&attributes, &seen);
            pthread_attr_destroy(&attributes);
            return 0;
        },
        nullptr, &record, "Stack", 0, 0));
    Join(record);
    ReleaseThread(record);
    // The default applies to the whole process, so it is set back for the tests that follow.
    SetDefaultStackSize(0);
    EXPECT_EQ(seen, size_t(1) << 20);
}

}  // namespace
}  // namespace Vexmoor::Thread
