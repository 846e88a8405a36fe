// Test support for the agent client: an HTTP peer on loopback whose raw replies the test writes,
// the agent client log in a folder of the test's own, and counting its entries.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/RawHttp.h"
#include "Shared/LocalAgent/LocalAgentTestSupport.h"
#include "System/Log/Log.h"
#include "System/NamedPipe/NamedPipe.h"

namespace AgentClientTest {

using namespace LocalAgentTest;

// Accepts connections one at a time; each request's head and body go to the handler, whose text
// is sent back as it stands (status line and headers included; empty: close without a word).
class RawHttpPeer {
public:
    struct Seen {
        std::string head, body;
    };
    using Handler = std::function<std::string(const Seen&, int connection)>;

    explicit RawHttpPeer(Handler handler) : handler_(std::move(handler)) {
        listening_ = AgentTest::ListenLoopback(16, &port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawHttpPeer() {
        shutdown(listening_, SHUT_RDWR);
        thread_.join();
        close(listening_);
    }
    uint16_t Port() const { return port_; }
    int Connections() const { return connections_; }
    std::vector<Seen> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    void Serve() {
        for (;;) {
            const int fd = accept(listening_, nullptr, nullptr);
            if (fd < 0) return;
            const int connection = connections_++;
            Seen seen;
            if (AgentTest::ReadRequest(fd, &seen.head, &seen.body)) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    seen_.push_back(seen);
                }
                const std::string reply = handler_(seen, connection);
                if (!reply.empty()) AgentTest::SendText(fd, reply);
            }
            close(fd);
        }
    }

    Handler handler_;
    int listening_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

inline std::string HttpReply(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}

// The agent client log ("agentclient.log", category 2) in a fresh folder for the test's life.
class ScopedClientLog {
public:
    ScopedClientLog() {
        std::string pattern = (std::filesystem::temp_directory_path() / "clientlog-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
        // A file opened before (under the old folder) would keep taking the entries.
        Vexmoor::Log::CloseAllFiles(Vexmoor::Log::kChannelAgentClient);
        Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelAgentClient, Vexmoor::Log::kOptionFolder,
                                       folder_.c_str());
        Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelAgentClient, Vexmoor::Log::kOptionDisabled,
                                       intptr_t(0));
    }
    ~ScopedClientLog() {
        Vexmoor::Log::CloseAllFiles(Vexmoor::Log::kChannelAgentClient);
        Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelAgentClient, Vexmoor::Log::kOptionFolder,
                                       static_cast<const void*>(nullptr));
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string Text() {
        Vexmoor::Log::CloseAllFiles(Vexmoor::Log::kChannelAgentClient);
        return ReadText(fs::path(folder_) / "agentclient.log");
    }
    size_t Count(const std::string& what) {
        const std::string text = Text();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

private:
    std::string folder_;
};

// A pipe at the path whose listener takes every connection and its request and never answers,
// until it is destroyed. `Seen` counts the requests it read.
class SilentPipe {
public:
    explicit SilentPipe(std::string path) : path_(std::move(path)) {
        listening_ = Vexmoor::NamedPipe::ListenLocal(path_.c_str());
        if (listening_ < 0) throw std::runtime_error("listen");
        thread_ = std::thread([this] {
            std::vector<int> held;
            for (;;) {
                const int fd = accept(listening_, nullptr, nullptr);
                if (fd < 0) break;
                held.push_back(fd);
                char word[4];
                if (read(fd, word, sizeof word) > 0) {
                    std::lock_guard<std::mutex> hold(lock_);
                    ++seen_;
                }
                changed_.notify_all();
            }
            for (int fd : held) close(fd);
        });
    }
    ~SilentPipe() {
        shutdown(listening_, SHUT_RDWR);
        thread_.join();
        close(listening_);
        unlink(path_.c_str());
    }
    SilentPipe(const SilentPipe&) = delete;
    SilentPipe& operator=(const SilentPipe&) = delete;
    // Waits until it has read that many requests.
    bool WaitForRequests(int count) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(120), [&] { return seen_ >= count; });
    }

private:
    std::string path_;
    int listening_ = -1;
    std::mutex lock_;
    std::condition_variable changed_;
    int seen_ = 0;
    std::thread thread_;
};

}  // namespace AgentClientTest
