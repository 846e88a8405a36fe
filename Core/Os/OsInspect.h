// Stack inspection of our own threads: walks by the unwind tables where the code has them and by
// frame pointers where it has none (memory reads that fail instead of faulting); the description of a code
// address (module, symbol, offset); demangling; the one-line text of a stack frame. Addresses are x86-64's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Basics/Text/CString.h"

struct OsFrameEntry {
    uint64_t instructionPointer;
    uint64_t framePointer;
    uint64_t stackPointer;
    uint32_t depth;
    // 1: the instruction pointer is where the thread was stopped; 0: a return address, which may
    // lie past the end of its caller (a call that does not return) and is named by the byte before.
    uint32_t interrupted = 0;
};

struct OsSymbolInfo {
    CString module;
    CString symbol;
    uint32_t offset = 0;
    CString sourceFile;  // never looked up: empty
    uint32_t line = 0;
};

struct OsSymbolFrame {
    OsFrameEntry frame;
    OsSymbolInfo info;
};

struct OsAddressInfo {
    char symbol[512];
    uint32_t offset;
    char module[64];
    uint32_t imageIndex;
    char sourceFile[256];  // always empty
    uint32_t line;         // always 0
};

struct OsWalkSummary {
    uint32_t thread;
    uint64_t lastStackPointer;
    uint64_t firstStackPointer;
};

struct OsWalkResult {
    uint32_t head;
    uint32_t dropped;
    uint32_t tail;
};

struct OsRegisterSet;

// Where a walk starts from: the registers of a thread (null: the calling thread). With the whole
// register set of a stopped thread the walk follows the unwind tables: code without a frame of
// its own (a leaf, a prologue, the system's libraries) still leads to its caller.
struct OsWalkStart {
    uint32_t thread;
    uint64_t instructionPointer;
    uint64_t framePointer;
    uint64_t stackPointer;
    const OsRegisterSet* registers = nullptr;
};

// A stack captured earlier, as error records and the thread list carry it.
struct OsThreadCapture {
    OsWalkSummary summary;
    OsWalkResult result;
    OsFrameEntry frames[50];
};

// One thread's registers as the reports list them: x86-64's general registers, rip and rflags as
// 64-bit integer entries (kind 0x41); with the SSE state, mxcsr and its mask as 32-bit ones (0x21)
// and xmm0 to xmm15 as 128-bit vectors (0x84).
struct OsRegisterEntry {
    uint8_t kind;
    char name[10];      // "mxcsrmask" whole
    uint8_t value[16];  // little-endian
};
struct OsRegisterSet {
    uint64_t stackPointer, framePointer, instructionPointer;
    uint32_t count;
    OsRegisterEntry entries[128];
    uint32_t thread;
};
// The registers of a suspended or parked thread (false, with zero pointers, when they cannot be read).
bool OsCaptureRegisters(uint32_t thread, OsRegisterSet* registers);
void OsRegistersFromState(const void* threadState, uint32_t thread, OsRegisterSet* registers);
// Where a walk from the registers starts (the set itself must outlive the walk).
OsWalkStart OsWalkStartOf(const OsRegisterSet& registers);

inline constexpr uint32_t kWalkNoSymbols = 1;
inline constexpr uint32_t kWalkKeepEnds = 4;

// The caller of the caller's frame; false when its memory cannot be read.
bool OsGetFirstFrame(OsFrameEntry* frame);
// The next outer frame; false at an odd, descending or unreadable frame pointer.
bool OsStepFrame(const OsFrameEntry& frame, OsFrameEntry* next);
// With kWalkKeepEnds a deep stack keeps its first C − ⌊0.75·C⌋ and last ⌊0.75·C⌋ frames.
OsWalkResult OsWalkStack(OsWalkSummary* summary, OsFrameEntry* frames, uint32_t capacity,
                         const OsWalkStart* start, uint32_t flags);
OsWalkResult OsWalkStackSymbolized(OsWalkSummary* summary, OsSymbolFrame* frames, uint32_t capacity,
                                   const OsWalkStart* start, uint32_t flags);
