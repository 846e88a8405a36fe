// The crash module: symbol lookup and the loaded-image list, crash capture (a fault is served by a
// thread started in advance, which stops the other threads, reads their registers and walks their
// stacks by frame pointers), crash reports with the reporter start, and backtrace texts.
// Addresses and registers are those of x86-64; stack memory is always read through calls that
// fail cleanly, never by dereferencing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "System/Log/Log.h"
#include "System/Log/LogWriter.h"

namespace System_StackCrawl {

using ThreadPort = uint32_t;  // kernel thread id

// ---- Thread states and frames --------------------------------------------

inline constexpr uint8_t kRegisterFilled = 0x01;
inline constexpr uint8_t kRegister8 = 0x08;
inline constexpr uint8_t kRegister16 = 0x10;
inline constexpr uint8_t kRegister32 = 0x20;
inline constexpr uint8_t kRegister64 = 0x40;

struct RegisterEntry {
    uint8_t flags;
    char name[7];
    uint64_t value;
    uint8_t reserved[8];
};

struct ThreadState {
    uint64_t stackPointer;
    uint64_t framePointer;
    uint64_t programCounter;
    uint32_t registerCount;
    RegisterEntry registers[128];
    ThreadPort threadPort;
    uint32_t crashWord;  // non-zero: the report file is named "Crash" instead of "Error"
};

// Clears the three words, the count, every entry and the two trailing words.
void InitThreadState(ThreadState* state);

struct Frame {
    uint64_t returnAddress;
    uint64_t framePointer;
    uint64_t slotAddress;  // where the return address was found
    uint8_t argumentFlag;
    uint64_t arguments[4];
};

inline constexpr int kFramesPerThread = 50;

struct ThreadRecord {
    ThreadPort threadPort;
    uint64_t stackEnd;
    uint64_t stackStart;
    int32_t frameCount;
    Frame frames[kFramesPerThread];
};

// A frame as text: module (left empty), symbol, offset, file and line.
struct FrameText {
    char module[257];
    char symbol[257];
    uint32_t offset;
    char file[81];
    int32_t line;
};

// ---- Symbols and images ----------------------------------------------------

// Fills `name` with the demangled symbol that contains the address and `offset` with the distance
// from its start; `file` is cleared and `line` is not written. The name is empty when no symbol is
// found (the offset is then untouched unless the image was found and the symbol was not: then 0).
void SymbolicateAddress(uint64_t address, char* name, size_t nameSize, uint32_t* offset, char* file,
                        size_t fileSize, int32_t* line);
// Clears the record; unless flags bit 0 is set, resolves the address into symbol, offset and file.
void ResolveFrame(FrameText* record, uint64_t address, uint32_t flags);
// The ELF header of the loaded image one of whose load segments holds the address, with the image
// path (1024 bytes), the segment name ("LOAD<n>", 17 bytes) and the segment start; null with the
// outputs cleared when no image holds it.
const void* FindImageForAddress(uint64_t address, char* imagePath, char* segmentName, uint64_t* segmentStart);
// True when the symbol table has a named entry at or below the address: "%s + %d" into text.
bool LookupSymbol(uint64_t address, char* text, size_t size);
// Adds the symbols of one loaded segment, read from the image file on disk. `machine` and
// `elfClass` are the loaded header's; a file of another kind adds nothing.
void LoadImageSymbols(uint64_t segmentStart, const char* imagePath, const char* segmentName, uint32_t machine,
                      uint32_t elfClass);
// Frees the whole table; the next lookup builds it afresh.
void ReleaseSymbolTable();

// Starts the program on a new pseudo-terminal (echo and output newline mapping off) with up to
// four arguments (a null one ends the list); the master descriptor, or -1.
int CreatePseudoTTY(const char* path, const char* a1 = nullptr, const char* a2 = nullptr,
                    const char* a3 = nullptr, const char* a4 = nullptr);
// One write of the whole text; false (and a message on standard error) when it fell short.
bool WriteLine(int descriptor, const char* text);
// Reads one line (NUL bytes skipped) of at most size - 2 characters, stored with "\n" and the
// terminator; the rest of a longer line stays unread. False at end of file or on an error.
bool ReadLine(int descriptor, char* buffer, size_t size);
// ReadLine that also fails when no byte arrives within `milliseconds` (negative: no limit).
bool ReadLineWithin(int descriptor, char* buffer, size_t size, int milliseconds);

// The demangler program (default "/usr/bin/c++filt"), its per-exchange time-out (default 3000 ms)
// and whether names are demangled in-process when the program is missing or fails (default on).
void SetDemangler(const char* path, int timeoutMilliseconds, bool inProcessFallback);

// One loaded image as the module list of a report shows it.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct ImageRecord {
    uint64_t loadAddress;  // the ELF header in memory
    uint64_t textSize;     // size of the executable load segment
    char path[256];
    char moduleName[256];  // left empty
    uint32_t reserved1;
    Guid uuid;  // first 16 bytes of the GNU build id
    uint32_t reserved2;
    uint32_t reserved3;
    uint32_t reserved4;
};

