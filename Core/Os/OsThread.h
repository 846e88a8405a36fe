// Names of the process's threads. The kernel keeps 15 characters of a name; the full text is kept
// in a table of ours beside it, so that reports show "Fatal Exception Handler" whole.
#pragma once

#include <cstddef>
#include <cstdint>

// Names the calling thread (the kernel's name gets the first 15 characters).
void OsSetThreadName(const char* name);
// Names another thread of the process (one that cannot name itself, such as a thread another
// room started); nothing when it is gone.
void OsSetThreadNameOf(uint32_t thread, const char* name);
// The thread's name (terminated within the buffer), or an empty text; false when empty.
bool OsGetThreadName(uint32_t thread, char* buffer, size_t size);
// The thread's name in one process-wide 64-byte buffer that the next call overwrites.
const char* OsGetThreadNameText(uint32_t thread);
