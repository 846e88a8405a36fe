/*
 * Walks the stacks of the calling thread or of stopped threads, names the code addresses it finds,
 * and lists the loaded images with version, identifier and build id. A walk starts from a register
 * set or from the walker's own frame; Walk steps it by the unwind tables until they fail, then by
 * saved frame pointers, and hands the frames to a store routine. Symbols are looked up on finished
 * frames, and lines are formatted from plain records of fixed size. Module records sit in static
 * storage behind one lock, with a direct listing for a walk that finds it taken.
 */
#include "Core/Os/OsInspect.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"

namespace {

using Vexmoor::Platform::Mach::ReadWord;

// Copies at most size - 1 characters and adds the terminator, so a target of 8 bytes takes
// "abcdefgh" as "abcdefg". A null text gives an empty string, and a size of 0 writes nothing.
void CopyBounded(char* target, size_t size, const char* text) {
    if (size == 0) return;
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length) std::memcpy(target, text, length);
    target[length] = '\0';
}

const char* LastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The state FindImage carries through the loader's list: base is compared with each image's load
// bias, and index counts the images passed before the match. After a search without a match index
// holds the length of the list, so it means something only when found is set.
struct ImageSearch {
    uintptr_t base;
    uint32_t index;
    bool found;
};

int FindImage(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ImageSearch*>(data);
    if (info->dlpi_addr == search->base) {
        search->found = true;
        // Any value but 0 stops dl_iterate_phdr, which keeps index at the matching image.
        return 1;
    }
    ++search->index;
    return 0;
}

}  // namespace

// Returns the number of characters stored, not the length vsnprintf would have liked: 10
// characters into a buffer of 8 give 7, and a format error or a size of 0 gives 0. Callers that
// append add the result to their position, which therefore stays below the end and leaves room for
// the next terminator.
int OsFormat(char* buffer, size_t size, const char* format, ...) {
    if (size == 0) return 0;
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    if (n < 0) return 0;
    return size_t(n) >= size ? int(size - 1) : n;
}

// It must not be inlined: __builtin_frame_address(0) has to give this routine's own frame, whose
// first word is the caller's frame pointer and whose second is the return address. The chain is
// read in two steps, own frame and then caller's frame, and an unreadable word ends the attempt
// with false before frame is written.
__attribute__((noinline)) bool OsGetFirstFrame(OsFrameEntry* frame) {
    const auto own = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uint64_t callerFrame = 0, returnAddress = 0;
    if (!ReadWord(own, &callerFrame) || !ReadWord(own + 8, &returnAddress)) return false;
    // This routine's caller is frame 0: its frame pointer and the address it returns to.
    uint64_t outer = 0, outerReturn = 0;
    if (!ReadWord(callerFrame, &outer) || !ReadWord(callerFrame + 8, &outerReturn)) return false;
    frame->instructionPointer = outerReturn;
    frame->framePointer = outer;
    frame->stackPointer = callerFrame + 8;
    frame->depth = 0;
    return true;
}

namespace {

// The kernel's signal return: "mov $15, %rax; syscall" (rt_sigreturn), where a signal handler
// returns to. The handler's return-address slot is the frame's first word; the interrupted
// context (a ucontext_t) follows it.
bool IsSignalTrampoline(uint64_t address) {
    static const uint8_t kCode[9] = {0x48, 0xC7, 0xC0, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x05};
    uint8_t code[sizeof kCode];
    // A short read counts as no match, so a wild address or one at the edge of mapped memory is
    // simply not a trampoline.
    return Vexmoor::Platform::Mach::ReadMemory(uintptr_t(address), code, sizeof code) == sizeof code &&
           std::memcmp(code, kCode, sizeof kCode) == 0;
}

bool StepOutOfSignalFrame(const OsFrameEntry& frame, OsFrameEntry* next) {
    // The frame's stackPointer is the address of the return-address slot, as OsStepFrame sets it,
    // so the context starts 8 bytes above. With the slot at 0x7000 the context is at 0x7008, and
    // the registers lie at the gregs offset inside it, 8 bytes apiece.
    const uint64_t context = frame.stackPointer + 8;
    const uint64_t registers = context + offsetof(ucontext_t, uc_mcontext.gregs);
    uint64_t rip = 0, rsp = 0, rbp = 0;
    if (!ReadWord(registers + 8 * REG_RIP, &rip) || !ReadWord(registers + 8 * REG_RSP, &rsp) ||
        !ReadWord(registers + 8 * REG_RBP, &rbp))
        return false;
    next->depth = frame.depth + 1;
    next->instructionPointer = rip;
    next->stackPointer = rsp;
    next->framePointer = rbp;
    // The address is the interrupted instruction itself and not the one after a call; this mark
    // tells OsDescribeFrame to look it up without going 1 byte back.
    next->interrupted = 1;
    return true;
}

}  // namespace

// Steps along the frame-pointer chain: the word at framePointer is the outer frame pointer and the
// word above it the return address. A false answer ends the walk and leaves next unwritten.
bool OsStepFrame(const OsFrameEntry& frame, OsFrameEntry* next) {
    // Out of a signal handler into the function it interrupted, whose own address is in the
    // saved context rather than in any frame.
    if (frame.depth > 0 && IsSignalTrampoline(frame.instructionPointer))
        return StepOutOfSignalFrame(frame, next);
    uint64_t saved = 0, returnAddress = 0;
    if (!ReadWord(frame.framePointer, &saved)) return false;
    if (!ReadWord(frame.framePointer + 8, &returnAddress)) return false;
    // A handler's saved frame pointer is whatever the interrupted code had in the register: the
    // trampoline's frame is taken without the frame-pointer checks, its context checks itself.
    const bool intoTrampoline = IsSignalTrampoline(returnAddress);
    // The outer frame must lie strictly above this one and be aligned to 4. That ends the walk at
    // a saved pointer of 0 and keeps a chain that points back at itself from circling. From
    // framePointer 0x7000 a saved 0x7040 is followed, while 0x7000, 0x6FF0 and 0x7041 are not.
    if (!intoTrampoline && ((saved & 3) != 0 || saved <= frame.framePointer)) return false;
    next->depth = frame.depth + 1;
    next->instructionPointer = returnAddress;
    next->stackPointer = frame.framePointer + 8;
    next->framePointer = saved;
    next->interrupted = 0;
    return true;
}