using ImageCallback = void (*)(const ImageRecord* image, void* context);
// Calls back for every loaded image whose path contains, ignoring case, "opengl", "orvalis",
// "System/Library/Extensions" or "agl".
void EnumerateImages(ImageCallback callback, void* context);

// ---- Reporter configuration --------------------------------------------------

struct ReporterConfig {
    char reporterPath[1024];  // empty when no reporter was found
    char applicationFolder[1024];
    char programName[64];
    char buildKind[64];  // "Release" or empty
    int32_t programId;
    int32_t buildNumber;
};

// 19000011 + 10000 * (a mod 100) + 100 * (b mod 10).
int32_t MakeProgramId(int32_t a, int32_t b);
// Clears the configuration and fills name, id, build, the application folder and a reporter found
// inside "Dravoth Realms.app" beside the application.
void InitReporterConfig(ReporterConfig* config, const char* programName, int32_t programId,
                        int32_t buildNumber);
// The first of the bundle names in the folder whose executable exists becomes the reporter.
void FindReporterApp(ReporterConfig* config, const char* const* names, int count, const char* folder);
void StartCrashReporting(const char* programName, const char* buildKind, int32_t programId,
                         int32_t buildNumber);
// Build kind "Release", the program id's last decimal digit made 1.
void StartReleaseCrashReporting(const char* programName, int32_t programId, int32_t buildNumber);
// Copies only the reporter path of the configuration into the installed one.
void UpdateReporterPath(const ReporterConfig* config);
// The installed configuration (all zero before InstallCrashHandler).
const ReporterConfig* GetReporterConfig();

// The application bundle the reports belong to; empty (the default) means the running program's.
// Reports go to "Errors" in the folder that holds it.
void SetApplicationBundlePath(const char* path);

// ---- Crash capture -------------------------------------------------------

// Keeps a copy of the configuration, installs the fault handler (unless the application's user
// default "DisableExceptionHandler" is true), sets the report header callback and registers the
// default report handlers.
void InstallCrashHandler(const ReporterConfig* config);

// The record a signal callback receives; the callback gets a pointer to its first member, so that
// Vexmoor::Log::WriteException can be installed as it is. SignalRecordOf gives the whole record.
struct SignalRecord {
    Vexmoor::Log::ExceptionRegisters registers;  // low 32 bits of the 64-bit registers
    const void* context;                         // the interrupted ucontext_t
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, rip, rflags;
    uint16_t fpuControl, fpuStatus;
    uint8_t fpuTag;
    uint64_t fpuInstruction;
    uint64_t fpuData;
    uint8_t x87[80];
    uint32_t mxcsr;
    uint8_t xmm[128];
};
const SignalRecord* SignalRecordOf(const Vexmoor::Log::ExceptionRegisters* registers);

using SignalCallback = void (*)(int kind, uint32_t signal, uint64_t programCounter,
                                const Vexmoor::Log::ExceptionRegisters* record);
// With a callback: SIGINT, SIGILL, SIGFPE, SIGBUS and SIGSEGV go to it on the prepared thread (the
// process ends after the callback for the faults); nothing when one is installed already. Null:
// the previous actions come back.
void InstallSignalHandlers(SignalCallback callback);
// The program counter of the last signal handed to a callback, 0 when none.
uint64_t GetLastSignalProgramCounter();
// Stores the process's fault address (as the signal handler does with the interrupted
// instruction); the stack walks put a non-zero one in place of the interrupted frame's return
// address. Returns the address.
uint64_t SetFaultAddress(uint64_t address);
// Report handlers in progress: EnterHandler adds one (and marks report handling active),
// LeaveHandler takes one away (clearing the mark at 0); both answer the new count.
int32_t EnterHandler();
int32_t LeaveHandler();
bool IsHandlingReport();

