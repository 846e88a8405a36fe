// A running Agent starts its administrator Agent through the real Switcher installed as the
// Agent's bundle beside its build folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;

constexpr uid_t kPlainUser = 65534;

void InstallSwitcher(const fs::path& root) {
    const fs::path bundle = root / "Agent.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist "
           "version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Agent</string></dict></plist>\n";
    fs::copy_file(SWITCHER_PROGRAM_PATH, bundle / "Contents/MacOS/Agent");
}

// A token of this process, as every local client asks for it.
std::string Token(uint16_t port) {
    const std::string reply =
        AgentTest::Exchange(port, "GET /agent HTTP/1.0\r\npid: " + std::to_string(getpid()) + "\r\n\r\n");
    const std::string key = "\"authorization\" : \"";
    const std::size_t at = reply.find(key);
    return at == std::string::npos ? std::string() : reply.substr(at + key.size(), 32);
}

std::string Request(uint16_t port, const std::string& token, const std::string& line,
                    const std::string& body = {}) {
    return AgentTest::Exchange(port, line + " HTTP/1.0\r\nAuthorization: " + token + "\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Every process running the executable but the one given.
std::vector<pid_t> OthersRunning(const fs::path& executable, pid_t except) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        const pid_t pid = pid_t(std::stoi(name));
        if (!error && exe == executable && pid != except) found.push_back(pid);
    }
    return found;
}

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(AdminThroughSwitcher, TheSwitcherBringsUpTheAdministratorAgent) {
    if (geteuid() != 0) GTEST_SKIP() << "the administrator Agent needs root";
    AgentLayout layout;
    InstallSwitcher(layout.Root());
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess agent(layout, {{
                                    "--port=" + std::to_string(port),
                                },
                                0});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();

    const std::string token = Token(port);
    ASSERT_EQ(token.size(), 32u) << agent.Output();
    const std::string reply = Request(port, token, "POST /spawned", "{\"elevate\" : true}");
    EXPECT_EQ(reply.find("\"error\""), std::string::npos) << reply;
    std::string described;
    EXPECT_TRUE(WaitFor([&] {
        described = Request(port, token, "GET /spawned/1");
        return described.find("\"admin\" : true") != std::string::npos;
    })) << described
        << agent.Output();
    // The Switcher logged what it was given.
    const std::string log = AgentTest::ReadFile(layout.Root() / "Logs/Switcher.log");
    EXPECT_NE(log.find("switcher argument[1]: '--switcheradmin'"), std::string::npos) << log;
    EXPECT_NE(log.find("switcher argument[2]: '--adminport=" + std::to_string(port) + "'"), std::string::npos)
        << log;

    for (const pid_t pid : OthersRunning(layout.Executable(), agent.Pid())) ::kill(pid, SIGKILL);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0) << agent.Output();
}

TEST(AdminThroughSwitcher, ACancelledElevationIsReported) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the Agent as a plain user";
    AgentLayout layout;
    InstallSwitcher(layout.Root());
    const fs::path helper = layout.Root() / "elevate.sh";
    std::ofstream(helper) << "#!/bin/sh\nexit 126\n";
    fs::permissions(helper, fs::perms(0755));
    for (const auto& entry : fs::recursive_directory_iterator(layout.Root()))
        ::lchown(entry.path().c_str(), kPlainUser, kPlainUser);
    ::lchown(layout.Root().c_str(), kPlainUser, kPlainUser);

    const std::string variable = "VEXMOOR_ELEVATION_HELPER=" + helper.string();
    putenv(const_cast<char*>(variable.c_str()));
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess::Options options{{
                                      "--port=" + std::to_string(port),
                                  },
                                  0};
    options.runAs = kPlainUser;
    AgentProcess agent(layout, options);
    unsetenv("VEXMOOR_ELEVATION_HELPER");
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();

    // The client is of the Agent's user: another user's process gets no token.
    const pid_t client = fork();
    if (client == 0) {
        if (setgid(kPlainUser) != 0 || setuid(kPlainUser) != 0) _exit(10);
        // A process that changed its user is not dumpable: the Agent could not see its sockets.
        prctl(PR_SET_DUMPABLE, 1);
        const std::string token = Token(port);
        if (token.size() != 32) _exit(11);
        const std::string reply = Request(port, token, "POST /spawned", "{\"elevate\" : true}");
        _exit(reply.find("\"error\" : 2115") != std::string::npos ? 0 : 12);
    }
    int status = -1;
    ASSERT_EQ(waitpid(client, &status, 0), client);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << agent.Output();
    EXPECT_TRUE(agent.WaitForOutput("SwitcherError: User was declined or cancelled elevation prompt.\n"))
        << agent.Output();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0) << agent.Output();
}

