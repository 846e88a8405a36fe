// A whole first run of the Bootstrapper on a machine without Agent or launcher: the real stage
// machine, the setup archive beside the bundle and a stand-in Agent that answers as a current one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bootstrapper/AgentClient/AgentManagerTestSupport.h"
#include "Bootstrapper/Bootstrap/Bootstrap.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Packages/URL/Report.h"
#include "ScriptedTracker.h"
#include "Shared/Json/Json.h"
#include "System/Thread/Thread.h"
#include "testdata/SignedSetupTestSupport.h"

namespace {

using namespace AgentClientTest;
using namespace Bootstrapper;

bool Plenty(const char*, uint64_t* bytes) {
    *bytes = 1ull << 40;
    return true;
}
bool Administrator() {
    return true;
}

const char* g_killAt = nullptr;
int g_passesLeft = 0;

void KillHere(const char* point) {
    if (std::strcmp(point, g_killAt) == 0 && --g_passesLeft == 0) ::kill(::getpid(), SIGKILL);
}

class FirstRunTest : public testing::Test {
protected:
    void SetUp() override {
        SetVolumeSpaceQuery(Plenty);
        SetAdminQuery(Administrator);
        bundle_ = (root_.Root() / "Disc" / "Tharvex II Setup.app").string();
        SetupTest::MakeBundle(bundle_, "2.0.0.321");
        const std::vector<Vexmoor::Publisher::ArchiveEntry> entries = {
            {"Agent\\Agent.app\\Contents\\MacOS\\Agent", "agent program"},
            {"Agent\\Agent.55\\Agent.app\\Contents\\Info.plist", "<plist/>"},
            {"Client\\Vexmoor Launcher.app\\Contents\\MacOS\\Launcher", "launcher program"},
            {"Client\\Vexmoor Launcher.2050\\Vexmoor Launcher.app\\Contents\\Info.plist", "<plist/>"},
            {"Client\\.agent.db", "{\"uid\" : \"client\", \"locale\" : \"<locale>\"}"}};
        ASSERT_TRUE(SetupTest::WriteSignedArchiveFile((root_.Root() / "Disc" / "SetupOSX.pkv").string(),
                                                      entries, (root_.Root() / "work").string()));
        fs::create_directories(root_.AgentFolder());
        WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(agent_.Port()));
        auto locator = std::make_unique<Locator>(bundle_);
        locator->SetLocale("enUS");
        locator->SetOrvalisFolder((root_.Shared() / "Orvalis").string());
        locator->Resolve();
        client_ = locator->GetClientFolder();
        launch_ = new LaunchManager(std::move(locator), std::make_unique<UtilManager>());
        launch_->mode = kModeSetup;
        // Other tests of this process read the agent client's log channel.
        launch_->debug = true;
        agent_.SetRoute([this](const AgentRequest& r) { return Answer(r); });
    }
    void TearDown() override {
        SetExtractionHook(nullptr);
        launch_->Release();
        ui_->Release();
        SetVolumeSpaceQuery(nullptr);
        SetAdminQuery(nullptr);
    }
    // A current Agent that knows the launcher once it was registered.
    std::string Answer(const AgentRequest& r) {
        const std::string what = r.What();
        if (what == "GET /agent") return HttpReply(200, agentReply_);
        if (what == "POST /register") return HttpReply(200, "{\"result_uri\":\"/game/client\"}");
        if (what == "GET /game/client" && agent_.Count("POST /register") > 0)
            return HttpReply(
                200, "{\"install_dir\":" + Agent::JsonString(client_) +
                         (listSession_ ? ",\"operations\":[{\"gamesession\":\"/gamesession/client\"}]" : "") +
                         "}");
        if (what == "GET /gamesession/client") {
            // The launcher has quit: the session is gone once the test lets the answer out.
            std::unique_lock<std::mutex> hold(holdLock_);
            holdChanged_.wait(hold, [this] { return !holdingSession_; });
            return HttpReply(404, "");
        }
        if (what == "POST /update") return HttpReply(200, "{\"response_uri\":\"/update/client\"}");
        if (what == "GET /update/client") return HttpReply(200, "{\"state\":1004,\"progress\":1.0}");
        if (what == "POST /gamesession") return HttpReply(200, "{\"response_uri\":\"/gamesession/1\"}");
        if (what == "GET /gamesession/1") return HttpReply(200, "{\"1\":{\"pid\":42}}");
        return "unrouted";
    }
    void Run() {
        Bootstrap bootstrap(ui_, launch_);
        // The patch service has nothing newer than this setup.
        bootstrap.Machine().setup->latestBuild = 321;
        ASSERT_TRUE(bootstrap.Start());
        while (!ui_->IsFinished()) Vexmoor::Thread::Sleep(5);
        agentUpdateRetried_ = bootstrap.Machine().agentUpdateRetried;
    }
    // A fresh run of the same setup, as the next start of the program makes it.
    void NextRun() {
        launch_->Release();
        ui_->Release();
        auto locator = std::make_unique<Locator>(bundle_);
        locator->SetLocale("enUS");
        locator->SetOrvalisFolder((root_.Shared() / "Orvalis").string());
        locator->Resolve();
        launch_ = new LaunchManager(std::move(locator), std::make_unique<UtilManager>());
        launch_->mode = kModeSetup;
        launch_->debug = true;
        ui_ = new GuiController();
    }
    std::string Log() { return SetupTest::ReadFile(launch_->GetUtil().GetPath()); }
    void HoldSession(bool hold) {
        {
            std::lock_guard<std::mutex> guard(holdLock_);
            holdingSession_ = hold;
        }
        holdChanged_.notify_all();
    }

