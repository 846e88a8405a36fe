/*
 * Runs BitTorrent downloads on one library session, with HTTP trackers and direct seeds handled by
 * a web service beside it. Adding a torrent builds its record, hands it to the library paused,
 * enters it in torrents_ and only then starts the traffic. A driver thread loops in Run: it pops
 * the library's alerts, refreshes the records' status and calls the sinks. Tracker and seed
 * results are queued for that thread. Records are erased on it alone until the destructor has
 * joined it, so it may use record pointers without torrentsLock_.
 */
#include "Agent/BitTorrent/Downloader.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pthread.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_info.hpp>

#include "Agent/BitTorrent/DownloaderTexts.h"
#include "Agent/BitTorrent/LibraryStatus.h"
#include "Agent/BitTorrent/TorrentBuckets.h"
#include "Agent/BitTorrent/TorrentFile.h"
#include "System/String/FormatByteCount.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

namespace {

constexpr int kUtpConnectTimeoutMs = 500;

// The count is cut to 32 bits and wraps about every 49.7 days. Use it only for differences of two
// readings, in unsigned arithmetic: from 4294967290 to 4 is still 10 ms.
uint32_t SteadyMilliseconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t SteadySeconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
}

// This machine's first IPv4 address that is not the loopback, dotted; "0.0.0.0" when none.
std::string InternalAddress() {
    std::string found = "0.0.0.0";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
            found = text;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

// Error, peer, port-mapping, tracker, status, piece- and file-progress and performance alerts;
// and storage alerts, which tell when a finished torrent's files are closed.
lt::alert_category_t DriverAlertMask() {
    return lt::alert_category::error | lt::alert_category::peer | lt::alert_category::port_mapping |
           lt::alert_category::tracker | lt::alert_category::status | lt::alert_category::piece_progress |
           lt::alert_category::file_progress | lt::alert_category::performance_warning |
           lt::alert_category::storage;
}

std::string UpperHex(const lt::sha1_hash& hash) {
    std::string text = lt::aux::to_hex(hash);
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
    return text;
}

// The HTTP status of a tracker error: the status itself for an HTTP error, 200
// for a reply the library refused (a failure text, a malformed reply), and -1
// when no reply came at all.
int TrackerHttpStatus(const lt::error_code& error) {
    if (error.category() == lt::http_category()) return error.value();
    if (error.category() == lt::libtorrent_category()) return 200;
    return -1;
}

// A direct seed's row: "D" for its kind, "L" since we dialled it, its server text as client.
PeerRow SeedPeerRow(const SeedRow& seed) {
    PeerRow row;
    auto& c = row.columns;
    c[0] = seed.address;
    c[1] = seed.client;
    c[2] = "xDL";
    c[3] = FormatRate(seed.rate);
    // A negative total is raised to 0 first; cast straight to unsigned, -1 would show as about 18
    // quintillion bytes.
    c[4] = FormatByteCount(uint64_t(std::max<int64_t>(0, seed.total)), false);
    c[5] = FormatRate(0);
    c[6] = FormatByteCount(0, false);
    c[7] = "100";
    return row;
}

}  // namespace

StatusSnapshot TorrentRecord::Snapshot() const {
    // UpdateStatus rewrites the status under this same lock, so the copy is never half old and
    // half new. The lock is recursive: a sink called with it held can still take a snapshot.
    std::lock_guard<std::recursive_mutex> lock(owner_.torrentsLock_);
    return status_;
}

namespace {

// Runs a call on a torrent's handle; a torrent that went meanwhile makes it do nothing.
template <typename Call>
void OnLiveTorrent(Call&& call) {
    // Only the library's system_error is swallowed; other exceptions reach the caller. The first
    // call that throws ends the whole lambda, so in SetLimits a torrent that has gone skips the
    // remaining limits too.
    try {
        call();
    } catch (const lt::system_error&) {
    }
}

}  // namespace

void TorrentRecord::Resume() {
    OnLiveTorrent([&] { handle_.resume(); });
}

void TorrentRecord::Pause() {
    OnLiveTorrent([&] { handle_.pause(); });
}

void TorrentRecord::SetLimits(int download, int upload, int connections) {
    OnLiveTorrent([&] {
        handle_.set_download_limit(download);
        handle_.set_upload_limit(upload);
        handle_.set_max_connections(connections);
    });
}

void TorrentRecord::ForceReannounce() {
    if (web_) web_->ForceReannounce();
    OnLiveTorrent([&] { handle_.force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval); });
}

void TorrentRecord::ConnectPeer(const std::string& address, uint16_t port) {
    boost::system::error_code ec;
    boost::asio::ip::address_v4 ip = boost::asio::ip::make_address_v4(address, ec);
    if (ec) ip = boost::asio::ip::address_v4::any();
    OnLiveTorrent([&] { handle_.connect_peer(lt::tcp::endpoint(ip, port)); });
}

int32_t TorrentRecord::StateCode() const {
    try {
        const lt::torrent_status status = handle_.status({});
        return StateCodeOf(int32_t(status.state), bool(status.flags & lt::torrent_flags::paused));
    } catch (const lt::system_error&) {
        return Snapshot().StateCode();  // the torrent is gone: its last state
    }
}

std::string TorrentRecord::InfoHashText() const {
    // get_best prefers the v2 hash, cut to 20 bytes, where a torrent has one, while StorageKey
    // takes v1. The two can differ, so this text is no substitute for the key.
    return UpperHex(info_->info_hashes().get_best());
}

std::vector<FileInfo> TorrentRecord::FileList() const {
    return FileListOf(info_->files(), extras_.files, *tags_, savePath_);
}

std::int64_t TorrentRecord::PieceLength() const {
    const auto info = handle_.torrent_file();
    return info ? std::int64_t(info->piece_length()) : -1;
}

// With a storage configured, its answer is final. Otherwise the free space on the save path's
// volume is compared with the bytes still wanted: 10 GB wanted with 7 GB done needs 3 GB free, and
// exactly 3 GB passes. A volume or torrent that cannot be asked counts as not enough.
bool TorrentRecord::HasEnoughSpace() const {
    if (owner_.setup_.storage) return owner_.setup_.storage->HasEnoughSpace(StorageKey());
    std::error_code ec;
    const auto space = std::filesystem::space(savePath_.empty() ? "." : savePath_, ec);
    if (ec || !handle_.is_valid()) return false;
    lt::torrent_status status;
    try {
        status = handle_.status({});
    } catch (const lt::system_error&) {
        return false;
    }
    const int64_t remaining = status.total_wanted - status.total_wanted_done;
    return int64_t(space.available) >= remaining;
}

