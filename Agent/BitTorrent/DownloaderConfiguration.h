// The settings of downloads. Values of one download (tags, thresholds, priority file, rate limits,
// stop-at-bin, sparse files, full file check, peer-to-peer switch) are kept here; the 32 named
// settings of the table below come from the Agent's settings store, read again at every use. The
// download engine owns one configuration that every download shares; each owner writes its
// download's values just before it creates its downloader. Every setter of a download value also
// records a line in the change list.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "System/Lock/RefCounted.h"

namespace Downloader {

// What a configuration uses of the Agent's settings store: a missing name is stored with the
// default on its first read.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::string GetString(const std::string& name, const std::string& defaultValue) = 0;
    virtual int GetInt(const std::string& name, int defaultValue) = 0;
};

// Indexes of the named settings; the index is the interface between the configuration and
// its readers.
enum SettingIndex : int32_t {
    kEnableOutgoingTCP = 0,
    kEnableOutgoingUTP = 1,
    kEnableIncomingTCP = 2,
    kEnableIncomingUTP = 3,
    kStrictEndGameMode = 4,
    kURLSeedWaitRetry = 5,
    kUserAgent = 6,
    kConnectionsLimit = 7,
    kConnectionSpeed = 8,
    kMaxPeerListSize = 9,
    kMaxPausedPeerListSize = 10,
    kMaxPexPeers = 11,
    kEnablePex = 12,
    kEnableFullFileCheck = 13,
    kDownloadRateLimit = 14,
    kLocalDownloadRateLimit = 15,
    kUploadRateLimit = 16,
    kLocalUploadRateLimit = 17,
    kListenPortMin = 18,
    kListenPortMax = 19,
    kEnableP2P = 20,
    kNumActiveWebSeeds = 21,
    kNumTestingWebSeeds = 22,
    kIntervalBetweenPerformanceAlerts = 23,
    kReportEnabled = 24,
    kReportPercentage = 25,
    kReportHost = 26,
    kReportBucket = 27,
    kReportStatsInterval = 28,
    kReportSubmissionInterval = 29,
    kReportDetailLevel = 30,
    kUrlSeedBanDuration = 31,
    kSettingCount = 32,
};

// The store name of a setting; null outside the table.
const char* SettingName(int32_t index);

// The statistics bucket that reports go to when the store names none.
inline constexpr const char* kDefaultReportBucket = "stats.vexmoor.invalid";
inline constexpr int32_t kNoThreshold = 2147483647;

// 0 means unlimited.
struct RateLimits {
    int32_t localDownload = 0;
    int32_t localUpload = 0;
    int32_t download = 0;
    int32_t upload = 0;
    int32_t connections = 100;
};

template <typename Value>
struct FoundSetting {
    bool found = false;
    Value value{};
};

class Configuration : public Vexmoor::Lock::RefCounted {
public:
    // Writes the store defaults of the table and reads the listen ports once. agentVersion is
    // the Agent's version text, sent in the user agent.
    Configuration(SettingsStore& store, std::string agentVersion);

    // Named settings as the session takes them; "not found" leaves the session's value alone.
    FoundSetting<int32_t> GetIntSetting(int32_t index);
    FoundSetting<bool> GetBoolSetting(int32_t index);
    FoundSetting<std::string> GetStringSetting(int32_t index);

    // The stored text, its decimal value, and whether it is "1" (read at the moment of the call).
    std::string StoredString(int32_t index);
    int32_t StoredInt(int32_t index);
    bool StoredBool(int32_t index);

    std::string ReportHost();
    std::string ReportBucket();
    int32_t ReportStatsInterval();
    int32_t ReportSubmissionInterval();
    // "ReportEnabled" is "1" and "ReportHost" is not empty.
    bool IsReportingEnabled();

    bool IsP2PEnabled();
    bool GetForceFullFileCheck();
    int32_t GetStopAtBin();
    bool GetUseSparse();
    std::pair<int32_t, int32_t> GetListenPorts();
    RateLimits GetRateLimits();
    std::vector<std::string> GetTags();
    bool HasNextTag();
    std::optional<std::string> GetPriorityFilePath();
    // which 0 or 1; kNoThreshold when the list is shorter.
    int32_t GetThreshold(size_t which);
    std::vector<int32_t> GetThresholds();

    void SetStopAtBin(int32_t bin);
    void SetUpdateP2PEnabled(bool enabled);
    void SetForceFullFileCheck(bool force);
    void SetRateLimits(const RateLimits& limits);
    // Padded with kNoThreshold to at least two entries.
    void SetThresholds(std::vector<int32_t> thresholds);
    void SetTags(const std::vector<std::string>& tags);
    void AddTags(const std::vector<std::string>& tags);
    void SetPriorityFilePath(const std::string& path);
    void SetUseSparse(bool sparse);

    std::vector<std::string> GetChangeLog();
    void ClearChangeLog();

private:
    void Record(std::string text);

    SettingsStore& store_;
    const std::string agentVersion_;
    // Downloads are prepared and changed from several threads: every field is read and
    // written under this lock.
    std::recursive_mutex mutex_;
    bool updateP2PEnabled_ = true;
    bool forceFullFileCheck_ = false;
    std::string priorityFilePath_;
    std::vector<int32_t> thresholds_{kNoThreshold, kNoThreshold};
    RateLimits rateLimits_;
    std::pair<int32_t, int32_t> listenPorts_{6881, 6999};
    std::vector<std::string> tags_;
    int32_t stopAtBin_ = -1;
    bool useSparse_ = false;
    std::vector<std::string> changeLog_;
};

}  // namespace Downloader