// A plain user's Agent starts its administrator Agent, which asks it for a token over a socket of
// root's: the parent cannot look into root's processes to find who holds that socket, so it must
// know its administrator Agent otherwise. The elevation stands in for the system's prompt as a
// program that only the throwaway user may reach and that runs what it is given as root.
TEST(AdminThroughSwitcher, APlainUsersAgentGetsItsAdministratorAgent) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the Agent as a plain user";
    // A user of no account: no other program on the machine runs as it.
    constexpr uid_t kThrowaway = 61010;
    AgentLayout layout;
    InstallSwitcher(layout.Root());
    for (const auto& entry : fs::recursive_directory_iterator(layout.Root()))
        ::lchown(entry.path().c_str(), kThrowaway, kThrowaway);
    ::lchown(layout.Root().c_str(), kThrowaway, kThrowaway);
    const fs::path elevation = layout.Root() / "elevation";
    fs::create_directory(elevation);
    const fs::path helper = elevation / "env";
    fs::copy_file("/usr/bin/env", helper);
    ASSERT_EQ(::chmod(helper.c_str(), 04755), 0);
    ASSERT_EQ(::chown(elevation.c_str(), kThrowaway, kThrowaway), 0);
    ASSERT_EQ(::chmod(elevation.c_str(), 0700), 0);

    const uint16_t port = AgentTest::HeldPort();
    AgentProcess::Options options{{"--port=" + std::to_string(port)}, 0};
    options.runAs = kThrowaway;
    options.environment = {"VEXMOOR_ELEVATION_HELPER=" + helper.string(), "HOME=" + layout.Root().string()};
    AgentProcess agent(layout, options);
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();

    const pid_t client = fork();
    if (client == 0) {
        if (setgid(kThrowaway) != 0 || setuid(kThrowaway) != 0) _exit(10);
        prctl(PR_SET_DUMPABLE, 1);
        const std::string token = Token(port);
        if (token.size() != 32) _exit(11);
        if (Request(port, token, "POST /spawned", "{\"elevate\" : true}").find("\"error\"") !=
            std::string::npos)
            _exit(12);
        // The registered child shows as administrator.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string described = Request(port, token, "GET /spawned/1");
            if (described.find("\"admin\" : true") != std::string::npos) _exit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        _exit(13);
    }
    int status = -1;
    ASSERT_EQ(waitpid(client, &status, 0), client);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << agent.Output();
    EXPECT_EQ(agent.Output().find("Failed to establish a connection to the parent Agent"), std::string::npos)
        << agent.Output();

    for (const pid_t pid : OthersRunning(layout.Executable(), agent.Pid())) ::kill(pid, SIGKILL);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0) << agent.Output();
}

