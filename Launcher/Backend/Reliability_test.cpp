// The Agent killed with SIGKILL while the back end tracks an install: the launcher's own connection
// starts the Agent through the Switcher as a user's install laid it out (the Agent's task-test
// build, whose installer holds until the test lets it go), and the back end's retries, trackers
// and result queue carry the install to its outcome through each restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DocumentMirror.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Backend/Backend.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Paths.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "LauncherTome.h"
#include "PatchService.h"
#include "System/File/File.h"
#include "tests/e2e/UserHome.h"

namespace {

namespace fs = std::filesystem;
using namespace Kestrin;

constexpr auto kGiveUp = std::chrono::seconds(240);  // only a ceiling for a test that has failed

bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kGiveUp;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "LauncherBackend_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Where in the install the Agent is killed.
struct KillPoint {
    const char* name;
    bool releasedFirst;  // the installer let go just before the kill, racing with its end
};

class BackendAgentKilled : public testing::TestWithParam<KillPoint> {
protected:
    static constexpr const char* kProduct = "DRV";

    void SetUp() override {
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        const EndToEnd::ScriptRun run = home_.Run("install-agent.sh", {VEXMOOR_BINARY_DIR});
        ASSERT_EQ(run.status, 0) << run.output;
        // The Switcher starts the task-test build in place of the plain one.
        for (const auto& entry : fs::directory_iterator(home_.AgentFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Agent.", 0) != 0 || name == "Agent.app" || !entry.is_directory()) continue;
            build_ = entry.path();
            const fs::path program = build_ / "Agent.app/Contents/MacOS/Agent";
            fs::remove(program);
            fs::copy_file(AGENT_TASK_TEST_EXECUTABLE, program);
        }
        ASSERT_FALSE(build_.empty());
        // Every Agent of the test, the restarted ones too, takes the port its folder names: one
        // this test keeps for them, which no other test's Agent can take.
        agentPort_ = AgentTest::ReservedPort();
        std::ofstream(home_.AgentFolder() / "Agent.dat") << agentPort_;
        fs::create_directories(home_.Root() / "tmp");
        fs::create_directories(home_.Root() / "Games");
        // This process is the user: the Agents its connection starts inherit the environment.
        Set("VEXMOOR_FOLDER_ROOT", home_.Root().string());
        Set("HOME", "/home/player");
        Set("XDG_DATA_HOME", std::nullopt);
        Set("TMPDIR", (home_.Root() / "tmp").string());
        Set("AGENT_TEST_FREE_SPACE", "1000000000");
        Set("AGENT_TEST_INSTALLER_RECORD", Record().string());
        Set("AGENT_TEST_INSTALLER_HOLD", Hold().string());
        Vexmoor::File::SetFolderRoot(home_.Root().c_str());

        EnsureApplication();
        InstallProductSpecificFactory();
        GameRegistry::Instance().SetCurrentProductCode(kProduct);
        Transport::SetAuthorizationToken("");
        Vexmoor::Publisher::PatchService::Build build;
        build.build = 1;
        build.installBlob = R"({"config": {"update_method": "simple update", "product": "clnt",
            "install_progress_info": [10000000],
            "form": {"eula": {"url": "http://eula.test/"}, "game_dir": {"default": "Applications",
                     "required_space": 1000000},
                     "language": {"default": ["enUS"], "list": ["enUS"]}}}})";
        build.gameBlob = R"({"config": {}})";
        service_.Publish(mirror_, kProduct, build);
        SetClientInfo({service_.Url(), ""});
        const Vexmoor::Publisher::LauncherTome tome =
            Vexmoor::Publisher::MakeLauncherTome(uint32_t(getpid()) * 37u, 4, 10000);
        const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome, home_.Root().string());
        ASSERT_FALSE(bytes.empty());
        tomePath_ = (home_.Root() / "Installer Tome.pkv").string();
        std::ofstream(tomePath_, std::ios::binary) << bytes;
        // The launcher's own connection: it finds the Switcher and starts the Agent through it.
        auto client = std::make_unique<AgentClient>();
        client_ = client.get();
        backend_ = std::make_unique<Backend>(std::move(client));
    }
    void TearDown() override {
        backend_.reset();
        EndToEnd::StopProgramsRunningFrom(home_.Root());
        Transport::SetAuthorizationToken("");
        ResetClientInfo();
        GameRegistry::Teardown();
        SetProductSpecificFactory({});
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        Vexmoor::File::SetFolderRoot(getenv("VEXMOOR_FOLDER_ROOT"));
    }
    void Set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    fs::path Record() const { return home_.Root() / "installer.json"; }
    fs::path Hold() const { return home_.Root() / "release"; }
    Game& Current() { return *GetCurrentGame(); }
    // The running Agent builds (the Switcher has ended once it started one).
    std::vector<pid_t> Agents() const { return EndToEnd::ProgramsRunningFrom(build_); }
    void KillAgents() {
        for (const pid_t agent : Agents()) {
            kill(agent, SIGKILL);
            // This process is the subreaper of what the Switcher started: reap it, so its id is gone.
            waitpid(agent, nullptr, 0);
        }
    }
    // The next result of one of the types; every result taken is kept in `seen_`.
    ResultHandle NextOf(const std::vector<int>& types,
                        const std::function<bool(ResultHandle&)>& accept = {}) {
        const auto end = std::chrono::steady_clock::now() + kGiveUp;
        while (std::chrono::steady_clock::now() < end) {
            ResultHandle handle;
            if (!backend_->WaitForResult(handle, 1000)) continue;
            const CommandResult* result = handle.Get<CommandResult>();
            if (result == nullptr) continue;
            seen_.push_back({result->type, result->failed});
            if (std::find(types.begin(), types.end(), result->type) == types.end()) continue;
            if (!accept || accept(handle)) return handle;
        }
        return ResultHandle();
    }
    static bool Ends(ResultHandle& handle) {
        const auto* progress = handle.Get<UpdateProgressResult>();
        return progress->complete || progress->installFinished || progress->HasError();
    }
    // Takes every queued result (kept in `seen_`); the last that ends a tracker is kept in
    // `drainedEnd_`.
    void Drain() {
        for (ResultHandle handle; backend_->WaitForResult(handle, 0);) {
            const CommandResult* result = handle.Get<CommandResult>();
            if (result == nullptr) continue;
            seen_.push_back({result->type, result->failed});
            if (result->type == 10 && Ends(handle)) drainedEnd_ = std::move(handle);
        }
    }
    std::string Seen() const {
        std::string text;
        for (const auto& [type, failed] : seen_) text += std::to_string(type) + (failed ? "!" : "") + " ";
        return text;
    }
    size_t Failures() const {
        return size_t(std::count_if(seen_.begin(), seen_.end(), [](const auto& s) { return s.second; }));
    }
    // Through the form to the started install, whose installer then holds.
    void StartInstall() {
        backend_->RequestInstallSetup(Current());
        ASSERT_FALSE(NextOf({7}).IsEmpty()) << Seen();
        Current().tomePath = tomePath_;
        backend_->SubmitTomePath(Current());
        ASSERT_FALSE(NextOf({7}).IsEmpty()) << Seen();
        const std::string folder = (home_.Root() / "Games" / "Drakon").string();
        backend_->SetInstallFolder(Current(), folder);
        ASSERT_FALSE(NextOf({9}).IsEmpty()) << Seen();
        backend_->SubmitInstallTicket(
            Current(), {{"target_dir", folder}, {"target_language", "\"enUS\""}, {"force_install", "false"}});
        ResultHandle ticket = NextOf({5});
        ASSERT_FALSE(ticket.IsEmpty()) << Seen();
        ASSERT_TRUE(ticket.Get<InstallResult>()->installStarted)
            << ticket.Get<InstallResult>()->GetInstallError();
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(Record()); })) << Seen();
        ASSERT_EQ(backend_->GetTrackerKind(kProduct), 0);
    }

    EndToEnd::UserHome home_;
    Vexmoor::Publisher::DocumentMirror mirror_;
    Vexmoor::Publisher::PatchService service_;
    fs::path build_;
    uint16_t agentPort_ = 0;
    std::string tomePath_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    AgentClient* client_ = nullptr;
    std::unique_ptr<Backend> backend_;
    std::vector<std::pair<int, bool>> seen_;
    ResultHandle outcome_;
    ResultHandle drainedEnd_;
};

