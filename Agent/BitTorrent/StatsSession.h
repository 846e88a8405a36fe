// The statistics report over the driver's session: a session plug-in ticks the report with the
// session's tick, set to 100 ms, asks the session for its counters at every tick, and keeps the
// external address the library reports. The
// driver hands it the session once (StatisticsHook::Attach) and its events as for any hook.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/DownloaderConfiguration.h"
#include "Agent/BitTorrent/StatsLogger.h"

namespace Shared::BitTorrent {

class SessionStatsReport : public StatisticsHook {
public:
    explicit SessionStatsReport(StatsLoggerOptions options);
    ~SessionStatsReport() override;
    SessionStatsReport(const SessionStatsReport&) = delete;
    SessionStatsReport& operator=(const SessionStatsReport&) = delete;

    // Reads the session's fingerprint and settings and adds the plug-in; once, before any torrent.
    void Attach(libtorrent::session& session) override;

    void Message(const std::string& text) override { logger_->LogMessage(text); }
    void Error(const std::string& text) override { logger_->LogError(text); }
    void RegisterTorrent(const std::string& infoHash, const std::string& internalAddress) override;
    bool ReportRunning() override { return logger_->IsReporting(); }
    void SubmitReport(const std::string& reason) override { logger_->SubmitReport(reason); }

    vexmoor_stats_logger& Logger() { return *logger_; }

    // ---- Seams for the direct seeds ------------------------------------------------------------
    // The direct-download counter and one row per direct seed connection; until given, 0 and no
    // rows. Called on the session's thread at every snapshot.
    void SetDirectSeeds(std::function<int64_t()> bytes, std::function<std::vector<WebSeedRow>()> rows);
    // Values of the settings block that the torrent library does not hold ("enable_p2p",
    // "enable_full_file_check", "num_active_web_seeds", ...); a name it answers empty for is "0".
    void SetExtraSettings(std::function<std::string(const std::string& name)> value);

private:
    class Source;
    class Plugin;
    std::unique_ptr<Source> source_;
    std::unique_ptr<vexmoor_stats_logger> logger_;
    std::shared_ptr<Plugin> plugin_;
};

// Settings of the statistics upload beside the download engine's own: the bucket's key pair
// (defaults: the shipped pair) and the RSA public key as Base64 of its DER form (no default:
// without one, reporting stays off).
inline constexpr const char* kReportAccessKeyIdSetting = "ReportAccessKeyId";
inline constexpr const char* kReportSecretKeySetting = "ReportSecretKey";
inline constexpr const char* kReportPublicKeySetting = "ReportPublicKey";

// The report as the settings make it: none unless reporting is switched on ("ReportEnabled" "1"
// and a "ReportHost") and can run (positive intervals, a usable public key); `log` hears why not.
// `process` is the folder of the Agent's bundle, `build` its version text. The configuration must
// outlive the report.
std::unique_ptr<SessionStatsReport> MakeSessionStatsReport(::Downloader::SettingsStore& store,
                                                           ::Downloader::Configuration& configuration,
                                                           const std::string& process,
                                                           const std::string& build,
                                                           std::function<void(const std::string&)> log);

// The names of the report's settings block, in their order.
const std::vector<std::string>& ReportSettingNames();

}  // namespace Shared::BitTorrent
