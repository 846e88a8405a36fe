// The progress of an install or update and of a background download as the Agent reports it in
// its task replies, with the readers that fill them and the comparison that decides whether a
// reply is news.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/ClientRecords.h"
#include "Shared/Json/Json.h"
#include "System/Lock/RefCounted.h"

namespace Agent {
inline namespace Client {

// Task states of the Agent's replies that the client acts on.
inline constexpr uint32_t kTaskReset = 1000;
inline constexpr uint32_t kTaskRunning = 1003;
inline constexpr uint32_t kTaskComplete = 1004;
inline constexpr uint32_t kTaskIdle = 1008;
inline constexpr uint32_t kTaskDone = 1009;
inline constexpr uint32_t kTaskRestart = 1100;
inline constexpr uint32_t kTaskEnded = 1200;
// A version request for which there is nothing to check.
inline constexpr int32_t kNothingToCheck = 2426;

struct InstallProgressInfo : Vexmoor::Lock::RefCounted {
    uint32_t state = 0;
    uint32_t error = 0;
    std::map<std::string, std::string> errorDetails;
    double progress = 0;
    double playableProgress = 0;
    uint32_t timePlayable = 0;
    uint32_t timeComplete = 0;
    uint32_t downloadRate = 0;
    int64_t downloadRemaining = 0;
    std::string errorMessage;
    SystemRequirements systemRequirements;
    std::vector<double> thresholds;
    bool playable = false;
    bool updateApplied = false;
    int64_t size = 0;
    std::vector<int64_t> downloadTotal;
    std::vector<int64_t> downloadCurrent;
    std::vector<int64_t> updateTotal;
    std::vector<int64_t> updateCurrent;
    uint32_t previousError = 0;  // the error before the last change; never read

    // The lists, maps, texts and the previous error take no part.
    static bool Equals(const InstallProgressInfo& a, const InstallProgressInfo& b);
    // Every key present, in the table's order; an absent key leaves the field, but an absent
    // "system_requirements" empties it.
    static void Read(const ::Json::Object& reply, InstallProgressInfo* record);
    // Copies every field but the reference count.
    void CopyFrom(const InstallProgressInfo& other);
};

struct BackfillProgressInfo : Vexmoor::Lock::RefCounted {
    uint32_t state = 0;
    uint32_t error = 0;
    int32_t previousError = 0;  // never read
    double progress = 0;
    bool paused = false;

    static bool Equals(const BackfillProgressInfo& a, const BackfillProgressInfo& b);
    static void Read(const ::Json::Object& reply, BackfillProgressInfo* record);
    void CopyFrom(const BackfillProgressInfo& other);
};

}  // namespace Client
}  // namespace Agent
