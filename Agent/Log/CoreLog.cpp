#include "Agent/Log/CoreLog.h"

#include "System/Log/Log.h"

namespace Agent::Detail {

void CoreLogVPrintf(int channel, const char* fileName, const char* format, va_list arguments) {
    Vexmoor::Log::VPrintf(channel, fileName, format, arguments);
}

void CoreLogSetFolder(const char* folder) {
    Vexmoor::Log::SetChannelOption(0, Vexmoor::Log::kOptionFolder, static_cast<const void*>(folder));
    // Files still open from the old folder would take the next lines of their logs.
    Vexmoor::Log::CloseAllFiles(0);
}

void CoreLogSetForwarder(void (*forwarder)(const char* logName, const char* text)) {
    Vexmoor::Log::SetForwarder(forwarder);
}

}  // namespace Agent::Detail
