// Log channels: numbered channels whose messages go to named text files, each line prefixed with
// the UTC time of day, at most 16 files open at once, files closed again when idle or open too
// long, a header at the top of each file. Callers name the file in every call; the message carries
// its own "\n". Logging starts on the first call and ends with Shutdown; after that nothing is
// written and every call returns quietly.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Vexmoor::Log {

// A header text allocated with malloc (the caller frees it), or null for none.
using HeaderFunction = char* (*)();
// Receives channel 4's messages: the file name and the formatted text (at most 1023 characters).
using LogCallback = void (*)(const char* fileName, const char* text);

// Options of SetChannelOption.
enum ChannelOption : int {
    kOptionOpenMode = 0,       // const char* fopen mode; the pointer is kept, not copied
    kOptionStartHeader = 1,    // HeaderFunction
    kOptionNewFileHeader = 2,  // HeaderFunction
    kOptionDisabled = 3,       // non-zero disables
    kOptionNoPrefix = 4,       // non-zero: lines get no time-of-day prefix
    kOptionMaxOpenTime = 5,    // milliseconds; 0 = channel 0's
    kOptionMaxIdleTime = 6,    // milliseconds; 0 = channel 0's
    kOptionFolder = 7,         // const char* folder, copied; null clears it
};

inline constexpr int kChannelArchive = 0;
inline constexpr int kChannelAgentClient = 2;
inline constexpr int kChannelCallback = 4;
inline constexpr int kChannelExceptions = 5;

// One formatted message, unchanged, when neither the channel nor channel 0 is disabled.
void Printf(int channel, const char* fileName, const char* format, ...) __attribute__((format(printf, 3, 4)));
void VPrintf(int channel, const char* fileName, const char* format, va_list arguments);
// Raw bytes with the same test, prefix and headers; channel 4 ignores them.
void Write(int channel, const char* fileName, const void* data, size_t length);
// Channel 0 to "Logs/repair-on-demand.log".
void PrintRepair(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sets one field of a channel (growing the table to include it). value is the option's type.
void SetChannelOption(int channel, int option, const void* value);
void SetChannelOption(int channel, int option, intptr_t value);
// A channel index of its own for the caller: the current channel count, at least 5.
int ReserveChannel();
void SetCallback(LogCallback callback);
// The forwarded channel's messages go to the callback as (log name, text) instead of a file; null
// removes it. The same as SetCallback.
void SetForwarder(LogCallback callback);
// Closes every open log file.
void CloseAllFiles(int channel);
// Runs the idle test once: closes files idle or open longer than their channel allows.
void CloseIdleFilesNow();
// Ends logging: stops the idle thread, closes every file. Later calls write nothing.
void Shutdown();
// Ends logging if it runs and forgets every channel setting, open file, written header and the
// start time, as a new process has them; the next call starts logging again. For test cases that
// run one after another in one process; no other thread may be logging meanwhile.
void RestartForTesting();

// Registers of an exception, filled by the crash handler's signal callback.
struct ExceptionRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags;
};
// Kinds: 0 "no exception" ... 6 "interrupt/break". Channel 5, "Exceptions.log".
void WriteException(int kind, uint32_t nativeCode, uint64_t address, const ExceptionRegisters* registers);

// Channel accessors: the channel's own field or, when it is empty, channel 0's.
const char* GetChannelOpenMode(int channel);
HeaderFunction GetChannelStartHeader(int channel);
HeaderFunction GetChannelNewFileHeader(int channel);
bool IsChannelDisabled(int channel);  // the channel's flag or channel 0's
bool IsChannelNoPrefix(int channel);  // the channel's flag or channel 0's
int32_t GetChannelMaxOpenTime(int channel);
int32_t GetChannelMaxIdleTime(int channel);
const char* GetChannelFolder(int channel);
// Closes idle log files under the log lock.
void Flush();

// The default headers of channel 0 (malloc'd texts).
char* MakeStartHeader();
char* MakeNewFileHeader();

// The full path for a log file name on a channel, "%T", "%Y" and "%%" expanded; creates its folder
// when createFolder is set. Returns false when logging has been shut down.
bool BuildLogFileName(int channel, const char* name, char* buffer, size_t size, bool createFolder);
// Number of log files open now.
int OpenFileCount();

}  // namespace Vexmoor::Log
