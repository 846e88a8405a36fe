// Until the core logging is available here, a small writer of our own with the core's line form:
// files opened for appending, each message prefixed with the time of day "%02d:%02d:%02d.%04d ".
#include "Agent/Log/CoreLog.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "System/Time/Time.h"

namespace Agent::Detail {

namespace {

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& Folder() {
    static std::string folder;
    return folder;
}

}  // namespace

void CoreLogVPrintf(int channel, const char* fileName, const char* format, va_list arguments) {
    (void)channel;
    char text[4096];
    std::vsnprintf(text, sizeof text, format, arguments);
    Vexmoor::Time::Calendar c{};
    Vexmoor::Time::ToCalendar(Vexmoor::Time::UniversalToLocal(Vexmoor::Time::Now()), &c);
    std::lock_guard<std::mutex> lock(LogMutex());
    std::string path = fileName;
    if (path.empty() || path[0] != '/') path = Folder() + path;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%02d:%02d:%02d.%04d %s", c.hour, c.minute, c.second, c.nanosecond / 100000, text);
        std::fclose(file);
    }
}

void CoreLogSetFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(LogMutex());
    Folder() = folder ? folder : "";
    if (!Folder().empty() && Folder().back() != '/') Folder() += '/';
}

void CoreLogSetForwarder(void (*forwarder)(const char* logName, const char* text)) {
    (void)forwarder;
}

}  // namespace Agent::Detail
