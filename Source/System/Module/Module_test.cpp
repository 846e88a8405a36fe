/*
 * Tests the index, the registry's counting and shutdown order, the handles, and the process-wide
 * module table. Most shutdown functions append a letter to gLog, so a test reads the order of
 * events as a string such as "ABC". The fixture gives a test its own Registry and publishes it
 * through gRegistry, which leaves the process-wide registry untouched. The exit test instead forks
 * a child and reads its shutdown order from a pipe, because static handles are released only when
 * a process ends.
 */
#include "System/Module/Module.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "System/Lock/ThreadLocalStorage.h"
#include "System/Module/GlobalUseWithMutex.h"

namespace Vexmoor::Using {
namespace {

// Shutdown functions take no argument, so they report into file-level state.
std::string gLog;
// Lets a shutdown function, which receives no argument, reach the registry of the running test.
Registry* gRegistry = nullptr;

void ShutA() {
    gLog += "A";
}
void ShutB() {
    gLog += "B";
}
void ShutC() {
    gLog += "C";
}
void ShutZ() {
    gLog += "Z";
}
void ShutMem() {
    gLog += "M";
}
// Frees a pool that holds a use of "Mem", as the archive I/O stack manager does.
void ShutXReleasingMem() {
    gLog += "X";
    gRegistry->ReleaseModule("Mem");
}

class ModuleRegistryTest : public ::testing::Test {
protected:
    // Also called directly by the release-order test to get an empty log and a new registry in the
    // middle of a test.
    void SetUp() override {
        gLog.clear();
        registry_ = std::make_unique<Registry>();
        gRegistry = registry_.get();
    }
    void TearDown() override { gRegistry = nullptr; }
    Registry& R() { return *registry_; }

