/*
 * Feeds the statistics report from a libtorrent session. Attach shortens the session's tick,
 * copies its settings into the Source and installs the Plugin, whose ticks ask for fresh counters
 * and drive the logger. Alerts come back through the Plugin into the reading that the Source
 * stores, and the logger, built with that Source, takes its snapshots through Read. Two locks
 * divide the work: the Plugin's guards its pointers against teardown, the Source's guards the
 * reading and the callbacks.
 */
#include "Agent/BitTorrent/StatsSession.h"

#include <chrono>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_stats.hpp>
#include <libtorrent/settings_pack.hpp>
#include <mutex>

namespace lt = libtorrent;

namespace Shared::BitTorrent {

namespace {

// The report counts ticks of 100 ms; the library's own default is 500 ms.
constexpr int kTickMilliseconds = 100;

// The casts keep a byte from 0x80 up from being sign-extended before the shift. The high half
// comes first, so byte 0xAF gives "af".
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[(static_cast<unsigned char>(c) >> 4) & 15];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// Counted from the epoch of libtorrent's own clock, so the figure serves for differences between
// readings and must not be taken for a calendar time.
int64_t NowMicroseconds() {
    return lt::total_microseconds(lt::clock_type::now().time_since_epoch());
}

}  // namespace

// ReadSettings stores one pair per name in this order, so moving a name here moves it in the
// stored settings too.
const std::vector<std::string>& ReportSettingNames() {
    static const std::vector<std::string> names = {"enable_outgoing_tcp",  "enable_outgoing_utp",
                                                   "enable_incoming_tcp",  "enable_incoming_utp",
                                                   "strict_end_game_mode", "urlseed_wait_retry",
                                                   "user_agent",           "connections_limit",
                                                   "connection_speed",     "max_peerlist_size",
                                                   "max_pex_peers",        "enable_full_file_check",
                                                   "download_rate_limit",  "local_download_rate_limit",
                                                   "upload_rate_limit",    "local_upload_rate_limit",
                                                   "enable_p2p",           "num_active_web_seeds",
                                                   "num_testing_web_seeds"};
    return names;
}

// The session as the report reads it: what Attach read, the counters of the last stats alert,
// the external address of the last external-address alert, and the direct seeds' figures.
class SessionStatsReport::Source : public StatsSource {
public:
    // Resolves the metric names once into indexes of the counter array that a stats alert carries.
    // A name the library does not know gives -1, which OnAlert skips. Each direction's total is
    // the sum of four counters: payload and protocol, IP overhead, tracker and DHT traffic.
    Source() {
        for (const char* name :
             {"net.recv_bytes", "net.recv_ip_overhead_bytes", "net.recv_tracker_bytes", "dht.dht_bytes_in"})
            downloadCounters_.push_back(lt::find_metric_idx(name));
        for (const char* name :
             {"net.sent_bytes", "net.sent_ip_overhead_bytes", "net.sent_tracker_bytes", "dht.dht_bytes_out"})
            uploadCounters_.push_back(lt::find_metric_idx(name));
        failedCounter_ = lt::find_metric_idx("net.recv_failed_bytes");
        peersCounter_ = lt::find_metric_idx("peer.num_peers_connected");
    }

    // Copies the state and both callbacks under the lock but calls the callbacks after releasing
    // it, so one that takes its own lock or calls back into this object cannot deadlock here. In
    // return, a callback just replaced by SetDirectSeeds may still be running, and what it
    // captured must live that long.
    SessionReading Read() override {
        std::function<int64_t()> bytes;
        std::function<std::vector<WebSeedRow>()> rows;
        SessionReading reading;
        {
            std::lock_guard<std::mutex> lock(lock_);
            reading = reading_;
            bytes = directBytes_;
            rows = directRows_;
        }
        reading.clockMicroseconds = NowMicroseconds();
        if (bytes) reading.directSeedBytes = bytes();
        if (rows) reading.webSeeds = rows();
        return reading;
    }

