// Frame-pointer walks. Each wrapper keeps a frame of its own (and makes no tail call), so the skip
// counts of the layers hold whatever the optimiser does to the callers.
#include <cstring>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"

#define VEXMOOR_KEEP_FRAME() asm volatile("" : : "r"(__builtin_frame_address(0)) : "memory")

namespace System_StackCrawl {
namespace {

constexpr uint64_t kPointerMask = 7;
constexpr int kMaxSteps = 256;

// The walk itself; `store` receives each frame that is not skipped and answers false to stop.
template <typename Store>
int Walk(const ThreadState* state, int skipCount, uint64_t pc, uint64_t fp, uint64_t sp, Store store) {
    int stored = 0;
    uint64_t slot = sp;
    for (int j = 0, steps = 0;; ++j) {
        if (j >= skipCount) {
            ++stored;
            if (!store(Frame{pc, fp, slot, 0, {0, 0, 0, 0}})) break;
        }
        uint64_t words[2];
        if (Vexmoor::Platform::Mach::ReadMemory(uintptr_t(fp), words, sizeof words) != sizeof words) break;
        const uint64_t next = words[0];
        if ((next & kPointerMask) != 0 || next <= fp || ++steps > kMaxSteps) break;
        pc = words[1];
        slot = fp + 8;
        fp = next;
    }
    (void)state;
    return stored;
}

// Start of a walk: the state's position, or the position of the walk's own caller.
struct Start {
    uint64_t pc, fp, sp;
    int skipCount;
};

}  // namespace

void InitThreadState(ThreadState* state) {
    if (state) memset(state, 0, sizeof *state);
}

__attribute__((noinline)) void GetCurrentFrame(uint64_t* programCounter, uint64_t* framePointer,
                                               uint64_t* stackPointer) {
    auto* own = static_cast<uint64_t*>(__builtin_frame_address(0));
    uint64_t callerFrame = 0;
    ReadStackWord(uint64_t(reinterpret_cast<uintptr_t>(own)), &callerFrame);
    if (programCounter) *programCounter = uint64_t(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    if (framePointer) *framePointer = callerFrame;
    if (stackPointer) *stackPointer = uint64_t(reinterpret_cast<uintptr_t>(own)) + 16;
    VEXMOOR_KEEP_FRAME();
}

__attribute__((noinline)) int WalkStack(Frame* frames, int max, const ThreadState* state, int skip) {
    if (!frames || max <= 0) return 0;
    Start start{};
    if (state && state->framePointer) {
        start = {state->programCounter, state->framePointer, state->stackPointer, skip + 1};
    } else {
        GetCurrentFrame(&start.pc, &start.fp, &start.sp);
        start.skipCount = skip + 2;
    }
    int stored = 0;
    const int n = Walk(state, start.skipCount, start.pc, start.fp, start.sp, [&](const Frame& frame) {
        frames[stored++] = frame;
        return stored < max;
    });
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkThreadStack(ThreadRecord* record, Frame* frames, int max,
                                              const ThreadState* state, int skip) {
    if (record) record->threadPort = state ? state->threadPort : Vexmoor::Platform::Mach::CurrentThread();
    const int n = WalkStack(frames, max, state, skip + 1);
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkThreadStackDefault(ThreadRecord* record, Frame* frames,
                                                     const ThreadState* state, int skip) {
    const int n = WalkThreadStack(record, frames, kFramesPerThread, state, skip + 1);
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkThreadStack(ThreadRecord* record, const ThreadState* state, int skip) {
    if (!record) return 0;
    const int n = WalkThreadStack(record, record->frames, kFramesPerThread, state, skip + 1);
    record->frameCount = n;
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkStackAddresses(uint64_t* addresses, int max, const ThreadState* state,
                                                 int skip) {
    if (!addresses || max <= 0) return 0;
    Start start{};
    if (state && state->framePointer) {
        start = {state->programCounter, state->framePointer, state->stackPointer, skip + 1};
    } else {
        GetCurrentFrame(&start.pc, &start.fp, &start.sp);
        start.skipCount = skip + 2;
    }
    int stored = 0;
    const int n = Walk(state, start.skipCount, start.pc, start.fp, start.sp, [&](const Frame& frame) {
        addresses[stored++] = frame.returnAddress;
        return stored < max;
    });
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkThreadStackAddresses(ThreadRecord* record, uint64_t* addresses, int max,
                                                       const ThreadState* state, int skip) {
    if (record) record->threadPort = state ? state->threadPort : Vexmoor::Platform::Mach::CurrentThread();
    const int n = WalkStackAddresses(addresses, max, state, skip + 1);
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkStackResolved(Frame* frames, FrameText* texts, int max,
                                                const ThreadState* state, int skip) {
    if (!frames || !texts || max <= 0) return 0;
    Start start{};
    if (state && state->framePointer) {
        start = {state->programCounter, state->framePointer, state->stackPointer, skip + 1};
    } else {
        GetCurrentFrame(&start.pc, &start.fp, &start.sp);
        start.skipCount = skip + 2;
    }
    int stored = 0;
    const int n = Walk(state, start.skipCount, start.pc, start.fp, start.sp, [&](const Frame& frame) {
        frames[stored] = frame;
        ResolveFrame(&texts[stored], frame.returnAddress, 2);
        ++stored;
        return stored < max;
    });
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkThreadStackResolved(ThreadRecord* record, Frame* frames, FrameText* texts,
                                                      int max, const ThreadState* state, int skip) {
    if (record) record->threadPort = state ? state->threadPort : Vexmoor::Platform::Mach::CurrentThread();
    const int n = WalkStackResolved(frames, texts, max, state, skip + 1);
    VEXMOOR_KEEP_FRAME();
    return n;
}

bool CanRead(uint64_t address, size_t length) {
    return Vexmoor::Platform::Mach::CanRead(uintptr_t(address), length);
}

bool CanReadWord(uint64_t address, uint64_t* value) {
    return ReadStackWord(address, value);
}

bool GetCallerAddressesFrom(uint64_t framePointer, uint64_t* addresses, int* count, int skip) {
    const int room = count ? *count : 0;
    int stored = 0;
    bool result = true;
    uint64_t fp = framePointer;
    while (stored < room) {
        if (fp <= 0xFFF || (fp & kPointerMask) != 0) break;
        uint64_t words[2];
        if (Vexmoor::Platform::Mach::ReadMemory(uintptr_t(fp), words, sizeof words) != sizeof words) {
            result = false;
            break;
        }
        const uint64_t returnAddress = words[1];
        if (returnAddress <= 0xFFF) break;
        if (skip > 0)
            --skip;
        else
            addresses[stored++] = returnAddress;
        fp = words[0];
    }
    if (count) *count = stored;
    return result;
}

__attribute__((noinline)) bool GetCallerAddresses(uint64_t* addresses, int* count, int skip) {
    const bool result = GetCallerAddressesFrom(
        uint64_t(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))), addresses, count, skip);
    VEXMOOR_KEEP_FRAME();
    return result;
}

}  // namespace System_StackCrawl
