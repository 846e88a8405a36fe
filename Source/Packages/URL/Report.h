// Statistics reports to a regional tracker. A report rides on a pair of
// tracker announces (HTTP GET of the region's "/announce"): a "started"
// announce carrying the report in its "stats" parameter, then a "stopped"
// announce. The values to report live in one process-wide keyed list, so that
// later reports repeat what is still set. Nothing is sent before Initialize,
// and nothing at all when the locale belongs to no region.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Packages/URL/DownloadCallback.h"
#include "System/Lock/RefCounted.h"

namespace ReportV2 {

// One stored value.
class LogData {
public:
    explicit LogData(std::string key) : key_(std::move(key)) {}
    virtual ~LogData() = default;
    // Key and value joined by "=", at most 255 characters.
    virtual std::string Text() const = 0;
    virtual const std::string& Key() const { return key_; }

private:
    std::string key_;
};

template <typename T>
class TrackerData : public LogData {
public:
    TrackerData(std::string key, T value) : LogData(std::move(key)), value_(std::move(value)) {}
    std::string Text() const override;

private:
    T value_;
};

// Copies the three texts (at most 1023 characters each), picks the region's
// endpoint from the locale when none is picked yet, and allows sending.
void Initialize(const char* application, const char* version, const char* locale);
// Replace any value of the key, then append the new one at the end.
void SetInt(const char* key, int32_t value);
void SetString(const char* key, const char* value);
// Removes the first value with that key.
void RemoveData(const char* key);
// Sends the report when initialised.
void Send();
// The statistics parameter as sent: "&stats=app=...,ver=...,lang=..." and
// ",key=value" for every stored value, each value escaped.
std::string BuildStatistics();

namespace Detail {
// Forgets everything (for tests that need a fresh process state).
void Reset();
}  // namespace Detail

}  // namespace ReportV2

namespace Tracker {

enum class Region { None, US, EU, KR, CN, TW };

// The region of a four-letter locale; None for locales without one.
Region RegionForLocale(const char* locale);
// The announce URL of a region. Each region's URL is a setting; the defaults
// name hosts that must be configured for a deployment.
void SetRegionEndpoint(Region region, const std::string& announceUrl);
std::string GetRegionEndpoint(Region region);

// Keeps "-./0-9A-Z_a-z" and writes every other byte as "%XX".
std::string Escape(const std::string& text);
// The announce URL for the chosen endpoint (empty when none is chosen).
std::string AnnounceURL(bool started, const std::string& statistics);
// The "started" announce with the statistics, then the "stopped" announce.
// The Agent waits for each (1000 ms time-out); other programs do not wait.
void SendReport(const std::string& statistics);

// The callback of one announce: the answer is read and dropped, and the object
// releases itself when the transfer ends. Reference count 1 at creation.
class TrackerHttpDataDownloadCallBack : public Vexmoor::URL::DownloadCallback,
                                        public Vexmoor::Lock::RefCounted {
public:
    TrackerHttpDataDownloadCallBack() : Vexmoor::Lock::RefCounted(1) {}
    bool WantsBody() override { return true; }
    uint32_t GetTimeoutMs() override { return timeoutMs_; }
    bool OnData(const uint8_t*, int32_t) override { return true; }
    void OnComplete(Vexmoor::URL::DownloadResult) override { Release(); }
    virtual void SetTimeoutMs(uint32_t milliseconds) { timeoutMs_ = milliseconds; }

private:
    uint32_t timeoutMs_ = 10000;
};

}  // namespace Tracker
