/*
 * Checks what Configuration reads from its settings store, what it keeps for a download, and what
 * reaches a libtorrent session. Each test builds a Configuration over its own RecordingStore, a
 * map that logs its reads. The configuration holds a reference to that store, so an entry written
 * into the map after construction shows up at the next read, except for the listen ports, which
 * are fixed in the constructor. The last two tests pass the configuration through ProvidedConfig
 * into SessionSettings, and the first of them goes on to a live session.
 */
#include "Agent/BitTorrent/DownloaderConfiguration.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Agent/BitTorrent/ProvidedConfig.h"

namespace Downloader {
namespace {

namespace lt = libtorrent;

// A store that records which names were read with which default, in order.
class RecordingStore : public SettingsStore {
public:
    // emplace inserts the default only when the name is absent and otherwise hands back the
    // existing entry, so a preset value survives. The log gets the default that was asked for, not
    // the value returned.
    std::string GetString(const std::string& name, const std::string& defaultValue) override {
        reads.push_back(name + "=" + defaultValue);
        return values.emplace(name, defaultValue).first->second;
    }
    // Logged with '#' where GetString uses '=', so the list of reads also tells which of the two
    // calls was made.
    int GetInt(const std::string& name, int defaultValue) override {
        reads.push_back(name + "#" + std::to_string(defaultValue));
        // The map holds text, so the default is stored as text and converted back; atoi stops at
        // the first character that is not part of the number.
        return std::atoi(values.emplace(name, std::to_string(defaultValue)).first->second.c_str());
    }