namespace {

// A walk by the unwind tables. The cursor carries every register from frame to frame, so frames
// whose canonical frame address is not kept in the frame pointer are stepped as well.
struct TableWalk {
    // The cursor may refer back to the context for register values, so both live in one object,
    // which must stay in place while a walk is under way.
    unw_context_t context;
    unw_cursor_t cursor;
    // Set by a start routine that succeeds, and taken down again by Walk once the frame pointers
    // take over.
    bool active = false;
};

// Only entries with the 0x40 bit in kind are compared; OsRegistersFromState gives that bit to the
// 64-bit registers and not to the mxcsr or xmm entries. A missing name gives 0, the same as a
// register that holds 0, and the search stops at 128 entries whatever count says.
uint64_t RegisterValue(const OsRegisterSet& registers, const char* name) {
    for (uint32_t i = 0; i < registers.count && i < 128; ++i)
        if ((registers.entries[i].kind & 0x40) && std::strcmp(registers.entries[i].name, name) == 0) {
            uint64_t value = 0;
            std::memcpy(&value, registers.entries[i].value, sizeof value);
            return value;
        }
    return 0;
}

// From a stopped thread's registers; its instruction pointer is where it was interrupted.
bool StartTableWalk(TableWalk& walk, const OsRegisterSet& registers) {
    // The context is reused from walk to walk, so it is cleared first: the fields that the table
    // below does not fill must not keep values from an earlier thread.
    std::memset(&walk.context, 0, sizeof walk.context);
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {{"rax", REG_RAX}, {"rbx", REG_RBX},   {"rcx", REG_RCX}, {"rdx", REG_RDX},
                      {"rdi", REG_RDI}, {"rsi", REG_RSI},   {"rbp", REG_RBP}, {"rsp", REG_RSP},
                      {"r8", REG_R8},   {"r9", REG_R9},     {"r10", REG_R10}, {"r11", REG_R11},
                      {"r12", REG_R12}, {"r13", REG_R13},   {"r14", REG_R14}, {"r15", REG_R15},
                      {"rip", REG_RIP}, {"rflags", REG_EFL}};
    for (const auto& r : kRegisters)
        walk.context.uc_mcontext.gregs[r.index] = greg_t(RegisterValue(registers, r.name));
    // The three registers a walk depends on come from the set's own fields, over whatever the
    // named entries gave, so a set without entries can still start.
    walk.context.uc_mcontext.gregs[REG_RIP] = greg_t(registers.instructionPointer);
    walk.context.uc_mcontext.gregs[REG_RSP] = greg_t(registers.stackPointer);
    walk.context.uc_mcontext.gregs[REG_RBP] = greg_t(registers.framePointer);
    uint64_t word = 0;
    // The word at the stack pointer is read as a probe before the cursor is made.
    // UNW_INIT_SIGNAL_FRAME tells libunwind that the instruction pointer is exact; taken for a
    // return address, it would be looked up 1 byte lower, and at a function's first instruction
    // that finds the neighbouring function.
    walk.active = ReadWord(registers.stackPointer, &word) &&
                  unw_init_local2(&walk.cursor, &walk.context, UNW_INIT_SIGNAL_FRAME) == 0;
    return walk.active;
}

// kEnded ends the whole walk, while kNoTables makes Walk retry the same frame by its frame
// pointer. Confusing the two would stop a walk at the first code without tables, or carry it on
// past the outermost frame.
enum class TableStep { kStepped, kEnded, kNoTables };

TableStep StepTableWalk(TableWalk& walk, const OsFrameEntry& frame, OsFrameEntry* next) {
    unw_proc_info_t procedure;
    // The procedure is asked for before the step, so that code without tables is answered while
    // the cursor still stands on the frame.
    if (!walk.active || unw_get_proc_info(&walk.cursor, &procedure) != 0) return TableStep::kNoTables;
    // The cursor reads the stack directly: it is only stepped while the frame's stack is readable.
    uint64_t word = 0;
    if (!ReadWord(frame.stackPointer, &word)) return TableStep::kEnded;
    // Asked before the step, because it describes the frame being left and unw_step moves the
    // cursor to the next one. The answer lifts the stack-order check below and sets interrupted in
    // next.
    const bool signalFrame = unw_is_signal_frame(&walk.cursor) > 0;
    const int stepped = unw_step(&walk.cursor);
    if (stepped == 0) return TableStep::kEnded;
    if (stepped < 0) return TableStep::kNoTables;
    unw_word_t ip = 0, sp = 0, bp = 0;
    unw_get_reg(&walk.cursor, UNW_REG_IP, &ip);
    unw_get_reg(&walk.cursor, UNW_REG_SP, &sp);
    unw_get_reg(&walk.cursor, UNW_X86_64_RBP, &bp);
    // The stack grows down: an outer frame lies above, except past a handler on its own stack.
    if (ip == 0 || (!signalFrame && sp <= frame.stackPointer)) return TableStep::kEnded;
    next->depth = frame.depth + 1;
    next->instructionPointer = ip;
    next->stackPointer = sp;
    next->framePointer = bp;
    next->interrupted = signalFrame ? 1 : 0;
    return TableStep::kStepped;
}

// The calling thread from the frame that called the public walker, whose return address is given.
__attribute__((noinline)) bool StartOwnTableWalk(TableWalk& walk, uint64_t callerReturn,
                                                 OsFrameEntry* frame) {
    // The cursor starts inside this function and is stepped outwards until its instruction pointer
    // equals the public walker's return address. Frame 0 is thus the code that called the walker,
    // whichever helpers in between were inlined. After 16 steps without a match the answer is
    // false, and Walk falls back on OsGetFirstFrame.
    if (unw_getcontext(&walk.context) != 0 || unw_init_local(&walk.cursor, &walk.context) != 0) return false;
    for (int i = 0; i < 16; ++i) {
        if (unw_step(&walk.cursor) <= 0) return false;
        unw_word_t ip = 0, sp = 0, bp = 0;
        unw_get_reg(&walk.cursor, UNW_REG_IP, &ip);
        if (ip != callerReturn) continue;
        unw_get_reg(&walk.cursor, UNW_REG_SP, &sp);
        unw_get_reg(&walk.cursor, UNW_X86_64_RBP, &bp);
        *frame = {ip, bp, sp, 0};
        walk.active = true;
        return true;
    }
    return false;
}

// The one loop behind the public walkers. Without start it walks the calling thread; with start it
// walks the thread whose registers are given, which has to hold still meanwhile. The store routine
// gets a place, a frame, and whether the entries after that place must first move down by one. A
// capacity of 0 fills in the summary's thread and nothing more.
template <typename Store>
OsWalkResult Walk(OsWalkSummary* summary, uint32_t capacity, const OsWalkStart* start, uint32_t flags,
                  uint32_t skip, uint64_t callerReturn, Store store) {
    OsWalkResult result{0, 0, 0};
    summary->thread = start ? start->thread : Vexmoor::Platform::Mach::CurrentThread();
    if (capacity == 0) return result;
    static thread_local TableWalk tables;
    // The walk state is kept per thread and outlives the call, so the mark from the last walk is
    // taken down before a start routine can fail.
    tables.active = false;
    OsFrameEntry frame{};
    if (start) {
        // The last 1 marks the start address as an interrupted instruction. A table start that
        // fails is no error here: active stays false and the steps go by frame pointer.
        frame = {start->instructionPointer, start->framePointer, start->stackPointer, 0, 1};
        if (start->registers) StartTableWalk(tables, *start->registers);
    } else if (!StartOwnTableWalk(tables, callerReturn, &frame) && !OsGetFirstFrame(&frame)) {
        return result;
    }
    // A step by the tables, or by the frame pointer where the code has no tables; once the frame
    // pointer was followed the tables' cursor no longer knows the registers.
    const auto step = [&](const OsFrameEntry& from, OsFrameEntry* next) {
        if (tables.active) {
            switch (StepTableWalk(tables, from, next)) {
                case TableStep::kStepped:
                    return true;
                case TableStep::kEnded:
                    return false;
                case TableStep::kNoTables:
                    tables.active = false;
                    break;
            }
        }
        return OsStepFrame(from, next);
    };
    // Skipped frames are passed before anything is stored, and the depth goes back to 0 so that
    // the first frame kept counts as frame 0. If the stack ends before skip is used up, the result
    // is empty and the summary has only its thread.
    for (uint32_t skipped = 0; skipped < skip; ++skipped) {
        OsFrameEntry next;
        if (!step(frame, &next)) return result;
        frame = next;
        frame.depth = 0;
    }
    summary->firstStackPointer = frame.stackPointer;
    // With kWalkKeepEnds a quarter of the capacity is for the innermost frames and the rest for
    // the outermost. A capacity of 8 gives head 2 and tail 6: a stack of 10 fills entries 0 to 7,
    // then frames 8 and 9 each push one out at entry 2. Frames 0, 1 and 4 to 9 remain, and the
    // result is {2, 2, 6}.
    const uint32_t tail = (flags & kWalkKeepEnds) ? uint32_t(capacity * 3 / 4) : 0;
    const uint32_t head = capacity - tail;
    uint32_t stored = 0, dropped = 0;
    // Past a signal frame the stack pointer may go down: a bound on the steps ends any circle.
    constexpr uint32_t kMaxSteps = 1u << 20;
    for (uint32_t steps = 0; steps < kMaxSteps; ++steps) {
        if (stored < capacity) {
            store(stored++, frame, false);
        } else if (flags & kWalkKeepEnds) {
            store(head, frame, true);  // the entries after the head move down, the frame goes last
            ++dropped;
        } else {
            // Without the flag the walk stops when the array is full and reports no dropped
            // frames, so a full result may be a stack that was cut.
            break;
        }
        // Updated for each frame taken, dropped ones included, so after the loop it belongs to the
        // outermost frame reached.
        summary->lastStackPointer = frame.stackPointer;
        OsFrameEntry next;
        if (!step(frame, &next)) break;
        frame = next;
    }
    // With nothing dropped the entries are one unbroken run and count as head, even under
    // kWalkKeepEnds. In both results head plus tail is the number of entries filled.
    if (dropped == 0) return {stored, 0, 0};
    return {head, dropped, tail};
}

// Stores plain frames; a null array gives an empty result and leaves summary untouched.
// callerReturn is passed through from the public walker, since a return address taken here could
// lie inside the walker itself.
OsWalkResult WalkInto(OsWalkSummary* summary, OsFrameEntry* frames, uint32_t capacity,
                      const OsWalkStart* start, uint32_t flags, uint32_t skip, uint64_t callerReturn) {
    if (frames == nullptr) return {0, 0, 0};
    return Walk(summary, capacity, start, flags, skip, callerReturn,
                [&](uint32_t at, const OsFrameEntry& frame, bool slide) {
                    if (slide) {
                        std::memmove(&frames[at], &frames[at + 1],
                                     sizeof(OsFrameEntry) * (capacity - at - 1));
                        at = capacity - 1;
                    }
                    frames[at] = frame;
                });
}

uint64_t ReturnAddressOf(void* address) {
    return reinterpret_cast<uint64_t>(__builtin_extract_return_addr(address));
}

}  // namespace

