// Pieces shared by the files of the Mach stand-in.
#pragma once

#include <atomic>

#include "Platform/Mach/Mach.h"

namespace Vexmoor::Platform::Mach {

// Futex wait while the word holds `value` (milliseconds < 0: no time-out); may wake early.
void FutexWait(std::atomic<int>* word, int value, int milliseconds);
void FutexWake(std::atomic<int>* word);
// Marks the calling thread as stopped for good with the given state (a faulting thread).
void ParkCurrentThread(const ThreadState& state);
// Undoes ParkCurrentThread: the thread runs on (a fault passed on to an earlier action).
void UnparkCurrentThread();
// The exception server's registers while it waits for a message; false when the thread is
// not the server or the server is at work.
bool ServerWaitState(ThreadPort thread, ThreadState* state);

}  // namespace Vexmoor::Platform::Mach
