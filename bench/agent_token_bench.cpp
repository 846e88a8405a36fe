// The cost of tracing the client of one token request (the kernel's socket lookup, then the open
// descriptors of the named process or of every process) on a machine with a few hundred
// processes and 10,000 open TCP sockets (held by one other process), against the least that
// finding the holder takes: one exact sock_diag lookup of the connection and a walk of the
// holder's own descriptors. It must stay far below the request budget of a few milliseconds
// (goal: at most 1 ms a trace). The two alternate in one run; each benchmark prints our time
// per trace as a multiple of the baseline's, and "sockets_open" the TCP sockets the machine had.
// As root every process of the machine is root's and is searched; the Agent runs as its user, so
// one case traces a client of a user of its own (made by dropping root), as on a player's machine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Agent/Clients/ClientChecks.h"
#include "SideBySide.h"

namespace {

constexpr int kExtraProcesses = 300;
constexpr int kOpenSockets = 10000;

// Opens loopback connection pairs until `sockets` TCP sockets are open (or descriptors run out),
// writes the count to `ready` and waits to be killed.
[[noreturn]] void HoldSockets(int sockets, int ready) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = rlim_t(sockets) + 64;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted : limit.rlim_max;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) limit.rlim_max = wanted;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 64);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int open = 0;
    while (open + 2 <= sockets) {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        if (client < 0) break;
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            break;
        }
        const int server = accept(listener, nullptr, nullptr);
        if (server < 0) break;
        open += 2;
    }
    (void)!write(ready, &open, sizeof open);
    close(ready);
    for (;;) pause();
}

// Idle children so that the machine has a few hundred processes to search, and one client
// connection (made by this process, like a client of the Agent would).
class Machine {
public:
    Machine() {
        int ready[2];
        if (pipe(ready) == 0) {
            const pid_t holder = fork();
            if (holder == 0) {
                close(ready[0]);
                HoldSockets(kOpenSockets, ready[1]);
            }
            close(ready[1]);
            if (holder > 0) {
                children_.push_back(holder);
                if (read(ready[0], &sockets_, sizeof sockets_) != ssize_t(sizeof sockets_)) sockets_ = 0;
            }
            close(ready[0]);
        }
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
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        length = sizeof peer_;
        server_ = accept(listener_, reinterpret_cast<sockaddr*>(&peer_), &length);
        if (geteuid() == 0) StartUserClient(address);
    }
    ~Machine() {
        close(server_);
        close(userServer_);
        close(client_);
        close(listener_);
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }

    const sockaddr_in& Peer() const { return peer_; }
    // The client of another user (-1 when this process is not root).
    pid_t UserClient() const { return userClient_; }
    const sockaddr_in& UserPeer() const { return userPeer_; }
    uint16_t Port() const { return port_; }
    int Sockets() const { return sockets_; }

private:
    // A child that drops to an unused user id and connects, as a client of the Agent's own user.
    void StartUserClient(const sockaddr_in& address) {
        int ready[2];
        if (pipe(ready) != 0) return;
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            const uid_t user = 64999;
            char done = 0;
            if (setgid(user) == 0 && setuid(user) == 0) {
                const int client = socket(AF_INET, SOCK_STREAM, 0);
                if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                    done = 1;
            }
            (void)!write(ready[1], &done, 1);
            close(ready[1]);
            for (;;) pause();
        }
        close(ready[1]);
        char done = 0;
        if (child > 0) {
            children_.push_back(child);
            if (read(ready[0], &done, 1) == 1 && done == 1) {
                socklen_t length = sizeof userPeer_;
                userServer_ = accept(listener_, reinterpret_cast<sockaddr*>(&userPeer_), &length);
                if (userServer_ >= 0) userClient_ = child;
            }
        }
        close(ready[0]);
    }

    std::vector<pid_t> children_;
    int sockets_ = 0;
    int listener_ = -1, client_ = -1, server_ = -1;
    sockaddr_in peer_{};
    uint16_t port_ = 0;
    pid_t userClient_ = -1;
    int userServer_ = -1;
    sockaddr_in userPeer_{};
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
bool LookUpAndCheckHolder(Machine& machine, const sockaddr_in& peer, pid_t holder) {
    const unsigned long inode = LookUpInode(ntohs(peer.sin_port), machine.Port());
    return inode != 0 && HoldsSocket(holder, inode);
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Ours and the baseline alternating in one run; "x_baseline" is our time per trace as a multiple
// of the baseline's. The trace is of the client at `peer`, whose socket `holder` holds.
template <typename Trace>
void TraceAgainstBaseline(benchmark::State& state, Trace trace, const sockaddr_in& peer, pid_t holder) {
    Machine& machine = GetMachine();
    bool lost = false;
    auto ours = [&] {
        const pid_t pid = trace(machine);
        if (pid != holder) lost = true;
        benchmark::DoNotOptimize(pid);
    };
    auto baseline = [&] {
        if (!LookUpAndCheckHolder(machine, peer, holder)) lost = true;
    };
    const int calls = 200;
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, calls, ours, baseline);
    if (lost) state.SkipWithError("client not found");
    const double traces = double(state.iterations()) * calls;
    state.counters["ours_us"] = s.ours / traces * 1e6;
    state.counters["baseline_us"] = s.baseline / traces * 1e6;
    state.counters["x_baseline"] = s.Time();
    state.counters["sockets_open"] = machine.Sockets();
}