    ScopedClientLog clientLog_;
    SetupTest::TestSetupKey key_;
    ScopedFolderRoot root_;
    RoutedAgent agent_;
    std::string bundle_, client_;
    bool agentUpdateRetried_ = false;
    std::string agentReply_ = "{\"state\":1004}";
    std::atomic<bool> listSession_{false};
    std::mutex holdLock_;
    std::condition_variable holdChanged_;
    bool holdingSession_ = false;
    LaunchManager* launch_ = nullptr;
    GuiController* ui_ = new GuiController();
};

TEST_F(FirstRunTest, EveryStageRunsOnceInOrderAndTheLauncherIsStarted) {
    Run();
    ASSERT_EQ(ui_->GetErrorCode(), 0) << ui_->GetErrorMessage() << Log();
    EXPECT_FALSE(agentUpdateRetried_);
    const std::string log = Log();
    const std::vector<std::string> order = {
        "CHECK_PERMISSIONS",   "CHECK_RUNNING_INSTANCE", "CHECK_ELEVATION",
        "UPDATE_BOOTSTRAPPER", "EXTRACT_AGENT",          "START_AGENT",
        "UPDATE_AGENT",        "CHECK_CLIENT",           "EXTRACT_CLIENT",
        "INSTALL_CLIENT",      "UPDATE_CLIENT",          "LAUNCH_CLIENT"};
    size_t at = 0;
    for (const std::string& stage : order) {
        const std::string line = "Bootstrapper Stage: " + stage + "\n";
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << stage << "\n" << log;
        EXPECT_EQ(log.find(line, found + 1), std::string::npos) << stage;
        at = found;
    }
    EXPECT_NE(log.find("Launch successful."), std::string::npos);
    EXPECT_NE(log.find("Bootstrap::run exited."), std::string::npos);
    EXPECT_EQ(SetupTest::ReadFile(client_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher"),
              "launcher program");
    EXPECT_EQ(SetupTest::ReadFile(root_.AgentFolder().string() + "/Agent.app/Contents/MacOS/Agent"),
              "agent program");
    std::string registered, launched;
    for (const AgentRequest& r : agent_.Requests()) {
        if (r.What() == "POST /register") registered = r.body;
        if (r.What() == "POST /gamesession") launched = r.body;
    }
    ::Json::Element parsed;
    ASSERT_TRUE(::Json::Parse(registered, parsed)) << registered;
    EXPECT_EQ(parsed.AsObject().Find("install_dir")->AsString(), client_);
    const size_t install = launched.find("--install"), game = launched.find("--game=");
    EXPECT_NE(install, std::string::npos) << launched;
    EXPECT_NE(game, std::string::npos) << launched;
    EXPECT_LT(install, game);
}

// What the statistics tracker hears of a first run: its start, the Agent's start at its stage, the
// launcher's start at its stage, and its end, in that order.
TEST_F(FirstRunTest, TheTrackerHearsTheRunsStatusesAtTheirStages) {
    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    ReportV2::Detail::Reset();
    Tracker::SetRegionEndpoint(Tracker::Region::US, tracker.AnnounceUrl());
    launch_->GetUtil().Attach(&launch_->GetLocator());
    Run();
    ASSERT_EQ(ui_->GetErrorCode(), 0) << Log();
    // Each report is a started and a stopped announce.
    ASSERT_TRUE(tracker.WaitForServed(8));
    std::vector<std::string> reports;
    for (const std::string& request : tracker.Requests()) {
        if (request.find("event=started") == std::string::npos) continue;
        const size_t at = request.find("&stats=");
        const std::string stats = request.substr(at, request.find(' ', at) - at);
        const size_t status = stats.find(",sta=");
        const size_t stage = stats.find(",stg=");
        std::string text = stats.substr(status + 5, stats.find(',', status + 1) - status - 5);
        if (stage != std::string::npos)
            text += "@" + stats.substr(stage + 5, stats.find(',', stage + 1) - stage - 5);
        reports.push_back(text);
    }
    ASSERT_EQ(reports.size(), 4u) << testing::PrintToString(reports);
    EXPECT_EQ(reports[0].substr(0, reports[0].find('@')), "bootstrap_start");
    EXPECT_EQ(reports[1], "start_agent@6");
    EXPECT_EQ(reports[2], "launch_client@12");
    EXPECT_EQ(reports[3], "bootstrap_exit@15");
    ReportV2::Detail::Reset();
    Tracker::SetRegionEndpoint(Tracker::Region::US, "");
}

// The Agent's own update fails: the run goes on with the installed Agent and still starts the launcher.
TEST_F(FirstRunTest, AFailedAgentUpdateIsPassedOnce) {
    agentReply_ = "{\"state\":1004,\"error\":2220}";
    Run();
    const std::string log = Log();
    EXPECT_EQ(ui_->GetErrorCode(), 0) << log;
    EXPECT_TRUE(agentUpdateRetried_);
    const size_t update = log.find("Bootstrapper Stage: UPDATE_AGENT\n");
    ASSERT_NE(update, std::string::npos) << log;
    EXPECT_NE(log.find("Bootstrapper Stage: CHECK_CLIENT\n", update), std::string::npos) << log;
    EXPECT_NE(log.find("Launch successful."), std::string::npos) << log;
}

// The extracted Agent cannot start (its program is no program): the run ends on the error page
// with the Agent's launch code instead of waiting for its update for ever. At the start's real
// time-outs: the fault was a wait without end.
TEST_F(FirstRunTest, AnAgentThatCannotStartEndsTheRunWithItsCode) {
    // No port of a running Agent: the run must start the one it extracted.
    fs::remove(root_.AgentFolder() / "Agent.dat");
    Run();
    const std::string log = Log();
    EXPECT_EQ(ui_->GetErrorCode(), 7) << log;
    EXPECT_NE(log.find("Bootstrapper Stage: UPDATE_AGENT\n"), std::string::npos) << log;
    EXPECT_NE(log.find("The Agent could not be started (2)."), std::string::npos) << log;
    EXPECT_EQ(log.find("Launch successful."), std::string::npos) << log;
}

TEST_F(FirstRunTest, ASecondRunWithBothCurrentUpdatesWithoutExtracting) {
    Run();
    ASSERT_EQ(ui_->GetErrorCode(), 0) << Log();
    const std::string firstLog = launch_->GetUtil().GetPath();
    const size_t registrations = agent_.Count("POST /register");
    // The next run of the same setup, with the launcher now registered.
    NextRun();
    Run();
    ASSERT_EQ(ui_->GetErrorCode(), 0) << Log();
    const std::string log = Log();
    EXPECT_NE(launch_->GetUtil().GetPath(), firstLog);
    EXPECT_NE(log.find("Bootstrapper Stage: CHECK_CLIENT\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Bootstrapper Stage: EXTRACT_CLIENT"), std::string::npos) << log;
    EXPECT_EQ(log.find("Bootstrapper Stage: INSTALL_CLIENT"), std::string::npos) << log;
    EXPECT_EQ(log.find("Agent needs to update."), std::string::npos) << log;
    EXPECT_NE(log.find("Bootstrapper Stage: UPDATE_CLIENT\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Launch successful."), std::string::npos);
    EXPECT_EQ(agent_.Count("POST /register"), registrations);
}

// The Agent still lists the launcher's session when the next run starts: once it answers that the
// session has ended, the run starts the launcher without updating it, however late that answer.
TEST_F(FirstRunTest, ASecondRunGoesStraightToTheLaunchOnceTheLaunchersSessionHasEnded) {
    Run();
    ASSERT_EQ(ui_->GetErrorCode(), 0) << Log();
    listSession_ = true;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const size_t asked = agent_.Count("GET /gamesession/client");
        const size_t updates = agent_.Count("POST /update");
        HoldSession(true);
        std::thread releaser([&] {
            agent_.WaitFor("GET /gamesession/client", asked + 1);
            HoldSession(false);
        });
        NextRun();
        Run();
        releaser.join();
        ASSERT_EQ(ui_->GetErrorCode(), 0) << Log();
        const std::string log = Log();
        const size_t check = log.find("Bootstrapper Stage: CHECK_CLIENT\n");
        ASSERT_NE(check, std::string::npos) << log;
        EXPECT_NE(log.find("Bootstrapper Stage: LAUNCH_CLIENT\n", check), std::string::npos) << log;
        for (const char* skipped : {"EXTRACT_CLIENT", "INSTALL_CLIENT", "UPDATE_CLIENT"})
            EXPECT_EQ(log.find(std::string("Bootstrapper Stage: ") + skipped), std::string::npos) << log;
        EXPECT_NE(log.find("Launch successful."), std::string::npos) << log;
        EXPECT_EQ(agent_.Count("POST /update"), updates);
    }
}

