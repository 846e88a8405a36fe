/*
 * Runs a torrent's tracker announces and web-seed downloads beside libtorrent, on one worker
 * thread owned by the service. Start, Stop and the torrent's events post their work to that
 * thread, which is why the maps and sets here carry no lock; the figures read from outside are
 * copied out under rowsLock_. A repeating tick refreshes the view of the torrent, announces to
 * trackers that are due, rotates the seeds and pokes their connections. Pieces are picked for a
 * connection, delivered to libtorrent, and stay tied to their seed until the hash result arrives.
 */
#include "Agent/BitTorrent/TorrentWeb.h"

#include <pthread.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <libtorrent/torrent_status.hpp>

#include "Agent/BitTorrent/CurlMulti.h"
#include "Agent/BitTorrent/DownloadQueue.h"
#include "Agent/BitTorrent/HttpResponseHead.h"
#include "Agent/BitTorrent/SeedConnection.h"
#include "System/Time/Time.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;
namespace asio = boost::asio;

namespace {

constexpr uint64_t kSecondUs = 1000000;
// Counts the whole reply, head included: 1048576 bytes.
constexpr size_t kMaxTrackerReply = 1 << 20;
constexpr uint64_t kAnnounceTimeoutUs = 60 * kSecondUs;

// One GET whose answer is read to the end of the connection.
class HttpGet : public std::enable_shared_from_this<HttpGet> {
public:
    using Done = std::function<void(int status, const std::string& body, const std::string& error)>;
    HttpGet(asio::io_context& context, Done done)
        : resolver_(context), socket_(context), done_(std::move(done)) {}

    // Starts the chain of resolve, connect, send and read. The object must already be owned by a
    // shared_ptr, since each pending handler holds one to keep it alive. A refused URL calls done
    // before Run returns.
    void Run(const std::string& url) {
        UrlParts parts;
        if (!SplitUrl(url, &parts) || parts.tls) return Finish(-1, "unsupported tracker URL");
        // "Connection: close" is what lets Read take the end of the connection as the end of the
        // answer. The empty Accept-Encoding asks for an uncompressed body, as nothing here unpacks
        // one. The port joins the Host line when it is not 80, as in "Host: name:8080".
        request_ = "GET " + (parts.path.empty() ? std::string("/") : parts.path) +
                   " HTTP/1.1\r\nHost: " + parts.host +
                   (parts.port == 80 ? std::string() : ":" + std::to_string(parts.port)) +
                   "\r\nUser-Agent: Agent\r\nAccept-Encoding: \r\nConnection: close\r\n\r\n";
        auto self = shared_from_this();
        resolver_.async_resolve(
            parts.host, std::to_string(parts.port),
            [self](const boost::system::error_code& e, asio::ip::tcp::resolver::results_type results) {
                if (e) return self->Finish(-1, e.message());
                asio::async_connect(
                    self->socket_, results,
                    [self](const boost::system::error_code& c, const asio::ip::tcp::endpoint&) {
                        if (c) return self->Finish(-1, c.message());
                        self->Send();
                    });
            });
    }
    // Reports the timeout at once. The handlers of the closed socket still come back later with an
    // error, but done_ is empty by then, so they report nothing.
    void Cancel() {
        boost::system::error_code ignored;
        resolver_.cancel();
        socket_.close(ignored);
        Finish(-1, "timed out");
    }

private:
    void Send() {
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(request_),
                          [self](const boost::system::error_code& e, size_t) {
                              if (e) return self->Finish(-1, e.message());
                              self->Read();
                          });
    }
    void Read() {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(chunk_), [self](const boost::system::error_code& e, size_t n) {
            // The bytes are kept before the error is looked at, because the normal end of the
            // answer arrives as an error too. Parse then judges whatever has been collected.
            self->reply_.append(self->chunk_, n);
            if (self->reply_.size() > kMaxTrackerReply) return self->Finish(-1, "tracker reply too large");
            if (!e) return self->Read();
            self->Parse();
        });
    }
    void Parse() {
        HttpResponseHead head;
        if (ParseResponseHead(reply_, &head) != HeadParse::kComplete) {
            return Finish(reply_.empty() ? -1 : 200,
                          reply_.empty() ? "connection closed" : "invalid HTTP header");
        }
        // Bytes past the declared length are cut off: with a length of 120 and 125 bytes received,
        // 120 are passed on. A negative length means none was given, and the body is kept as it
        // is.
        std::string body = reply_.substr(head.length);
        const int64_t length = head.ContentLength();
        if (length >= 0 && size_t(length) < body.size()) body.resize(size_t(length));
        if (done_) {
            // Moved out before the call, so that the callback runs once and whatever it captured
            // is released when this returns.
            Done done = std::move(done_);
            done_ = nullptr;
            done(head.status, body, head.status == 200 ? std::string() : head.statusText);
        }
    }
    // Ends the request without a body. The first result wins: a later call finds done_ empty and
    // returns.
    void Finish(int status, const std::string& error) {
        if (!done_) return;
        Done done = std::move(done_);
        done_ = nullptr;
        done(status, std::string(), error);
    }

    asio::ip::tcp::resolver resolver_;
    asio::ip::tcp::socket socket_;
    Done done_;
    std::string request_;
    std::string reply_;
    char chunk_[8192];
};

}  // namespace

