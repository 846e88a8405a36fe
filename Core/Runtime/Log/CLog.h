// The Core's log channel. A log names a file that opens on its first line, in the report folder,
// under a name decorated with the date, time and machine; logs naming the same file share it. Each
// line can carry a prefix (the log's name in a column, a caller's text, the date, the time, the
// elapsed milliseconds), every line ends in CR LF, and a log can keep an in-memory copy of what it
// wrote. An enabling variable switches a log off and on.
#pragma once

#include <cstdint>

#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Text/CString.h"
#include "Core/Basics/Util/CStdioFile.h"
#include "Core/Runtime/Config/Variables.h"
#include "System/Lock/Mutex.h"

struct CrashThreadReport;
struct OsFrameEntry;
struct OsRegisterSet;
struct OsWalkResult;
struct OsWalkSummary;

namespace LogFlags {
inline constexpr uint32_t kStartDisabled = 0x1;
inline constexpr uint32_t kAppend = 0x2;
inline constexpr uint32_t kFlushEachWrite = 0x4;
inline constexpr uint32_t kFile = 0x8;
inline constexpr uint32_t kFileToo = 0x10;
inline constexpr uint32_t kKeepCopy = 0x80;
inline constexpr uint32_t kAttach = 0x100;
inline constexpr uint32_t kHeader = 0x200;
inline constexpr uint32_t kFooter = 0x400;
inline constexpr uint32_t kPrefixName = 0x800;
inline constexpr uint32_t kPrefixDate = 0x1000;
inline constexpr uint32_t kPrefixTime = 0x2000;
inline constexpr uint32_t kPrefixElapsed = 0x4000;
inline constexpr uint32_t kNameDateTime = 0x18000;
inline constexpr uint32_t kNameUser = 0x20000;
inline constexpr uint32_t kNameComputer = 0x40000;
inline constexpr uint32_t kNameFileTag = 0x80000;
inline constexpr uint32_t kNameInstance = 0x100000;
inline constexpr uint32_t kVariableKeepsMirror = 0x200000;
inline constexpr uint32_t kNoByteOrderMark = 0x400000;
inline constexpr uint32_t kRegistered = 0x800000;
inline constexpr uint32_t kVariableDisabled = 0x1000000;
}  // namespace LogFlags

struct CLogSharedFile {
    CPath path;  // decorated
    CStdioFile file;
    Vexmoor::Lock::Mutex mutex;
    int32_t references;
};

class CLog {
public:
    using PrefixCallback = void (*)(CString& text);

    CLog(const char* path, uint32_t flags, PrefixCallback prefix = nullptr,
         CVariableT<int32_t>* variable = nullptr);
    CLog(const char* name, const char* path, uint32_t flags, PrefixCallback prefix,
         CVariableT<int32_t>* variable, uint16_t nameWidth);
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // The text split at LF, CR and CR LF, each line ended by CR LF; with end line 0 the last piece
    // stays open and the next write continues it without a prefix.
    void Write(TextRange text, bool endLine);
    void Write(const char* text, bool endLine = true) { Write(TextRange::Of(text), endLine); }
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Count copies of the character (at most 512).
    void WriteFill(char character, uint32_t count, bool endLine);
    // Prefix, text and CR LF as one piece.
    void WriteLine(CLogSharedFile* file, TextRange prefix, TextRange text);

    CLogSharedFile* OpenFile();
    void CloseFile();
    void ClearCopy();
    void ApplyFlags(uint32_t oldFlags, uint32_t newFlags);
    void WriteHeader(uint32_t hookArgument, bool closingSeparator);
    void WriteFooter(uint32_t hookArgument);

    // The crash sections (CrashText.cpp).
    // Lines of 16 bytes; with the marker a "* = addr" line points "**" at the address's byte pair
    // and "*" at its character, the dump then starting at the 16-byte boundary below it.
    void WriteMemoryDump(uint64_t address, uint32_t length, bool marker);
    // "<title> (ID:<thread> Stack:0x<first> + <grouped size> \"<name>\")".
    void WriteThreadLine(const OsWalkSummary& summary, const char* title, bool endLine);
    // The frames' lines, "...<skipped N frames>..." between head and tail.
    void WriteStackListing(const OsFrameEntry* frames, const OsWalkResult& result);
    // The stack listing of at most 128 frames, each symbolised with the given walker flags.
    void WriteFrames(const OsFrameEntry* frames, const OsWalkResult& result, uint32_t flags);
    // "Thread i/N" lines and stacks of every thread but the one left out (the first 100); nothing
    // while another thread list is being written.
    void WriteThreadList(uint32_t leaveOut, uint32_t flags);
    void WriteModuleList();
    void WriteRegisters(const OsRegisterSet& registers);
    void WriteCodeDump(uint64_t instructionPointer);
    void WriteStackDump(uint64_t stackPointer, uint64_t framePointer);
    // The sections in order: stack trace (with a walked stack), modules (with a report or the
    // flag), threads (with a report), registers (when given), code and stack (with a report), then
    // the footer.
    void WriteCrashDump(const CrashThreadReport* report, bool modules, const OsRegisterSet* registers);

    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    CVariableT<int32_t>* Variable() const { return variable_; }
    const CPath& ConfiguredPath() const { return path_; }
    CLogSharedFile* SharedFile() const { return shared_; }
    // The in-memory copy (flags 0x80).
    const CString& Copy() const { return copy_; }
    Vexmoor::Lock::Mutex* Mutex() { return &mutex_; }

    // Used by the list of logs.
    CLog* next_ = nullptr;
    CLog* previous_ = nullptr;
    uint32_t visit_ = 0;

private:
    void Register();
    void BuildPrefix(CString& text);
    void Output(CLogSharedFile* file, TextRange piece);
    void Disable();

    Vexmoor::Lock::Mutex mutex_;
    uint32_t startTime_ = 0;
    uint32_t flags_;
    int32_t disabled_ = 0;
    uint32_t lineState_ = 1;
    PrefixCallback prefix_;
    int32_t indentation_ = 0;
    CStringN<16> name_{1};
    uint16_t nameWidth_;
    CStringN<128> line_{1};
    CPath path_;
    CLogSharedFile* shared_ = nullptr;
    CString copy_;
    uint32_t attachment_ = 0;
    CVariableT<int32_t>* variable_;
};

// The change callback of enabling variables: every log tied to the variable is switched.
void LogVariableChanged(CVariableT<int32_t>* variable, const int32_t* oldValue);
// Closes every log's file and clears its copy (a shutdown step).
void LogCloseAll();
void LogSystemInit();
void LogSystemShutdown();

// From now on every log lock is tried for a bounded time and a writer goes on without one that
// does not come: the crash path, where a stopped thread may hold any of them.
void LogEnterCrashMode();

// The path of a report file: the name's base decorated as the flags ask (date and time, user,
// computer, file tag, instance), its extension or ".txt", in the report folder unless the name has
// a root of its own.
void ReportFilePath(const CPath& name, uint32_t flags, CPath& path);
// The override when set, else the user data folder with the product folder (made when missing).
void ReportFolder(CPath& path);
// For tests: an override of the report folder (null: none).
void ReportSetFolderOverride(const char* folder);
// The instance number of the running game (0 until the launch layer gives its source).
void ReportSetInstanceSource(int (*source)());