std::string TorrentRecord::DisplayName() const {
    return extras_.download_label.empty() ? info_->name() : extras_.download_label;
}

std::string TorrentRecord::LaunchTarget(int kind) const {
    if (kind == 1) return extras_.launch_target;
    if (kind == 2) return extras_.mac_launch_target;
    return {};
}

// One key serves the session lookup, the storage binding, data checks, invalidation and file
// completion. They must go on using the same hash, or the storage would be asked about a torrent
// it was never bound to.
lt::sha1_hash TorrentRecord::StorageKey() const {
    return info_->info_hashes().v1;
}

// AddTorrent calls this before the record enters the map. The layout is built and the thresholds
// are set before the TorrentPriorities object is made, and the results are handed over together at
// the end. A torrent without a usable layout still gets its priorities object, on the buckets as
// they stand.
void TorrentRecord::SetUpPriorities(const std::string& priorityFile, int32_t bucket2, int32_t bucket4) {
    if (!handle_.is_valid()) return;
    std::lock_guard<std::recursive_mutex> lock(managerLock_);
    buckets_.LoadPriorityFile(priorityFile);
    BucketLayout layout;
    if (BucketLayoutOf(*info_, extras_, layout)) {
        const std::shared_ptr<TagFilter> tags = tags_;
        next_ =
            buckets_.Build(layout, [tags](const std::vector<std::string>& t) { return tags->Accepts(t); });
    }
    buckets_.SetThreshold(PieceBucketMap::kFirst, bucket2);
    buckets_.SetThreshold(PieceBucketMap::kSecond, bucket4);
    priorities_ = std::make_unique<TorrentPriorities>(
        handle_, info_->name(),
        [this](const PriorityEvent& event, const std::string& text) {
            (void)text;
            {
                // This can run on whichever thread is working on the priorities, so it only queues
                // the event and wakes the driver; DeliverPriorityEvents calls the sink later.
                // eventsLock_ is separate from managerLock_, so delivery need not wait for bucket
                // work.
                std::lock_guard<std::mutex> events(eventsLock_);
                events_.push_back(event);
            }
            owner_.WakeThread();
        },
        info_->num_pieces());
    if (const std::shared_ptr<StorageRegistry> storage = owner_.setup_.storage) {
        const lt::sha1_hash key = StorageKey();
        priorities_->SetDataCheck(
            [storage, key](int32_t piece) { return storage->HasPieceData(key, lt::piece_index_t(piece)); });
    }
    // Priorities go first, then the thresholds that decide how many buckets are admitted. Both
    // calls take managerLock_ again, which works because it is recursive.
    ApplyPiecePriorities();
    ApplyBucketThresholds();
}

void TorrentRecord::DeliverPriorityEvents() {
    std::vector<PriorityEvent> events;
    {
        // The queue is swapped out so that eventsLock_ is free while the sink runs. An event
        // raised during a sink call lands in the emptied queue and goes out on the next delivery.
        std::lock_guard<std::mutex> lock(eventsLock_);
        events.swap(events_);
    }
    for (const PriorityEvent& event : events) {
        const std::string text = PriorityEventText(event, info_->name());
        switch (event.kind) {
            case PriorityEvent::kBucketComplete:
                owner_.StatsMessage(text);
                sink_->OnBucketComplete(*this, event.value);
                break;
            case PriorityEvent::kPieceInvalid:
                owner_.StatsMessage(text);
                owner_.Log(text);
                sink_->OnPieceInvalid(*this, event.value);
                break;
            case PriorityEvent::kPrioritiesChanged:
                break;
        }
    }
}

void TorrentRecord::ApplyPiecePriorities() {
    std::lock_guard<std::recursive_mutex> lock(managerLock_);
    if (priorities_) OnLiveTorrent([&] { priorities_->SetPiecePriorities(buckets_.GetPiecePriorities()); });
}

void TorrentRecord::ApplyBucketThresholds() {
    std::lock_guard<std::recursive_mutex> lock(managerLock_);
    // Handed over as unsigned priorities: the largest threshold admits every bucket.
    if (priorities_)
        OnLiveTorrent([&] {
            priorities_->SetPriorityBuckets(
                {int32_t(buckets_.GetPriorityThreshold(PieceBucketMap::kFirst)),
                 int32_t(buckets_.GetPriorityThreshold(PieceBucketMap::kSecond))});
        });
}

void TorrentRecord::MoveFilesToFront(const std::vector<std::string>& files) {
    // Held over the change and both handovers: if it were released between them, a reorder on
    // another thread could mix its priorities with these thresholds.
    std::lock_guard<std::recursive_mutex> lock(managerLock_);
    buckets_.MoveFilesToFront(files);
    ApplyPiecePriorities();
    ApplyBucketThresholds();
}

void TorrentRecord::ReorderBuckets(const std::vector<int32_t>& buckets) {
    std::lock_guard<std::recursive_mutex> lock(managerLock_);
    buckets_.ReorderBuckets(buckets);
    ApplyPiecePriorities();
    ApplyBucketThresholds();
}

void TorrentRecord::SetThresholds(int32_t bucket2, int32_t bucket4) {
    {
        // The inner scope drops managerLock_ before the report, which waits on the library and
        // calls the sink; a sink that blocked would otherwise hold up all bucket work.
        std::lock_guard<std::recursive_mutex> lock(managerLock_);
        buckets_.SetThreshold(PieceBucketMap::kFirst, bucket2);
        buckets_.SetThreshold(PieceBucketMap::kSecond, bucket4);
        ApplyBucketThresholds();
    }
    ReportBucketSizes();
}

void TorrentRecord::ReportBucketSizes() {
    BucketByteCounts sizes;
    PieceBucketRecord buckets;
    try {
        const lt::torrent_status status = handle_.status(lt::torrent_handle::query_pieces);
        std::vector<bool> present(size_t(status.pieces.size()), false);
        for (int piece = 0; piece < status.pieces.size(); ++piece)
            present[size_t(piece)] = status.pieces.get_bit(lt::piece_index_t(piece));
        std::lock_guard<std::recursive_mutex> lock(managerLock_);
        buckets_.ComputeBucketSizes(present, sizes, buckets);
    } catch (const lt::system_error&) {
        return;  // the torrent is gone
    }
    sink_->OnBucketSizes(*this, sizes, buckets);
}

