#include "Agent/Products/Product.h"

namespace Agent {

void Product::SetDownloadComplete(bool complete) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    downloadComplete_ = complete;
}

void Product::SetBackgroundDownloadComplete(bool complete) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    backgroundDownloadComplete_ = complete;
}

void Product::SetPatchApplicationComplete(bool complete) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    patchApplicationComplete_ = complete;
}

bool Product::UsesOldUpdater() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return useOldUpdater_;
}

}  // namespace Agent
