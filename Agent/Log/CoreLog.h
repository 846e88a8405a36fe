// The one place where the Agent reaches the core logging.
#pragma once

#include <cstdarg>

namespace Agent::Detail {

void CoreLogVPrintf(int channel, const char* fileName, const char* format, va_list arguments);
void CoreLogSetFolder(const char* folder);
void CoreLogSetForwarder(void (*forwarder)(const char* logName, const char* text));

}  // namespace Agent::Detail
