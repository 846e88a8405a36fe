// The machine's identity: host name, primary interface address, processor, memory and volume size,
// digested with SHA-1.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/ether.h>
#include <netpacket/packet.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "System/Hash/SHA1.h"
#include "System/SysInfo/SysInfo.h"

namespace Vexmoor::System {
namespace {

// The interface of the default route, from the kernel's routing table.
std::string DefaultRouteInterface() {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination;
        if (fields >> name >> destination && destination == "00000000") return name;
    }
    return {};
}

bool IsUsableAddress(const uint8_t* address) {
    static const uint8_t zero[6] = {};
    return memcmp(address, zero, 6) != 0;
}

// The primary interface is the one of the default route, else the first non-loopback interface
// with a hardware address.
bool ReadPrimaryInterfaceAddress(uint8_t (&out)[6]) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    const std::string primary = DefaultRouteInterface();
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
            if (entry->ifa_flags & IFF_LOOPBACK) continue;
            if (pass == 0 && entry->ifa_name != primary) continue;
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            if (link->sll_halen != 6 || !IsUsableAddress(link->sll_addr)) continue;
            memcpy(out, link->sll_addr, 6);
            found = true;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

#pragma pack(push, 1)
struct IdentitySource {
    char hostName[256];
    uint8_t address[6];
    uint8_t padding[2];
    int32_t cpuValid;
    int32_t cpuFeatures;
    int32_t physicalCount;
    int32_t logicalCount;
    uint64_t memory;
    uint64_t volumeSize;
};
#pragma pack(pop)
static_assert(sizeof(IdentitySource) == 296);

}  // namespace

void GetMacAddress(uint8_t (&out)[6]) {
    if (ReadPrimaryInterfaceAddress(out)) return;
    ether_addr address{};
    char host[] = "localhost";
    if (ether_hostton(host, &address) == 0) {
        memcpy(out, address.ether_addr_octet, 6);
        return;
    }
    std::random_device random;
    for (uint8_t& byte : out) byte = uint8_t(random() % 256);
}

uint64_t GetVolumeSize() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return 0;
    std::string path = buffer;
    for (;;) {
        struct statvfs info;
        if (statvfs(path.c_str(), &info) == 0) return uint64_t(info.f_blocks) * uint64_t(info.f_frsize);
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return 0;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool GetMachineId(uint8_t (&out)[16]) {
    IdentitySource source;
    memset(&source, 0, sizeof source);
    char host[256];
    GetHostName(host);
    memcpy(source.hostName, host, sizeof host);
    GetMacAddress(source.address);
    CpuInfo cpu{};
    GetCpuInfo(&cpu);
    source.cpuValid = cpu.valid;
    source.cpuFeatures = cpu.features;
    source.physicalCount = cpu.physicalCount;
    source.logicalCount = cpu.logicalCount;
    source.memory = GetPhysicalMemory();
    source.volumeSize = GetVolumeSize();
    uint8_t digest[20];
    SHA1Digest(&source, sizeof source, digest);
    memcpy(out, digest, 16);
    return true;
}

bool MachineIdEqual(const uint8_t* a, const uint8_t* b) {
    return a && b && memcmp(a, b, 16) == 0;
}

}  // namespace Vexmoor::System
