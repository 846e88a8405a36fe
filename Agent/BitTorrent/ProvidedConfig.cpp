/*
 * Copies download settings from a configuration into a SessionSettings record and applies such a
 * record to a libtorrent session. A setting is written only when the configuration reports it as
 * found, so an absent one leaves the record as it was. Settings the library has a name for go into
 * its pack, the others into optional fields. Of those fields, ApplySessionSettings uses the two
 * local rate limits.
 */
#include "Agent/BitTorrent/ProvidedConfig.h"

#include <libtorrent/peer_class.hpp>

namespace Shared::BitTorrent {

namespace lt = libtorrent;
using Downloader::Configuration;

namespace {

// `index` selects the setting in the configuration and `name` the one in the library. Both are
// plain integers, so the compiler will not notice if they are swapped.
void SetBool(Configuration& configuration, int32_t index, lt::settings_pack& pack, int name) {
    const auto setting = configuration.GetBoolSetting(index);
    if (setting.found) pack.set_bool(name, setting.value);
}

void SetInt(Configuration& configuration, int32_t index, lt::settings_pack& pack, int name) {
    const auto setting = configuration.GetIntSetting(index);
    if (setting.found) pack.set_int(name, setting.value);
}

// A found 0 or false still fills the optional, which keeps "set to zero" apart from "not given".
template <typename Value>
void SetOwn(const Downloader::FoundSetting<Value>& setting, std::optional<Value>& field) {
    if (setting.found) field = setting.value;
}

}  // namespace

// The configuration pointer is used without a check: it must be non-null and alive for the whole
// call.
void ProvidedConfig<Configuration>::ApplyTo(SessionSettings& settings) {
    Configuration& c = *configuration_;
    lt::settings_pack& pack = settings.pack;
    SetBool(c, Downloader::kEnableOutgoingTCP, pack, lt::settings_pack::enable_outgoing_tcp);
    SetBool(c, Downloader::kEnableOutgoingUTP, pack, lt::settings_pack::enable_outgoing_utp);
    SetBool(c, Downloader::kEnableIncomingTCP, pack, lt::settings_pack::enable_incoming_tcp);
    SetBool(c, Downloader::kEnableIncomingUTP, pack, lt::settings_pack::enable_incoming_utp);
    SetBool(c, Downloader::kStrictEndGameMode, pack, lt::settings_pack::strict_end_game_mode);

    // Unlike the lookups around it, this value and the one below are written on every call and
    // replace what the pack held.
    pack.set_int(lt::settings_pack::mixed_mode_algorithm, lt::settings_pack::prefer_tcp);
    // The library has no delay between the blocks of a file check any more. A torrent that
    // finished the pieces of its window is not done: its connections to seeds must stay.
    pack.set_bool(lt::settings_pack::close_redundant_connections, false);

    SetInt(c, Downloader::kURLSeedWaitRetry, pack, lt::settings_pack::urlseed_wait_retry);
    SetOwn(c.GetIntSetting(Downloader::kUrlSeedBanDuration), settings.urlSeedBanDuration);
    const auto userAgent = c.GetStringSetting(Downloader::kUserAgent);
    if (userAgent.found) pack.set_str(lt::settings_pack::user_agent, userAgent.value);
    SetInt(c, Downloader::kConnectionsLimit, pack, lt::settings_pack::connections_limit);
    SetInt(c, Downloader::kConnectionSpeed, pack, lt::settings_pack::connection_speed);
    SetInt(c, Downloader::kMaxPeerListSize, pack, lt::settings_pack::max_peerlist_size);
    SetInt(c, Downloader::kMaxPausedPeerListSize, pack, lt::settings_pack::max_paused_peerlist_size);
    SetInt(c, Downloader::kMaxPexPeers, pack, lt::settings_pack::max_pex_peers);
    SetOwn(c.GetBoolSetting(Downloader::kEnableFullFileCheck), settings.fullFileCheck);
    SetInt(c, Downloader::kDownloadRateLimit, pack, lt::settings_pack::download_rate_limit);
    // The local limits cannot go into the pack; they wait in the record until ApplySessionSettings
    // puts them into the peer class.
    SetOwn(c.GetIntSetting(Downloader::kLocalDownloadRateLimit), settings.localDownloadRateLimit);
    SetInt(c, Downloader::kUploadRateLimit, pack, lt::settings_pack::upload_rate_limit);
    SetOwn(c.GetIntSetting(Downloader::kLocalUploadRateLimit), settings.localUploadRateLimit);
    SetOwn(c.GetBoolSetting(Downloader::kEnableP2P), settings.p2pEnabled);
    SetOwn(c.GetIntSetting(Downloader::kNumActiveWebSeeds), settings.activeWebSeeds);
    SetOwn(c.GetIntSetting(Downloader::kNumTestingWebSeeds), settings.testingWebSeeds);
}

void ApplySessionSettings(lt::session& session, const SessionSettings& settings) {
    session.apply_settings(settings.pack);
    if (!settings.localDownloadRateLimit && !settings.localUploadRateLimit) return;
    // set_peer_class replaces the whole description, so the present one is read first and only the
    // given limits are changed. With just an upload limit given, the download limit, label and
    // priorities are written back as they were.
    lt::peer_class_info local = session.get_peer_class(lt::session::local_peer_class_id);
    if (settings.localDownloadRateLimit) local.download_limit = *settings.localDownloadRateLimit;
    if (settings.localUploadRateLimit) local.upload_limit = *settings.localUploadRateLimit;
    session.set_peer_class(lt::session::local_peer_class_id, local);
}

}  // namespace Shared::BitTorrent
