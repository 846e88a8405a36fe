// The one torrent session of the process and its thread: torrents are added
// paused with the chosen disk interface, alerts become log texts, status flags
// and TorrentSink calls, and each torrent's status snapshot is refreshed once
// per update interval. Included only inside the BitTorrent room.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <libtorrent/alert.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Agent/BitTorrent/AlertRules.h"
#include "Agent/BitTorrent/NotificationSink.h"
#include "Agent/BitTorrent/PieceBuckets.h"
#include "Agent/BitTorrent/ProvidedConfig.h"
#include "Agent/BitTorrent/PublisherTorrent.h"
#include "Agent/BitTorrent/StalledPieces.h"
#include "Agent/BitTorrent/StatusSnapshot.h"
#include "Agent/BitTorrent/TagFilter.h"
#include "Agent/BitTorrent/TorrentExtras.h"
#include "Agent/BitTorrent/TorrentPriorities.h"
#include "Agent/BitTorrent/TorrentSink.h"
#include "Agent/BitTorrent/TorrentWeb.h"
#include "Agent/BitTorrent/VexmoorStorage.h"

namespace Shared::BitTorrent {

class Downloader;

// Where the statistics report hears of session events; empty until the
// report exists.
class StatisticsHook {
public:
    virtual ~StatisticsHook() = default;
    // The driver's session, once, before any torrent is added.
    virtual void Attach(libtorrent::session& session) { (void)session; }
    virtual void Message(const std::string& text) = 0;
    virtual void Error(const std::string& text) = 0;
    // A torrent added with its statistics flag set joins the report.
    virtual void RegisterTorrent(const std::string& infoHash, const std::string& internalAddress) {
        (void)infoHash, (void)internalAddress;
    }
    // Whether a report is running (some torrent was registered).
    virtual bool ReportRunning() { return false; }
    // Uploads the report with `reason` and returns once the upload ended, well or not.
    virtual void SubmitReport(const std::string& reason) { (void)reason; }
};

// The largest bucket threshold: no bucket is held back.
inline constexpr int32_t kNoBucketThreshold = 2147483647;

// How a torrent is added beside its bytes, sink and save path.
struct TorrentAddOptions {
    std::string priorityFile;  // empty: none
    std::vector<std::string> tags;
    int32_t bucket2Threshold = 0;
    int32_t bucket4Threshold = 0;
    bool statistics = false;  // the torrent joins the statistics report
    bool startPaused = false;
    bool sparse = false;
};

// One added torrent. Owned by the driver's map from a successful add until
// the session reports it removed.
class TorrentRecord {
public:
    TorrentSink& Sink() const { return *sink_; }
    const libtorrent::torrent_handle& Handle() const { return handle_; }
    // A copy of the snapshot, taken under the driver's torrents lock.
    StatusSnapshot Snapshot() const;
    void Resume();
    void Pause();
    void SetLimits(int download, int upload, int connections);
    // Hand the request to the buckets, then send the torrent its piece priorities and thresholds again.
    void MoveFilesToFront(const std::vector<std::string>& files);
    void ReorderBuckets(const std::vector<int32_t>& buckets);
    // Stores both thresholds, sends them, then reports the bucket sizes.
    void SetThresholds(int32_t bucket2, int32_t bucket4);
    // Fresh bucket sizes and per-piece bucket words to TorrentSink::OnBucketSizes.
    void ReportBucketSizes();
    void ApplyPiecePriorities();
    void ApplyBucketThresholds();
    // The storage forgets the piece's data, so it is fetched again (false: no storage of ours).
    bool InvalidatePiece(int32_t piece);
    // Some file of the torrent carries the tag "NEXT".
    bool NextFlag() const { return next_; }
    // Connects to the peer at a dotted IPv4 address (unparsable: 0.0.0.0).
    void ConnectPeer(const std::string& address, uint16_t port);
    // Announces to every tracker now: ours (HTTP) and the library's (UDP, https).
    void ForceReannounce();
    // The torrent's HTTP trackers and direct seeds; null before the add completes.
    TorrentWeb* Web() const { return web_.get(); }
    int32_t StateCode() const;
    std::string InfoHashText() const;
    std::vector<FileInfo> FileList() const;
    // The torrent's piece length; -1 while it has no metadata.
    std::int64_t PieceLength() const;
    // Whether the disk under the save path holds the rest of the wanted bytes.
    bool HasEnoughSpace() const;
    std::string DisplayName() const;
    // Launch target (kind 1) or mac launch target (kind 2); empty for other kinds.
    std::string LaunchTarget(int kind) const;
    int32_t AutoLaunch() const { return extras_.autolaunch; }
    int32_t DownloadType() const { return extras_.download_type; }

private:
    friend class Downloader;
    TorrentRecord(Downloader& owner, TorrentSink* sink) : owner_(owner), sink_(sink) {}
    // Builds the buckets and hands the torrent its priorities and thresholds.
    void SetUpPriorities(const std::string& priorityFile, int32_t bucket2, int32_t bucket4);
    // Hands queued priority events to the sink; only on the driver's thread, no lock held.
    void DeliverPriorityEvents();
    libtorrent::sha1_hash StorageKey() const;

