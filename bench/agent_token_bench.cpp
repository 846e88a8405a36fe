// The cost of tracing the client of one token request (the kernel's socket lookup, then the open
// descriptors of the named process or of every process) on a machine with a few hundred
// processes, against the least that finding the holder takes: one exact sock_diag lookup of the
// connection and a walk of the holder's own descriptors. It must stay far below the request
// budget of a few milliseconds. The two alternate in one run; each benchmark prints our time per
// trace as a multiple of the baseline's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Agent/Clients/ClientChecks.h"
#include "SideBySide.h"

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

// The inode of the socket 127.0.0.1:<peer> -> 127.0.0.1:<local>, by one exact sock_diag request.
unsigned long LookUpInode(uint16_t peerPort, uint16_t localPort) {
    const int descriptor = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(peerPort);
    message.request.id.idiag_dport = htons(localPort);
    message.request.id.idiag_src[0] = message.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    unsigned long inode = 0;
    alignas(nlmsghdr) char buffer[8192];
    if (sendto(descriptor, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >
        0) {
        const ssize_t n = recv(descriptor, buffer, sizeof buffer, 0);
        const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
        if (n > 0 && reply->nlmsg_type == SOCK_DIAG_BY_FAMILY)
            inode = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply))->idiag_inode;
    }
    close(descriptor);
    return inode;
}

// True when one of the process's descriptors is the socket.
bool HoldsSocket(pid_t pid, unsigned long inode) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return false;
    bool found = false;
    char target[64];
    while (dirent* entry = readdir(directory)) {
        const ssize_t n = readlink((folder + entry->d_name).c_str(), target, sizeof target);
        if (n > 0 && wanted.compare(0, wanted.size(), target, size_t(n)) == 0 && size_t(n) == wanted.size()) {
            found = true;
            break;
        }
    }
    closedir(directory);
    return found;
}

// Baseline: the exact lookup and the walk of the holder's descriptors, nothing else.
bool LookUpAndCheckHolder(Machine& machine) {
    const unsigned long inode = LookUpInode(ntohs(machine.Peer().sin_port), machine.Port());
    return inode != 0 && HoldsSocket(getpid(), inode);
}

// Ours and the baseline alternating in one run; "x_baseline" is our time per trace as a multiple
// of the baseline's.
void TraceAgainstBaseline(benchmark::State& state, pid_t namedProcess) {
    Machine& machine = GetMachine();
    bool lost = false;
    auto ours = [&] {
        const Agent::PeerProcess peer = Agent::FindPeerProcess(machine.Peer(), machine.Port(), namedProcess);
        if (peer.pid != getpid()) lost = true;
        benchmark::DoNotOptimize(peer);
    };
    auto baseline = [&] {
        if (!LookUpAndCheckHolder(machine)) lost = true;
    };
    const int calls = 200;
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, calls, ours, baseline);
    if (lost) state.SkipWithError("client not found");
    const double traces = double(state.iterations()) * calls;
    state.counters["ours_us"] = s.ours / traces * 1e6;
    state.counters["baseline_us"] = s.baseline / traces * 1e6;
    state.counters["x_baseline"] = s.Time();
}

// The usual request: the client names its own process id, which is checked first.
void BM_FindPeerProcess(benchmark::State& state) {
    TraceAgainstBaseline(state, getpid());
}
BENCHMARK(BM_FindPeerProcess)->Iterations(5)->UseRealTime();

// A client that names a wrong process id: every process of its user is searched.
void BM_FindPeerProcessBySearch(benchmark::State& state) {
    TraceAgainstBaseline(state, 1);
}
BENCHMARK(BM_FindPeerProcessBySearch)->Iterations(3)->UseRealTime();

}  // namespace
