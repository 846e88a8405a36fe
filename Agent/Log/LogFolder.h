// Unit tests log into a temporary folder of their own rather than the working directory. The
// folder before it comes back at the end of the scope: clearing it would send the next test's
// lines to "Logs/" in the working directory, which every test of the program shares.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Agent/Log/AgentLog.h"
#include "System/Log/Log.h"

namespace AgentTest {

class ScopedLogFolder {
public:
    ScopedLogFolder() {
        if (const char* previous = Vexmoor::Log::GetChannelFolder(0)) previous_ = previous;
        // Below the test's own temporary folder ($TMPDIR), which goes with the test.
        std::string pattern = (std::filesystem::temp_directory_path() / "agentlogXXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
        Agent::SetLogFolder(folder_.c_str());
    }
    ~ScopedLogFolder() {
        Agent::SetLogFolder(previous_.empty() ? nullptr : previous_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Path() const { return folder_; }

    ScopedLogFolder(const ScopedLogFolder&) = delete;
    ScopedLogFolder& operator=(const ScopedLogFolder&) = delete;

private:
    std::string previous_;
    std::string folder_;
};

}  // namespace AgentTest
