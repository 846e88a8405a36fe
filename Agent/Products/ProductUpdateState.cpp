/*
 * Reads and writes the product's update progress, baseline, rebase and migration values, each call
 * under recordLock_. Texts are returned as copies, so a caller holds nothing that a later change
 * could alter. As each call locks by itself, a URI and a size read one after the other may belong
 * to different states of the record. A thread that holds productLock_ must already hold
 * recordLock_ before calling in, since the record lock comes first.
 */
#include "Agent/Products/Product.h"

namespace Agent {

double Product::GetUpdateProgress() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return updateProgress_;
}

// The value is stored as given, with no limit to a range.
void Product::SetUpdateProgress(double progress) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    updateProgress_ = progress;
}

double Product::GetUpdatePlayableProgress() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return updatePlayableProgress_;
}

void Product::SetUpdatePlayableProgress(double progress) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    updatePlayableProgress_ = progress;
}

void Product::SetBackgroundDownloadAvailable(bool available) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    backgroundDownloadAvailable_ = available;
}

bool Product::SupportsOffline() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return supportsOffline_;
}

std::string Product::GetBaseline() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return baseline_;
}

void Product::SetBaseline(const std::string& baseline) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    baseline_ = baseline;
}

std::string Product::GetRebaseTarget() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return rebaseInfo_.uri;
}

int64_t Product::GetRebaseSize() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return int64_t(rebaseInfo_.patchSize);
}

int64_t Product::GetMigrationSize() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return int64_t(migrationInfo_.patchSize);
}

// Gives the same text as GetRebaseTarget; both read rebaseInfo_.uri.
std::string Product::GetRebaseUri() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return rebaseInfo_.uri;
}

std::string Product::GetMigrationUri() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return migrationInfo_.uri;
}

}  // namespace Agent
