// Small fixtures of the Bootstrapper's foundation tests: a scratch folder, bundles with a file
// version, archives written by the project's archive writer, a log recorder and a child process
// that runs without root's rights.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Bootstrapper/Setup/SetupLogWriter.h"
#include "Product.h"

namespace SetupTest {

namespace fs = std::filesystem;

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bootsetupXXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        path_ = made != nullptr ? made : "";
        // A child without root's rights works below it.
        ::chmod(path_.c_str(), 0755);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
            if (!entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// "<path>/Contents/Info.plist" with the file version (none when empty) and an executable.
inline void MakeBundle(const std::string& path, const std::string& version,
                       const std::string& executable = "Run") {
    std::string members = "<key>CFBundleExecutable</key><string>" + executable + "</string>\n";
    if (!version.empty()) members += "<key>VexmoorFileVersion</key><string>" + version + "</string>\n";
    WriteFile(path + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + members +
                  "</dict>\n</plist>\n");
    WriteFile(path + "/Contents/MacOS/" + executable, "#!/bin/sh\nexit 0\n");
    ::chmod((path + "/Contents/MacOS/" + executable).c_str(), 0755);
}

// An archive holding the files, written by the archive library's writer.
inline bool WriteArchiveFile(const std::string& path,
                             const std::vector<Vexmoor::Publisher::ArchiveEntry>& entries,
                             const std::string& scratch) {
    fs::create_directories(scratch);
    const std::string bytes = Vexmoor::Publisher::WriteArchive(entries, scratch);
    if (bytes.empty()) return false;
    WriteFile(path, bytes);
    return true;
}

class RecordingLog final : public Bootstrapper::SetupLogWriter {
public:
    void Write(const char* text) override { lines.emplace_back(text); }
    bool Has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    std::string All() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }
    std::vector<std::string> lines;
};

// Runs the body in a forked child; when this process is root the child first becomes nobody.
// The body's answer is the child's exit code (0 for true). Output the child writes to `out` (a
// path) is the caller's to read.
inline int RunAsPlainUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0))
            ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The user a plain-user child runs as.
inline uid_t PlainUser() {
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}
inline gid_t PlainGroup() {
    return ::geteuid() == 0 ? kNogroup : ::getegid();
}

// A user that exists only inside ThrowawayUserWorld.
inline constexpr uid_t kThrowawayUser = 4242;
inline constexpr gid_t kThrowawayGroup = 4242;

// Runs the body (as root) in a forked child with a mount namespace of its own, in which the
// system's account file gives `user` (kThrowawayUser, or an existing user such as nobody) the
// home `home`; the file is written into `scratch`. The child's exit status: 0 when the body added
// no test failure, 1 when it did, 77 when this process may not have a private mount namespace.
inline int ThrowawayUserWorld(const std::string& scratch, uid_t user, const std::string& home,
                              const std::function<void()>& body) {
    const std::string accounts = scratch + "/passwd";
    {
        std::ifstream in("/etc/passwd", std::ios::binary);
        std::ofstream out(accounts, std::ios::binary);
        std::string name = "throwaway",
                    group = std::to_string(user == kThrowawayUser ? kThrowawayGroup : user);
        for (std::string line; std::getline(in, line);) {
            // name:password:uid:gid:...
            const size_t a = line.find(':'), b = line.find(':', a + 1), c = line.find(':', b + 1);
            const size_t d = c == std::string::npos ? c : line.find(':', c + 1);
            if (d != std::string::npos && line.substr(b + 1, c - b - 1) == std::to_string(user)) {
                name = line.substr(0, a);
                group = line.substr(c + 1, d - c - 1);
                continue;
            }
            out << line << "\n";
        }
        out << name << ":x:" << user << ":" << group << "::" << home << ":/bin/sh\n";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(accounts.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        body();
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace SetupTest
