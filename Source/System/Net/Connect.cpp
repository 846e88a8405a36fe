// Resolving host names and connecting TCP sockets to them.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "System/Net/Socket.h"
#include "System/Time/Time.h"

namespace Vexmoor::Socket {
namespace {

// Further addresses from the resolver are ignored by ResolveHostAddress, which picks one out of at
// most this many.
constexpr int kMaxResolved = 64;

// Guards InstalledResolver. As a function-local static it is built at first use, so it is ready
// even when SetResolver runs during static initialisation.
std::mutex& ResolverLock() {
    static std::mutex lock;
    return lock;
}

Resolver& InstalledResolver() {
    static Resolver resolver;
    return resolver;
}

// Asks for IPv4 only, as the sockaddr_in records need. True can still come with nothing added, so
// callers test the vector as well.
bool SystemResolve(const char* hostName, std::vector<in_addr>* addresses) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &list) != 0 || !list) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        // getaddrinfo lists an address once per socket type; keep each once.
        if (std::none_of(addresses->begin(), addresses->end(),
                         [&](const in_addr& seen) { return seen.s_addr == address.s_addr; })) {
            addresses->push_back(address);
        }
    }
    freeaddrinfo(list);
    return true;
}

}  // namespace

void SetResolver(Resolver resolver) {
    std::lock_guard<std::mutex> hold(ResolverLock());
    InstalledResolver() = std::move(resolver);
}

int CompareAddresses(const sockaddr_in& a, const sockaddr_in& b) {
    const uint32_t x = ntohl(a.sin_addr.s_addr);
    const uint32_t y = ntohl(b.sin_addr.s_addr);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool ResolveHostInOrder(const char* hostName, std::vector<in_addr>* addresses) {
    if (!hostName || !addresses) return false;
    addresses->clear();
    Resolver resolver;
    {
        std::lock_guard<std::mutex> hold(ResolverLock());
        // The function is copied so that it runs outside the lock: a slow lookup holds up no other
        // thread, and a resolver may itself call SetResolver without deadlock.
        resolver = InstalledResolver();
    }
    return (resolver ? resolver(hostName, addresses) : SystemResolve(hostName, addresses)) &&
           !addresses->empty();
}

bool ResolveHost(const char* hostName, sockaddr_in* records, int* count) {
    if (!records || !count || *count <= 0) return false;
    char ownName[257] = {};
    if (!hostName) {
        // gethostname gets one byte less than the zero-filled buffer holds, so the name is
        // terminated even when it fills that space.
        if (gethostname(ownName, sizeof ownName - 1) != 0) return false;
        hostName = ownName;
    }
    std::vector<in_addr> addresses;
    Resolver resolver;
    {
        std::lock_guard<std::mutex> hold(ResolverLock());
        resolver = InstalledResolver();
    }
    if (!(resolver ? resolver(hostName, &addresses) : SystemResolve(hostName, &addresses))) return false;
    // The cut to the caller's capacity comes before the sort: with room for 2 and addresses 3, 1,
    // 2 in resolver order, the records hold 3 and 1.
    const int found = std::min<int>(*count, static_cast<int>(addresses.size()));
    if (found == 0) return false;
    for (int i = 0; i < found; ++i) {
        // Family and port stay zero here; ConnectAddress fills in the family itself.
        records[i] = sockaddr_in{};
        records[i].sin_addr = addresses[static_cast<size_t>(i)];
    }
    // Sorting first makes the shuffle depend on the set of addresses and the seed, not on the
    // resolver's order.
    std::sort(records, records + found,
              [](const sockaddr_in& a, const sockaddr_in& b) { return CompareAddresses(a, b) < 0; });

    // The order is drawn from a generator of our own, seeded with the millisecond tick, so callers
    // spread over the host's addresses without touching the process-wide C generator.
    uint32_t state = Time::GetMilliseconds();
    for (int i = 0; i < 5; ++i) Util::RandomStep(&state);
    for (int j = 0; j + 1 < found; ++j) {
        // A Fisher-Yates step: k is drawn from j to found - 1, so with 3 records the first slot
        // picks among 3, the second among 2, and the last needs no draw.
        const int k = j + static_cast<int>(Util::RandomStep(&state) % static_cast<uint32_t>(found - j));
        if (k != j) std::swap(records[j], records[k]);
    }
    *count = found;
    return true;
}

bool ResolveHostAddress(const char* hostName, sockaddr_in* record) {
    sockaddr_in records[kMaxResolved];
    int count = kMaxResolved;
    if (!record || !ResolveHost(hostName, records, &count)) return false;
    record->sin_addr = records[0].sin_addr;
    return true;
}

bool Connect(int* descriptor, const sockaddr_in& address) {
    if (connect(*descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (errno == EINPROGRESS || errno == kInProgress) return false;  // goes on in the background
    // Close restores errno, so the caller can still read why connect failed.
    Close(descriptor);
    SetLastError(kErrorConnect);  // after Close, whose own failure must not hide this one
    return false;
}

bool ConnectAddress(sockaddr_in* address, int* descriptor, int receiveBufferSize, int sendBufferSize,
                    bool blocking) {
    address->sin_family = AF_INET;
    if (!CreateTcp(descriptor, receiveBufferSize, sendBufferSize)) return false;
    // The mode is set before connect because it decides whether connect waits or returns with
    // EINPROGRESS.
    if (!(blocking ? SetBlocking(*descriptor) : SetNonBlocking(*descriptor))) {
        Close(descriptor);
        return false;
    }
    return Connect(descriptor, *address);
}

bool ConnectHost(const char* hostName, uint16_t port, int* descriptor, int receiveBufferSize,
                 int sendBufferSize, bool blocking) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (!ResolveHostAddress(hostName, &address)) {
        // A descriptor the caller passed in is closed although none was made here, so a failed
        // lookup leaves -1.
        Close(descriptor);
        SetLastError(kErrorResolve);
        return false;
    }
    address.sin_port = htons(port);
    return ConnectAddress(&address, descriptor, receiveBufferSize, sendBufferSize, blocking);
}

int CheckConnect(int descriptor, uint32_t events) {
    if ((events & (kReadable | kWritable)) == 0) return 0;
    int pending = 0;
    socklen_t length = sizeof pending;
    // Reading SO_ERROR also clears it, so the result is handed on through errno below.
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
    if (pending == 0) return 1;
    errno = pending;
    return -1;
}

// Must run before another call changes errno. The context matters: EAGAIN becomes kWouldBlock for
// send and receive but stays EAGAIN for connect.
int TranslateError(int context) {
    const int number = errno;
    if (number == 0) return 0;
    if (context == kContextConnect && number == EINPROGRESS) return kInProgress;
    if ((context == kContextSend || context == kContextReceive) && number == EAGAIN) return kWouldBlock;
    return number;
}

void SetSystemError(int number) {
    errno = number;
}

}  // namespace Vexmoor::Socket
