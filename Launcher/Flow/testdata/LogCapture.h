// The tests work in a private folder of their own, so that the launcher log they read is theirs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Launcher/Core/LogPaths.h"
#include "System/Log/Log.h"

namespace FlowTesting {

inline const bool g_privateFolder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "launcher-flow-XXXXXX").string();
    if (mkdtemp(pattern.data()) && chdir(pattern.c_str()) == 0) {
        static const std::string folder = pattern;
        std::filesystem::create_directories("Logs");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return true;
}();

inline std::string ReadLog(const char* path) {
    Vexmoor::Log::CloseAllFiles(0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the launcher log gained since the mark was made.
class LogMark {
public:
    LogMark() : start_(ReadLog(Kestrin::GetLogFilePath()).size()) {}
    std::string Since() const {
        const std::string all = ReadLog(Kestrin::GetLogFilePath());
        return all.size() > start_ ? all.substr(start_) : std::string();
    }

private:
    size_t start_;
};

// Each line that holds the prefix, from the prefix on (the time of day before it dropped).
inline std::string LinesWith(const std::string& log, const std::string& prefix) {
    std::string out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos) out += line.substr(at) + "\n";
    }
    return out;
}

}  // namespace FlowTesting