// Lets the seed list open, close and limit connections without knowing the map that holds them. It
// keeps a plain reference, so it must not outlive its TorrentWeb; the callers here create it on
// the stack for one call.
class TorrentWeb::Control : public WebSeedControl {
public:
    explicit Control(TorrentWeb& web) : web_(web) {}
    void Connect(WebSeed& seed) override {
        // The connection needs shared ownership of the seed, so the list is asked for its own
        // pointer by URL. A seed no longer listed, or one that already has a connection, is left
        // alone.
        const std::shared_ptr<WebSeed> shared = web_.list_.Find(seed.url);
        if (!shared || web_.connections_.count(&seed) != 0) return;
        auto connection = std::make_shared<SeedConnection>(web_.shared_from_this(), shared);
        // Entered before Start, so that anything Start sets off already finds the connection in
        // the map.
        web_.connections_[&seed] = connection;
        connection->Start();
    }
    void Disconnect(WebSeed& seed, const std::string& reason) override {
        const auto found = web_.connections_.find(&seed);
        if (found != web_.connections_.end()) {
            // A reference of its own keeps the connection alive through Close, even if its map
            // entry is erased meanwhile.
            const std::shared_ptr<SeedConnection> connection = found->second;
            connection->Close(reason);
        }
        seed.connected = false;
    }
    void SetRateLimit(WebSeed& seed, int32_t limit) override {
        const auto found = web_.connections_.find(&seed);
        if (found != web_.connections_.end()) found->second->SetRateLimit(limit);
    }

private:
    TorrentWeb& web_;
};

// The work guard keeps run() from returning while nothing is pending. A tick of 0 becomes 1 ms,
// since a timer that expires at once would keep the thread spinning.
WebService::WebService(uint32_t tickMs)
    : work_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
          asio::make_work_guard(context_))),
      multi_(std::make_unique<CurlMulti>(context_)),
      tickMs_(tickMs == 0 ? 1 : tickMs) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "Shared::Web");
        context_.run();
    });
}

// Must not run on the service's own thread, which it joins. The order matters: the shutdown is
// posted while the work guard still holds the context, because a run() that had already returned
// would never execute it.
WebService::~WebService() {
    std::vector<std::shared_ptr<TorrentWeb>> live;
    {
        // The lock covers just the copying of pointers, and is released before the shutdown is
        // posted.
        std::lock_guard<std::mutex> lock(websLock_);
        for (const auto& weak : webs_)
            if (auto web = weak.lock()) live.push_back(std::move(web));
        webs_.clear();
    }
    // The posted handler has its own copy of the list, so the torrents live until they are shut
    // down on the thread that uses their state.
    asio::post(context_, [this, live] {
        for (const auto& web : live) web->Shutdown();
        // Kept-alive connections and curl's timer hold the context otherwise.
        multi_->Shutdown();
    });
    live.clear();
    // The context ends once every operation has come back cancelled.
    work_.reset();
    if (thread_.joinable()) thread_.join();
}

// Holds weak pointers, so registering does not keep a torrent alive. Expired entries are dropped
// here, which keeps the list from growing with each torrent that comes and goes.
void WebService::Register(const std::shared_ptr<TorrentWeb>& web) {
    std::lock_guard<std::mutex> lock(websLock_);
    webs_.erase(std::remove_if(webs_.begin(), webs_.end(), [](const auto& weak) { return weak.expired(); }),
                webs_.end());
    webs_.push_back(web);
}

