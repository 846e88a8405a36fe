// The statistics report of the BitTorrent session: while a torrent is registered, the session's
// traffic is written every statistics interval (in ticks of 100 ms) into the report, with the
// web-seed connections, errors and messages, and every submission interval (and at the torrent's
// removal) the report is closed, uploaded encrypted and signed to the statistics bucket, and a
// new one begun. The driver ticks it (Tick) and hears it through StatisticsHook.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/StatsReport.h"
#include "Agent/BitTorrent/StatsUpload.h"

namespace Shared::BitTorrent {

// The bucket's access key pair as shipped; deployments set their own through the settings.
inline constexpr const char* kDefaultReportAccessKeyId = "QZ7RWX2MNB5TLKD8VHPE";
inline constexpr const char* kDefaultReportSecretKey = "u3Kq9TzW7mXv1RbN5yLc0PdHs8GfJ2aE6oQiYtMk";

// What the session says at one moment. The web-seed rows are the direct seeds' connections.
struct SessionReading {
    std::string externalAddress;
    std::string fingerprint;  // 40 lower-case hexadecimal characters
    std::vector<std::pair<std::string, std::string>> sessionSettings;
    int64_t clockMicroseconds = 0;
    int64_t downloadTotal = 0;  // payload, protocol, IP overhead, DHT and tracker together
    int64_t uploadTotal = 0;
    int64_t directSeedBytes = 0;
    int64_t peers = 0;
    int64_t failedBytes = 0;
    std::vector<WebSeedRow> webSeeds;
};

// Where the report reads the session: the driver's session, or a test.
class StatsSource {
public:
    virtual ~StatsSource() = default;
    virtual SessionReading Read() = 0;
};

struct StatsLoggerOptions {
    std::string host;                // ReportHost
    std::string bucket;              // ReportBucket
    int32_t statsInterval = 0;       // ticks; 0 or less: reporting stays off
    int32_t submissionInterval = 0;  // ticks; 0 or less: reporting stays off
    std::string operatingSystem = "OSX";
    std::string process;
    std::string build;
    int32_t detailLevel = 15;  // 1 stats, 2 web seeds, 4 errors, 8 session settings, 16 messages
    BucketKeys keys{kDefaultReportAccessKeyId, kDefaultReportSecretKey};
    std::string publicKeyDer;                     // the RSA public key; none: reporting stays off
    std::function<void(const std::string&)> log;  // may be empty
};

class vexmoor_stats_logger : public StatisticsHook {
public:
    // Called once when the upload of a submission has ended, well or not.
    using SubmitCallback = std::function<void()>;

    vexmoor_stats_logger(StatsLoggerOptions options, StatsSource* source);
    ~vexmoor_stats_logger() override;

    // Reporting can run: positive intervals and a usable public key.
    bool Usable() const { return usable_; }
    // Starts a new report for the torrent (its info hash in hexadecimal).
    void RegisterTorrent(const std::string& infoHash, const std::string& internalAddress) override;
    bool IsReporting();
    // Closes the report with the reason, uploads it and starts the next one; without a running
    // report nothing happens, `completion` is not called and the answer is false; otherwise it is
    // called exactly once.
    bool Submit(const std::string& reason, SubmitCallback completion);
    void LogError(const std::string& text);
    void LogMessage(const std::string& text);
    // One session tick: snapshots every statistics interval, a submission every submission interval.
    void Tick();

    // What the driver's alerts and removals call.
    void Message(const std::string& text) override { LogMessage(text); }
    void Error(const std::string& text) override { LogError(text); }
    bool ReportRunning() override { return IsReporting(); }
    // Submits and waits for that upload to end (at most its 30 s time-out).
    void SubmitReport(const std::string& reason) override;

    // ---- What the tracker announce reads -----------------------------------------------------
    // Set once a torrent was registered: announces say statistics are on ("xl" 1).
    bool StatisticsAnnounced() const { return announced_.load(); }
    struct UploadCounts {
        uint64_t succeeded = 0;
        uint64_t failed = 0;
    };
    UploadCounts GetUploadCounts() const { return {succeeded_.load(), failed_.load()}; }

    // The report being written (tests).
    std::string ReportText();

private:
    struct Pending;
    void Snapshot();
    void StartUpload(const std::string& report, const std::string& objectKey, int64_t unixSeconds,
                     SubmitCallback completion);
    void Log(const std::string& text);
    static int64_t UnixSeconds();

    const StatsLoggerOptions options_;
    StatsSource* const source_;
    ReportEncryptor encryptor_;
    bool usable_ = false;

    std::mutex reportLock_;
    std::string report_;
    bool running_ = false;
    std::string internalAddress_;
    std::string infoHash_;
    uint64_t ticks_ = 0;
    int64_t lastSnapshotClock_ = 0;
    int64_t previousDownload_ = 0;
    int64_t previousUpload_ = 0;

    std::atomic<bool> announced_{false};
    std::atomic<uint64_t> succeeded_{0};
    std::atomic<uint64_t> failed_{0};
    // Uploads still running; the destructor waits for them, since their ends call back here.
    std::shared_ptr<Pending> pending_;
};

}  // namespace Shared::BitTorrent
