#include "Agent/Products/RemoteVersioner.h"

#include "System/Time/Time.h"

namespace Agent {

RemoteVersioner::RemoteVersioner(std::string patchUrl, std::string request)
    : patchUrl_(std::move(patchUrl)), request_(std::move(request)) {}

bool RemoteVersioner::Fetch() {
    // The exchange with the patch service belongs to the updating code; until it is there a
    // fetch cannot succeed.
    return false;
}

bool RemoteVersioner::IsEquivalent(const RemoteVersioner& other) const {
    return patchUrl_ == other.patchUrl_ && request_ == other.request_;
}

bool RemoteVersioner::IsFresh() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (fetchTime_ == 0) return false;
    return int64_t(Vexmoor::Time::GetNanoseconds()) - fetchTime_ < kFreshNanoseconds;
}

void RemoteVersioner::ClearFetchTime() {
    std::lock_guard<std::mutex> guard(lock_);
    fetchTime_ = 0;
}

void RemoteVersioner::MarkFetched() {
    const int64_t now = int64_t(Vexmoor::Time::GetNanoseconds());
    std::lock_guard<std::mutex> guard(lock_);
    fetchTime_ = now == 0 ? 1 : now;
}

SimpleRemoteVersioner::SimpleRemoteVersioner(const std::string& patchUrl, const std::string& productCode,
                                             InstalledBuild installed)
    : RemoteVersioner(patchUrl, "product=" + productCode), installed_(std::move(installed)) {}

OnDemandVersioner::OnDemandVersioner(const std::string& patchUrl, const std::string& productCode,
                                     const std::string& productTag)
    : RemoteVersioner(patchUrl, "product=" + productCode + "\n" + productTag) {}

}  // namespace Agent
