#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"

#define KEEP_FRAME() asm volatile("" : : "r"(__builtin_frame_address(0)) : "memory")

namespace System_StackCrawl {
namespace {

std::string NameOf(uint64_t address) {
    char name[1024];
    uint32_t offset = 0;
    SymbolicateAddress(address, name, sizeof name, &offset, nullptr, 0, nullptr);
    return name;
}

bool Names(uint64_t address, const char* function) {
    return NameOf(address).find(function) != std::string::npos;
}

TEST(StackCrawlBacktrace, AnotherArchitectureIsRefused) {
    ThreadState state;
    InitThreadState(&state);
    BacktraceFrame frames[4];
    int count = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TaskBacktrace(Intel32BacktraceArch(), &state, 0, 0, frames, 4, &count), 45);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "TaskBacktrace: Cross architecture backtrace not supported because of problems finding _sigtramp.\n");
    EXPECT_EQ(count, 0);
}

// A chain in memory: frame i is {next frame pointer, return address}. Return addresses point into
// a real function (readable) except where a case says otherwise.
struct Chain {
    std::vector<uint64_t> words;
    explicit Chain(size_t frames, uint64_t returnAddress) : words(frames * 2, 0) {
        for (size_t i = 0; i < frames; ++i) {
            words[i * 2] = i + 1 < frames ? Address(i + 1) : 0;
            words[i * 2 + 1] = returnAddress + i;
        }
    }
    uint64_t Address(size_t frame) const { return uint64_t(reinterpret_cast<uintptr_t>(&words[frame * 2])); }
};

