// The published state of an on-demand update: what GET /update/<uid> and /install/<uid> answer
// while a product downloads and patches. The bootstrapper's and the launcher's clients draw their
// progress bars from these members, so their names, types, order and conditions are a wire format.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {

// State codes of the record.
constexpr int32_t kOnDemandIdle = 1000;
constexpr int32_t kOnDemandWaitingForInstall = 1002;
constexpr int32_t kOnDemandCreatingComponents = 1003;
constexpr int32_t kOnDemandComplete = 1004;
constexpr int32_t kOnDemandRefreshing = 1007;
constexpr int32_t kOnDemandReset = 1008;
constexpr int32_t kOnDemandImpeded = 1100;
constexpr int32_t kOnDemandFailed = 1200;
constexpr int32_t kOnDemandCanceled = 1202;

struct OnDemandStatus {
    OnDemandStatus() { Reset(); }

    // Back to a fresh record; the baseline stays.
    void Reset();
    // Adds the members to the reply by name (a member already there is replaced in place).
    void WriteStatus(::Json::Object& reply);

    // Every field below is read and written under this lock.
    std::recursive_mutex lock;

    bool playable = false;
    double progress = 0;
    double playableProgress = 0;
    int32_t timePlayable = 0;
    int32_t timeComplete = 0;
    std::vector<double> thresholds;
    int64_t downloadRate = 0;
    int64_t downloadRemaining = 0;
    std::vector<int64_t> downloadTotal;
    std::vector<int64_t> downloadCurrent;
    std::vector<int32_t> updateTotal;
    std::vector<int32_t> updateCurrent;
    int32_t error = 0;
    std::string errorMessage;
    int32_t state = kOnDemandReset;
    bool impeded = false;
    bool patchApplicationComplete = false;
    bool downloadComplete = false;
    bool backgroundDownloadAvailable = false;
    bool hasPendingRebase = false;
    bool needsMigration = false;
    std::string baseline;
};

}  // namespace Agent
