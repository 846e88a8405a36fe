// Crash capture: the fault handler's body, register states, the all-thread capture and the signal
// callbacks. Everything here runs on the prepared server thread; the signal handlers of the
// platform layer only copy the context and wake it.
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"
#include "System/File/File.h"
#include "System/String/String.h"

namespace System_StackCrawl {
namespace Mach = Vexmoor::Platform::Mach;

namespace {

constexpr int kMaxListedThreads = 1024;

// Written by Forward before it runs the callback, and by SetFaultAddress when a caller has a
// better address to give.
std::atomic<uint64_t> gLastSignalPc{0};
// Null means that no signals are forwarded. InstallSignalHandlers also uses it as the claim that
// lets one installation win.
std::atomic<SignalCallback> gSignalCallback{nullptr};
const int kSignals[] = {SIGINT, SIGILL, SIGFPE, SIGBUS, SIGSEGV};
constexpr int kSignalCount = 5;
// Entry i holds the action that kSignals[i] had before, so both arrays must keep the same order
// and kSignalCount must match their length.
struct sigaction gPreviousActions[kSignalCount];

// Static, because the crash record holds only a pointer to it while the report handlers run.
ThreadState gFaultState;

// Exception numbers start at 1, so 1 gives the first name and 9 the last; 0 or 10 gives the
// fallback.
const char* ExceptionName(int exception) {
    static const char* const kNames[] = {"EXC_BAD_ACCESS", "EXC_BAD_INSTRUCTION", "EXC_ARITHMETIC",
                                         "EXC_EMULATION",  "EXC_SOFTWARE",        "EXC_BREAKPOINT",
                                         "EXC_SYSCALL",    "EXC_MACH_SYSCALL",    "EXC_RPC_ALERT"};
    return exception >= 1 && exception <= 9 ? kNames[exception - 1] : "UNKNOWN EXCEPTION";
}

void SetEntry(RegisterEntry* entry, const char* name, uint64_t value, uint8_t width) {
    entry->flags = uint8_t(kRegisterFilled | width);
    Vexmoor::String::Copy(entry->name, name, sizeof entry->name);
    entry->value = value;
    memset(entry->reserved, 0, sizeof entry->reserved);
}

// CatchException ends the process on each of its paths, so the return value only satisfies the
// callback's type.
bool OnException(const Mach::ExceptionMessage& message) {
    CatchException(message.thread, message.exception, message.codes, message.codeCount);
    return true;
}

// The application's boolean user default, from "<preferences>/<domain>.plist" where the domain is
// the bundle identifier (the executable's name outside a bundle).
bool ReadBooleanDefault(const char* key) {
    namespace Foundation = Vexmoor::Platform::Foundation;
    const Foundation::UserDefaults defaults(Foundation::UserDefaults::DomainForBundle(ApplicationBundlePath()),
                                            Vexmoor::File::GetPreferencesFolder());
    return defaults.GetBoolean(key, false);
}

// Turns a forwarded signal into the callback's arguments. The record lives on this stack frame, so
// the callback must not keep the register pointer after it returns.
void Forward(const Mach::SignalMessage& message) {
    SignalCallback callback = gSignalCallback.load();
    if (!callback) return;
    int kind = 1;
    switch (message.signal) {
        case SIGINT:
            kind = 6;
            break;
        case SIGILL:
            kind = 2;
            break;
        case SIGFPE:
            kind = 5;
            break;
        case SIGBUS:
        case SIGSEGV:
            kind = 3;
            break;
        default:
            break;
    }
    SignalRecord record;
    memset(&record, 0, sizeof record);
    const Mach::ThreadState& s = message.state;
    record.context = message.context;
    record.rax = s.rax, record.rbx = s.rbx, record.rcx = s.rcx, record.rdx = s.rdx;
    record.rsi = s.rsi, record.rdi = s.rdi, record.rbp = s.rbp, record.rsp = s.rsp;
    record.rip = s.rip, record.rflags = s.rflags;
    // This block keeps only the low 32 bits of each register: 0x7fff12345678 becomes 0x12345678.
    // The full values are in the wider fields, which a callback reaches through SignalRecordOf.
    record.registers = {uint32_t(s.rax), uint32_t(s.rbx),   uint32_t(s.rcx), uint32_t(s.rdx),
                        uint32_t(s.rsi), uint32_t(s.rdi),   uint32_t(s.rbp), uint32_t(s.rsp),
                        uint32_t(s.rip), uint32_t(s.rflags)};
    const auto* context = static_cast<const ucontext_t*>(message.context);
    // The floating-point area is optional in a signal context. Without it these fields keep the
    // zeros from the memset above.
    if (context && context->uc_mcontext.fpregs) {
        const auto* fp = context->uc_mcontext.fpregs;
        record.fpuControl = fp->cwd;
        record.fpuStatus = fp->swd;
        record.fpuTag = uint8_t(fp->ftw);
        record.fpuInstruction = fp->rip;
        record.fpuData = fp->rdp;
        memcpy(record.x87, fp->_st, sizeof record.x87);
        record.mxcsr = fp->mxcsr;
        memcpy(record.xmm, fp->_xmm, sizeof record.xmm);
    }
    // Stored before the call so that the callback can already read it through
    // GetLastSignalProgramCounter.
    gLastSignalPc.store(s.rip);
    callback(kind, uint32_t(message.signal), s.rip, &record.registers);
    // The process ends after a fault without running exit handlers: what the callback logged
    // must reach its file first.
    if (message.signal != SIGINT) Vexmoor::Log::CloseAllFiles(0);
}

}  // namespace

// Writes 21 entries in the order of the table, which the register array must have room for. A
// nonzero registerCount afterwards is how CaptureThreads knows that the registers were read.
void FillThreadState(const Mach::ThreadState& r, ThreadState* state) {
    const struct {
        const char* name;
        uint64_t value;
        uint8_t width;
    } entries[] = {
        {"rax", r.rax, kRegister64}, {"rbx", r.rbx, kRegister64}, {"rcx", r.rcx, kRegister64},
        {"rdx", r.rdx, kRegister64}, {"rdi", r.rdi, kRegister64}, {"rsi", r.rsi, kRegister64},
        {"rbp", r.rbp, kRegister64}, {"rsp", r.rsp, kRegister64}, {"r8", r.r8, kRegister64},
        {"r9", r.r9, kRegister64},   {"r10", r.r10, kRegister64}, {"r11", r.r11, kRegister64},
        {"r12", r.r12, kRegister64}, {"r13", r.r13, kRegister64}, {"r14", r.r14, kRegister64},
        {"r15", r.r15, kRegister64}, {"rip", r.rip, kRegister64}, {"rflags", r.rflags, kRegister64},
        {"cs", r.cs, kRegister16},   {"fs", r.fs, kRegister16},   {"gs", r.gs, kRegister16},
    };
    uint32_t count = 0;
    for (const auto& entry : entries)
        SetEntry(&state->registers[count++], entry.name, entry.value, entry.width);
    state->registerCount = count;
    state->stackPointer = r.rsp;
    state->framePointer = r.rbp;
    state->programCounter = r.rip;
}

// Valid only for the pointer that Forward passes to the callback. The cast needs the 32-bit block
// to stay the first member of SignalRecord; moving it would make each field read from the wrong
// place.
const SignalRecord* SignalRecordOf(const Vexmoor::Log::ExceptionRegisters* registers) {
    return reinterpret_cast<const SignalRecord*>(registers);
}

uint64_t GetLastSignalProgramCounter() {
    return gLastSignalPc.load();
}

uint64_t SetFaultAddress(uint64_t address) {
    gLastSignalPc.store(address);
    return address;
}

// The configuration goes in before the exception handler, so a fault straight after finds it
// filled. The report handlers are registered even when the user default turns exception catching
// off, because ReportError dispatches to them as well.
void InstallCrashHandler(const ReporterConfig* config) {
    InstallReporterConfig(config);
    if (!ReadBooleanDefault("DisableExceptionHandler")) Mach::InstallExceptionHandler(OnException);
    RegisterDefaultReportHandlers();
}

// A callback installs and null uninstalls. While one callback is active, a second installation is
// ignored and the first stays.
void InstallSignalHandlers(SignalCallback callback) {
    if (callback) {
        SignalCallback expected = nullptr;
        // The callback is stored before any signal is forwarded, since Forward drops a signal that
        // finds none.
        if (!gSignalCallback.compare_exchange_strong(expected, callback)) return;
        for (int i = 0; i < kSignalCount; ++i) {
            // A failure part way undoes what was done: if entry 2 fails, entries 1 and 0 get their
            // previous actions back and the callback is cleared, so a later call can try again.
            if (!Mach::ForwardSignal(kSignals[i], Forward, &gPreviousActions[i])) {
                while (i-- > 0) Mach::StopForwardingSignal(kSignals[i], &gPreviousActions[i]);
                gSignalCallback.store(nullptr);
                return;
            }
        }
        return;
    }
    if (!gSignalCallback.load()) return;
    for (int i = kSignalCount; i-- > 0;) Mach::StopForwardingSignal(kSignals[i], &gPreviousActions[i]);
    gSignalCallback.store(nullptr);
}

// Writes a short form and a long one. A kExcBadAccess with codes 1 and 0x10 gets a description
// that ends in "KERN_INVALID_ADDRESS 00000001 00000010". Code counts are checked before a code is
// read, so a short list only loses its detail.
void DescribeException(int exception, const uint64_t* codes, int codeCount, char* text, size_t textSize,
                       char* description, size_t descriptionSize) {
    const char* name = ExceptionName(exception);
    char shortText[80];
    snprintf(shortText, sizeof shortText, "%s (%8.8x)", name, unsigned(exception));
    Vexmoor::String::Copy(text, shortText, textSize);
    char longText[256];
    const char* detail = "";
    if (exception == Mach::kExcBadAccess && codeCount >= 2) {
        detail = codes[0] == 1 ? " KERN_INVALID_ADDRESS" : codes[0] == 2 ? " KERN_PROTECTION_FAILURE" : "";
        snprintf(longText, sizeof longText, "%s%s %8.8llx %8.8llx", name, detail,
                 (unsigned long long)codes[0], (unsigned long long)codes[1]);
    } else {
        if (exception == Mach::kExcBadInstruction && codeCount >= 1 && codes[0] == 1)
            detail = " EXC_I386_INVOP";
        if (exception == Mach::kExcArithmetic && codeCount >= 1) {
            static const char* const kCodes[] = {" EXC_I386_DIV",    " EXC_I386_INTO",     " EXC_I386_NOEXT",
                                                 " EXC_I386_EXTOVR", " EXC_I386_EXTERR",   " EXC_I386_EMERR",
                                                 " EXC_I386_BOUND",  " EXC_I386_SSEEXTERR"};
            // Code 1 picks the first suffix and 8 the last; other values leave the name without
            // one.
            if (codes[0] >= 1 && codes[0] <= 8) detail = kCodes[codes[0] - 1];
        }
        snprintf(longText, sizeof longText, "%s%s", name, detail);
    }
    Vexmoor::String::Copy(description, longText, descriptionSize);
}

// Runs on the server thread, stops the other threads, describes the fault and hands it to
// DispatchCrash. It does not return.
void CatchException(ThreadPort thread, int exception, const uint64_t* codes, int codeCount) {
    const ThreadPort self = Mach::CurrentThread();
    // Every other thread stays stopped until the process ends.
    ThreadPort threads[kMaxListedThreads];
    const int count = Mach::ListThreads(threads, kMaxListedThreads);
    // Set before the first suspension, so it already holds when any thread is stopped. From here
    // on, a lock owned by a stopped thread will not be released.
    gThreadsHeld.store(true);
    for (int i = 0; i < count; ++i)
        if (threads[i] != self) Mach::SuspendThread(threads[i]);
    // A fault on this very thread cannot be reported by the code that caused it, so the process
    // ends at once.
    if (thread == self) _exit(1);

    InitThreadState(&gFaultState);
    CaptureRegisters(&gFaultState, thread);
    static char text[80];
    static char description[256];
    DescribeException(exception, codes, codeCount, text, sizeof text, description, sizeof description);
    // No record means that another thread had claimed it for its own report. That thread is now
    // stopped, so waiting for it would hang.
    if (CrashRecord* record = ClaimCrashRecord(kFatalException)) {
        record->text = text;
        record->description = description;
        record->threadState = &gFaultState;
        DispatchCrash(record);
        // Reached only when DispatchCrash refuses the record; otherwise it ends the process
        // itself.
        ReleaseCrashRecord(record);
    }
    _exit(1);
}

// On failure only threadPort changes, so callers run InitThreadState first and then see a
// registerCount that tells them nothing was read.
void CaptureRegisters(ThreadState* state, ThreadPort thread) {
    if (!state) return;
    Mach::ThreadState registers;
    if (Mach::GetThreadState(thread, &registers)) FillThreadState(registers, state);
    state->threadPort = thread;
}

// Works in three passes: stop all threads, walk their stacks, let them go on. Stopping them all
// first makes the stacks belong to one moment. The calling thread and the exception server keep
// running. Returns the number of records filled, at most max.
int CaptureThreads(ThreadRecord* records, int max, ThreadPort leaveOut, uint32_t) {
    if (!records || max <= 0) return 0;
    const ThreadPort self = Mach::CurrentThread();
    const ThreadPort server = Mach::ExceptionServerThread();
    ThreadPort threads[kMaxListedThreads];
    bool suspended[kMaxListedThreads];
    const int count = Mach::ListThreads(threads, kMaxListedThreads);
    // Remembers which suspensions succeeded, so that the last pass resumes just those and leaves
    // alone a thread it failed to stop.
    for (int i = 0; i < count; ++i)
        suspended[i] = threads[i] != self && threads[i] != server && Mach::SuspendThread(threads[i]);
    int filled = 0;
    for (int i = 0; i < count && filled < max; ++i) {
        // The thread to leave out gets no record, yet it is stopped and resumed like the others.
        if (threads[i] == leaveOut || threads[i] == server) continue;
        ThreadRecord* record = &records[filled++];
        memset(record, 0, sizeof *record);
        record->threadPort = threads[i];
        if (threads[i] == self) {
            // The calling thread is running, so it has no saved registers to pass; the walk gets
            // null instead.
            record->frameCount = WalkThreadStack(record, record->frames, kFramesPerThread, nullptr, 0);
            continue;
        }
        ThreadState scratch;
        InitThreadState(&scratch);
        CaptureRegisters(&scratch, threads[i]);
        // A thread whose registers could not be read has no stack to show.
        if (scratch.registerCount)
            record->frameCount = WalkThreadStack(record, record->frames, kFramesPerThread, &scratch, 0);
        record->threadPort = threads[i];
    }
    for (int i = 0; i < count; ++i)
        if (suspended[i]) Mach::ResumeThread(threads[i]);
    return filled;
}

}  // namespace System_StackCrawl