bool TorrentRecord::InvalidatePiece(int32_t piece) {
    const std::shared_ptr<StorageRegistry>& storage = owner_.setup_.storage;
    return storage && storage->InvalidatePiece(StorageKey(), lt::piece_index_t(piece));
}

// The order matters: the session needs the finished settings and disk constructor, ApplyConfig
// writes into the web service's values, and the driver thread uses all of these, so it starts
// last.
Downloader::Downloader(DownloaderSetup setup)
    : setup_(std::move(setup)), warnings_(lt::performance_alert::num_warnings) {
    if (!setup_.secondsClock) setup_.secondsClock = SteadySeconds;
    // A zero interval would make Run's wait zero every round and keep the thread spinning.
    if (setup_.updateIntervalMs == 0) setup_.updateIntervalMs = 1;

    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::peer_fingerprint,
                 lt::generate_fingerprint("QM", setup_.version[0], setup_.version[1], setup_.version[2],
                                          setup_.version[3]));
    const uint16_t low = setup_.listenPortMin;
    // A maximum below the minimum means the single port. For 6881 to 6889 the library gets 8
    // retries after the first port, nine ports in all; for a range given the wrong way round it
    // gets 0 retries.
    const uint16_t high = setup_.listenPortMax < low ? low : setup_.listenPortMax;
    pack.set_str(lt::settings_pack::listen_interfaces, setup_.listenAddress + ":" + std::to_string(low));
    pack.set_int(lt::settings_pack::max_retry_port_bind, high - low);
    pack.set_int(lt::settings_pack::alert_mask, DriverAlertMask());
    // Peers behind one address (a LAN behind one router, every peer of a test on 127.0.0.1) would
    // otherwise shut each other out: only the first could hold a connection.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // The library tries every new peer over uTP first and over TCP only once that attempt has
    // timed out: a peer without uTP (aria2c among them) cost three seconds of the default
    // before its first byte. Half a second still lets a uTP peer a second's round trips for its
    // SYN and one resend; a slower one is reached over TCP.
    pack.set_int(lt::settings_pack::utp_connect_timeout, kUtpConnectTimeoutMs);
    for (const auto feature : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd,
                               lt::settings_pack::enable_upnp, lt::settings_pack::enable_natpmp})
        pack.set_bool(feature, setup_.networkFeatures);

    lt::session_params params(std::move(pack));
    // A storage takes precedence over a plain disk constructor. With neither, the field stays
    // empty, the library uses its default disk code and wrapDisk is not called.
    if (setup_.storage)
        params.disk_io_constructor = setup_.storage->Constructor();
    else if (setup_.diskConstructor)
        params.disk_io_constructor = setup_.diskConstructor;
    if (setup_.wrapDisk && params.disk_io_constructor)
        params.disk_io_constructor = setup_.wrapDisk(std::move(params.disk_io_constructor));
    session_ = std::make_unique<lt::session>(std::move(params));
    web_ = std::make_unique<WebService>(setup_.webTickMs);
    peerId_ = session_->get_settings().get_str(lt::settings_pack::peer_fingerprint);
    internalAddress_ = InternalAddress();
    if (setup_.config != nullptr) ApplyConfig(*setup_.config);
    if (setup_.statistics != nullptr) setup_.statistics->Attach(*session_);

    // The library calls this on a thread of its own and does not allow calls back into the session
    // from it, so it merely raises the flag. Setting the flag under stopMutex_ keeps a wake-up
    // from slipping in between Run's test of it and the sleep that follows.
    session_->set_alert_notify([this] {
        std::lock_guard<std::mutex> lock(stopMutex_);
        alertsWaiting_ = true;
        stopSignal_.notify_all();
    });
    thread_ = std::thread([this] {
        // The kernel keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(),
                           std::string("Shared::BitTorrent::Downloader::Thread").substr(0, 15).c_str());
        Run();
    });
}

// The driver thread is joined first, as it uses everything torn down below. The alert callback is
// taken off before the session ends, and the records go last, so their handles and priorities
// still exist while the session shuts down.
Downloader::~Downloader() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stop_ = true;
    }
    stopSignal_.notify_all();
    if (thread_.joinable()) thread_.join();
    {
        // The web service ends the torrents' HTTP work before its context goes; the records
        // let go of theirs first, so that none outlives the context.
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        for (auto& entry : torrents_) entry.second->web_.reset();
    }
    web_.reset();
    session_->set_alert_notify({});
    session_.reset();
    std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
    torrents_.clear();
}

void Downloader::ApplyConfig(Config& config) {
    SessionSettings settings;
    // Starting from the session's current settings lets the config change single values and leave
    // the others as they are. The optional fields work the same way: one that is not set leaves
    // the web service's value alone.
    settings.pack = session_->get_settings();
    config.ApplyTo(settings);
    ApplySessionSettings(*session_, settings);
    WebSessionValues& values = web_->Values();
    if (settings.urlSeedBanDuration) values.banMinutes = *settings.urlSeedBanDuration;
    if (settings.activeWebSeeds) values.active = *settings.activeWebSeeds;
    if (settings.testingWebSeeds) values.testing = *settings.testingWebSeeds;
    // Goes through SetP2PEnabled, since the address filter and a fresh announce belong to the
    // switch as well as the value.
    if (settings.p2pEnabled) SetP2PEnabled(*settings.p2pEnabled);
}

void Downloader::PauseAll() {
    session_->pause();
}

void Downloader::ResumeAll() {
    session_->resume();
}

size_t Downloader::TorrentCount() const {
    std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
    return torrents_.size();
}

TorrentRecord* Downloader::AddTorrentFromFile(TorrentSink* sink, const std::string& torrentPath,
                                              const std::string& savePath,
                                              const std::vector<std::string>& tags, bool startPaused,
                                              bool sparse) {
    TorrentAddOptions options;
    options.tags = tags;
    options.startPaused = startPaused;
    options.sparse = sparse;
    return AddTorrentFromFile(sink, torrentPath, savePath, options);
}

TorrentRecord* Downloader::AddTorrentFromBuffer(TorrentSink* sink, std::string_view torrent,
                                                const std::string& savePath,
                                                const std::vector<std::string>& tags, bool startPaused,
                                                bool sparse) {
    TorrentAddOptions options;
    options.tags = tags;
    options.startPaused = startPaused;
    options.sparse = sparse;
    return AddTorrentFromBuffer(sink, torrent, savePath, options);
}

TorrentRecord* Downloader::AddTorrentFromFile(TorrentSink* sink, const std::string& torrentPath,
                                              const std::string& savePath, const TorrentAddOptions& options) {
    std::string bytes, why;
    if (!ReadTorrentFile(torrentPath, &bytes, &why)) {
        Log(why);
        return nullptr;
    }
    return AddTorrentFromBuffer(sink, bytes, savePath, options);
}