    Downloader& owner_;
    TorrentSink* sink_;
    libtorrent::torrent_handle handle_;
    std::shared_ptr<const libtorrent::torrent_info> info_;
    std::shared_ptr<TorrentWeb> web_;
    TorrentExtras extras_;
    std::shared_ptr<TagFilter> tags_;
    std::string savePath_;
    StatusSnapshot status_;  // guarded by the driver's torrents lock

    // The priority manager: the buckets (guarded by managerLock_) and the torrent's priorities.
    mutable std::recursive_mutex managerLock_;
    PieceBucketMap buckets_;
    std::unique_ptr<TorrentPriorities> priorities_;
    bool next_ = false;
    // Events of the priorities wait here, so that no sink call runs under their lock.
    std::mutex eventsLock_;
    std::vector<PriorityEvent> events_;
    bool releasing_ = false;  // the finish asked the storage to close its files; driver thread only
    StalledPieces stalled_;   // driver thread only
};

struct DownloaderSetup {
    Config* config = nullptr;              // not owned; may be null
    NotificationSink* sink = nullptr;      // not owned; required
    StatisticsHook* statistics = nullptr;  // not owned; may be null
    int version[4] = {0, 0, 0, 0};         // the Agent's major, minor, revision, build
    uint16_t listenPortMin = 0;
    uint16_t listenPortMax = 0;
    std::string listenAddress = "0.0.0.0";
    uint32_t updateIntervalMs = 1000;
    bool labelledTexts = false;
    // DHT, local discovery and port mapping; tests keep them off to reach only their own peers.
    bool networkFeatures = true;
    // The storage's disk interface; empty uses the library's own.
    libtorrent::disk_io_constructor_type diskConstructor;
    // Our storage back end, which then is the session's disk interface: each add binds its
    // user data, completed files are finalised and pieces invalidated through it.
    std::shared_ptr<StorageRegistry> storage;
    // Given the session's disk interface, answers the one to use over it (tests put a double there).
    std::function<libtorrent::disk_io_constructor_type(libtorrent::disk_io_constructor_type)> wrapDisk;
    // Seconds for the performance-warning throttle; empty reads the steady clock.
    std::function<uint32_t()> secondsClock;
    // Real milliseconds between two looks of the trackers and seeds at the installed clock.
    uint32_t webTickMs = 20;
    // Milliseconds a piece may stay with every block written, neither had nor checked, before
    // the torrent's data is checked again (far longer than a piece's check takes under load).
    uint32_t stalledPieceMs = 120000;
};

class Downloader : private WebHost {
public:
    // Builds the session and starts the thread "Shared::BitTorrent::Downloader::Thread".
    explicit Downloader(DownloaderSetup setup);
    // Stops the thread, then the session; records still held go without a removal call.
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Adds a torrent paused and not auto-managed, resumed unless startPaused.
    // None when the bytes are no torrent (logged) or the session has it already.
    TorrentRecord* AddTorrentFromBuffer(TorrentSink* sink, std::string_view torrent,
                                        const std::string& savePath, const std::vector<std::string>& tags,
                                        bool startPaused, bool sparse);
    TorrentRecord* AddTorrentFromFile(TorrentSink* sink, const std::string& torrentPath,
                                      const std::string& savePath, const std::vector<std::string>& tags,
                                      bool startPaused, bool sparse);
    // The full forms: priority file, bucket thresholds and the statistics flag as well.
    TorrentRecord* AddTorrentFromBuffer(TorrentSink* sink, std::string_view torrent,
                                        const std::string& savePath, const TorrentAddOptions& options);
    TorrentRecord* AddTorrentFromFile(TorrentSink* sink, const std::string& torrentPath,
                                      const std::string& savePath, const TorrentAddOptions& options);
    // Parsed metadata; no priority file, both thresholds 0.
    TorrentRecord* AddTorrentFromInfo(TorrentSink* sink, const PublisherTorrent& metadata,
                                      const std::string& savePath, const std::vector<std::string>& tags,
                                      bool statistics, bool startPaused, bool sparse);
    // Starts the removal (files kept); the record goes with the session's removal alert.
    void RemoveTorrent(TorrentRecord* record);
    // Our storage back end, when the session runs on it (else null).
    std::shared_ptr<StorageRegistry> Storage() const { return setup_.storage; }
    void ApplyConfig(Config& config);
    void PauseAll();
    void ResumeAll();
    // Session-wide limits in bytes per second (0: none): all peers, then peers on the local
    // network; and the connection limit.
    void SetRateLimits(int download, int localDownload, int upload, int localUpload, int connections);
    // Whether peer-to-peer transfer is allowed: off, every peer is dropped and none is let in,
    // while direct seeds go on.
    void SetP2PEnabled(bool enabled);
    // Session values the trackers and seeds read (the direct-seed rate limit among them).
    WebSessionValues& WebValues() { return web_->Values(); }
    bool P2PEnabled() const { return p2pEnabled_.load(); }

