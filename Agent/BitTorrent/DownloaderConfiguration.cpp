/*
 * Answers the torrent session's settings from two sources: texts in a settings store, read afresh
 * at each request, and values held in memory behind one recursive mutex. The constructor first
 * passes the defaults to the store and then takes the listen ports from it. The typed getters
 * choose the source by setting index and give an empty result for an index they do not handle.
 * Several setters also append a line with the old and new value to a change log, which grows until
 * ClearChangeLog empties it.
 */
#include "Agent/BitTorrent/DownloaderConfiguration.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Downloader {

namespace {

// Indexed by the setting constants, so the order here must match their numbering: a name moved or
// inserted alone would make other settings read the wrong store entry. Too few names still compile
// and leave null pointers at the end.
constexpr const char* kNames[kSettingCount] = {
    "EnableOutgoingTCP",
    "EnableOutgoingUTP",
    "EnableIncomingTCP",
    "EnableIncomingUTP",
    "StrictEndGameMode",
    "URLSeedWaitRetry",
    "UserAgent",
    "ConnectionsLimit",
    "ConnectionSpeed",
    "MaxPeerListSize",
    "MaxPausedPeerListSize",
    "MaxPexPeers",
    "EnablePex",
    "EnableFullFileCheck",
    "DownloadRateLimit",
    "LocalDownloadRateLimit",
    "UploadRateLimit",
    "LocalUploadRateLimit",
    "ListenPortMin",
    "ListenPortMax",
    "EnableP2P",
    "NumActiveWebSeeds",
    "NumTestingWebSeeds",
    "IntervalBetweenPerformanceAlerts",
    "ReportEnabled",
    "ReportPercentage",
    "ReportHost",
    "ReportBucket",
    "ReportStatsInterval",
    "ReportSubmissionInterval",
    "ReportDetailLevel",
    "UrlSeedBanDuration",
};

// Store defaults, in the order the constructor writes them.
const struct {
    // An index into kNames, so a row finds its name by this value and not by its own place in the
    // table.
    int32_t index;
    const char* value;
} kStoreDefaults[] = {
    {kEnableOutgoingTCP, "1"},
    {kEnableIncomingTCP, "1"},
    {kEnableOutgoingUTP, "1"},
    {kEnableIncomingUTP, "1"},
    {kURLSeedWaitRetry, "5"},
    {kUrlSeedBanDuration, "1"},
    {kConnectionsLimit, "50"},
    {kConnectionSpeed, "6"},
    {kMaxPeerListSize, "300"},
    {kMaxPausedPeerListSize, "300"},
    {kMaxPexPeers, "10"},
    {kEnablePex, "1"},
    {kIntervalBetweenPerformanceAlerts, "120"},
    {kReportEnabled, "0"},
    {kReportPercentage, "0"},
    {kReportBucket, kDefaultReportBucket},
    {kReportStatsInterval, "20"},
    {kReportSubmissionInterval, "360"},
    {kReportDetailLevel, "3"},
    {kNumActiveWebSeeds, "5"},
    {kNumTestingWebSeeds, "2"},
};

// The change list keeps each text to at most 1023 characters.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Longer results are cut without notice, because vsnprintf writes at most the buffer size
// including the terminating zero. Arguments must be plain C types, hence the c_str() calls at the
// callers.
std::string Format(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

const char* TrueFalse(bool value) {
    return value ? "true" : "false";
}

// The thresholds 5 and 10 give " | 5 10 | "; an empty list gives " | | ".
std::string ThresholdText(const std::vector<int32_t>& thresholds) {
    std::string text = " | ";
    for (int32_t threshold : thresholds) text += std::to_string(threshold) + " ";
    return text + "| ";
}

std::string RateLimitText(const RateLimits& limits) {
    return Format(" | local_upload: %d, local_download: %d, remote_upload: %d, remote_download: %d | ",
                  limits.localUpload, limits.localDownload, limits.upload, limits.download);
}

}  // namespace

// The range check covers negative indexes too; callers must expect null for an unknown setting.
const char* SettingName(int32_t index) {
    return index >= 0 && index < kSettingCount ? kNames[index] : nullptr;
}

Configuration::Configuration(SettingsStore& store, std::string agentVersion)
    : store_(store), agentVersion_(std::move(agentVersion)) {
    // The returned texts are dropped: the call is made for its effect on the store, since
    // StoredString later asks for the same names with an empty default.
    for (const auto& setting : kStoreDefaults) store_.GetString(kNames[setting.index], setting.value);
    // Both ports are read once and kept, so GetListenPorts answers from memory and does not ask
    // the store again.
    listenPorts_.first = store_.GetInt(kNames[kListenPortMin], 6881);
    listenPorts_.second = store_.GetInt(kNames[kListenPortMax], 6999);
}

// An unknown index gives an empty text, which StoredInt turns into 0 and StoredBool into false.
std::string Configuration::StoredString(int32_t index) {
    const char* name = SettingName(index);
    return name != nullptr ? store_.GetString(name, "") : std::string();
}

// Leading digits count and the rest is ignored: "12x" gives 12, while "abc" or an empty text gives
// 0.
int32_t Configuration::StoredInt(int32_t index) {
    // As atoi reads it, without wrapping beyond the int range.
    const long value = std::strtol(StoredString(index).c_str(), nullptr, 10);
    // Where long has 64 bits, "3000000000" parses whole and is clamped here to 2147483647; a bare
    // cast would turn it negative.
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// Only the exact text "1" is true; "true", "01" or an empty text are false.
bool Configuration::StoredBool(int32_t index) {
    return StoredString(index) == "1";
}

// Tuning values come from the store, but the connection limit and the four rates come from the
// limits last given to SetRateLimits. Each of those calls takes the lock separately, so reading
// two limits in a row may straddle a change; GetRateLimits returns one consistent set.
FoundSetting<int32_t> Configuration::GetIntSetting(int32_t index) {
    switch (index) {
        case kURLSeedWaitRetry:
        case kConnectionSpeed:
        case kMaxPeerListSize:
        case kMaxPausedPeerListSize:
        case kMaxPexPeers:
        case kNumActiveWebSeeds:
        case kNumTestingWebSeeds:
        case kIntervalBetweenPerformanceAlerts:
        case kReportPercentage:
        case kReportStatsInterval:
        case kReportSubmissionInterval:
        case kReportDetailLevel:
        case kUrlSeedBanDuration:
            return {true, StoredInt(index)};
        case kConnectionsLimit:
            return {true, GetRateLimits().connections};
        case kDownloadRateLimit:
            return {true, GetRateLimits().download};
        case kLocalDownloadRateLimit:
            return {true, GetRateLimits().localDownload};
        case kUploadRateLimit:
            return {true, GetRateLimits().upload};
        case kLocalUploadRateLimit:
            return {true, GetRateLimits().localUpload};
        default:
            return {};
    }
}

FoundSetting<bool> Configuration::GetBoolSetting(int32_t index) {
    switch (index) {
        case kEnableOutgoingTCP:
        case kEnableOutgoingUTP:
        case kEnableIncomingTCP:
        case kEnableIncomingUTP:
        case kEnablePex:
        case kReportEnabled:
            return {true, StoredBool(index)};
        // Fixed to false, whatever the store holds under that name.
        case kStrictEndGameMode:
            return {true, false};
        case kEnableFullFileCheck:
            return {true, GetForceFullFileCheck()};
        case kEnableP2P:
            return {true, IsP2PEnabled()};
        default:
            return {};
    }
}

FoundSetting<std::string> Configuration::GetStringSetting(int32_t index) {
    switch (index) {
        case kUserAgent:
            // The version "1.2.3" gives "VexmoorAgent/1.2.3".
            return {true, Format("VexmoorAgent/%s", agentVersion_.c_str())};
        case kReportHost:
        case kReportBucket:
            // Read for the engine only; the session has no such setting.
            return {false, StoredString(index)};
        default:
            return {};
    }
}

std::string Configuration::ReportHost() {
    return store_.GetString(kNames[kReportHost], "");
}

std::string Configuration::ReportBucket() {
    return store_.GetString(kNames[kReportBucket], kDefaultReportBucket);
}

int32_t Configuration::ReportStatsInterval() {
    return StoredInt(kReportStatsInterval);
}

int32_t Configuration::ReportSubmissionInterval() {
    return StoredInt(kReportSubmissionInterval);
}

bool Configuration::IsReportingEnabled() {
    // The flag alone is not enough: with no host stored, reporting counts as disabled.
    return StoredBool(kReportEnabled) && !ReportHost().empty();
}

bool Configuration::IsP2PEnabled() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return updateP2PEnabled_;
}

bool Configuration::GetForceFullFileCheck() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return forceFullFileCheck_;
}

