// Network state: whether a route to the outside exists, and the local address.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Agent/System/SystemHelpers.h"

namespace Agent {

namespace {

// A documentation address (TEST-NET-1): never a real host, but the kernel routes it like any public
// address, so a route to it means the machine has a way out. Nothing is ever sent to it.
constexpr const char* kOutsideAddress = "192.0.2.1";

// The local address that the kernel's route towards `target` leaves from; false without a route.
bool RouteSource(const sockaddr_in& target, sockaddr_in* source) {
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    // Connecting a datagram socket only looks up the route; no packet leaves.
    socklen_t length = sizeof *source;
    const bool routed =
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(source), &length) == 0;
    ::close(descriptor);
    return routed;
}

bool Target(const char* address, sockaddr_in* target) {
    *target = sockaddr_in{};
    target->sin_family = AF_INET;
    target->sin_port = htons(80);
    return address && ::inet_pton(AF_INET, address, &target->sin_addr) == 1;
}

}  // namespace

bool IsRouteAvailable(const char* address) {
    sockaddr_in target;
    sockaddr_in source;
    return Target(address, &target) && RouteSource(target, &source);
}

bool IsNetworkReachable() {
    return IsRouteAvailable(kOutsideAddress);
}

void GetLocalAddressText(std::string* out) {
    if (!out) return;
    *out = "0.0.0.0";
    char text[128];
    // The primary address is the one the way out leaves from; without one, the first interface's.
    sockaddr_in target;
    sockaddr_in source;
    if (Target(kOutsideAddress, &target) && RouteSource(target, &source) && source.sin_addr.s_addr != 0 &&
        ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof text)) {
        *out = text;
        return;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
            *out = text;
            break;
        }
    }
    ::freeifaddrs(list);
}

}  // namespace Agent
