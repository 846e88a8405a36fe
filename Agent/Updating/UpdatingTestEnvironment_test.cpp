// Every test of this room logs into a folder of its own: the updaters, the installer runs and the
// patch runs write the Agent's logs, and without a folder those would go to "Logs/" in the working
// directory, where one test finds another's files.
#include <gtest/gtest.h>

#include <memory>

#include "Agent/Log/LogFolder.h"

namespace {

class LogsInAFolderOfTheirOwn : public testing::Environment {
public:
    void SetUp() override { logs_ = std::make_unique<AgentTest::ScopedLogFolder>(); }
    void TearDown() override { logs_.reset(); }

private:
    std::unique_ptr<AgentTest::ScopedLogFolder> logs_;
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new LogsInAFolderOfTheirOwn);

}  // namespace
