/*
 * Exercises the registry, data requests, by-path questions, priority table, shared-memory lock and
 * file hooks against a storage object kept in memory. Fixture cases start the process-wide
 * registry, bind entries through Create and shut it down again, while plain cases run without
 * starting it. Paths, block size and the registry are shared by the whole process, so a case that
 * changes such state puts it back or uses identifiers and paths of its own. Expected numbers
 * follow from the fake's byte pattern and from which of its bytes are marked present.
 */
#include "System/Streaming/Streaming.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "System/File/File.h"
#include "System/Streaming/FileStackStreaming.h"

namespace Vexmoor::Streaming {
namespace {

// Streaming storage stand-in: a file of `size` bytes whose present ranges are kept in a set of bytes.
struct FakeStorage : Storage::PartialFileBase {
    std::string data;
    // The offsets of the local bytes. Being a set, it counts a byte marked twice once.
    std::set<int64_t> present;
    // Set by the destructor, so a case can see when the owning entry deletes its storage.
    bool* destroyed = nullptr;
    explicit FakeStorage(int64_t size, bool* destroyedFlag = nullptr)
        : data(size_t(size), '\0'), destroyed(destroyedFlag) {
        // The content tells its own offset: byte 0 is 'a', byte 22 is 'w', and byte 26 starts
        // again at 'a'.
        for (int64_t i = 0; i < size; ++i) data[size_t(i)] = char('a' + i % 26);
    }
    ~FakeStorage() override {
        if (destroyed) *destroyed = true;
    }
    bool Write(const void* buffer, int64_t offset, int64_t length) override {
        // There is no bounds check, so a case must keep offset plus length within the size it
        // gave.
        memcpy(data.data() + offset, buffer, size_t(length));
        MarkRangeLocal(offset, length);
        return true;
    }
    void MarkRangeLocal(int64_t offset, int64_t length) override {
        for (int64_t i = offset; i < offset + length; ++i) present.insert(i);
    }
    bool IsRangeLocal(int64_t offset, int64_t length) override {
        // An empty range counts as local, since 0 equals 0.
        return GetLocalBytes(offset, length) == length;
    }
    int64_t GetLocalBytes(int64_t offset, int64_t length) override {
        int64_t n = 0;
        for (int64_t i = offset; i < offset + length; ++i) n += present.count(i);
        return n;
    }
    bool MarkRangeMissing(int64_t offset, int64_t length) override {
        for (int64_t i = offset; i < offset + length; ++i) present.erase(i);
        return true;
    }
    // The bytes are in data from the start, so fetching only marks and copies them. The length is
    // not cut to the file here; the caller must have done that.
    bool Fetch(void* buffer, int64_t offset, int64_t* length) override {
        MarkRangeLocal(offset, *length);
        memcpy(buffer, data.data() + offset, size_t(*length));
        return true;
    }
};

struct StreamingTest : ::testing::Test {
    // Lives in the fixture, so it outlasts the Shutdown in TearDown, which still sets it.
    Thread::Event storageEvent;
    bool wasEnabled = false;
    void SetUp() override {
        wasEnabled = IsStreamingEnabled();
        InitializeRegistry(&storageEvent);
        SetStreamingEnabled(true);
    }
    // The registry is process-wide: leave it as a process starts, not ready, so that later cases
    // in the same process see no entries of this one. No storage thread runs here, so the case
    // stands in for its report that it ended, which Shutdown waits for.
    void TearDown() override {
        // A case that has already shut the registry down itself skips this.
        if (IsRegistryReady()) {
            // Must come before Shutdown, which would otherwise wait without end. The next
            // InitializeRegistry clears the report again.
            ReportStorageThreadEnded();
            Shutdown();
        }
        SetStreamingEnabled(wasEnabled);
    }
    // The caller's binding holds the only use, so the entry and its storage live as long as that
    // binding. The storage passes to the entry and must not be deleted by the case.
    ArchiveEntry* Create(int32_t id, EntryBinding& binding, FakeStorage* storage = nullptr,
                         int64_t size = 0) {
        AttachArchiveEntry(&binding, id, false);
        if (storage) SetEntryStorage(binding.entry, storage, size);
        return binding.entry;
    }
};

TEST_F(StreamingTest, EntriesLiveWhileBound) {
    bool destroyed = false;
    {
        // A lookup must leave nothing behind: neither a binding nor a new entry.
        EntryBinding lookup(7, true);
        EXPECT_EQ(lookup.entry, nullptr);
        EXPECT_EQ(lookup.identifier, 0);
    }
    EntryBinding first;
    ArchiveEntry* entry = Create(7, first, new FakeStorage(10, &destroyed), 10);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->blockSize, GetBlockSize());
    EXPECT_EQ(entry->flag, 1);
    {
        // The count goes 1, 2 with this binding, 1 after first lets go, and 0 at the end of the
        // block, which is when the storage must be destroyed.
        EntryBinding second(7, true);
        EXPECT_EQ(second.entry, entry);
        EXPECT_EQ(entry->useCount.load(), 2);
        first.Release();  // another binding still holds it
        EXPECT_TRUE(HasArchiveEntry(7));
        EXPECT_FALSE(destroyed);
    }
    EXPECT_FALSE(HasArchiveEntry(7));
    EXPECT_TRUE(destroyed);
    ReleaseArchiveEntry(0);     // ignored
    ReleaseArchiveEntry(4242);  // unknown: ignored
}

TEST_F(StreamingTest, RemoveRefusesAnEntryInUse) {
    EntryBinding binding;
    ArchiveEntry* entry = Create(9, binding);
    // The binding's own use keeps the count at 1, which is enough for a refusal.
    EXPECT_FALSE(RemoveArchiveEntry(entry));
    EXPECT_TRUE(HasArchiveEntry(9));
}

TEST(StreamingRegistry, NotReadyBindsNothing) {
    // Holds because the fixture's TearDown leaves the registry not ready. The binding below asks
    // for creation and must still come back empty.
    EXPECT_FALSE(IsRegistryReady());
    EntryBinding binding(3, false);
    EXPECT_EQ(binding.entry, nullptr);
    DataRequest request(3, 0, 10);
    EXPECT_EQ(request.state.load(), DataRequest::kNoEntry);
}

TEST_F(StreamingTest, DataRequestStates) {
    EntryBinding bare, stored;
    Create(11, bare);
    auto* storage = new FakeStorage(100);
    // Bytes 0 to 49 are local. The range of 20 from offset 40 therefore lacks bytes 50 to 59 and
    // must be fetched, while entry 11 has no storage at all and so must be fetched as well.
    storage->MarkRangeLocal(0, 50);
    Create(12, stored, storage, 100);
    struct Case {
        int32_t id;
        int64_t offset, size;
        int32_t state;
    } cases[] = {
        {99, 0, 10, DataRequest::kNoEntry},
        {11, 0, 10, DataRequest::kMustFetch},
        {12, 0, 50, DataRequest::kLocal},
        {12, 40, 20, DataRequest::kMustFetch},
    };
    for (const Case& c : cases) {
        DataRequest request(c.id, c.offset, c.size);
        EXPECT_EQ(request.state.load(), c.state) << c.id << " " << c.offset;
    }
    // Nobody completes a request without an entry: a waiter gets its time-out back.
    DataRequest orphan(99, 0, 10);
    EXPECT_EQ(DataRequest::Wait(&orphan, 30), 0);
    // An abort also sets the event, so the next wait returns at once with the state instead of
    // running out its second.
    DataRequest::Abort(&orphan);
    EXPECT_EQ(DataRequest::Wait(&orphan, 1000), DataRequest::kAborted);
    EXPECT_TRUE(orphan.aborted.load());

    // Static, because the completion is a plain function pointer: the lambda may capture nothing
    // but can still reach a static. The -1 would show that it was never called.
    static int told = -1;
    {
        DataRequest request(12, 40, 20);
        request.completion = [](void*, bool local) { told = local; };
        // The completion reports whether the range is local, so the missing bytes are marked
        // before the request is completed and destroyed.
        storage->MarkRangeLocal(40, 20);
        request.Complete(DataRequest::kLocal);
        EXPECT_EQ(DataRequest::Wait(&request, 1000), DataRequest::kLocal);
    }
    // Looked at only after the block, since the request's destructor makes the call.
    EXPECT_EQ(told, 1);
}

TEST_F(StreamingTest, RangeQuestionsByPath) {
    std::string made = (std::filesystem::temp_directory_path() / "vexmoor-streamed-XXXXXX").string();
    // Fills in the template in place, so path below stays valid as long as made is not changed.
    const int fd = mkstemp(made.data());
    ASSERT_GE(fd, 0);
    close(fd);
    const char* path = made.c_str();
    const int32_t id = GetStorageIdentifier(path);
    ASSERT_NE(id, 0);
    EXPECT_EQ(IsRangeLocalByName(path, 0, 10), 1);  // not streamed
    EntryBinding binding;
    auto* storage = new FakeStorage(100);
    Create(id, binding, storage, 100);
    storage->MarkRangeLocal(0, 30);
    struct Case {
        const char* path;
        int64_t offset, size;
        // Bytes 0 to 29 are local. The range from 20 to 39 is local only in its first ten bytes,
        // which gives 0 here and a count of 10 from GetLocalBytes.
        int expected;
    } cases[] = {{nullptr, 0, 1, -1}, {path, 0, 0, 1}, {path, 0, 30, 1}, {path, 20, 20, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(IsRangeLocalByName(c.path, c.offset, c.size), c.expected) << c.offset;
    EXPECT_EQ(GetLocalBytes(path, 20, 20), 10);
    // Takes away bytes 0 to 4, leaving 30 - 5 = 25 local bytes.
    EXPECT_TRUE(MarkRangeMissing(path, 0, 5));
    EXPECT_EQ(GetLocalBytes(path, 0, 100), 25);
    int64_t local = 0, total = 0;
    // The totals cover the whole registry; this is its one entry, as the fixture started with an
    // empty one.
    GetTotals(&local, &total);
    EXPECT_EQ(local, 25);
    EXPECT_EQ(total, 100);
    SetStreamingEnabled(false);
    // The same half-local range now answers 1, because with streaming off the storage is not
    // asked.
    EXPECT_EQ(IsRangeLocalByName(path, 20, 20), 1);
    unlink(path);
}

// The by-path calls know a file by the streaming layer's path identity: spellings of one path
// meet, and names that differ only in letter case are different files.
TEST_F(StreamingTest, StorageIdentifierIsThePathIdentity) {
    // Nothing creates this file: the identity is worked out from the path's text, so the file need
    // not exist.
    const int32_t id = GetStorageIdentifier("/tmp/vexmoor-identity/Data/Archive.pkv");
    ASSERT_NE(id, 0);
    EXPECT_EQ(int32_t(GetPathIdentifier("/tmp/vexmoor-identity/Data/Archive.pkv")), id);
    for (const char* same :
         {"/tmp/vexmoor-identity/Data/./Archive.pkv", "/tmp/vexmoor-identity//Data/Archive.pkv",
          "/tmp/vexmoor-identity/Other/../Data/Archive.pkv"})
        EXPECT_EQ(GetStorageIdentifier(same), id) << same;
    EXPECT_NE(GetStorageIdentifier("/tmp/vexmoor-identity/data/archive.pkv"), id);
    EXPECT_EQ(GetStorageIdentifier(nullptr), 0);
    EXPECT_EQ(GetStorageIdentifier(""), 0);

    // An entry registered under the identity answers the by-path calls in either spelling.
    EntryBinding binding;
    auto* storage = new FakeStorage(64);
    Create(id, binding, storage, 64);
    storage->MarkRangeLocal(0, 64);
    // Marked through one spelling and counted through another: 64 - 8 = 56 shows that both reach
    // the same storage.
    EXPECT_TRUE(MarkRangeMissing("/tmp/vexmoor-identity/Other/../Data/Archive.pkv", 0, 8));
    EXPECT_EQ(GetLocalBytes("/tmp/vexmoor-identity/Data/Archive.pkv", 0, 64), 56);
    EXPECT_EQ(IsRangeLocalByName("/tmp/vexmoor-identity/data/archive.pkv", 0, 8), 1);  // not streamed
    EXPECT_EQ(IsRangeLocalByName("/tmp/vexmoor-identity/Data/Archive.pkv", 0, 8), 0);
}

TEST_F(StreamingTest, PendingCountWakesTheStorageThreadAtZero) {
    int32_t counter = 1;
    AdjustPendingCount(&counter, true);
    EXPECT_EQ(counter, 0);
    // This wait also takes the signal. The later wait that finds none therefore shows that
    // counting up to 1 did not wake the thread.
    EXPECT_NE(storageEvent.WaitTimeout(0), nullptr);
    AdjustPendingCount(&counter, false);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(storageEvent.WaitTimeout(0), nullptr);
}

TEST_F(StreamingTest, ShutdownStopsTheStorageThread) {
    std::atomic<bool> sawStop{false};
    // Plays the real storage thread: it sleeps on the event, sees the stop flag, and reports its
    // end last, so that sawStop is already set when Shutdown returns.
    std::thread storageThread([&] {
        while (!IsStorageThreadStopRequested()) storageEvent.WaitTimeout(1000);
        sawStop = true;
        ReportStorageThreadEnded();
    });
    EntryBinding binding;
    Create(5, binding);
    // The binding still holds entry 5 here. The registry forgets the entry, and the binding's
    // destructor frees it at the end of the case.
    Shutdown();
    storageThread.join();
    EXPECT_TRUE(sawStop.load());
    EXPECT_FALSE(IsRegistryReady());
    EXPECT_FALSE(HasArchiveEntry(5));
    // Creation is asked for and still refused once the registry has been shut down.
    EntryBinding after(5, false);
    EXPECT_EQ(after.entry, nullptr);
}

TEST(PriorityTable, BlockBufferAndFreeRuns) {
    PriorityTable& table = GetPriorityTable();
    // The default block size of 16384 times 128 slots. It holds only if the table was made while
    // that default was in force.
    EXPECT_EQ(table.blockBytes, 2097152u);
    struct Case {
        std::vector<int> used;
        int wanted, start;
        // With slots 0 to 2 and 10 used, the run from 3 ends at 9, so 7 slots come back for 10
        // wanted. An empty table asked for 200 has 128 free slots but answers 127, the most a
        // packed count can hold.
        uint32_t first, length;
    } cases[] = {
        {{0, 1, 2}, 4, 0, 3, 4}, {{0, 1, 2}, 10, 0, 3, 10}, {{0, 1, 2, 10}, 10, 0, 3, 7},
        {{}, 200, 0, 0, 127},    {{5}, 3, 4, 4, 1},  // a used slot ends a run that has begun
        {{4}, 3, 4, 5, 3},                           // and is skipped before one begins
    };
    for (const Case& c : cases) {
        // A new table per case, so used slots do not carry over.
        PriorityTable fresh;
        for (int slot : c.used) fresh.slotMap[slot] = 1;
        const uint32_t run = PriorityTable::FindFreeRun(&fresh, c.wanted, c.start);
        EXPECT_EQ(RunFirst(run), c.first) << c.wanted;
        EXPECT_EQ(RunCount(run), c.length) << c.wanted;
    }
    PriorityTable full;
    memset(full.slotMap, 1, sizeof full.slotMap);
    // With no free slot the answer is 0. A found run never packs to 0, as its count is at least 1.
    EXPECT_EQ(PriorityTable::FindFreeRun(&full, 1, 0), 0u);
    full.slotMap[3] = 2;
    // The run covers slots 2 to 4. Slot 2 goes from 1 to 0 and slot 3 from 2 to 1, while slot 5
    // lies outside and keeps its use.
    ReleasePrioritySlots(&full, PackRun(2, 3));
    EXPECT_EQ(full.slotMap[2], 0);
    EXPECT_EQ(full.slotMap[3], 1);
    EXPECT_EQ(full.slotMap[5], 1);
}

TEST(StorageRecord, BlockSizeOnlyWhileClosed) {
    Storage::StorageRecord record;
    record.totalSize = 10;
    EXPECT_TRUE(Storage::SetBlockSize(&record, 4));
    // Rounded up: (10 + 4 - 1) / 4 = 3 blocks, the last one partly filled.
    EXPECT_EQ(record.blockCount, 3);
    record.openWord = 1;
    // A refusal must leave both the size and the count as they were.
    EXPECT_FALSE(Storage::SetBlockSize(&record, 2));
    EXPECT_EQ(record.blockSize, 4);
    EXPECT_EQ(record.blockCount, 3);
    // The block size is the process's: put it back, or a priority table made later in this
    // process gets blocks of the changed size.
    const int32_t previous = GetBlockSize();
    EXPECT_EQ(SetBlockSize(8192), 8192);
    EXPECT_EQ(GetBlockSize(), 8192);
    SetBlockSize(previous);
}

TEST(SharedMemoryLock, ALockLeftByAnExitedProcessIsTakenOver) {
    // The mapping is shared, so the child's write to the lock word is seen here; a private one
    // would give the child its own copy. Anonymous memory starts as zeros, which means a free lock
    // and an empty user list.
    auto* header = static_cast<Storage::SharedMemoryHeader*>(
        mmap(nullptr, sizeof(Storage::SharedMemoryHeader), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
             -1, 0));
    ASSERT_NE(header, MAP_FAILED);
    const pid_t child = fork();
    if (child == 0) {
        Storage::SharedMemory::Lock(header, getpid());
        _exit(0);  // dies holding the lock
    }
    // Also reaps the child. Until then its process id still exists, kill would succeed, and Lock
    // would go on waiting for it.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(header->lock.load(), child);
    // The word still holds the child's id. Lock finds that no such process exists and swaps in its
    // own id.
    Storage::SharedMemory::Lock(header, getpid());
    EXPECT_EQ(header->lock.load(), getpid());
    Storage::SharedMemory::Unlock(header, getpid());
    EXPECT_EQ(header->lock.load(), 0);

    header->useCount = 2;
    header->users[0] = getpid();
    header->users[1] = 12345;
    // The count goes from 2 to 1, so the user list is not looked at and this process stays in
    // users[0].
    EXPECT_FALSE(Storage::SharedMemory::Release(header, getpid()));  // one use remains
    header->useCount = 1;
    // The count reaches 0 and users[0] is cleared, but the id in users[1] still counts as another
    // user. Release compares the listed ids and does not check whether their processes exist.
    EXPECT_FALSE(Storage::SharedMemory::Release(header, getpid()));  // another process is listed
    header->users[1] = 0;
    header->users[2] = getpid();
    header->useCount = 1;
    // The list is searched in full, so this process is found in slot 2 as well; no other id is
    // left, hence true.
    EXPECT_TRUE(Storage::SharedMemory::Release(header, getpid()));
    EXPECT_EQ(header->users[2].load(), 0);
    munmap(header, sizeof(Storage::SharedMemoryHeader));
}

// The layer below the streaming hooks: records what reached it.
struct Below {
    // These counters are shared by the cases of the process and never reset, so a later case
    // compares with a value it saved first.
    static inline int reads = 0, writes = 0, closes = 0;
    // Sets the count to 1, so a request that reached this layer can be told from one the storage
    // served.
    static bool Read(File::LayerCell*, File::FileRequest* r) { return ++reads, r->count = 1, true; }
    static bool Write(File::LayerCell*, File::FileRequest*) { return ++writes, true; }
    static bool Close(File::LayerCell*, File::FileRequest*) { return ++closes, true; }
};

TEST_F(StreamingTest, FileHooksRouteStreamedFilesToTheirStorage) {
    File::OperationTable below{}, hooks{};
    below.entries[File::SlotReadAt] = Below::Read;
    below.entries[File::SlotWrite] = Below::Write;
    below.entries[File::SlotClose] = Below::Close;
    hooks.entries[File::SlotReadAt] = FileStack_Streaming::Read;
    hooks.entries[File::SlotWrite] = FileStack_Streaming::Write;
    hooks.entries[File::SlotClose] = FileStack_Streaming::Close;
    File::LayerCell stack;
    File::PushLayer(&stack, &below);
    // Pushed last, so the hooks see a request first and pass on what is not theirs.
    File::PushLayer(&stack, &hooks);

    auto* storage = new FakeStorage(26);
    auto* record = new StreamedFileRecord;
    Create(21, record->binding, storage, 26);
    // Ties the handle to the record and to identifier 21, the same one the record's binding holds.
    File::HandleExtension extension{record, 21};
    File::Handle streamed, plain;
    streamed.extension = &extension;

    char buffer[8] = {};
    File::FileRequest read(File::SlotReadAt);
    read.handle = &streamed;
    read.buffer = buffer;
    read.offset = 22;
    read.count = 8;  // clamped to the file
    EXPECT_TRUE(File::Dispatch(&stack, &read));
    // The file has 26 bytes, so 8 wanted at offset 22 become 4, the letters w to z.
    EXPECT_EQ(read.count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "wxyz");
    EXPECT_TRUE(storage->IsRangeLocal(22, 4));
    // A handle without an extension is not streamed, and its read must go to the layer below.
    read.handle = &plain;
    EXPECT_TRUE(File::Dispatch(&stack, &read));
    EXPECT_EQ(Below::reads, 1);

    File::FileRequest write(File::SlotWrite);
    write.handle = &streamed;
    write.buffer = const_cast<char*>("AB");
    write.offset = 0;
    write.count = 2;
    EXPECT_TRUE(File::Dispatch(&stack, &write));
    EXPECT_EQ(storage->data.substr(0, 2), "AB");
    // From here on a write only marks its range: byte 5 keeps its 'f' although the buffer holds
    // "AB".
    SetWrittenDataCountsAsPresent(true);
    write.offset = 5;
    EXPECT_TRUE(File::Dispatch(&stack, &write));
    EXPECT_EQ(storage->data[5], 'f');  // only marked present
    EXPECT_TRUE(storage->IsRangeLocal(5, 2));
    SetWrittenDataCountsAsPresent(false);
    SetStreamingEnabled(false);
    // With streaming off, a write to a streamed file fails rather than falling through, as the
    // untouched count of writes below confirms.
    EXPECT_FALSE(File::Dispatch(&stack, &write));
    SetStreamingEnabled(true);
    EXPECT_EQ(Below::writes, 0);

    // Two opens share the record, so the first close only counts down; the second releases the
    // entry and clears the extension's owner.
    record->openCount = 2;
    File::FileRequest close(File::SlotClose);
    close.handle = &streamed;
    EXPECT_TRUE(File::Dispatch(&stack, &close));
    EXPECT_TRUE(HasArchiveEntry(21));  // still open once
    EXPECT_TRUE(File::Dispatch(&stack, &close));
    EXPECT_FALSE(HasArchiveEntry(21));  // the last close released the entry
    EXPECT_EQ(extension.owner, nullptr);
    File::ReleaseLayerRef(&stack);
}

// A read at the current position of a streamed file fetches through its storage as a positioned
// read does; the disk file below holds only what was fetched.
TEST_F(StreamingTest, ReadsAtTheCurrentPositionFetchAndMoveIt) {
    File::OperationTable below{}, hooks{};
    // The layer below answers both kinds of read, so a read that slipped past the hooks would show
    // in its counter.
    below.entries[File::SlotRead] = Below::Read;
    below.entries[File::SlotReadAt] = Below::Read;
    hooks.entries[File::SlotRead] = FileStack_Streaming::Read;
    hooks.entries[File::SlotReadAt] = FileStack_Streaming::Read;
    hooks.entries[File::SlotSetPosition] = FileStack_Streaming::SetPosition;
    hooks.entries[File::SlotGetPosition] = FileStack_Streaming::GetPosition;
    File::LayerCell stack;
    File::PushLayer(&stack, &below);
    File::PushLayer(&stack, &hooks);

    auto* storage = new FakeStorage(26);
    auto* record = new StreamedFileRecord;
    Create(22, record->binding, storage, 26);
    File::HandleExtension extension{record, 22};
    File::Handle streamed;
    streamed.extension = &extension;
    // Saved because earlier cases may already have raised the counter.
    const int readsBelow = Below::reads;

    auto readHere = [&](uint32_t count) {
        std::string out(count, '\0');
        File::FileRequest read(File::SlotRead);
        read.handle = &streamed;
        read.buffer = out.data();
        read.offset = -1;
        read.count = count;
        EXPECT_TRUE(File::Dispatch(&stack, &read));
        // The request's count comes back as the bytes really read, so a short read yields a short
        // string.
        out.resize(read.count);
        return out;
    };
    auto seek = [&](int64_t offset, int32_t whence) {
        File::FileRequest r(File::SlotSetPosition);
        r.handle = &streamed;
        r.offset = offset;
        r.whence = whence;
        return File::Dispatch(&stack, &r);
    };
    auto position = [&] {
        File::FileRequest r(File::SlotGetPosition);
        r.handle = &streamed;
        EXPECT_TRUE(File::Dispatch(&stack, &r));
        return r.offset;
    };

    EXPECT_EQ(readHere(4), "abcd");
    EXPECT_TRUE(storage->IsRangeLocal(0, 4));
    EXPECT_EQ(readHere(4), "efgh");
    EXPECT_EQ(position(), 8);
    // A positioned read leaves the position alone.
    char two[2];
    File::FileRequest at(File::SlotReadAt);
    at.handle = &streamed;
    at.buffer = two;
    at.offset = 20;
    at.count = 2;
    EXPECT_TRUE(File::Dispatch(&stack, &at));
    // Two reads of 4 moved the position to 8, and the read at offset 20 did not change it.
    EXPECT_EQ(position(), 8);

    struct Seek {
        int64_t offset;
        int32_t whence;
        bool ok;
        int64_t position;
    } seeks[] = {{2, 1, true, 10}, {-2, 2, true, 24}, {0, 0, true, 0}, {-1, 0, false, 0}, {-27, 2, false, 0}};
    for (const Seek& s : seeks) {
        EXPECT_EQ(seek(s.offset, s.whence), s.ok) << s.offset << " " << s.whence;
        EXPECT_EQ(position(), s.position) << s.offset << " " << s.whence;
    }
    // The position becomes 24, so two of the 8 bytes asked for exist, and the read after that
    // starts at the end.
    EXPECT_TRUE(seek(-2, 2));
    EXPECT_EQ(readHere(8), "yz");  // cut at the end of the file
    EXPECT_EQ(readHere(8), "");    // at the end: nothing, and no failure
    EXPECT_EQ(Below::reads, readsBelow);

    // No close hook is installed in this stack, so the case lets go of the entry and frees the
    // record itself.
    record->binding.Release();
    delete record;
    File::ReleaseLayerRef(&stack);
}

TEST(StorageMaps, ClearingForgetsPathsWithoutReusingNumbers) {
    // Path identities do not depend on the registry, so this case needs no fixture.
    const int32_t first = GetStorageIdentifier("/tmp/storage-maps/a.pkv");
    const int32_t second = GetStorageIdentifier("/tmp/storage-maps/b.pkv");
    ASSERT_NE(first, 0);
    ASSERT_NE(first, second);
    EXPECT_EQ(GetStorageIdentifier("/tmp/storage-maps/./a.pkv"), first);
    Vexmoor::Storage::ClearStorageMaps();
    // A path seen again gets a new number, never one an earlier path had.
    const int32_t again = GetStorageIdentifier("/tmp/storage-maps/a.pkv");
    // If the two paths had numbers 5 and 6, the first path now gets 7: the maps are emptied but
    // the counter goes on.
    EXPECT_NE(again, first);
    EXPECT_NE(again, second);
}

}  // namespace
}  // namespace Vexmoor::Streaming
