/*
 * Turns the Agent's JSON replies into progress records and tells whether two records differ. Read
 * merges a reply into a record that may already hold values, so one record can take reply after
 * reply and keep what a later one leaves out. Equals then compares the plain values of two such
 * records, and CopyFrom carries a record's contents over to another. The two helpers at the top
 * serve the number lists of the install record.
 */
#include "Bootstrapper/AgentClient/Progress.h"

#include <cmath>
#include <limits>

namespace Agent {
inline namespace Client {

namespace {

// A number that is not finite (or out of range) reads as zero rather than as undefined behaviour.
int64_t TowardZero(double value) {
    if (!std::isfinite(value)) return 0;
    // Finite values from 9.2e18 up become the int64 limit instead of zero. The bound lies just
    // under 2^63 (about 9.223e18), so the cast below gets only values it can hold: 1e19 gives the
    // maximum, -1e19 the minimum.
    if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

// The numbers of an array member into the list; absent or no array leaves the list.
template <typename T>
void ReadNumberList(const ::Json::Object& reply, const char* key, std::vector<T>* list) {
    const ::Json::Element* member = reply.Find(key);
    if (!member || !member->IsArray()) return;
    // Cleared only once the member has proved to be an array: an empty array empties the list, a
    // member of another type leaves it.
    list->clear();
    for (const ::Json::Element& element : member->AsArray()) {
        // Skipped elements leave no gap: [1, "x", 3] becomes {1, 3}.
        if (!element.IsNumber()) continue;
        // Integer lists drop the fraction (2.9 becomes 2), while the thresholds keep theirs.
        if constexpr (std::is_integral_v<T>)
            list->push_back(TowardZero(element.AsNumber()));
        else
            list->push_back(element.AsNumber());
    }
}

}  // namespace

// Progress is compared exactly, so the smallest step counts as a difference. The system
// requirements take no part either.
bool InstallProgressInfo::Equals(const InstallProgressInfo& a, const InstallProgressInfo& b) {
    return a.state == b.state && a.error == b.error && a.progress == b.progress &&
           a.playableProgress == b.playableProgress && a.timePlayable == b.timePlayable &&
           a.timeComplete == b.timeComplete && a.downloadRate == b.downloadRate &&
           a.downloadRemaining == b.downloadRemaining && a.playable == b.playable &&
           a.updateApplied == b.updateApplied && a.size == b.size;
}

void InstallProgressInfo::Read(const ::Json::Object& reply, InstallProgressInfo* record) {
    int32_t number = 0;
    // The scratch number is stored only when the getter reports success, so its leftover from an
    // earlier key never reaches a field. The cast wraps negative numbers: -1 is stored as
    // 4294967295.
    if (Json::GetInt(reply, "state", &number)) record->state = uint32_t(number);
    if (Json::GetInt(reply, "error", &number)) record->error = uint32_t(number);
    const ::Json::Element* details = reply.Find("error_details");
    if (details && details->IsObject()) {
        // Emptied first, so that no detail of an earlier error stays among the new ones.
        record->errorDetails.clear();
        ReadStringMap(details->AsObject(), &record->errorDetails);
    }
    Json::GetNumber(reply, "progress", &record->progress);
    Json::GetNumber(reply, "playable_progress", &record->playableProgress);
    if (Json::GetInt(reply, "time_playable", &number)) record->timePlayable = uint32_t(number);
    if (Json::GetInt(reply, "time_complete", &number)) record->timeComplete = uint32_t(number);
    if (Json::GetInt(reply, "download_rate", &number)) record->downloadRate = uint32_t(number);
    Json::GetInt64(reply, "download_remaining", &record->downloadRemaining);
    Json::GetString(reply, "error_message", &record->errorMessage);
    const ::Json::Element* requirements = reply.Find("system_requirements");
    // Three cases: an absent key resets the requirements, an object is parsed into them, and a
    // value of another type leaves them alone.
    if (!requirements) {
        record->systemRequirements = SystemRequirements();
    } else if (requirements->IsObject()) {
        ParseSystemRequirements(requirements->AsObject(), &record->systemRequirements);
    }
    ReadNumberList(reply, "thresholds", &record->thresholds);
    Json::GetBool(reply, "playable", &record->playable);
    Json::GetBool(reply, "update_applied", &record->updateApplied);
    Json::GetInt64(reply, "size", &record->size);
    ReadNumberList(reply, "download_total", &record->downloadTotal);
    ReadNumberList(reply, "download_current", &record->downloadCurrent);
    ReadNumberList(reply, "update_total", &record->updateTotal);
    ReadNumberList(reply, "update_current", &record->updateCurrent);
}

void InstallProgressInfo::CopyFrom(const InstallProgressInfo& o) {
    state = o.state;
    error = o.error;
    errorDetails = o.errorDetails;
    progress = o.progress;
    playableProgress = o.playableProgress;
    timePlayable = o.timePlayable;
    timeComplete = o.timeComplete;
    downloadRate = o.downloadRate;
    downloadRemaining = o.downloadRemaining;
    errorMessage = o.errorMessage;
    systemRequirements = o.systemRequirements;
    thresholds = o.thresholds;
    playable = o.playable;
    updateApplied = o.updateApplied;
    size = o.size;
    downloadTotal = o.downloadTotal;
    downloadCurrent = o.downloadCurrent;
    updateTotal = o.updateTotal;
    updateCurrent = o.updateCurrent;
    // Read has no key for this field, so copying carries over whatever was set elsewhere. A field
    // added to the struct needs its own line here.
    previousError = o.previousError;
}

// Covers the four fields that Read fills, so a change made by a reply shows here.
bool BackfillProgressInfo::Equals(const BackfillProgressInfo& a, const BackfillProgressInfo& b) {
    return a.state == b.state && a.error == b.error && a.progress == b.progress && a.paused == b.paused;
}

void BackfillProgressInfo::Read(const ::Json::Object& reply, BackfillProgressInfo* record) {
    int32_t number = 0;
    if (Json::GetInt(reply, "state", &number)) record->state = uint32_t(number);
    if (Json::GetInt(reply, "error", &number)) record->error = uint32_t(number);
    Json::GetNumber(reply, "progress", &record->progress);
    Json::GetBool(reply, "paused", &record->paused);
}

// Assigns field by field because the reference count belongs to the object, not to its contents.
void BackfillProgressInfo::CopyFrom(const BackfillProgressInfo& o) {
    state = o.state;
    error = o.error;
    previousError = o.previousError;
    progress = o.progress;
    paused = o.paused;
}

}  // namespace Client
}  // namespace Agent
