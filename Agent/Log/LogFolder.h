// Unit tests log into a temporary folder of their own rather than the working directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Agent/Log/AgentLog.h"

namespace AgentTest {

class ScopedLogFolder {
public:
    ScopedLogFolder() {
        char pattern[] = "/tmp/agentlogXXXXXX";
        if (mkdtemp(pattern) != nullptr) folder_ = pattern;
        Agent::SetLogFolder(folder_.c_str());
    }
    ~ScopedLogFolder() {
        Agent::SetLogFolder(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Path() const { return folder_; }

private:
    std::string folder_;
};

}  // namespace AgentTest
