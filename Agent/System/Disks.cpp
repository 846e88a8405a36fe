// Disk and folder queries: free space, the system folder, removable disks (from the block devices
// under /sys) and the named root folders of the administrator commands.

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Agent/System/SystemHelpers.h"
#include "Agent/Util/Identity.h"
#include "System/File/File.h"

namespace Agent {

namespace {

// Block devices stacked on others (device mapper, software RAID) name theirs under "slaves";
// a few levels cover every real stack.
constexpr int kMaxSlaveDepth = 4;

std::string Resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The last component of where a link leads ("usb" for ".../bus/usb").
std::string LinkTargetName(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    buffer[length] = '\0';
    const char* slash = std::strrchr(buffer, '/');
    return slash ? slash + 1 : buffer;
}

std::vector<std::string> Slaves(const std::string& deviceFolder) {
    std::vector<std::string> out;
    const std::string folder = deviceFolder + "/slaves/";
    struct Collect {
        static bool Entry(const Vexmoor::File::DirEntry* entry) {
            static_cast<std::vector<std::string>*>(entry->context)->push_back(entry->name);
            return true;
        }
    };
    // Most devices have no such folder; walking a missing one would record a file error.
    if (!Vexmoor::File::IsDirectory(folder.c_str())) return out;
    Vexmoor::File::ProcessDirFast(folder.c_str(), &out, &Collect::Entry, false);
    for (std::string& name : out) name = folder + name;
    return out;
}

// Walks from the device's folder towards the root of the device tree: a disk that says it is
// removable, or anything on a USB bus, makes the device removable.
bool IsRemovableDeviceFolder(const std::string& devicesRoot, const std::string& deviceFolder, int depth) {
    std::string folder = Resolved(deviceFolder);
    if (folder.empty()) return false;
    for (const std::string& slave : Slaves(folder)) {
        if (depth < kMaxSlaveDepth && IsRemovableDeviceFolder(devicesRoot, slave, depth + 1)) return true;
    }
    while (folder.size() > devicesRoot.size() && folder.compare(0, devicesRoot.size(), devicesRoot) == 0 &&
           folder[devicesRoot.size()] == '/') {
        if (FirstLine(folder + "/removable") == "1") return true;
        if (LinkTargetName(folder + "/subsystem") == "usb") return true;
        folder.resize(folder.rfind('/'));
    }
    return false;
}

// File systems without a block device of their own (btrfs subvolumes and the like) show an
// anonymous device number; their mount source names the real device.
bool MountSourceDevice(dev_t device, dev_t* out) {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string source = FindMountSource(text.str(), major(device), minor(device));
    struct stat st;
    if (source.compare(0, 5, "/dev/") != 0 || ::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return false;
    }
    *out = st.st_rdev;
    return true;
}

constexpr std::uint32_t Fnv1a(const char* text) {
    std::uint32_t hash = 2166136261u;
    for (; *text; ++text) {
        hash ^= static_cast<unsigned char>(*text);
        hash *= 16777619u;
    }
    return hash;
}

std::mutex g_lookupLock;
ProductFolderLookup& Lookup() {
    static ProductFolderLookup lookup;
    return lookup;
}

std::string MenuFolder() {
    const std::string library = Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Library);
    return library.empty() ? std::string() : library + "/applications";
}

}  // namespace

std::string FindMountSource(const std::string& mountinfo, unsigned major, unsigned minor) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%u:%u", major, minor);
    std::istringstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted) continue;
        // Only the first mount of the device counts; one without the separator names no source.
        const size_t separator = line.find(" - ");
        if (separator == std::string::npos) return {};
        std::istringstream tail(line.substr(separator + 3));
        std::string type, source;
        tail >> type >> source;
        return source;
    }
    return {};
}

bool IsLowOnDiskSpaceAt(const char* path) {
    return Vexmoor::File::GetFreeSpace(path) < kLowDiskSpaceBytes;
}

bool IsLowOnDiskSpace() {
    return IsLowOnDiskSpaceAt(GetAgentBundlePath().c_str());
}

bool IsUnderSystemFolder(const char* path) {
    if (!path) return false;
    char system[1024];
    char copy[1024];
    Vexmoor::File::PathToForwardSlashes("/System", system, sizeof system);
    Vexmoor::File::PathToForwardSlashes(path, copy, sizeof copy);
    return ::strncasecmp(copy, system, std::strlen(system)) == 0;
}

bool IsRemovableBlockDevice(const std::string& sysRoot, unsigned major, unsigned minor) {
    const std::string root = Resolved(sysRoot);
    if (root.empty()) return false;
    char name[64];
    std::snprintf(name, sizeof name, "/dev/block/%u:%u", major, minor);
    return IsRemovableDeviceFolder(root + "/devices", root + name, 0);
}

bool IsRemovableVolume(const char* path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return false;
    dev_t device = st.st_dev;
    if (major(device) == 0 && !MountSourceDevice(device, &device)) return false;
    return IsRemovableBlockDevice("/sys", major(device), minor(device));
}

void SetProductFolderLookup(ProductFolderLookup lookup) {
    std::lock_guard<std::mutex> hold(g_lookupLock);
    Lookup() = std::move(lookup);
}

ProductFolderLookup GetProductFolderLookup() {
    std::lock_guard<std::mutex> hold(g_lookupLock);
    return Lookup();
}

bool ResolveRootFolder(const char* rootName, const char* product, std::string* out) {
    if (!rootName || !out) return false;
    std::string folder;
    const std::uint32_t hash = Fnv1a(rootName);
    const auto is = [&](const char* name) { return hash == Fnv1a(name) && std::strcmp(rootName, name) == 0; };
    if (is(kRootInstallFolder)) {
        if (!product || !*product) return false;
        ProductFolderLookup lookup;
        {
            std::lock_guard<std::mutex> hold(g_lookupLock);
            lookup = Lookup();
        }
        if (!lookup || !lookup(product, &folder)) return false;
    } else if (is(kRootDesktop) || is(kRootCommonDesktop)) {
        folder = Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Desktop);
    } else if (is(kRootProgramsMenu) || is(kRootCommonProgramsMenu)) {
        folder = MenuFolder();
    } else {
        return false;
    }
    if (folder.empty()) return false;
    *out = folder;
    return true;
}

}  // namespace Agent