TorrentRecord* Downloader::AddTorrentFromBuffer(TorrentSink* sink, std::string_view torrent,
                                                const std::string& savePath,
                                                const TorrentAddOptions& options) {
    std::unique_ptr<TorrentRecord> record(new TorrentRecord(*this, sink));
    PublisherTorrent metadata;
    std::string why;
    if (!ParsePublisherTorrent(torrent, &metadata, &why)) {
        {
            // savePath_ belongs to the downloader, not to a record: the latest add, even one that
            // fails to parse, sets the path shown in every torrent's snapshot.
            std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
            savePath_ = savePath;
        }
        Log(why);
        return nullptr;
    }
    return AddTorrent(sink, std::move(record), std::move(metadata), savePath, options);
}

TorrentRecord* Downloader::AddTorrentFromInfo(TorrentSink* sink, const PublisherTorrent& metadata,
                                              const std::string& savePath,
                                              const std::vector<std::string>& tags, bool statistics,
                                              bool startPaused, bool sparse) {
    TorrentAddOptions options;
    options.tags = tags;
    options.statistics = statistics;
    options.startPaused = startPaused;
    options.sparse = sparse;
    if (!metadata.info) {
        Log("Torrent without metadata");
        return nullptr;
    }
    std::unique_ptr<TorrentRecord> record(new TorrentRecord(*this, sink));
    return AddTorrent(sink, std::move(record), metadata, savePath, options);
}

// Takes over the record and returns a pointer the downloader still owns, good until the torrent is
// removed; null means no new record was kept. Up to the insertion into torrents_ a failure simply
// drops the record. After it the driver thread can see the torrent, though the web part, the space
// check and the resume are still to come.
TorrentRecord* Downloader::AddTorrent(TorrentSink* sink, std::unique_ptr<TorrentRecord> record,
                                      PublisherTorrent metadata, const std::string& savePath,
                                      const TorrentAddOptions& options) {
    // Keeps PumpAlerts from handling alerts between the library's taking the torrent and its entry
    // in torrents_; Find would return null there and the alerts would be lost. The destructor
    // covers the early returns. After an explicit Release has taken the count from 1 to 0, counted
    // stops the destructor from taking it to -1.
    struct InFlight {
        std::atomic<int>& count;
        bool counted = true;
        explicit InFlight(std::atomic<int>& c) : count(c) { ++count; }
        void Release() {
            if (counted) --count;
            counted = false;
        }
        ~InFlight() { Release(); }
    } inFlight(addsInFlight_);
    {
        // The driver's thread shows it in every snapshot.
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        savePath_ = savePath;
    }
    std::vector<std::string> httpTrackers;
    try {
        // HTTP trackers are announced by our own client; the library keeps the others. The copy
        // leaves a caller's metadata as it was.
        auto info = std::make_shared<lt::torrent_info>(*metadata.info);
        const std::vector<lt::announce_entry> trackers = info->trackers();
        info->clear_trackers();
        for (const lt::announce_entry& tracker : trackers) {
            if (tracker.url.compare(0, 7, "http://") == 0)
                httpTrackers.push_back(tracker.url);
            else
                info->add_tracker(tracker.url, tracker.tier);
        }
        metadata.info = info;
        record->info_ = metadata.info;
        record->extras_ = std::move(metadata.extras);
        record->tags_ = std::make_shared<TagFilter>(options.tags);
        record->savePath_ = savePath;

        lt::add_torrent_params params;
        params.ti = std::const_pointer_cast<lt::torrent_info>(record->info_);
        params.save_path = savePath;
        // Added paused so that nothing is fetched before priorities, record and seeds are in
        // place. If auto_managed stayed set, the library could resume the torrent by itself.
        params.flags |= lt::torrent_flags::paused;
        params.flags &= ~lt::torrent_flags::auto_managed;
        // Looked up before Bind, which would otherwise be called for the key of a torrent already
        // in the session. A second add racing past this test is caught by the duplicate error or
        // by the lookup in torrents_ below.
        if (session_->find_torrent(record->StorageKey()).is_valid()) return nullptr;
        if (setup_.storage) {
            // The storage takes its user data when the library creates it; the sink lives
            // longer than the session, so the storage only borrows it.
            StorageUserData data;
            data.owner = std::shared_ptr<NotificationSink>(setup_.sink, [](NotificationSink*) {});
            data.tags = record->tags_;
            data.useSparse = options.sparse;
            data.files = record->extras_.files;
            setup_.storage->Bind(record->StorageKey(), std::move(data));
        }
        lt::error_code ec;
        record->handle_ = session_->add_torrent(std::move(params), ec);
        if (ec == lt::errors::duplicate_torrent) return nullptr;
        if (ec) throw lt::system_error(ec);
    } catch (const std::exception& e) {
        Log(e.what());
        return nullptr;
    }

    TorrentRecord* added = record.get();
    // The priorities are in place before the driver thread can find the record: its status
    // updates read them.
    added->SetUpPriorities(options.priorityFile, options.bucket2Threshold, options.bucket4Threshold);
    {
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        // The library may return the handle of a torrent it already has instead of an error; the
        // record already in the map then stays and the new one is dropped.
        if (torrents_.count(added->handle_) != 0) return nullptr;
        added->status_.SetPieceCount(added->info_->num_pieces());
        torrents_.emplace(added->handle_, std::move(record));
    }
    // Given back now and not at return, so that the driver thread need not wait in PumpAlerts
    // while the web setup goes on.
    inFlight.Release();
    if (options.statistics && setup_.statistics != nullptr) {
        setup_.statistics->RegisterTorrent(added->InfoHashText(), internalAddress_);
        web_->Values().statXl = true;
    }

    TorrentWebSetup web;
    web.handle = added->handle_;
    web.info = added->info_;
    web.files = added->extras_.files;
    web.trackers = std::move(httpTrackers);
    for (const std::string& url : added->extras_.direct_download_urls) {
        const std::string normal = NormaliseSeedUrl(url);
        // Only http and https URLs become seeds.
        if (IsSeedUrl(normal) &&
            std::find(web.seedUrls.begin(), web.seedUrls.end(), normal) == web.seedUrls.end())
            web.seedUrls.push_back(normal);
    }
    {
        static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        // A peer id is 20 bytes: the 8-character client prefix, then 12 characters drawn at
        // random.
        web.peerId = peerId_.substr(0, 8);
        // sizeof counts the closing zero: 62 characters give 63, and 63 - 2 = 61 is the index of
        // 'Z', so the zero is never picked.
        std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
        while (web.peerId.size() < 20) web.peerId += kChars[pick(random_)];
        web.key = uint32_t(random_());
    }
    web.announceIp = session_->get_settings().get_str(lt::settings_pack::announce_ip);
    // The downloader is passed as the receiver of results; replies and errors come back through
    // OnTrackerReply, OnTrackerError, OnSeedError and OnSeedLog, which move them to the driver
    // thread.
    added->web_ = TorrentWeb::Create(*web_, std::move(web), this);
    added->web_->Start();
    // The space is checked at once: the library does not always ask the storage to check its
    // files, and a torrent must not start writing onto a volume that cannot hold it. It waits in
    // upload mode until the status refresh finds the space back.
    if (setup_.storage && !added->HasEnoughSpace()) {
        added->handle_.set_flags(lt::torrent_flags::upload_mode);
        Log(added->info_->name() + " lacks disk space");
        SetFlagOnce(*added, kStatusDiskFull);
    }
    if (!options.startPaused) added->handle_.resume();
    // The library raises no alert for an added torrent, so the driver logs it here.
    Log(added->info_->name() + " added");
    // Runs on the adding thread, after the locks taken above are released. The driver has known
    // the record since it entered the map, so a status update may reach the sink before this call.
    sink->OnTorrentAdded(*added);
    return added;
}

