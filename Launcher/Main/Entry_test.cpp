// The launcher program as a user starts it: from another folder, with and without an Agent.
#include "Launcher/Main/Entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"
#include "Agent/Testing/ScriptedAgent.h"
#include "tests/e2e/UserHome.h"

namespace {

namespace fs = std::filesystem;

const std::string kToken = "00112233445566778899aabbccddeeff";

// The built bundle, its program hard-linked, in a games folder of the user's.
fs::path InstallLauncher(const fs::path& games) {
    const fs::path bundle = games / "Vexmoor Launcher.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file(fs::path(LAUNCHER_BUNDLE_PATH) / "Contents" / "Info.plist",
                  bundle / "Contents" / "Info.plist");
    const fs::path program = bundle / "Contents" / "MacOS" / "Vexmoor Launcher";
    std::error_code error;
    fs::create_hard_link(fs::path(LAUNCHER_BUNDLE_PATH) / "Contents" / "MacOS" / "Vexmoor Launcher", program,
                         error);
    if (error)
        fs::copy_file(fs::path(LAUNCHER_BUNDLE_PATH) / "Contents" / "MacOS" / "Vexmoor Launcher", program);
    return bundle;
}

// The program started in a folder of its own, as the user, its output kept in a file.
class LauncherRun {
public:
    LauncherRun(const fs::path& bundle, const EndToEnd::UserHome& home, const fs::path& startIn,
                const std::vector<std::string>& arguments, bool sandboxOffAsRoot = true)
        : output_(home.Root() / "launcher-output.txt") {
        std::vector<std::string> argv{(bundle / "Contents" / "MacOS" / "Vexmoor Launcher").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("HOME=", 0) == 0 ||
                entry.rfind("VEXMOOR_FOLDER_ROOT=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                entry.rfind("QTWEBENGINE_DISABLE_SANDBOX=", 0) == 0 ||
                entry.rfind("QTWEBENGINE_CHROMIUM_FLAGS=", 0) == 0)
                continue;
            environment.push_back(entry);
        }
        for (const std::string& entry : home.Environment()) environment.push_back(entry);
        // The launcher stays until it is ended: each run's single-instance channel in a runtime
        // folder of its own, so that runs side by side do not hand over to each other.
        const fs::path runtime = home.Root() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        // Its windows on Qt's offscreen platform; the web engine's sandbox cannot start as root.
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        if (geteuid() == 0 && sandboxOffAsRoot) environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, startIn.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LauncherRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    pid_t Pid() const { return pid_; }
    // The exit status, or -1 when the program did not end normally within the bound.
    int Wait(int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (done < 0 || std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The launcher waits for its user: ends it as the desktop would at log-out. True when it was
    // still running and the signal ended it.
    bool Stop() {
        if (pid_ <= 0 || reaped_) return false;
        kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (done < 0 || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reaped_ = true;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    }
    std::string Output() const { return AgentTest::ReadFile(output_); }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

std::string AgentClientLog(const fs::path& games) {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(games / "Logs", error))
        if (entry.path().filename().string().rfind("agentclient-", 0) == 0)
            text += AgentTest::ReadFile(entry.path());
    return text;
}

// Waits until the text holds the needle (two minutes at most, far above any run).
bool WaitForText(const std::function<std::string()>& text, const std::string& needle) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (text().find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string LauncherLog(const fs::path& games) {
    return AgentTest::ReadFile(games / "Logs" / "Vexmoor Launcher.log");
}

TEST(LauncherEntry, WorksInItsBundlesFolderWhereverItIsStarted) {
    EndToEnd::UserHome home;
    const fs::path games = home.Root() / "Games";
    const fs::path bundle = InstallLauncher(games);
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false, release = false;
    AgentTest::ScriptedAgent agent([&](const AgentTest::SeenRequest&) {
        std::unique_lock<std::mutex> hold(lock);
        asked = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
        return std::make_pair(
            200, "{\n\t\"authorization\" : \"" + kToken +
                     "\",\n\t\"pid\" : 5,\n\t\"type\" : \"retail\",\n\t\"version\" : \"1.0\"\n}");
    });
    fs::create_directories(home.AgentFolder() / "Agent.app");
    std::ofstream(home.AgentFolder() / "Agent.dat") << agent.Port();

    LauncherRun run(bundle, home, "/tmp", {"--game=DRV"});
    ASSERT_GT(run.Pid(), 0);
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(120), [&] { return asked; })) << run.Output();
    }
    // While the Agent stalls its answer, the program works in the folder that holds its bundle.
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(run.Pid()) + "/cwd");
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
        changed.notify_all();
    }
    EXPECT_EQ(cwd, fs::canonical(games));
    // The user interface comes up over the Agent and its flow asks on.
    EXPECT_TRUE(WaitForText([&] { return LauncherLog(games); }, "Running as Launcher")) << run.Output();
    EXPECT_TRUE(WaitForText(
        [&] { return agent.Requests().size() >= 3 ? std::string("asked") : std::string(); }, "asked"))
        << run.Output();
    EXPECT_TRUE(run.Stop()) << run.Output();
    // The status check, then the Agent client's GET of "agent" whose reply gives the token, then
    // the flow's first request with it.
    const auto requests = agent.Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(AgentTest::HeaderValue(requests[0].head, "Authorization"), "");
    EXPECT_EQ(requests[1].path, "/agent");
    EXPECT_EQ(requests[2].path, "/game/client");
    EXPECT_EQ(AgentTest::HeaderValue(requests[2].head, "Authorization"), kToken);
}

