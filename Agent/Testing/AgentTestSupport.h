// Test support: a temporary root layout with a copy of the built Agent bundle, and the Agent
// started from it as a child process whose standard output is collected.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/RawHttp.h"
#include "Agent/Testing/TextMatch.h"

namespace AgentTest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A log file's lines without their "hh:mm:ss.tttt " prefixes and the core's file header.
inline std::string StripTimePrefixes(const std::string& log) {
    std::string out;
    size_t start = 0;
    bool inHeader = true;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(start, end - start);
        if (FullMatch("\\d\\d:\\d\\d:\\d\\d\\.\\d{4} [\\s\\S]*", line)) {
            out += line.substr(14);
            inHeader = false;
        } else if (!inHeader || (line != "\n" && line[0] != '#')) {
            out += line;
        }
        start = end;
    }
    return out;
}

// What an Agent logs at start in a root without the Switcher beside its build folder (the test
// layouts have none): it cannot start its self-update there.
inline constexpr const char* kNoSwitcherLines =
    "AgentRootResource - Could not properly detect orvalis folder.\n"
    "StartUpdateThread Failed to start self-update thread in AgentRootResource.\r\n";
// The text without those lines, wherever they stand.
inline std::string WithoutNoSwitcherLines(std::string text) {
    for (const char* line :
         {"AgentRootResource - Could not properly detect orvalis folder.\n",
          "StartUpdateThread Failed to start self-update thread in AgentRootResource.\r\n"})
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line))
            text.erase(at, std::string(line).size());
    return text;
}

// <root>/<build folder>/Agent.app/Contents/{Info.plist, MacOS/Agent}
class AgentLayout {
public:
    // The executable is the Agent program unless a test build of it is named.
    explicit AgentLayout(const std::string& buildFolder = "Agent.1234",
                         const std::string& version = "1.2.3.4",
                         const std::string& executable = AGENT_BUNDLE_PATH "/Contents/MacOS/Agent") {
        // Below the test's own temporary folder ($TMPDIR), which goes with the test.
        std::string pattern = (fs::temp_directory_path() / "agenttestXXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = pattern;
        buildFolder_ = root_ / buildFolder;
        const fs::path contents = buildFolder_ / "Agent.app" / "Contents";
        fs::create_directories(contents / "MacOS");
        std::ofstream(contents / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "<key>CFBundleExecutable</key><string>Agent</string>\n"
               "<key>VexmoorFileVersion</key><string>"
            << version << "</string>\n</dict>\n</plist>\n";
        const fs::path built = executable;
        std::error_code error;
        fs::create_hard_link(built, Executable(), error);
        if (error) fs::copy_file(built, Executable());
    }
    ~AgentLayout() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const fs::path& Root() const { return root_; }
    const fs::path& BuildFolder() const { return buildFolder_; }
    fs::path Executable() const { return buildFolder_ / "Agent.app" / "Contents" / "MacOS" / "Agent"; }

    // Log files of the run whose subject is `stem` (e.g. "Logs/Agent" or "Shutdown").
    std::vector<fs::path> LogFiles(const std::string& stem) const {
        return LogFilesBelow(buildFolder_, stem);
    }
    // The one log file of that subject, whole; empty when there is not exactly one.
    std::string Log(const std::string& stem) const {
        const auto files = LogFiles(stem);
        return files.size() == 1 ? ReadFile(files[0]) : std::string();
    }
    // The same of the administrator Agent, which runs as root and logs where only root writes.
    std::string AdminLog(const std::string& stem) const {
        const auto files = LogFilesBelow(root_ / "AdminLogs", stem);
        return files.size() == 1 ? ReadFile(files[0]) : std::string();
    }

private:
    static std::vector<fs::path> LogFilesBelow(const fs::path& base, const std::string& stem) {
        std::vector<fs::path> found;
        const fs::path folder = (base / stem).parent_path();
        const std::string prefix = fs::path(stem).filename().string() + "-";
        if (!fs::is_directory(folder)) return found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log")
                found.push_back(entry.path());
        }
        return found;
    }

    fs::path root_;
    fs::path buildFolder_;
};

// The Agent as a child process.
class AgentProcess {
public:
    struct Options {
        std::vector<std::string> arguments;
        double timeScale = 0;  // 0: real time
        uid_t runAs = 0;       // non-zero: drop to this user before starting
        // Non-empty: run inside a private network namespace whose loopback is up, after this
        // shell text (which may start helpers on fixed ports).
        std::string namespacePrelude = {};
        bool privateNetwork = false;
        // "NAME=value" entries added to the Agent's environment.
        std::vector<std::string> environment = {};
        // Non-empty: run inside a private mount namespace, after this shell text (which may mount
        // a small file system where the test wants a full disk). Not with privateNetwork.
        std::string mountPrelude = {};
        // Non-zero: the Agent's limit of open descriptors (soft and hard).
        rlim_t descriptorLimit = 0;
    };

    // Private network namespaces need root (CI runs as root).
    static bool CanUsePrivateNetwork() { return geteuid() == 0 && access("/usr/bin/unshare", X_OK) == 0; }

