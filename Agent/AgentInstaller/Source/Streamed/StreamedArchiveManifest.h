// The streamed archive's item in the process's streaming manifest, by path (install-script or
// slash form; a relative path is taken against the manifest's folder). Streaming storage leaves a
// file alone while its item is disabled, so the installer disables the item around its own access
// to the archive's data file.
#pragma once

#include <cstdint>
#include <string>

#include "Packages/Streaming/Manifest.h"

struct ManifestItemState {
    bool enabled = false;
    uint64_t size = 0;
    int32_t fileVersion = 0;
};

// The item of the path, enabled or not; false when the manifest lists none.
bool GetManifestItemState(const std::string& path, ManifestItemState* state);
// False when the path is not listed.
bool SetManifestItemEnabled(const std::string& path, bool enabled);
bool SetManifestItemVersion(const std::string& path, int32_t version);
// A copy of the enabled item of the path.
bool CopyEnabledManifestItem(const std::string& path, Vexmoor::Streaming::Manifests::FileItem* item);
// Adds a copy under the path (name: the path, local path: its resolved slash form); false when the
// path is already listed.
bool AddManifestItem(const std::string& path, const Vexmoor::Streaming::Manifests::FileItem& item);
void RemoveManifestItem(const std::string& path);
// The path as the manifest keys it: absolute slash form.
std::string ManifestPath(const std::string& path);

// Disables the item for the life of the object and enables it again afterwards (whatever its
// state was, as the installer's flows do).
class ManifestItemDisabled {
public:
    explicit ManifestItemDisabled(std::string path) : path_(std::move(path)) {
        SetManifestItemEnabled(path_, false);
    }
    ~ManifestItemDisabled() { SetManifestItemEnabled(path_, true); }
    ManifestItemDisabled(const ManifestItemDisabled&) = delete;
    ManifestItemDisabled& operator=(const ManifestItemDisabled&) = delete;

private:
    std::string path_;
};