// Killed while the tracker polls the install, with the installer holding or just let go: each
// time the tracker's next poll fails, its first retry's connect starts a new Agent through the
// Switcher, and the polls after it carry the new Agent's token. The tracker ends with what the new
// Agent knows of the install (the install died with its Agent: 2600 when nothing of it is left,
// else its end), without a failed result and without hanging.
TEST_P(BackendAgentKilled, TheTrackerEndsWithTheInstallsOutcome) {
    ASSERT_FALSE(Agents().empty()) << "the connection started the Agent through the Switcher";
    StartInstall();
    if (HasFatalFailure()) return;
    if (GetParam().releasedFirst) std::ofstream(Hold()) << "go";
    // Let go first, the install may end and its tracker with it between the look at the tracker
    // and the kill: then nothing asks for the Agent again, none is started, and the outcome is
    // the one the killed Agent gave.
    bool endedBeforeTheKill = false;
    for (int kill = 0; kill < 2 && backend_->GetTrackerKind(kProduct) == 0; ++kill) {
        SCOPED_TRACE(kill);
        const std::vector<pid_t> before = Agents();
        ASSERT_EQ(before.size(), 1u);
        const std::string token = Transport::GetAuthorizationToken();
        KillAgents();
        // What was queued so far came from the killed Agent: the polls from here on reach the new
        // one, whose answers may end the tracker before the new Agent is seen here.
        Drain();
        // A new Agent, started by the client, answers with a token of its own, unless the tracker
        // had already ended.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<pid_t> now = Agents();
            if (now.size() == 1 && now.front() != before.front() &&
                Transport::GetAuthorizationToken() != token)
                return true;
            return endedBeforeTheKill = now.empty() && backend_->GetTrackerKind(kProduct) == -1;
        })) << Seen()
            << " agents " << testing::PrintToString(Agents());
        if (endedBeforeTheKill) {
            ASSERT_TRUE(GetParam().releasedFirst) << "a holding install cannot end by itself";
            outcome_ = std::move(drainedEnd_);
            break;
        }
        EXPECT_EQ(AgentTest::ReadFile(home_.AgentFolder() / "Agent.dat"), std::to_string(agentPort_))
            << "the new Agent serves on this test's port";
        ResultHandle next = NextOf({10});
        ASSERT_FALSE(next.IsEmpty()) << Seen();
        if (Ends(next)) {
            outcome_ = std::move(next);
            break;
        }
    }
    std::ofstream(Hold()) << "go";
    if (outcome_.IsEmpty()) {
        outcome_ = NextOf({10}, Ends);
    }
    ASSERT_FALSE(outcome_.IsEmpty()) << Seen();
    const auto* progress = outcome_.Get<UpdateProgressResult>();
    EXPECT_TRUE(progress->installFinished || progress->complete || progress->GetErrorCode() == 2600)
        << progress->GetErrorCode() << " " << progress->errorText << " " << progress->state;
    if (!GetParam().releasedFirst) {
        EXPECT_EQ(progress->GetErrorCode(), 2600);
    }
    if (progress->installFinished && !progress->complete) {
        // The install's resource is gone and its game is there: the tracker follows the update the
        // launcher's flow starts next, polling all the while.
        EXPECT_EQ(backend_->GetTrackerKind(kProduct), 3);
        EXPECT_FALSE(NextOf({12}).IsEmpty()) << Seen();
    } else {
        EXPECT_TRUE(WaitUntil([&] { return backend_->GetTrackedUids().empty(); })) << Seen();
    }
    Drain();
    EXPECT_EQ(Failures(), 0u) << Seen();
    EXPECT_EQ(Agents().size(), endedBeforeTheKill ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, BackendAgentKilled,
                         testing::Values(KillPoint{"InstallerHolding", false},
                                         KillPoint{"InstallerLetGo", true}),
                         [](const testing::TestParamInfo<KillPoint>& info) { return info.param.name; });

}  // namespace