// The flow gives up on the Agent after its retries and reports it; the launcher then waits for the
// user.
TEST(LauncherEntry, WithoutAnAgentAnywhereTheFailureIsReported) {
    EndToEnd::UserHome home;
    const fs::path games = home.Root() / "Games";
    const fs::path bundle = InstallLauncher(games);
    LauncherRun run(bundle, home, "/tmp", {"--game=DRV"});
    EXPECT_TRUE(
        WaitForText([&] { return AgentTest::ReadFile(games / "Logs" / "engine.log"); }, "1 more retries"))
        << run.Output();
    EXPECT_TRUE(WaitForText([&] { return LauncherLog(games); }, "Could not connect")) << run.Output();
    EXPECT_TRUE(run.Stop()) << run.Output();
    const std::string log = LauncherLog(games);
    EXPECT_NE(log.find("Running as Launcher"), std::string::npos) << log;
    EXPECT_NE(log.find("EngineException (4)"), std::string::npos) << log;
}

// As root the web engine's sandbox cannot start: the launcher says so before any window and
// ends, instead of vanishing at its first page; with the sandbox turned off it runs and logs why.
TEST(LauncherEntry, AsRootItRunsOnlyWithTheSandboxTurnedOff) {
    if (geteuid() != 0) GTEST_SKIP() << "the check is of a start as root";
    EndToEnd::UserHome home;
    const fs::path games = home.Root() / "Games";
    const fs::path bundle = InstallLauncher(games);
    {
        LauncherRun run(bundle, home, "/tmp", {"--game=DRV"}, false);
        EXPECT_EQ(run.Wait(), Kestrin::kRefusedAsRoot) << run.Output();
        EXPECT_NE(run.Output().find("does not run as root"), std::string::npos) << run.Output();
        EXPECT_EQ(LauncherLog(games).find("Running as Launcher"), std::string::npos);
    }
    LauncherRun run(bundle, home, "/tmp", {"--game=DRV"});
    EXPECT_TRUE(WaitForText([&] { return LauncherLog(games); }, "Running as Launcher")) << run.Output();
    EXPECT_NE(LauncherLog(games).find("runs without its sandbox"), std::string::npos);
    EXPECT_TRUE(run.Stop()) << run.Output();
}