int32_t Configuration::GetStopAtBin() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return stopAtBin_;
}

bool Configuration::GetUseSparse() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return useSparse_;
}

std::pair<int32_t, int32_t> Configuration::GetListenPorts() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return listenPorts_;
}

RateLimits Configuration::GetRateLimits() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return rateLimits_;
}

std::vector<std::string> Configuration::GetTags() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return tags_;
}

// The match is exact and case-sensitive, so "next" does not count.
bool Configuration::HasNextTag() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::find(tags_.begin(), tags_.end(), "NEXT") != tags_.end();
}

// An empty path means none was set, so callers get no value and not an empty text.
std::optional<std::string> Configuration::GetPriorityFilePath() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (priorityFilePath_.empty()) return std::nullopt;
    return priorityFilePath_;
}

// A position past the end answers kNoThreshold, so callers need not know how many thresholds are
// set.
int32_t Configuration::GetThreshold(size_t which) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return which < thresholds_.size() ? thresholds_[which] : kNoThreshold;
}

std::vector<int32_t> Configuration::GetThresholds() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return thresholds_;
}

// Takes no lock itself; the setters call it while holding mutex_.
void Configuration::Record(std::string text) {
    changeLog_.push_back(std::move(text));
}

void Configuration::SetStopAtBin(int32_t bin) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Recorded before the assignment, because the text reads the previous value from the member.
    Record(Format("Change stop_at_bin - previous: %d new: %d", stopAtBin_, bin));
    stopAtBin_ = bin;
}

