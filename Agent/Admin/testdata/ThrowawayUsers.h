// Tests that act as root on the folders of two users who exist only for the test. The test runs
// again in a copy of this program inside a private mount namespace, where /etc/passwd is a copy
// that also names the two users (with homes below the test's temporary folder) and /opt and
// /usr/local/bin are empty file systems of its own, so that nothing of the machine's is touched
// (not even by code that fails its test) and no real user's account is used.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace AdminTest {

// Numbers no account of the machine has.
inline constexpr uid_t kUserA = 61021;
inline constexpr uid_t kUserB = 61022;

inline std::string HomeOf(uid_t uid) {
    const char* folder = std::getenv("ADMIN_THROWAWAY_HOMES");
    return std::string(folder ? folder : "") + (uid == kUserA ? "/a" : "/b");
}

enum class Rerun {
    InCopy,       // this is the copy: run the test
    Done,         // the copy ran; its outcome was reported
    Unavailable,  // not root, or no private mount namespace here
};

// In the starting process: runs the current test in the copy and reports how it did.
inline Rerun RerunWithThrowawayUsers() {
    if (std::getenv("ADMIN_THROWAWAY_USERS") != nullptr) return Rerun::InCopy;
    if (::geteuid() != 0) return Rerun::Unavailable;
    namespace fs = std::filesystem;
    const fs::path base = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                          ("throwaway-" + std::to_string(::getpid()));
    fs::create_directories(base / "homes");
    ::chmod(base.c_str(), 0755);
    ::chmod((base / "homes").c_str(), 0755);
    std::stringstream passwd;
    passwd << std::ifstream("/etc/passwd").rdbuf();
    std::string text = passwd.str();
    if (!text.empty() && text.back() != '\n') text += '\n';
    for (const auto& [name, uid] :
         {std::pair<const char*, uid_t>{"throwawaya", kUserA}, {"throwawayb", kUserB}}) {
        const fs::path home = base / "homes" / (uid == kUserA ? "a" : "b");
        fs::create_directories(home);
        ::chown(home.c_str(), uid, uid);
        ::chmod(home.c_str(), 0700);
        text += std::string(name) + ":x:" + std::to_string(uid) + ":" + std::to_string(uid) +
                "::" + home.string() + ":/bin/sh\n";
    }
    const std::string copy = (base / "passwd").string();
    std::ofstream(copy) << text;
    ::chmod(copy.c_str(), 0644);

    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    environment.push_back("ADMIN_THROWAWAY_USERS=1");
    environment.push_back("ADMIN_THROWAWAY_HOMES=" + (base / "homes").string());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};

    // Only system calls between fork and exec.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(78);
        if (::mount(copy.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) ::_exit(79);
        if (::mount("throwaway", "/opt", "tmpfs", 0, "mode=0755") != 0) ::_exit(80);
        if (::mount("throwaway", "/usr/local/bin", "tmpfs", 0, "mode=0755") != 0) ::_exit(80);
        ::execve(argv[0], argv, envp.data());
        ::_exit(81);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    std::error_code ignored;
    fs::remove_all(base, ignored);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return Rerun::Unavailable;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the copy in its own namespace ended with " << status;
    return Rerun::Done;
}

// The start of such a test: the rest of its body runs in the copy only.
#define ADMIN_TEST_WITH_THROWAWAY_USERS()                               \
    switch (::AdminTest::RerunWithThrowawayUsers()) {                   \
        case ::AdminTest::Rerun::Done:                                  \
            return;                                                     \
        case ::AdminTest::Rerun::Unavailable:                           \
            GTEST_SKIP() << "needs root and a private mount namespace"; \
        case ::AdminTest::Rerun::InCopy:                                \
            break;                                                      \
    }

}  // namespace AdminTest
