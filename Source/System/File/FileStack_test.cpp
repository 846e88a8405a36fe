/*
 * Checks the layer stack from both sides: through public file calls such as Exists and ReadAt,
 * which run on the process-wide root, and through cells that a test fills itself. Small operation
 * tables are pushed as probe layers that count, block or answer requests and then hand them down
 * with DispatchBelow. The root and the probe counters are shared by all tests in the process, so a
 * test takes its layers off again, top first, and sets a counter to zero before it measures with
 * it. Two tests change the root while other threads read through it.
 */
#include "System/File/FileStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "System/File/File.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::File {
namespace {

using Testing::TempDir;

// A stand-in for the streaming layer: counts the requests it sees and
// passes every one down, as the real one does for the slots it leaves alone.
std::atomic<int> g_streamingSeen{0};
// Both pass-down tables use this function, so a layer of either one adds to the same counter.
// DispatchBelow starts at the next layer, so one request counts once for each such layer.
bool CountAndPassDown(LayerCell* cursor, FileRequest* request) {
    g_streamingSeen.fetch_add(1);
    return DispatchBelow(cursor, request);
}

// passUnclaimed stays 0, so the walk calls these entries even for handles that no layer claimed.
constexpr OperationTable MakePassDownTable() {
    OperationTable t{};
    for (auto& entry : t.entries) entry = &CountAndPassDown;
    return t;
}
const OperationTable kTestStreaming = MakePassDownTable();
// Same entries as kTestStreaming at another address. Layers are matched by the address of their
// source table, so this one must not be taken for the streaming layer.
const OperationTable kOtherTable = MakePassDownTable();

// Registers the table without pushing a layer; a test pushes it when it needs it. The removal at
// the end does nothing when the top has another table, so it suits tests that have already popped
// the layer, but anything pushed above must be gone by then.
struct StreamingRegistration {
    StreamingRegistration() { SetStreamingTable(&kTestStreaming); }
    ~StreamingRegistration() {
        RemoveTopLayer(&kTestStreaming);
        SetStreamingTable(nullptr);
    }
};

// Needs no lock: the reference in the caller's cell keeps the whole chain alive, and the links of
// a living layer do not change. An empty cell gives an empty list.
std::vector<const OperationTable*> TablesOf(LayerCell* cell) {
    std::vector<const OperationTable*> tables;
    for (StackLayer* layer = cell->layer; layer; layer = layer->next.layer)
        tables.push_back(layer->sourceTable);
    return tables;
}

TEST(FileStack, FirstOperationInstallsPosixAboveTerminal) {
    TempDir dir;
    EXPECT_EQ(Exists(dir.path().c_str()), KindDirectory);
    StackRef stack;
    GetStack(stack.cell());
    // The expected chain is the same whether the request above built it or the root was already in
    // use.
    EXPECT_EQ(TablesOf(stack.cell()),
              (std::vector<const OperationTable*>{&FileStack_Posix, &FileStack_Terminal}));
    // A second request no longer meets the start-up layer.
    EXPECT_EQ(Exists(dir.path().c_str()), KindDirectory);
    StackRef again;
    GetStack(again.cell());
    // `stack` still holds its layer, so a newly built chain could not reuse that address: equal
    // pointers mean the same layer.
    EXPECT_EQ(again.layer(), stack.layer());
}

TEST(FileStack, StartupLayerOutsideTheRootServesItsRequest) {
    TempDir dir;
    LayerCell cell;
    // CreateLayer returns a count of 0 and AssignLayerRef raises it to 1, so the ReleaseLayerRef
    // at the end frees the layer.
    AssignLayerRef(&cell, CreateLayer(&FileStack_Initial));
    FileRequest request(SlotExists);
    request.path = dir.path().c_str();
    request.info = &request.infoBuffer;
    // The root does not hold this layer, so InitialOperation leaves the root alone, runs the
    // request on a chain built for it and frees that chain. The cell keeps its start-up layer.
    EXPECT_TRUE(Dispatch(&cell, &request));
    EXPECT_EQ(request.infoBuffer.kind, KindDirectory);
    ReleaseLayerRef(&cell);
}

TEST(FileStack, UnfilledAndReservedSlots) {
    struct Case {
        Slot slot;
        std::int32_t error;  // -1: left untouched
    };
    const Case cases[] = {{SlotSupportsSparseFiles, -1},
                          {SlotSetSparse, -1},
                          {SlotZeroSparseRange, -1},
                          {SlotReserved, ErrorUnsupported}};
    for (const Case& c : cases) {
        // A preset value shows whether anything touched the error. Neither the dispatcher nor the
        // terminal layer sets one, so a request that falls through must leave 1234 in place.
        SetLastError(1234);
        FileRequest request(c.slot);
        request.path = "/";
        EXPECT_FALSE(Dispatch(GetStackRoot(), &request)) << c.slot;
        EXPECT_EQ(GetLastError(), c.error < 0 ? 1234 : c.error) << c.slot;
    }
    FileRequest beyond;
    // The slot is operation >> 2, so this is the first value out of range: with 32 slots, 128 >> 2
    // = 32. The range check must refuse it before the walk indexes a layer's entries.
    beyond.operation = SlotCount * 4;
    EXPECT_FALSE(Dispatch(GetStackRoot(), &beyond));
}

TEST(FileStack, BelowStreamingReachesPosixDirectly) {
    TempDir dir;
    StreamingRegistration registration;
    {
        StackRef whole;
        GetStackBelowStreaming(whole.cell());  // no streaming layer yet: the whole stack
        EXPECT_EQ(whole.layer()->sourceTable, &FileStack_Posix);
    }
    PushStackLayer(&kTestStreaming);

    g_streamingSeen = 0;
    EXPECT_EQ(Exists(dir.path().c_str()), KindDirectory);
    EXPECT_EQ(g_streamingSeen.load(), 1);

    StackRef below;
    GetStackBelowStreaming(below.cell());
    ASSERT_NE(below.layer(), nullptr);
    EXPECT_EQ(below.layer()->sourceTable, &FileStack_Posix);
    EXPECT_EQ(ExistsOnStack(below.cell(), dir.path().c_str()), KindDirectory);
    EXPECT_TRUE(ExistsOnDisk(dir.path().c_str()));
    // The kind queries answer from the disk too, never asking the streaming layer.
    EXPECT_TRUE(IsDirectoryOnDisk(dir.path().c_str()));
    EXPECT_FALSE(IsFileOnDisk(dir.path().c_str()));
    EXPECT_FALSE(IsDirectoryOnDisk(nullptr));
    // Still the 1 from the single Exists on the root: the calls made on the stack below, or
    // directly on the disk, did not pass through the pushed layer.
    EXPECT_EQ(g_streamingSeen.load(), 1);
}

TEST(FileStack, RemoveTopLayerOnlyTakesAMatchingTop) {
    StreamingRegistration registration;
    PushStackLayer(&kTestStreaming);
    // The POSIX layer is on the stack but not on top, and the layers further down are not
    // searched.
    EXPECT_FALSE(RemoveTopLayer(&FileStack_Posix));
    EXPECT_FALSE(RemoveTopLayer(&kOtherTable));
    {
        StackRef stack;
        GetStack(stack.cell());
        EXPECT_EQ(stack.layer()->sourceTable, &kTestStreaming);
    }
    EXPECT_TRUE(RemoveTopLayer(&kTestStreaming));
    StackRef stack;
    GetStack(stack.cell());
    EXPECT_EQ(stack.layer()->sourceTable, &FileStack_Posix);
    EXPECT_FALSE(RemoveTopLayer(&kTestStreaming));
}

TEST(FileStack, FindLayerAndCopyLayerChain) {
    LayerCell local;
    // Built from the bottom up. On a cell other than the root, PushLayer takes no lock, and the
    // new layer's link takes over the reference that the cell held.
    PushLayer(&local, &FileStack_Terminal);
    PushLayer(&local, &FileStack_Posix);
    PushLayer(&local, &kOtherTable);
    // The entry's passUnclaimed bit is already 0 here; with a marked entry the bit would have to
    // be cleared as well.
    local.layer->operations[SlotExists] = nullptr;  // a change of the layer's own copy

    LayerCell found;
    FindLayer(&local, &FileStack_Posix, &found);
    EXPECT_EQ(found.layer, local.layer->next.layer);
    ReleaseLayerRef(&found);
    FindLayer(&local, &kTestStreaming, &found);
    EXPECT_EQ(found.layer, nullptr);

    LayerCell copy;
    CopyLayerChain(&local, &copy);
    EXPECT_EQ(TablesOf(&copy), TablesOf(&local));
    EXPECT_NE(copy.layer, local.layer);
    // Each copy starts from its source table, not from the changed entries.
    EXPECT_EQ(copy.layer->operations[SlotExists], kOtherTable.entries[SlotExists]);
    // The cell holds the top and each link holds the layer below it, so releasing the cell frees
    // the whole copy.
    for (StackLayer* layer = copy.layer; layer; layer = layer->next.layer)
        EXPECT_EQ(layer->refCount.load(), 1);
    ReleaseLayerRef(&copy);
    ReleaseLayerRef(&local);
}

// A layer taken off the stack while a request runs in it stays alive until
// that request returns.
std::mutex g_gateLock;
std::condition_variable g_gate;
bool g_inside = false;
bool g_release = false;
// g_inside tells the test that the request has reached this layer, and g_release lets it go on.
// The gate lock is dropped first, so the layers below run without it. DispatchBelow then reads the
// link of a layer that has been popped meanwhile.
bool WaitThenPassDown(LayerCell* cursor, FileRequest* request) {
    std::unique_lock<std::mutex> lock(g_gateLock);
    g_inside = true;
    g_gate.notify_all();
    g_gate.wait(lock, [] { return g_release; });
    lock.unlock();
    return DispatchBelow(cursor, request);
}

TEST(FileStack, PoppedLayerLivesUntilItsRequestReturns) {
    TempDir dir;
    // Other slots stay null, so only Exists requests stop here. The layer copies the entries; the
    // table's address serves as its identity.
    OperationTable gated{};
    gated.entries[SlotExists] = &WaitThenPassDown;
    SetStreamingTable(&gated);
    PushStackLayer(&gated);

    std::int32_t kind = -1;
    std::thread worker([&] { kind = Exists(dir.path().c_str()); });
    {
        std::unique_lock<std::mutex> lock(g_gateLock);
        // Without this wait the layer could be popped before the worker reached it, and the test
        // would prove nothing.
        g_gate.wait(lock, [] { return g_inside; });
    }
    // Drops the root's reference, so the count goes from 2 to 1. The one left is in the worker's
    // thread cache and keeps the layer and its link to POSIX alive.
    EXPECT_TRUE(RemoveTopLayer(&gated));
    {
        std::lock_guard<std::mutex> lock(g_gateLock);
        g_release = true;
    }
    g_gate.notify_all();
    worker.join();
    EXPECT_EQ(kind, KindDirectory);
    // Ends the registration before the local table goes out of scope.
    SetStreamingTable(nullptr);
}

TEST(FileStack, ConcurrentFirstUseAndLayerChanges) {
    TempDir dir;
    StreamingRegistration registration;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (Exists(dir.path().c_str()) != KindDirectory) wrong.fetch_add(1);
                StackRef below;
                GetStackBelowStreaming(below.cell());
                // Holds at any moment: with the streaming layer on the stack, POSIX is right below
                // it; without it, POSIX is the top. The lookup searches one referenced chain, so a
                // change in between cannot mix the two.
                if (!below.layer() || below.layer()->sourceTable != &FileStack_Posix) wrong.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        PushStackLayer(&kTestStreaming);
        // Must succeed, because this is the only thread that pushes or pops; the readers at most
        // rebuild an empty root.
        EXPECT_TRUE(RemoveTopLayer(&kTestStreaming));
        // Runs 20 times, at i = 0, 100, up to 1900. The next request or push finds the root empty
        // and builds a new chain under the lock, while walks in progress finish on their own
        // references.
        if (i % 100 == 0) {
            ShutdownStack();
            DestroyStackRoot();
        }
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A stand-in for a layer that serves only the handles it claimed: its reads
// answer 'L' bytes for those and pass the others down. ReadAt is marked as
// passing unclaimed handles down, Read is not (the layer is called for those).
std::atomic<int> g_claimerSeen{0};
bool ClaimerRead(LayerCell* cursor, FileRequest* request) {
    g_claimerSeen.fetch_add(1);
    if (!IsClaimedHandle(request->handle)) return DispatchBelow(cursor, request);
    std::memset(request->buffer, 'L', request->count);
    return true;
}

OperationTable MakeClaimerTable() {
    OperationTable t{};
    t.entries[SlotRead] = &ClaimerRead;
    t.entries[SlotReadAt] = &ClaimerRead;
    // Both slots share one function and differ only in this bit. The counter therefore tells
    // whether the walk skipped the layer or called it and was passed down.
    t.passUnclaimed = 1u << SlotReadAt;
    return t;
}
const OperationTable kClaimer = MakeClaimerTable();

// An operation that makes a root request of its own while it runs.
Handle* g_nestedHandle = nullptr;
std::string g_nestedBytes;
// The outer request has already raised the thread's depth to 1, so this ReadAt takes its own
// reference on the root's top instead of using the thread cache. "failed" matches no expected
// result.
bool ReadAtThenPassDown(LayerCell* cursor, FileRequest* request) {
    std::uint32_t count = 4;
    g_nestedBytes.assign(count, '\0');
    if (!ReadAt(g_nestedHandle, g_nestedBytes.data(), 0, &count)) g_nestedBytes = "failed";
    return DispatchBelow(cursor, request);
}

TEST(FileStack, LayersAreGonePastForHandlesNoLayerClaimed) {
    TempDir dir;
    Testing::WriteText(dir / "plain", "disk");
    Handle* handle = nullptr;
    ASSERT_TRUE(Open((dir / "plain").c_str(), ModeReadExisting, &handle));
    HandleExtension unmarked;  // an extension without an identifier claims nothing
    HandleExtension marked;
    marked.identifier = 7;

    OperationTable nester{};
    nester.entries[SlotExists] = &ReadAtThenPassDown;
    struct Case {
        const char* name;
        HandleExtension* extension;
        Slot slot;
        const OperationTable* above;  // a layer over the claimer that passes every request down
        bool claimerCalled;
        const char* bytes;
    } const cases[] = {
        {"unclaimed read at", nullptr, SlotReadAt, nullptr, false, "disk"},
        {"unclaimed read, slot not marked", nullptr, SlotRead, nullptr, true, "disk"},
        {"extension without identifier", &unmarked, SlotReadAt, nullptr, false, "disk"},
        {"claimed", &marked, SlotReadAt, nullptr, true, "LLLL"},
        {"unclaimed, passed down from above", nullptr, SlotReadAt, &kOtherTable, false, "disk"},
        {"claimed, passed down from above", &marked, SlotReadAt, &kOtherTable, true, "LLLL"},
    };
    PushStackLayer(&kClaimer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A layer above hands the request on through DispatchBelow, which has its own skip test.
        // Unclaimed ReadAt: Walk calls the upper layer, DispatchBelow goes past the claimer, and
        // POSIX answers "disk".
        if (c.above) PushStackLayer(c.above);
        handle->extension = c.extension;
        std::uint32_t count = 4;
        std::string bytes(count, '\0');
        g_claimerSeen = 0;
        if (c.slot == SlotReadAt) {
            EXPECT_TRUE(ReadAt(handle, bytes.data(), 0, &count));
        } else {
            // Read starts at the handle's position, unlike ReadAt, which is given an offset.
            ASSERT_TRUE(SetPosition(handle, 0, 0));
            EXPECT_TRUE(Read(handle, bytes.data(), &count));
        }
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(g_claimerSeen.load() > 0, c.claimerCalled);

        if (c.slot == SlotReadAt) {
            // The same on a stack of the caller's own, and from inside an operation.
            LayerCell own;
            // The copy takes passUnclaimed from the source tables too, so the same skip must
            // happen without the root or the thread cache.
            CopyLayerChain(GetStackRoot(), &own);
            FileRequest request(SlotReadAt);
            request.handle = handle;
            request.buffer = bytes.data();
            request.count = 4;
            bytes.assign(4, '\0');
            g_claimerSeen = 0;
            EXPECT_TRUE(Dispatch(&own, &request));
            EXPECT_EQ(bytes, c.bytes);
            EXPECT_EQ(g_claimerSeen.load() > 0, c.claimerCalled);
            ReleaseLayerRef(&own);

            PushStackLayer(&nester);
            g_nestedHandle = handle;
            g_claimerSeen = 0;
            // The claimer leaves the Exists slot empty, so its counter can rise only through the
            // nested ReadAt.
            EXPECT_EQ(Exists(dir.path().c_str()), KindDirectory);
            EXPECT_EQ(g_nestedBytes, c.bytes);
            EXPECT_EQ(g_claimerSeen.load() > 0, c.claimerCalled);
            EXPECT_TRUE(RemoveTopLayer(&nester));
        }
        if (c.above) {
            EXPECT_TRUE(RemoveTopLayer(c.above));
        }
    }
    EXPECT_TRUE(RemoveTopLayer(&kClaimer));
    // Detaches the test's local extension so that Close does not work on it.
    handle->extension = nullptr;
    EXPECT_TRUE(Close(handle));
}

// Reads of one handle shared by several threads while layers come and go:
// every read gets the disk's bytes, whatever stack it met.
TEST(FileStack, SharedHandleReadsWhileLayersChange) {
    TempDir dir;
    std::string text(8192, '\0');
    // The letters repeat every 26 bytes, so a read from a wrong offset shows unless it is off by a
    // multiple of 26.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    Testing::WriteText(dir / "shared", text);
    Handle* handle = nullptr;
    ASSERT_TRUE(Open((dir / "shared").c_str(), ModeReadExisting, &handle));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::string out(4096, '\0');
            // Each thread makes at least 8 reads, even if stop is already set when it starts.
            for (std::int64_t i = t; !stop.load() || i < t + 8; ++i) {
                // The offset is at most 4095, so a read of 4096 bytes ends within the 8192 and is
                // never short. For example, i = 5 gives 4985 % 4096 = 889.
                const std::int64_t offset = (i * 997) % 4096;
                std::uint32_t count = 4096;
                if (!ReadAt(handle, out.data(), offset, &count) || count != 4096 ||
                    out != text.substr(offset, 4096))
                    wrong.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    // Goes on until there have been both 500 rounds and 1000 reads, so slow readers still meet
    // changing layers. Each round changes the generation four times, which makes the readers
    // refresh their caches.
    for (int i = 0; i < 500 || reads.load() < 1000; ++i) {
        PushStackLayer(&kClaimer);
        PushStackLayer(&kOtherTable);
        EXPECT_TRUE(RemoveTopLayer(&kOtherTable));
        EXPECT_TRUE(RemoveTopLayer(&kClaimer));
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(Close(handle));
}

std::atomic<int> g_shutdowns{0};
// Has to pass the request down, or the layers below would not see the shutdown.
bool CountShutdown(LayerCell* cursor, FileRequest* request) {
    g_shutdowns.fetch_add(1);
    return DispatchBelow(cursor, request);
}

TEST(FileStack, ShutdownReachesEveryLayerAndALaterCallStartsAfresh) {
    TempDir dir;
    OperationTable watcher{};
    watcher.entries[SlotShutdown] = &CountShutdown;
    EXPECT_EQ(Exists(dir.path().c_str()), KindDirectory);
    PushStackLayer(&watcher);
    ShutdownStack();
    EXPECT_EQ(g_shutdowns.load(), 1);
    // Empties the root, which takes the watcher's layer off with it, and drops this thread's
    // cached reference as well. ShutdownStack alone leaves the layers in place.
    DestroyStackRoot();

    EXPECT_EQ(Exists(dir.path().c_str()), KindDirectory);
    StackRef stack;
    GetStack(stack.cell());
    // The watcher is missing from the list, so the chain was built anew and not kept from before
    // the shutdown.
    EXPECT_EQ(TablesOf(stack.cell()),
              (std::vector<const OperationTable*>{&FileStack_Posix, &FileStack_Terminal}));
}

}  // namespace
}  // namespace Vexmoor::File