// A run killed while it lays out the launcher leaves what the next run completes from.
TEST(FirstRunReliability, ARunKilledDuringTheLaunchersExtractionIsCompletedByTheNext) {
    struct Case {
        const char* point;
        int pass;  // the Agent's extraction passes each point once before the launcher's
    };
    const Case cases[] = {{"file", 4}, {"renamed", 2}, {"agentdb", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.pass));
        class Killed : public FirstRunTest {
        public:
            void TestBody() override {}
            void Go(const Case& c) {
                SetUp();
                const pid_t child = ::fork();
                if (child == 0) {
                    g_killAt = c.point;
                    g_passesLeft = c.pass;
                    SetExtractionHook(&KillHere);
                    Run();
                    ::_exit(ui_->GetErrorCode() == 0 ? 0 : 3);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
                // The killed run's log is the only one in the folder yet.
                std::string killedLog;
                for (const auto& entry : fs::directory_iterator(launch_->GetLogFolder()))
                    killedLog += SetupTest::ReadFile(entry.path().string());
                EXPECT_NE(killedLog.find("Bootstrapper Stage: EXTRACT_CLIENT\n"), std::string::npos)
                    << killedLog;
                EXPECT_EQ(killedLog.find("Bootstrapper Stage: INSTALL_CLIENT"), std::string::npos)
                    << killedLog;
                NextRun();
                Run();
                EXPECT_EQ(ui_->GetErrorCode(), 0) << Log();
                EXPECT_NE(Log().find("Launch successful."), std::string::npos) << Log();
                EXPECT_EQ(SetupTest::ReadFile(client_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher"),
                          "launcher program");
                EXPECT_EQ(SetupTest::ReadFile(client_ + "/.agent.db"),
                          "{\"uid\" : \"client\", \"locale\" : \"enUS\"}");
                TearDown();
            }
        } run;
        run.Go(c);
    }
}

}  // namespace