// Not inlined, like the two walkers below: __builtin_return_address(0) must lead into the caller's
// code, because StartOwnTableWalk looks for exactly that address to find frame 0. Inlined, it
// would give the caller's own return address, and the walk would begin one frame too far out.
__attribute__((noinline)) OsWalkResult OsWalkStack(OsWalkSummary* summary, OsFrameEntry* frames,
                                                   uint32_t capacity, const OsWalkStart* start,
                                                   uint32_t flags) {
    return WalkInto(summary, frames, capacity, start, flags, 0, ReturnAddressOf(__builtin_return_address(0)));
}

__attribute__((noinline)) OsWalkResult OsWalkStackSkipping(OsWalkSummary* summary, OsFrameEntry* frames,
                                                           uint32_t capacity, const OsWalkStart* start,
                                                           uint32_t flags, uint32_t skip) {
    return WalkInto(summary, frames, capacity, start, flags, skip,
                    ReturnAddressOf(__builtin_return_address(0)));
}

__attribute__((noinline)) OsWalkResult OsWalkStackSymbolized(OsWalkSummary* summary, OsSymbolFrame* frames,
                                                             uint32_t capacity, const OsWalkStart* start,
                                                             uint32_t flags) {
    if (frames == nullptr) return {0, 0, 0};
    const OsWalkResult result =
        Walk(summary, capacity, start, flags, 0, ReturnAddressOf(__builtin_return_address(0)),
             [&](uint32_t at, const OsFrameEntry& frame, bool slide) {
                 if (slide) {
                     // Only the frame part moves, as the symbol records are not filled until the
                     // walk is over.
                     for (uint32_t i = at; i + 1 < capacity; ++i) frames[i].frame = frames[i + 1].frame;
                     at = capacity - 1;
                 }
                 frames[at].frame = frame;
             });
    const uint32_t count = result.head + result.tail;
    // Symbols are looked up after the walk and only for the frames that stayed, so a dropped frame
    // costs no lookup. Under kWalkNoSymbols this merely empties the records.
    for (uint32_t i = 0; i < count; ++i) OsSymbolizeFrame(&frames[i].info, frames[i].frame, flags);
    return result;
}

