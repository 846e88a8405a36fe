// Raw HTTP over a loopback socket: send exact bytes, read everything until the peer closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace AgentTest {

// What GET / answers in a normal Agent: the root describes its children by their links.
// (The child map orders them by the hash of their names.)
inline const std::string kRootBody =
    "{\n\t\"register\" : {\n\t\t\"link\" : \"/register\"\n\t},\n\t"
    "\"game\" : {\n\t\t\"link\" : \"/game\"\n\t},\n\t"
    "\"repair\" : {\n\t\t\"link\" : \"/repair\"\n\t},\n\t"
    "\"gamesession\" : {\n\t\t\"link\" : \"/gamesession\"\n\t},\n\t"
    "\"backfill\" : {\n\t\t\"link\" : \"/backfill\"\n\t},\n\t"
    "\"spawned\" : {\n\t\t\"link\" : \"/spawned\"\n\t},\n\t"
    "\"option\" : {\n\t\t\"link\" : \"/option\"\n\t},\n\t"
    "\"version\" : {\n\t\t\"link\" : \"/version\"\n\t},\n\t"
    "\"update\" : {\n\t\t\"link\" : \"/update\"\n\t},\n\t"
    "\"createshortcut\" : {\n\t\t\"link\" : \"/createshortcut\"\n\t},\n\t"
    "\"uninstall\" : {\n\t\t\"link\" : \"/uninstall\"\n\t},\n\t"
    "\"install\" : {\n\t\t\"link\" : \"/install\"\n\t}\n}";
inline const std::string kRootHttpReply =
    "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kRootBody.size()) + "\r\n\r\n" + kRootBody;

inline int ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline void SendText(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

// Everything the peer sends until it closes (or the time-out passes).
inline std::string ReadAll(int fd, int timeoutMs = 30000) {
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    return text;
}

// A header's value in a request or reply head ("" when absent).
inline std::string HeaderValue(const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

// One request as a server reads it: the head (without the blank line) and as much body as
// Content-Length announces. False when the peer closed before the head ended.
inline bool ReadRequest(int fd, std::string* head, std::string* body) {
    std::string data;
    char buffer[4096];
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        data.append(buffer, size_t(n));
    }
    *head = data.substr(0, headEnd);
    *body = data.substr(headEnd + 4);
    const std::string length = HeaderValue(*head, "Content-Length");
    const size_t expected = length.empty() ? 0 : std::stoul(length);
    while (body->size() < expected) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        body->append(buffer, size_t(n));
    }
    return true;
}

// One request, its whole reply.
inline std::string Exchange(uint16_t port, const std::string& request, int timeoutMs = 30000) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return "<no connection>";
    SendText(fd, request);
    std::string reply = ReadAll(fd, timeoutMs);
    close(fd);
    return reply;
}

// A socket listening on a loopback port from bind(0), and that port; -1 when none can be had.
inline int ListenLoopback(int backlog, uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// A loopback port that this process holds with a listening socket, kept until an Agent started by
// AgentProcess with "--port=<it>" takes the socket over (or the process ends): nothing else can
// take the port in between, as it could take a port probed free. The port lies below the kernel's
// ephemeral range, where no outgoing connection takes it as its source port once the Agent that
// served on it ends (a later Agent of the test may bind it again from "Agent.dat"), and above the
// ports the Agent falls back to; bind(0) answers when no such port binds. 0 when none can be had.
inline std::map<uint16_t, int>& HeldSockets() {
    static std::map<uint16_t, int> held;
    return held;
}
inline std::mutex& HeldSocketsLock() {
    static std::mutex lock;
    return lock;
}
inline uint16_t HeldPort() {
    int ephemeralFirst = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &ephemeralFirst) != 1) ephemeralFirst = 32768;
        std::fclose(range);
    }
    const int first = 10000;
    const int count = ephemeralFirst - first;
    static std::mt19937 generator{std::random_device{}()};
    uint16_t port = 0;
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0 && count >= 1000; ++i) {
        const int candidate = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(first + int(generator() % unsigned(count))));
        if (candidate >= 0 && bind(candidate, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(candidate, 64) == 0) {
            fd = candidate;
            port = ntohs(address.sin_port);
        } else if (candidate >= 0) {
            close(candidate);
        }
    }
    if (fd < 0) fd = ListenLoopback(64, &port);
    if (fd < 0) return 0;
    std::lock_guard<std::mutex> lock(HeldSocketsLock());
    HeldSockets()[port] = fd;
    return port;
}
// The held socket of `port`, which the caller then owns; -1 when the port is not held here.
inline int TakeHeldSocket(uint16_t port) {
    std::lock_guard<std::mutex> lock(HeldSocketsLock());
    const auto found = HeldSockets().find(port);
    if (found == HeldSockets().end()) return -1;
    const int fd = found->second;
    HeldSockets().erase(found);
    return fd;
}

// A loopback port on which nothing listens for as long as this process runs: a socket of this
// process is bound to it without listening, so a connection is refused and no one else binds it.
inline uint16_t ClosedPort() {
    static const uint16_t port = [] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return uint16_t(0);
        return ntohs(address.sin_port);  // the socket stays open on purpose
    }();
    return port;
}

// A loopback port kept for the Agents of this test for as long as this process runs, for an Agent
// that a program under test starts on the port written in "Agent.dat" (or given through a script),
// to which no socket can be handed: use HeldPort wherever AgentProcess starts the Agent. A socket
// of this process stays bound to the port without listening, so a connection is refused until
// such an Agent serves on it; besides it, only a socket that asks for this very port and allows
// address reuse can bind it, as the Agent's does for the port it is given or has stored (again
// after an earlier Agent of the test ended). The kernel chose the port while nothing else was
// bound to it, and the kernel's own choices pass a port bound this way by: another test's
// reservation or held port, or the source port of an outgoing connection, is never this one. The
// reuse is allowed only after the bind; before it, the kernel could share the port with another
// reservation. 0 when none can be had.
inline uint16_t ReservedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const int on = 1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        close(fd);
        return 0;
    }
    return ntohs(address.sin_port);  // the socket stays open on purpose
}

// The port an Agent says it serves on ("Agent started on port #N"), or `asked` when the output
// does not say. An Agent that cannot bind the port it was asked for serves on another one and
// says so.
inline uint16_t ServedPort(const std::string& output, uint16_t asked) {
    static const std::string kStarted = "Agent started on port #";
    const size_t at = output.rfind(kStarted);
    if (at == std::string::npos) return asked;
    return uint16_t(std::strtoul(output.c_str() + at + kStarted.size(), nullptr, 10));
}

}  // namespace AgentTest