// Registering needs a shared_ptr and so cannot happen in the constructor. Nothing runs until Start
// is called.
std::shared_ptr<TorrentWeb> TorrentWeb::Create(WebService& service, TorrentWebSetup setup, WebHost* host) {
    std::shared_ptr<TorrentWeb> web(new TorrentWeb(service, std::move(setup), host));
    service.Register(web);
    return web;
}

// Runs on the service's thread and sends no farewell to the trackers, unlike Stop: announces still
// under way are cancelled.
void TorrentWeb::Shutdown() {
    stopped_ = true;
    timer_.cancel();
    for (TrackerState& tracker : trackers_)
        if (tracker.cancel) {
            // Cancelling ends in OnAnnounceDone, which clears tracker.cancel. The copy keeps the
            // function from being destroyed while it runs.
            const std::function<void()> cancel = tracker.cancel;
            cancel();
        }
    // ConnectionClosed erases from connections_, so the loop walks a copy that such a call cannot
    // disturb.
    const auto connections = connections_;
    for (const auto& entry : connections) entry.second->Close("");
    connections_.clear();
}

TorrentWeb::TorrentWeb(WebService& service, TorrentWebSetup setup, WebHost* host)
    : service_(service), setup_(std::move(setup)), host_(host), timer_(service.Context()) {
    for (const std::string& url : setup_.trackers) {
        TrackerState tracker;
        tracker.url = url;
        trackers_.push_back(std::move(tracker));
    }
    for (const std::string& url : setup_.seedUrls) list_.Add(url);
    // Set here so that SeedUrls() has an answer before the first tick publishes one.
    seedUrls_ = setup_.seedUrls;
}

TorrentWeb::~TorrentWeb() = default;

uint64_t TorrentWeb::Now() const {
    return Vexmoor::Time::GetMicroseconds();
}

// Announces first, then runs the first tick, which schedules the ones after it.
void TorrentWeb::Start() {
    auto self = shared_from_this();
    asio::post(service_.Context(), [self] {
        for (size_t i = 0; i < self->trackers_.size(); ++i) self->AnnounceTo(i, AnnounceEvent::kStarted);
        self->Tick();
    });
}

void TorrentWeb::Stop() {
    auto self = shared_from_this();
    asio::post(service_.Context(), [self] {
        if (self->stopped_) return;
        // The stop announces go out before stopped_ is set, as AnnounceTo refuses once it is.
        // Their requests hold a reference to this object, so they can finish after the connections
        // are closed.
        for (size_t i = 0; i < self->trackers_.size(); ++i)
            if (self->trackers_[i].started) self->AnnounceTo(i, AnnounceEvent::kStopped);
        self->stopped_ = true;
        self->timer_.cancel();
        const auto connections = self->connections_;
        for (const auto& entry : connections) entry.second->Close("");
        self->connections_.clear();
    });
}

// Ignores the waiting time of each tracker, and also tries one that was marked as gone. A tracker
// with an announce under way is skipped by AnnounceTo.
void TorrentWeb::ForceReannounce() {
    auto self = shared_from_this();
    asio::post(service_.Context(), [self] {
        for (size_t i = 0; i < self->trackers_.size(); ++i) self->AnnounceTo(i, AnnounceEvent::kNone);
    });
}

// Finds who sent the piece and bans that seed for it. A piece without an entry in verdicts_ did
// not come from a seed, so no seed is blamed.
void TorrentWeb::OnHashFailed(int32_t piece) {
    auto self = shared_from_this();
    asio::post(service_.Context(), [self, piece] {
        // The library clears the piece on its disk thread before it takes blocks for it again;
        // only a view taken from now on can show it done.
        self->clearing_[piece] = self->views_ + 1;
        self->failedBefore_.insert(piece);
        const auto found = self->verdicts_.find(piece);
        if (found == self->verdicts_.end()) return;
        const std::shared_ptr<WebSeed> seed = found->second.lock();
        self->verdicts_.erase(found);
        if (!seed || self->stopped_) return;
        // A seed that sent a corrupt piece keeps its connection but is not asked for that piece
        // again for a while.
        self->list_.Ban(*seed, piece, self->Now(), self->service_.Values().banMinutes.load());
        self->host_->OnSeedError(self->setup_.handle, seed->url, "peer banned");
    });
}

