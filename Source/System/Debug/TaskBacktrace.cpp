// TaskBacktrace: a frame-pointer walk that reads the target's memory only through reads that fail
// cleanly, per-architecture frame operations, and crossing of signal-handler frames; with the
// return-address lists and the all-thread backtrace text built on it.
#include <signal.h>
#include <sys/utsname.h>
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"
#include "System/String/String.h"

// Placed after a call, it gives the function work still to do, so the call cannot become a tail
// call and the function's own frame remains on the stack while it is walked.
#define VEXMOOR_KEEP_FRAME() asm volatile("" : : "r"(__builtin_frame_address(0)) : "memory")

namespace System_StackCrawl {
namespace Mach = Vexmoor::Platform::Mach;

namespace {

// Marks a return address that could not be read. PcCheck64 rejects it, so such a frame ends up
// flagged as unreadable.
constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr int kErrorShortRead = 5;
constexpr int kErrorInvalid = 22;
constexpr int kErrorCrossArchitecture = 45;
constexpr int kErrorNotImplemented = 78;

// Frames are appended here: stored while there is room, always counted.
struct FrameSink {
    BacktraceFrame* frames;
    int max;
    int count;
    // Returns null when there is no room, so callers must test the result before adding flags.
    // With max 2, a third call stores nothing but raises count to 3.
    BacktraceFrame* Add(uint64_t pc, uint64_t fp, uint32_t flags) {
        BacktraceFrame* frame = count < max && frames ? &frames[count] : nullptr;
        if (frame) *frame = {pc, fp, flags};
        ++count;
        return frame;
    }
};

bool ReadPointer(uint64_t address, uint64_t* value) {
    return ReadStackWord(address, value);
}

}  // namespace

// One architecture's constants and frame operations. firstFrame and signalFrame return 0 or an
// error code; pcCheck and returnAddress return whether they succeeded.
struct BacktraceArch {
    uint32_t cpuType;
    uint32_t cpuSubtype;
    bool is64;
    int byteOrder;  // 1 little-endian, 2 big-endian
    // Bits that must be zero in a frame pointer: with 0x7, a value that is not a multiple of 8
    // ends the walk.
    uint64_t alignMask;
    int (*firstFrame)(const ThreadState* state, FrameSink* sink, uint64_t* pc, uint64_t* fp);
    bool (*pcCheck)(uint64_t pc);
    bool (*returnAddress)(uint64_t fp, uint64_t* pc);
    // From the frame whose return address sat at `slot` and led into the trampoline.
    int (*signalFrame)(uint64_t slot, FrameSink* sink, uint64_t* pc, uint64_t* fp);
    int flavour;
    int wordCount;
};

namespace {

// This and the next three functions fill the big-endian entries, whose firstFrame reports an error
// before any frame is produced.
int FirstFrameNotImplemented(const ThreadState*, FrameSink*, uint64_t*, uint64_t*) {
    return kErrorNotImplemented;
}
bool NoPc(uint64_t) {
    return false;
}
bool NoReturn(uint64_t, uint64_t*) {
    return false;
}
int NoSignalFrame(uint64_t, FrameSink*, uint64_t*, uint64_t*) {
    return kErrorNotImplemented;
}

// The instruction before the address is a system call ("syscall" or "int 0x80").
bool FollowsSystemCall(uint64_t address) {
    uint8_t bytes[2];
    // Below 2 the subtraction would wrap around. For 0x1002 the bytes at 0x1000 and 0x1001 are
    // examined.
    if (address < 2 || Mach::ReadMemory(uintptr_t(address - 2), bytes, 2) != 2) return false;
    return (bytes[0] == 0x0F && bytes[1] == 0x05) || (bytes[0] == 0xCD && bytes[1] == 0x80);
}

// The signal return trampoline: "mov $15, %rax; syscall" (rt_sigreturn).
bool IsSignalTrampoline(uint64_t pc) {
    static const uint8_t kCode[] = {0x48, 0xC7, 0xC0, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x05};
    uint8_t bytes[sizeof kCode];
    // A partial read counts as no match, so a pc near the end of readable memory is handled as an
    // ordinary frame.
    return Mach::ReadMemory(uintptr_t(pc), bytes, sizeof bytes) == sizeof bytes &&
           memcmp(bytes, kCode, sizeof kCode) == 0;
}

int FirstFrame64(const ThreadState* state, FrameSink* sink, uint64_t* pc, uint64_t* fp) {
    *pc = state->programCounter;
    // A thread waiting in the kernel often stands in a small system call stub that has set up no
    // frame. The stub's pc is recorded by itself with frame pointer 0, and the walk goes on from
    // the return address on top of the stack, with the frame pointer still being the caller's.
    if (FollowsSystemCall(*pc)) {
        sink->Add(*pc, 0, kBacktraceNoFramePointer);
        uint64_t returnAddress = kAllOnes;
        ReadPointer(state->stackPointer, &returnAddress);
        *pc = returnAddress;
    }
    *fp = state->framePointer;
    return 0;
}

// Asks only whether one byte can be read there, not whether it is code.
bool PcCheck64(uint64_t pc) {
    return pc != kAllOnes && Mach::CanRead(uintptr_t(pc), 1);
}

bool ReturnAddress64(uint64_t fp, uint64_t* pc) {
    // The saved frame pointer lies at fp itself and the return address in the 8 bytes above it.
    return ReadPointer(fp + 8, pc);
}

// The kernel's signal frame starts at the slot of the trampoline's address; the interrupted
// context follows it.
int SignalFrame64(uint64_t slot, FrameSink* sink, uint64_t* pc, uint64_t* fp) {
    const uint64_t context = slot + 8;
    // With the slot at 0x7000, the context starts at 0x7008 and its registers at 0x7030. RIP has
    // index 16 and RBP index 10, so they are read from 0x70b0 and 0x7080.
    const uint64_t registers = context + offsetof(ucontext_t, uc_mcontext.gregs);
    if (!ReadPointer(registers + 8 * REG_RIP, pc) || !ReadPointer(registers + 8 * REG_RBP, fp))
        return kErrorShortRead;
    // The signal may have interrupted a system call stub, which is treated as in FirstFrame64, but
    // with the stack pointer taken from the saved registers.
    if (FollowsSystemCall(*pc)) {
        sink->Add(*pc, 0, kBacktraceNoFramePointer);
        uint64_t sp = 0;
        uint64_t returnAddress = kAllOnes;
        if (ReadPointer(registers + 8 * REG_RSP, &sp)) ReadPointer(sp, &returnAddress);
        *pc = returnAddress;
    }
    return 0;
}

// The Intel entries' operations are those of the local walk; only the local entry may run them.
const BacktraceArch kArchitectures[] = {
    {18, 0, false, 2, 0xF, FirstFrameNotImplemented, NoPc, NoReturn, NoSignalFrame, 0, 0},
    {18 | 0x01000000, 0, true, 2, 0xF, FirstFrameNotImplemented, NoPc, NoReturn, NoSignalFrame, 0, 0},
    {7, 0, false, 1, 0x3, FirstFrame64, PcCheck64, ReturnAddress64, SignalFrame64, 1, 16},
    {7 | 0x01000000, 0, true, 1, 0x7, FirstFrame64, PcCheck64, ReturnAddress64, SignalFrame64, 4, 42},
    {0, 0, false, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
};

// Set only after all three numbers are stored. A failed attempt leaves it at 0, so the next walk
// tries again.
std::atomic<int> gKernelParsed{0};
int gKernelMajor, gKernelMinor, gKernelPatch;

int ReadKernelRelease() {
    if (gKernelParsed.load() == 1) return 0;
    utsname name;
    if (uname(&name) != 0) return errno;
    // A release such as "1.2.3-test" parses, since the text after the third number is ignored; one
    // with only two numbers is refused.
    if (sscanf(name.release, "%d.%d.%d", &gKernelMajor, &gKernelMinor, &gKernelPatch) != 3)
        return kErrorInvalid;
    gKernelParsed.store(1);
    return 0;
}

}  // namespace

const BacktraceArch* LocalBacktraceArch() {
    // The index ties this to the order of kArchitectures. TaskBacktrace compares entries by
    // address, so a copy of this one would be refused.
    return &kArchitectures[3];
}
const BacktraceArch* Intel32BacktraceArch() {
    return &kArchitectures[2];
}

// Walks from the innermost frame outwards. *count is the number of frames met, which can be larger
// than the number stored, and frames found before an error stay valid. It does not stop the thread
// itself; BacktraceTask does that for another thread.
int TaskBacktrace(const BacktraceArch* arch, const ThreadState* state, uint64_t stackBottom,
                  uint64_t stackTop, BacktraceFrame* frames, int max, int* count) {
    FrameSink sink{frames, max, 0};
    if (count) *count = 0;
    if (!arch || !state) return kErrorInvalid;
    if (const int error = ReadKernelRelease()) return error;
    if (arch != LocalBacktraceArch()) {
        Vexmoor::Debug::PrintStderr(
            "TaskBacktrace: Cross architecture backtrace not supported because of problems finding "
            "_sigtramp.\n");
        return kErrorCrossArchitecture;
    }
    // A stackTop of 0 means that no limit is known, so the whole address range is allowed.
    const uint64_t upper = stackTop ? stackTop : (arch->is64 ? kAllOnes : 0x100000000ull);
    uint64_t lower = stackBottom;
    uint64_t pc = 0;
    uint64_t fp = 0;
    int error = arch->firstFrame(state, &sink, &pc, &fp);
    uint64_t slot = state->stackPointer;  // where the current pc was read
    while (error == 0) {
        // Added before the step is worked out, so that a stub frame appended by signalFrame comes
        // after it. The flags follow below, once they are known.
        BacktraceFrame* frame = sink.Add(pc, fp, 0);
        uint32_t flags = 0;
        if (!arch->pcCheck(pc)) flags |= kBacktracePcUnreadable;
        // The stack grows down, so callers' frames lie higher and a pointer below the previous one
        // ends the walk. An equal one must pass: a handler saves the interrupted frame pointer, so
        // the trampoline's frame and the interrupted one can have the same value.
        const bool last = fp == 0 || (fp & arch->alignMask) != 0 || fp < lower || fp >= upper;
        if (last) flags |= kBacktraceNoFramePointer;
        uint64_t nextPc = kAllOnes;
        uint64_t nextFp = 0;
        uint64_t nextSlot = fp + 8;
        if (!last) {
            if (!(flags & kBacktracePcUnreadable) && IsSignalTrampoline(pc)) {
                flags |= kBacktraceSignalFrame;
                // slot is where the trampoline's address was found, and the kernel's saved
                // registers are located from it.
                error = arch->signalFrame(slot, &sink, &nextPc, &nextFp);
                // The interrupted pc comes from saved registers and not from a return address, so
                // no slot led to it.
                nextSlot = 0;
            } else if (!ReadPointer(fp, &nextFp)) {
                flags |= kBacktraceNoFramePointer;
                error = kErrorShortRead;
            } else if (!arch->returnAddress(fp, &nextPc)) {
                // Not an error: the walk takes one more step, and that frame is recorded with its
                // pc flagged as unreadable.
                nextPc = kAllOnes;
            }
        }
        if (frame) frame->flags |= flags;
        if (last || (flags & kBacktraceNoFramePointer) || error) break;
        lower = fp;
        pc = nextPc;
        fp = nextFp;
        slot = nextSlot;
        // Tested after the frame is added, so the last one that fits still gets its flags.
        if (sink.count >= max) break;
    }
    if (count) *count = sink.count;
    return error;
}

// Kept out of line so that it has a frame of its own, from which the walk starts.
__attribute__((noinline)) int BacktraceSelf(uint64_t stackBottom, uint64_t stackTop, BacktraceFrame* frames,
                                            int max, int* count) {
    ThreadState state;
    InitThreadState(&state);
    GetCurrentFrame(&state.programCounter, &state.framePointer, &state.stackPointer);
    // GetCurrentFrame gives this function's position: its pc, frame and stack.
    state.framePointer = uint64_t(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    state.threadPort = Mach::CurrentThread();
    const int error = TaskBacktrace(LocalBacktraceArch(), &state, stackBottom, stackTop, frames, max, count);
    VEXMOOR_KEEP_FRAME();
    return error;
}

int BacktraceTask(ThreadPort thread, uint64_t stackBottom, uint64_t stackTop, BacktraceFrame* frames, int max,
                  int* count) {
    if (count) *count = 0;
    // A thread that suspended itself could not go on to walk its stack, so the current thread
    // takes the direct route.
    if (thread == 0 || thread == Mach::CurrentThread())
        return BacktraceSelf(stackBottom, stackTop, frames, max, count);
    if (!Mach::SuspendThread(thread)) return ESRCH;
    ThreadState state;
    InitThreadState(&state);
    CaptureRegisters(&state, thread);
    // A register count of 0 means that nothing was captured. The outcome is held in error and not
    // returned at once, because the thread has to be resumed first.
    const int error = state.registerCount ? TaskBacktrace(LocalBacktraceArch(), &state, stackBottom, stackTop,
                                                          frames, max, count)
                                          : ESRCH;
    Mach::ResumeThread(thread);
    return error;
}

__attribute__((noinline)) void BacktraceThread(uint32_t flags, uint64_t* addresses, int* count,
                                               ThreadPort thread, int skip) {
    // *count is the capacity of addresses on entry and the number stored on return.
    if (!count) return;
    const int room = *count;
    *count = 0;
    if (!addresses || room <= 0) return;
    // Eight extra frames make up for those dropped at the start: a room of 10 asks for 18. The cap
    // is the size of the local array.
    const int want = std::min(room + 8, 256);
    BacktraceFrame frames[256];
    int found = 0;
    const uint64_t own = uint64_t(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    const bool ownStack = thread == 0 || thread == Mach::CurrentThread();
    if (!ownStack) {
        BacktraceTask(thread, 0, 0, frames, want, &found);
    } else if (flags & 2) {
        uint64_t fp = own;
        // The short walk follows saved frame pointers only, reading each frame pointer and return
        // address in one go. It stops at a misaligned, very low or unreadable value, and it
        // neither crosses signal frames nor sets flags.
        while (found < want && fp >= 4096 && (fp & 7) == 0) {
            uint64_t words[2];
            if (Mach::ReadMemory(uintptr_t(fp), words, sizeof words) != sizeof words || words[1] < 4096)
                break;
            frames[found++] = {words[1], fp, 0};
            fp = words[0];
        }
    } else {
        BacktraceSelf(0, 0, frames, want, &found);
    }
    // TaskBacktrace also counts frames that it had no room to store, so the count is cut to the
    // array. The loop after it drops trailing frames without a usable frame pointer but keeps the
    // first.
    found = std::min(found, want);
    while (found > 1 && (frames[found - 1].flags & kBacktraceNoFramePointer)) --found;
    const uint64_t savedPc = GetLastSignalProgramCounter();
    // When the code was interrupted at an address that cannot be read, the frame just after the
    // signal frame has a useless pc; the one remembered from the last signal replaces it. A saved
    // value of 0 means there is none.
    if (!(flags & 2) && savedPc) {
        for (int i = 1; i < found; ++i) {
            if ((frames[i].flags & kBacktracePcUnreadable) && (frames[i - 1].flags & kBacktraceSignalFrame)) {
                frames[i].programCounter = savedPc;
                frames[i].flags &= ~kBacktracePcUnreadable;
                break;
            }
        }
    }
    int first = 0;
    if (ownStack) {
        for (int i = 0; i < found; ++i) {
            if (frames[i].framePointer == own) {
                first = i + 2;
                break;
            }
        }
    }
    first += skip;
    int stored = 0;
    for (int i = first; i < found && stored < room; ++i) addresses[stored++] = frames[i].programCounter;
    *count = stored;
    VEXMOOR_KEEP_FRAME();
}

// Bit 0 of flags asks for all threads, otherwise only the current one is listed; bit 1 is passed
// on and selects the short walk. skip applies to the current thread alone, limit to each thread.
char* BacktraceText(uint32_t flags, int limit, int skip) {
    constexpr int kMaxThreads = 1024;
    std::vector<ThreadPort> threads(kMaxThreads);
    const int count = Mach::ListThreads(threads.data(), kMaxThreads);
    if (count < 0) return Vexmoor::String::Duplicate("");
    const ThreadPort self = Mach::CurrentThread();
    const ThreadPort server = Mach::ExceptionServerThread();
    // Records which suspensions succeeded, so that exactly those threads are walked and later
    // resumed.
    std::vector<bool> suspended(size_t(count), false);
    if (flags & 1)
        for (int i = 0; i < count; ++i)
            if (threads[i] != self && threads[i] != server)
                suspended[size_t(i)] = Mach::SuspendThread(threads[i]);

    struct Block {
        int index;
        ThreadPort port;
        std::vector<uint64_t> addresses;
    };
    std::vector<Block> blocks;
    for (int i = 0; i < count; ++i) {
        const bool current = threads[i] == self;
        if (!current && !(flags & 1)) continue;
        // The index is the thread's place in the full list, so numbers do not shift when others
        // are left out. A thread that could not be suspended still gets its title, with no
        // addresses below it.
        Block block{i, threads[i], std::vector<uint64_t>(256)};
        int n = 256;
        if (current)
            BacktraceThread(flags, block.addresses.data(), &n, 0, skip);
        else if (suspended[size_t(i)])
            BacktraceThread(flags, block.addresses.data(), &n, threads[i], 0);
        else
            n = 0;
        // A limit of 0 or less means none; with 10, a thread that has 40 addresses keeps its first
        // 10.
        if (limit > 0 && n > limit) n = limit;
        block.addresses.resize(size_t(n));
        blocks.push_back(std::move(block));
    }
    // Symbols are looked up once the threads run again: a stopped one may hold the lookup's lock.
    for (int i = 0; i < count; ++i)
        if (suspended[size_t(i)]) Mach::ResumeThread(threads[i]);

    std::string text;
    char line[2048];
    for (const Block& block : blocks) {
        char title[64];
        snprintf(title, sizeof title, "0x%08x%s", block.port, block.port == self ? " (Current)" : "");
        snprintf(line, sizeof line, "Thread %d %s\n", block.index, title);
        text += line;
        for (size_t a = 0; a < block.addresses.size(); ++a) {
            char name[1024];
            uint32_t offset = 0;
            // Leaves name empty if the address has no symbol, and the line then shows the address
            // alone. With one, index 3, address 0x401234 and offset 4 in main give "  3 0x00401234
            // main+4".
            SymbolicateAddress(block.addresses[a], name, sizeof name, &offset, nullptr, 0, nullptr);
            if (name[0])
                snprintf(line, sizeof line, "%3d 0x%08llx %s+%u\n", int(a),
                         (unsigned long long)block.addresses[a], name, offset);
            else
                snprintf(line, sizeof line, "%3d 0x%08llx\n", int(a), (unsigned long long)block.addresses[a]);
            text += line;
        }
        text += "\n\n\n";
    }
    return Vexmoor::String::Duplicate(text.c_str());
}

}  // namespace System_StackCrawl