    // Takes the settings once, when Attach calls it; later changes to the session's settings do
    // not reach the reading. The extra callback runs outside the lock, for the same reason as the
    // callbacks in Read.
    void ReadSettings(const lt::settings_pack& pack) {
        std::vector<std::pair<std::string, std::string>> values;
        std::function<std::string(const std::string&)> extra;
        {
            std::lock_guard<std::mutex> lock(lock_);
            extra = extraSettings_;
        }
        for (const std::string& name : ReportSettingNames()) {
            const int index = lt::setting_by_name(name);
            std::string value;
            // This test has to come first: masking a negative index would still leave type bits
            // and lead to a lookup with an index that is no setting.
            if (index < 0) {
                if (extra) value = extra(name);
            } else if ((index & lt::settings_pack::type_mask) == lt::settings_pack::string_type_base) {
                value = pack.get_str(index);
            } else if ((index & lt::settings_pack::type_mask) == lt::settings_pack::bool_type_base) {
                value = pack.get_bool(index) ? "1" : "0";
            } else {
                value = std::to_string(pack.get_int(index));
            }
            // An empty string setting and a name that nobody answers both end as "0", so no pair
            // has an empty value.
            values.emplace_back(name, value.empty() ? "0" : value);
        }
        // The library makes each connection's peer id from this prefix; the report names it.
        std::string fingerprint = pack.get_str(lt::settings_pack::peer_fingerprint);
        // A peer id has 20 bytes, so the prefix is padded or cut to that length. An 8-byte prefix
        // gives 16 hex digits followed by 24 zeros.
        fingerprint.resize(20, '\0');
        std::lock_guard<std::mutex> lock(lock_);
        reading_.sessionSettings = std::move(values);
        reading_.fingerprint = Hex(fingerprint);
    }

    // The stats figures are overwritten, not added up, because the library's counters already hold
    // running totals. Alerts of other kinds leave the reading as it was.
    void OnAlert(const lt::alert* alert) {
        if (const auto* stats = lt::alert_cast<lt::session_stats_alert>(alert)) {
            const auto counters = stats->counters();
            const auto sum = [&](const std::vector<int>& indexes) {
                int64_t total = 0;
                // The range check makes an unknown metric count as 0 instead of reading outside
                // the array.
                for (const int index : indexes)
                    if (index >= 0 && index < int(counters.size())) total += counters[index];
                return total;
            };
            // One lock covers all four figures, so Read cannot mix the numbers of two alerts.
            std::lock_guard<std::mutex> lock(lock_);
            reading_.downloadTotal = sum(downloadCounters_);
            reading_.uploadTotal = sum(uploadCounters_);
            reading_.failedBytes = sum({failedCounter_});
            reading_.peers = sum({peersCounter_});
        } else if (const auto* external = lt::alert_cast<lt::external_ip_alert>(alert)) {
            std::lock_guard<std::mutex> lock(lock_);
            reading_.externalAddress = external->external_address.to_string();
        }
    }

    // Both callbacks change under one lock, so Read gets a matching pair. Read skips an empty
    // function.
    void SetDirectSeeds(std::function<int64_t()> bytes, std::function<std::vector<WebSeedRow>()> rows) {
        std::lock_guard<std::mutex> lock(lock_);
        directBytes_ = std::move(bytes);
        directRows_ = std::move(rows);
    }
    void SetExtraSettings(std::function<std::string(const std::string&)> value) {
        std::lock_guard<std::mutex> lock(lock_);
        extraSettings_ = std::move(value);
    }

private:
    std::mutex lock_;
    SessionReading reading_;
    std::function<int64_t()> directBytes_;
    std::function<std::vector<WebSeedRow>()> directRows_;
    std::function<std::string(const std::string&)> extraSettings_;
    // Written by the constructor alone.
    std::vector<int> downloadCounters_, uploadCounters_;
    int failedCounter_ = -1, peersCounter_ = -1;
};

// Lives as long as the session holds it; the report detaches it when it goes first.
class SessionStatsReport::Plugin : public lt::plugin {
public:
    // Neither pointer is owned; both must stay valid until Detach.
    Plugin(vexmoor_stats_logger* logger, Source* source) : logger_(logger), source_(source) {}

