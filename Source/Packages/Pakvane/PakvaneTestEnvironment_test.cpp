// Every test of this room runs with the repair log in a temporary folder of
// its own, so that no test leaves "Logs/repair-on-demand.log" behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "System/Log/Log.h"

namespace {

class RepairLogInTemp : public testing::Environment {
public:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvlogXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        Vexmoor::Log::SetChannelOption(0, Vexmoor::Log::kOptionFolder, dir_.c_str());
    }
    void TearDown() override {
        Vexmoor::Log::CloseAllFiles(0);
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new RepairLogInTemp);

}  // namespace