    // The fingerprint the peer ids start with: "-QM", four version characters, "-".
    const std::string& PeerId() const { return peerId_; }
    uint16_t ListenPort() const { return listenPort_.load(); }
    size_t TorrentCount() const;

    // The session itself, for tests and figures.
    libtorrent::session& Session() { return *session_; }

    // Hands one alert to the dispatch as the thread does (tests feed it alerts).
    void DispatchAlert(libtorrent::alert* alert);
    // The dispatch of a performance warning: to the statistics hook at most once per code per
    // 120 s of the set-up's seconds clock (the library's alerts cannot be made outside it).
    void DispatchPerformanceWarning(int code, const std::string& message);

private:
    friend class TorrentRecord;
    void Run();
    void PumpAlerts();
    // Applies the state updates that could not take the torrents' lock when they came.
    void ApplyPendingStatus();
    void CheckStalledPieces(uint32_t nowMs);
    void RefreshFetchStates();
    TorrentRecord* Find(const libtorrent::torrent_handle& handle);
    void UpdateStatus(TorrentRecord& record, const libtorrent::torrent_status& status);
    void Log(const std::string& text);
    void StatsMessage(const std::string& text);
    void StatsError(const std::string& text);
    // SetFlag unless the flag is set already (one notice for one condition, whichever thread sees
    // it first).
    void SetFlagOnce(TorrentRecord& record, uint32_t flag);
    void SetFlag(TorrentRecord& record, uint32_t flag);
    TorrentRecord* AddTorrent(TorrentSink* sink, std::unique_ptr<TorrentRecord> record,
                              PublisherTorrent metadata, const std::string& savePath,
                              const TorrentAddOptions& options);
    void OnFinished(TorrentRecord& record);
    void WakeThread();
    // Runs `call` on the driver's thread with the torrent's record, if it is still there.
    void PostToRecord(const libtorrent::torrent_handle& handle, std::function<void(TorrentRecord&)> call);
    void RunPosted();

    // WebHost, called on the web thread.
    void OnTrackerReply(const libtorrent::torrent_handle& handle, const std::string& trackerUrl,
                        const TrackerReply& reply, const std::string& replyText) override;
    void OnTrackerError(const libtorrent::torrent_handle& handle, const std::string& trackerUrl, int status,
                        const std::string& failureReason, const std::string& message) override;
    void OnSeedError(const libtorrent::torrent_handle& handle, const std::string& url,
                     const std::string& message) override;
    void OnSeedLog(const libtorrent::torrent_handle& handle, const std::string& text) override;

    DownloaderSetup setup_;
    std::unique_ptr<libtorrent::session> session_;
    std::unique_ptr<WebService> web_;
    std::mutex postedLock_;
    std::vector<std::function<void()>> posted_;
    std::mt19937 random_{std::random_device{}()};  // tracker keys and peer ids
    std::string peerId_;
    std::string internalAddress_;
    std::string externalAddress_;
    std::atomic<uint16_t> listenPort_{0};
    std::atomic<bool> p2pEnabled_{true};
    PerformanceWarningThrottle warnings_;

    mutable std::recursive_mutex torrentsLock_;
    // Adds between handing the torrent to the library and its record being in place. The alert
    // pump waits for them before it hands out what it took, since an alert of a torrent without
    // its record would be dropped (its check, its first state change). The pump never blocks an
    // add, so a sink call that waits for an adding thread cannot stop either.
    std::atomic<int> addsInFlight_{0};
    std::map<libtorrent::torrent_handle, std::unique_ptr<TorrentRecord>> torrents_;
    // The session posts a torrent's state only when it changed: an update that found the lock
    // taken is kept (the newest for each torrent) until it can be applied, never dropped, or a
    // torrent whose last peer went would show its last rate for good. The loop's thread only.
    std::map<libtorrent::torrent_handle, libtorrent::torrent_status> pendingStatus_;
    std::string savePath_;  // of the most recent add; guarded by torrentsLock_

    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stop_ = false;
    bool alertsWaiting_ = false;
    std::thread thread_;
};

}  // namespace Shared::BitTorrent