// The body of the fault handler: reports the exception of the (parked) thread and ends the process.
[[noreturn]] void CatchException(ThreadPort thread, int exception, const uint64_t* codes, int codeCount);
// The exception's short text (79 characters at most) and description (255 at most).
void DescribeException(int exception, const uint64_t* codes, int codeCount, char* text, size_t textSize,
                       char* description, size_t descriptionSize);
// Reads the registers of a suspended or parked thread; the port is stored in every case.
void CaptureRegisters(ThreadState* state, ThreadPort thread);
// Stops every other thread, records up to `max` of them (not `leaveOut`) with their walked stacks,
// and lets them go on. The number of records filled.
int CaptureThreads(ThreadRecord* records, int max, ThreadPort leaveOut, uint32_t flags);

// ---- Stack walks -----------------------------------------------------------

// Walks the frame-pointer chain from the state (or from the caller's position), leaving out the
// first candidates; the number of frames stored.
int WalkStack(Frame* frames, int max, const ThreadState* state, int skip);
int WalkThreadStack(ThreadRecord* record, Frame* frames, int max, const ThreadState* state, int skip);
int WalkThreadStackDefault(ThreadRecord* record, Frame* frames, const ThreadState* state, int skip);
// Into the record's own frames; the record's frame count is set.
int WalkThreadStack(ThreadRecord* record, const ThreadState* state, int skip);
// The same walk storing return addresses only.
int WalkStackAddresses(uint64_t* addresses, int max, const ThreadState* state, int skip);
int WalkThreadStackAddresses(ThreadRecord* record, uint64_t* addresses, int max, const ThreadState* state,
                             int skip);
// The same walk resolving every frame's symbol as it goes.
int WalkStackResolved(Frame* frames, FrameText* texts, int max, const ThreadState* state, int skip);
int WalkThreadStackResolved(ThreadRecord* record, Frame* frames, FrameText* texts, int max,
                            const ThreadState* state, int skip);
// The caller's position: its program counter, frame pointer and stack pointer.
void GetCurrentFrame(uint64_t* programCounter, uint64_t* framePointer, uint64_t* stackPointer);
bool CanRead(uint64_t address, size_t length);
// One 8-byte word; true only when all of it came back.
bool CanReadWord(uint64_t address, uint64_t* value);
// The calling thread's return addresses, the first `skip` left out; *count in: room, out: stored.
// False when a frame could not be read.
bool GetCallerAddresses(uint64_t* addresses, int* count, int skip);
// The same walk from a given frame pointer (tests build chains of their own).
bool GetCallerAddressesFrom(uint64_t framePointer, uint64_t* addresses, int* count, int skip);

// ---- Crash records and reports -------------------------------------------

inline constexpr uint32_t kFatalException = 0x13370001;
inline constexpr uint32_t kAssertionFailure = 0x13370002;

struct CrashText {
    char reserved[128];
    char title[128];
    char criticalError[2048];
    char applicationPath[1024];
    char applicationFolder[1024];
    char applicationName[64];
    char timeStamp[64];
    char reportFolder[1024];
};

struct CrashRecord {
    uint32_t reserved;
    const char* text;
    uint32_t zero1;
    int32_t line;
    uint32_t code;
    uint32_t zero2;
    int32_t exitStatus;
    const char* description;
    ThreadState* threadState;
    CrashText* crashText;
};

using CrashHandler = void (*)(CrashRecord* record);
using CrashPredicate = bool (*)(CrashRecord* record);

// At most 15 handlers; false for the 16th.
bool AddCrashHandler(CrashHandler handler);
bool AddCrashHandler(CrashHandler handler, CrashPredicate predicate);

// The process-wide record, cleared, or null when it is claimed already.
CrashRecord* ClaimCrashRecord(uint32_t code);
// Drops the claim only when this record holds it.
void ReleaseCrashRecord(CrashRecord* record);
// False when nothing was reported; otherwise the process ends with the exit status.
bool ReportError(uint32_t code, const char* text, int32_t line, const char* description, int32_t exitStatus);
// False when a dispatch runs already; otherwise fills the crash text, runs the handlers and ends
// the process with the record's exit status.
bool DispatchCrash(CrashRecord* record);
// Composes the critical-error text of the record's crash text.
void FormatCriticalError(CrashRecord* record);