// A new user: the install step has laid out the Agent and the Switcher, nothing runs yet.
TEST(LauncherEntry, ANewUsersFirstStartStartsTheAgentThroughTheSwitcher) {
    EndToEnd::UserHome home;
    const EndToEnd::ScriptRun install = home.Run("install-agent.sh", {VEXMOOR_BINARY_DIR});
    ASSERT_EQ(install.status, 0) << install.output;
    const uint16_t port = AgentTest::ReservedPort();
    std::ofstream(home.AgentFolder() / "Agent.dat") << port;
    const fs::path games = home.Root() / "Games";
    const fs::path bundle = InstallLauncher(games);
    ASSERT_FALSE(fs::exists(games / "Vexmoor Launcher.DEBUG"));

    LauncherRun run(bundle, home, "/tmp", {"--game=DRV"});
    EXPECT_TRUE(WaitForText([&] { return AgentClientLog(games); }, "/agent\nCURL RESULT: 0 HTTP RESULT: 200"))
        << run.Output() << AgentClientLog(games);
    EXPECT_TRUE(run.Stop()) << run.Output();
    // The Switcher was started with the locale and the retail channel, and it started the Agent,
    // which now runs from the user's Agent folder on the port it wrote back.
    const std::string switcher = AgentTest::ReadFile(home.AgentFolder() / "Logs" / "Switcher.log");
    EXPECT_NE(switcher.find("--locale=enUS"), std::string::npos) << switcher;
    EXPECT_NE(switcher.find("--switcherretail"), std::string::npos) << switcher;
    EXPECT_FALSE(EndToEnd::ProgramsRunningFrom(home.AgentFolder()).empty());
    std::string served = AgentTest::ReadFile(home.AgentFolder() / "Agent.dat");
    served.erase(served.find_last_not_of(" \r\n") + 1);
    EXPECT_EQ(served, std::to_string(port));  // the port this test keeps for its Agents
    const std::string log = AgentClientLog(games);
    EXPECT_NE(log.find("GET: http://127.0.0.1:" + served + "/agent\nCURL RESULT: 0 HTTP RESULT: 200"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"authorization\" : \"" + std::string(32, '*') + "\""), std::string::npos) << log;
    EndToEnd::StopProgramsRunningFrom(home.Root());
}

// The deployment names the publisher's services in the bundle's Info.plist; what is missing or
// not of its form keeps the built-in value.
TEST(LauncherServices, TheBundleNamesThePublishersServices) {
    const Kestrin::ProductServices builtIn;
    struct Case {
        const char* name;
        std::string members;  // the Info.plist's dictionary members
        std::string link, version, host;
    };
    const Case cases[] = {
        {"none named", "", builtIn.linkService, builtIn.versionService, builtIn.publicTestPatchHost},
        {"all named",
         "<key>VexmoorLinkService</key><string>https://links.example</string>"
         "<key>VexmoorVersionService</key><string>http://127.0.0.1:8080/</string>"
         "<key>VexmoorPublicTestPatchHost</key><string>pt.example</string>",
         "https://links.example", "http://127.0.0.1:8080", "pt.example"},
        {"a local file is no service",
         "<key>VexmoorVersionService</key><string>file:///etc</string>"
         "<key>VexmoorLinkService</key><string>javascript:alert(1)</string>",
         builtIn.linkService, builtIn.versionService, builtIn.publicTestPatchHost},
        {"a host with a path or port is no host",
         "<key>VexmoorPublicTestPatchHost</key><string>evil.example/x</string>", builtIn.linkService,
         builtIn.versionService, builtIn.publicTestPatchHost},
        {"a number is no address", "<key>VexmoorVersionService</key><integer>5</integer>",
         builtIn.linkService, builtIn.versionService, builtIn.publicTestPatchHost},
    };
    EndToEnd::UserHome home;
    for (const Case& c : cases) {
        const fs::path bundle = home.Root() / "Vexmoor Launcher.app";
        fs::create_directories(bundle / "Contents");
        std::ofstream(bundle / "Contents/Info.plist", std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << c.members
            << "</dict></plist>\n";
        const Kestrin::ProductServices services =
            Kestrin::ProductServicesFromBundle(bundle.string(), builtIn);
        EXPECT_EQ(services.linkService, c.link) << c.name;
        EXPECT_EQ(services.versionService, c.version) << c.name;
        EXPECT_EQ(services.publicTestPatchHost, c.host) << c.name;
    }
    // No readable Info.plist: the services stay.
    EXPECT_EQ(Kestrin::ProductServicesFromBundle((home.Root() / "none").string(), builtIn).versionService,
              builtIn.versionService);
}

}  // namespace
