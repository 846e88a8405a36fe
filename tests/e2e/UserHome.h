// Test support for the scripts as a user runs them: a home folder below a temporary folder root,
// the scripts run with that user's environment, and the programs they install found and stopped.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/AgentTestSupport.h"
#include "tests/e2e/StubBlock.h"

namespace EndToEnd {

namespace fs = std::filesystem;

// The text in single quotes for a shell.
inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

#ifdef XVFB_RUN_PROGRAM
// Runs the current test again in a copy of this program on a virtual X server of its own, with
// `marker`=1 (and `environment`, assignments already quoted for the shell) in its environment.
// True in the starting process, which then only reports the copy's outcome; false in the copy.
// With `privateNetwork` the copy and its X server run in a network of their own, whose loopback
// is up (fixed ports are free there); see CanHaveAPrivateNetwork.
inline bool RerunOnXServer(const char* marker, const std::string& screen = "1280x1024x24",
                           const std::string& environment = "", bool privateNetwork = false) {
    if (std::getenv(marker) != nullptr) return false;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command =
        std::string(marker) + "=1 " + environment + (environment.empty() ? "" : " ") +
        (privateNetwork ? "unshare --net sh -c 'ip link set lo up && exec \"$0\" \"$@\"' " : "") +
        ShellQuoted(XVFB_RUN_PROGRAM) + " -a -s '-screen 0 " + screen + "' " + ShellQuoted(self) +
        " --gtest_filter=" + ShellQuoted(std::string(info->test_suite_name()) + "." + info->name());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return true;
}
#endif

// True when this process may start programs in a network of their own (it needs the right to).
inline bool CanHaveAPrivateNetwork() {
    return std::system("unshare --net ip link set lo up >/dev/null 2>&1") == 0;
}

struct ScriptRun {
    int status = -1;
    std::string output;  // standard output and error, interleaved
};

// Process ids of the programs whose executable lies inside the folder.
inline std::vector<pid_t> ProgramsRunningFrom(const fs::path& folder) {
    std::vector<pid_t> found;
    std::error_code error;
    const fs::path canonical = fs::canonical(folder, error);
    if (error) return found;
    const std::string prefix = canonical.string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable && exe.string().rfind(prefix, 0) == 0) found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

// Ends each program running from the folder (SIGTERM, SIGKILL when it outlives a minute) and
// waits until it is gone. The test process is a subreaper, so a program whose starter has ended
// becomes its child and is reaped here.
inline void StopProgramsRunningFrom(const fs::path& folder) {
    for (pid_t pid : ProgramsRunningFrom(folder)) {
        kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
            if (reaped == pid || (reaped < 0 && errno == ECHILD && kill(pid, 0) != 0)) break;
            if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// Waits until the started program has ended (a minute at most), without waiting for the programs
// it started, which keep its output open.
inline bool WaitUntilGone(AgentTest::AgentProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (process.Running()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// <root>/home/player, the home of a user whose data folder has no XDG_DATA_HOME of its own.
class UserHome {
public:
    UserHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "userhomeXXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = pattern;
        fs::create_directories(root_ / "home/player");
        // Programs the installed Switcher starts outlive it; they must come back to this process.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~UserHome() {
        StopProgramsRunningFrom(root_);
        RemoveStubBlockUnder(root_.string());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const fs::path& Root() const { return root_; }
    fs::path Data() const { return root_ / "home/player/.local/share"; }
    fs::path AgentFolder() const { return Data() / "Orvalis/Agent"; }
    fs::path EarlierFolder() const { return Data() / "Vexmoor/Agent"; }

    // What the user's programs get added to their environment.
    std::vector<std::string> Environment() const {
        return {"VEXMOOR_FOLDER_ROOT=" + root_.string(), "HOME=/home/player"};
    }

    // scripts/<script> with the arguments, as this user; `more` adds "NAME=value" entries. The
    // script runs as the README types it, not through bash, so it must be executable.
    ScriptRun Run(const std::string& script, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& more = {}) const {
        std::string command = "env -u XDG_DATA_HOME";
        for (const std::string& entry : Environment()) command += " " + ShellQuoted(entry);
        for (const std::string& entry : more) command += " " + ShellQuoted(entry);
        command += " " + ShellQuoted(std::string(VEXMOOR_SOURCE_DIR "/scripts/") + script);
        for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
        command += " 2>&1 </dev/null";
        ScriptRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

private:
    fs::path root_;
};

// Every file and folder below the folder with its content (links as their target), for
// comparing two states of a tree.
inline std::map<std::string, std::string> TreeSnapshot(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        const std::string name = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[name] = "(folder)";
        else
            tree[name] = AgentTest::ReadFile(it->path());
    }
    return tree;
}

}  // namespace EndToEnd
