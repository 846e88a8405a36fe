// Stack walks: by the unwind tables from a stopped thread's registers, by frame pointers where the
// code has no tables and for the calling thread. Each wrapper keeps a frame of its own (and makes no tail
// call), so the skip counts of the layers hold whatever the optimiser does to the callers.
#include <ucontext.h>

#include <cstring>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"

#define VEXMOOR_KEEP_FRAME() asm volatile("" : : "r"(__builtin_frame_address(0)) : "memory")

namespace System_StackCrawl {
namespace {

constexpr uint64_t kPointerMask = 7;
constexpr int kMaxSteps = 256;

// A stopped thread's walk by the unwind tables: a function interrupted before its frame is made
// (a leaf, a prologue, the system's libraries without frame pointers) still leads to its caller.
struct TableWalk {
    unw_context_t context;
    unw_cursor_t cursor;
    bool active = false;
};

bool StartTableWalk(TableWalk& walk, const ThreadState& state) {
    walk.active = false;
    if (state.registerCount == 0 || state.stackPointer == 0) return false;
    std::memset(&walk.context, 0, sizeof walk.context);
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},   {"rdx", REG_RDX},
                      {"rdi", REG_RDI}, {"rsi", REG_RSI}, {"r8", REG_R8},     {"r9", REG_R9},
                      {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},   {"r13", REG_R13},
                      {"r14", REG_R14}, {"r15", REG_R15}, {"rflags", REG_EFL}};
    for (uint32_t i = 0; i < state.registerCount && i < 128; ++i)
        for (const auto& r : kRegisters)
            if (std::strcmp(state.registers[i].name, r.name) == 0)
                walk.context.uc_mcontext.gregs[r.index] = greg_t(state.registers[i].value);
    walk.context.uc_mcontext.gregs[REG_RIP] = greg_t(state.programCounter);
    walk.context.uc_mcontext.gregs[REG_RSP] = greg_t(state.stackPointer);
    walk.context.uc_mcontext.gregs[REG_RBP] = greg_t(state.framePointer);
    uint64_t word = 0;
    walk.active = ReadStackWord(state.stackPointer, &word) &&
                  unw_init_local2(&walk.cursor, &walk.context, UNW_INIT_SIGNAL_FRAME) == 0;
    return walk.active;
}

enum class TableStep { kStepped, kEnded, kNoTables };

// The next outer frame by the tables; the cursor reads the stack directly, so it is only stepped
// while the current frame's stack can be read.
TableStep StepTableWalk(TableWalk& walk, uint64_t sp, uint64_t* pc, uint64_t* fp, uint64_t* slot) {
    unw_proc_info_t procedure;
    if (!walk.active || unw_get_proc_info(&walk.cursor, &procedure) != 0) return TableStep::kNoTables;
    uint64_t word = 0;
    if (!ReadStackWord(sp, &word)) return TableStep::kEnded;
    const bool signalFrame = unw_is_signal_frame(&walk.cursor) > 0;
    const int stepped = unw_step(&walk.cursor);
    if (stepped == 0) return TableStep::kEnded;
    if (stepped < 0) return TableStep::kNoTables;
    unw_word_t ip = 0, nextSp = 0, bp = 0;
    unw_get_reg(&walk.cursor, UNW_REG_IP, &ip);
    unw_get_reg(&walk.cursor, UNW_REG_SP, &nextSp);
    unw_get_reg(&walk.cursor, UNW_X86_64_RBP, &bp);
    if (ip == 0 || (!signalFrame && nextSp <= sp)) return TableStep::kEnded;
    *pc = ip;
    *fp = bp;
    *slot = nextSp - 8;  // the return address lies just below the caller's stack pointer
    return TableStep::kStepped;
}

// The walk itself; `store` receives each frame that is not skipped and answers false to stop.
template <typename Store>
int Walk(const ThreadState* state, int skipCount, uint64_t pc, uint64_t fp, uint64_t sp, Store store) {
    static thread_local TableWalk tables;
    tables.active = false;
    if (state && state->framePointer) StartTableWalk(tables, *state);
    int stored = 0;
    uint64_t slot = sp;
    uint64_t stackPointer = sp;
    for (int j = 0, steps = 0;; ++j) {
        if (j >= skipCount) {
            ++stored;
            if (!store(Frame{pc, fp, slot, 0, {0, 0, 0, 0}})) break;
        }
        if (++steps > kMaxSteps) break;
        if (tables.active) {
            uint64_t nextPc = 0, nextFp = 0, nextSlot = 0;
            const TableStep step = StepTableWalk(tables, stackPointer, &nextPc, &nextFp, &nextSlot);
            if (step == TableStep::kEnded) break;
            if (step == TableStep::kStepped) {
                pc = nextPc;
                fp = nextFp;
                slot = nextSlot;
                stackPointer = nextSlot + 8;
                continue;
            }
            tables.active = false;  // no tables for this code: its frame pointer from here on
        }
        uint64_t words[2];
        if (Vexmoor::Platform::Mach::ReadMemory(uintptr_t(fp), words, sizeof words) != sizeof words) break;
        const uint64_t next = words[0];
        if ((next & kPointerMask) != 0 || next <= fp) break;
        pc = words[1];
        slot = fp + 8;
        stackPointer = fp + 16;
        fp = next;
    }
    return stored;
}

// The skip count a wrapper layer passes down: its own frame lies on the stack only when the walk
// starts at the calling thread's position; a stopped thread's state starts at the interrupted
// code, whose innermost frame is the one a crash report needs first.
int LayerSkip(const ThreadState* state, int skip) {
    return state && state->framePointer ? skip : skip + 1;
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
        start = {state->programCounter, state->framePointer, state->stackPointer, skip};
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
    const int n = WalkStack(frames, max, state, LayerSkip(state, skip));
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkThreadStackDefault(ThreadRecord* record, Frame* frames,
                                                     const ThreadState* state, int skip) {
    const int n = WalkThreadStack(record, frames, kFramesPerThread, state, LayerSkip(state, skip));
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkThreadStack(ThreadRecord* record, const ThreadState* state, int skip) {
    if (!record) return 0;
    const int n = WalkThreadStack(record, record->frames, kFramesPerThread, state, LayerSkip(state, skip));
    record->frameCount = n;
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkStackAddresses(uint64_t* addresses, int max, const ThreadState* state,
                                                 int skip) {
    if (!addresses || max <= 0) return 0;
    Start start{};
    if (state && state->framePointer) {
        start = {state->programCounter, state->framePointer, state->stackPointer, skip};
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
    const int n = WalkStackAddresses(addresses, max, state, LayerSkip(state, skip));
    VEXMOOR_KEEP_FRAME();
    return n;
}

__attribute__((noinline)) int WalkStackResolved(Frame* frames, FrameText* texts, int max,
                                                const ThreadState* state, int skip) {
    if (!frames || !texts || max <= 0) return 0;
    Start start{};
    if (state && state->framePointer) {
        start = {state->programCounter, state->framePointer, state->stackPointer, skip};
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
    const int n = WalkStackResolved(frames, texts, max, state, LayerSkip(state, skip));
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
