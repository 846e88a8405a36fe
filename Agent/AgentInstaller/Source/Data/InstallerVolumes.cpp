/*
 * Finds ejectable volumes and answers whether a path lies on one, along with two helpers for the
 * file mode mask and the install folder's permissions. Queries go through a replaceable volume
 * source; the default one reads the mount table and lets an installed callback decide which mount
 * points are removable. Source and callback are process-wide atomic pointers.
 */
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"

#include <strings.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "System/File/File.h"

namespace {

std::atomic<VolumeSource*> g_source{nullptr};
std::atomic<bool (*)(const char*)> g_removable{nullptr};

// "\040" and the like in /proc/self/mountinfo.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash. "\040" is octal for 32, a space; a backslash
        // without three octal digits behind it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

class SystemVolumes : public VolumeSource {
public:
    std::vector<EjectableVolume> ListEjectableVolumes() override {
        std::vector<EjectableVolume> volumes;
        auto check = g_removable.load();
        // Without an installed check nothing counts as ejectable, so the list is empty.
        if (!check) return volumes;
        std::ifstream in("/proc/self/mountinfo");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, mountPoint;
            if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
            // Unescaped before the check, which needs the real path, as in "/media/My Disc" for
            // "/media/My\040Disc".
            mountPoint = UnescapeMountField(mountPoint);
            if (mountPoint == "/" || !check(mountPoint.c_str())) continue;
            EjectableVolume volume;
            // The last path component serves as the volume name, "My Disc" for "/media/My Disc".
            // The slash added to mountPath lets callers append a relative path directly.
            volume.name = mountPoint.substr(mountPoint.find_last_of('/') + 1);
            volume.mountPath = mountPoint + "/";
            volumes.push_back(volume);
        }
        return volumes;
    }
    bool IsOnEjectableVolume(const std::string& path) override {
        auto check = g_removable.load();
        return check && check(path.c_str());
    }
};

VolumeSource& Source() {
    static SystemVolumes system;
    VolumeSource* source = g_source.load();
    return source ? *source : system;
}

}  // namespace

// Keeps the bare pointer without taking ownership, so the source must outlive its use; null brings
// back the system volumes.
void SetVolumeSource(VolumeSource* source) {
    g_source.store(source);
}

void SetRemovableVolumeCheck(bool (*check)(const char* path)) {
    g_removable.store(check);
}

// Stops at the first volume for which the callback returns true. The volume reference is valid
// only during that call.
void EnumerateEjectableVolumes(bool (*callback)(const EjectableVolume& volume, void* context),
                               void* context) {
    for (const EjectableVolume& volume : Source().ListEjectableVolumes())
        if (callback(volume, context)) return;
}

std::string FindEjectableVolume(const std::string& name, const std::string& subPath) {
    struct Search {
        const std::string& name;
        const std::string& subPath;
        std::string found;
    } search{name, subPath, {}};
    // The callback is a plain function pointer, so the lambda can't capture and its state travels
    // through context. An empty name or subPath drops that condition; names compare without regard
    // to case.
    EnumerateEjectableVolumes(
        [](const EjectableVolume& volume, void* context) {
            auto* s = static_cast<Search*>(context);
            if (!s->name.empty() && ::strcasecmp(s->name.c_str(), volume.name.c_str()) != 0) return false;
            if (!s->subPath.empty() &&
                Vexmoor::File::Exists((volume.mountPath + InstallerUtil::ToPosixPath(s->subPath)).c_str()) ==
                    Vexmoor::File::KindNone)
                return false;
            s->found = InstallerUtil::ToInstallerPath(volume.mountPath);
            return true;
        },
        &search);
    return search.found;
}

bool IsOnEjectableMedia(const std::string& path) {
    return Source().IsOnEjectableVolume(InstallerUtil::ToPosixPath(path));
}

bool InstallerUtil::IsOnEjectableMedia(const std::string& path) {
    const std::string p = ToPosixPath(path);
    // Anything that isn't an existing regular file, a missing path or a folder included, is
    // reported as being on ejectable media.
    if (Vexmoor::File::Exists(p.c_str()) != Vexmoor::File::KindFile) return true;
    // The leading :: picks the global function; without it the call would resolve to this same
    // function and recurse.
    return ::IsOnEjectableMedia(p);
}

// Reads the process umask from procfs and leaves it unchanged. A line "Umask: 0022" is parsed as
// octal, giving 022, which is also the fallback when no such line is found.
mode_t ClearFileCreationMask() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

InstallerStatus SetInstallFolderPermissions() {
    const std::string folder = InstallerUtil::ToPosixPath(InstallerUtil::GetDefaultInstallLocation());
    // The mode is changed only if the access check fails first. If both fail, the result is a
    // warning, not an error.
    if (Vexmoor::File::CheckAccess(folder.c_str(), 2) || Vexmoor::File::MakeWorldWritable(folder.c_str()))
        return {};
    return InstallerStatus(
        kSeverityWarning,
        InstallerUtil::FormatString("Could not set permissions for folder %s", folder.c_str()),
        {kCodeNone, {}});
}