// True means that buffer holds a demangled name or an empty one; false means that it holds the
// name as given, less one underscore where two led it. "__Z3foov" is read as "_Z3foov" and gives
// "foo()". With a size of 0 nothing is written and the answer is true.
bool OsDemangle(const char* name, char* buffer, size_t size) {
    if (size == 0) return true;
    if (name == nullptr || *name == '\0') {
        buffer[0] = '\0';
        return true;
    }
    if (name[0] == '_' && name[1] == '_') ++name;
    int status = 0;
    // __cxa_demangle returns a block from malloc, so this step uses the heap and the block must be
    // freed here; free also accepts the null of a failure.
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const bool done = status == 0 && demangled != nullptr;
    CopyBounded(buffer, size, done ? demangled : name);
    std::free(demangled);
    return done;
}

// Clears the record and then fills in what can be found, so fields stay empty one by one: an
// address in no image leaves the whole record empty, and one in an image without a known symbol
// still gets its module. sourceFile and line are not filled here.
void OsDescribeAddress(uint64_t address, OsAddressInfo* info) {
    std::memset(info, 0, sizeof *info);
    Dl_info found{};
    if (dladdr(reinterpret_cast<void*>(address), &found) == 0) return;
    if (found.dli_fname) CopyBounded(info->module, sizeof info->module, LastComponent(found.dli_fname));
    // The base dladdr gives is only a first value, replaced below by the link map's when there is
    // one. For a program linked at the fixed address 0x400000 dladdr gives 0x400000, while l_addr
    // and the list's dlpi_addr are both 0.
    ImageSearch search{reinterpret_cast<uintptr_t>(found.dli_fbase), 0, false};
    // The main program's base is its load bias, which is what the image list holds.
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(address), &found, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) &&
        map)
        search.base = map->l_addr;
    dl_iterate_phdr(&FindImage, &search);
    // The index counts images in the loader's order, just as CollectModule counts positions, so it
    // can serve in the index list of OsForEachModule as long as no image comes or goes in between.
    // Without a match imageIndex stays 0.
    if (search.found) info->imageIndex = search.index;
    if (found.dli_sname != nullptr) {
        // ELF names carry no extra leading underscore to take away: "__cxa_throw" is that name.
        if (std::strncmp(found.dli_sname, "_Z", 2) == 0)
            OsDemangle(found.dli_sname, info->symbol, sizeof info->symbol);
        else
            CopyBounded(info->symbol, sizeof info->symbol, found.dli_sname);
        info->offset = uint32_t(address - reinterpret_cast<uintptr_t>(found.dli_saddr));
        return;
    }
    // The dynamic linker knows only exported names; the image's own symbol table knows the rest.
    uint32_t offset = 0;
    // The source file and line end in these locals and are not passed on.
    char file[8];
    int32_t line = 0;
    System_StackCrawl::SymbolicateAddress(address, info->symbol, sizeof info->symbol, &offset, file,
                                          sizeof file, &line);
    if (info->symbol[0] != '\0') info->offset = offset;
}

namespace {

// Fills the symbol record from what `describe` finds, or leaves it empty when symbols are off.
template <class Describe>
void SymbolizeWith(OsSymbolInfo* info, uint32_t flags, Describe&& describe) {
    // A caller may use a record again, so the fields are cleared before the flag is looked at;
    // otherwise a record without symbols would still show those of an older frame.
    info->module.Clear();
    info->symbol.Clear();
    info->sourceFile.Clear();
    info->offset = 0;
    info->line = 0;
    if (flags & kWalkNoSymbols) return;
    // Not cleared here, because both describe routines in use go through OsDescribeAddress, which
    // clears the record first. A new one has to fill or clear the whole record as well.
    OsAddressInfo described;
    describe(&described);
    info->module.Set(described.module);
    info->symbol.Set(described.symbol);
    info->offset = described.offset;
}

}  // namespace

void OsSymbolizeAddress(OsSymbolInfo* info, uint64_t address, uint32_t flags) {
    SymbolizeWith(info, flags, [&](OsAddressInfo* described) { OsDescribeAddress(address, described); });
}

void OsDescribeFrame(const OsFrameEntry& frame, OsAddressInfo* info) {
    // A return address is the instruction after the call and can already belong to the next
    // function when the call comes last. So the lookup goes 1 byte back and the offset gets it
    // added again: in a function at 0x1000 with return address 0x1050, 0x104F is looked up, and
    // its offset 0x4F is reported as 0x50. An interrupted address is exact, and 0 must not wrap
    // round to the highest address.
    const uint64_t call = frame.interrupted || frame.instructionPointer == 0 ? 0 : 1;
    OsDescribeAddress(frame.instructionPointer - call, info);
    if (info->symbol[0] != '\0') info->offset += uint32_t(call);
}