void TorrentWeb::OnPieceFinished(int32_t piece) {
    auto self = shared_from_this();
    asio::post(service_.Context(), [self, piece] {
        // Present from now on, even before the next look at the torrent's status.
        if (size_t(piece) < self->have_.size()) self->have_[size_t(piece)] = true;
        self->verdicts_.erase(piece);
        self->clearing_.erase(piece);
        self->failedBefore_.erase(piece);
    });
}

void TorrentWeb::OnTorrentFinished() {
    auto self = shared_from_this();
    asio::post(service_.Context(), [self] {
        // The torrent can finish again: RefreshTorrentView resets finished_ once the status no
        // longer agrees, for instance after more pieces are wanted.
        if (self->finished_) return;
        self->finished_ = true;
        for (size_t i = 0; i < self->trackers_.size(); ++i) self->AnnounceTo(i, AnnounceEvent::kCompleted);
    });
}

// The waiting handler owns a reference, so a started torrent stays alive from tick to tick until
// Stop or Shutdown cancels the timer. A cancelled wait comes back with an error and does not tick.
void TorrentWeb::ScheduleTick() {
    if (stopped_) return;
    auto self = shared_from_this();
    timer_.expires_after(std::chrono::milliseconds(service_.TickMs()));
    timer_.async_wait([self](const boost::system::error_code& error) {
        if (!error) self->Tick();
    });
}

// Rebuilds what PickPieces relies on: pieces present, priority levels, pieces peers are busy with,
// and failed pieces the library has not cleared yet.
void TorrentWeb::RefreshTorrentView() {
    const uint64_t view = ++views_;
    const bool wasPaused = paused_;
    try {
        // The piece bitfield is filled in just when asked for, hence the flag.
        const lt::torrent_status status = setup_.handle.status(lt::torrent_handle::query_pieces);
        paused_ = bool(status.flags & lt::torrent_flags::paused) ||
                  status.state == lt::torrent_status::checking_files ||
                  status.state == lt::torrent_status::checking_resume_data;
        // A torrent that has just begun (or resumed) gets its seeds at once, not at the next
        // second's rotation: on a fast seed that second is most of the download.
        if (wasPaused && !paused_) rotateNow_ = true;
        finished_ = finished_ && (status.is_finished || status.is_seeding);
        have_.assign(size_t(status.pieces.size()), false);
        for (int piece = 0; piece < status.pieces.size(); ++piece)
            if (status.pieces.get_bit(lt::piece_index_t(piece))) {
                have_[size_t(piece)] = true;
                // A piece that is present needs no further tracking, even if its finished event
                // has not been handled yet.
                verdicts_.erase(piece);
                clearing_.erase(piece);
                failedBefore_.erase(piece);
            }
        const std::vector<lt::download_priority_t> levels = setup_.handle.get_piece_priorities();
        levels_.resize(levels.size());
        for (size_t i = 0; i < levels.size(); ++i) levels_[i] = int(static_cast<std::uint8_t>(levels[i]));
        peerPieces_.clear();
        // A piece peers are downloading has blocks asked of a peer; the pieces seeds handed over
        // stay in the queue while they are written and checked, and after a failed check.
        // A failed piece is locked with every block still counted as there until the library
        // has cleared it; once restored, some block is open again (or the piece left the queue).
        std::set<int32_t> locked;
        for (const QueuedPiece& queued : ReadDownloadQueue(setup_.handle)) {
            const int32_t piece = queued.piece;
            bool requested = false, open = false;
            for (const auto state : queued.blocks) {
                requested = requested || state == lt::block_info::requested;
                open = open || state == lt::block_info::none;
            }
            // Pieces that belong to a seed are left out here, so that they are not mistaken for
            // work of the peers.
            if (requested && verdicts_.count(piece) == 0 && inFlight_.count(piece) == 0)
                peerPieces_.insert(piece);
            // Locked means that no block is requested and none is open. With blocks {finished,
            // finished} the piece is locked; with {finished, none} it is not.
            if (!requested && !open) locked.insert(piece);
        }
        // Both conditions are needed: the look must be newer than the failure, and the piece must
        // no longer be locked.
        for (auto it = clearing_.begin(); it != clearing_.end();)
            it = it->second <= view && locked.count(it->first) == 0 ? clearing_.erase(it) : std::next(it);
    } catch (const lt::system_error&) {
        // Counting as paused stops both the picking of pieces and the rotation of seeds.
        paused_ = true;  // the torrent is gone
    }
}

