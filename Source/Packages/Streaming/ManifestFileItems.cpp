// The walk over a manifest's file items in the order the manifest lists them.
#include <algorithm>
#include <vector>

#include "Packages/Streaming/Manifest.h"

namespace Vexmoor::Streaming {

bool ManifestInfo::EnumerateFileItems(FileItemCallback callback, void* user) {
    if (!callback) return true;
    Lock::ScopedLock guard(lock);
    // The items are kept by path identifier; callers number some archives by manifest order.
    std::vector<const Manifests::FileItem*> items;
    items.reserve(files.size());
    for (const auto& [key, item] : files) {
        (void)key;
        if (item && item->enabled && item->size > 0) items.push_back(item.get());
    }
    std::sort(items.begin(), items.end(), [](const Manifests::FileItem* a, const Manifests::FileItem* b) {
        return a->sequence < b->sequence;
    });
    for (const Manifests::FileItem* item : items)
        if (!callback(item->name.c_str(), std::uint32_t(item->flags), user)) return false;
    return true;
}

}  // namespace Vexmoor::Streaming
