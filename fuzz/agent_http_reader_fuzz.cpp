// The Agent's request reader as a client reaches it: the input goes, in one or two writes, to an
// HTTP server on a loopback port, whose reader splits head and body under small limits (411, 413,
// short bodies, bytes past the body), and whose gate reads the Authorization and pid headers of
// what it lets through. The reply is read to the server's close, so every input ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Auth/AuthorisationGate.h"
#include "Agent/Http/HttpServer.h"
#include "FuzzInput.h"

namespace {

int Dispatch(const Agent::ResourceRequest&, Agent::ResourceResponse& response) {
    response.status = 200;
    response.body = "{}";
    return 0;
}

// A socket listening on a loopback port from bind(0), for the server to take; -1 when none.
int ListeningSocket() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(s, 64) == 0)
        return s;
    if (s >= 0) ::close(s);
    return -1;
}

uint16_t ServerPort() {
    static const uint16_t port = [] {
        Agent::ConfigureHttpGate(Agent::kAuthorisationNormal, true, &Dispatch);
        auto* server = new Agent::HttpServer;  // serves until the process ends
        Agent::HttpLimits limits;
        limits.maxHeadBytes = 2048;
        limits.maxBodyBytes = 4096;
        limits.maxWorkers = 2;
        server->SetLimits(limits);
        uint16_t bound = 0;
        return server->StartOnSocket(&Agent::HttpGate, nullptr, ListeningSocket(), &bound) ? bound
                                                                                           : uint16_t(0);
    }();
    return port;
}

void SendAll(int s, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 14)) return 0;
    const uint16_t port = ServerPort();
    if (port == 0) return 0;
    Fuzz::Input in(data, size);
    const uint16_t split = in.Take<uint16_t>();
    const std::string_view request = in.Rest();
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const size_t at = request.empty() ? 0 : split % (request.size() + 1);
        SendAll(s, request.substr(0, at));
        SendAll(s, request.substr(at));
        ::shutdown(s, SHUT_WR);
        char reply[4096];
        while (::recv(s, reply, sizeof reply, 0) > 0) {
        }
    }
    ::close(s);
    return 0;
}
