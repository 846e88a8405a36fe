// The primary IPv4 address of the machine.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "System/SysInfo/SysInfo.h"

namespace Vexmoor::System {
namespace {

// A documentation address (TEST-NET-1): never a real host, but the kernel routes it like any public
// address. Nothing is ever sent to it.
constexpr const char* kOutsideAddress = "192.0.2.1";

// The local address that the kernel's route towards the outside leaves from.
bool RouteSourceAddress(uint32_t* address) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    if (::inet_pton(AF_INET, kOutsideAddress, &target.sin_addr) != 1) return false;
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    // Connecting a datagram socket only looks up the route; no packet leaves.
    sockaddr_in source{};
    socklen_t length = sizeof source;
    const bool routed =
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&source), &length) == 0;
    ::close(descriptor);
    if (!routed || source.sin_addr.s_addr == 0) return false;
    *address = source.sin_addr.s_addr;
    return true;
}

bool FirstInterfaceAddress(uint32_t* address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        *address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        found = true;
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace

bool GetPrimaryAddress(uint32_t* address) {
    if (!address) return false;
    return RouteSourceAddress(address) || FirstInterfaceAddress(address);
}

}  // namespace Vexmoor::System
