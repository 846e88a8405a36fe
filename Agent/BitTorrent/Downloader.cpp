#include "Agent/BitTorrent/Downloader.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pthread.h>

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
#include <libtorrent/peer_info.hpp>

#include "Agent/BitTorrent/LibraryStatus.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

namespace {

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

// Error, peer, port-mapping, tracker, status, piece-progress and performance alerts.
lt::alert_category_t DriverAlertMask() {
    return lt::alert_category::error | lt::alert_category::peer | lt::alert_category::port_mapping |
           lt::alert_category::tracker | lt::alert_category::status | lt::alert_category::piece_progress |
           lt::alert_category::performance_warning;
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

}  // namespace

StatusSnapshot TorrentRecord::Snapshot() const {
    std::lock_guard<std::recursive_mutex> lock(owner_.torrentsLock_);
    return status_;
}

void TorrentRecord::Resume() {
    handle_.resume();
}

void TorrentRecord::Pause() {
    handle_.pause();
}

void TorrentRecord::SetLimits(int download, int upload, int connections) {
    handle_.set_download_limit(download);
    handle_.set_upload_limit(upload);
    handle_.set_max_connections(connections);
}

void TorrentRecord::ConnectPeer(const std::string& address, uint16_t port) {
    boost::system::error_code ec;
    boost::asio::ip::address_v4 ip = boost::asio::ip::make_address_v4(address, ec);
    if (ec) ip = boost::asio::ip::address_v4::any();
    handle_.connect_peer(lt::tcp::endpoint(ip, port));
}

int32_t TorrentRecord::StateCode() const {
    const lt::torrent_status status = handle_.status({});
    return StateCodeOf(int32_t(status.state), bool(status.flags & lt::torrent_flags::paused));
}

std::string TorrentRecord::InfoHashText() const {
    return UpperHex(info_->info_hashes().get_best());
}

std::vector<FileInfo> TorrentRecord::FileList() const {
    return FileListOf(info_->files(), extras_.files, *tags_, savePath_);
}

bool TorrentRecord::HasEnoughSpace() const {
    std::error_code ec;
    const auto space = std::filesystem::space(savePath_.empty() ? "." : savePath_, ec);
    if (ec) return false;
    const lt::torrent_status status = handle_.status({});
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

Downloader::Downloader(DownloaderSetup setup)
    : setup_(std::move(setup)), warnings_(lt::performance_alert::num_warnings) {
    if (!setup_.secondsClock) setup_.secondsClock = SteadySeconds;
    if (setup_.updateIntervalMs == 0) setup_.updateIntervalMs = 1;

    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::peer_fingerprint,
                 lt::generate_fingerprint("QM", setup_.version[0], setup_.version[1], setup_.version[2],
                                          setup_.version[3]));
    const uint16_t low = setup_.listenPortMin;
    const uint16_t high = setup_.listenPortMax < low ? low : setup_.listenPortMax;
    pack.set_str(lt::settings_pack::listen_interfaces, setup_.listenAddress + ":" + std::to_string(low));
    pack.set_int(lt::settings_pack::max_retry_port_bind, high - low);
    pack.set_int(lt::settings_pack::alert_mask, DriverAlertMask());
    for (const auto feature : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd,
                               lt::settings_pack::enable_upnp, lt::settings_pack::enable_natpmp})
        pack.set_bool(feature, setup_.networkFeatures);

    lt::session_params params(std::move(pack));
    if (setup_.diskConstructor) params.disk_io_constructor = setup_.diskConstructor;
    session_ = std::make_unique<lt::session>(std::move(params));
    peerId_ = session_->get_settings().get_str(lt::settings_pack::peer_fingerprint);
    internalAddress_ = InternalAddress();
    if (setup_.config != nullptr) ApplyConfig(*setup_.config);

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

Downloader::~Downloader() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stop_ = true;
    }
    stopSignal_.notify_all();
    if (thread_.joinable()) thread_.join();
    session_->set_alert_notify({});
    session_.reset();
    std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
    torrents_.clear();
}