void OsSymbolizeFrame(OsSymbolInfo* info, const OsFrameEntry& frame, uint32_t flags) {
    SymbolizeWith(info, flags, [&](OsAddressInfo* described) { OsDescribeFrame(frame, described); });
}

void OsFormatStackLine(char* buffer, size_t size, uint64_t address, uint32_t depth,
                       const OsAddressInfo& info) {
    if (size == 0) return;
    buffer[0] = '\0';
    // Each part is appended at the position reached so far. OsFormat reports no more than it
    // stored, so size - at stays at least 1, and a full buffer just takes no further text. A frame
    // without a symbol ends at the padding.
    size_t at =
        size_t(OsFormat(buffer, size, "%3u 0x%08llX", depth, static_cast<unsigned long long>(address)));
    if (info.module[0] != '\0') at += size_t(OsFormat(buffer + at, size - at, " \"%s\"", info.module));
    // Pads behind the module so that the symbols line up: "libz.so" has 7 characters and gets 29
    // spaces, a missing module gets 36, and a name of 36 characters or more gets none.
    const int pad = 36 - int(strnlen(info.module, sizeof info.module));
    if (pad > 0) at += size_t(OsFormat(buffer + at, size - at, "%*s", pad, " "));
    if (info.symbol[0] == '\0') return;
    at += size_t(OsFormat(buffer + at, size - at, " %s", info.symbol));
    if (info.offset != 0) at += size_t(OsFormat(buffer + at, size - at, " + %u", info.offset));
    if (info.sourceFile[0] != '\0') OsFormat(buffer + at, size - at, " (%s:%u)", info.sourceFile, info.line);
}

void StackFrameToText(const OsSymbolFrame& frame, CString& text) {
    text.Clear();
    // The strings are copied into the fixed arrays that OsFormatStackLine reads. One that is too
    // long is cut to its array, and CopyBounded turns a null into an empty string.
    OsAddressInfo info{};
    CopyBounded(info.symbol, sizeof info.symbol, frame.info.symbol.Text());
    CopyBounded(info.module, sizeof info.module, frame.info.module.Text());
    CopyBounded(info.sourceFile, sizeof info.sourceFile, frame.info.sourceFile.Text());
    info.offset = frame.info.offset;
    info.line = frame.info.line;
    char line[512];
    OsFormatStackLine(line, sizeof line, frame.frame.instructionPointer, frame.frame.depth, info);
    text.Append(line);
}

// threadState must point to a ThreadState of Platform::Mach. The general registers come first, 18
// entries; with float state 2 control entries and 16 xmm entries follow, so the set needs room for
// 36. Each entry is cleared before it is filled, which leaves the bytes of value beyond a
// register's own width at 0.
void OsRegistersFromState(const void* threadState, uint32_t thread, OsRegisterSet* registers) {
    const auto& state = *static_cast<const Vexmoor::Platform::Mach::ThreadState*>(threadState);
    registers->count = 0;
    const struct {
        const char* name;
        uint64_t value;
    } entries[] = {{"rax", state.rax}, {"rbx", state.rbx},      {"rcx", state.rcx}, {"rdx", state.rdx},
                   {"rdi", state.rdi}, {"rsi", state.rsi},      {"rbp", state.rbp}, {"rsp", state.rsp},
                   {"r8", state.r8},   {"r9", state.r9},        {"r10", state.r10}, {"r11", state.r11},
                   {"r12", state.r12}, {"r13", state.r13},      {"r14", state.r14}, {"r15", state.r15},
                   {"rip", state.rip}, {"rflags", state.rflags}};
    for (const auto& entry : entries) {
        OsRegisterEntry& out = registers->entries[registers->count++];
        std::memset(&out, 0, sizeof out);
        // RegisterValue tests the 0x40 bit before it reads 8 bytes from value, so the bit belongs
        // on the 64-bit entries; the kinds used further down do not have it.
        out.kind = 0x41;
        CopyBounded(out.name, sizeof out.name, entry.name);
        std::memcpy(out.value, &entry.value, sizeof entry.value);
    }
    if (state.hasFloatState) {
        const struct {
            const char* name;
            uint32_t value;
        } control[] = {{"mxcsr", state.mxcsr}, {"mxcsrmask", state.mxcsrMask}};
        for (const auto& entry : control) {
            OsRegisterEntry& out = registers->entries[registers->count++];
            std::memset(&out, 0, sizeof out);
            out.kind = 0x21;
            CopyBounded(out.name, sizeof out.name, entry.name);
            std::memcpy(out.value, &entry.value, sizeof entry.value);
        }
        for (int i = 0; i < 16; ++i) {
            OsRegisterEntry& out = registers->entries[registers->count++];
            std::memset(&out, 0, sizeof out);
            out.kind = 0x84;
            OsFormat(out.name, sizeof out.name, "xmm%d", i);
            std::memcpy(out.value, state.xmm[i], sizeof out.value);
        }
    }
    // These three are kept a second time outside the entries, because OsWalkStartOf and
    // StartTableWalk take them from here and not by name.
    registers->stackPointer = state.rsp;
    registers->framePointer = state.rbp;
    registers->instructionPointer = state.rip;
    registers->thread = thread;
}

bool OsCaptureRegisters(uint32_t thread, OsRegisterSet* registers) {
    Vexmoor::Platform::Mach::ThreadState state{};
    // Emptied before the read, so a false answer leaves a set with the thread's id, no entries and
    // zero pointers instead of values from an earlier capture.
    registers->count = 0;
    registers->stackPointer = registers->framePointer = registers->instructionPointer = 0;
    registers->thread = thread;
    if (!Vexmoor::Platform::Mach::GetThreadState(thread, &state)) return false;
    OsRegistersFromState(&state, thread, registers);
    return true;
}

// The start keeps a pointer to registers, so the set must outlive the walk and must not be a
// temporary. That pointer is what lets Walk try the unwind tables; a start without it is stepped
// by frame pointers alone.
OsWalkStart OsWalkStartOf(const OsRegisterSet& registers) {
    return {registers.thread, registers.instructionPointer, registers.framePointer, registers.stackPointer,
            &registers};
}

