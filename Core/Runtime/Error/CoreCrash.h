// The Core's crash callback: the reported thread's registers, a crash record through error
// processing (its report in "<date> <time> <computer> Crash/"), and the end of the process.
#pragma once

#include <cstdint>

struct OsCrashInfo;

int32_t CoreCrashCallback(const OsCrashInfo* info);
// The Core's start-up step: the crash handler with this callback.
void CoreInstallCrashCallback();
