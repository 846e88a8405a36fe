/*
 * Checks the back end's options, cancel and presence commands against an Agent process started
 * afresh for each test. SetUp starts the Agent and gives the client the port it serves on; a test
 * then issues a command and takes its result with Next before issuing another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Backend/Backend.h"

namespace {

using namespace Kestrin;

// The back end over the real Agent client and the real Agent.
class BackendRealAgent : public testing::Test {
protected:
    void SetUp() override {
        Transport::SetAuthorizationToken("");
        layout_ = std::make_unique<AgentTest::AgentLayout>();
        const uint16_t asked = AgentTest::HeldPort();
        agent_ = std::make_unique<AgentTest::AgentProcess>(
            *layout_, AgentTest::AgentProcess::Options{{"--port=" + std::to_string(asked)}});
        ASSERT_TRUE(agent_->WaitForOutput("Agent started on port #", 60000)) << agent_->Output();
        auto* cell = new AgentConnectionCell;
        // The port is worked out from the Agent's own output, so this has to come after the wait
        // for the start line.
        cell->fixedPort = AgentTest::ServedPort(agent_->Output(), asked);
        backend_ = std::make_unique<Backend>(std::make_unique<AgentClient>(cell));
    }
    void TearDown() override {
        // The back end goes first, while its Agent is still running; agent_ and layout_ follow
        // with the fixture, in reverse order of declaration.
        backend_.reset();
        Transport::SetAuthorizationToken("");
    }
    // The next result that is not the marker, bounded generously.
    ResultHandle Next() {
        // The deadline is looked at only between waits of 3 seconds, so silence gives an empty
        // handle after 60 to about 63 seconds. Callers check IsEmpty before Get.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            ResultHandle handle;
            if (backend_->WaitForResult(handle, 3000)) return handle;
        }
        return ResultHandle();
    }

    std::unique_ptr<AgentTest::AgentLayout> layout_;
    std::unique_ptr<AgentTest::AgentProcess> agent_;
    std::unique_ptr<Backend> backend_;
};

TEST_F(BackendRealAgent, DownloaderOptionsGoAndComeBack) {
    backend_->ConnectAgent();
    backend_->SetDownloaderOptions(false, true, true, true);
    ResultHandle set = Next();
    ASSERT_FALSE(set.IsEmpty());
    EXPECT_EQ(set.Get<SetOptionsResult>()->type, 33);
    backend_->GetDownloaderOptions();
    ResultHandle got = Next();
    ASSERT_FALSE(got.IsEmpty());
    EXPECT_FALSE(got.Get<GetOptionsResult>()->p2pEnabled);
    EXPECT_TRUE(got.Get<GetOptionsResult>()->ignoreSpeedTest);
}

TEST_F(BackendRealAgent, ACancelWithNothingRunningAsksNothing) {
    // Issued before ConnectAgent, so the completed result does not depend on a connection having
    // been asked for.
    backend_->CancelOperation(Game("T2"));
    ResultHandle handle = Next();
    ASSERT_FALSE(handle.IsEmpty());
    EXPECT_EQ(handle.Get<DeleteResult>()->type, 29);
    EXPECT_TRUE(handle.Get<DeleteResult>()->complete);
    // A game the Agent does not know: its record is not present.
    backend_->ConnectAgent();
    backend_->CheckGamePresent(Game("T2"));
    ResultHandle present = Next();
    ASSERT_FALSE(present.IsEmpty());
    EXPECT_EQ(present.Get<GamePresentResult>()->currentVersion, 0);
    EXPECT_TRUE(present.Get<GamePresentResult>()->installDir.empty());
}

}  // namespace