// Stops the other threads before the first stack is walked, so that the stacks belong together in
// time, and lets them run again at the end. The thread leaveOut is stopped as well but gets no
// capture. Captures are filled without gaps and their number is returned, at most maxThreads; 0
// also means that the threads could not be listed.
uint32_t OsCaptureAllThreads(OsThreadCapture* captures, uint32_t maxThreads, uint32_t frameCapacity,
                             uint32_t leaveOut, uint32_t flags) {
    using namespace Vexmoor::Platform::Mach;
    if (frameCapacity > 50) frameCapacity = 50;
    ThreadPort threads[256];
    const int listed = ListThreads(threads, 256);
    if (listed <= 0) return 0;
    const ThreadPort self = CurrentThread();
    // Remembers which stops succeeded, as only those threads are resumed below. The calling thread
    // is passed over, since nobody would be left to resume the rest. A stopped thread keeps the
    // locks it holds, so code added before the resume loop must not wait for one, such as the
    // heap's.
    bool suspended[256] = {};
    for (int i = 0; i < listed; ++i)
        if (threads[i] != self) suspended[i] = SuspendThread(threads[i]);
    uint32_t filled = 0;
    for (int i = 0; i < listed && filled < maxThreads; ++i) {
        if (threads[i] == leaveOut) continue;
        OsThreadCapture& capture = captures[filled];
        capture = OsThreadCapture{};
        if (threads[i] == self) {
            // The calling thread is running and is walked from its own frame instead of from
            // captured registers, so its first entry lies in this function.
            capture.result = OsWalkStack(&capture.summary, capture.frames, frameCapacity, nullptr, flags);
        } else {
            OsRegisterSet registers;
            // A thread whose registers cannot be read is listed without a stack. One that could
            // not be stopped may still have them: the exception server, as it waits.
            if (!OsCaptureRegisters(threads[i], &registers)) {
                capture.summary.thread = threads[i];
                ++filled;
                continue;
            }
            const OsWalkStart start = OsWalkStartOf(registers);
            capture.result = OsWalkStack(&capture.summary, capture.frames, frameCapacity, &start, flags);
        }
        capture.summary.thread = threads[i];
        ++filled;
    }
    for (int i = 0; i < listed; ++i)
        if (suspended[i]) ResumeThread(threads[i]);
    return filled;
}

// ---- Module versions -------------------------------------------------------

namespace {

// The Info dictionary's value for a key, read from the file's text without the heap (the crash
// path lists modules): a string (its entities decoded) or an integer. Keys are matched whole; the
// property-list files here keep their keys at the top level.
enum class PlistKind { kNone, kString, kInteger };
// text must end with a NUL and size must be at least 1. kNone leaves value and number unwritten,
// kString writes only value and kInteger only number. The closing key tag is part of the pattern,
// so CFBundleShortVersion does not match CFBundleShortVersionString.
PlistKind FindPlistValue(const char* text, const char* key, char* value, size_t size, uint64_t* number) {
    char pattern[80];
    const int n = OsFormat(pattern, sizeof pattern, "<key>%s</key>", key);
    // OsFormat cuts at sizeof pattern - 1, so a result of that length may be an incomplete pattern
    // and is refused.
    if (n <= 0 || size_t(n) >= sizeof pattern - 1) return PlistKind::kNone;
    const char* at = std::strstr(text, pattern);
    if (!at) return PlistKind::kNone;
    at += n;
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n') ++at;
    if (std::strncmp(at, "<string>", 8) == 0) {
        at += 8;
        const char* end = std::strstr(at, "</string>");
        if (!end) return PlistKind::kNone;
        size_t out = 0;
        // Stops one short of size to keep room for the terminator, so a long value is cut. An
        // entity takes one place in value, and an ampersand that begins none of the five is copied
        // as it stands.
        while (at < end && out + 1 < size) {
            static const struct {
                const char* entity;
                char character;
            } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool decoded = false;
            if (*at == '&')
                for (const auto& e : kEntities) {
                    const size_t length = std::strlen(e.entity);
                    if (at + length <= end && std::strncmp(at, e.entity, length) == 0) {
                        value[out++] = e.character;
                        at += length;
                        decoded = true;
                        break;
                    }
                }
            if (!decoded) value[out++] = *at++;
        }
        value[out] = '\0';
        return PlistKind::kString;
    }
    if (std::strncmp(at, "<integer>", 9) == 0) {
        at += 9;
        const bool negative = *at == '-';
        if (negative) ++at;
        uint64_t v = 0;
        int digits = 0;
        // At most 20 digits are taken. A longer number leaves the position on a digit, the end tag
        // below does not match, and the answer is kNone; a blank before the end tag has the same
        // effect.
        for (; *at >= '0' && *at <= '9' && digits < 20; ++at, ++digits) v = v * 10 + uint64_t(*at - '0');
        if (digits == 0 || std::strncmp(at, "</integer>", 10) != 0) return PlistKind::kNone;
        *number = negative ? uint64_t(0) - v : v;
        return PlistKind::kInteger;
    }
    return PlistKind::kNone;
}

// The upper 16 bits are the first part and the two lower bytes the others: 66051, which is
// 0x10203, prints as "1.2.3".
void PrintVersionNumber(char* buffer, size_t size, uint32_t v) {
    OsFormat(buffer, size, "%u.%u.%u", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
}

}  // namespace

// For /opt/Tool.app/Contents/MacOS/Tool the bundle is /opt/Tool.app. It counts only when its
// Contents/Info.plist can be read, and a false answer leaves bundle unwritten.
bool OsFindBundleForExecutable(const char* path, char* bundle, size_t size) {
    if (!path || !bundle || size == 0) return false;
    // <bundle>/Contents/MacOS/<executable>
    const char* last = std::strrchr(path, '/');
    const size_t tail = std::strlen("/Contents/MacOS");
    // The length is tested before the comparison, as that keeps last - tail inside path; it also
    // demands at least one character in front of /Contents.
    if (!last || size_t(last - path) <= tail || std::strncmp(last - tail, "/Contents/MacOS", tail) != 0)
        return false;
    const size_t length = size_t(last - path) - tail;
    if (length + 1 > size || length + 20 > 4096) return false;
    char plist[4096];
    std::memcpy(plist, path, length);
    std::memcpy(plist + length, "/Contents/Info.plist", 21);
    if (access(plist, R_OK) != 0) return false;
    std::memcpy(bundle, path, length);
    bundle[length] = '\0';
    return true;
}

// A bundle from the caller is used as it is, and with null one is looked for from path. The
// property list decides first; the version in the library's file name serves when the list cannot
// be read or has none of the keys. With neither, buffer ends up empty.
void OsGetModuleVersion(const char* bundle, const char* path, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    char found[1024];
    if (!bundle && OsFindBundleForExecutable(path, found, sizeof found)) bundle = found;
    if (bundle) {
        char plistPath[1100];
        OsFormat(plistPath, sizeof plistPath, "%s/Contents/Info.plist", bundle);
        char text[16384];
        const int fd = open(plistPath, O_RDONLY | O_CLOEXEC);
        ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0) close(fd);
        // A failed open or read becomes an empty text in which no key is found, so it needs no
        // path of its own. One byte less than the array is read, which leaves room for the
        // terminator; of a longer file only the first 16383 bytes are searched.
        text[length > 0 ? length : 0] = '\0';
        static const char* const kKeys[] = {"VexmoorFileVersion",
                                            "CFBundleShortVersion",
                                            "CFBundleShortVersionString",
                                            "Bundle versions string, short",
                                            "CFBundleVersion",
                                            "Bundle version"};
        // The order of kKeys decides, not the order in the file. The first key that has a string
        // ends the search, even when that string is empty.
        for (const char* key : kKeys) {
            uint64_t number = 0;
            switch (FindPlistValue(text, key, buffer, size, &number)) {
                case PlistKind::kString:
                    return;
                case PlistKind::kInteger:
                    PrintVersionNumber(buffer, size, uint32_t(number));
                    return;
                case PlistKind::kNone:
                    break;
            }
        }
    }
    // The shared library's own version, from its file name ("libz.so.1.2.13").
    const char* name = path ? std::strrchr(path, '/') : nullptr;
    name = name ? name + 1 : (path ? path : "");
    if (const char* so = std::strstr(name, ".so.")) CopyBounded(buffer, size, so + 4);
}

