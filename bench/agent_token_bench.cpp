// The cost of tracing the client of one token request (the scan of /proc/net/tcp and of the open
// descriptors of every process) on a machine with a few hundred processes, against the plain
// read of /proc/net/tcp that it starts from. It must stay far below the request budget of a
// few milliseconds.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Agent/Clients/ClientChecks.h"

namespace {

constexpr int kExtraProcesses = 300;

// Idle children so that the machine has a few hundred processes to search, and one client
// connection (made by this process, like a client of the Agent would).
class Machine {
public:
    Machine() {
        for (int i = 0; i < kExtraProcesses; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                pause();
                _exit(0);
            }
            if (child > 0) children_.push_back(child);
        }
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        length = sizeof peer_;
        server_ = accept(listener_, reinterpret_cast<sockaddr*>(&peer_), &length);
    }
    ~Machine() {
        close(server_);
        close(client_);
        close(listener_);
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }

    const sockaddr_in& Peer() const { return peer_; }
    uint16_t Port() const { return port_; }

private:
    std::vector<pid_t> children_;
    int listener_ = -1, client_ = -1, server_ = -1;
    sockaddr_in peer_{};
    uint16_t port_ = 0;
};

Machine& GetMachine() {
    static Machine machine;
    return machine;
}

// The usual request: the client names its own process id, which is checked first.
void BM_FindPeerProcess(benchmark::State& state) {
    Machine& machine = GetMachine();
    for (auto _ : state) {
        const Agent::PeerProcess peer = Agent::FindPeerProcess(machine.Peer(), machine.Port(), getpid());
        if (peer.pid != getpid()) state.SkipWithError("client not found");
        benchmark::DoNotOptimize(peer);
    }
}
BENCHMARK(BM_FindPeerProcess)->Unit(benchmark::kMicrosecond);

// A client that names a wrong process id: every process of its user is searched.
void BM_FindPeerProcessBySearch(benchmark::State& state) {
    Machine& machine = GetMachine();
    for (auto _ : state) {
        const Agent::PeerProcess peer = Agent::FindPeerProcess(machine.Peer(), machine.Port(), 1);
        if (peer.pid != getpid()) state.SkipWithError("client not found");
        benchmark::DoNotOptimize(peer);
    }
}
BENCHMARK(BM_FindPeerProcessBySearch)->Unit(benchmark::kMicrosecond);

// Baseline: only reading the connection table.
void BM_ReadProcNetTcp(benchmark::State& state) {
    GetMachine();
    std::string text;
    for (auto _ : state) {
        text.clear();
        const int descriptor = open("/proc/net/tcp", O_RDONLY | O_CLOEXEC);
        char buffer[16384];
        ssize_t n;
        while ((n = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
        close(descriptor);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ReadProcNetTcp)->Unit(benchmark::kMicrosecond);

}  // namespace