void Downloader::SetRateLimits(int download, int localDownload, int upload, int localUpload,
                               int connections) {
    SessionSettings settings;
    settings.pack.set_int(lt::settings_pack::download_rate_limit, download);
    settings.pack.set_int(lt::settings_pack::upload_rate_limit, upload);
    settings.pack.set_int(lt::settings_pack::connections_limit, connections);
    settings.localDownloadRateLimit = localDownload;
    settings.localUploadRateLimit = localUpload;
    ApplySessionSettings(*session_, settings);
}

void Downloader::SetP2PEnabled(bool enabled) {
    const bool was = p2pEnabled_.exchange(enabled);
    web_->Values().p2pEnabled = enabled;
    // A filter that refuses every address drops the connected peers at once and lets none
    // in; direct seeds are our own connections and go on.
    lt::ip_filter filter;
    if (!enabled) {
        filter.add_rule(boost::asio::ip::make_address("0.0.0.0"),
                        boost::asio::ip::make_address("255.255.255.255"), lt::ip_filter::blocked);
        filter.add_rule(boost::asio::ip::make_address("::"),
                        boost::asio::ip::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                        lt::ip_filter::blocked);
    }
    // Replaces the whole filter. An empty one blocks nothing, which is how switching on lifts the
    // earlier block.
    session_->set_ip_filter(filter);
    if (was || !enabled) return;
    // The peers dropped while it was off are known again only from the trackers, which would
    // otherwise be asked at their next interval.
    std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
    for (auto& entry : torrents_) entry.second->ForceReannounce();
}

// Removal takes two steps. This call only asks the library to remove the torrent; the record lives
// on until the driver thread sees the torrent_removed_alert, tells the sink and erases it. Callers
// must not use the pointer after OnTorrentRemoved.
void Downloader::RemoveTorrent(TorrentRecord* record) {
    if (record == nullptr || !record->handle_.is_valid()) return;
    // The report's last upload ends before the torrent goes; its own time-out bounds the wait.
    if (setup_.statistics != nullptr && setup_.statistics->ReportRunning())
        setup_.statistics->SubmitReport("shutdown");
    if (record->web_) record->web_->Stop();
    session_->remove_torrent(record->handle_);
}

// Body of the driver thread. The sink's started and stopped calls bracket the loop on this same
// thread, and alerts, posted calls and status updates are handled on it alone.
void Downloader::Run() {
    setup_.sink->OnThreadStarted();
    listenPort_ = session_->listen_port();
    web_->Values().listenPort = listenPort_.load();
    uint32_t lastUpdate = 0;
    bool first = true;
    for (;;) {
        const uint32_t now = SteadyMilliseconds();
        PumpAlerts();
        ApplyPendingStatus();
        if (first || now - lastUpdate >= setup_.updateIntervalMs) {
            // The answer comes later, as a state_update_alert holding the torrents whose status
            // changed since the last request.
            session_->post_torrent_updates();
            CheckStalledPieces(now);
            RefreshFetchStates();
            lastUpdate = now;
            first = false;
        }
        uint32_t wait = setup_.updateIntervalMs - (SteadyMilliseconds() - lastUpdate);
        if (wait > setup_.updateIntervalMs) wait = setup_.updateIntervalMs;
        // Asked after the pump, so alerts already waiting are still handled in the last round; a
        // stop from the destructor ends the loop without another one.
        if (!setup_.sink->KeepRunning()) break;
        std::unique_lock<std::mutex> lock(stopMutex_);
        // New alerts wake the loop early, so events never wait for the next update.
        stopSignal_.wait_for(lock, std::chrono::milliseconds(wait),
                             [this] { return stop_ || alertsWaiting_; });
        // Cleared under the lock and before the next pump. A wake-up during that pump sets it
        // again and the following wait returns at once, so no alert is left until the next
        // interval.
        alertsWaiting_ = false;
        if (stop_) break;
    }
    setup_.sink->OnThreadStopped();
}

// A piece the library leaves with every block written, neither had nor checked, is asked of no
// peer or seed again: the download would wait beside idle seeds for ever. A new check of the
// torrent's data settles it either way (had, or invalid and fetched again).
void Downloader::CheckStalledPieces(uint32_t nowMs) {
    std::vector<TorrentRecord*> records;
    {
        // Pointers are collected under the lock and used without it. That holds on this thread
        // only, since it is the one that erases records.
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        for (auto& entry : torrents_) records.push_back(entry.second.get());
    }
    for (TorrentRecord* record : records) {
        try {
            const lt::torrent_status status = record->handle_.status({});
            if (status.state == lt::torrent_status::checking_files ||
                status.state == lt::torrent_status::checking_resume_data ||
                (status.flags & lt::torrent_flags::paused)) {
                // Time spent paused or checking must not count as a stall, so what was noted
                // before is dropped.
                record->stalled_.Forget();
                continue;
            }
            const std::vector<int32_t> stalled =
                record->stalled_.Look(WholeUnhadPieces(record->handle_), nowMs, setup_.stalledPieceMs);
            if (stalled.empty()) continue;
            for (const int32_t piece : stalled)
                Log(record->info_->name() + " piece stalled: " + std::to_string(piece) + ", checking again");
            // Forgotten before the recheck so that the same pieces are not reported again on the
            // strength of old observations. The priorities are told of the check before it starts,
            // so they know of it by the time its alerts arrive.
            record->stalled_.Forget();
            if (record->priorities_) record->priorities_->CheckRequested();
            record->handle_.force_recheck();
        } catch (const std::exception& e) {
            // The torrent went meanwhile.
            Log(e.what());
        }
    }
}