void Configuration::SetUpdateP2PEnabled(bool enabled) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Record(Format("Change update_p2p_enabled - previous: %s new: %s", TrueFalse(updateP2PEnabled_),
                  TrueFalse(enabled)));
    updateP2PEnabled_ = enabled;
}

void Configuration::SetForceFullFileCheck(bool force) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Record(Format("Change force_full_file_check - previous: %s new: %s", TrueFalse(forceFullFileCheck_),
                  TrueFalse(force)));
    forceFullFileCheck_ = force;
}

void Configuration::SetRateLimits(const RateLimits& limits) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Record(Format("Change rate_limits - previous: %s new: %s", RateLimitText(rateLimits_).c_str(),
                  RateLimitText(limits).c_str()));
    rateLimits_ = limits;
}

// A list shorter than two is filled up with kNoThreshold, so {5} becomes {5, kNoThreshold}; a
// longer list is kept whole.
void Configuration::SetThresholds(std::vector<int32_t> thresholds) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    while (thresholds.size() < 2) thresholds.push_back(kNoThreshold);
    Record(Format("Change thresholds - previous: %s new: %s", ThresholdText(thresholds_).c_str(),
                  ThresholdText(thresholds).c_str()));
    // Must follow the log line, since the move empties the parameter that the line prints.
    thresholds_ = std::move(thresholds);
}

void Configuration::SetTags(const std::vector<std::string>& tags) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Record("clearing old tags");
    tags_.clear();
    // Locks mutex_ again on the same thread, which works only because the mutex is recursive.
    // Holding it throughout keeps readers from seeing the list empty between the clearing and the
    // refill.
    AddTags(tags);
}

void Configuration::AddTags(const std::vector<std::string>& tags) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string text = "Add tags: ";
    for (const std::string& tag : tags) text += tag + ", ";
    // Only the log text is shortened; the tags themselves are stored in full below.
    if (text.size() > 1023) text.resize(1023);
    Record(std::move(text));
    // Appends without looking for duplicates, so a tag added twice is listed twice.
    tags_.insert(tags_.end(), tags.begin(), tags.end());
}

void Configuration::SetPriorityFilePath(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    priorityFilePath_ = path;
}

void Configuration::SetUseSparse(bool sparse) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    useSparse_ = sparse;
}

// Returns a copy, so the caller can walk it without the lock while setters go on appending. A line
// recorded between this call and ClearChangeLog is cleared without having been in the copy.
std::vector<std::string> Configuration::GetChangeLog() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return changeLog_;
}

void Configuration::ClearChangeLog() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    changeLog_.clear();
}

}  // namespace Downloader
