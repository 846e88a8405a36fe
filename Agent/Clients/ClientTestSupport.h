// Test support: client processes with a chosen short name and user, which connect to a loopback
// port (optionally sending a request and reading the reply) and live until they are told to end.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace ClientTest {

// A listening socket on 127.0.0.1 with a port from bind(0).
class Listener {
public:
    Listener() {
        descriptor_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (descriptor_ < 0 ||
            bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(descriptor_, 16) != 0 ||
            getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listener");
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(descriptor_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t Port() const { return port_; }
    // Accepts one connection (waiting up to 30 s); -1 on time-out.
    int Accept(sockaddr_in* peer) {
        pollfd ready{descriptor_, POLLIN, 0};
        if (poll(&ready, 1, 30000) != 1) return -1;
        socklen_t length = sizeof *peer;
        return accept4(descriptor_, reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
    }

private:
    int descriptor_ = -1;
    uint16_t port_ = 0;
};

inline int ConnectLoopback(uint16_t port) {
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (descriptor >= 0 && connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return descriptor;
    if (descriptor >= 0) close(descriptor);
    return -1;
}

// A forked client. In the child only plain system calls run (the test process has threads).
// It renames itself, switches user, connects, sends the request, writes every byte of the reply
// into the report pipe, and then waits until its parent ends it.
class Client {
public:
    struct Options {
        const char* name;     // prctl(PR_SET_NAME); at most 15 characters
        uint16_t port;        // 0: no connection
        std::string request;  // sent after connecting; the reply is read to its end
        uid_t runAs;          // non-zero: setgid/setuid before connecting
    };

    explicit Client(const char* name = nullptr, uint16_t port = 0, std::string request = std::string(),
                    uid_t runAs = 0)
        : Client(Options{name, port, std::move(request), runAs}) {}

    explicit Client(const Options& options) {
        int report[2], hold[2];
        if (pipe2(report, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            // Keep only this client's own pipe ends: a copy of another client's hold pipe
            // would keep that client alive after its parent let go.
            if (dup2(report[1], kReportFd) < 0 || dup2(hold[0], kHoldFd) < 0) _exit(120);
            close_range(3, kReportFd - 1, 0);
            close_range(kHoldFd + 1, ~0U, 0);
            report[1] = kReportFd;
            hold[0] = kHoldFd;
            if (options.name != nullptr) prctl(PR_SET_NAME, options.name, 0, 0, 0);
            if (options.runAs != 0 && (setgid(options.runAs) != 0 || setuid(options.runAs) != 0)) _exit(121);
            int connection = -1;
            if (options.port != 0) {
                connection = ConnectLoopback(options.port);
                if (connection < 0) _exit(122);
                size_t sent = 0;
                while (sent < options.request.size()) {
                    const ssize_t n = send(connection, options.request.data() + sent,
                                           options.request.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) _exit(123);
                    sent += size_t(n);
                }
                if (!options.request.empty()) {
                    char buffer[4096];
                    for (;;) {
                        const ssize_t n = read(connection, buffer, sizeof buffer);
                        if (n <= 0) break;
                        if (write(report[1], buffer, size_t(n)) != n) _exit(124);
                    }
                }
            }
            // Marks the end of the reply; then the connection stays open until the parent lets go.
            close(report[1]);
            char ignored;
            while (read(hold[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(report[1]);
        close(hold[0]);
        report_ = report[0];
        hold_ = hold[1];
    }
    ~Client() { End(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    pid_t Pid() const { return pid_; }
    // Everything the child received, once it has read the reply to its end (or has nothing to read).
    const std::string& Reply() {
        if (report_ >= 0) {
            char buffer[4096];
            for (;;) {
                pollfd ready{report_, POLLIN, 0};
                if (poll(&ready, 1, 30000) != 1) break;
                const ssize_t n = read(report_, buffer, sizeof buffer);
                if (n <= 0) break;
                reply_.append(buffer, size_t(n));
            }
            close(report_);
            report_ = -1;
        }
        return reply_;
    }
    // Lets the child end and reaps it; its exit status.
    int End() {
        Reply();
        if (hold_ >= 0) {
            close(hold_);
            hold_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -pid_;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_;
    }

private:
    static constexpr int kReportFd = 200;
    static constexpr int kHoldFd = 201;

    pid_t pid_ = -1;
    int report_ = -1;
    int hold_ = -1;
    std::string reply_;
    int status_ = -1;
};

}  // namespace ClientTest
