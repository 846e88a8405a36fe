#include "Agent/Updating/OnDemandStatus.h"

#include <cmath>

namespace Agent {

namespace {

// A value that is not finite would make the reply unreadable for every client; it never leaves.
double Finite(double value) {
    return std::isfinite(value) ? value : 0.0;
}

template <typename T>
::Json::Element Numbers(const std::vector<T>& values) {
    ::Json::Array array;
    array.reserve(values.size());
    for (const T value : values) array.emplace_back(Finite(double(value)));
    return ::Json::Element(std::move(array));
}

}  // namespace

void OnDemandStatus::Reset() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    playable = false;
    progress = 0;
    playableProgress = 0;
    timePlayable = 0;
    timeComplete = 0;
    downloadRate = 0;
    downloadRemaining = 0;
    impeded = false;
    error = 0;
    state = kOnDemandReset;
    errorMessage.clear();
    thresholds.clear();
    downloadTotal.clear();
    downloadCurrent.clear();
    updateTotal.clear();
    updateCurrent.clear();
    patchApplicationComplete = false;
    downloadComplete = false;
    backgroundDownloadAvailable = false;
    hasPendingRebase = false;
    needsMigration = false;
}

void OnDemandStatus::WriteStatus(::Json::Object& reply) {
    using E = ::Json::Element;
    std::lock_guard<std::recursive_mutex> hold(lock);
    reply["playable"] = E(playable);
    reply["progress"] = E(Finite(progress));
    reply["playable_progress"] = E(Finite(playableProgress));
    if (!thresholds.empty())
        reply["thresholds"] = Numbers(std::vector<double>(thresholds.begin(), thresholds.end() - 1));
    reply["download_rate"] = E(double(downloadRate));
    reply["download_remaining"] = E(double(downloadRemaining));
    if (!downloadTotal.empty()) reply["download_total"] = Numbers(downloadTotal);
    if (!downloadCurrent.empty()) reply["download_current"] = Numbers(downloadCurrent);
    if (!updateTotal.empty()) reply["update_total"] = Numbers(updateTotal);
    if (!updateCurrent.empty()) reply["update_current"] = Numbers(updateCurrent);
    if (timePlayable != 0) reply["time_playable"] = E(double(timePlayable));
    if (timeComplete != 0) reply["time_complete"] = E(double(timeComplete));
    if (error != 0) reply["error"] = E(double(error));
    if (!errorMessage.empty()) reply["error_message"] = E(errorMessage);
    reply["state"] = E(double(impeded ? kOnDemandImpeded : error != 0 ? kOnDemandFailed : state));
    if (patchApplicationComplete) reply["patch_application_complete"] = E(true);
    if (downloadComplete) reply["download_complete"] = E(true);
    if (backgroundDownloadAvailable) reply["background_download_available"] = E(true);
    if (!baseline.empty()) reply["baseline"] = E(baseline);
    if (hasPendingRebase || needsMigration) reply["needs_rebase"] = E(true);
}

}  // namespace Agent
