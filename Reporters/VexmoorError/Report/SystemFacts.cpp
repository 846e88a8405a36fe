#include "Reporters/VexmoorError/Report/SystemFacts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/UserDefaults.h"
#include "System/File/File.h"
#include "System/Net/Socket.h"
#include "System/SysInfo/SysInfo.h"

namespace {

namespace Foundation = Vexmoor::Platform::Foundation;

std::mutex gLock;
std::string gStoreFolder, gStoreDomain, gCheckHost;

Foundation::UserDefaults Store() {
    std::string folder, domain;
    {
        std::lock_guard<std::mutex> lock(gLock);
        folder = gStoreFolder;
        domain = gStoreDomain;
    }
    if (folder.empty()) folder = Vexmoor::File::GetPreferencesFolder();
    if (domain.empty()) domain = Foundation::UserDefaults::DomainForBundle(Foundation::GetMainBundlePath());
    return Foundation::UserDefaults(domain, folder);
}

// The value of one "KEY=value" line of an os-release text, its quotes dropped.
std::string OsReleaseValue(const std::string& text, const std::string& key) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            std::string value = line.substr(key.size() + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string GetKey(const char* name, unsigned index) {
    const std::string base = name != nullptr ? name : "";
    return index == 0 ? base : base + "/" + std::to_string(index);
}

bool RegistryStoreString(const char* name, const char* text, unsigned index) {
    Store().SetString(GetKey(name, index), text != nullptr ? text : "");
    return true;
}

bool RegistryRetrieveString(const char* name, char* buffer, unsigned& size, unsigned index) {
    const auto value = Store().GetString(GetKey(name, index));
    if (!value) return false;
    const unsigned needed = unsigned(value->size() + 1);
    if (buffer == nullptr || size < needed) {
        size = needed;
        return false;
    }
    std::memcpy(buffer, value->c_str(), needed);
    return true;
}

void RegistryRemove(const char* name, unsigned index) {
    Store().Remove(GetKey(name, index));
}

void SetPreferencesStore(const std::string& folder, const std::string& domain) {
    std::lock_guard<std::mutex> lock(gLock);
    gStoreFolder = folder;
    gStoreDomain = domain;
}

void GenerateUUIDString(char* buffer, unsigned size) {
    if (buffer == nullptr || size < 37) return;
    uuid_t uuid;
    uuid_generate(uuid);
    uuid_unparse_upper(uuid, buffer);
}

std::string UserUUID() {
    char text[64] = {};
    unsigned size = sizeof text;
    if (RegistryRetrieveString("UserUUID", text, size)) return text;
    GenerateUUIDString(text, sizeof text);
    RegistryStoreString("UserUUID", text);
    return text;
}

void OSVersionStringFrom(CStr& out, bool withBuild, const std::string& osRelease,
                         const std::string& kernelRelease) {
    std::string name = OsReleaseValue(osRelease, "NAME");
    if (name.empty()) name = "Linux";
    const std::string version = OsReleaseValue(osRelease, "VERSION_ID");
    unsigned parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= version.size(); ++i) {
        const size_t dot = version.find('.', start);
        parts[i] = unsigned(std::strtoul(version.substr(start, dot - start).c_str(), nullptr, 10));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    const std::string build = kernelRelease.substr(0, 127);
    if (withBuild) {
        out.Printf("%s %u.%u.%u (%s)", name.c_str(), parts[0], parts[1], parts[2], build.c_str());
    } else {
        out.Printf("%s %u.%u", name.c_str(), parts[0], parts[1]);
    }
}

void OSVersionString(CStr& out, bool withBuild) {
    std::ifstream in("/etc/os-release");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    utsname names{};
    const std::string release = ::uname(&names) == 0 ? names.release : "";
    OSVersionStringFrom(out, withBuild, text, release);
}

bool OSIs64Bit() {
    return true;
}

uint64_t GetPhysicalMemory() {
    return Vexmoor::System::GetPhysicalMemory();
}

bool GetOsUserName(char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> room(16384);
    if (::getpwuid_r(::geteuid(), &entry, room.data(), room.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        const size_t n = std::min<size_t>(std::strlen(found->pw_name), size - 1);
        std::memcpy(buffer, found->pw_name, n);
        buffer[n] = '\0';
    }
    return true;
}

void GroupingThresholdStr(CStr& out, uint64_t value, bool asFraction, bool upper) {
    static const char* const kSuffixes[] = {" B", "KB", "MB", "GB", "TB", "PB", "EB"};
    const char* format = upper ? "%3u.%-3u%s" : "%3u.%-2u%s";
    if (value == 0) {
        out.Printf(format, 0u, 0u, "  ");
        return;
    }
    int power = 0;
    uint64_t unit = 1;
    while (power < 6 && unit * 1024 <= value) {
        unit *= 1024;
        ++power;
    }
    const uint64_t whole = value / unit;
    if (asFraction && power < 6) {
        const uint64_t next = unit * 1024;
        if (value == next / 2) {
            out.Printf(format, 0u, upper ? 49u : 5u, kSuffixes[power + 1]);
            return;
        }
        if (value == next / 4 * 3) {
            out.Printf(format, 0u, upper ? 74u : 75u, kSuffixes[power + 1]);
            return;
        }
    }
    if (value == unit + unit / 2) {
        out.Printf(format, unsigned(whole), upper ? 49u : 5u, kSuffixes[power]);
        return;
    }
    if (upper) {
        out.Printf(format, unsigned(whole - 1), 99u, kSuffixes[power]);
    } else {
        out.Printf(format, unsigned(whole), 0u, kSuffixes[power]);
    }
}

std::string MemoryGroupingText(uint64_t memory) {
    constexpr uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30, kTiB = 1ull << 40;
    uint64_t low = 0, high = 0;
    if (memory < 512 * kMiB) {
        high = 512 * kMiB;
    } else if (memory < kGiB) {
        low = 512 * kMiB;
        high = kGiB;
    } else {
        for (uint64_t power = kGiB; power < kTiB; power *= 2) {
            if (memory < power + power / 2) {
                low = power;
                high = power + power / 2;
                break;
            }
            if (memory < power * 2) {
                low = power + power / 2;
                high = power * 2;
                break;
            }
        }
        if (high == 0) low = kTiB;
    }
    CStr lower(32), upper(32);
    if (high == 0) {
        GroupingThresholdStr(lower, low, false, false);
        return std::string(lower.c_str()) + " +";
    }
    const bool fraction = high > kMiB && high <= kGiB;
    GroupingThresholdStr(lower, low, fraction, false);
    GroupingThresholdStr(upper, high, fraction, true);
    return std::string(lower.c_str()) + " - " + upper.c_str();
}

std::string InternalCheckHost() {
    {
        std::lock_guard<std::mutex> lock(gLock);
        if (!gCheckHost.empty()) return gCheckHost;
    }
    return Foundation::GetBundleString(Foundation::GetMainBundlePath(), "InternalCheckHost",
                                       "internal.orvalis.invalid");
}

void SetInternalCheckHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(gLock);
    gCheckHost = host;
}

bool IsComputerOnInternalNetwork() {
    static const struct {
        uint32_t network, mask;
    } kPrivate[] = {{0x0A000000, 0xFF000000}, {0xAC100000, 0xFFF00000}, {0xC0A80000, 0xFFFF0000}};
    std::vector<in_addr> addresses;
    if (!Vexmoor::Socket::ResolveHostInOrder(InternalCheckHost().c_str(), &addresses) || addresses.empty())
        return false;
    for (const in_addr& address : addresses) {
        const uint32_t host = ntohl(address.s_addr);
        bool inside = false;
        for (const auto& range : kPrivate) inside = inside || (host & range.mask) == range.network;
        if (!inside) return false;  // the loopback address among them
    }
    return true;
}