// Unlike the version, an empty CFBundleIdentifier does not count, and the file name of path takes
// its place: /usr/lib/libz.so.1 gives "libz.so.1". A path that ends in a slash is used whole, and
// without a path buffer stays empty.
void OsGetModuleIdentifier(const char* bundle, const char* path, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    char found[1024];
    if (!bundle && OsFindBundleForExecutable(path, found, sizeof found)) bundle = found;
    if (bundle) {
        char plistPath[1100];
        OsFormat(plistPath, sizeof plistPath, "%s/Contents/Info.plist", bundle);
        char text[16384];
        const int fd = open(plistPath, O_RDONLY | O_CLOEXEC);
        const ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0) close(fd);
        text[length > 0 ? length : 0] = '\0';
        uint64_t number = 0;
        if (FindPlistValue(text, "CFBundleIdentifier", buffer, size, &number) == PlistKind::kString &&
            buffer[0] != '\0')
            return;
        buffer[0] = '\0';
    }
    if (!path) return;
    const char* slash = std::strrchr(path, '/');
    CopyBounded(buffer, size, slash && slash[1] != '\0' ? slash + 1 : path);
}

namespace {

constexpr uint32_t kMaxModules = 512;

// The state CollectModule carries from image to image. position counts the images the loader
// reports, wanted or not, so that indexes refer to places in the loader's list. filled counts only
// the records kept, and stays 0 when records is null.
struct ModuleWalk {
    const uint32_t* indexes;
    uint32_t count;
    uint32_t position;
    OsModuleRecord* records;  // null: each record goes to the callback as it is made
    uint32_t filled;
    void (*callback)(void* user, const OsModuleRecord& record);
    void* user;
};

// Without an index list each image is wanted, whatever count says; a list with a count of 0 wants
// none.
bool Wanted(const ModuleWalk& walk, uint32_t position) {
    if (!walk.indexes) return true;
    for (uint32_t i = 0; i < walk.count; ++i)
        if (walk.indexes[i] == position) return true;
    return false;
}

// Turns one loaded image into a record. It returns 0 in every case, even for an image it leaves
// out, as any other value would end dl_iterate_phdr before the remaining images.
int CollectModule(dl_phdr_info* info, size_t, void* data) {
    ModuleWalk& walk = *static_cast<ModuleWalk*>(data);
    const uint32_t position = walk.position++;
    if ((walk.records && walk.filled >= kMaxModules) || !Wanted(walk, position)) return 0;
    OsModuleRecord single;
    // With storage the record is built in place at filled, which moves on only at the end. An
    // image given up halfway thus leaves its slot to the next one, which resets it first.
    OsModuleRecord& record = walk.records ? walk.records[walk.filled] : single;
    record = OsModuleRecord{};
    char self[256] = "";
    const char* path = info->dlpi_name;
    // The loader reports the main program with an empty name, so its path is read from
    // /proc/self/exe. readlink adds no terminator, hence the byte held back for it; if it fails,
    // the path is empty.
    if (path == nullptr || *path == '\0') {
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) self[n] = '\0';
        path = self;
    }
    CopyBounded(record.path, sizeof record.path, path);
    bool haveText = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        // The range reported is the first executable segment and not the whole image. An image
        // without such a segment is left out below.
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) && !haveText) {
            record.loadAddress = info->dlpi_addr + header.p_vaddr;
            record.textSize = header.p_memsz;
            haveText = true;
        }
        if (header.p_type != PT_NOTE) continue;
        const auto* note = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
        for (size_t at = 0; at + sizeof(ElfW(Nhdr)) <= header.p_memsz;) {
            const auto* entry = reinterpret_cast<const ElfW(Nhdr)*>(note + at);
            // Name and contents are each padded to 4 bytes. A note with a name of 4 bytes and
            // contents of 20 takes 12 + 4 + 20 = 36 bytes, while a name of 5 bytes would take 8.
            const size_t nameSize = (entry->n_namesz + 3) & ~size_t(3);
            const size_t descSize = (entry->n_descsz + 3) & ~size_t(3);
            const uint8_t* desc = note + at + sizeof(ElfW(Nhdr)) + nameSize;
            // uuid takes 16 bytes, so a build id of 20 is cut to its first 16, and one shorter
            // than 16 is not used.
            if (entry->n_type == NT_GNU_BUILD_ID && entry->n_descsz >= 16) std::memcpy(record.uuid, desc, 16);
            at += sizeof(ElfW(Nhdr)) + nameSize + descSize;
        }
    }
    if (!haveText) return 0;
    char bundle[1024];
    const char* found = OsFindBundleForExecutable(record.path, bundle, sizeof bundle) ? bundle : nullptr;
    OsGetModuleVersion(found, record.path, record.version, sizeof record.version);
    OsGetModuleIdentifier(found, record.path, record.identifier, sizeof record.identifier);
    if (walk.records)
        ++walk.filled;
    else
        walk.callback(walk.user, record);
    return 0;
}

