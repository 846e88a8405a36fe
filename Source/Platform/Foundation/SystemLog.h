// The system log of a program: one line per call on standard error, stamped with the local time,
// the program's name and its process id, as the system's console shows them.
#pragma once

namespace Vexmoor::Platform::Foundation {

// printf-style; a line feed is added unless the text ends in one.
void SystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Vexmoor::Platform::Foundation
