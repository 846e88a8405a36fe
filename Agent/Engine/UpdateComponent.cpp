/*
 * Keeps a component's source number and thresholds under one lock, so that threads can set and
 * read them at the same time. GetThresholds returns a copy, which stays valid after the lock is
 * released.
 */
#include "Agent/Engine/UpdateComponent.h"

namespace Agent {

void IUpdateComponent::SetThresholds(const std::vector<int32_t>& thresholds) {
    std::lock_guard<std::mutex> hold(fieldsLock_);
    thresholds_ = thresholds;
    // An empty list counts as given too.
    thresholdsGiven_ = true;
}

void IUpdateComponent::SetSource(int32_t source) {
    std::lock_guard<std::mutex> hold(fieldsLock_);
    source_ = source;
}

int32_t IUpdateComponent::GetSource() const {
    std::lock_guard<std::mutex> hold(fieldsLock_);
    return source_;
}

bool IUpdateComponent::HasThresholds() const {
    std::lock_guard<std::mutex> hold(fieldsLock_);
    return thresholdsGiven_;
}

std::vector<int32_t> IUpdateComponent::GetThresholds() const {
    std::lock_guard<std::mutex> hold(fieldsLock_);
    return thresholds_;
}

}  // namespace Agent
