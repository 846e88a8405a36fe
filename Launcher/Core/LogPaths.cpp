/*
 * Builds the two log file names and writes the launcher's own log. The stamped name is put
 * together piece by piece through one bounded append, so a short buffer cuts it off but still ends
 * it. Both path getters keep their text in a function-local static: the first call decides it, and
 * later calls return the same pointer.
 */
#include "Launcher/Core/LogPaths.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "System/File/File.h"
#include "System/Log/Log.h"
#include "System/Log/LogTimestamp.h"

namespace Kestrin {

namespace {

// `used` counts the characters without the end mark. With size 8 and "agentclient", room is 7 and
// the buffer holds "agentcl"; the pieces after it then return at once.
void Append(char* buffer, size_t size, size_t* used, const char* text, size_t length) {
    if (*used + 1 >= size) return;
    const size_t room = size - 1 - *used;
    const size_t n = length < room ? length : room;
    std::memcpy(buffer + *used, text, n);
    *used += n;
    buffer[*used] = '\0';
}

}  // namespace

void MakeTimestampedLogName(const char* name, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!name) return;
    const char* stamp = Vexmoor::Log::GetLogTimestamp();
    // The last dot splits the name: "a.b.txt" gives the stem "a.b" and the tail ".txt".
    const char* dot = std::strrchr(name, '.');
    size_t used = 0;
    Append(buffer, size, &used, name, dot ? size_t(dot - name) : std::strlen(name));
    Append(buffer, size, &used, "-", 1);
    Append(buffer, size, &used, stamp, std::strlen(stamp));
    if (dot) Append(buffer, size, &used, dot, std::strlen(dot));
}

const char* GetAgentClientLogPath() {
    static const std::string path = [] {
        char name[1024];
        MakeTimestampedLogName("agentclient.log", name, sizeof name);
        return std::string("Logs/") + name;
    }();
    return path.c_str();
}

const char* GetLogFilePath() {
    static const std::string path = [] {
        // Zeroed so that the folder reads as empty text if the call writes nothing.
        char folder[1024] = {};
        char bundle[1024] = {};
        Vexmoor::File::GetWorkingDirectory(folder, sizeof folder);
        std::string name;
        if (Vexmoor::File::GetAppBundlePath(bundle, sizeof bundle)) {
            // Trailing slashes go first, or the search for the last slash would leave an empty
            // name. "/Apps/Some.app/" ends as "Some"; without a bundle path the name stays empty
            // and the file is ".log".
            name = bundle;
            while (name.size() > 1 && name.back() == '/') name.pop_back();
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos) name.erase(0, slash + 1);
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos) name.resize(dot);
        }
        char logs[1024];
        Vexmoor::File::MakePath(logs, sizeof logs, folder, "Logs");
        char file[1024];
        Vexmoor::File::MakePath(file, sizeof file, logs, (name + ".log").c_str());
        return std::string(file);
    }();
    return path.c_str();
}

void WriteLauncherLog(const char* format, ...) {
    // Channel 4 of the log only feeds a callback here; the launcher's log is a channel of its own.
    static const int channel = Vexmoor::Log::ReserveChannel();
    va_list arguments;
    va_start(arguments, format);
    Vexmoor::Log::VPrintf(channel, GetLogFilePath(), format, arguments);
    va_end(arguments);
}

}  // namespace Kestrin
