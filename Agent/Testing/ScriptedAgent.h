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

// The value of a header line of a request head; empty when there is none.
inline std::string HeaderValue(const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

class ScriptedAgent {
public:
    using Handler = std::function<std::pair<int, std::string>(const SeenRequest&)>;

    explicit ScriptedAgent(Handler handler) : handler_(std::move(handler)) {
        listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listening_, 16);
        getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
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
            std::string data;
            char buffer[4096];
            size_t headEnd;
            while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                data.append(buffer, size_t(n));
            }
            if (headEnd == std::string::npos) {
                close(fd);
                continue;
            }
            SeenRequest request;
            request.head = data.substr(0, headEnd);
            request.method = request.head.substr(0, request.head.find(' '));
            const size_t pathStart = request.head.find(' ') + 1;
            request.path = request.head.substr(pathStart, request.head.find(' ', pathStart) - pathStart);
            size_t contentLength = 0;
            const size_t cl = request.head.find("Content-Length: ");
            if (cl != std::string::npos) contentLength = std::stoul(request.head.substr(cl + 16));
            request.body = data.substr(headEnd + 4);
            while (request.body.size() < contentLength) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                request.body.append(buffer, size_t(n));
            }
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
