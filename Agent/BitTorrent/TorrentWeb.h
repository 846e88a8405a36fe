// What a torrent fetches over HTTP beside its peers: announces to its HTTP
// trackers (our own client; UDP and https trackers stay with the torrent
// library) and the direct seeds, HTTP/1.1 range requests through libcurl that
// fetch whole pieces and hand each one to the library with add_piece. Everything
// runs on the WebService's thread; the driver hears of results through
// WebHost calls on that thread. Included only inside the BitTorrent room.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Agent/BitTorrent/StatusSnapshot.h"
#include "Agent/BitTorrent/TorrentExtras.h"
#include "Agent/BitTorrent/TrackerAnnounce.h"
#include "Agent/BitTorrent/WebSeedList.h"

namespace Shared::BitTorrent {

class CurlMulti;
class SeedConnection;
class TorrentWeb;

// The driver's side: called on the web thread.
class WebHost {
public:
    virtual ~WebHost() = default;
    virtual void OnTrackerReply(const libtorrent::torrent_handle& handle, const std::string& trackerUrl,
                                const TrackerReply& reply, const std::string& replyText) = 0;
    // status: the HTTP status, 200 for a refused or unreadable reply, -1 when none came.
    virtual void OnTrackerError(const libtorrent::torrent_handle& handle, const std::string& trackerUrl,
                                int status, const std::string& failureReason, const std::string& message) = 0;
    // A seed's error in the form of the library's url seed alerts; `banned` for a corrupt piece.
    virtual void OnSeedError(const libtorrent::torrent_handle& handle, const std::string& url,
                             const std::string& message) = 0;
    virtual void OnSeedLog(const libtorrent::torrent_handle& handle, const std::string& text) = 0;
};

// Session-wide values the torrents read.
struct WebSessionValues {
    std::atomic<int32_t> directSeedDownloadLimit{0};  // raised only by tracker replies
    std::atomic<bool> statXl{false};
    std::atomic<int> listenPort{0};
    std::atomic<int> active{5}, testing{2}, sortIntervalS{10}, banMinutes{1};
    std::atomic<bool> p2pEnabled{true};
};

// The thread and the I/O context every torrent's web work runs on.
class WebService {
public:
    // `tickMs`: real milliseconds between two looks at the clock; the policies read the
    // installed clock, so a scaled clock runs them faster.
    explicit WebService(uint32_t tickMs = 20);
    // Ends every torrent's work still under way (connections, announces, timers) and waits for
    // the thread, so that nothing outlives the I/O context.
    ~WebService();
    void Register(const std::shared_ptr<TorrentWeb>& web);
    boost::asio::io_context& Context() { return context_; }
    // The seeds' HTTP transfers, on this service's thread.
    CurlMulti& Multi() { return *multi_; }
    WebSessionValues& Values() { return values_; }
    uint32_t TickMs() const { return tickMs_; }

private:
    boost::asio::io_context context_;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::unique_ptr<CurlMulti> multi_;
    WebSessionValues values_;
    uint32_t tickMs_;
    std::mutex websLock_;
    std::vector<std::weak_ptr<TorrentWeb>> webs_;
    std::thread thread_;
};

struct TorrentWebSetup {
    libtorrent::torrent_handle handle;
    std::shared_ptr<const libtorrent::torrent_info> info;
    std::vector<FileExtras> files;
    std::vector<std::string> trackers;  // http URLs announced by us
    std::vector<std::string> seedUrls;  // the torrent's own direct seeds, normalised
    std::string peerId;                 // 20 bytes
    uint32_t key = 0;
    std::string announceIp;  // the session's address to announce in place of the connection's, or empty
};

// A direct seed as the peer list shows it.
struct SeedRow {
    std::string address;
    std::string client;
    int64_t rate = 0;
    int64_t total = 0;
};

class TorrentWeb : public std::enable_shared_from_this<TorrentWeb> {
public:
    static std::shared_ptr<TorrentWeb> Create(WebService& service, TorrentWebSetup setup, WebHost* host);
    ~TorrentWeb();
    // Starts announcing and the seeds' rotation.
    void Start();
    // Sends "stopped" to the trackers and closes every connection; no host call follows.
    void Stop();
    // Announces to every HTTP tracker now.
    void ForceReannounce();
    // The library's verdicts on pieces (from the driver's alerts).
    void OnHashFailed(int32_t piece);
    void OnPieceFinished(int32_t piece);
    void OnTorrentFinished();