    // libtorrent calls on_tick and on_alert just for plug-ins that announce these features.
    lt::feature_flags_t implemented_features() override {
        return lt::plugin::tick_feature | lt::plugin::alert_feature;
    }
    void added(lt::session_handle const& session) override {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        session_ = session;
    }
    void on_alert(lt::alert const* alert) override {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (source_ != nullptr) source_->OnAlert(alert);
    }
    // A null logger means the report is gone. The counters are requested before Tick, so that
    // their alert has already updated the Source when the logger takes its snapshot.
    void on_tick() override {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (logger_ == nullptr) return;
        session_.post_session_stats();
        logger_->Tick();
    }
    // Taking the lock waits for a tick or alert running on another thread. After the return
    // neither pointer is used again, even if the session keeps the plug-in.
    void Detach() {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        logger_ = nullptr;
        source_ = nullptr;
    }

private:
    // Recursive: asking for the session's counters on its own thread delivers their alert at once.
    std::recursive_mutex lock_;
    vexmoor_stats_logger* logger_;
    Source* source_;
    lt::session_handle session_;
};

// The logger receives a raw pointer to the Source, so the Source is built first and, by the order
// of the members, destroyed last.
SessionStatsReport::SessionStatsReport(StatsLoggerOptions options)
    : source_(std::make_unique<Source>()),
      logger_(std::make_unique<vexmoor_stats_logger>(std::move(options), source_.get())) {}

// The session may still share the plug-in, so it must let go of the logger and the Source before
// they are destroyed.
SessionStatsReport::~SessionStatsReport() {
    if (plugin_) plugin_->Detach();
}

// A second call, or one with an unusable logger, returns before it touches the session, whose tick
// then stays as it was. The settings are read before the plug-in goes in, so they are in place at
// its first tick.
void SessionStatsReport::Attach(lt::session& session) {
    if (plugin_ || !logger_->Usable()) return;
    lt::settings_pack tick;
    tick.set_int(lt::settings_pack::tick_interval, kTickMilliseconds);
    session.apply_settings(tick);
    source_->ReadSettings(session.get_settings());
    plugin_ = std::make_shared<Plugin>(logger_.get(), source_.get());
    session.add_extension(plugin_);
    // Asks for counters right away, without waiting for the first tick.
    session.post_session_stats();
}

void SessionStatsReport::RegisterTorrent(const std::string& infoHash, const std::string& internalAddress) {
    // The driver names torrents in upper case; the report writes the info hash in lower case.
    std::string hash = infoHash;
    for (char& c : hash)
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    logger_->RegisterTorrent(hash, internalAddress);
}

void SessionStatsReport::SetDirectSeeds(std::function<int64_t()> bytes,
                                        std::function<std::vector<WebSeedRow>()> rows) {
    source_->SetDirectSeeds(std::move(bytes), std::move(rows));
}

// Has to be called before Attach to have an effect, since ReadSettings asks for these values just
// once.
void SessionStatsReport::SetExtraSettings(std::function<std::string(const std::string&)> value) {
    source_->SetExtraSettings(std::move(value));
}

std::unique_ptr<SessionStatsReport> MakeSessionStatsReport(::Downloader::SettingsStore& store,
                                                           ::Downloader::Configuration& configuration,
                                                           const std::string& process,
                                                           const std::string& build,
                                                           std::function<void(const std::string&)> log) {
    if (!configuration.IsReportingEnabled()) return nullptr;
    StatsLoggerOptions options;
    options.host = configuration.ReportHost();
    options.bucket = configuration.ReportBucket();
    options.statsInterval = configuration.ReportStatsInterval();
    options.submissionInterval = configuration.ReportSubmissionInterval();
    options.process = process;
    options.build = build;
    options.keys.accessKeyId = store.GetString(kReportAccessKeyIdSetting, kDefaultReportAccessKeyId);
    options.keys.secretKey = store.GetString(kReportSecretKeySetting, kDefaultReportSecretKey);
    options.publicKeyDer = Base64Decode(store.GetString(kReportPublicKeySetting, ""));
    options.log = std::move(log);
    auto report = std::make_unique<SessionStatsReport>(std::move(options));
    // An unusable report is destroyed here, so callers need only test for null.
    if (!report->Logger().Usable()) return nullptr;
    // The engine's own switches of the settings block; the web-seed counts come with the direct seeds.
    report->SetExtraSettings([&configuration](const std::string& name) -> std::string {
        if (name == "enable_p2p") return configuration.IsP2PEnabled() ? "1" : "0";
        if (name == "enable_full_file_check") return configuration.GetForceFullFileCheck() ? "1" : "0";
        // ReadSettings turns the empty answer into "0".
        return {};
    });
    return report;
}

}  // namespace Shared::BitTorrent
