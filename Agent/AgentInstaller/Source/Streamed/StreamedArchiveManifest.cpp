/*
 * Finds and changes a streamed archive's item in the process's manifest. A path is first made
 * absolute and canonical, then turned into the id that keys the item, and the lookup and the
 * change happen under one hold of the manifest's lock. Callers get copies, never pointers into the
 * manifest. Without a loaded manifest the item functions return false or do nothing.
 */
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveManifest.h"

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PathId.h"

using Vexmoor::Streaming::GetManifest;
using Vexmoor::Streaming::ManifestInfo;
using Vexmoor::Streaming::Manifests::FileItem;

namespace {

// Called with the manifest's lock held; neither this nor ManifestPath takes it.
uint32_t KeyOf(ManifestInfo*, const std::string& path) {
    return Vexmoor::Streaming::GetPathId(ManifestPath(path).c_str());
}

}  // namespace

std::string ManifestPath(const std::string& path) {
    std::string posix = InstallerUtil::ToPosixPath(path);
    ManifestInfo* manifest = GetManifest();
    // With the base directory "/games/x", "Data/Base.pkv" becomes "/games/x/Data/Base.pkv".
    // Without a manifest or a base directory a relative path stays relative.
    if (!posix.empty() && posix[0] != '/' && manifest && !manifest->baseDirectory.empty()) {
        std::string base = manifest->baseDirectory;
        if (base.back() != '/') base += '/';
        posix = base + posix;
    }
    return Vexmoor::Streaming::CanonicalPath(posix.c_str());
}

bool GetManifestItemState(const std::string& path, ManifestItemState* state) {
    ManifestInfo* manifest = GetManifest();
    if (!manifest) return false;
    Vexmoor::Lock::ScopedLock guard(manifest->lock);
    const FileItem* item = manifest->FindFileItem(KeyOf(manifest, path));
    if (!item) return false;
    // A null state turns the call into a plain test of whether the path is listed.
    if (state) *state = {item->enabled, uint64_t(item->size), item->fileVersion};
    return true;
}

bool SetManifestItemEnabled(const std::string& path, bool enabled) {
    ManifestInfo* manifest = GetManifest();
    if (!manifest) return false;
    Vexmoor::Lock::ScopedLock guard(manifest->lock);
    return manifest->SetFileItemEnabled(KeyOf(manifest, path), enabled);
}

bool SetManifestItemVersion(const std::string& path, int32_t version) {
    ManifestInfo* manifest = GetManifest();
    if (!manifest) return false;
    Vexmoor::Lock::ScopedLock guard(manifest->lock);
    FileItem* item = manifest->FindFileItem(KeyOf(manifest, path));
    if (!item) return false;
    item->SetFileVersion(version);
    return true;
}

bool CopyEnabledManifestItem(const std::string& path, FileItem* out) {
    ManifestInfo* manifest = GetManifest();
    if (!manifest) return false;
    Vexmoor::Lock::ScopedLock guard(manifest->lock);
    // A disabled item counts as absent here, unlike in GetManifestItemState, and the output is
    // left untouched.
    const FileItem* item = manifest->FindEnabledFileItem(KeyOf(manifest, path));
    if (!item) return false;
    if (out) *out = *item;
    return true;
}

bool AddManifestItem(const std::string& path, const FileItem& item) {
    ManifestInfo* manifest = GetManifest();
    if (!manifest) return false;
    Vexmoor::Lock::ScopedLock guard(manifest->lock);
    const uint32_t key = KeyOf(manifest, path);
    // A zero key is refused, and a listed path is not overwritten. Check and insertion share one
    // lock, so two callers cannot both add the same path.
    if (!key || manifest->FindFileItem(key)) return false;
    FileItem copy = item;
    // The source item may describe another path, so its name, local path and key are replaced
    // together to agree with this one.
    copy.name = path;
    copy.localPath = ManifestPath(path);
    copy.key = key;
    manifest->AddFileItem(key, copy);
    return true;
}

void RemoveManifestItem(const std::string& path) {
    ManifestInfo* manifest = GetManifest();
    if (!manifest) return;
    Vexmoor::Lock::ScopedLock guard(manifest->lock);
    manifest->RemoveFileItem(KeyOf(manifest, path));
}