template <typename Trace>
void TraceAgainstBaseline(benchmark::State& state, Trace trace) {
    TraceAgainstBaseline(state, trace, GetMachine().Peer(), getpid());
}

pid_t TraceNaming(Machine& machine, pid_t namedProcess) {
    return Agent::FindPeerProcess(machine.Peer(), machine.Port(), namedProcess).pid;
}

// The usual request: the client names its own process id, which is checked first.
void BM_FindPeerProcess(benchmark::State& state) {
    TraceAgainstBaseline(state, [](Machine& machine) { return TraceNaming(machine, getpid()); });
}
BENCHMARK(BM_FindPeerProcess)->Iterations(5)->UseRealTime();

// A client that names a wrong process id, again and again: the first trace searches every
// process of its user, the later ones look at the holder that search found first. The first
// trace (no holder found before) is printed on its own.
void BM_FindPeerProcessBySearch(benchmark::State& state) {
    Machine& machine = GetMachine();
    const double start = Now();
    const pid_t first = TraceNaming(machine, 1);
    std::printf("first trace of a client naming a wrong process: %.0f us (%s)\n", (Now() - start) * 1e6,
                first == getpid() ? "found" : "lost");
    TraceAgainstBaseline(state, [](Machine& machine) { return TraceNaming(machine, 1); });
}
BENCHMARK(BM_FindPeerProcessBySearch)->Iterations(3)->UseRealTime();

// The first trace of such a client: the socket lookup and a walk of every process of its user.
void BM_SearchEveryProcess(benchmark::State& state) {
    TraceAgainstBaseline(state, [](Machine& machine) {
        unsigned long inode = 0;
        uid_t uid = uid_t(-1);
        if (!Agent::QuerySocketDiag(ntohs(machine.Peer().sin_port), machine.Port(), &inode, &uid)) return -1;
        return Agent::FindSocketHolder("/proc", inode, uid, -1);
    });
}
BENCHMARK(BM_SearchEveryProcess)->Iterations(3)->UseRealTime();

// The same search for a client of a user of its own: only that user's processes are searched.
void BM_SearchEveryProcessOfAUser(benchmark::State& state) {
    Machine& machine = GetMachine();
    if (machine.UserClient() < 0) {
        state.SkipWithError("needs root to start a client of another user");
        return;
    }
    TraceAgainstBaseline(
        state,
        [](Machine& machine) {
            unsigned long inode = 0;
            uid_t uid = uid_t(-1);
            if (!Agent::QuerySocketDiag(ntohs(machine.UserPeer().sin_port), machine.Port(), &inode, &uid))
                return -1;
            return Agent::FindSocketHolder("/proc", inode, uid, -1);
        },
        machine.UserPeer(), machine.UserClient());
}
BENCHMARK(BM_SearchEveryProcessOfAUser)->Iterations(3)->UseRealTime();

}  // namespace