    AgentProcess(const AgentLayout& layout, const Options& options)
        : AgentProcess(layout.Executable(), options) {}
    // Any program started as the Agent is (the installed Switcher, say); the output also holds
    // what the programs it starts write.
    AgentProcess(const fs::path& executable, const Options& options) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> argv{executable.string()};
        argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
        // Outside a private network the Agent must not take the machine's fixed ports: unless
        // the test names a port, it gets one this process holds. A held port's listening socket
        // is handed to the Agent, which serves on it.
        int handed = -1;
        uint16_t handedPort = 0;
        bool hasPort = false;
        for (const std::string& a : options.arguments) {
            if (a.rfind("--port=", 0) != 0) continue;
            hasPort = true;
            handedPort = uint16_t(std::strtoul(a.c_str() + 7, nullptr, 10));
            handed = TakeHeldSocket(handedPort);
        }
        if (!options.privateNetwork && !hasPort) {
            handedPort = HeldPort();
            handed = TakeHeldSocket(handedPort);
            argv.push_back("--port=" + std::to_string(handedPort));
        }
        if (options.privateNetwork) {
            // unshare and sh exec in turn, so the process id stays the Agent's.
            const std::string script =
                "ip link set lo up || exit 120; " + options.namespacePrelude + " exec \"$0\" \"$@\"";
            argv.insert(argv.begin(), {"/usr/bin/unshare", "-n", "/bin/sh", "-c", script});
        } else if (!options.mountPrelude.empty()) {
            const std::string script = options.mountPrelude + " exec \"$0\" \"$@\"";
            argv.insert(argv.begin(),
                        {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script});
        }
        std::vector<char*> pointers;
        for (auto& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        // The child may only make async-signal-safe calls, so its environment is built here.
        // An entry of the options replaces the test's own of that name.
        const auto replaced = [&options](const std::string& entry) {
            for (const std::string& added : options.environment) {
                const size_t equals = added.find('=');
                if (equals != std::string::npos && entry.compare(0, equals + 1, added, 0, equals + 1) == 0)
                    return true;
            }
            return false;
        };
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("VEXMOOR_AGENT_TIME_SCALE=", 0) != 0 && !replaced(*e))
                environment.push_back(*e);
        if (options.timeScale > 0)
            environment.push_back("VEXMOOR_AGENT_TIME_SCALE=" + std::to_string(options.timeScale));
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        if (handed >= 0) environment.push_back("AGENT_TEST_LISTEN_SOCKET=3:" + std::to_string(handedPort));
        // Its download sessions stay on the loopback, away from the other tests' Agents.
        if (!replaced("AGENT_TEST_LOOPBACK_SESSION=")) environment.push_back("AGENT_TEST_LOOPBACK_SESSION=1");
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeEnds[1], 1);
            dup2(pipeEnds[1], 2);
            // The handed socket becomes descriptor 3 (kept across exec); nothing else the test runner
            // holds (a lock file, say) may live on in the Agent or its helpers.
            if (handed == 3)
                fcntl(3, F_SETFD, 0);
            else if (handed >= 0)
                dup2(handed, 3);
            close_range(handed >= 0 ? 4 : 3, ~0u, 0);
            if (options.descriptorLimit != 0) {
                const rlimit limit{options.descriptorLimit, options.descriptorLimit};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(122);
            }
            if (options.runAs != 0 && (setgid(options.runAs) != 0 || setuid(options.runAs) != 0)) _exit(121);
            execve(pointers[0], pointers.data(), envp.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        if (handed >= 0) close(handed);
        reader_ = std::thread([this, fd = pipeEnds[0]] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, size_t(n));
                changed_.notify_all();
            }
            close(fd);
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        });
    }
    ~AgentProcess() {
        if (!exited_) {
            kill(pid_, SIGKILL);
            WaitExit(60000);
        }
        if (reader_.joinable()) reader_.join();
    }

    pid_t Pid() const { return pid_; }
    void Signal(int number) { kill(pid_, number); }

    // True once the output holds the text (within the time-out).
    bool WaitForOutput(const std::string& text, int milliseconds = 30000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            return output_.find(text) != std::string::npos || closed_;
        }) && output_.find(text) != std::string::npos;
    }
    // Waits until the text stands at least `count` times in the output.
    bool WaitForOutputCount(const std::string& text, size_t count, int milliseconds = 30000) {
        const auto occurrences = [&] {
            size_t found = 0;
            for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1))
                ++found;
            return found;
        };
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            return occurrences() >= count || closed_;
        }) && occurrences() >= count;
    }
    std::string Output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    // The exit status (0-255), or -1 when it did not end in time.
    int WaitExit(int milliseconds = 60000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!TryReap()) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (reader_.joinable()) reader_.join();
        // A sanitizer report ends the Agent with status 1: show it, since most tests look at the
        // status alone.
        if (output_.find("Sanitizer") != std::string::npos)
            std::fprintf(stderr, "Agent %d ended with a sanitizer report:\n%s\n", int(pid_), output_.c_str());
        return status_;
    }
    bool Running() { return !TryReap(); }

private:
    bool TryReap() {
        if (exited_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool closed_ = false;
    bool exited_ = false;
    int status_ = -1;
};

}  // namespace AgentTest