// Appends pieces until the list holds "most" of them and claims each one, so that two connections
// are not given the same piece. Returns false when stopped, paused or left with an empty list.
// Pieces taken here must come back through DeliverPiece or ReturnPieces, or they stay claimed.
bool TorrentWeb::PickPieces(const WebSeed& seed, size_t most, std::vector<int32_t>* pieces) {
    if (stopped_ || paused_) return false;
    const uint64_t now = Now();
    std::vector<int32_t> candidates;
    // The two lists are refreshed separately and may differ in length, so the shorter one sets the
    // limit.
    const int32_t count = int32_t(std::min(levels_.size(), have_.size()));
    for (int32_t piece = 0; piece < count; ++piece) {
        if (levels_[size_t(piece)] == 0 || have_[size_t(piece)] || inFlight_.count(piece) != 0 ||
            verdicts_.count(piece) != 0 || peerPieces_.count(piece) != 0 || clearing_.count(piece) != 0 ||
            WebSeedList::Banned(seed, piece, now))
            continue;
        candidates.push_back(piece);
    }
    // The current window's order: higher levels first, then by index.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int32_t a, int32_t b) { return levels_[size_t(a)] > levels_[size_t(b)]; });
    for (const int32_t piece : candidates) {
        if (pieces->size() >= most) break;
        pieces->push_back(piece);
        inFlight_.insert(piece);
    }
    return !pieces->empty();
}

// Gives up the claim on pieces that were not delivered, so that the next pick may choose them
// again.
void TorrentWeb::ReturnPieces(const std::vector<int32_t>& pieces) {
    for (const int32_t piece : pieces) inFlight_.erase(piece);
}

void TorrentWeb::DeliverPiece(const std::shared_ptr<WebSeed>& seed, int32_t piece, std::vector<char> data) {
    inFlight_.erase(piece);
    if (stopped_) return;
    // Takes over from the claim just dropped: the piece stays out of PickPieces while the library
    // checks it, and the entry remembers whom to ban if it fails.
    verdicts_[piece] = seed;
    try {
        // After a failed check the library may keep some of the piece's old blocks as there, and
        // it skips blocks it has unless told to overwrite them: the new seed's bytes would be
        // checked together with the old, bad ones, and the good seed banned for them.
        lt::add_piece_flags_t flags{};
        if (failedBefore_.count(piece) != 0 && !setup_.handle.have_piece(lt::piece_index_t(piece)))
            flags = lt::torrent_handle::overwrite_existing;
        setup_.handle.add_piece(lt::piece_index_t(piece), std::move(data), flags);
    } catch (const lt::system_error&) {
        // The library did not take the piece and no hash result will follow, so it becomes free to
        // pick again.
        verdicts_.erase(piece);
    }
}

void TorrentWeb::CountPayload(int64_t bytes) {
    directTotal_ += bytes;
}

// The map is keyed by seed, so the connection is searched for by address. Erasing drops the map's
// reference; a caller that goes on using the connection needs its own.
void TorrentWeb::ConnectionClosed(SeedConnection* connection) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (it->second.get() == connection) {
            connections_.erase(it);
            break;
        }
}

void TorrentWeb::RemoveSeed(const std::shared_ptr<WebSeed>& seed) {
    list_.Remove(seed);
}

void TorrentWeb::AddSeed(const std::string& url) {
    list_.Add(url);
}

// Averages over the samples of about the last five seconds. If the total grew by 10000000 bytes
// over a span of 5 seconds, the rate is 2000000 bytes a second.
void TorrentWeb::UpdateRates(uint64_t nowUs) {
    rateSamples_.emplace_back(nowUs, directTotal_.load());
    // One sample is always kept, since front() is read below. With that one alone the span is 0
    // and so is the rate.
    while (rateSamples_.size() > 1 && nowUs - rateSamples_.front().first > 5 * kSecondUs)
        rateSamples_.pop_front();
    const uint64_t span = nowUs - rateSamples_.front().first;
    directRate_ =
        span == 0 ? 0
                  : int64_t(double(directTotal_.load() - rateSamples_.front().second) * 1e6 / double(span));
    for (const auto& entry : connections_) entry.second->Sample(nowUs);
}