TEST(StackCrawlBacktrace, FramesCarryTheirFlagsAndTheWalkStopsAtTheLimits) {
    const uint64_t code = uint64_t(reinterpret_cast<uintptr_t>(&MakeProgramId));
    Chain chain(5, code);
    chain.words[2 * 2 + 1] = 0x10;  // frame 2's return address is unreadable
    ThreadState state;
    InitThreadState(&state);
    state.programCounter = code;
    state.framePointer = chain.Address(0);
    state.stackPointer = chain.Address(0) - 32;

    BacktraceFrame frames[16];
    int count = 0;
    ASSERT_EQ(TaskBacktrace(LocalBacktraceArch(), &state, 0, 0, frames, 16, &count), 0);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(frames[0].programCounter, code);
    EXPECT_EQ(frames[0].flags, 0u);
    EXPECT_EQ(frames[3].programCounter, 0x10u);
    EXPECT_EQ(frames[3].flags, kBacktracePcUnreadable);
    EXPECT_EQ(frames[5].framePointer, 0u);
    EXPECT_EQ(frames[5].flags & kBacktraceNoFramePointer, kBacktraceNoFramePointer) << "the chain's end";

    // An upper stack limit ends the walk at the first frame at or above it.
    ASSERT_EQ(TaskBacktrace(LocalBacktraceArch(), &state, 0, chain.Address(2), frames, 16, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(frames[2].flags & kBacktraceNoFramePointer, kBacktraceNoFramePointer);
    // Frames beyond the maximum are not walked.
    ASSERT_EQ(TaskBacktrace(LocalBacktraceArch(), &state, 0, 0, frames, 2, &count), 0);
    EXPECT_EQ(count, 2);
}

__attribute__((noinline)) void ThreadLevel3(uint32_t flags, uint64_t* addresses, int* count, int skip) {
    BacktraceThread(flags, addresses, count, 0, skip);
    KEEP_FRAME();
}
__attribute__((noinline)) void ThreadLevel2(uint32_t flags, uint64_t* addresses, int* count, int skip) {
    ThreadLevel3(flags, addresses, count, skip);
    KEEP_FRAME();
}
__attribute__((noinline)) void ThreadLevel1(uint32_t flags, uint64_t* addresses, int* count, int skip) {
    ThreadLevel2(flags, addresses, count, skip);
    KEEP_FRAME();
}

struct OwnThreadCase {
    const char* name;
    uint32_t flags;
    int skip;
    const char* first;  // the function the first address lies in
};

// The own frames are dropped up to this function's frame and one more; then the skip.
TEST(StackCrawlBacktrace, BacktraceThreadDropsItsOwnFramesThenTheSkip) {
    const OwnThreadCase cases[] = {
        {"task walk", 0, 0, "ThreadLevel2"},
        {"task walk, skip 1", 0, 1, "ThreadLevel1"},
        {"plain walk", 2, 0, "ThreadLevel1"},
    };
    for (const OwnThreadCase& c : cases) {
        uint64_t addresses[16];
        int count = 16;
        ThreadLevel1(c.flags, addresses, &count, c.skip);
        ASSERT_GE(count, 1) << c.name;
        EXPECT_TRUE(Names(addresses[0], c.first)) << c.name << ": " << NameOf(addresses[0]);
    }
    uint64_t one[1];
    int count = 1;
    ThreadLevel1(0, one, &count, 0);
    EXPECT_EQ(count, 1) << "at most count addresses";
}

struct Spin {
    std::atomic<uint64_t> counter{0};
    std::atomic<bool> stop{false};
};

// Builtins, not the atomic class's members: no call leaves this frame even in unoptimised builds.
__attribute__((noinline)) void SpinLevel3(Spin* spin) {
    auto* stop = reinterpret_cast<bool*>(&spin->stop);
    auto* counter = reinterpret_cast<uint64_t*>(&spin->counter);
    while (!__atomic_load_n(stop, __ATOMIC_RELAXED)) __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
    KEEP_FRAME();
}
__attribute__((noinline)) void SpinLevel2(Spin* spin) {
    SpinLevel3(spin);
    KEEP_FRAME();
}
__attribute__((noinline)) void SpinLevel1(Spin* spin) {
    SpinLevel2(spin);
    KEEP_FRAME();
}

struct Spinner {
    Spin spin;
    std::atomic<uint64_t>& counter = spin.counter;
    std::atomic<uint32_t> port{0};
    std::thread thread;
    Spinner() {
        thread = std::thread([this] {
            port = Vexmoor::Platform::Mach::CurrentThread();
            SpinLevel1(&spin);
        });
        while (port.load() == 0 || counter.load() == 0) std::this_thread::yield();
    }
    ~Spinner() {
        spin.stop = true;
        thread.join();
    }
};

TEST(StackCrawlBacktrace, AnotherThreadIsWalkedFromItsRegisters) {
    Spinner spinner;
    uint64_t addresses[16];
    int count = 16;
    BacktraceThread(0, addresses, &count, spinner.port, 0);
    ASSERT_GE(count, 3);
    EXPECT_TRUE(Names(addresses[0], "SpinLevel3")) << NameOf(addresses[0]);
    EXPECT_TRUE(Names(addresses[1], "SpinLevel2")) << NameOf(addresses[1]);
    EXPECT_TRUE(Names(addresses[2], "SpinLevel1")) << NameOf(addresses[2]);
    const uint64_t seen = spinner.counter.load();
    while (spinner.counter.load() == seen) std::this_thread::yield();
}

// ---- Crossing a signal handler's frame -----------------------------------------

BacktraceFrame gHandlerFrames[64];
std::atomic<int> gHandlerCount{-1};

__attribute__((noinline)) void OnSignal(int) {
    int count = 0;
    BacktraceSelf(0, 0, gHandlerFrames, 64, &count);
    gHandlerCount = count;
    KEEP_FRAME();
}

TEST(StackCrawlBacktrace, AWalkInsideASignalHandlerCrossesIntoTheInterruptedCode) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    Spinner spinner;
    ASSERT_EQ(pthread_kill(spinner.thread.native_handle(), SIGUSR1), 0);
    while (gHandlerCount.load() < 0) std::this_thread::yield();
    const int count = std::min(gHandlerCount.load(), 64);
    int crossed = -1;
    for (int i = 0; i < count; ++i)
        if (gHandlerFrames[i].flags & kBacktraceSignalFrame) crossed = i;
    ASSERT_GE(crossed, 0) << "no signal frame among " << count;
    ASSERT_GT(count, crossed + 2);
    EXPECT_TRUE(Names(gHandlerFrames[crossed + 1].programCounter, "SpinLevel3"))
        << NameOf(gHandlerFrames[crossed + 1].programCounter);
    EXPECT_TRUE(Names(gHandlerFrames[crossed + 2].programCounter, "SpinLevel2"))
        << NameOf(gHandlerFrames[crossed + 2].programCounter);
}

// ---- Texts ---------------------------------------------------------------------------

__attribute__((noinline)) char* TextLevel2(uint32_t flags, int limit) {
    char* text = BacktraceText(flags, limit, 0);
    KEEP_FRAME();
    return text;
}
__attribute__((noinline)) char* TextLevel1(uint32_t flags, int limit) {
    char* text = TextLevel2(flags, limit);
    KEEP_FRAME();
    return text;
}

TEST(StackCrawlBacktrace, WithoutFlagBitZeroTheTextHoldsTheCallingThreadOnly) {
    Spinner spinner;
    char* text = TextLevel1(0, 0);
    ASSERT_NE(text, nullptr);
    const std::string body = text;
    free(text);
    char title[64];
    snprintf(title, sizeof title, " 0x%08x (Current)\n", Vexmoor::Platform::Mach::CurrentThread());
    EXPECT_NE(body.find(title), std::string::npos) << body;
    EXPECT_EQ(body.find("Thread "), body.rfind("Thread ")) << "one block: " << body;
    char other[32];
    snprintf(other, sizeof other, "0x%08x", spinner.port.load());
    EXPECT_EQ(body.find(other), std::string::npos);
    EXPECT_NE(body.find("  0 0x"), std::string::npos);
    EXPECT_NE(body.find("TextLevel1"), std::string::npos) << body;
    EXPECT_EQ(body.substr(body.size() - 3), "\n\n\n");
}

TEST(StackCrawlBacktrace, WithFlagBitZeroEveryThreadIsListedAndRunsOnAfterwards) {
    Spinner spinner;
    char* text = TextLevel1(1, 2);
    ASSERT_NE(text, nullptr);
    const std::string body = text;
    free(text);
    char other[32];
    snprintf(other, sizeof other, "0x%08x\n", spinner.port.load());
    const size_t block = body.find(other);
    ASSERT_NE(block, std::string::npos) << body;
    const std::string lines = body.substr(block, body.find("\n\n\n", block) - block);
    EXPECT_NE(lines.find("SpinLevel3"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("  2 0x"), std::string::npos) << "the limit caps every thread at two: " << lines;
    const uint64_t seen = spinner.counter.load();
    while (spinner.counter.load() == seen) std::this_thread::yield();
}

}  // namespace
}  // namespace System_StackCrawl