    // Public so that tests can preset or change entries directly, which leaves no trace in reads.
    std::map<std::string, std::string> values;
    std::vector<std::string> reads;
};

// The store is empty here, so the ports come from the defaults passed to GetInt and the download
// values from the member initializers.
TEST(DownloaderConfiguration, AFreshConfiguration) {
    RecordingStore store;
    Configuration configuration(store, "1.2.3.4");
    // The largest int32_t stands for "no threshold", and the list has two entries before any
    // setter runs.
    EXPECT_EQ(configuration.GetThresholds(), (std::vector<int32_t>{2147483647, 2147483647}));
    const RateLimits limits = configuration.GetRateLimits();
    EXPECT_EQ(limits.localDownload, 0);
    EXPECT_EQ(limits.localUpload, 0);
    EXPECT_EQ(limits.download, 0);
    EXPECT_EQ(limits.upload, 0);
    EXPECT_EQ(limits.connections, 100);
    EXPECT_EQ(configuration.GetStopAtBin(), -1);
    EXPECT_EQ(configuration.GetListenPorts(), std::make_pair(6881, 6999));
    EXPECT_TRUE(configuration.IsP2PEnabled());
    EXPECT_FALSE(configuration.GetForceFullFileCheck());
    EXPECT_FALSE(configuration.GetUseSparse());
    // The path is held as a plain string that starts empty; the getter reports that state as no
    // value at all.
    EXPECT_FALSE(configuration.GetPriorityFilePath().has_value());
    EXPECT_FALSE(configuration.HasNextTag());
    EXPECT_TRUE(configuration.GetChangeLog().empty());
}

// Pins the exact sequence of store reads in the constructor. Since a missing name is stored on its
// first read, these reads are also what writes the defaults.
TEST(DownloaderConfiguration, StoreDefaultsAreWrittenInTheirOrderAndPortsReadOnce) {
    RecordingStore store;
    store.values["ConnectionSpeed"] = "9";  // present values are not replaced
    store.values["ListenPortMin"] = "7000";
    Configuration configuration(store, "1");
    // 21 names are read as text and then the two ports as integers. ConnectionSpeed is listed with
    // its default 6 although the store holds 9, because the log shows the default offered.
    const std::vector<std::string> expected = {
        "EnableOutgoingTCP=1",
        "EnableIncomingTCP=1",
        "EnableOutgoingUTP=1",
        "EnableIncomingUTP=1",
        "URLSeedWaitRetry=5",
        "UrlSeedBanDuration=1",
        "ConnectionsLimit=50",
        "ConnectionSpeed=6",
        "MaxPeerListSize=300",
        "MaxPausedPeerListSize=300",
        "MaxPexPeers=10",
        "EnablePex=1",
        "IntervalBetweenPerformanceAlerts=120",
        "ReportEnabled=0",
        "ReportPercentage=0",
        std::string("ReportBucket=") + kDefaultReportBucket,
        "ReportStatsInterval=20",
        "ReportSubmissionInterval=360",
        "ReportDetailLevel=3",
        "NumActiveWebSeeds=5",
        "NumTestingWebSeeds=2",
        "ListenPortMin#6881",
        "ListenPortMax#6999",
    };
    // Comparing the whole list also proves that nothing else is read during construction;
    // ReportHost, for one, is absent.
    EXPECT_EQ(store.reads, expected);
    EXPECT_EQ(store.values["ConnectionSpeed"], "9");
    // The minimum comes from the store and the maximum from the default. The pair is kept as read,
    // without ordering: 7000 stays in front of 6999.
    EXPECT_EQ(configuration.GetListenPorts(), std::make_pair(7000, 6999));

    // Ports that reach the store later do not change this configuration; other values are read
    // again at each use.
    store.values["ListenPortMin"] = "8000";
    store.values["ListenPortMax"] = "8100";
    store.values["ConnectionSpeed"] = "12";
    EXPECT_EQ(configuration.GetListenPorts(), std::make_pair(7000, 6999));
    // The same lookup would have given 9 before the map was changed, so no copy of the value is
    // kept.
    EXPECT_EQ(configuration.GetIntSetting(kConnectionSpeed).value, 12);
}

// The texts are compared character by character, with their spacing and trailing separators, so a
// change to the wording in Configuration must be made here too.
TEST(DownloaderConfiguration, TheChangeListRecordsEverySetterOfADownloadValue) {
    RecordingStore store;
    Configuration c(store, "1");
    // One threshold is padded to two entries, and the recorded text shows the padded list, "5
    // 2147483647".
    c.SetThresholds({5});
    EXPECT_EQ(c.GetThresholds(), (std::vector<int32_t>{5, 2147483647}));
    EXPECT_EQ(c.GetThreshold(0), 5);
    EXPECT_EQ(c.GetThreshold(1), 2147483647);
    // SetTags leaves two records, one for the clearing and one for the adding, while AddTags
    // leaves only the second kind.
    c.SetTags({"NEXT"});
    EXPECT_TRUE(c.HasNextTag());
    c.AddTags({"enUS", "x"});
    c.SetStopAtBin(3);
    c.SetUpdateP2PEnabled(false);
    c.SetForceFullFileCheck(true);
    // Five different values, so that a mix-up between fields would show in the text. The text
    // orders them upload before download, unlike the struct, and leaves out connections.
    RateLimits limits;
    limits.localDownload = 1;
    limits.localUpload = 2;
    limits.download = 3;
    limits.upload = 4;
    limits.connections = 7;
    c.SetRateLimits(limits);
    // Three entries need no padding and are all kept; two is a minimum length, not a limit.
    c.SetThresholds({1, 2, 3});
    // An empty list still leaves both records, the second with nothing after "Add tags: ".
    c.SetTags({});
    c.SetPriorityFilePath("/games/p/priority.txt");  // no text for these two
    c.SetUseSparse(true);

    const std::vector<std::string> expected = {
        "Change thresholds - previous:  | 2147483647 2147483647 |  new:  | 5 2147483647 | ",
        "clearing old tags",
        "Add tags: NEXT, ",
        "Add tags: enUS, x, ",
        "Change stop_at_bin - previous: -1 new: 3",
        "Change update_p2p_enabled - previous: true new: false",
        "Change force_full_file_check - previous: false new: true",
        "Change rate_limits - previous:  | local_upload: 0, local_download: 0, remote_upload: 0, "
        "remote_download: 0 |  "
        "new:  | local_upload: 2, local_download: 1, remote_upload: 4, remote_download: 3 | ",
        "Change thresholds - previous:  | 5 2147483647 |  new:  | 1 2 3 | ",
        "clearing old tags",
        "Add tags: ",
    };
    EXPECT_EQ(c.GetChangeLog(), expected);
    EXPECT_EQ(c.GetTags(), std::vector<std::string>());
    // NEXT went with the cleared tags, so the answer follows the current list and not what was
    // once set.
    EXPECT_FALSE(c.HasNextTag());
    EXPECT_EQ(c.GetRateLimits().connections, 7);
    EXPECT_EQ(c.GetPriorityFilePath().value_or(""), "/games/p/priority.txt");
    EXPECT_TRUE(c.GetUseSparse());
    c.ClearChangeLog();
    EXPECT_TRUE(c.GetChangeLog().empty());

    // Texts stop at 1023 characters.
    c.SetTags({std::string(2000, 't')});
    EXPECT_EQ(c.GetChangeLog().back().size(), 1023u);
    // 300 entries of 11 characters and a space make 3600 characters for the new list alone, well
    // over the limit. The smallest int32_t is written as a subtraction because 2147483648 does not
    // fit in an int.
    c.SetThresholds(std::vector<int32_t>(300, -2147483647 - 1));
    EXPECT_EQ(c.GetChangeLog().back().size(), 1023u);
}

// Covers the three typed getters. An index that a getter does not serve gives found == false, even
// when the setting exists under another type.
TEST(DownloaderConfiguration, NamedSettingsComeFromTheStoreOrTheDownloadValues) {
    RecordingStore store;
    Configuration c(store, "2.0.1");
    RateLimits limits;
    limits.localDownload = 11;
    limits.localUpload = 12;
    limits.download = 13;
    limits.upload = 14;
    c.SetRateLimits(limits);
    // Conversion takes the leading digits and ignores the rest, so this reads as 25.
    store.values["MaxPexPeers"] = "25x";
    store.values["EnablePex"] = "true";  // only "1" is true
    store.values["EnableIncomingUTP"] = "0";

    // The four rate limits come from SetRateLimits, and ConnectionsLimit gives 100 from the
    // RateLimits default rather than the 50 in the store. The ports are not served here, -1 and 32
    // lie on either side of the table, and EnablePex is refused because it is a bool.
    const struct {
        int32_t index;
        bool found;
        int32_t value;
    } ints[] = {
        {kURLSeedWaitRetry, true, 5},
        {kConnectionsLimit, true, 100},
        {kConnectionSpeed, true, 6},
        {kMaxPexPeers, true, 25},
        {kDownloadRateLimit, true, 13},
        {kLocalDownloadRateLimit, true, 11},
        {kUploadRateLimit, true, 14},
        {kLocalUploadRateLimit, true, 12},
        {kNumActiveWebSeeds, true, 5},
        {kNumTestingWebSeeds, true, 2},
        {kReportPercentage, true, 0},
        {kUrlSeedBanDuration, true, 1},
        {kListenPortMin, false, 0},
        {kEnablePex, false, 0},
        {kReportHost, false, 0},
        {-1, false, 0},
        {32, false, 0},
    };
    for (const auto& i : ints) {
        SCOPED_TRACE(i.index);
        const auto setting = c.GetIntSetting(i.index);
        EXPECT_EQ(setting.found, i.found);
        // Without a match the value carries no meaning for the session, so it is left unchecked.
        if (i.found) {
            EXPECT_EQ(setting.value, i.value);
        }
    }

    // Both are set away from their defaults, which shows that the two lookups below follow the
    // setters.
    c.SetUpdateP2PEnabled(false);
    c.SetForceFullFileCheck(true);
    const struct {
        int32_t index;
        bool found;
        bool value;
    } bools[] = {
        {kEnableOutgoingTCP, true, true},  {kEnableIncomingUTP, true, false},  {kEnablePex, true, false},
        {kStrictEndGameMode, true, false}, {kEnableFullFileCheck, true, true}, {kEnableP2P, true, false},
        {kReportEnabled, true, false},     {kURLSeedWaitRetry, false, false},  {kReportHost, false, false},
    };
    for (const auto& b : bools) {
        SCOPED_TRACE(b.index);
        const auto setting = c.GetBoolSetting(b.index);
        EXPECT_EQ(setting.found, b.found);
        // Compared even when nothing is found: value must then still be false.
        EXPECT_EQ(setting.value, b.value);
    }

    store.values["StrictEndGameMode"] = "1";  // never consulted
    EXPECT_FALSE(c.GetBoolSetting(kStrictEndGameMode).value);
    const auto agent = c.GetStringSetting(kUserAgent);
    EXPECT_TRUE(agent.found);
    EXPECT_EQ(agent.value, "VexmoorAgent/2.0.1");
    const auto bucket = c.GetStringSetting(kReportBucket);
    // The bucket's text is filled in although found is false, so a caller that goes by found does
    // not take it over.
    EXPECT_FALSE(bucket.found);
    EXPECT_EQ(bucket.value, kDefaultReportBucket);
    EXPECT_FALSE(c.GetStringSetting(kConnectionSpeed).found);
}

// Walks through the combinations: switch off, switch on without a host, both present, and a switch
// text other than "1".
TEST(DownloaderConfiguration, ReportingNeedsTheSwitchAndAHost) {
    RecordingStore store;
    Configuration c(store, "1");
    // Must come before the first read of the host, since that read inserts the name.
    EXPECT_EQ(store.values.count("ReportHost"), 0u);
    EXPECT_FALSE(c.IsReportingEnabled());
    EXPECT_EQ(c.ReportHost(), "");
    EXPECT_EQ(store.values.count("ReportHost"), 1u);  // inserted on first read
    store.values["ReportEnabled"] = "1";
    EXPECT_FALSE(c.IsReportingEnabled());
    store.values["ReportHost"] = "stats.example.test";
    EXPECT_TRUE(c.IsReportingEnabled());
    EXPECT_EQ(c.ReportHost(), "stats.example.test");
    EXPECT_EQ(c.ReportBucket(), kDefaultReportBucket);
    EXPECT_EQ(c.ReportStatsInterval(), 20);
    EXPECT_EQ(c.ReportSubmissionInterval(), 360);
    store.values["ReportEnabled"] = "yes";
    EXPECT_FALSE(c.IsReportingEnabled());
}

// Follows values from the store and the setters into the settings pack, and from there into a
// running session.
TEST(DownloaderConfiguration, TheSessionGetsTheValuesOfTheConfiguration) {
    RecordingStore store;
    Configuration c(store, "3.1.0.77");
    // Written after construction, when the defaults 5 and 1 are already stored; ApplyTo has to
    // read the store again to see 9 and 0.
    store.values["URLSeedWaitRetry"] = "9";
    store.values["EnableOutgoingUTP"] = "0";
    RateLimits limits;
    limits.localDownload = 50000;
    limits.localUpload = 40000;
    limits.download = 30000;
    limits.upload = 20000;
    c.SetRateLimits(limits);
    // Makes sure the store really holds a different number, otherwise the check for 100 below
    // would prove nothing.
    ASSERT_EQ(store.values.at("ConnectionsLimit"), "50");

    Shared::BitTorrent::SessionSettings settings;
    Shared::BitTorrent::ProvidedConfig<Configuration>(&c).ApplyTo(settings);
    const lt::settings_pack& pack = settings.pack;
    EXPECT_EQ(pack.get_int(lt::settings_pack::connections_limit), 100);  // the record's, not the store's 50
    EXPECT_EQ(pack.get_str(lt::settings_pack::user_agent), "VexmoorAgent/3.1.0.77");
    EXPECT_EQ(pack.get_int(lt::settings_pack::urlseed_wait_retry), 9);
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::enable_outgoing_utp));
    EXPECT_TRUE(pack.get_bool(lt::settings_pack::enable_outgoing_tcp));
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::strict_end_game_mode));
    // This value and the next have no index in the table, and both differ from libtorrent's own
    // defaults.
    EXPECT_EQ(pack.get_int(lt::settings_pack::mixed_mode_algorithm), int(lt::settings_pack::prefer_tcp));
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::close_redundant_connections));
    EXPECT_EQ(pack.get_int(lt::settings_pack::connection_speed), 6);
    EXPECT_EQ(pack.get_int(lt::settings_pack::max_peerlist_size), 300);
    EXPECT_EQ(pack.get_int(lt::settings_pack::max_paused_peerlist_size), 300);
    EXPECT_EQ(pack.get_int(lt::settings_pack::max_pex_peers), 10);
    EXPECT_EQ(pack.get_int(lt::settings_pack::download_rate_limit), 30000);
    EXPECT_EQ(pack.get_int(lt::settings_pack::upload_rate_limit), 20000);
    // The local limits travel beside the pack, because libtorrent limits local peers through a
    // peer class.
    EXPECT_EQ(settings.localDownloadRateLimit, 50000);
    EXPECT_EQ(settings.localUploadRateLimit, 40000);
    EXPECT_EQ(settings.urlSeedBanDuration, 1);
    EXPECT_EQ(settings.activeWebSeeds, 5);
    EXPECT_EQ(settings.testingWebSeeds, 2);
    EXPECT_EQ(settings.fullFileCheck, false);
    EXPECT_EQ(settings.p2pEnabled, true);

    // A session takes them, the local limits through its local peer class.
    lt::settings_pack quiet;
    // Port 0 lets the system pick a free one, and with the discovery services off the session
    // stays on the loopback address.
    quiet.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    quiet.set_bool(lt::settings_pack::enable_dht, false);
    quiet.set_bool(lt::settings_pack::enable_lsd, false);
    quiet.set_bool(lt::settings_pack::enable_upnp, false);
    quiet.set_bool(lt::settings_pack::enable_natpmp, false);
    lt::session session(quiet);
    Shared::BitTorrent::ApplySessionSettings(session, settings);
    // get_settings is answered by the session's own thread, so it needs no wait after the settings
    // are applied.
    const lt::settings_pack applied = session.get_settings();
    EXPECT_EQ(applied.get_str(lt::settings_pack::user_agent), "VexmoorAgent/3.1.0.77");
    EXPECT_EQ(applied.get_int(lt::settings_pack::connections_limit), 100);
    EXPECT_EQ(applied.get_int(lt::settings_pack::download_rate_limit), 30000);
    const lt::peer_class_info local = session.get_peer_class(lt::session::local_peer_class_id);
    EXPECT_EQ(local.download_limit, 50000);
    EXPECT_EQ(local.upload_limit, 40000);
}

// Values the configuration does not know leave what the record already holds.
TEST(DownloaderConfiguration, ApplyingLeavesOtherSessionSettingsAlone) {
    RecordingStore store;
    Configuration c(store, "1");
    Shared::BitTorrent::SessionSettings settings;
    // 17 is not libtorrent's default, so finding it again means that ApplyTo left it untouched and
    // did not reset the pack.
    settings.pack.set_int(lt::settings_pack::active_downloads, 17);
    settings.pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    Shared::BitTorrent::ProvidedConfig<Configuration>(&c).ApplyTo(settings);
    EXPECT_EQ(settings.pack.get_int(lt::settings_pack::active_downloads), 17);
    EXPECT_EQ(settings.pack.get_str(lt::settings_pack::listen_interfaces), "127.0.0.1:0");
}

}  // namespace
}  // namespace Downloader