    std::unique_ptr<Registry> registry_;
};

TEST(HashModuleNameTest, KnownValues) {
    struct Case {
        const char* text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 16777619u},
        {nullptr, 16777619u},
        {"a", 2231570422u},
        {"Vexmoor::Memory", 2013767444u},
        {"Vexmoor::Time", 166275218u},
        {"3rAT3", 1u},  // hashes to 0, which marks a free slot
    };
    for (const Case& c : cases) EXPECT_EQ(HashModuleName(c.text), c.hash) << (c.text ? c.text : "(null)");
}

// Two names whose hashes start probing at the same slot.
std::pair<std::string, std::string> CollidingPair() {
    std::vector<std::string> bySlot(kIndexSlots);
    for (int i = 0;; ++i) {
        std::string name = "mod" + std::to_string(i);
        std::string& first = bySlot[HashModuleName(name.c_str()) & (kIndexSlots - 1)];
        if (!first.empty()) return {first, name};
        first = name;
    }
}

TEST(ModuleIndexTest, ProbesPastOccupiedSlotAndRefusesDuplicates) {
    auto [first, second] = CollidingPair();
    ModuleIndex index;
    EXPECT_TRUE(index.Insert(first.c_str(), 3));
    // The home slot is taken by the first name, so this entry goes one slot further, wrapping from
    // 63 to 0. The refused third insert must leave both the count and the stored 7 as they were.
    EXPECT_TRUE(index.Insert(second.c_str(), 7));
    EXPECT_FALSE(index.Insert(second.c_str(), 9));
    EXPECT_EQ(index.Count(), 2);

    int16_t record = -1;
    ASSERT_TRUE(index.Find(second.c_str(), record));
    EXPECT_EQ(record, 7);
    int home = static_cast<int>(HashModuleName(first.c_str()) & 63), slot = -1;
    ASSERT_TRUE(index.FindSlot(second.c_str(), slot));
    EXPECT_EQ(slot, (home + 1) & 63);
    EXPECT_FALSE(index.Find("absent", record));
    EXPECT_FALSE(index.FindSlot("absent", slot));
}

TEST(ModuleIndexTest, NextWalksOccupiedSlotsInOrder) {
    ModuleIndex index;
    std::vector<std::pair<int, int16_t>> expected;
    for (int16_t i = 0; i < 10; ++i) {
        std::string name = "walk" + std::to_string(i);
        ASSERT_TRUE(index.Insert(name.c_str(), i));
        int slot;
        ASSERT_TRUE(index.FindSlot(name.c_str(), slot));
        // The slot comes first in the pair, so sorting gives the order in which Next should report
        // the entries, whatever order they were inserted in.
        expected.push_back({slot, i});
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::pair<int, int16_t>> seen;
    // Next leaves position one past the slot it found, hence the position - 1 when recording what
    // was seen. Once exhausted, position is 64 and a further call still returns false.
    int position = 0;
    int16_t record;
    while (index.Next(position, record)) seen.push_back({position - 1, record});
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(index.Next(position, record));
}

TEST(ModuleIndexTest, FullIndexRefusesInsertAndStillAnswersMisses) {
    ModuleIndex index;
    int inserted = 0;
    // A name whose hash is already present is refused and does not advance inserted, so the loop
    // goes on until all 64 slots are taken. With no free slot left to stop a search, the lookups
    // below must end through the probe limit.
    for (int i = 0; inserted < kIndexSlots; ++i) {
        std::string name = "fill" + std::to_string(i);
        if (index.Insert(name.c_str(), static_cast<int16_t>(inserted))) ++inserted;
    }
    int16_t record;
    int slot;
    EXPECT_FALSE(index.Insert("one-too-many", 0));
    EXPECT_FALSE(index.Find("one-too-many", record));
    EXPECT_FALSE(index.FindSlot("one-too-many", slot));
}

TEST_F(ModuleRegistryTest, NewRecordHasEmptyFunctionAndNoUses) {
    Module& m = R().GetModule("Alpha");
    EXPECT_STREQ(m.name, "Alpha");
    EXPECT_EQ(m.ownIndex, 0);
    EXPECT_EQ(m.useCount, 0);
    EXPECT_EQ(m.usesCount, 0);
    EXPECT_EQ(m.firstEdge, -1);
    EXPECT_EQ(m.shutdown, &EmptyShutdown);
    // The same name must give the same record, not an equal copy, and must not raise the record
    // count.
    EXPECT_EQ(&R().GetModule("Alpha"), &m);
    EXPECT_EQ(R().GetModule("Beta").ownIndex, 1);
    EXPECT_EQ(R().RecordCount(), 2);
}

// A uses B, B uses C: whatever order the handles go in, the order is A, B, C.
TEST_F(ModuleRegistryTest, ShutdownFollowsUsersWhateverTheReleaseOrder) {
    std::array<int, 3> order = {0, 1, 2};
    do {
        // Shut-down modules and their records stay in a registry, so each of the six orders needs
        // a new one.
        SetUp();
        {
            std::array<std::unique_ptr<GlobalUse>, 3> handles;
            // Declare in the release order too, so that record order varies.
            for (int which : order) {
                if (which == 0)
                    handles[0] = std::make_unique<GlobalUse>(R(), "A", &ShutA,
                                                             std::initializer_list<const char*>{"B"});
                if (which == 1)
                    handles[1] = std::make_unique<GlobalUse>(R(), "B", &ShutB,
                                                             std::initializer_list<const char*>{"C"});
                if (which == 2) handles[2] = std::make_unique<GlobalUse>(R(), "C", &ShutC);
            }
            // Released as C, B, A, nothing runs until A goes: C and B are still held by edges. A's
            // shutdown then frees B, and B's frees C. Released as A, B, C, each handle is the last
            // use of its module and shuts it down at once.
            for (int which : order) handles[which].reset();
        }
        EXPECT_EQ(gLog, "ABC") << "release order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ModuleRegistryTest, UsedModuleOutlivesItsOwnHandleUntilItsUserGoes) {
    auto c = std::make_unique<GlobalUse>(R(), "C", &ShutC);
    auto a = std::make_unique<GlobalUse>(R(), "A", &ShutA, std::initializer_list<const char*>{"C"});
    // C has two uses, its handle and the edge from A. Dropping the handle leaves one, so its
    // function must wait for A's shutdown to give the edge back.
    c.reset();
    EXPECT_EQ(gLog, "");
    EXPECT_EQ(R().GetModule("C").useCount, 1);
    a.reset();
    EXPECT_EQ(gLog, "AC");
}

TEST_F(ModuleRegistryTest, EdgeDeclaredTwiceCountsOnce) {
    GlobalUse b(R(), "B", &ShutB);
    {
        GlobalUse a(R(), "A", &ShutA, {"B", "B"});
        R().AddDependency("A", "B");
        EXPECT_EQ(R().GetModule("A").usesCount, 1);
        // One use is B's own handle and one is the single edge from A, although that edge was
        // requested three times.
        EXPECT_EQ(R().GetModule("B").useCount, 2);
    }
    EXPECT_EQ(gLog, "A");
    EXPECT_EQ(R().GetModule("B").useCount, 1);  // only its own handle is left
}

TEST_F(ModuleRegistryTest, DeclarationAfterBeingNamedAsUsedKeepsItsUses) {
    // Naming B creates its record early with one use and the empty function. The declaration must
    // add to that count, giving 2, and replace the function.
    R().AddDependency("A", "B");
    EXPECT_EQ(R().GetModule("B").useCount, 1);
    EXPECT_EQ(R().GetModule("B").shutdown, &EmptyShutdown);
    Module& b = R().DeclareModule("B", &ShutB);
    EXPECT_EQ(b.useCount, 2);
    EXPECT_EQ(b.shutdown, &ShutB);
}

TEST_F(ModuleRegistryTest, ModuleOnlyNamedAsUsedIsSweptWithTheEmptyFunction) {
    {
        GlobalUse log(R(), "Log", &ShutA, {"Time"});
        EXPECT_EQ(R().GetModule("Time").shutdown, &EmptyShutdown);
    }
    EXPECT_EQ(gLog, "A");
    // Log's shutdown returns the only use of Time, so the same sweep reaches Time as well. A null
    // function is the mark that it has shut down, even though the empty function left no letter in
    // the log.
    EXPECT_EQ(R().GetModule("Time").shutdown, nullptr);
    EXPECT_EQ(R().GetModule("Time").useCount, 0);
}

TEST_F(ModuleRegistryTest, ExplicitUseKeepsModuleRunning) {
    R().AddModuleUse("A");
    // Setting the function does not count as a use: the two AddModuleUse calls give 2, the first
    // release leaves 1, and the second triggers the shutdown.
    R().SetModuleCallback("A", &ShutA);
    R().AddModuleUse("A");
    R().ReleaseModule("A");
    EXPECT_EQ(gLog, "");
    R().ReleaseModule("A");
    EXPECT_EQ(gLog, "A");
    R().ShutdownUnused();
    EXPECT_EQ(gLog, "A") << "a shutdown function runs once";
}

TEST_F(ModuleRegistryTest, RedeclaredModuleGetsNewFunctionAndUse) {
    { GlobalUse a(R(), "A", &ShutA, {"B"}); }
    EXPECT_EQ(gLog, "A");
    EXPECT_EQ(R().GetModule("A").firstEdge, -1);
    EXPECT_FALSE(R().Uses("A", "B"));
    { GlobalUse a(R(), "A", &ShutC); }
    EXPECT_EQ(gLog, "AC");
}

TEST_F(ModuleRegistryTest, NameCutShortByThePoolIsStillFound) {
    const std::string big(400, 'x');
    const std::string first = big + "1", second = big + "2", third = big + "3-and-more";
    R().GetModule(first.c_str());
    R().GetModule(second.c_str());
    Module& cut = R().GetModule(third.c_str());
    // 2 * 402 bytes used, 220 left: 219 characters and the terminator.
    EXPECT_EQ(std::string(cut.name), third.substr(0, kNamePoolBytes - 2 * 402 - 1));
    // Lookup hashes the full name passed in and does not compare it with the stored text, so a
    // shortened or even empty stored name still leads to its own record.
    EXPECT_EQ(&R().GetModule(third.c_str()), &cut);
    Module& none = R().GetModule("after-the-pool-is-full");
    EXPECT_STREQ(none.name, "");
    EXPECT_EQ(&R().GetModule("after-the-pool-is-full"), &none);
    EXPECT_NE(&none, &cut);
}

TEST_F(ModuleRegistryTest, ShutdownReleasingAModuleRunsANestedSweep) {
    R().AddModuleUse("Mem");  // held by X's pool until X shuts down
    auto mem = std::make_unique<GlobalUse>(R(), "Mem", &ShutMem);
    auto z = std::make_unique<GlobalUse>(R(), "Z", &ShutZ, std::initializer_list<const char*>{"Mem"});
    auto x = std::make_unique<GlobalUse>(R(), "X", &ShutXReleasingMem);
    // Mem starts with three uses: the explicit one, its handle and the edge from Z. This reset
    // leaves two, and Z's shutdown leaves one.
    mem.reset();
    z.reset();
    EXPECT_EQ(gLog, "Z");
    // X's function logs its letter and then releases the last use of Mem, so the nested sweep logs
    // "M" before X's function returns. The outer sweep finds Mem's function already null and does
    // not run it again.
    x.reset();
    EXPECT_EQ(gLog, "ZXM");
    EXPECT_EQ(R().GetModule("Mem").useCount, 0);
}

TEST_F(ModuleRegistryTest, EdgesOfAShutDownModuleAreGivenBackOnce) {
    GlobalUse c(R(), "C", &ShutC);
    { GlobalUse a(R(), "A", &ShutA, {"C"}); }
    R().ShutdownUnused();
    R().ShutdownUnused();
    // The one use left is C's own handle. If a later sweep returned A's edge again, the count
    // would fall to 0 and C would be shut down early.
    EXPECT_EQ(R().GetModule("C").useCount, 1);
    EXPECT_EQ(gLog, "A");
}

GlobalUseWithMutex* gInodeHandle = nullptr;
// Stays at -1 unless the shutdown function ran and recorded its lock result; the test expects 0.
int gLockResultInShutdown = -1;
void ShutInodeLocking() {
    gLog += "I";
    gLockResultInShutdown = Lock::Lock(gInodeHandle->Mutex().Native());
    if (gLockResultInShutdown == 0) Lock::Unlock(gInodeHandle->Mutex().Native());
}

TEST_F(ModuleRegistryTest, HandleWithMutexKeepsItsMutexThroughTheShutdown) {
    {
        GlobalUseWithMutex inode(R(), "Inode", &ShutInodeLocking, {"Mem"});
        gInodeHandle = &inode;
        // Declared after inode, so it is destroyed first: the mutex is free again before the
        // handle's release runs ShutInodeLocking.
        Lock::ScopedLock hold(inode.Mutex());
        EXPECT_TRUE(inode.Mutex().try_lock()) << "recursive";
        inode.Mutex().unlock();
        EXPECT_EQ(R().GetModule("Inode").useCount, 1);
    }
    EXPECT_EQ(gLog, "I");
    EXPECT_EQ(gLockResultInShutdown, 0);
}

// Atomic because a shutdown function runs on whichever thread makes the release that triggers it.
std::atomic<int> gSharedShutdowns{0};
void ShutShared() {
    gSharedShutdowns++;
}

// Explicit uses may come from any thread; counts must not lose updates.
TEST_F(ModuleRegistryTest, ConcurrentUsesAndDeclarationsKeepCountsExact) {
    gSharedShutdowns = 0;
    R().DeclareModule("Shared", &ShutShared);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            const std::string own = "own" + std::to_string(t);
            // The null function is stored as the empty one, so these modules can still be swept at
            // the end and give back their edges to Shared.
            R().DeclareModule(own.c_str(), nullptr);
            R().AddDependency(own.c_str(), "Shared");
            for (int i = 0; i < 2000; ++i) {
                R().AddModuleUse("Shared");
                // The declaration above holds a use of Shared throughout, so none of these
                // releases can bring the count to zero and the shutdown counter must stay at 0.
                R().ReleaseModule("Shared");
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(R().RecordCount(), 9);
    // Nine uses are the declaration plus one edge from each of the eight own modules. The 16000
    // add and release pairs must cancel out exactly.
    EXPECT_EQ(R().GetModule("Shared").useCount, 9);
    EXPECT_EQ(gSharedShutdowns, 0);
    R().ReleaseModule("Shared");
    // Shared has eight uses left at this point. Each release shuts down one own module and returns
    // its edge, so the eighth brings Shared to zero and runs its function once.
    for (int t = 0; t < 8; ++t) R().ReleaseModule(("own" + std::to_string(t)).c_str());
    EXPECT_EQ(gSharedShutdowns, 1);
    EXPECT_EQ(R().GetModule("Shared").useCount, 0);
}

using ModuleRegistryDeathTest = ModuleRegistryTest;

TEST_F(ModuleRegistryDeathTest, TooManyModulesAborts) {
    // The 32 names fill the record array while the 64-slot index still has room, so it is the
    // record limit that stops the next one. The abort happens in the child process of
    // EXPECT_DEATH.
    for (int i = 0; i < kMaxModules; ++i) R().GetModule(("m" + std::to_string(i)).c_str());
    EXPECT_DEATH(R().GetModule("one-more"), "more than 32 modules");
}

TEST_F(ModuleRegistryDeathTest, TooManyEdgesAborts) {
    // Eight users times sixteen used modules give exactly 128 edges from only 24 modules, which
    // stays below the module limit. The edge from u0 to u1 joins two existing modules, so only the
    // edge pool can overflow.
    for (int user = 0; user < 8; ++user)
        for (int used = 0; used < 16; ++used)
            R().AddDependency(("u" + std::to_string(user)).c_str(), ("d" + std::to_string(used)).c_str());
    EXPECT_DEATH(R().AddDependency("u0", "u1"), "more than 128 dependency edges");
}

// Every module of the core library with exactly the modules it uses (the
// archive library's two modules are compared by its own tests).
TEST(ProcessRegistryTest, CoreModuleTableIsExact) {
    using Table = std::map<std::string, std::set<std::string>>;
    const Registry& r = ProcessRegistry();
    Table table;
    for (int16_t i = 0; i < r.RecordCount(); ++i) {
        const Module& m = r.Record(i);
        // Indexing the map creates an entry even for a module without edges, so modules that use
        // nothing are compared too, and an unexpected extra module fails the test.
        std::set<std::string>& uses = table[m.name];
        for (int16_t e = m.firstEdge; e != -1; e = r.Edge(e).next)
            uses.insert(r.Record(r.Edge(e).usedIndex).name);
    }
    const Table expected = {
        {"Vexmoor::Memory", {}},
        {"Vexmoor::ThreadLocalStorage", {"Vexmoor::Thread", "Vexmoor::Memory"}},
        {"Vexmoor::Thread", {"Vexmoor::Memory"}},
        {"Vexmoor::Time", {}},
        {"Vexmoor::Log", {"Vexmoor::Time"}},
        {"Vexmoor::Inode", {"Vexmoor::Memory"}},
        {"Vexmoor::File", {"Vexmoor::Inode", "Vexmoor::Memory", "Vexmoor::ThreadLocalStorage"}},
        {"Vexmoor::Using::GlobalUse", {"Vexmoor::File", "Vexmoor::Memory"}},
    };
    EXPECT_EQ(table, expected);
}

TEST(ProcessRegistryTest, CoreModulesAreDeclaredWithTheirEdges) {
    Registry& r = ProcessRegistry();
    EXPECT_TRUE(r.Uses("Vexmoor::ThreadLocalStorage", "Vexmoor::Thread"));
    EXPECT_TRUE(r.Uses("Vexmoor::ThreadLocalStorage", "Vexmoor::Memory"));
    EXPECT_TRUE(r.Uses("Vexmoor::Using::GlobalUse", "Vexmoor::File"));
    EXPECT_TRUE(r.Uses("Vexmoor::Using::GlobalUse", "Vexmoor::Memory"));
    const Module& memory = r.GetModule("Vexmoor::Memory");
    // A null function would mean that Memory had already been shut down while the process was
    // still running.
    EXPECT_NE(memory.shutdown, nullptr);
    EXPECT_GE(memory.useCount, 3);  // its handle and two users at least
}

// At exit the static handles go in reverse construction order; the thread-local
// storage module must still shut down before the memory module it uses.
int gExitPipe = -1;
void LogMemoryAtExit() {
    ssize_t n = write(gExitPipe, "M", 1);
    (void)n;
}
void LogTlsAtExit() {
    ssize_t n = write(gExitPipe, "T", 1);
    (void)n;
    // The byte is written first, so "T" marks the start of this module's shutdown, ahead of the
    // work done by Shutdown.
    ThreadLocalStorage::Shutdown();
}

TEST(ProcessRegistryTest, ExitShutsCoreModulesDownInDependencyOrder) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        gExitPipe = fds[1];
        // The child has its own copy of the registry after the fork, so replacing these functions
        // does not affect the parent's modules or its later exit.
        SetModuleCallback("Vexmoor::Memory", &LogMemoryAtExit);
        SetModuleCallback("Vexmoor::ThreadLocalStorage", &LogTlsAtExit);
        exit(0);  // static destructors release the handles
    }
    // The parent must drop its own write end; otherwise the read loop would never see end of file
    // after the child exits and would block.
    close(fds[1]);
    std::string seen;
    char c;
    while (read(fds[0], &c, 1) == 1) seen += c;
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Thread-local storage uses Memory directly and also through Thread, so "M" can come only
    // after both have given back their uses. Comparing the whole string also catches a function
    // that ran twice or not at all.
    EXPECT_EQ(seen, "TM");
}

}  // namespace
}  // namespace Vexmoor::Using