// Copies the state of this thread for readers on others. The lists are built first, so the lock is
// held just for the moves.
void TorrentWeb::PublishSeedState() {
    std::vector<SeedRow> rows;
    for (const auto& entry : connections_) {
        SeedRow row;
        row.address = entry.second->Address();
        row.client = entry.second->Client();
        row.rate = entry.second->Rate();
        row.total = entry.second->Total();
        // A connection without an address yet gets no row, but it does count in connectedSeeds_.
        if (!row.address.empty()) rows.push_back(std::move(row));
    }
    std::vector<std::string> urls;
    for (const auto& seed : list_.Seeds()) urls.push_back(seed->url);
    std::lock_guard<std::mutex> lock(rowsLock_);
    rows_ = std::move(rows);
    seedUrls_ = std::move(urls);
    connectedSeeds_ = int(connections_.size());
}

std::vector<SeedRow> TorrentWeb::Rows() const {
    std::lock_guard<std::mutex> lock(rowsLock_);
    return rows_;
}

std::vector<std::string> TorrentWeb::SeedUrls() const {
    std::lock_guard<std::mutex> lock(rowsLock_);
    return seedUrls_;
}

int TorrentWeb::ConnectedSeeds() const {
    std::lock_guard<std::mutex> lock(rowsLock_);
    return connectedSeeds_;
}

// The refresh comes first because rotation and picking go by its results. State is published last,
// after the pokes may have changed the connections.
void TorrentWeb::Tick() {
    if (stopped_) return;
    const uint64_t now = Now();
    // The torrent's status costs the library's thread a round trip: a look every few ticks.
    if (ticks_ % 4 == 0) RefreshTorrentView();
    for (size_t i = 0; i < trackers_.size(); ++i) {
        TrackerState& tracker = trackers_[i];
        if (tracker.busy && now >= tracker.deadlineUs && tracker.cancel)
            tracker.cancel();
        else if (!tracker.busy && !tracker.gone && (tracker.started || tracker.waitingForPort) &&
                 now >= tracker.nextUs)
            AnnounceTo(i, AnnounceEvent::kNone);
    }
    if (now - lastTickUs_ >= kSecondUs || rotateNow_) {
        rotateNow_ = false;
        lastTickUs_ = now;
        UpdateRates(now);
        if (!paused_ && !finished_) {
            RotationSettings settings;
            // Read afresh at each rotation, so changed settings take effect without a restart.
            const WebSessionValues& values = service_.Values();
            settings.active = values.active.load();
            settings.testing = values.testing.load();
            settings.sortIntervalS = values.sortIntervalS.load();
            settings.banMinutes = values.banMinutes.load();
            Control control(*this);
            list_.Tick(now, settings, control);
        }
    }
    // A poke may lead to a connection being closed and removed, so this loop also walks a copy.
    const auto connections = connections_;
    for (const auto& entry : connections) entry.second->Poke();
    PublishSeedState();
    ++ticks_;
    ScheduleTick();
}

// Sends one announce unless the torrent has stopped or this tracker already has one under way. The
// answer arrives later in OnAnnounceDone.
void TorrentWeb::AnnounceTo(size_t index, AnnounceEvent event) {
    TrackerState& tracker = trackers_[index];
    if (stopped_ || tracker.busy) return;
    // Until the session listens, the port peers should dial is unknown: the announce waits.
    if (service_.Values().listenPort.load() == 0 && event != AnnounceEvent::kStopped) {
        if (!tracker.started) {
            // Makes the announce due at once, so each tick tries again until the port is known.
            tracker.nextUs = 0;
            tracker.waitingForPort = true;
        }
        return;
    }
    tracker.waitingForPort = false;
    AnnounceRequest request;
    const lt::sha1_hash hash = setup_.info->info_hashes().v1;
    // The hash is raw bytes and may contain zeros, so its length is passed along.
    request.infoHash.assign(hash.data(), hash.size());
    request.peerId = setup_.peerId;
    request.port = service_.Values().listenPort.load();
    request.key = setup_.key;
    request.xl = service_.Values().statXl.load();
    request.trackerId = tracker.trackerId;
    request.ip = setup_.announceIp;
    // The first announce a tracker gets goes out as started, whatever event was asked for.
    request.event = tracker.started ? event : AnnounceEvent::kStarted;
    try {
        const lt::torrent_status status = setup_.handle.status({});
        request.uploaded = status.total_payload_upload;
        // Bytes fetched from seeds are added to the library's own count here, and are reported by
        // themselves as direct below.
        request.downloaded = status.total_payload_download + directTotal_.load();
        request.left = std::max<int64_t>(0, status.total_wanted - status.total_wanted_done);
        request.corrupt = status.total_failed_bytes;
        request.redundant = status.total_redundant_bytes;
    } catch (const lt::system_error&) {
    }
    request.direct = directTotal_.load();
    if (request.event == AnnounceEvent::kStopped) request.numwant = 0;
    tracker.started = true;
    tracker.busy = true;
    const std::string url = BuildAnnounceUrl(tracker.url, request);
    auto self = shared_from_this();
    // The callback owns this torrent until the answer is in, and finds the tracker again by its
    // index.
    auto get = std::make_shared<HttpGet>(
        service_.Context(),
        [self, index, event = request.event](int status, const std::string& body, const std::string& error) {
            self->OnAnnounceDone(index, event, status, body, error);
        });
    get->Run(url);
    // The announce's time limit reads the clock like every other policy; the tick enforces it.
    tracker.deadlineUs = Now() + kAnnounceTimeoutUs;
    // Weak on purpose. A strong pointer would close a circle: the torrent holds tracker.cancel,
    // that would hold the request, and the request's callback holds the torrent.
    std::weak_ptr<HttpGet> weak = get;
    tracker.cancel = [weak] {
        if (const std::shared_ptr<HttpGet> live = weak.lock()) live->Cancel();
    };
}

