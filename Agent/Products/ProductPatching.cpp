// The values of the product record that the patcher reads, and the launch-binary checks.
#include "Agent/Products/Product.h"

namespace Agent {

const char* Product::GetFinalArchivePattern() {
    return "(?P<game>\\w+)-(?P<srcbuild>\\d+)-(?P<build>\\d+)-(?P<platform>\\w+)-final\\.pkv$";
}

std::string Product::GetUpdateRegex() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return updateRegex_;
}

std::string Product::GetUpdateIdentifier() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return updateIdentifier_;
}

std::string Product::GetArchiveOverrideSubpath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return archiveOverrideSubpath_;
}

bool Product::GetBaseUpdateFilesDir(std::string* out) const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    if (out) *out = hasBaseUpdateFilesDir_ ? baseUpdateFilesDir_ : std::string();
    return hasBaseUpdateFilesDir_;
}

bool Product::PerformsOggToWav() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return performOggToWav_;
}

bool Product::UsesFullpathHash() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return fullpathHash_;
}

void Product::AddLaunchBinaryCheck(LaunchBinaryCheck check) {
    if (!check) return;
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    launchBinaryChecks_.push_back(std::move(check));
}

bool Product::CanReplaceLaunchBinary() {
    std::vector<LaunchBinaryCheck> checks;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        checks = launchBinaryChecks_;
    }
    // Asked without the record's lock: a handler may read the product.
    for (const LaunchBinaryCheck& check : checks)
        if (!check(*this)) return false;
    return true;
}

}  // namespace Agent
