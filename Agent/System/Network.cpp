// Network state: whether a route to the outside exists, and the local address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Agent/System/SystemHelpers.h"
#include "System/SysInfo/SysInfo.h"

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

bool IsNetworkDown() {
    return !IsNetworkReachable();
}

void GetLocalAddressText(std::string* out) {
    if (!out) return;
    *out = "0.0.0.0";
    uint32_t address = 0;
    if (!Vexmoor::System::GetPrimaryAddress(&address)) return;
    in_addr value{};
    value.s_addr = address;
    // inet_ntop writes into the caller's buffer, where inet_ntoa's static one is shared by threads.
    char text[128];
    if (::inet_ntop(AF_INET, &value, text, sizeof text)) *out = text;
}

}  // namespace Agent
