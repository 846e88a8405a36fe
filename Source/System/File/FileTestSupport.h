// Helpers shared by the tests of the file module and of those built on its
// folders: a private temporary folder that is removed with everything in it,
// a folder root held for one scope, small file helpers, the newest error
// message and the drop to an ordinary user (tests run as root).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "System/File/File.h"

namespace Vexmoor::File::Testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-file-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made) path_ = made;
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        // Give back write rights a test took away so that everything can go.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::none, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Puts the standard folders under `root` for the scope, then restores the previous root, so that
// tests run one after another in one process do not see each other's root.
class ScopedFolderRoot {
public:
    explicit ScopedFolderRoot(const std::string& root) : previous_(GetFolderRoot()) {
        SetFolderRoot(root.c_str());
    }
    ~ScopedFolderRoot() { SetFolderRoot(previous_.c_str()); }
    ScopedFolderRoot(const ScopedFolderRoot&) = delete;
    ScopedFolderRoot& operator=(const ScopedFolderRoot&) = delete;

private:
    std::string previous_;
};

// Moves the process into `path` for the scope and back to where it was, so that a test that
// works in a temporary folder does not leave the process standing in a folder that is deleted
// when the test ends.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& path) {
        char here[4096];
        if (GetWorkingDirectory(here, sizeof here)) previous_ = here;
        entered_ = SetWorkingDirectory(path.c_str());
    }
    ~ScopedWorkingDirectory() {
        if (!previous_.empty()) SetWorkingDirectory(previous_.c_str());
    }
    bool entered() const { return entered_; }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::string previous_;
    bool entered_ = false;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The message of the newest entry of the calling thread's error chain; empty when there is none.
inline std::string LastMessage() {
    ErrorInfo* head = GetErrorChain();
    return head && head->message ? head->message : "";
}

// For forked children: become "nobody" (65534), or end with status 3 when that fails.
inline void DropToNobody() {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
}

}  // namespace Vexmoor::File::Testing