void FormatModuleLine(char* buffer, size_t size, uint64_t loadAddress, uint64_t textSize,
                      const char* identifier, const char* version, const uint8_t* u, const char* path) {
    // The printed range is inclusive: 0x1000 with a size of 0x200 ends at 0x11FF. A size of 0
    // prints the load address twice instead of an end below the start.
    const unsigned long long last = loadAddress + (textSize ? textSize - 1 : 0);
    int at = OsFormat(buffer, size, "0x%08llX - 0x%08llX \"%s\"",
                      static_cast<unsigned long long>(loadAddress), last, identifier);
    const auto rest = [&] { return at < int(size) ? size - size_t(at) : 0; };
    int pad = 36 - int(std::strlen(identifier));
    if (pad > 0 && rest()) at += OsFormat(buffer + at, rest(), "%*s", pad, " ");
    if (rest()) at += OsFormat(buffer + at, rest(), " (%s)", version);
    // The version column is 11 wide, so "1.2.13" with its 6 characters gets 5 more spaces and the
    // build ids line up.
    pad = 11 - int(std::strlen(version));
    if (pad > 0 && rest()) at += OsFormat(buffer + at, rest(), "%*s", pad, " ");
    if (rest())
        OsFormat(buffer + at, rest(),
                 " <%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X> \"%s\"", u[0], u[1],
                 u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15],
                 path);
}

}  // namespace

// The callback gets a reference to storage that is used again, so it must copy what it wants to
// keep. Normally the records come by ascending load address, 512 at most. The lock is held during
// the callbacks; one that starts another walk finds it taken and gets the direct listing instead
// of a deadlock.
void OsForEachModule(void (*callback)(void* user, const OsModuleRecord& record), void* user,
                     const uint32_t* indexes, uint32_t count) {
    // Fixed storage, one walk at a time: the crash path lists modules without the heap.
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    static OsModuleRecord records[kMaxModules];
    if (pthread_mutex_trylock(&lock) != 0) {
        // Another walk holds the storage, perhaps a thread the crash path has stopped: list the
        // images in the loader's order rather than wait.
        ModuleWalk direct{indexes, count, 0, nullptr, 0, callback, user};
        // With records null CollectModule calls back from inside dl_iterate_phdr, one record at a
        // time from its own stack, so the limit of 512 does not apply here.
        dl_iterate_phdr(&CollectModule, &direct);
        return;
    }
    ModuleWalk walk{indexes, count, 0, records, 0, callback, user};
    // This pass only collects. The callbacks follow once the loader's walk has returned, so they
    // run outside dl_iterate_phdr.
    dl_iterate_phdr(&CollectModule, &walk);
    // Insertion sort: ascending load address, without the heap.
    for (uint32_t i = 1; i < walk.filled; ++i)
        for (uint32_t j = i; j > 0 && records[j - 1].loadAddress > records[j].loadAddress; --j) {
            const OsModuleRecord swap = records[j];
            records[j] = records[j - 1];
            records[j - 1] = swap;
        }
    for (uint32_t i = 0; i < walk.filled; ++i) callback(user, records[i]);
    pthread_mutex_unlock(&lock);
}

void OsEnumerateModules(void (*callback)(const OsModuleReport& report, void* user), void* user) {
    // OsForEachModule takes a plain function pointer, which a capturing lambda cannot become, so
    // callback and user travel together behind its user pointer. forward can live on this stack
    // because the last callback returns before OsForEachModule does.
    struct Forward {
        void (*callback)(const OsModuleReport&, void*);
        void* user;
    } forward{callback, user};
    OsForEachModule(
        [](void* data, const OsModuleRecord& record) {
            const Forward& to = *static_cast<const Forward*>(data);
            OsModuleReport report{};
            report.loadAddress = record.loadAddress;
            report.textSize = record.textSize;
            CopyBounded(report.path, sizeof report.path, record.path);
            std::memcpy(report.uuid, record.uuid, sizeof report.uuid);
            CopyBounded(report.version, sizeof report.version, record.version);
            CopyBounded(report.identifier, sizeof report.identifier, record.identifier);
            to.callback(report, to.user);
        },
        &forward, nullptr, 0);
}

void OsFormatModuleLine(char* buffer, size_t size, const OsModuleRecord& record) {
    if (!buffer || size == 0) return;
    FormatModuleLine(buffer, size, record.loadAddress, record.textSize, record.identifier, record.version,
                     record.uuid, record.path);
}

void ModuleToText(const OsModuleReport& report, CString& text) {
    // The report is turned back into a record so that both kinds print through one routine. A line
    // of more than 511 characters is cut at its end, where the path stands.
    OsModuleRecord record{};
    record.loadAddress = report.loadAddress;
    record.textSize = report.textSize;
    CopyBounded(record.path, sizeof record.path, report.path);
    CopyBounded(record.identifier, sizeof record.identifier, report.identifier);
    CopyBounded(record.version, sizeof record.version, report.version);
    std::memcpy(record.uuid, report.uuid, sizeof record.uuid);
    char line[512];
    OsFormatModuleLine(line, sizeof line, record);
    text.Set(line);
}

bool OsQueryStackRange(uint64_t*, uint64_t*, uint64_t*) {
    return false;
}
