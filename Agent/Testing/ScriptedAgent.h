// Test support: an HTTP/1.0 server on loopback that stands in for another Agent. Each request is
// answered through a handler (status and body) and kept for the test to look at.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Agent/Testing/RawHttp.h"

namespace AgentTest {

struct SeenRequest {
    std::string method, path, head, body;
};

class ScriptedAgent {
public:
    using Handler = std::function<std::pair<int, std::string>(const SeenRequest&)>;

    explicit ScriptedAgent(Handler handler) : handler_(std::move(handler)) {
        listening_ = ListenLoopback(16, &port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedAgent() {
        stop_ = true;
        shutdown(listening_, SHUT_RDWR);
        thread_.join();
        close(listening_);
    }
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;

    uint16_t Port() const { return port_; }
    std::vector<SeenRequest> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stop_) {
            const int fd = accept(listening_, nullptr, nullptr);
            if (fd < 0) return;
            SeenRequest request;
            if (!ReadRequest(fd, &request.head, &request.body)) {
                close(fd);
                continue;
            }
            request.method = request.head.substr(0, request.head.find(' '));
            const size_t pathStart = request.head.find(' ') + 1;
            request.path = request.head.substr(pathStart, request.head.find(' ', pathStart) - pathStart);
            const auto [status, body] = handler_(request);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            SendText(fd, "HTTP/1.0 " + std::to_string(status) +
                             " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            close(fd);
        }
    }

    Handler handler_;
    int listening_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<SeenRequest> requests_;
};

}  // namespace AgentTest