// OsWalkStack that first leaves out the `skip` innermost frames: depths count from the first kept.
OsWalkResult OsWalkStackSkipping(OsWalkSummary* summary, OsFrameEntry* frames, uint32_t capacity,
                                 const OsWalkStart* start, uint32_t flags, uint32_t skip);

void OsDescribeAddress(uint64_t address, OsAddressInfo* info);
void OsSymbolizeAddress(OsSymbolInfo* info, uint64_t address, uint32_t flags);
// The same for a walked frame: a return address is named by its call, the offset still its own.
void OsDescribeFrame(const OsFrameEntry& frame, OsAddressInfo* info);
void OsSymbolizeFrame(OsSymbolInfo* info, const OsFrameEntry& frame, uint32_t flags);
// True when demangled; an undecodable name is copied as it is. A leading "__" loses one '_'.
bool OsDemangle(const char* name, char* buffer, size_t size);

// "%3u 0x%08X" depth and address, the module in quotes padded to 36, the symbol and its offset.
void OsFormatStackLine(char* buffer, size_t size, uint64_t address, uint32_t depth,
                       const OsAddressInfo& info);
// Characters stored (at most size − 1); 0 for size 0 or an error.
int OsFormat(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The frame's line in the stack-line form, appended to the emptied text.
void StackFrameToText(const OsSymbolFrame& frame, CString& text);

// Every thread of the process but the one left out, each stopped while its registers are read and
// its stack walked (at most frameCapacity ≤ 50 frames), then let go: the entries filled.
uint32_t OsCaptureAllThreads(OsThreadCapture* captures, uint32_t maxThreads, uint32_t frameCapacity,
                             uint32_t leaveOut, uint32_t flags);

// The bundle folder of an executable at "<bundle>/Contents/MacOS/<name>" whose Info.plist can be
// read; false for any other path.
bool OsFindBundleForExecutable(const char* path, char* bundle, size_t size);
// The module's version: from its bundle's Info dictionary ("VexmoorFileVersion" first; a number v
// prints as "v>>16.(v>>8)&255.v&255"), else the shared library's own from its file name, else
// empty. The bundle may be null (found from the path). Reads without the heap.
void OsGetModuleVersion(const char* bundle, const char* path, char* buffer, size_t size);

// One loaded image: where its code is mapped, its version and identifier (through its bundle when
// it has one), its path and its build id (zero when it has none).
struct OsModuleRecord {
    uint64_t loadAddress;
    uint64_t textSize;  // the first executable segment's size in memory
    char version[32];
    char identifier[64];
    char path[256];
    uint8_t uuid[16];
};
// The wider record that report writers receive.
struct OsModuleReport {
    uint64_t loadAddress;
    uint64_t textSize;
    char path[512];
    uint8_t uuid[16];
    char version[64];
    char identifier[128];
};

// The bundle's identifier, else "CFBundleIdentifier" of the Info dictionary found for the path,
// else the path's last component (the whole path when it ends in "/"). The bundle may be null.
void OsGetModuleIdentifier(const char* bundle, const char* path, char* buffer, size_t size);
// Calls the callback once per loaded image with executable code, in ascending order of load
// address; with indexes, only the images at those positions of the loader's list. Without the
// heap; at most 512 images.
void OsForEachModule(void (*callback)(void* user, const OsModuleRecord& record), void* user,
                     const uint32_t* indexes, uint32_t count);
// Every loaded image as a report record.
void OsEnumerateModules(void (*callback)(const OsModuleReport& report, void* user), void* user);
// One module line: the first and last code address, the quoted identifier padded to 36, the
// version in parentheses padded to 11, the build id as a UUID in angle brackets, the quoted path.
void OsFormatModuleLine(char* buffer, size_t size, const OsModuleRecord& record);
// The module line of a report record, into the emptied text.
void ModuleToText(const OsModuleReport& report, CString& text);
// The stack range of the calling thread is not asked for on this platform: always false, and the
// outputs are left as they are.
bool OsQueryStackRange(uint64_t* low, uint64_t* high, uint64_t* current);
