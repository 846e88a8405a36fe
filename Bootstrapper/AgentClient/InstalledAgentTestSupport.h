// Test support: a user whose data folder holds the real Agent and Switcher, laid out by the
// install step, for tests of the agent client against the real Agent.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Agent/Testing/RawHttp.h"
#include "Bootstrapper/AgentClient/AgentClientTestSupport.h"
#include "Bootstrapper/AgentClient/AgentServer.h"
#include "Bootstrapper/AgentClient/Scoped.h"
#include "tests/e2e/UserHome.h"

namespace AgentClientTest {

// A user whose data folder holds the real Agent and Switcher, laid out by the install step, and
// whose Agent is to listen on a port of the test's choosing. The test process takes that user's
// folders for its own, so the client looks where the user's programs look.
class InstalledAgentTest : public testing::Test {
protected:
    // What the user's data folder held before the install step ran.
    virtual void BeforeInstall() {}

    void SetUp() override {
        BeforeInstall();
        const EndToEnd::ScriptRun run = home_.Run("install-agent.sh", {VEXMOOR_BINARY_DIR});
        ASSERT_EQ(run.status, 0) << run.output;
        for (const char* name : {"VEXMOOR_FOLDER_ROOT", "HOME", "XDG_DATA_HOME"}) {
            const char* value = getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("VEXMOOR_FOLDER_ROOT", home_.Root().c_str(), 1);
        setenv("HOME", "/home/player", 1);
        unsetenv("XDG_DATA_HOME");
        Vexmoor::File::SetFolderRoot(home_.Root().c_str());
        char shared[1024];
        ASSERT_TRUE(Vexmoor::File::GetSharedDataFolder(shared, sizeof shared));
        ASSERT_EQ(fs::path(shared), home_.Data());
        if (port_ == 0) {
            port_ = AgentTest::ReservedPort();
            WriteText(home_.AgentFolder() / "Agent.dat", std::to_string(port_));
        }
        client_ = home_.Root() / "Client" / "Setup.app";
        fs::create_directories(client_);
    }
    void TearDown() override {
        EndToEnd::StopProgramsRunningFrom(home_.Root());
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        Vexmoor::File::SetFolderRoot(getenv("VEXMOOR_FOLDER_ROOT"));
    }
    Agent::Scoped<Agent::AgentServer> Server(int32_t mode) {
        return Agent::Scoped<Agent::AgentServer>(
            new Agent::AgentServer(client_.c_str(), "enUS", "retail", mode));
    }

    ScopedClientLog log_;
    EndToEnd::UserHome home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    uint16_t port_ = 0;
    fs::path client_;
};

}  // namespace AgentClientTest