void Downloader::ApplyConfig(Config& config) {
    SessionSettings settings;
    settings.pack = session_->get_settings();
    config.ApplyTo(settings);
    ApplySessionSettings(*session_, settings);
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
    std::ifstream in(torrentPath, std::ios::binary);
    if (!in) {
        Log("Could not read torrent file " + torrentPath);
        return nullptr;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return AddTorrentFromBuffer(sink, bytes, savePath, tags, startPaused, sparse);
}

TorrentRecord* Downloader::AddTorrentFromBuffer(TorrentSink* sink, std::string_view torrent,
                                                const std::string& savePath,
                                                const std::vector<std::string>& tags, bool startPaused,
                                                bool sparse) {
    (void)sparse;  // the storage back end reads it from the add's user data
    {
        // The driver's thread shows it in every snapshot.
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        savePath_ = savePath;
    }
    std::unique_ptr<TorrentRecord> record(new TorrentRecord(*this, sink));
    try {
        lt::error_code ec;
        auto info = std::make_shared<lt::torrent_info>(
            lt::span<const char>(torrent.data(), long(torrent.size())), ec, lt::from_span);
        if (ec) throw lt::system_error(ec);
        std::string why;
        if (!ReadTorrentExtras(torrent, &record->extras_, &why)) throw std::runtime_error(why);
        record->info_ = info;
        record->tags_ = std::make_shared<TagFilter>(tags);
        record->savePath_ = savePath;

        lt::add_torrent_params params;
        params.ti = info;
        params.save_path = savePath;
        params.flags |= lt::torrent_flags::paused;
        params.flags &= ~lt::torrent_flags::auto_managed;
        record->handle_ = session_->add_torrent(std::move(params), ec);
        if (ec == lt::errors::duplicate_torrent) return nullptr;
        if (ec) throw lt::system_error(ec);
    } catch (const std::exception& e) {
        Log(e.what());
        return nullptr;
    }

    TorrentRecord* added = record.get();
    {
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        if (torrents_.count(added->handle_) != 0) return nullptr;
        added->status_.SetPieceCount(added->info_->num_pieces());
        torrents_.emplace(added->handle_, std::move(record));
    }
    if (!startPaused) added->handle_.resume();
    // The library raises no alert for an added torrent, so the driver logs it here.
    Log(added->info_->name() + " added");
    sink->OnTorrentAdded(*added);
    return added;
}

void Downloader::RemoveTorrent(TorrentRecord* record) {
    if (record == nullptr || !record->handle_.is_valid()) return;
    session_->remove_torrent(record->handle_);
}

void Downloader::Run() {
    setup_.sink->OnThreadStarted();
    listenPort_ = session_->listen_port();
    uint32_t lastUpdate = 0;
    bool first = true;
    for (;;) {
        const uint32_t now = SteadyMilliseconds();
        PumpAlerts();
        if (first || now - lastUpdate >= setup_.updateIntervalMs) {
            session_->post_torrent_updates();
            lastUpdate = now;
            first = false;
        }
        uint32_t wait = setup_.updateIntervalMs - (SteadyMilliseconds() - lastUpdate);
        if (wait > setup_.updateIntervalMs) wait = setup_.updateIntervalMs;
        if (!setup_.sink->KeepRunning()) break;
        std::unique_lock<std::mutex> lock(stopMutex_);
        // New alerts wake the loop early, so events never wait for the next update.
        stopSignal_.wait_for(lock, std::chrono::milliseconds(wait),
                             [this] { return stop_ || alertsWaiting_; });
        alertsWaiting_ = false;
        if (stop_) break;
    }
    setup_.sink->OnThreadStopped();
}

void Downloader::PumpAlerts() {
    std::vector<lt::alert*> alerts;
    session_->pop_alerts(&alerts);
    for (lt::alert* alert : alerts) DispatchAlert(alert);
}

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

void Downloader::SetFlag(TorrentRecord& record, uint32_t flag) {
    {
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        record.status_.SetFlags(flag);
    }
    record.Sink().OnStatusFlagsChanged(record, flag);
}

void Downloader::DispatchAlert(lt::alert* alert) {
    TorrentRecord* record = nullptr;
    if (const auto* torrentAlert = dynamic_cast<const lt::torrent_alert*>(alert)) {
        record = Find(torrentAlert->handle);
        if (record == nullptr) return;
    }
    const std::string message = alert->message();

    if (lt::alert_cast<lt::torrent_removed_alert>(alert)) {
        Log(message);
        record->Sink().OnTorrentRemoved(*record);
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        torrents_.erase(record->handle_);
    } else if (const auto* warning = lt::alert_cast<lt::performance_alert>(alert)) {
        if (warnings_.Pass(int(warning->warning_code), setup_.secondsClock())) StatsMessage(message);
    } else if (const auto* changed = lt::alert_cast<lt::state_changed_alert>(alert)) {
        Log(message);
        StatsMessage(message);
        if (!record->handle_.is_valid()) return;
        switch (StateChangeEventOf(int32_t(changed->prev_state), int32_t(changed->state))) {
            case StateChangeEvent::kDownloadingAfterCheck:
                record->Sink().OnBucketSizes(*record);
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
        record->Sink().OnHashFailed(*record, int32_t(static_cast<int>(hashFailed->piece_index)));
    } else if (lt::alert_cast<lt::torrent_finished_alert>(alert)) {
        Log(message);
        {
            std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
            UpdateStatus(*record, record->handle_.status());
        }
        record->Sink().OnTorrentFinished(*record);
    } else if (const auto* piece = lt::alert_cast<lt::piece_finished_alert>(alert)) {
        record->Sink().OnPieceFinished(*record, int32_t(static_cast<int>(piece->piece_index)));
    } else if (lt::alert_cast<lt::torrent_paused_alert>(alert)) {
        StatsMessage(message);
        Log(message);
        record->Sink().OnTorrentPaused(*record);
    } else if (lt::alert_cast<lt::torrent_resumed_alert>(alert)) {
        StatsMessage(message);
        Log(message);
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
        if (outcome.flag != 0) SetFlag(*record, outcome.flag);
        if (outcome.errorKind >= 0) record->Sink().OnError(*record, outcome.errorKind);
    } else if (const auto* external = lt::alert_cast<lt::external_ip_alert>(alert)) {
        externalAddress_ = external->external_address.to_string();
        StatsMessage(message);
    } else if (lt::alert_cast<lt::listen_failed_alert>(alert)) {
        Log(message);
        setup_.sink->OnSessionFlag(2048);
        StatsError(message);
    } else if (lt::alert_cast<lt::portmap_error_alert>(alert)) {
        StatsMessage(message);
        Log("Portmap error: " + message);
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        for (auto& entry : torrents_) entry.second->status_.SetFlags(kStatusNoPortMapping);
    } else if (lt::alert_cast<lt::portmap_alert>(alert)) {
        StatsMessage(message);
        std::lock_guard<std::recursive_mutex> lock(torrentsLock_);
        for (auto& entry : torrents_) entry.second->status_.ClearFlags(kStatusNoPortMapping);
    } else if (const auto* update = lt::alert_cast<lt::state_update_alert>(alert)) {
        for (const lt::torrent_status& status : update->status) {
            if (!status.handle.is_valid()) continue;
            std::unique_lock<std::recursive_mutex> lock(torrentsLock_, std::try_to_lock);
            if (!lock.owns_lock()) continue;
            const auto found = torrents_.find(status.handle);
            if (found != torrents_.end()) UpdateStatus(*found->second, status);
        }
    }
}

void Downloader::UpdateStatus(TorrentRecord& record, const lt::torrent_status& status) {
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
    }
    record.status_.Refresh(StatusFieldsOf(status), std::move(refresh));
    if ((record.status_.Flags() & kStatusDiskFull) != 0 && record.HasEnoughSpace()) {
        record.handle_.unset_flags(lt::torrent_flags::upload_mode);
        record.status_.ClearFlags(kStatusDiskFull);
    }
    record.status_.ClearFlags(kStatusNoNetwork);
    const StatusSnapshot copy = record.status_;
    record.Sink().OnStatusUpdate(record, copy);
}

}  // namespace Shared::BitTorrent
