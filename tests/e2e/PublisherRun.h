// scripts/run-publisher.sh as a user starts it, on the build the tests run from (it builds
// nothing): the stand-in's process with the addresses it printed, stopped with Ctrl-C's signal.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/AgentTestSupport.h"

namespace EndToEnd {

class PublisherRun {
public:
    // Starts the script with its data in `data` and the further `arguments`; its output goes to
    // `output`. `environment` ("NAME=value") replaces the test's own entries of those names.
    // `behindAPipe` runs it as `run-publisher.sh | cat >output` in a terminal's job: a process
    // group of its own, whose Ctrl-C reaches the reader too (CtrlC).
    PublisherRun(const std::filesystem::path& data, const std::filesystem::path& output,
                 const std::vector<std::string>& environment = {},
                 const std::vector<std::string>& arguments = {}, bool behindAPipe = false)
        : output_(output) {
        // Started as the README types it, not through bash: the script must be executable.
        std::vector<std::string> argv{VEXMOOR_SOURCE_DIR "/scripts/run-publisher.sh",
                                      "--build-dir=" VEXMOOR_BINARY_DIR, "--no-build",
                                      "--data=" + data.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The stand-in names its key in the user's data folder: below the home a test gives, else
        // a folder of the test's own, never the data folder of the user running the tests.
        std::vector<std::string> given = environment;
        std::string dataHome = (output.parent_path() / "user-data").string();
        bool dataHomeGiven = false;
        for (const std::string& own : environment) {
            if (own.rfind("HOME=", 0) == 0) dataHome = own.substr(5) + "/.local/share";
            dataHomeGiven = dataHomeGiven || own.rfind("XDG_DATA_HOME=", 0) == 0 ||
                            own.rfind("VEXMOOR_FOLDER_ROOT=", 0) == 0;
        }
        if (!dataHomeGiven) given.push_back("XDG_DATA_HOME=" + dataHome);
        std::vector<std::string> entries = given;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& own : given)
                replaced = replaced || entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
            if (!replaced) entries.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int pipeEnds[2] = {-1, -1};
        if (behindAPipe && pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (behindAPipe)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (behindAPipe) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (behindAPipe && pid_ > 0) {
            // The reader, in the stand-in's group as a shell puts a pipeline's programs.
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
            posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            posix_spawnattr_setpgroup(&attributes, pid_);
            char cat[] = "/bin/cat";
            char* catArgs[] = {cat, nullptr};
            if (posix_spawn(&reader_, cat, &actions, &attributes, catArgs, envp.data()) != 0) reader_ = -1;
            posix_spawn_file_actions_destroy(&actions);
        }
        posix_spawnattr_destroy(&attributes);
        if (behindAPipe) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
    }
    ~PublisherRun() {
        if (pid_ > 0 && !reaped_) {
            Interrupt();
            if (Wait() < 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (reader_ > 0) {
            kill(reader_, SIGKILL);
            waitpid(reader_, nullptr, 0);
        }
    }
    PublisherRun(const PublisherRun&) = delete;
    PublisherRun& operator=(const PublisherRun&) = delete;

    pid_t Pid() const { return pid_; }
    std::string Output() const { return AgentTest::ReadFile(output_); }

    // Waits for the stand-in's "ready" line (false when it ended first) and reads the addresses.
    bool WaitUntilReady() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (Output().find("publisher: ready\n") == std::string::npos) {
            if (!Running() || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string text = Output();
        const std::regex value("(--[a-zA-Z-]+=|[A-Z_]+=)(\"[^\"]*\"|[^ \n]+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), value); it != std::sregex_iterator();
             ++it) {
            std::string name = (*it)[1], found = (*it)[2];
            name.pop_back();
            if (found.front() == '"') found = found.substr(1, found.size() - 2);
            printed_[name] = found;
        }
        return true;
    }
    // What the stand-in printed for an argument ("--patch-url") or a variable ("BLOB_URL").
    std::string Printed(const std::string& name) const {
        const auto found = printed_.find(name);
        return found == printed_.end() ? std::string() : found->second;
    }

    // Ctrl-C's signal to the stand-in (the script ends in it), or another.
    void Interrupt(int signal = SIGINT) const { kill(pid_, signal); }
    // Ctrl-C in the terminal of a run behind a pipe: SIGINT to the job's group, whose reader has
    // ended first (as it may), so that the stand-in's last lines go into a pipe nobody reads.
    void CtrlC() {
        if (reader_ > 0) {
            kill(reader_, SIGINT);
            waitpid(reader_, nullptr, 0);
            reader_ = -1;
        }
        kill(-pid_, SIGINT);
    }
    bool Running() {
        if (pid_ <= 0 || reaped_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // The exit status, or -1 when it did not end within a generous bound.
    int Wait() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Running()) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    // The processes below `root` now, children and their children.
    static std::set<pid_t> Descendants(pid_t root) {
        std::map<pid_t, std::vector<pid_t>> children;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = AgentTest::ReadFile(entry.path() / "stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            children[parent].push_back(pid_t(std::stoi(name)));
        }
        std::set<pid_t> found;
        std::vector<pid_t> open{root};
        while (!open.empty()) {
            const pid_t pid = open.back();
            open.pop_back();
            for (pid_t child : children[pid])
                if (found.insert(child).second) open.push_back(child);
        }
        return found;
    }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    pid_t reader_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::map<std::string, std::string> printed_;
};

}  // namespace EndToEnd
