// Error processing: a failure becomes an error record, a per-error folder with the issue report (or
// a plain error text file while the issue report cannot be used) and, for fatal errors, the end of
// the process with status 1. Fatal errors of different threads are serialised by the error lock: a
// second thread that fails meanwhile waits until the process ends.
#pragma once

#include <cstdint>

#include "Core/Basics/Error/ErrorCodes.h"

class CPath;
struct OsThreadCapture;
struct OsRegisterSet;

inline constexpr uint32_t kErrorKindCrash = 1;
inline constexpr uint32_t kErrorKindFatal = 6;
inline constexpr uint32_t kErrorKindNonFatal = 7;
inline constexpr int32_t kErrorNoManualStack = 0x8001;

struct ErrorRecord {
    uint32_t kind;  // 1 crash, 6 fatal, 7 non-fatal (3, 4, 5, 7 and 8 are the non-fatal kinds)
    const char* title;
    const char* heading;
    const char* message;
    const char* message2;
    const char* details;
    const char* codeText;
    const char* comments;
    const OsRegisterSet* threadState;      // null: the calling thread
    const OsThreadCapture* capturedStack;  // null: none
    int32_t skipCount;                     // 0x8001: no manual stack trace of the calling thread
    uint32_t repairable;
    uint32_t interactive;
};

void ErrorRecordInit(ErrorRecord* record, uint32_t kind, const char* title, const char* heading,
                     const char* message);
bool ErrorKindIsFatal(uint32_t kind);
bool ErrorCodeIsRepairable(ResultCode code);

// 0 on the first level (allocations go to the emergency interface from then on), 1 on the second;
// a third level ends the process at once with status 1.
int ErrorProcessingEnter();
void ErrorProcessingLeave();

// Does not return for fatal kinds.
ResultCode ErrorProcess(const ErrorRecord& record, int nesting);
void ErrorReport(ResultCode code, const char* extra, bool fatal, bool interactive,
                 const OsThreadCapture* capturedStack);
[[noreturn]] void ErrorFatal(ResultCode code, const char* extra);
[[noreturn]] void ErrorFatalMessage(const char* message, const char* details);
// For fatal errors found during start-up: the issue reporter with "-nobug" and the code's message,
// no error file; status 1.
[[noreturn]] void ErrorFatalCode(ResultCode code);

// The path of an error's files: "<date> <time> <computer> <name>" in the report folder, in a folder of
// that name when asked; "<name>.error" in the report folder itself when that would not fit.
void ErrorMakePath(const char* name, bool perErrorFolder, CPath& path);
void ErrorWriteTextFile(const ErrorRecord& record, const CPath& path, const char* headline);

// The shell's window mode (2: full screen) and what leaves full screen; both answer or do nothing
// until the shell has them.
void ErrorSetWindowModeHooks(int (*windowMode)(), void (*leaveFullScreen)());
