// The crash handler: a fault of the processor, a breakpoint trap or a refused system call (served
// on the "Exception Handler" thread while the faulting thread waits; a fault of that thread itself
// on "Fatal Exception Handler"), an abort(), a signal sent to the process (served on "Async Signal
// Handler"; SIGTERM only when the main thread is found hung) and a termination through the run
// time's terminate handler each become one call of the crash callback, with a short name, a
// one-line description and the thread to report.
// The first crash owns the process; one that comes while it is handled is not reported again.
#pragma once

#include <cstdint>

#include "Platform/Mach/Mach.h"

struct OsCrashInfo {
    char name[32];
    char description[256];
    uint32_t thread;     // 0: none
    const void* frames;  // an OsThreadCapture of the thread when the path walked it itself
    uint32_t frameCount;
    uint32_t skipFrames;
    // The registers of the reported thread when the path has them (null otherwise).
    const Vexmoor::Platform::Mach::ThreadState* state;
};

// The answer: 0 ends the process with status 1 on the fault and terminate paths. On the fault path
// an answer above 0 passes the fault on to the handler that was on its signal before ours (the
// default action when there was none); any other answer ends the process with status 1.
// A signal sent by a process (kill, sigqueue, tgkill) is named as the signal, and its description
// names the sender: " from <process>[<pid>] (user <name>)", with no fault address.
using OsCrashCallback = int32_t (*)(const OsCrashInfo* info);

// Reads "DisableExceptionHandler" from the program's user defaults: when true, installs nothing.
// Otherwise holds a 16 MiB reserve of memory, let go by the first crash before anything is written.
void OsInstallCrashHandler(OsCrashCallback callback);
// The name and description of a fault, as the report gives them ("EXC_BAD_ACCESS",
// "KERN_INVALID_ADDRESS at 0x0000001C").
void OsCrashDescribeFault(const Vexmoor::Platform::Mach::ExceptionMessage& message, OsCrashInfo* info);
// The crash-in-progress flag, taken with one exchange; false when another crash holds it.
bool OsCrashBegin();
void OsCrashEnd();
bool OsCrashInProgress();
// Whether the 16 MiB reserve is still held (installed, and no crash has begun).
bool OsCrashReserveHeld();
