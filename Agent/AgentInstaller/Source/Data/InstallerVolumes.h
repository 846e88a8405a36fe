// Removable (ejectable) volumes for disc installs, and the folder-permission
// helpers of installer start-up. The volumes come from a source: by default
// the system's mounts, each asked of the removable-disk check that the Agent
// installs (SetRemovableVolumeCheck); tests install a source of their own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

struct EjectableVolume {
    std::string name;       // the volume's name (its mount folder's last component)
    std::string mountPath;  // its root folder, slash form with a trailing "/"
};

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    virtual std::vector<EjectableVolume> ListEjectableVolumes() = 0;
    // Whether the path's volume is ejectable; false when that cannot be told.
    virtual bool IsOnEjectableVolume(const std::string& path) = 0;
};

// Null goes back to the system's mounts. The source must outlive its use.
void SetVolumeSource(VolumeSource* source);
// The question asked of each mount by the system source; none installed: nothing is ejectable.
void SetRemovableVolumeCheck(bool (*check)(const char* path));

// Calls back with each ejectable volume until the callback answers true.
void EnumerateEjectableVolumes(bool (*callback)(const EjectableVolume& volume, void* context), void* context);
// The first ejectable volume with that name (case ignored; empty: any) holding
// the sub-path (empty: none), as its root folder in install-script form; empty when none.
std::string FindEjectableVolume(const std::string& name, const std::string& subPath);
// The path's volume is ejectable.
bool IsOnEjectableMedia(const std::string& path);

// The process's file-creation mask. It is read, never changed: other threads
// rely on it, and the installer gives its folders explicit modes instead.
mode_t ClearFileCreationMask();
// Makes the default install location writable for everyone when it is not
// writable; a warning "Could not set permissions for folder %s" when that fails.
InstallerStatus SetInstallFolderPermissions();

namespace InstallerUtil {
// For an existing path: whether its volume is ejectable; true for anything else.
bool IsOnEjectableMedia(const std::string& path);
}  // namespace InstallerUtil