// Sets when the tracker is next due and passes the result to the host. The tracker is marked free
// before the stopped check, so that holds for answers that are otherwise ignored.
void TorrentWeb::OnAnnounceDone(size_t index, AnnounceEvent event, int status, const std::string& body,
                                const std::string& error) {
    TrackerState& tracker = trackers_[index];
    tracker.busy = false;
    tracker.cancel = nullptr;
    if (stopped_ || event == AnnounceEvent::kStopped) return;
    const uint64_t now = Now();
    const std::string name = setup_.info->name();
    auto fail = [&](int code, const std::string& failure, const std::string& text) {
        ++tracker.fails;
        // Backing off as the library does: longer with every failure in a row, an hour at most.
        const uint64_t wait =
            std::min<uint64_t>(3600, uint64_t(15) * uint64_t(tracker.fails) * uint64_t(tracker.fails));
        tracker.nextUs = now + wait * kSecondUs;
        host_->OnTrackerError(
            setup_.handle, tracker.url, code, failure,
            name + " (" + tracker.url + ") " + text + " (" + std::to_string(tracker.fails) + ")");
    };
    // A negative status means that the request failed before any HTTP status was obtained.
    if (status < 0) return fail(-1, "", error);
    if (status != 200) {
        if (status == 410) tracker.gone = true;  // the tracker says it is gone for good
        return fail(status, "", std::to_string(status) + " " + error);
    }
    TrackerReply reply;
    std::string why;
    if (!ReadTrackerReply(body, false, &reply, &why)) return fail(200, "", why);
    // A tracker can refuse with status 200 and a reason in the body, which counts as a failure and
    // backs off like the others.
    if (!reply.failureReason.empty())
        return fail(200, reply.failureReason, "tracker error \"" + reply.failureReason + "\"");
    tracker.fails = 0;
    // The longer of the two intervals wins, and at least one second: 1800 and 60 give 1800, while
    // 0 and 0 give 1.
    tracker.nextUs = now + uint64_t(std::max(reply.interval, std::max(reply.minInterval, 1))) * kSecondUs;
    // A reply without an id leaves the earlier one in place, to be sent with the next announce.
    if (!reply.trackerId.empty()) tracker.trackerId = reply.trackerId;

    // Passed by pointer and stored back afterwards, whether or not Reconcile changed it. The value
    // belongs to the service, so it reaches beyond this torrent.
    int32_t limit = service_.Values().directSeedDownloadLimit.load();
    Control control(*this);
    const std::vector<std::string> working = list_.Reconcile(reply.direct, setup_.seedUrls, &limit, control);
    service_.Values().directSeedDownloadLimit = limit;
    // Published before the host is told, so that a host which reads the seed list from its
    // callback sees the new one.
    PublishSeedState();
    host_->OnTrackerReply(
        setup_.handle, tracker.url, reply,
        TrackerReplyText(name, tracker.url, reply.peers.size(), reply.direct.threshold, working));
}

}  // namespace Shared::BitTorrent