// Default handlers.
void WriteCrashReport(CrashRecord* record);
void LaunchReporter(CrashRecord* record);
// The path of the last report file written (empty when none).
const char* GetLastReportPath();

// Report pieces.
bool WriteProjectHeader(char* buffer, size_t size);
inline constexpr uint32_t kSectionRegisters = 0x10000;
inline constexpr uint32_t kSectionStackTraces = 0x80000;
inline constexpr uint32_t kSectionModules = 0x400000;
inline constexpr uint32_t kSectionCodeDump = 0x100000;
inline constexpr uint32_t kSectionStackDump = 0x200000;
void WriteReportSections(uint32_t flags, Vexmoor::Debug::ILogWriter* writer, const void* unused,
                         const ThreadState* state);
void WriteSectionTitle(Vexmoor::Debug::ILogWriter* writer, const char* title);
// "%p", a blank and, when a symbol was found or the offset is not 0, the symbol padded to column 32.
void FormatFrameLine(char* line, size_t size, const Frame* frame);
void WriteModuleList(Vexmoor::Debug::ILogWriter* writer);
void FormatModuleLine(char* line, size_t size, const ImageRecord* image);
void WriteMemoryDump(Vexmoor::Debug::ILogWriter* writer, uint64_t address, uint32_t length);

// ---- TaskBacktrace -------------------------------------------------------

inline constexpr uint32_t kBacktraceNoFramePointer = 0x1;
inline constexpr uint32_t kBacktracePcUnreadable = 0x2;
inline constexpr uint32_t kBacktraceSignalFrame = 0x4;

struct BacktraceFrame {
    uint64_t programCounter;
    uint64_t framePointer;
    uint32_t flags;
};

struct BacktraceArch;
// The table's entry for the own process (x86-64), and the 32-bit Intel one (another architecture).
const BacktraceArch* LocalBacktraceArch();
const BacktraceArch* Intel32BacktraceArch();

// Walks from the thread state (registers of the target thread); 0 or an error number, with the
// frames found counted in *count either way.
int TaskBacktrace(const BacktraceArch* arch, const ThreadState* state, uint64_t stackBottom,
                  uint64_t stackTop, BacktraceFrame* frames, int max, int* count);
int BacktraceTask(ThreadPort thread, uint64_t stackBottom, uint64_t stackTop, BacktraceFrame* frames, int max,
                  int* count);
int BacktraceSelf(uint64_t stackBottom, uint64_t stackTop, BacktraceFrame* frames, int max, int* count);
// Return addresses of one thread (0: the calling one). Flags bit 1: a plain frame-pointer walk.
void BacktraceThread(uint32_t flags, uint64_t* addresses, int* count, ThreadPort thread, int skip);
// Backtraces of all threads as text, allocated with malloc. Flags bit 0: also the other threads.
char* BacktraceText(uint32_t flags, int limit, int skip);

}  // namespace System_StackCrawl

namespace Vexmoor::Debug {

using AssertHandler = void (*)(const char* expression, const char* message, const char* file, int line);

void AssertFailed(const char* expression, const char* file, int line);
void AssertFailedWithMessage(const char* expression, const char* message, const char* file, int line);
// The installed handler with the four values, unless another report runs in the process (then
// nothing happens); the same as AssertFailedWithMessage.
void ReportAssertion(const char* expression, const char* message, const char* file, int line);
// Returns the handler just set. The first handler is WriteAssertLog.
AssertHandler SetAssertHandler(AssertHandler handler);
// One line on standard error and in "Errors/Assert.log" of the application folder, then abort.
[[noreturn]] void WriteAssertLog(const char* expression, const char* message, const char* file, int line);

// Writes the text to standard error, stops in a debugger when one is attached, aborts.
[[noreturn]] void Fatal(const char* text);
// Formats into 4096 bytes and writes to standard error / passes the text to the function.
void PrintStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintTo(void (*function)(const char* text), const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Raises SIGTRAP when a debugger is attached; nothing otherwise.
void Debugger();

}  // namespace Vexmoor::Debug
