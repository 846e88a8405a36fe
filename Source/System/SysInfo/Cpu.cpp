// Processor facts: cpuid for identity and features, sysfs topology for the counts.
#include <cpuid.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "System/SysInfo/SysInfo.h"

namespace Vexmoor::System {
namespace {

void CopyText(char* buffer, size_t size, const std::string& text) {
    if (!buffer || size == 0) return;
    memset(buffer, 0, size);
    memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

bool ReadFirstLine(const std::string& path, std::string* line) {
    std::ifstream in(path);
    return in && std::getline(in, *line);
}

bool Cpuid(unsigned leaf, unsigned (&regs)[4]) {
    return __get_cpuid(leaf, &regs[0], &regs[1], &regs[2], &regs[3]) != 0;
}

struct Topology {
    uint32_t packages = 0;
    uint32_t cores = 0;
};

// Distinct packages and (package, core) pairs of the online processors.
Topology ReadTopology() {
    Topology topology;
    std::set<int> packages;
    std::set<std::pair<int, int>> cores;
    DIR* dir = opendir("/sys/devices/system/cpu");
    if (!dir) return topology;
    while (dirent* entry = readdir(dir)) {
        int index;
        char rest;
        if (sscanf(entry->d_name, "cpu%d%c", &index, &rest) != 1) continue;
        const std::string base = std::string("/sys/devices/system/cpu/") + entry->d_name + "/topology/";
        std::string package, core;
        if (!ReadFirstLine(base + "physical_package_id", &package) || !ReadFirstLine(base + "core_id", &core))
            continue;
        packages.insert(atoi(package.c_str()));
        cores.insert({atoi(package.c_str()), atoi(core.c_str())});
    }
    closedir(dir);
    topology.packages = uint32_t(packages.size());
    topology.cores = uint32_t(cores.size());
    return topology;
}

std::atomic<uint32_t> gPackages{0};
std::atomic<uint32_t> gPhysical{0};
std::atomic<uint32_t> gLogical{0};
std::atomic<int32_t> gFeatures{-1};

}  // namespace

uint64_t GetPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

uint64_t GetCpuFrequency() {
    std::string line;
    if (ReadFirstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", &line))
        return strtoull(line.c_str(), nullptr, 10) * 1000u;
    std::ifstream in("/proc/cpuinfo");
    while (std::getline(in, line)) {
        double mhz;
        if (line.rfind("cpu MHz", 0) == 0 && sscanf(line.c_str(), "cpu MHz : %lf", &mhz) == 1)
            return uint64_t(mhz * 1e6);
    }
    return 0;
}

void GetModel(char* buffer, size_t size) {
    std::string model;
    if (!ReadFirstLine("/sys/devices/virtual/dmi/id/product_name", &model) || model.empty()) {
        CopyText(buffer, size, "");
        return;
    }
    CopyText(buffer, size, model);
}

void GetCpuBrand(char* buffer, size_t size) {
    unsigned regs[4];
    char brand[49] = {};
    if (!Cpuid(0x80000000u, regs) || regs[0] < 0x80000004u) {
        CopyText(buffer, size, "");
        return;
    }
    for (unsigned i = 0; i < 3; ++i) {
        Cpuid(0x80000002u + i, regs);
        memcpy(brand + 16 * i, regs, 16);
    }
    std::string text(brand);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    CopyText(buffer, size, text);
}

void GetCpuVendor(char* buffer, size_t size) {
    unsigned regs[4];
    if (!Cpuid(0, regs)) {
        CopyText(buffer, size, "");
        return;
    }
    char vendor[13] = {};
    memcpy(vendor, &regs[1], 4);
    memcpy(vendor + 4, &regs[3], 4);
    memcpy(vendor + 8, &regs[2], 4);
    CopyText(buffer, size, vendor);
}

uint32_t GetCpuPackages() {
    if (uint32_t cached = gPackages.load()) return cached;
    uint32_t packages = ReadTopology().packages;
    if (packages == 0) packages = 1;
    gPackages = packages;
    return packages;
}

uint32_t GetLogicalCpuCount() {
    if (uint32_t cached = gLogical.load()) return cached;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const uint32_t logical = online > 0 ? uint32_t(online) : 1;
    gLogical = logical;
    return logical;
}

uint32_t GetCpuCount() {
    if (uint32_t cached = gPhysical.load()) return cached;
    uint32_t physical = ReadTopology().cores;
    if (physical == 0) physical = GetLogicalCpuCount();
    gPhysical = physical;
    return physical;
}

int32_t GetCpuFeatures() {
    int32_t cached = gFeatures.load();
    if (cached != -1) return cached;
    int32_t features = 0;
    unsigned regs[4];
    if (Cpuid(1, regs)) {
        const unsigned ecx = regs[2], edx = regs[3];
        if (edx & bit_MMX) features |= kCpuMmx;
        if (edx & bit_SSE) features |= kCpuSse;
        if (edx & bit_SSE2) features |= kCpuSse2;
        if (ecx & bit_SSE3) features |= kCpuSse3;
        if (ecx & bit_SSE4_1) features |= kCpuSse4;
    }
    gFeatures = features;
    return features;
}

bool GetCpuInfo(CpuInfo* out) {
    CpuInfo info{};
    unsigned regs[4];
    if (Cpuid(1, regs)) {
        const unsigned eax = regs[0];
        info.stepping = int32_t(eax & 0xF);
        info.model = int32_t((eax >> 4) & 0xF);
        info.family = int32_t((eax >> 8) & 0xF);
        info.extendedModel = int32_t((eax >> 16) & 0xF);
        info.extendedFamily = int32_t((eax >> 20) & 0xFF);
        info.signature = int32_t(eax);
    }
    info.valid = 1;
    info.features = GetCpuFeatures();
    info.physicalCount = int32_t(GetCpuCount());
    info.logicalCount = int32_t(GetLogicalCpuCount());
    info.packageCount = int32_t(GetCpuPackages());
    if (out) *out = info;
    return true;
}

}  // namespace Vexmoor::System
