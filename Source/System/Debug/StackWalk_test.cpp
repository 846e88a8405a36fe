/*
 * Exercises the stack walks on frame chains whose contents are known, then on live code.
 * Hand-built chains in a vector or in mapped pages give exact expected addresses, including links
 * that must end a walk. Small functions that keep their own frames give the live walks a call
 * chain, and the addresses found are checked by symbol name. The capture test parks worker threads
 * in such a chain, spinning on counters until the shared stop flag is set, so it can check both
 * the captured frames and that the threads run on. Exception texts are compared against a table of
 * kinds and codes.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"

// The empty asm takes the frame address as input, so the function has to set up a frame. It must
// stand between the call and the return: without it the call could become a tail call, and the
// function would vanish from the chain that the tests look for.
#define KEEP_FRAME() asm volatile("" : : "r"(__builtin_frame_address(0)) : "memory")

namespace System_StackCrawl {
namespace {

// A frame chain in memory: frame i is two words {next frame pointer, return address 0x10000 + i}.
struct Chain {
    // Each link is an address inside this vector, so it must not grow after construction, and a
    // copied Chain would still link into the words of its source.
    std::vector<uint64_t> words;
    explicit Chain(size_t frames) : words(frames * 2 + 2, 0) {
        for (size_t i = 0; i < frames; ++i) {
            // The last frame's link is 0, which ends both kinds of walk: Walk because 0 is not
            // above the current frame, GetCallerAddressesFrom because it is not above 0xFFF.
            words[i * 2] = i + 1 < frames ? Address(i + 1) : 0;
            words[i * 2 + 1] = 0x10000 + i;
        }
    }
    uint64_t Address(size_t frame) const { return uint64_t(reinterpret_cast<uintptr_t>(&words[frame * 2])); }
    // The register count stays 0 after InitThreadState, so StartTableWalk refuses this state and
    // the walk follows the frame pointers of the chain. The stack pointer is then only reported as
    // the slot of the first frame and never read through.
    ThreadState State() const {
        ThreadState state;
        InitThreadState(&state);
        state.programCounter = 0x9000;
        state.framePointer = Address(0);
        state.stackPointer = Address(0) - 64;
        state.threadPort = 4242;
        return state;
    }
};

TEST(StackCrawlWalk, AWalkFromAStateStartsAtTheInterruptedCodeThroughEveryLayer) {
    Chain chain(6);
    const ThreadState state = chain.State();
    // WalkThreadStackDefault takes no maximum and may store kFramesPerThread frames, so the array
    // has to be at least that long.
    Frame frames[64];
    ASSERT_EQ(WalkStack(frames, 64, &state, 0), 6);
    EXPECT_EQ(frames[0].returnAddress, 0x9000u) << "the interrupted code is the innermost frame";
    EXPECT_EQ(frames[1].returnAddress, 0x10000u);
    // A frame pairs a return address with the frame pointer of the code it returns to. Here
    // 0x10000 is read from chain frame 0, so its slot is Address(0) + 8 while its frame pointer is
    // already Address(1).
    EXPECT_EQ(frames[1].framePointer, chain.Address(1));
    EXPECT_EQ(frames[1].slotAddress, chain.Address(0) + 8);
    // Six results from six chain frames: 0x9000 comes from the state, then 0x10000 to 0x10004.
    // Frame 5 holds 0x10005, but its zero link ends the walk before that address is taken.
    EXPECT_EQ(frames[5].returnAddress, 0x10004u);

    // The wrapper layers' own frames are not on the stopped thread's stack: none is left out for them.
    ThreadRecord record;
    memset(&record, 0, sizeof record);
    ASSERT_EQ(WalkThreadStack(&record, frames, 64, &state, 0), 6);
    EXPECT_EQ(frames[0].returnAddress, 0x9000u);
    EXPECT_EQ(record.threadPort, 4242u);
    ASSERT_EQ(WalkThreadStackDefault(&record, frames, &state, 0), 6);
    EXPECT_EQ(frames[0].returnAddress, 0x9000u);
    // This overload stores into the record's own frames and is the one that sets frameCount; the
    // overloads given a separate array leave the count alone.
    ASSERT_EQ(WalkThreadStack(&record, &state, 0), 6);
    EXPECT_EQ(record.frameCount, 6);
    EXPECT_EQ(record.frames[1].returnAddress, 0x10000u);

    uint64_t addresses[8];
    ASSERT_EQ(WalkStackAddresses(addresses, 8, &state, 1), 5) << "a skip asked for is still taken";
    EXPECT_EQ(addresses[0], 0x10000u);
    EXPECT_EQ(WalkStack(frames, 2, &state, 0), 2) << "the maximum ends the walk";
    EXPECT_EQ(WalkStack(frames, 0, &state, 0), 0);
}

struct BrokenLinkCase {
    const char* name;
    uint64_t (*next)(const Chain& chain);  // the link written into frame 2
};

// Each case trips just one check: Address(1) is aligned but lies below frame 2, and Address(3) + 4
// lies above it but is misaligned. The results are 0x9000, 0x10000 and 0x10001; the bad link is
// found before 0x10002 is taken, hence 3.
TEST(StackCrawlWalk, ABadLinkEndsTheWalkAfterTheCurrentFrame) {
    const BrokenLinkCase cases[] = {
        {"not above", [](const Chain& c) { return c.Address(1); }},
        {"misaligned", [](const Chain& c) { return c.Address(3) + 4; }},
    };
    for (const BrokenLinkCase& c : cases) {
        Chain chain(8);
        chain.words[2 * 2] = c.next(chain);
        const ThreadState state = chain.State();
        Frame frames[16];
        EXPECT_EQ(WalkStack(frames, 16, &state, 0), 3) << c.name;
    }
}

TEST(StackCrawlWalk, AnUnreadableFrameEndsTheWalkWithTheFramesFound) {
    auto* pages = static_cast<uint64_t*>(
        mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // 512 words of 8 bytes are 4096 bytes, so this is the start of the second page, as mprotect
    // needs a page-aligned address.
    ASSERT_EQ(mprotect(pages + 512, 4096, PROT_NONE), 0);
    pages[0] = uint64_t(reinterpret_cast<uintptr_t>(&pages[2]));
    pages[1] = 0x10000;
    pages[2] = uint64_t(reinterpret_cast<uintptr_t>(&pages[512]));  // above, aligned, unreadable
    pages[3] = 0x10001;
    ThreadState state;
    InitThreadState(&state);
    state.framePointer = uint64_t(reinterpret_cast<uintptr_t>(pages));
    state.programCounter = 0x9000;
    Frame frames[8];
    // The link to pages[512] passes the order and alignment checks, so 0x10001 is stored first;
    // only the next read fails and ends the walk.
    ASSERT_EQ(WalkStack(frames, 8, &state, 0), 3);
    EXPECT_EQ(frames[2].returnAddress, 0x10001u);
    munmap(pages, 8192);
}

TEST(StackCrawlWalk, ALongChainEndsAfter256StepsAndARecordHoldsFifty) {
    Chain chain(400);
    const ThreadState state = chain.State();
    std::vector<Frame> frames(1000);
    // The step limit is tested after a frame is stored: the 257th frame is kept, then the step
    // count reaches 257, exceeds 256 and ends the walk. Both the chain of 400 and the room for
    // 1000 are larger, so nothing else can stop it.
    EXPECT_EQ(WalkStack(frames.data(), 1000, &state, 0), 257);
    ThreadRecord record;
    memset(&record, 0, sizeof record);
    EXPECT_EQ(WalkThreadStack(&record, &state, 0), kFramesPerThread);
    EXPECT_EQ(record.frameCount, kFramesPerThread);
    // Index 0 is the interrupted code, so chain addresses are shifted by one: entry 49 holds the
    // address of chain frame 48.
    EXPECT_EQ(record.frames[49].returnAddress, 0x10000u + 48);
}

TEST(StackCrawlWalk, CallerAddressesFromAChainOfFiveFrames) {
    Chain chain(5);
    uint64_t addresses[16];
    int count = 16;
    // This walk has no program counter to start from, and it takes a frame's address before it
    // looks at the link. All five addresses are therefore reached, and the skip of 1 leaves
    // 0x10001 to 0x10004.
    EXPECT_TRUE(GetCallerAddressesFrom(chain.Address(0), addresses, &count, 1));
    ASSERT_EQ(count, 4);
    EXPECT_EQ(addresses[0], 0x10001u);
    EXPECT_EQ(addresses[3], 0x10004u);
    // The count carries the room in and the number stored out, so it is set again before each
    // call.
    count = 2;
    EXPECT_TRUE(GetCallerAddressesFrom(chain.Address(0), addresses, &count, 0));
    EXPECT_EQ(count, 2);

    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    // Frame 2 now links to an unreadable page. The page may lie above or below the chain, since
    // this walk, unlike WalkStack, does not require links to rise.
    chain.words[2 * 2] = uint64_t(reinterpret_cast<uintptr_t>(page));
    count = 16;
    // A failed read gives false, whereas a zero link or a full array gives true. The three
    // addresses found before the failure are still counted.
    EXPECT_FALSE(GetCallerAddressesFrom(chain.Address(0), addresses, &count, 0));
    EXPECT_EQ(count, 3);
    munmap(page, 4096);
}

std::string NameOf(uint64_t address) {
    char name[1024];
    uint32_t offset = 0;
    SymbolicateAddress(address, name, sizeof name, &offset, nullptr, 0, nullptr);
    return name;
}

// Functions with frames of their own, so the live walks have a chain to follow in any build.
__attribute__((noinline)) int LiveInner(Frame* frames, int max) {
    const int n = WalkStack(frames, max, nullptr, 0);
    KEEP_FRAME();
    return n;
}
__attribute__((noinline)) int LiveMiddle(Frame* frames, int max) {
    const int n = LiveInner(frames, max);
    KEEP_FRAME();
    return n;
}
__attribute__((noinline)) int LiveOuter(Frame* frames, int max) {
    const int n = LiveMiddle(frames, max);
    KEEP_FRAME();
    return n;
}

__attribute__((noinline)) bool CallerInner(uint64_t* addresses, int* count) {
    const bool ok = GetCallerAddresses(addresses, count, 0);
    KEEP_FRAME();
    return ok;
}
__attribute__((noinline)) bool CallerOuter(uint64_t* addresses, int* count) {
    const bool ok = CallerInner(addresses, count);
    KEEP_FRAME();
    return ok;
}

TEST(StackCrawlWalk, TheLiveWalkStartsAtTheCallerOfTheWalksCaller) {
    Frame frames[8];
    ASSERT_GE(LiveOuter(frames, 8), 2);
    // Without a state the walk starts inside WalkStack and skips two entries, the positions in
    // WalkStack and in LiveInner. The first frame stored is thus the return address into
    // LiveMiddle.
    EXPECT_NE(NameOf(frames[0].returnAddress).find("LiveMiddle"), std::string::npos)
        << NameOf(frames[0].returnAddress);
    EXPECT_NE(NameOf(frames[1].returnAddress).find("LiveOuter"), std::string::npos)
        << NameOf(frames[1].returnAddress);

    uint64_t addresses[4];
    int count = 4;
    CallerOuter(addresses, &count);
    ASSERT_GE(count, 2);
    // GetCallerAddresses starts from its own frame, whose return address lies in CallerInner, so
    // with a skip of 0 the direct caller is reported, one level further in than by WalkStack.
    EXPECT_NE(NameOf(addresses[0]).find("CallerInner"), std::string::npos) << NameOf(addresses[0]);
    EXPECT_NE(NameOf(addresses[1]).find("CallerOuter"), std::string::npos) << NameOf(addresses[1]);
}

TEST(StackCrawlWalk, CanReadAnswersForWholeRanges) {
    uint64_t word = 0x55;
    uint64_t value = 0;
    EXPECT_TRUE(CanRead(uint64_t(reinterpret_cast<uintptr_t>(&word)), 8));
    EXPECT_TRUE(CanReadWord(uint64_t(reinterpret_cast<uintptr_t>(&word)), &value));
    EXPECT_EQ(value, 0x55u);
    EXPECT_FALSE(CanRead(8, 8));
    EXPECT_FALSE(CanReadWord(8, &value));
}

// ---- The all-thread capture --------------------------------------------------

std::atomic<bool> gStop{false};
std::atomic<int> gRunning{0};

// Builtins, not the atomic class's members: no call leaves this frame even in unoptimised builds.
__attribute__((noinline)) void SpinLevel3(std::atomic<uint64_t>* counter) {
    // Relaxed order is enough, as the flag and the counter guard no other data.
    auto* stop = reinterpret_cast<bool*>(&gStop);
    auto* count = reinterpret_cast<uint64_t*>(counter);
    while (!__atomic_load_n(stop, __ATOMIC_RELAXED)) __atomic_fetch_add(count, 1, __ATOMIC_RELAXED);
    KEEP_FRAME();
}
__attribute__((noinline)) void SpinLevel2(std::atomic<uint64_t>* counter) {
    SpinLevel3(counter);
    KEEP_FRAME();
}
__attribute__((noinline)) void SpinLevel1(std::atomic<uint64_t>* counter) {
    SpinLevel2(counter);
    KEEP_FRAME();
}

TEST(StackCrawlCapture, CaptureWalksTheOtherThreadsAndLetsThemGoOn) {
    constexpr int kWorkers = 4;
    std::atomic<uint64_t> counters[kWorkers];
    std::atomic<uint32_t> ports[kWorkers];
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        // Zero means not started yet to the wait below, so both values are set before the thread
        // exists.
        counters[i] = 0;
        ports[i] = 0;
        // The index is copied because the loop goes on changing it; the arrays are captured by
        // reference and outlive the workers, which are joined at the end.
        workers.emplace_back([&, i] {
            ports[i] = Vexmoor::Platform::Mach::CurrentThread();
            SpinLevel1(&counters[i]);
        });
    }
    // A counter rises only inside SpinLevel3, so once it is not zero the worker has entered the
    // whole chain that the capture is expected to show.
    for (int i = 0; i < kWorkers; ++i)
        while (ports[i].load() == 0 || counters[i].load() == 0) std::this_thread::yield();

    static ThreadRecord records[100];
    const int count = CaptureThreads(records, 100, Vexmoor::Platform::Mach::CurrentThread(), 0);
    // The process may have threads besides the workers, so the count is a lower bound and records
    // with other ports are passed over.
    ASSERT_GE(count, kWorkers);
    int walked = 0;
    for (int r = 0; r < count; ++r) {
        EXPECT_NE(records[r].threadPort, Vexmoor::Platform::Mach::CurrentThread())
            << "the caller is left out";
        for (int i = 0; i < kWorkers; ++i) {
            if (records[r].threadPort != ports[i]) continue;
            ASSERT_GE(records[r].frameCount, 1);
            // Innermost first: the interrupted code, then its callers in order.
            ASSERT_GE(records[r].frameCount, 3);
            if (NameOf(records[r].frames[0].returnAddress).find("SpinLevel3") != std::string::npos &&
                NameOf(records[r].frames[1].returnAddress).find("SpinLevel2") != std::string::npos &&
                NameOf(records[r].frames[2].returnAddress).find("SpinLevel1") != std::string::npos)
                ++walked;
        }
    }
    EXPECT_EQ(walked, kWorkers);

    // With room for two, two are recorded; every thread runs on afterwards.
    EXPECT_EQ(CaptureThreads(records, 2, 0, 0), 2);
    // The counts are read after both captures, and each worker must move past its own. A thread
    // left stopped would make the wait below hang rather than fail an expectation.
    uint64_t seen[kWorkers];
    for (int i = 0; i < kWorkers; ++i) seen[i] = counters[i].load();
    for (int i = 0; i < kWorkers; ++i)
        while (counters[i].load() == seen[i]) std::this_thread::yield();
    gStop = true;
    for (std::thread& worker : workers) worker.join();
}

TEST(StackCrawlCapture, RegistersOfAThreadThatCannotBeReadAreLeftEmpty) {
    ThreadState state;
    InitThreadState(&state);
    CaptureRegisters(&state, 1);  // not a stopped thread of ours
    EXPECT_EQ(state.registerCount, 0u);
    EXPECT_EQ(state.threadPort, 1u);
}

struct ExceptionCase {
    int exception;
    std::vector<uint64_t> codes;
    const char* text;
    const char* description;
};

TEST(StackCrawlCapture, ExceptionTextsNameTheKindAndCodes) {
    // A bad access with two codes lists both in hex, padded to eight digits but not cut: 0x1c
    // gives 0000001c, while 0x7fff12345678 keeps its twelve. With one code, or with an arithmetic
    // code that has no name such as 9, only the kind remains.
    const ExceptionCase cases[] = {
        {1, {1, 0x1c}, "EXC_BAD_ACCESS (00000001)", "EXC_BAD_ACCESS KERN_INVALID_ADDRESS 00000001 0000001c"},
        {1,
         {2, 0x7fff12345678},
         "EXC_BAD_ACCESS (00000001)",
         "EXC_BAD_ACCESS KERN_PROTECTION_FAILURE 00000002 7fff12345678"},
        {1, {1}, "EXC_BAD_ACCESS (00000001)", "EXC_BAD_ACCESS"},
        {2, {1}, "EXC_BAD_INSTRUCTION (00000002)", "EXC_BAD_INSTRUCTION EXC_I386_INVOP"},
        {3, {1}, "EXC_ARITHMETIC (00000003)", "EXC_ARITHMETIC EXC_I386_DIV"},
        {3, {8}, "EXC_ARITHMETIC (00000003)", "EXC_ARITHMETIC EXC_I386_SSEEXTERR"},
        {3, {9}, "EXC_ARITHMETIC (00000003)", "EXC_ARITHMETIC"},
        {6, {}, "EXC_BREAKPOINT (00000006)", "EXC_BREAKPOINT"},
        {12, {}, "UNKNOWN EXCEPTION (0000000c)", "UNKNOWN EXCEPTION"},
    };
    for (const ExceptionCase& c : cases) {
        char text[80];
        char description[256];
        // Cases without codes pass a count of 0, and data() of an empty vector may be null.
        DescribeException(c.exception, c.codes.data(), int(c.codes.size()), text, sizeof text, description,
                          sizeof description);
        EXPECT_STREQ(text, c.text);
        EXPECT_STREQ(description, c.description);
    }
}

}  // namespace
}  // namespace System_StackCrawl
