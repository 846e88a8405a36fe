// Per-thread file errors: the last Vexmoor::File::Error, the last system
// error number and a chain of at most 16 error entries whose combined texts
// keep the history of a thread's failures.
#pragma once

#include <cstdint>

namespace Vexmoor::File {

// One entry of a thread's error chain; the head is the newest.
struct ErrorInfo {
    ErrorInfo* next;     // older entry
    std::int32_t depth;  // counts the thread's entries from 0 upward
    char* text;          // "[%d] err=%d text=%s\n%s": this entry then the older texts (owned)
    char* message;       // owned copy of the message
    std::int32_t code;
    std::int32_t level;
};

struct ThreadErrorRecord {
    std::int32_t lastError;
    std::int32_t lastSystemError;
    ErrorInfo* chain;
};

// The calling thread's record, created on first use and freed at thread exit.
ThreadErrorRecord* GetThreadErrorRecord();

// A new zeroed record / frees a record with its whole chain.
ThreadErrorRecord* CreateThreadErrorRecord();
void DestroyThreadErrorRecord(ThreadErrorRecord* record);

std::int32_t GetLastError();
void SetLastError(std::int32_t code);
std::int32_t GetLastSystemError();
void SetLastSystemError(std::int32_t number);

// The newest entry of the thread's chain, or null.
ErrorInfo* GetErrorChain();

// True when any entry from `first` along the older links carries the code;
// false for a null first entry.
bool ErrorChainHasCode(const ErrorInfo* first, std::int32_t code);

// Makes `node` the head (ownership passes); the current chain is freed unless
// `node` is the current head.
void SetErrorChain(ErrorInfo* node);

// Records one entry on the calling thread's chain (null message = empty text).
void AddErrorInfo(std::int32_t code, const char* message, std::int32_t level);

// Builds the entry in front of `previous` and answers the new head (the same
// pointer as `previous` when there is one); null while entries are switched off.
ErrorInfo* BuildErrorInfo(ErrorInfo* previous, std::int32_t code, const char* message, std::int32_t level);

// Switches the recording of error entries on or off (codes are set either way).
bool EnableErrorInfo(bool on);
bool ErrorInfoEnabled();

// Sets the thread's Error and adds an entry with a printf-style message cut
// at 1023 characters. The form every layer uses to report a failure.
void ReportError(std::int32_t code, std::int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Number of error entries alive in the process (for leak checks).
std::int64_t LiveErrorInfoCount();

}  // namespace Vexmoor::File