// The next priority group is handed to the library once the one below has nothing left to start.
void Downloader::RefreshFetchStates() {
    std::vector<TorrentRecord*> records;
    {
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        for (auto& entry : torrents_) records.push_back(entry.second.get());
    }
    for (TorrentRecord* record : records)
        if (record->priorities_) record->priorities_->RefreshFetchState();
}

void Downloader::PumpAlerts() {
    std::vector<lt::alert*> alerts;
    // The alerts belong to the session and last until the next pop_alerts call, so the batch must
    // be finished in this round and no other thread may pop. The wait that follows has to come
    // after the pop: an alert in the batch may concern a torrent whose add has not yet reached
    // torrents_.
    session_->pop_alerts(&alerts);
    while (addsInFlight_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (lt::alert* alert : alerts) {
        // A torrent removed meanwhile makes its handle's calls throw; that alert is dropped
        // rather than the thread ended.
        try {
            DispatchAlert(alert);
        } catch (const std::exception& e) {
            Log(e.what());
        }
    }
    // Priority events that calls from other threads queued. Records go only on this thread,
    // so the pointers stay good without the lock.
    std::vector<TorrentRecord*> records;
    {
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        for (auto& entry : torrents_) records.push_back(entry.second.get());
    }
    for (TorrentRecord* record : records) record->DeliverPriorityEvents();
    RunPosted();
}

void Downloader::PostToRecord(const lt::torrent_handle& handle, std::function<void(TorrentRecord&)> call) {
    {
        std::lock_guard<std::mutex> lock(postedLock_);
        // The handle is captured and not the record, because the torrent may go before the driver
        // gets here; Find then returns null and the call is dropped.
        posted_.push_back([this, handle, call = std::move(call)] {
            if (TorrentRecord* record = Find(handle)) call(*record);
        });
    }
    WakeThread();
}

void Downloader::RunPosted() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(postedLock_);
        // Swapped out so that calls run without postedLock_ and may post again; a call posted that
        // way waits for the next round, which its own wake-up brings on at once. Each call has its
        // own handler, so one failure does not cost the others.
        calls.swap(posted_);
    }
    for (const auto& call : calls) {
        try {
            call();
        } catch (const std::exception& e) {
            Log(e.what());
        }
    }
}

void Downloader::OnTrackerReply(const lt::torrent_handle& handle, const std::string& trackerUrl,
                                const TrackerReply& reply, const std::string& replyText) {
    PostToRecord(handle, [this, trackerUrl, reply, replyText](TorrentRecord& record) {
        Log("Received reply from tracker: " + trackerUrl);
        Log(replyText);
        StatsMessage(replyText);
        // No lock is needed, as DispatchAlert and UpdateStatus use externalAddress_ on this same
        // thread.
        if (!reply.externalIp.empty()) externalAddress_ = reply.externalIp;
        {
            std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
            record.status_.ClearFlags(kStatusTrackerRefused | kStatusTrackerUnreachable);
        }
        if (!p2pEnabled_) return;
        for (const TrackerPeer& peer : reply.peers) {
            boost::system::error_code ec;
            const boost::asio::ip::address address = boost::asio::ip::make_address(peer.address, ec);
            if (ec) continue;
            OnLiveTorrent([&] {
                record.handle_.connect_peer(lt::tcp::endpoint(address, peer.port), lt::peer_info::tracker);
            });
        }
    });
}

void Downloader::OnTrackerError(const lt::torrent_handle& handle, const std::string& trackerUrl, int status,
                                const std::string& failureReason, const std::string& message) {
    (void)trackerUrl;
    PostToRecord(handle, [this, status, failureReason, message](TorrentRecord& record) {
        Log(message);
        StatsError(message);
        if (const uint32_t flag = TrackerErrorFlag(status, failureReason)) SetFlag(record, flag);
    });
}

void Downloader::OnSeedError(const lt::torrent_handle& handle, const std::string& url,
                             const std::string& message) {
    PostToRecord(handle, [this, url, message](TorrentRecord& record) {
        StatsError(record.info_->name() + " url seed (" + url + ") " + message);
        Log("Http request error occurred (" + message + "): " + url);
    });
}

void Downloader::OnSeedLog(const lt::torrent_handle& handle, const std::string& text) {
    PostToRecord(handle, [this, text](TorrentRecord&) { Log(text); });
}

void Downloader::WakeThread() {
    std::lock_guard<std::mutex> lock(stopMutex_);
    alertsWaiting_ = true;
    stopSignal_.notify_all();
}

void Downloader::OnFinished(TorrentRecord& record) {
    {
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        UpdateStatus(record, record.handle_.status());
    }
    // The library is done once the pieces it may fetch are in; while a bucket threshold holds
    // later pieces back, the next window opens and the download goes on.
    if (record.priorities_) {
        // Poll lets the priorities catch up before they are asked whether all wanted pieces are
        // present. If some are missing, only a window has finished: the sink is not told and no
        // release of the files is started.
        record.priorities_->Poll();
        if (!record.priorities_->AllWantedPresent()) {
            Log(record.info_->name() + " finished a priority window");
            return;
        }
    }
    record.Sink().OnTorrentFinished(record);
    // The files are complete: the storage closes them and reports back.
    record.releasing_ = true;
    // The releasing_ mark has to be up before this call, since the cache_flushed_alert that
    // answers it is ignored without the mark.
    record.handle_.flush_cache();
}

// Null when no record has this handle. The lock ends on return, so the pointer is dependable only
// on the driver thread, which does the erasing.
TorrentRecord* Downloader::Find(const lt::torrent_handle& handle) {
    std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
    const auto found = torrents_.find(handle);
    return found == torrents_.end() ? nullptr : found->second.get();
}

void Downloader::Log(const std::string& text) {
    setup_.sink->Log(text);
}

void Downloader::StatsMessage(const std::string& text) {
    if (setup_.statistics != nullptr) setup_.statistics->Message(text);
}

