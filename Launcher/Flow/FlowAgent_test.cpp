// The flow over the real back end and the Agent's test build, with a registered product whose
// program is a fake game: from the install information to the game started and the launcher gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTimer>
#include <filesystem>
#include <fstream>

#include "Agent/Testing/ProductAgent.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Backend/Backend.h"
#include "Launcher/Flow/testdata/FlowFixture.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::Quoted;

class FlowOverTheAgent : public AgentTest::ProductAgentTest {
protected:
    void SetUp() override {
        EnsureApplication();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::SetCrashReportingSeam([] {});
        Kestrin::Transport::SetAuthorizationToken("");
        started_ = layout_.Root() / "Started";
        fs::create_directories(started_);
        roots_ = {{"gamesession", "gamesessionroot"}};
        environment_.push_back("FAKE_GAME_FOLDER=" + started_.string());
    }
    void TearDown() override {
        journal_.reset();
        flow_.reset();
        backend_.reset();
        Kestrin::SetCommandLineArgumentsSeam({});
        Kestrin::SetCrashReportingSeam(nullptr);
        Kestrin::Transport::SetAuthorizationToken("");
        for (const auto& entry : fs::directory_iterator(started_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".args")) kill(pid_t(std::stoi(name)), SIGKILL);
        }
    }
    static void EnsureApplication() { FlowTesting::EnsureApplication(); }

    fs::path started_;
    std::unique_ptr<Kestrin::Backend> backend_;
    std::unique_ptr<Kestrin::FlowController> flow_;
    std::unique_ptr<FlowTesting::SignalJournal> journal_;
};

TEST_F(FlowOverTheAgent, ARegisteredGameIsFoundStartedAndTheLauncherEnds) {
    const std::string folder = Folder("DRV");
    fs::copy(FAKE_GAME_BUNDLE, fs::path(folder) / "Game.app", fs::copy_options::recursive);
    // The launcher's own record lies in a folder of its own, as the Agent keeps only records whose
    // folder exists.
    Start(
        {{"client", R"({"product": "client", "patch_url": "http://eu.patch.example/client",)"
                    R"( "launch_path": "/Applications/Vexmoor Launcher.app", "install_dir": )" +
                        Quoted(Folder("Client")) + "}"},
         {"DRV",
          R"({"product": "drv", "binary_launch_path": "Game.app", "install_dir": )" + Quoted(folder) +
              R"(, "current_version": 5, "selected_locale": "enUS", "patch_url": "http://eu.patch.example/",)"
              R"( "installed_locales": ["enUS"], "display_locales": ["enUS"]})"}});

    auto* cell = new Kestrin::AgentConnectionCell;
    cell->fixedPort = port_;
    backend_ = std::make_unique<Kestrin::Backend>(std::make_unique<Kestrin::AgentClient>(cell));
    Kestrin::SetCommandLineArgumentsSeam({"launcher", "--game=DRV"});
    Kestrin::GameRegistry::Instance().SetCurrentProductCode("DRV");
    flow_ = std::make_unique<Kestrin::FlowController>(backend_.get());
    journal_ = std::make_unique<FlowTesting::SignalJournal>(flow_.get());

    QObject::connect(flow_.get(), &Kestrin::FlowController::fatalErrorOccurred, flow_.get(),
                     [](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    // The walk from the start until the game is known; the Agent's own update and the version
    // check need the publisher's servers, so the flow is then put where they lead, and the user
    // asks to play.
    journal_->On("enteredCheckInstalledState()", [this] { flow_->CheckInstalled(); });
    journal_->On("enteredCheckAgentState()", [this] {
        flow_->SetStateForTesting("GameIsReady");
        flow_->RequestPlay();
    });
    QTimer::singleShot(0, flow_.get(), [this] { flow_->Start(); });
    // Bounded: a flow that never ends fails here instead of hanging the run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(120000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << agent_->Output();

    EXPECT_TRUE(Kestrin::GetCurrentGame()->installed);
    EXPECT_EQ(Kestrin::GetCurrentGame()->installDir, folder);
    // The game writes down its start once it runs.
    std::vector<std::string> games;
    EXPECT_TRUE(AgentTest::WaitFor([&] {
        games.clear();
        for (const auto& entry : fs::directory_iterator(started_))
            if (entry.path().extension() == ".args") games.push_back(entry.path().string());
        return !games.empty();
    }));
    EXPECT_EQ(games.size(), 1u) << "the fake game was not started once";
    EXPECT_EQ(journal_->NotedStartingWith("entered"),
              (std::vector<std::string>{"enteredCheckInstalledState()", "enteredCheckAgentState()",
                                        "enteredGameIsReadyState()", "enteredLaunchingState()",
                                        "enteredExitState()"}));
    EXPECT_EQ(Kestrin::GetClientInfo().patchUrl, "http://eu.patch.example/client");
}

}  // namespace