// Anything running as the Agent's user may replace the Agent's program in the user's folder
// between the Agent's start and an elevation. What then runs as root is the program the Agent
// runs, never the file the path holds: either the genuine image comes up and registers, or (when
// the genuine file was moved away, so that the Agent no longer runs a program of its build) the
// elevation is refused with its reason in the Switcher's log.
TEST(AdminThroughSwitcher, AProgramPutInPlaceOfTheAgentNeverRunsAsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the Agent as a plain user";
    constexpr uid_t kThrowaway = 61012;
    struct Case {
        const char* name;
        bool moveGenuineAway;  // else replaced by a rename over it
    } cases[] = {{"replaced", false}, {"moved away", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentLayout layout;
        InstallSwitcher(layout.Root());
        for (const auto& entry : fs::recursive_directory_iterator(layout.Root()))
            ::lchown(entry.path().c_str(), kThrowaway, kThrowaway);
        ::lchown(layout.Root().c_str(), kThrowaway, kThrowaway);
        const fs::path elevation = layout.Root() / "elevation";
        fs::create_directory(elevation);
        const fs::path helper = elevation / "env";
        fs::copy_file("/usr/bin/env", helper);
        ASSERT_EQ(::chmod(helper.c_str(), 04755), 0);
        ASSERT_EQ(::chown(elevation.c_str(), kThrowaway, kThrowaway), 0);
        ASSERT_EQ(::chmod(elevation.c_str(), 0700), 0);

        const uint16_t port = AgentTest::HeldPort();
        AgentProcess::Options options{{"--port=" + std::to_string(port)}, 0};
        options.runAs = kThrowaway;
        options.environment = {"VEXMOOR_ELEVATION_HELPER=" + helper.string(),
                               "HOME=" + layout.Root().string()};
        AgentProcess agent(layout, options);
        ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
            << agent.Output();

        // The user's own program, put where the Agent's lies; run as root it would leave a marker
        // holding its effective user ("-p": the shell keeps the rights it was given).
        const fs::path program = layout.Executable();
        const fs::path moved = layout.Root() / "Agent.moved";
        const fs::path marker = layout.Root() / "marker";
        const pid_t planter = fork();
        if (planter == 0) {
            if (setgid(kThrowaway) != 0 || setuid(kThrowaway) != 0) _exit(10);
            const fs::path written = program.string() + ".new";
            std::ofstream(written) << "#!/bin/sh -p\nid -u > '" << marker.string() << "'\nexit 1\n";
            if (::chmod(written.c_str(), 0755) != 0) _exit(11);
            if (c.moveGenuineAway && ::rename(program.c_str(), moved.c_str()) != 0) _exit(12);
            _exit(::rename(written.c_str(), program.c_str()) == 0 ? 0 : 13);
        }
        int status = -1;
        ASSERT_EQ(waitpid(planter, &status, 0), planter);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        const pid_t client = fork();
        if (client == 0) {
            if (setgid(kThrowaway) != 0 || setuid(kThrowaway) != 0) _exit(10);
            prctl(PR_SET_DUMPABLE, 1);
            const std::string token = Token(port);
            if (token.size() != 32) _exit(11);
            const std::string reply = Request(port, token, "POST /spawned", "{\"elevate\" : true}");
            if (c.moveGenuineAway) _exit(reply.find("\"error\"") != std::string::npos ? 0 : 14);
            if (reply.find("\"error\"") != std::string::npos) _exit(12);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (std::chrono::steady_clock::now() < deadline && !fs::exists(marker)) {
                if (Request(port, token, "GET /spawned/1").find("\"admin\" : true") != std::string::npos)
                    _exit(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            _exit(13);
        }
        ASSERT_EQ(waitpid(client, &status, 0), client);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << agent.Output();
        if (c.moveGenuineAway) {
            EXPECT_TRUE(agent.WaitForOutput("SwitcherError: Failed to launch Agent through Switcher at"))
                << agent.Output();
            const std::string log = AgentTest::ReadFile(layout.Root() / "Logs/Switcher.log");
            EXPECT_NE(log.find("switcher refuses to elevate build '" + layout.BuildFolder().string() +
                               "/Agent.app': the Agent that asked runs '" + moved.string() + "'"),
                      std::string::npos)
                << log;
        }
        EXPECT_FALSE(fs::exists(marker)) << AgentTest::ReadFile(marker);

        // The administrator Agent runs the genuine image, whose file the kernel shows as replaced.
        for (const fs::path& image : {fs::path(program.string() + " (deleted)"), program, moved})
            for (const pid_t pid : OthersRunning(image, agent.Pid())) ::kill(pid, SIGKILL);
        agent.Signal(SIGTERM);
        EXPECT_EQ(agent.WaitExit(), 0) << agent.Output();
    }
}

}  // namespace