void Downloader::StatsError(const std::string& text) {
    if (setup_.statistics != nullptr) setup_.statistics->Error(text);
}

// Reports on every call, even when the flag was set already; SetFlagOnce is the quiet form. The
// sink is called after the lock is released, so a slow sink does not hold up threads that read the
// status.
void Downloader::SetFlag(TorrentRecord& record, uint32_t flag) {
    {
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        record.status_.SetFlags(flag);
    }
    record.Sink().OnStatusFlagsChanged(record, flag);
}

void Downloader::SetFlagOnce(TorrentRecord& record, uint32_t flag) {
    {
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        // Silence needs all the bits set already: with 1 set and 3 asked for, 1 & 3 is 1 and not
        // 3, so the change is reported.
        if ((record.status_.Flags() & flag) == flag) return;
        record.status_.SetFlags(flag);
    }
    record.Sink().OnStatusFlagsChanged(record, flag);
}

void Downloader::DispatchAlert(lt::alert* alert) {
    TorrentRecord* record = nullptr;
    // alert_cast matches one exact alert type, so the common base needs dynamic_cast. An alert for
    // a torrent without a record ends here, which lets the torrent branches below use record
    // without a test.
    if (const auto* torrentAlert = dynamic_cast<const lt::torrent_alert*>(alert)) {
        record = Find(torrentAlert->handle);
        if (record == nullptr) return;
    }
    const std::string message = alert->message();
    if (record != nullptr && record->priorities_) {
        // The priorities see the alert before the branches below, so AllWantedPresent is asked
        // only after they have had it, and queued bucket events reach the sink ahead of the
        // alert's own call.
        record->priorities_->OnAlert(alert);
        record->DeliverPriorityEvents();
    }

    if (lt::alert_cast<lt::torrent_removed_alert>(alert)) {
        Log(message);
        if (record->web_) record->web_->Stop();
        record->Sink().OnTorrentRemoved(*record);
        // The erase below destroys the record, so the web part and the sink are served first and
        // nothing after it may use the record.
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        torrents_.erase(record->handle_);
    } else if (const auto* warning = lt::alert_cast<lt::performance_alert>(alert)) {
        DispatchPerformanceWarning(int(warning->warning_code), message);
    } else if (const auto* changed = lt::alert_cast<lt::state_changed_alert>(alert)) {
        Log(message);
        StatsMessage(message);
        if (!record->handle_.is_valid()) return;
        switch (StateChangeEventOf(int32_t(changed->prev_state), int32_t(changed->state))) {
            case StateChangeEvent::kDownloadingAfterCheck:
                record->ReportBucketSizes();
                record->Sink().OnDownloadingAfterCheck(*record);
                break;
            case StateChangeEvent::kCheckingStarted:
                record->Sink().OnCheckingStarted(*record);
                break;
            case StateChangeEvent::kNone:
                break;
        }
    } else if (const auto* trackerError = lt::alert_cast<lt::tracker_error_alert>(alert)) {
        Log(message);
        StatsError(message);
        if (const uint32_t flag =
                TrackerErrorFlag(TrackerHttpStatus(trackerError->error), trackerError->failure_reason()))
            SetFlag(*record, flag);
    } else if (lt::alert_cast<lt::tracker_warning_alert>(alert) ||
               lt::alert_cast<lt::peer_ban_alert>(alert) ||
               lt::alert_cast<lt::incoming_connection_alert>(alert) ||
               lt::alert_cast<lt::portmap_log_alert>(alert) || lt::alert_cast<lt::lsd_peer_alert>(alert)) {
        StatsMessage(message);
    } else if (lt::alert_cast<lt::peer_error_alert>(alert)) {
        StatsError(message);
    } else if (const auto* reply = lt::alert_cast<lt::tracker_reply_alert>(alert)) {
        Log("Received reply from tracker: " + std::string(reply->tracker_url()));
        StatsMessage(message);
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        record->status_.ClearFlags(kStatusTrackerRefused | kStatusTrackerUnreachable);
    } else if (const auto* hashFailed = lt::alert_cast<lt::hash_failed_alert>(alert)) {
        StatsMessage(message);
        Log(message);
        if (record->web_) record->web_->OnHashFailed(int32_t(static_cast<int>(hashFailed->piece_index)));
        record->Sink().OnHashFailed(*record, int32_t(static_cast<int>(hashFailed->piece_index)));
    } else if (lt::alert_cast<lt::torrent_finished_alert>(alert)) {
        Log(message);
        // When only a priority window is finished the web part is not told, since its seeds are
        // still needed for the pieces to come.
        if (record->web_ && (!record->priorities_ || record->priorities_->AllWantedPresent()))
            record->web_->OnTorrentFinished();
        OnFinished(*record);
    } else if (const auto* fileDone = lt::alert_cast<lt::file_completed_alert>(alert)) {
        // The storage's disk interface has no call of its own for this.
        if (setup_.storage) setup_.storage->FinalizeFile(record->StorageKey(), fileDone->index);
    } else if (lt::alert_cast<lt::cache_flushed_alert>(alert)) {
        // A flush can also happen for other reasons; only the one that OnFinished asked for means
        // the files are released. Lowering the mark makes each finish report once.
        if (!record->releasing_) return;
        record->releasing_ = false;
        Log(record->info_->name() + " files released");
        {
            std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
            UpdateStatus(*record, record->handle_.status());
        }
        record->Sink().OnFilesReleased(*record);
    } else if (const auto* piece = lt::alert_cast<lt::piece_finished_alert>(alert)) {
        if (record->web_) record->web_->OnPieceFinished(int32_t(static_cast<int>(piece->piece_index)));
        record->Sink().OnPieceFinished(*record, int32_t(static_cast<int>(piece->piece_index)));
    } else if (lt::alert_cast<lt::torrent_paused_alert>(alert)) {
        StatsMessage(message);
        Log(message);
        record->Sink().OnTorrentPaused(*record);
    } else if (lt::alert_cast<lt::torrent_resumed_alert>(alert)) {
        StatsMessage(message);
        Log(message);
        // A resumed torrent announces again, as the library does for its own trackers.
        if (record->web_) record->web_->ForceReannounce();
        record->Sink().OnTorrentResumed(*record);
    } else if (const auto* urlSeed = lt::alert_cast<lt::url_seed_alert>(alert)) {
        StatsError(message);
        Log("Http request error occurred (" + std::string(urlSeed->error_message()) +
            "): " + std::string(urlSeed->server_url()));
    } else if (const auto* fileError = lt::alert_cast<lt::file_error_alert>(alert)) {
        StatsError(message);
        Log("File Error: " + message);
        const lt::error_code& ec = fileError->error;
        const bool posix = ec.category() == boost::system::generic_category() ||
                           ec.category() == boost::system::system_category();
        const FileErrorOutcome outcome = FileErrorOutcomeOf(ec.value(), posix);
        // A full disk found when the torrent was added is not news when the check finds it too; an
        // error of a check made while the volume was full that arrives once the space is back
        // (and the flag was cleared for it) only needs the torrent going again.
        if (outcome.flag == kStatusDiskFull) {
            if ((record->Snapshot().Flags() & kStatusDiskFull) == 0 && record->HasEnoughSpace()) {
                record->handle_.unset_flags(lt::torrent_flags::upload_mode);
                record->handle_.clear_error();
                record->handle_.resume();
            } else {
                SetFlagOnce(*record, outcome.flag);
            }
        } else if (outcome.flag != 0) {
            SetFlag(*record, outcome.flag);
        }
        if (outcome.errorKind >= 0) record->Sink().OnError(*record, outcome.errorKind);
    } else if (const auto* external = lt::alert_cast<lt::external_ip_alert>(alert)) {
        externalAddress_ = external->external_address.to_string();
        StatsMessage(message);
    } else if (lt::alert_cast<lt::listen_succeeded_alert>(alert)) {
        // The port our own tracker client announces.
        listenPort_ = session_->listen_port();
        web_->Values().listenPort = listenPort_.load();
    } else if (lt::alert_cast<lt::listen_failed_alert>(alert)) {
        Log(message);
        setup_.sink->OnSessionFlag(2048);
        StatsError(message);
    } else if (lt::alert_cast<lt::portmap_error_alert>(alert)) {
        StatsMessage(message);
        Log("Portmap error: " + message);
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        // Port mapping concerns the machine and not one torrent, so every record gets the flag. No
        // sink is called here; the flag reaches them with a later status update.
        for (auto& entry : torrents_) entry.second->status_.SetFlags(kStatusNoPortMapping);
    } else if (lt::alert_cast<lt::portmap_alert>(alert)) {
        StatsMessage(message);
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        for (auto& entry : torrents_) entry.second->status_.ClearFlags(kStatusNoPortMapping);
    } else if (const auto* update = lt::alert_cast<lt::state_update_alert>(alert)) {
        for (const lt::torrent_status& status : update->status) {
            if (!status.handle.is_valid()) continue;
            // Statuses are parked by handle and not applied directly, because ApplyPendingStatus
            // may find the lock taken. A newer status replaces one still waiting, so an outdated
            // one is not applied after it.
            pendingStatus_.insert_or_assign(status.handle, status);
        }
        ApplyPendingStatus();
    }
}

