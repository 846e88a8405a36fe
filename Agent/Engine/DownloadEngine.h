// The process-wide download engine: the single owner of the BitTorrent session, which it makes on
// the first download once the Agent's initialisation has opened the start gate; the engine's own
// download settings, from which every download takes a copy of its own; the peer-to-peer switch;
// and the download-speed figures the clients read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Agent/BitTorrent/DownloaderConfiguration.h"
#include "Agent/BitTorrent/NotificationSink.h"
#include "System/Lock/RefCounted.h"

namespace Shared::BitTorrent {
class Config;
class Downloader;
class SessionStatsReport;
class TorrentRecord;
class TorrentSink;
}  // namespace Shared::BitTorrent

namespace Agent {

// The ten latest speed samples and their mean. Readers on other threads see whole values.
class SpeedRing {
public:
    static constexpr int32_t kCapacity = 10;

    // Writes the value into slot (count mod 10), counts it, and recomputes the mean over the
    // slots filled so far (signed division, truncating).
    void Push(int64_t value);
    int64_t Mean() const;
    int32_t Count() const;
    int64_t Slot(int32_t index) const;

private:
    mutable std::mutex mutex_;
    int32_t count_ = 0;
    int64_t slots_[kCapacity] = {};
    int64_t mean_ = 0;
};

// The bytes of a .torrent file that a caller keeps alive for the life of its downloader.
struct TorrentData {
    int32_t size = 0;
    const char* bytes = nullptr;
};

// How the session is made beyond the stored settings. Tests keep it on the loopback, without
// DHT, local discovery and port mapping, so that it reaches only the peers they start.
struct SessionOptions {
    std::string listenAddress = "0.0.0.0";
    bool networkFeatures = true;
    uint32_t updateIntervalMs = 1000;
};

class DownloadEngine : public Vexmoor::Lock::RefCounted, public Shared::BitTorrent::NotificationSink {
public:
    // The engine with one reference added, made on the first call. The main loop holds it for the
    // whole run.
    static DownloadEngine* Create();
    // The engine with a reference added, or null when none exists.
    static DownloadEngine* Instance();

    // Opens the start gate: downloads asked for before wait until now. Called once, by the
    // initialisation of an Agent that is not the administrator instance.
    void SignalStart();
    bool Started() const;

    // Makes the session unless it exists, after the start gate opened. The wait for the gate
    // holds no lock. False, with an error logged, in an administrator Agent (its gate stays shut)
    // or when the session could not be made.
    bool EnsureSession();
    bool HasSession();
    // Waits (up to `milliseconds`) until the session has let go of every torrent storage saving
    // into `savePath`, which reads through the streaming layer until then. True at once without a
    // session or a storage of ours.
    bool WaitForStorageReleased(const std::string& savePath, uint32_t milliseconds);
    // The port the session listens on; 0 without a session.
    uint16_t ListenPort();
    // Torrents in the session; 0 without one.
    size_t TorrentCount();

    bool IsP2PEnabled();
    // Stored in the engine's configuration (a logged change) and told to the session when there is
    // one; never makes a session.
    void SetP2PEnabled(bool enabled);

    // A speed sample in bytes per second: latest and peak, and max(sample, peak / 10) into the ring.
    void AddSpeedSample(int64_t bytesPerSecond);
    int64_t LastSpeedSample() const { return latestSpeed_.load(); }
    int64_t PeakSpeed() const { return peakSpeed_.load(); }
    void SetPeakSpeed(int64_t bytesPerSecond) { peakSpeed_.store(bytesPerSecond); }
    int64_t MeanSpeed() const { return ring_.Mean(); }
    const SpeedRing& Ring() const { return ring_; }
    // The stored record of the speed figures: sets the peak and pushes the mean as one sample.
    void RestoreSpeedRecord(int64_t peak, int64_t mean);

    bool IgnoreSpeedTest() const { return ignoreSpeedTest_.load(); }
    void SetIgnoreSpeedTest(bool ignore) { ignoreSpeedTest_.store(ignore); }

