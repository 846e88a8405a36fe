// Test support for the clients of the local Agent: a temporary folder root (so the shared data
// folder lies inside it), bundle layouts, small files, and waiting for a file to appear.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "System/File/File.h"
#include "System/NamedPipe/NamedPipe.h"

namespace LocalAgentTest {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Waits for the condition with a generous bound; the machine may be loaded.
inline bool WaitFor(const std::function<bool()>& condition, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A bound loopback port on which nobody listens, held for the test's life so that nobody else
// takes it: connections to it are refused at once.
class RefusedPort {
public:
    RefusedPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("bind");
        port_ = ntohs(address.sin_port);
    }
    ~RefusedPort() {
        if (fd_ >= 0) close(fd_);
    }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A status reply as the Agent writes it: its members between braces on lines of their own.
inline std::string AgentReply(const std::string& members) {
    return "{\n" + members + "\n}";
}

// A bundle "<folder>/<name>" whose executable is a copy (or hard link) of `program`.
inline fs::path MakeBundle(const fs::path& bundle, const std::string& program,
                           const std::string& executable = "Agent") {
    const fs::path contents = bundle / "Contents";
    fs::create_directories(contents / "MacOS");
    WriteText(contents / "Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "<key>CFBundleExecutable</key><string>" +
                  executable + "</string>\n</dict>\n</plist>\n");
    const fs::path target = contents / "MacOS" / executable;
    // A copy with the mode a user's own program has: built programs may be group-writable, which
    // the start rules refuse.
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms(0755));
    return bundle;
}

// A fresh folder root for the process's standard folders, restored at the end.
class ScopedFolderRoot {
public:
    ScopedFolderRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "localagent-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root_ = pattern;
        // mkdtemp makes 0700; the trust rules want no group or other write, which holds.
        previous_ = Vexmoor::File::GetFolderRoot();
        Vexmoor::File::SetFolderRoot(root_.c_str());
        char shared[1024];
        if (!Vexmoor::File::GetSharedDataFolder(shared, sizeof shared))
            throw std::runtime_error("shared folder");
        shared_ = shared;
    }
    ~ScopedFolderRoot() {
        Vexmoor::File::SetFolderRoot(previous_.c_str());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& Root() const { return root_; }
    // GetSharedDataFolder's answer under this root.
    const fs::path& Shared() const { return shared_; }
    fs::path AgentFolder() const { return shared_ / "Orvalis" / "Agent"; }

private:
    fs::path root_;
    fs::path shared_;
    std::string previous_;
};

// Reads exactly n bytes; false when the peer closes first.
inline bool ReadExactly(int fd, std::string* out, size_t n) {
    out->resize(n);
    size_t have = 0;
    while (have < n) {
        const ssize_t r = read(fd, out->data() + have, n - have);
        if (r <= 0) return false;
        have += size_t(r);
    }
    return true;
}

// A pipe peer that takes one connection, reads framed messages and answers the first one with the
// given raw bytes (length words included), then records whatever further frames arrive until the
// client hangs up.
class RawPipePeer {
public:
    explicit RawPipePeer(std::string answer, bool cutAfterAnswer = false)
        : cutAfterAnswer_(cutAfterAnswer), answer_(std::move(answer)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pipeclient-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
        path_ = folder_ + "/Agent.app.pipe";
        listening_ = Vexmoor::NamedPipe::ListenLocal(path_.c_str());
        if (listening_ < 0) throw std::runtime_error("listen");
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawPipePeer() {
        Join();
        close(listening_);
        fs::remove_all(folder_);
    }
    const std::string& Path() const { return path_; }
    // Stops taking connections and waits until the peer is done; then Frames() holds every frame
    // the client sent, in order (none when nobody connected).
    void Join() {
        shutdown(listening_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }
    const std::vector<std::string>& Frames() const { return frames_; }

private:
    void Serve() {
        const int fd = accept(listening_, nullptr, nullptr);
        if (fd < 0) return;
        bool answered = false;
        for (;;) {
            std::string word, frame;
            if (!ReadExactly(fd, &word, 4)) break;
            uint32_t length;
            std::memcpy(&length, word.data(), 4);
            if (!ReadExactly(fd, &frame, length)) break;
            frames_.push_back(frame);
            if (!answered) {
                answered = true;
                if (write(fd, answer_.data(), answer_.size()) != ssize_t(answer_.size())) break;
                if (cutAfterAnswer_) break;
            }
        }
        close(fd);
    }

    const bool cutAfterAnswer_;
    std::string answer_;
    std::string folder_;
    std::string path_;
    int listening_ = -1;
    std::thread thread_;
    std::vector<std::string> frames_;
};

}  // namespace LocalAgentTest