void Downloader::ApplyPendingStatus() {
    if (pendingStatus_.empty()) return;
    // If another thread holds the lock, the statuses stay pending and Run tries again each round,
    // so the driver does not stall for a status refresh. Once the lock is had, the map is emptied
    // even where a record had gone or an update threw.
    std::unique_lock<std::recursive_mutex> lock(torrentsLock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (const auto& [handle, status] : pendingStatus_) {
        const auto found = torrents_.find(handle);
        if (found == torrents_.end()) continue;
        // A torrent removed from the session before its record went (another thread's stop,
        // whose alert this thread has yet to see) makes its handle's calls throw: its last
        // status is dropped, as the alert's would be, instead of the thread ended.
        try {
            UpdateStatus(*found->second, status);
        } catch (const lt::system_error& e) {
            Log(e.what());
        }
    }
    pendingStatus_.clear();
}

void Downloader::DispatchPerformanceWarning(int code, const std::string& message) {
    if (warnings_.Pass(code, setup_.secondsClock())) StatsMessage(message);
}

void Downloader::UpdateStatus(TorrentRecord& record, const lt::torrent_status& status) {
    // Callers may hold the lock already, as ApplyPendingStatus and OnFinished do; it is recursive.
    // It stays held over the disk-space test and the sink call.
    std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
    SnapshotRefresh refresh;
    refresh.internalAddress = internalAddress_;
    refresh.listenPort = listenPort_.load();
    refresh.externalAddress = externalAddress_;
    refresh.peerId = peerId_;
    refresh.savePath = savePath_;
    refresh.infoHash = UpperHex(status.info_hashes.get_best());
    refresh.labelled = setup_.labelledTexts;
    refresh.keepRunning = setup_.sink->KeepRunning();
    if (refresh.keepRunning) {
        std::vector<lt::peer_info> peers;
        record.handle_.get_peer_info(peers);
        refresh.peers = PeerRowsOf(peers, record.status_.PieceCount());
        if (record.web_)
            for (const SeedRow& seed : record.web_->Rows()) refresh.peers.push_back(SeedPeerRow(seed));
    }
    TorrentStatusFields fields = StatusFieldsOf(status);
    if (record.priorities_) {
        int64_t wanted = 0, done = 0;
        // If the priorities can work out the figures, these replace the library's, which cover the
        // pieces it may fetch at present; on false the library's stay.
        if (record.priorities_->WantedBytes(status, record.info_->files(), wanted, done)) {
            fields.totalWanted = wanted;
            fields.totalWantedDone = done;
        }
    }
    // Seeds are not the library's peers: their bytes join the payload figures here.
    if (record.web_) {
        fields.directDownload = record.web_->DirectTotal();
        fields.directDownloadRate = record.web_->DirectRate();
        fields.totalPayloadDownload += fields.directDownload;
        fields.downloadPayloadRate += fields.directDownloadRate;
    }
    record.status_.Refresh(fields, std::move(refresh));
    // Ends the wait that a full disk began, whether found at the add or by a file error. The flag
    // is tested first, so the space is measured only for torrents that carry it.
    if ((record.status_.Flags() & kStatusDiskFull) != 0 && record.HasEnoughSpace()) {
        record.handle_.unset_flags(lt::torrent_flags::upload_mode);
        // The library pauses a torrent on a file error: clearing the error and resuming it
        // lets the download go on.
        if (status.errc) {
            record.handle_.clear_error();
            record.handle_.resume();
        }
        record.status_.ClearFlags(kStatusDiskFull);
    }
    record.status_.ClearFlags(kStatusNoNetwork);
    const StatusSnapshot copy = record.status_;
    // The sink is called with torrentsLock_ held: it may take a snapshot on this thread, but must
    // not wait for another thread that needs the lock.
    record.Sink().OnStatusUpdate(record, copy);
}

}  // namespace Shared::BitTorrent