    int64_t DirectTotal() const { return directTotal_.load(); }
    int64_t DirectRate() const { return directRate_.load(); }
    std::vector<SeedRow> Rows() const;
    // The seed list's URLs and how many are connected (tests and figures).
    std::vector<std::string> SeedUrls() const;
    int ConnectedSeeds() const;
    // Ticks run so far: a test that let time pass waits for a few before it looks.
    uint64_t Ticks() const { return ticks_.load(); }

private:
    friend class SeedConnection;
    friend class WebService;
    class Control;
    TorrentWeb(WebService& service, TorrentWebSetup setup, WebHost* host);

    void Tick();
    void ScheduleTick();
    // On the web thread: stops without a last announce and cancels whatever is under way.
    void Shutdown();
    void AnnounceTo(size_t tracker, AnnounceEvent event);
    void OnAnnounceDone(size_t tracker, AnnounceEvent event, int status, const std::string& body,
                        const std::string& error);
    void RefreshTorrentView();
    void UpdateRates(uint64_t nowUs);
    void PublishSeedState();

    // For the connections.
    bool PickPieces(const WebSeed& seed, size_t most, std::vector<int32_t>* pieces);
    void ReturnPieces(const std::vector<int32_t>& pieces);
    void DeliverPiece(const std::shared_ptr<WebSeed>& seed, int32_t piece, std::vector<char> data);
    void CountPayload(int64_t bytes);
    void ConnectionClosed(SeedConnection* connection);
    void RemoveSeed(const std::shared_ptr<WebSeed>& seed);
    void AddSeed(const std::string& url);
    uint64_t Now() const;

    WebService& service_;
    TorrentWebSetup setup_;
    WebHost* host_;
    bool stopped_ = false;
    bool finished_ = false;
    boost::asio::steady_timer timer_;

    // Trackers.
    struct TrackerState {
        std::string url;
        uint64_t nextUs = 0;
        int fails = 0;
        bool busy = false;
        bool gone = false;  // answered 410: asked again only when forced
        std::string trackerId;
        bool started = false;
        bool waitingForPort = false;  // the first announce waits for the session's port
        uint64_t deadlineUs = 0;
        std::function<void()> cancel;  // of the announce under way
    };
    std::vector<TrackerState> trackers_;

    // Seeds.
    WebSeedList list_;
    std::map<WebSeed*, std::shared_ptr<SeedConnection>> connections_;
    uint64_t lastTickUs_ = 0;
    std::set<int32_t> inFlight_;                          // asked of a seed
    std::map<int32_t, std::weak_ptr<WebSeed>> verdicts_;  // handed to the library, awaiting its check
    // Pieces that failed their check, by the number of the first view that may show them
    // restored: until the library has cleared such a piece it drops any blocks handed to it.
    std::map<int32_t, uint64_t> clearing_;
    // Pieces that failed a check before: some of their old blocks may still count as there.
    std::set<int32_t> failedBefore_;
    uint64_t views_ = 0;  // views of the torrent taken so far
    // The torrent as the picker last saw it.
    std::vector<int> levels_;
    std::vector<bool> have_;
    std::set<int32_t> peerPieces_;
    bool paused_ = true;
    bool rotateNow_ = false;  // the torrent has just begun: the seeds' rotation runs at the next tick
    uint64_t viewUs_ = 0;

    std::atomic<uint64_t> ticks_{0};
    std::atomic<int64_t> directTotal_{0};
    std::atomic<int64_t> directRate_{0};
    std::deque<std::pair<uint64_t, int64_t>> rateSamples_;  // (time, total) of the last 5 s
    mutable std::mutex rowsLock_;
    std::vector<SeedRow> rows_;
    std::vector<std::string> seedUrls_;
    int connectedSeeds_ = 0;
};

}  // namespace Shared::BitTorrent