    // The engine's own settings: the peer-to-peer switch and the values from which downloads
    // start. A download changes only its own copy.
    Downloader::Configuration& GetConfiguration() { return *configuration_; }
    // A new configuration with the download values of `from` (tags, priority file, sparse files,
    // full file check, thresholds, rate limits, stop-at-bin), one reference for the caller.
    Downloader::Configuration* CopyConfiguration(Downloader::Configuration& from);
    // A copy of the engine's own configuration, for one download to prepare.
    Downloader::Configuration* NewDownloadConfiguration() { return CopyConfiguration(*configuration_); }

    // The session's limits, in the order download, local download, upload, local upload,
    // connections. Makes the session when there is none.
    void ApplyRateLimits(const Downloader::RateLimits& limits);

    // Adds a torrent with the settings of `configuration` applied to the session first, and the
    // torrent's own limits from it; null when there is no session or the session refused it.
    Shared::BitTorrent::TorrentRecord* AddTorrentFromData(Shared::BitTorrent::TorrentSink* sink,
                                                          const TorrentData& data,
                                                          const std::string& destination,
                                                          Downloader::Configuration& configuration,
                                                          bool addPaused);
    Shared::BitTorrent::TorrentRecord* AddTorrentFromFile(Shared::BitTorrent::TorrentSink* sink,
                                                          const std::string& path,
                                                          const std::string& destination,
                                                          Downloader::Configuration& configuration,
                                                          bool addPaused);
    // Starts the removal; the sink hears OnTorrentRemoved when the session let it go.
    void RemoveTorrent(Shared::BitTorrent::TorrentRecord* record);

    // Whether the network is up, as the Agent's passive check answers (tests set their own).
    static bool IsNetworkUp();
    static void SetNetworkCheck(std::function<bool()> check);
    // How sessions made from now on are set up (tests).
    static void SetSessionOptions(SessionOptions options);
    // Tests: called on the storage's disk thread before each downloaded piece is checked (save path,
    // piece), to hold a check while the session goes on; empty removes it.
    static void SetPieceCheckHook(std::function<void(const std::string&, int)> hook);

    // The session's notifications.
    bool KeepRunning() override { return true; }
    void Log(const std::string& text) override;

    ~DownloadEngine() override;

private:
    DownloadEngine();
    Shared::BitTorrent::TorrentRecord* AddTorrent(Shared::BitTorrent::TorrentSink* sink,
                                                  const std::string& torrent, const std::string& destination,
                                                  Downloader::Configuration& configuration, bool addPaused);
    // The session, made when there is none; null when none can be made.
    Shared::BitTorrent::Downloader* SessionForCall();
    // Waits for the start gate without any lock; false when it stays shut (administrator Agent).
    bool WaitForStartGate();

    mutable std::mutex gateMutex_;
    std::condition_variable gateSignal_;
    bool started_ = false;

    std::atomic<int64_t> peakSpeed_{0};
    std::atomic<int64_t> latestSpeed_{0};
    SpeedRing ring_;
    std::atomic<bool> ignoreSpeedTest_{false};

    std::unique_ptr<Downloader::SettingsStore> store_;
    Downloader::Configuration* configuration_ = nullptr;  // one reference held
    // Guards the session pointer.
    std::recursive_mutex mutex_;
    std::unique_ptr<Shared::BitTorrent::Config> adapter_;  // over the engine's configuration
    // The statistics report, when the settings switch it on; it outlives the session it watches.
    std::unique_ptr<Shared::BitTorrent::SessionStatsReport> statsReport_;
    std::unique_ptr<Shared::BitTorrent::Downloader> session_;
};

// Root: logs "Agent is running as Administrator."; administrator mode without root fails.
bool CheckAgentPrivileges();
// Receiver of the core library's forwarded messages: "%s: %s\n" to the errors log and stdout.
void ForwardCoreLogMessage(const char* logName, const char* text);

}  // namespace Agent
