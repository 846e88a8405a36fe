// The back end with an installed product of the real Agent (its task-test build): the version check
// against the publisher's patch service, and a launch of the test game whose process the game's
// record then reports.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Agent/Testing/ProductAgent.h"
#include "Agent/Testing/RawHttp.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Backend/Backend.h"
#include "PatchService.h"

namespace {

namespace fs = std::filesystem;
using namespace Kestrin;

constexpr auto kGiveUp = std::chrono::seconds(120);  // only a ceiling for a test that has failed

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "LauncherBackend_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

class BackendGame : public AgentTest::ProductAgentTest {
protected:
    BackendGame() {
        games_ = layout_.Root() / "Started";
        fs::create_directories(games_);
        roots_ = {{"gamesession", "gamesessionroot"}};
        environment_.push_back("FAKE_GAME_FOLDER=" + games_.string());
    }
    ~BackendGame() override {
        backend_.reset();
        Transport::SetAuthorizationToken("");
        service_.Release();
        for (const auto& entry : fs::directory_iterator(games_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".args")) kill(pid_t(std::stoi(name)), SIGKILL);
        }
    }
    void SetUp() override {
        EnsureApplication();
        Transport::SetAuthorizationToken("");
        // Build 101 is published; the product has 100.
        service_.Answer({{"tvx", "Mac", "a;b;101;0;0"}});
        const std::string folder = Folder("Drakon");
        fs::copy(FAKE_GAME_BUNDLE, fs::path(folder) / "Game.app", fs::copy_options::recursive);
        Start(
            {{"DRV", R"({"product": "tvx", "binary_launch_path": "Game.app", "update_method": "simple update",
                 "universal_patch_id": 100, "playable": true, "patch_url": )" +
                         AgentTest::Quoted(service_.Url()) + R"(, "install_dir": )" +
                         AgentTest::Quoted(folder) + "}"}});
        if (HasFatalFailure()) return;
        auto* cell = new AgentConnectionCell;
        cell->fixedPort = AgentTest::ServedPort(agent_->Output(), port_);
        backend_ = std::make_unique<Backend>(std::make_unique<AgentClient>(cell));
        backend_->ConnectAgent();
    }
    // The next result of one of the types that the condition accepts, or an empty handle.
    ResultHandle NextOf(const std::vector<int>& types,
                        const std::function<bool(ResultHandle&)>& accept = {}) {
        const auto end = std::chrono::steady_clock::now() + kGiveUp;
        while (std::chrono::steady_clock::now() < end) {
            ResultHandle handle;
            if (!backend_->WaitForResult(handle, 1000)) continue;
            const CommandResult* result = handle.Get<CommandResult>();
            if (result == nullptr) continue;
            if (std::find(types.begin(), types.end(), result->type) == types.end()) continue;
            if (!accept || accept(handle)) return handle;
        }
        return ResultHandle();
    }
    // A reply of the Agent to the back end's own token, for failure messages.
    std::string Ask(const std::string& path) {
        return AgentTest::Call(AgentTest::ServedPort(agent_->Output(), port_), "GET", path,
                               Transport::GetAuthorizationToken())
            .body;
    }
    // The process ids of the test games started so far (each writes "<pid>.args").
    std::vector<int32_t> Started() {
        std::vector<int32_t> pids;
        for (const auto& entry : fs::directory_iterator(games_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".args")) pids.push_back(std::stoi(name));
        }
        return pids;
    }

    fs::path games_;
    Vexmoor::Publisher::PatchService service_;
    std::unique_ptr<Backend> backend_;
};

TEST_F(BackendGame, TheVersionCheckEndsWithTheBuildThePublisherNames) {
    backend_->CheckVersion(Game("DRV"));
    ResultHandle checked = NextOf({19, 11}, [](ResultHandle& handle) {
        const auto* version = handle.Get<VersionResult>();
        return version->complete || version->HasError();
    });
    ASSERT_FALSE(checked.IsEmpty()) << agent_->Output();
    const VersionResult& version = *checked.Get<VersionResult>();
    EXPECT_FALSE(version.HasError()) << version.errorCode;
    EXPECT_TRUE(version.complete);
    // The published build 101 is newer than the installed 100: not playable until updated.
    EXPECT_FALSE(version.playable) << Ask("/version/DRV");
    EXPECT_EQ(service_.Posts(), 1u);
}

TEST_F(BackendGame, ALaunchStartsTheGameAndItsRecordReportsTheProcess) {
    backend_->LaunchGame(Game("DRV"), false);
    ResultHandle launched = NextOf({21});
    ASSERT_FALSE(launched.IsEmpty());
    EXPECT_TRUE(launched.Get<LaunchResult>()->succeeded) << launched.Get<LaunchResult>()->errorCode;
    ASSERT_TRUE(AgentTest::WaitFor([&] { return Started().size() == 1; })) << agent_->Output();
    const int32_t pid = Started()[0];

    backend_->CheckGamePresent(Game("DRV"));
    ResultHandle present = NextOf({16});
    ASSERT_FALSE(present.IsEmpty());
    const GamePresentResult& record = *present.Get<GamePresentResult>();
    EXPECT_EQ(record.sessionPid, pid);
    EXPECT_EQ(record.installDir, (layout_.Root() / "Games" / "Drakon").string()) << Ask("/game/DRV");
    EXPECT_FALSE(record.installInProgress);
}

}  // namespace
