// The crash sections of a report, written through a Core log: the manual stack trace of the
// reported thread, the loaded modules, the registers, the code around the instruction pointer and
// the stack memory, each dump stopping at memory that cannot be read.
#pragma once

#include <cstdint>

#include "Core/Os/OsInspect.h"

// One stack of a crash report: frames (unsymbolised; each is symbolised as it is written) and the
// walk's head, dropped and tail counts. Empty when head + tail is 0.
struct CrashThreadStack {
    const OsFrameEntry* frames = nullptr;
    OsWalkResult result{0, 0, 0};
};

// What the issue report hands to the crash sections: the walked thread's summary, the exception
// stack (empty in this program) and the walked stack.
struct CrashThreadReport {
    OsWalkSummary summary{};
    CrashThreadStack exceptionStack;
    CrashThreadStack walkedStack;
};

// The section writers are members of CLog (CLog.h); they are defined with the crash texts.
