// Library-wide switches of the archive library.
#pragma once

namespace Vexmoor::Pakvane {

// Switches repair of damaged data off for the whole process (programs that
// must not fetch data set it at start).
void SFileSetRepairDisabled(bool disabled);
bool IsRepairDisabled();

// Reading "(attributes)" into the block entries when tables load.
bool SFileEnableAttributes(bool on);
bool AttributesEnabled();

// The read check: while a non-null value is set, files whose block entry
// has the signature mark are verified against their MD5 as they are read.
void SFileSetVerifyHook(void* hook);
void* SFileGetVerifyHook();
// Called with the file name and a report text when a verified file's MD5
// does not match.
using BrokenFileCallback = void (*)(const char* fileName, const char* report);
void SFileSetBrokenFileCallback(BrokenFileCallback callback);
BrokenFileCallback GetBrokenFileCallback();
// The one extra read after a failed read that no repair helped.
bool SFileEnableFinalReadRetry(bool on);
bool FinalReadRetryEnabled();

// The library's last-error word. Each thread has its own, so concurrent
// threads never read each other's codes.
int SFileGetLastError();
void SFileSetLastError(int code);

// Sets the last-error word and adds (code, text, level 4) to the thread's
// error chain.
void ReportArchiveError(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Vexmoor::Pakvane
